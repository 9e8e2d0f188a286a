#pragma once
#include <string>
#include <vector>

#include "support/DeclTable.h"

// The rows the report tests share.
namespace reporttest {

using Row = testutil::DeclRow;

// Two units: Alpha with a class, an interface and top-level declarations, Beta with one
// class whose members are all private.
inline const std::vector<Row>& TwoUnits() {
    static const std::vector<Row> rows = {
        {"Alpha", "Unit", "Alpha", "", ""},
        {"TFoo", "Class", "Alpha", "", ""},
        {"Create", "Constructor", "Alpha", "TFoo", "Public"},
        {"FSize", "Var", "Alpha", "TFoo", "Private"},
        {"Size", "Property", "Alpha", "TFoo", "Published"},
        {"IThing", "Interface", "Alpha", "", ""},
        {"Go", "Function", "Alpha", "IThing", "Interface"},
        {"MaxSize", "Const", "Alpha", "", ""},
        {"Beta", "Unit", "Beta", "", ""},
        {"TBar", "Class", "Beta", "", ""},
        {"FHidden", "Var", "Beta", "TBar", "Private"},
        {"Gamma", "Unit", "Gamma", "", ""},
    };
    return rows;
}

}  // namespace reporttest
