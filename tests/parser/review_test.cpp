/*
 * Runs a parser for Pascal units, and the tokenizer under it, over small source files written to a
 * temporary folder. The table-driven cases give each source a fresh parser and compare the
 * resulting rows, in order and byte for byte, together with the error message. A separate test
 * sends four files through one parser to show what may and may not carry over between files. The
 * last test drives the tokenizer directly, through opening, reading, closing and a failed open.
 */
#include "parser/TokenCutter.h"
#include "parser/UnitParser.h"

#include <gtest/gtest.h>

#include "parser/ParserCases.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"

namespace {

using parsertest::H;
using parsertest::Impl;
using parsertest::Outcome;
using parsertest::ParseInto;
using parsertest::Row;
using parsertest::UnitRow;

// One table entry: the whole text of a unit and what parsing it must give. The rows are compared
// as a list, so their order counts, as do spaces and line breaks within them.
struct Case {
    const char* title;
    std::string source;
    std::vector<std::string> rows;
    // An entry that leaves this out expects an empty message, so an unexpected parse error fails
    // the case even when its rows are right.
    std::string error = {};
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// A failing case is then shown by its title instead of a dump of the object.
void PrintTo(const Case& c, std::ostream* os) { *os << c.title; }

class Review : public testing::TestWithParam<Case> {};

TEST_P(Review, RecordsAndMessage) {
    const Case& c = GetParam();
    testutil::TempDir dir;
    std::string file = dir.file("u.pas");
    testutil::WriteFile(file, c.source);
    TUnitParser parser;
    Outcome got;
    ParseInto(parser, file, got);
    // Rows and message are checked independently, since a failed parse can still deliver rows:
    // ConstantWithoutEquals expects the unit's row as well as its syntax error.
    EXPECT_EQ(got.rows, c.rows);
    EXPECT_EQ(got.error, c.error);
}

// Row takes name, kind, owning class, access, declaration text and comment text. A comment is cut
// out of the declaration and stored without its marks, followed by a line break. In
// CommentsDoNotNest "A = 1; (* c { d *)" leaves "A = 1; " plus the line break, whereas a //
// comment takes the line break with it, leaving just "A = 1; ". Line numbers in messages count
// from the top of the file: the faulty line in ConstantWithoutEquals is the second of its own text
// but is reported as 4, because H stands before it.
const Case kCases[] = {
    // Comment capture.
    {"UnitCommentWithoutUsesEndsAtFirstToken", "unit U; // u\r\ninterface { i }\r\n{ x }\r\nconst\r\n  A = 1;\r\n" + Impl,
     {Row("U", "Unit", "", "", "", " u\r\n i \r\n x \r\n"), Row("A", "Const", "", "", "A = 1;\r\n", "")}},
    {"CommentsDoNotNest", H + "const\r\n  { a (* b }\r\n  A = 1; (* c { d *)\r\n" + Impl,
     {UnitRow, Row("A", "Const", "", "", "A = 1; \r\n", " a (* b \r\n c { d \r\n")}},
    {"MultiLineDirectiveLeavesOneEmptyLine", H + "const\r\n  A = 1;\r\n{$IFDEF\r\n  X}\r\n  B = 2;\r\n" + Impl,
     {UnitRow, Row("A", "Const", "", "", "A = 1;\r\n", ""), Row("B", "Const", "", "", "B = 2;\r\n", "\r\n")}},
    // A lead byte as the last byte of a line does not pair with the line break: the line
    // comment still ends there and the next line is read as source.
    {"SlashCommentEndingInLeadByteStopsAtLineEnd", H + "const\r\n  A = 1; // x\x82\r\n  B = 2;\r\n" + Impl,
     {UnitRow, Row("A", "Const", "", "", "A = 1; ", " x\x82\r\n"), Row("B", "Const", "", "", "B = 2;\r\n", "")}},
    {"CommentsAroundAccessKeywordEndAndSection",
     H + "type\r\n  T = class\r\n  private // p\r\n    F: Integer;\r\n  end; // after\r\n{ before var }\r\nvar\r\n"
         "  V: Integer;\r\n" + Impl,
     {UnitRow, Row("T", "Class", "", "", "T = class\r\n", ""), Row("F", "Var", "T", "Private", "F: Integer;\r\n", " p\r\n"),
      Row("V", "Var", "", "", "V: Integer;\r\n", " after\r\n before var \r\n")}},
    {"CommentInFrontOfRoutineKeyword", H + "const\r\n  A = 1;\r\n{ doc }\r\nfunction F: HResult; safecall;\r\n" + Impl,
     {UnitRow, Row("A", "Const", "", "", "A = 1;\r\n", ""),
      Row("F", "Function", "", "", "function F: HResult; safecall;\r\n", " doc \r\n")}},
    {"ImplementationAsTheLastBytes", H + "const\r\n  A = 1;\r\nimplementation", {UnitRow, Row("A", "Const", "", "", "A = 1;\r\n", "")}},

    // Constants.
    {"TypedConstantTypePartCountsParentheses", H + "const\r\n  C: (ca = 1, cb = 2) = ca;\r\n" + Impl,
     {UnitRow, Row("C", "Const", "", "", "C: (ca = 1, cb = 2) = ca;\r\n", "")}},
    {"ConstantWithoutEquals", H + "const\r\n  A 1;\r\n" + Impl, {UnitRow}, "Syntax Error near Line 4."},

    // Classes.
    {"MemberKindsAndAccessWords",
     H + "type\r\n  T = class\r\n  protected\r\n    ;\r\n    constructor Create; virtual;\r\n  automated\r\n"
         "    destructor Destroy; override;\r\n  published\r\n    class procedure P; abstract;\r\n  end;\r\n" + Impl,
     {UnitRow, Row("T", "Class", "", "", "T = class\r\n", ""),
      Row("Create", "Constructor", "T", "Protected", "constructor Create; virtual;\r\n", ""),
      Row("Destroy", "Destructor", "T", "Automated", "destructor Destroy; override;\r\n", ""),
      Row("P", "Procedure", "T", "Published", "class procedure P; abstract;\r\n", "")}},
    {"RecordFieldInsideClass", H + "type\r\n  T = class\r\n    F: record A: Integer; end;\r\n    G: Integer;\r\n  end;\r\n" + Impl,
     {UnitRow, Row("T", "Class", "", "", "T = class\r\n", ""),
      Row("F", "Var", "T", "Published", "F: record A: Integer; end;\r\n", ""),
      Row("G", "Var", "T", "Published", "G: Integer;\r\n", "")}},

    // Interfaces and dispatch interfaces.
    {"PropertyIndexListAndQualifiedInterfaceAncestor",
     H + "type\r\n  I = interface(System.IUnknown)\r\n    procedure Go;\r\n"
         "    property Cells[C: Integer; R: Integer]: string read Get; default;\r\n  end;\r\n" + Impl,
     {UnitRow, Row("I", "Interface", "", "", "I = interface(System.IUnknown)\r\n", ""),
      Row("Go", "Procedure", "I", "Interface", "procedure Go;\r\n", ""),
      Row("Cells", "Property", "I", "Interface", "property Cells[C: Integer; R: Integer]: string read Get; default;\r\n", "")}},
    {"DispInterfaceForwardKeepsCommentAndMemberKinds",
     H + "type\r\n  { fwd }\r\n  DFwd = dispinterface;\r\n  D = dispinterface\r\n    ['{2}']\r\n    PROCEDURE Stop; DISPID 3;\r\n"
         "    property Name: string dispid 4;\r\n  end;\r\n" + Impl,
     {UnitRow, Row("D", "DispInterface", "", "", "D = dispinterface\r\n    ['{2}']\r\n", " fwd \r\n"),
      Row("Stop", "Procedure", "D", "Interface", "PROCEDURE Stop; DISPID 3;\r\n", ""),
      Row("Name", "Property", "D", "Interface", "property Name: string dispid 4;\r\n", "")}},
    {"DispInterfaceMemberWithoutDispIdRunsIntoTheNext",
     H + "type\r\n  D = dispinterface\r\n    ['{3}']\r\n    procedure A;\r\n    procedure B; dispid 1;\r\n  end;\r\n" + Impl,
     {UnitRow, Row("D", "DispInterface", "", "", "D = dispinterface\r\n    ['{3}']\r\n", ""),
      Row("A", "Procedure", "D", "Interface", "procedure A;\r\n    procedure B; dispid 1;\r\n", "")}},
};
// The title becomes part of the test's name, so googletest needs it to be unique in the table and
// made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Parser, Review, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.title); });

// Comments left over from one file, committed or not, never reach the next file's records, and
// a file that ends inside a directive does not leave the next one's capture switched off.
TEST(ReviewReuse, LeftoverCommentsStayWithTheirFile) {
    testutil::TempDir dir;
    // The stray comment follows the last declaration, so no row of this file takes it up; it must
    // not turn up in the rows of unit B either.
    testutil::WriteFile(dir.file("a.pas"), "unit A;\r\ninterface\r\nconst\r\n  X = 1;\r\n{ stray }\r\n" + Impl);
    // The quote is never closed on its line. Y gives no row, but the row for unit B is still
    // expected.
    testutil::WriteFile(dir.file("b.pas"), "unit B;\r\ninterface\r\nconst\r\n  Y = 'open { gone }\r\n" + Impl);
    // Unlike unit B, this one leaves no row at all, not even for the unit itself.
    testutil::WriteFile(dir.file("d.pas"), "unit D;\r\ninterface\r\n{$IFDEF X { gone too }\r\n");
    testutil::WriteFile(dir.file("c.pas"), "unit C;\r\ninterface\r\nconst\r\n  Z = 1;\r\n" + Impl);
    TUnitParser parser;
    Outcome got;
    // All four files add to the same Outcome, so its rows build up in parse order. The well-formed
    // c.pas comes last, where text left behind by the others would show in the comments of C or Z.
    for (const char* name : {"a.pas", "b.pas", "d.pas", "c.pas"}) ParseInto(parser, dir.file(name), got);
    // The message comes from an earlier file: parsing c.pas without an error does not clear it.
    EXPECT_EQ(got.error, "File End.");
    EXPECT_EQ(got.rows, (std::vector<std::string>{Row("A", "Unit", "", "", "", "", "A"),
                                                  Row("X", "Const", "", "", "X = 1;\r\n", "", "A"),
                                                  Row("B", "Unit", "", "", "", "", "B"),
                                                  Row("C", "Unit", "", "", "", "", "C"),
                                                  Row("Z", "Const", "", "", "Z = 1;\r\n", "", "C")}));
}

TEST(ReviewCutter, LineNumberTokenAndFileName) {
    testutil::TempDir dir;
    std::string file = dir.file("t.pas");
    // Two blank lines come first. Open already moves to the first token, so the line number is 3
    // before anything has been taken.
    testutil::WriteFile(file, "  \r\n\r\nConst X\r\n");
    TTokenCutter cutter;
    EXPECT_EQ(cutter.LineNo(), -1);
    cutter.Open(file);
    EXPECT_EQ(cutter.LineNo(), 3);
    EXPECT_EQ(cutter.Token(), "Const");
    // The result is the position in the list, found without regard to case: "Const" matches the
    // second entry, giving 1. No match gives -1, as for X below.
    EXPECT_EQ(cutter.MatchKeyword({"var", "const"}), 1);
    // Take returns the current token and steps to the next, so Token reads X afterwards.
    EXPECT_EQ(cutter.Take(), "Const");
    EXPECT_EQ(cutter.Token(), "X");
    EXPECT_EQ(cutter.MatchKeyword({"Const"}), -1);
    // An empty name closes the file and brings back the state of a new cutter, with line number
    // -1.
    cutter.Open(std::string());
    EXPECT_EQ(cutter.LineNo(), -1);
    EXPECT_EQ(cutter.FileName(), "");

    // After a failed open the cutter counts as closed: it does not keep the name of the file it
    // could not open.
    EXPECT_THROW(cutter.Open(dir.file("missing.pas")), tk::Exception);
    EXPECT_EQ(cutter.FileName(), "");
    EXPECT_EQ(cutter.LineNo(), -1);
}

}  // namespace
