#pragma once
#include <string>
#include <vector>

class TUnitData;

// Small declaration tables for the tests, stored through the data module.
namespace testutil {

struct DeclRow {
    std::string name, type, unit, cls, access;
    std::string decl = {}, comment = {};
    bool important = false;
};

// Opens (creating) the table `path` and stores `rows` through Declarations in one
// transaction, as an import does (no MODIFIED stamp), then refreshes the views.
void FillDeclarations(TUnitData& data, const std::string& path, const std::vector<DeclRow>& rows);

}  // namespace testutil
