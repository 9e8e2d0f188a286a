#pragma once
// Shared by the parser tests: records shown as one line each, and a parse that collects them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser/UnitParser.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"

namespace parsertest {

// CR, LF, TAB and NUL made visible, so a mismatch shows where the texts part.
inline std::string Show(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\0')
            out += "\\0";
        else
            out += c;
    }
    return out;
}

// One record as "name|type|unit|class|access|declaration|comment".
inline std::string Row(const std::string& name, const std::string& type, const std::string& cls,
                       const std::string& access, const std::string& decl, const std::string& comment,
                       const std::string& unit = "U") {
    return Show(name + "|" + type + "|" + unit + "|" + cls + "|" + access + "|" + decl + "|" + comment);
}

struct Outcome {
    std::vector<std::string> rows;
    std::string error;  // empty when Parse returned normally
};

// Parses `file` with `parser`, appending its records and its message (if any) to `out`.
inline void ParseInto(TUnitParser& parser, const std::string& file, Outcome& out) {
    parser.OnDeclaration = [&](TUnitParser* sender, const TDeclarationRec& r) {
        EXPECT_EQ(sender, &parser);
        out.rows.push_back(Row(r.Name, r.Type, r.Class, r.Access, r.Declaration, r.Comment, r.Unit));
    };
    try {
        parser.SetFileName(file);
        parser.Parse();
    } catch (const tk::Exception& e) {
        out.error = e.Message();
    }
}

// Writes `source` to a file (its path in `path` when given) and parses it with a parser of its
// own in `dialect` at `tabWidth`.
inline Outcome ParseText(const std::string& source, int tabWidth, TDialect dialect, std::string* path = nullptr) {
    static testutil::TempDir dir;
    std::string file = dir.file("u.pas");
    testutil::WriteFile(file, source);
    if (path) *path = file;
    Outcome out;
    TUnitParser parser;
    parser.SetTabWidth(tabWidth);
    parser.SetDialect(dialect);
    ParseInto(parser, file, out);
    return out;
}

// The heading every case starts with, the end of its interface part, and the unit's own row.
inline const std::string H = "unit U;\r\ninterface\r\n";
inline const std::string Impl = "implementation\r\n";
inline const std::string UnitRow = Row("U", "Unit", "", "", "", "");

}  // namespace parsertest
