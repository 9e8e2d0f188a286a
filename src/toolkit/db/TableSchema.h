#pragma once
// What a table file holds, read from the file itself, and the check that it holds the table a
// cursor expects. Internal to toolkit/db.
#include <string>
#include <vector>

#include "toolkit/db/Table.h"

namespace tk {

class Connection;

// What a table file holds: its columns and its own indexes.
struct FileSchema {
    std::vector<FieldDef> cols;
    std::vector<IndexDef> indexes;
};

// The column type as a table file declares it ("VARCHAR(64)", "DATETIME", ...).
std::string DeclaredType(const FieldDef& f);
// The column a declared type stands for (the inverse of DeclaredType); an "INTEGER" column
// that is the table's key (`pk`) is the AutoInc one.
FieldDef DefFromDeclared(const std::string& name, const std::string& declared, bool pk);

// The names of a "A;B;C" field list, blanks dropped.
std::vector<std::string> SplitFieldNames(const std::string& s);

// Reads the columns and indexes of the file's table; fails naming `path` when the file is no
// table file or holds no table.
FileSchema ReadSchema(Connection& conn, const std::string& path);

// Fails unless the file holds every expected column and index (none expected: anything goes).
void CheckSchema(const FileSchema& file, const std::vector<FieldDef>& fields, const std::vector<IndexDef>& indexes,
                 const std::string& path);

}  // namespace tk
