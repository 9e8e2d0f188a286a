#include "toolkit/db/TableSchema.h"

#include <algorithm>
#include <cstdlib>

#include "toolkit/Exception.h"
#include "toolkit/db/Connection.h"
#include "toolkit/db/PgConnection.h"
#include "toolkit/text/Cp932.h"

namespace tk {

FieldDef DefFromDeclared(const std::string& name, const std::string& declared, bool pk) {
    FieldDef f;
    f.name = name;
    std::string t = LowerAscii(declared);
    // Has to come before the plain "integer" test further down: both are declared with the same
    // word, and only the key flag tells them apart.
    if (pk && t == "integer")
        f.type = FieldType::AutoInc;
    else if (t.rfind("varchar(", 0) == 0) {
        f.type = FieldType::String;
        // Skips the 8 characters of "varchar(" and lets atoi stop at the closing parenthesis:
        // "VARCHAR(64)" gives 64.
        f.size = std::atoi(t.c_str() + 8);
    } else if (t == "datetime")
        f.type = FieldType::DateTime;
    else if (t == "memotext")
        f.type = FieldType::Memo;
    else if (t == "fmtmemotext")
        f.type = FieldType::FmtMemo;
    else if (t == "boolean")
        f.type = FieldType::Boolean;
    else if (t == "integer")
        f.type = FieldType::Integer;
    else
        f.type = FieldType::Memo;  // any other text column
    return f;
}

// A semicolon closes a name even if it is empty, while the end of the text adds one only if
// something was collected: "A;;B" gives three entries, "A;B;" gives two.
std::vector<std::string> SplitFieldNames(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ';') {
            out.push_back(cur);
            cur.clear();
        } else if (c != ' ') {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

std::string DeclaredType(const FieldDef& f) {
    switch (f.type) {
    case FieldType::AutoInc: return "INTEGER";
    case FieldType::String: return "VARCHAR(" + std::to_string(f.size) + ")";
    case FieldType::DateTime: return "DATETIME";
    case FieldType::Memo: return "MEMOTEXT";
    case FieldType::FmtMemo: return "FMTMEMOTEXT";
    case FieldType::Boolean: return "BOOLEAN";
    case FieldType::Integer: return "INTEGER";
    case FieldType::Calculated: break;
    }
    return "";
}

FileSchema ReadSchema(Connection& conn, const std::string& path) {
    if (conn.IsServer()) return pg::ReadSchema(conn, path);
    FileSchema s;
    try {
        // pk is 0 for a column outside the primary key and its place in the key, counted from 1,
        // otherwise.
        Statement st = conn.Prepare("SELECT name, type, pk FROM pragma_table_info('DATA')");
        while (st.Step()) s.cols.push_back(DefFromDeclared(st.Text(0), st.Text(1), st.Int(2) != 0));
    } catch (const Exception& e) {
        throw Exception(Utf8ToCp932("テーブル \"") + path +
                        Utf8ToCp932("\" を開けません: テーブルのファイルではありません (") + e.Message() + ")");
    }
    if (s.cols.empty())
        throw Exception(Utf8ToCp932("テーブル \"") + path +
                        Utf8ToCp932("\" を開けません: ファイルにテーブルがありません"));
    // Origin 'c' keeps the indexes made by CREATE INDEX and leaves out those SQLite builds itself
    // for UNIQUE and PRIMARY KEY constraints.
    Statement st = conn.Prepare("SELECT name, \"unique\" FROM pragma_index_list('DATA') WHERE origin='c'");
    while (st.Step()) s.indexes.push_back(IndexDef{st.Text(0), "", st.Int(1) ? static_cast<unsigned>(ixUnique) : 0u});
    for (IndexDef& ix : s.indexes) {
        // key=1 drops the auxiliary columns, such as the rowid, that the xinfo form lists after
        // the real key columns.
        Statement cs = conn.Prepare("SELECT name, coll FROM pragma_index_xinfo(?) WHERE key=1 ORDER BY seqno");
        cs.BindText(1, ix.name);
        // One key column with another collation is enough to clear this: NAME as NOCASE with UNIT
        // as BINARY gives "NAME;UNIT" without ixCaseInsensitive.
        bool allNocase = true;
        while (cs.Step()) {
            if (!ix.fields.empty()) ix.fields += ";";
            ix.fields += cs.Text(0);
            if (!SameTextAscii(cs.Text(1), "NOCASE")) allNocase = false;
        }
        if (allNocase) ix.options |= ixCaseInsensitive;
    }
    return s;
}

// Fails unless the file holds every expected column and index (none expected: anything goes).
void CheckSchema(const FileSchema& file, const std::vector<FieldDef>& fields, const std::vector<IndexDef>& indexes,
                 const std::string& path) {
    for (const FieldDef& want : fields) {
        auto it = std::find_if(file.cols.begin(), file.cols.end(),
                               [&](const FieldDef& f) { return SameTextAscii(f.name, want.name); });
        // The size counts for String alone, the one type whose declaration carries it: VARCHAR(32)
        // fails where 64 is expected.
        if (it == file.cols.end() || it->type != want.type || (want.type == FieldType::String && it->size != want.size))
            throw Exception(Utf8ToCp932("テーブル \"") + path +
                            Utf8ToCp932("\" を開けません: 求める形のテーブルではありません (列 ") + want.name + " " +
                            DeclaredType(want) + ")");
    }
    for (const IndexDef& want : indexes) {
        // The file's list holds only indexes made by CREATE INDEX, so a primary one would not be
        // found there.
        if (want.options & ixPrimary) continue;
        auto it = std::find_if(file.indexes.begin(), file.indexes.end(),
                               [&](const IndexDef& f) { return SameTextAscii(f.name, want.name); });
        // The field lists are compared as whole texts, so the order of the columns matters: "A;B"
        // does not match "B;A".
        if (it == file.indexes.end() || LowerAscii(it->fields) != LowerAscii(want.fields))
            throw Exception(Utf8ToCp932("テーブル \"") + path +
                            Utf8ToCp932("\" を開けません: 求める形のテーブルではありません (インデックス ") +
                            want.name + ")");
    }
}

}  // namespace tk
