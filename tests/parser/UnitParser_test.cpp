/*
 * Runs short Pascal unit texts through TUnitParser and compares the records it hands to
 * OnDeclaration, and the message of the exception it raises, with expected ones. The Grammar
 * tables go through ParseText, which gives each text a new parser in the standard dialect, while
 * the Dialects table reads one file twice with a single parser, modern and then standard. Both end
 * in an Outcome whose rows arrive before its error, so a text that fails halfway is checked for
 * what it still delivered. The separate tests at the end call SetFileName and Parse in that order
 * themselves, to cover what depends on the file system and what a parser carries from one file to
 * the next.
 */
#include "parser/UnitParser.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "parser/ParserCases.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace {

using parsertest::H;
using parsertest::Impl;
using parsertest::Outcome;
using parsertest::ParseInto;
using parsertest::ParseText;
using parsertest::Row;
using parsertest::UnitRow;

// One source text with the outcome it must give, used as the parameter of the Grammar tests. The
// tables fill it by position, so a new field belongs at the end with a default, as `error` has, or
// the existing entries shift.
struct Case {
    // Becomes the last part of the test's name through the lambdas at the INSTANTIATE lines, so it
    // must be letters and digits without blanks and unique within its table.
    const char* title;
    // Bytes as they go to the file, not UTF-8: "\x81\x7d" is one double-byte character. A
    // std::string and not a char pointer, because NulByteInsideALiteralIsKept puts a NUL in the
    // middle of its text.
    std::string source;
    // Zero leaves TABs as they are; otherwise a TAB fills up to the next multiple of the width,
    // counted in bytes from the start of the source line. With width 8, in "  B\t=" the TAB stands
    // at column 3 and becomes 5 blanks; after "\x82\xa0" it stands at column 2 and becomes 6.
    int tabWidth;
    // Rows in the order of delivery, with those that came before an error. A declaration still
    // being read when the error strikes has no row: NoImplementation declares A and B and then
    // ends, and just A is expected.
    std::vector<std::string> rows;
    std::string error = {};
};

// GoogleTest finds this overload by the type of the parameter, so it must stay in the same
// namespace as Case. Without it a failing case would be printed as a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.title; }

// Holds no state; it ties the one test body to the three tables instantiated for it, so a case
// added to a table needs no further code.
class Grammar : public testing::TestWithParam<Case> {};

// Compares rows and message with EXPECT, not ASSERT, so that a case whose rows differ still
// reports its message, which often tells where the parse went wrong.
TEST_P(Grammar, RecordsAndMessage) {
    const Case& c = GetParam();
    // ParseText writes to the same file name for each case but creates a new TUnitParser, so
    // nothing left in a parser by an earlier case can colour this one.
    Outcome got = ParseText(c.source, c.tabWidth, TDialect::Standard);
    // Whole vectors are compared, so a missing, extra or reordered record fails as much as a wrong
    // text. CR, LF, TAB and NUL are already spelled out on both sides by Row.
    EXPECT_EQ(got.rows, c.rows);
    EXPECT_EQ(got.error, c.error);
}

// Where comments and blanks land, and how the cutter reads bytes.
const Case kCutter[] = {
    {"UsesClauseIsTheUnitDeclaration",
     "unit U; { top }\r\ninterface\r\nuses A,\r\n  B; // tail\r\n" + Impl,
     0,
     {Row("U", "Unit", "", "", "uses A,\r\n  B; ", " top \r\n tail\r\n")}},
    {"CommentAfterSemicolonAndOnNextLine",
     H + "const\r\n  A = 1; { a }\r\n  { b }\r\n  B = 2;\r\n" + Impl,
     0,
     {UnitRow, Row("A", "Const", "", "", "A = 1; \r\n", " a \r\n"),
      Row("B", "Const", "", "", "B = 2;\r\n", " b \r\n")}},
    {"SlashCommentTakesItsLineBreak",
     H + "var\r\n  V: Integer; // note\r\n" + Impl,
     0,
     {UnitRow, Row("V", "Var", "", "", "V: Integer; ", " note\r\n")}},
    {"CommentSpanningLinesIsSplitAtTheFirstLineEnd",
     H + "const\r\n  A = 1; { first\r\n  second }\r\n  B = 2;\r\n" + Impl,
     0,
     {UnitRow, Row("A", "Const", "", "", "A = 1; ", " first\r\n"),
      Row("B", "Const", "", "", "B = 2;\r\n", "  second \r\n")}},
    {"EmptyCommentAndTwoInARow",
     H + "const\r\n  {}(*two*)\r\n  A = 1;\r\n" + Impl,
     0,
     {UnitRow, Row("A", "Const", "", "", "A = 1;\r\n", "\r\ntwo\r\n")}},
    {"DirectivesBecomeBlankAndEmptyCommentLine",
     H + "const\r\n  A = {$IFDEF X}1(*$ENDIF*);\r\n" + Impl,
     0,
     {UnitRow, Row("A", "Const", "", "", "A = 1 ;\r\n", "\r\n\r\n")}},
    {"TabsKeptAtWidthZero",
     H + "const\r\n\tA = 1;\r\n{\tx\r\n\x82\xa0\ty}\r\n  B\t=\r\n\t2;\r\n" + Impl,
     0,
     {UnitRow, Row("A", "Const", "", "", "A = 1;\r\n", ""),
      Row("B", "Const", "", "", "B\t=\r\n\t2;\r\n", "\tx\r\n\x82\xa0\ty\r\n")}},
    {"TabsExpandedAtWidthEightCountingBytes",
     H + "const\r\n\tA = 1;\r\n{\tx\r\n\x82\xa0\ty}\r\n  B\t=\r\n\t2;\r\n" + Impl,
     8,
     {UnitRow, Row("A", "Const", "", "", "A = 1;\r\n", ""),
      Row("B", "Const", "", "", "B     =\r\n        2;\r\n", "       x\r\n\x82\xa0      y\r\n")}},
    {"LiteralWithDoubledQuoteAndBraces",
     H + "const\r\n  { don't }\r\n  S = 'it''s {not} (*a*)';\r\n" + Impl,
     0,
     {UnitRow, Row("S", "Const", "", "", "S = 'it''s {not} (*a*)';\r\n", " don't \r\n")}},
    {"TrailByteOfBraceDoesNotEndComment",
     H + "const\r\n  { \x81\x7d }\r\n  A = '\x81\x27';\r\n" + Impl,
     0,
     {UnitRow, Row("A", "Const", "", "", "A = '\x81\x27';\r\n", " \x81\x7d \r\n")}},
    {"NulByteInsideALiteralIsKept",
     H + "const\r\n  A = 'x" + std::string(1, '\0') + "y';\r\n" + Impl,
     0,
     {UnitRow, Row("A", "Const", "", "", "A = 'x" + std::string(1, '\0') + "y';\r\n", "")}},
    {"LoneCrAndLoneLfEndLines",
     "unit U;\r\r\ninterface\rconst\n  A = 1;\r  B;\r\nimplementation",
     0,
     {UnitRow, Row("A", "Const", "", "", "A = 1;\r\n", "")},
     "Syntax Error near Line 7."},
    {"UnclosedLiteral", H + "const\r\n  S = 'abc;\r\n" + Impl, 0, {UnitRow}, "' expected."},
    {"UnclosedBraceComment", H + "{ never closed\r\n" + Impl, 0, {}, "File End."},
    {"EmptyFile", "", 0, {}, "File End."},
    {"UnitCommentWithoutUsesEndsAtFirstToken",
     "unit U; // u\r\ninterface { i }\r\n{ x }\r\nconst\r\n  A = 1;\r\n" + Impl,
     0,
     {Row("U", "Unit", "", "", "", " u\r\n i \r\n x \r\n"), Row("A", "Const", "", "", "A = 1;\r\n", "")}},
    {"CommentsDoNotNest",
     H + "const\r\n  { a (* b }\r\n  A = 1; (* c { d *)\r\n" + Impl,
     0,
     {UnitRow, Row("A", "Const", "", "", "A = 1; \r\n", " a (* b \r\n c { d \r\n")}},
    {"MultiLineDirectiveLeavesOneEmptyLine",
     H + "const\r\n  A = 1;\r\n{$IFDEF\r\n  X}\r\n  B = 2;\r\n" + Impl,
     0,
     {UnitRow, Row("A", "Const", "", "", "A = 1;\r\n", ""), Row("B", "Const", "", "", "B = 2;\r\n", "\r\n")}},
    // A lead byte as the last byte of a line does not pair with the line break: the line
    // comment still ends there and the next line is read as source.
    {"SlashCommentEndingInLeadByteStopsAtLineEnd",
     H + "const\r\n  A = 1; // x\x82\r\n  B = 2;\r\n" + Impl,
     0,
     {UnitRow, Row("A", "Const", "", "", "A = 1; ", " x\x82\r\n"), Row("B", "Const", "", "", "B = 2;\r\n", "")}},
    {"CommentsAroundAccessKeywordEndAndSection",
     H +
         "type\r\n  T = class\r\n  private // p\r\n    F: Integer;\r\n  end; // after\r\n{ before var }\r\nvar\r\n"
         "  V: Integer;\r\n" +
         Impl,
     0,
     {UnitRow, Row("T", "Class", "", "", "T = class\r\n", ""),
      Row("F", "Var", "T", "Private", "F: Integer;\r\n", " p\r\n"),
      Row("V", "Var", "", "", "V: Integer;\r\n", " after\r\n before var \r\n")}},
    {"CommentInFrontOfRoutineKeyword",
     H + "const\r\n  A = 1;\r\n{ doc }\r\nfunction F: HResult; safecall;\r\n" + Impl,
     0,
     {UnitRow, Row("A", "Const", "", "", "A = 1;\r\n", ""),
      Row("F", "Function", "", "", "function F: HResult; safecall;\r\n", " doc \r\n")}},
    {"ImplementationAsTheLastBytes",
     H + "const\r\n  A = 1;\r\nimplementation",
     0,
     {UnitRow, Row("A", "Const", "", "", "A = 1;\r\n", "")}},
};
// The prefix makes names such as Cutter/Grammar.RecordsAndMessage/EmptyFile. The table's main rule
// is that a comment on the line where a declaration ends goes to that declaration, and one on a
// later line to the next. A comment that crosses the line end is shared out: "A = 1; { first",
// then "second }", gives A the text " first" and B the text "  second ".
INSTANTIATE_TEST_SUITE_P(Cutter, Grammar, testing::ValuesIn(kCutter),
                         [](const auto& info) { return std::string(info.param.title); });

// Sections, constants, variables and routines.
const Case kUnit[] = {
    {"NoUsesClause", H + "const\r\n  X = 1;\r\n" + Impl, 0, {UnitRow, Row("X", "Const", "", "", "X = 1;\r\n", "")}},
    {"KeywordsInAnyCase",
     "UNIT U;\r\nInterface\r\nUSES A;\r\nCONST\r\n  X = 1;\r\nType\r\n  T = CLASS\r\n  PRIVATE\r\n    F: Integer;\r\n"
     "  END;\r\nResourceString\r\n  R = 'r';\r\nThreadVar\r\n  TV: Integer;\r\nIMPLEMENTATION\r\n",
     0,
     {Row("U", "Unit", "", "", "USES A;\r\n", ""), Row("X", "Const", "", "", "X = 1;\r\n", ""),
      Row("T", "Class", "", "", "T = CLASS\r\n", ""), Row("F", "Var", "T", "Private", "F: Integer;\r\n", ""),
      Row("R", "ResourceString", "", "", "R = 'r';\r\n", ""), Row("TV", "ThreadVar", "", "", "TV: Integer;\r\n", "")}},
    {"ThreeNamesShareOneDeclaration",
     H + "var\r\n  A, B, C: Integer; // abc\r\n" + Impl,
     0,
     {UnitRow, Row("A", "Var", "", "", "A, B, C: Integer; ", " abc\r\n"),
      Row("B", "Var", "", "", "A, B, C: Integer; ", " abc\r\n"),
      Row("C", "Var", "", "", "A, B, C: Integer; ", " abc\r\n")}},
    {"TypedRecordConstantWithSemicolons",
     H + "const\r\n  R: TPoint = (X: 1; Y: 2);\r\n" + Impl,
     0,
     {UnitRow, Row("R", "Const", "", "", "R: TPoint = (X: 1; Y: 2);\r\n", "")}},
    {"StraySemicolons",
     H + ";\r\nconst ;\r\n  A = 1;;\r\ntype\r\n  ;\r\n" + Impl,
     0,
     {UnitRow, Row("A", "Const", "", "", "A = 1;", "")}},
    {"RoutinesWithDirectiveGroups",
     H + "function F(A: Integer;\r\n  B: string): Boolean; stdcall;\r\nprocedure P; register; assembler;\r\n" + Impl,
     0,
     {UnitRow, Row("F", "Function", "", "", "function F(A: Integer;\r\n  B: string): Boolean; stdcall;\r\n", ""),
      Row("P", "Procedure", "", "", "procedure P; register; assembler;\r\n", "")}},
    {"DirectiveOutsideTheGroups",
     H + "procedure P; far;\r\n" + Impl,
     0,
     {UnitRow, Row("P", "Procedure", "", "", "procedure P;", "")},
     "Syntax Error near Line 3."},
    {"ProceduralVariableWithConvention",
     H + "var\r\n  P: procedure; stdcall;\r\n" + Impl,
     0,
     {UnitRow, Row("P", "Var", "", "", "P: procedure;", "")},
     "Syntax Error near Line 5."},
    {"TopLevelConstructor", H + "constructor Create;\r\n" + Impl, 0, {UnitRow}, "Syntax Error near Line 3."},
    {"NoImplementation",
     H + "const\r\n  A = 1;\r\n  B = 2;\r\n",
     0,
     {UnitRow, Row("A", "Const", "", "", "A = 1;\r\n", "")},
     "File End."},
    {"MissingSemicolonAfterUnitName", "unit U\r\ninterface\r\n" + Impl, 0, {}, "Syntax Error near Line 3."},
    {"BadUsesSeparator", H + "uses A B;\r\n" + Impl, 0, {}, "Syntax Error near Line 3."},
    {"TypedConstantTypePartCountsParentheses",
     H + "const\r\n  C: (ca = 1, cb = 2) = ca;\r\n" + Impl,
     0,
     {UnitRow, Row("C", "Const", "", "", "C: (ca = 1, cb = 2) = ca;\r\n", "")}},
    {"ConstantWithoutEquals", H + "const\r\n  A 1;\r\n" + Impl, 0, {UnitRow}, "Syntax Error near Line 4."},
};
// Names that share a declaration get a row apiece with the full text: "A, B, C: Integer; // abc"
// gives three rows that differ in the name alone. A routine's row also takes in the directives
// accepted after it, such as "register; assembler;". With "procedure P; far;" the row stops at
// "procedure P;" and the word "far" is then a syntax error.
INSTANTIATE_TEST_SUITE_P(Unit, Grammar, testing::ValuesIn(kUnit),
                         [](const auto& info) { return std::string(info.param.title); });

// Types, classes, interfaces and dispatch interfaces.
const Case kTypes[] = {
    {"ClassMembers",
     H +
         "type\r\n  { class comment }\r\n  TFoo = class(TBase, IBar) // heading\r\n    FA: Integer;\r\n  private\r\n"
         "    FX, FY: Integer;\r\n  public\r\n    class function Make: TFoo;\r\n    function IBar.Go = DoGo;\r\n"
         "    procedure Paint; override; register; abstract;\r\n    procedure Msg(var M); message 12;\r\n"
         "    property Items[I: Integer]: string read GetItem; default;\r\n    property Tag;\r\n  end;\r\n" +
         Impl,
     0,
     {UnitRow, Row("TFoo", "Class", "", "", "TFoo = class(TBase, IBar) ", " class comment \r\n heading\r\n"),
      Row("FA", "Var", "TFoo", "Published", "FA: Integer;\r\n", ""),
      Row("FX", "Var", "TFoo", "Private", "FX, FY: Integer;\r\n", ""),
      Row("FY", "Var", "TFoo", "Private", "FX, FY: Integer;\r\n", ""),
      Row("Make", "Function", "TFoo", "Public", "class function Make: TFoo;\r\n", ""),
      Row("IBar.Go", "MethodMapping", "TFoo", "Interface", "function IBar.Go = DoGo;\r\n", ""),
      Row("Paint", "Procedure", "TFoo", "Public", "procedure Paint; override; register; abstract;\r\n", ""),
      Row("Msg", "Procedure", "TFoo", "Public", "procedure Msg(var M); message 12;\r\n", ""),
      Row("Items", "Property", "TFoo", "Public", "property Items[I: Integer]: string read GetItem; default;\r\n", ""),
      Row("Tag", "Property", "TFoo", "Public", "property Tag;\r\n", "")}},
    {"ForwardDeclarations",
     H +
         "type\r\n  TFwd = class;\r\n  { lost }\r\n  EOops = class(Exception);\r\n  { kept }\r\n  IFwd = interface;\r\n"
         "  TNext = Integer;\r\n" +
         Impl,
     0,
     {UnitRow, Row("TNext", "Type", "", "", "TNext = Integer;\r\n", " kept \r\n")}},
    {"PlainTypes",
     H +
         "type\r\n  TCls = class of TFoo;\r\n  TRec = record\r\n    case Kind: Byte of\r\n      0: (I: Integer);\r\n"
         "      1: (S: string[10]; B: Boolean);\r\n  end;\r\n  TProc = procedure(X: Integer); stdcall;\r\n" +
         Impl,
     0,
     {UnitRow, Row("TCls", "Type", "", "", "TCls = class of TFoo;\r\n", ""),
      Row("TRec", "Type", "", "",
          "TRec = record\r\n    case Kind: Byte of\r\n      0: (I: Integer);\r\n      1: (S: string[10]; B: "
          "Boolean);\r\n"
          "  end;\r\n",
          ""),
      Row("TProc", "Type", "", "", "TProc = procedure(X: Integer); stdcall;\r\n", "")}},
    {"SafecallProceduralType",
     H + "type\r\n  TProc = procedure; safecall;\r\n  TNext = Integer;\r\n" + Impl,
     0,
     {UnitRow, Row("TProc", "Type", "", "", "TProc = procedure;", "")},
     "Syntax Error near Line 5."},
    {"OldStyleObject",
     H + "type\r\n  TObj = object\r\n    X: Integer;\r\n  end;\r\n" + Impl,
     0,
     {UnitRow, Row("TObj", "Type", "", "", "TObj = object\r\n    X: Integer;\r\n", "")},
     "Syntax Error near Line 7."},
    {"VirtualAfterStdcall",
     H + "type\r\n  T = class\r\n    procedure M; stdcall; virtual;\r\n  end;\r\n" + Impl,
     0,
     {UnitRow, Row("T", "Class", "", "", "T = class\r\n", ""),
      Row("M", "Procedure", "T", "Published", "procedure M; stdcall;", "")},
     "Syntax Error near Line 6."},
    {"InterfaceAndDispInterface",
     H +
         "type\r\n  IFoo = interface(IUnknown)\r\n    ['{0}']\r\n    function Get(I: Integer): Integer; stdcall;\r\n"
         "    property Items[I: Integer]: Integer read Get; default;\r\n  end;\r\n  DFoo = dispinterface\r\n"
         "    ['{1}']\r\n    property Items[I: Integer]: Integer dispid 0; default;\r\n"
         "    function Run(A: Integer; B: Integer): Integer; dispid 1;\r\n  end;\r\n" +
         Impl,
     0,
     {UnitRow, Row("IFoo", "Interface", "", "", "IFoo = interface(IUnknown)\r\n    ['{0}']\r\n", ""),
      Row("Get", "Function", "IFoo", "Interface", "function Get(I: Integer): Integer; stdcall;\r\n", ""),
      Row("Items", "Property", "IFoo", "Interface", "property Items[I: Integer]: Integer read Get; default;\r\n", ""),
      Row("DFoo", "DispInterface", "", "", "DFoo = dispinterface\r\n    ['{1}']\r\n", ""),
      Row("Items", "Property", "DFoo", "Interface", "property Items[I: Integer]: Integer dispid 0; default;\r\n", ""),
      Row("Run", "Function", "DFoo", "Interface", "function Run(A: Integer; B: Integer): Integer; dispid 1;\r\n", "")}},
    {"PlaceholderCommentsMoveToNextRecord",
     H +
         "type\r\n  TEmpty = class\r\n  private\r\n    { private declarations }\r\n  public\r\n"
         "    { public declarations }\r\n  end;\r\n  TNext = Integer;\r\n" +
         Impl,
     0,
     {UnitRow, Row("TEmpty", "Class", "", "", "TEmpty = class\r\n", ""),
      Row("TNext", "Type", "", "", "TNext = Integer;\r\n", " private declarations \r\n public declarations \r\n")}},
    {"QualifiedAncestor",
     H + "type\r\n  E = class(SysUtils.Exception)\r\n  end;\r\n" + Impl,
     0,
     {UnitRow},
     "Syntax Error near Line 4."},
    {"DispInterfaceWithoutIdentifier",
     H + "type\r\n  D = dispinterface\r\n    property X: Integer dispid 1;\r\n  end;\r\n" + Impl,
     0,
     {UnitRow},
     "Syntax Error near Line 5."},
    {"InterfaceMemberNotAllowed",
     H + "type\r\n  I = interface\r\n    X: Integer;\r\n  end;\r\n" + Impl,
     0,
     {UnitRow, Row("I", "Interface", "", "", "I = interface\r\n", "")},
     "Syntax Error near Line 5."},
    {"MissingEqualsAfterTypeName", H + "type\r\n  T: Integer;\r\n" + Impl, 0, {UnitRow}, "Syntax Error near Line 4."},
    {"MemberKindsAndAccessWords",
     H +
         "type\r\n  T = class\r\n  protected\r\n    ;\r\n    constructor Create; virtual;\r\n  automated\r\n"
         "    destructor Destroy; override;\r\n  published\r\n    class procedure P; abstract;\r\n  end;\r\n" +
         Impl,
     0,
     {UnitRow, Row("T", "Class", "", "", "T = class\r\n", ""),
      Row("Create", "Constructor", "T", "Protected", "constructor Create; virtual;\r\n", ""),
      Row("Destroy", "Destructor", "T", "Automated", "destructor Destroy; override;\r\n", ""),
      Row("P", "Procedure", "T", "Published", "class procedure P; abstract;\r\n", "")}},
    {"RecordFieldInsideClass",
     H + "type\r\n  T = class\r\n    F: record A: Integer; end;\r\n    G: Integer;\r\n  end;\r\n" + Impl,
     0,
     {UnitRow, Row("T", "Class", "", "", "T = class\r\n", ""),
      Row("F", "Var", "T", "Published", "F: record A: Integer; end;\r\n", ""),
      Row("G", "Var", "T", "Published", "G: Integer;\r\n", "")}},
    {"PropertyIndexListAndQualifiedInterfaceAncestor",
     H +
         "type\r\n  I = interface(System.IUnknown)\r\n    procedure Go;\r\n"
         "    property Cells[C: Integer; R: Integer]: string read Get; default;\r\n  end;\r\n" +
         Impl,
     0,
     {UnitRow, Row("I", "Interface", "", "", "I = interface(System.IUnknown)\r\n", ""),
      Row("Go", "Procedure", "I", "Interface", "procedure Go;\r\n", ""),
      Row("Cells", "Property", "I", "Interface",
          "property Cells[C: Integer; R: Integer]: string read Get; default;\r\n", "")}},
    {"DispInterfaceForwardKeepsCommentAndMemberKinds",
     H +
         "type\r\n  { fwd }\r\n  DFwd = dispinterface;\r\n  D = dispinterface\r\n    ['{2}']\r\n    PROCEDURE Stop; "
         "DISPID 3;\r\n"
         "    property Name: string dispid 4;\r\n  end;\r\n" +
         Impl,
     0,
     {UnitRow, Row("D", "DispInterface", "", "", "D = dispinterface\r\n    ['{2}']\r\n", " fwd \r\n"),
      Row("Stop", "Procedure", "D", "Interface", "PROCEDURE Stop; DISPID 3;\r\n", ""),
      Row("Name", "Property", "D", "Interface", "property Name: string dispid 4;\r\n", "")}},
    {"DispInterfaceMemberWithoutDispIdRunsIntoTheNext",
     H + "type\r\n  D = dispinterface\r\n    ['{3}']\r\n    procedure A;\r\n    procedure B; dispid 1;\r\n  end;\r\n" +
         Impl,
     0,
     {UnitRow, Row("D", "DispInterface", "", "", "D = dispinterface\r\n    ['{3}']\r\n", ""),
      Row("A", "Procedure", "D", "Interface", "procedure A;\r\n    procedure B; dispid 1;\r\n", "")}},
};
// A class member ahead of the first access word is expected as Published, like FA in ClassMembers,
// and members of interfaces and dispatch interfaces as Interface. A forward declaration gives no
// row. Comments that find no member to belong to wait for the next record: the two inside TEmpty
// turn up, in order, on TNext.
INSTANTIATE_TEST_SUITE_P(Types, Grammar, testing::ValuesIn(kTypes),
                         [](const auto& info) { return std::string(info.param.title); });

// Names beyond ASCII, read by both grammars from one parser (modern first, so the standard
// parse also shows that the modern cutting does not stay switched on). Texts are written in
// UTF-8 here and parsed as CP932; "\\x82" stands for a lead byte without its trail.
struct DialectCase {
    // Serves as the test name as well, so it stays in ASCII letters and digits even where the case
    // is about kanji.
    const char* title;
    // Kept in UTF-8 so that it can be read here; J turns it into the bytes of the file. The parts
    // taken from H and Impl are ASCII and come through the conversion unchanged.
    std::string source;
    // Built with JRow wherever a text goes beyond ASCII, because the parser hands back CP932 bytes
    // and the rows are compared byte by byte.
    std::vector<std::string> standardRows;
    // Has to be written out even when it is "", as in SymbolInAValueAndKanjiInAType, since the
    // fields are filled by position and the modern rows follow it.
    std::string standardError;
    std::vector<std::string> modernRows;
    // Last, with a default, so the cases that the modern grammar reads to the end can leave it
    // out.
    std::string modernError = {};
};

// An overload of its own, because GoogleTest picks the printer by parameter type and the one for
// Case does not apply here.
void PrintTo(const DialectCase& c, std::ostream* os) { *os << c.title; }

// Converts piece by piece around the markers, because a lone lead byte is not valid UTF-8 and so
// cannot be written in the text itself. For "  \\x82\r\n" the first pass converts two blanks, adds
// the byte 82 and drops 2 + 4 characters; the second finds no marker, converts the line break and
// returns.
std::string J(std::string_view utf8) {
    std::string out;
    for (;;) {
        // The doubled backslash makes this a search for four plain characters, a backslash and
        // "x82", and not for the byte itself.
        size_t at = utf8.find("\\x82");
        // With no marker left, `at` is npos and substr yields the whole remainder, so the tail is
        // converted before the return below. A marker at the very start gives an empty piece.
        out += tk::Utf8ToCp932(utf8.substr(0, at));
        if (at == std::string_view::npos) return out;
        out += '\x82';
        // Must come after the npos test: npos + 4 would wrap round to 3 and cut into text that is
        // already converted. Four is the length of the marker, so the view shrinks on each pass
        // and the loop ends.
        utf8.remove_prefix(at + 4);
    }
}

// A row whose texts are written in UTF-8.
std::string JRow(const char* name, const char* type, const char* cls, const char* access, const char* decl,
                 const char* comment, const char* unit = "U") {
    // The conversion comes first and Row's display of control characters second. That order does
    // no harm to double-byte characters, since CP932 trail bytes start at 40 hex, above CR, LF,
    // TAB and NUL. The type is one of the parser's own ASCII words and needs no conversion.
    return Row(J(name), type, J(cls), access, J(decl), J(comment), J(unit));
}

// Separate from Grammar because its parameter carries two expected outcomes, one for each dialect,
// for a single source.
class Dialects : public testing::TestWithParam<DialectCase> {};

// Writes the file once and parses it twice, so the two outcomes differ through the dialect alone.
// The unit name is part of each row, which is why UnitNamedInKanji passes it to JRow in place of
// the default "U".
TEST_P(Dialects, NamesBeyondAscii) {
    const DialectCase& c = GetParam();
    testutil::TempDir dir;
    std::string file = dir.file("u.pas");
    testutil::WriteFile(file, J(c.source));
    TUnitParser parser;
    Outcome modern, standard;
    parser.SetDialect(TDialect::Modern);
    // ParseInto catches the parser's exception, so a modern parse that fails, as in SymbolAsName,
    // does not keep the standard one from running. It also installs a new OnDeclaration handler at
    // each call, so the rows of the second parse go to `standard` and do not pile up in `modern`.
    ParseInto(parser, file, modern);
    parser.SetDialect(TDialect::Standard);
    // SetFileName is called again inside ParseInto with the same path, so this parse begins at the
    // top of the file and not where the modern one stopped.
    ParseInto(parser, file, standard);
    EXPECT_EQ(modern.rows, c.modernRows);
    EXPECT_EQ(modern.error, c.modernError);
    EXPECT_EQ(standard.rows, c.standardRows);
    EXPECT_EQ(standard.error, c.standardError);
}

// Entries list the standard outcome first and the modern one second, the reverse of the order in
// which the test parses them. Where both grammars must agree, as for a symbol inside a value, the
// same rows are written twice.
const DialectCase kDialects[] = {
    // The standard grammar's names are ASCII: a name in kanji is a syntax error on its line,
    // never the first byte of its first character.
    {"RoutineNamedInKanji",
     H + "function 名前: string;\r\n" + Impl,
     {UnitRow},
     "Syntax Error near Line 3.",
     {UnitRow, JRow("名前", "Function", "", "", "function 名前: string;\r\n", "")}},
    // Nor does it keep the ASCII or single-byte part of a longer name.
    {"NameRunningOnIntoKanji",
     H + "function X名(A: Integer): string;\r\n" + Impl,
     {UnitRow},
     "Syntax Error near Line 3.",
     {UnitRow, JRow("X名", "Function", "", "", "function X名(A: Integer): string;\r\n", "")}},
    {"NameInKana",
     H + "procedure ｶﾅ;\r\n" + Impl,
     {UnitRow},
     "Syntax Error near Line 3.",
     {UnitRow, JRow("ｶﾅ", "Procedure", "", "", "procedure ｶﾅ;\r\n", "")}},
    {"VariablesNamedInKanji",
     H + "var\r\n  日本語変数, X名: Integer; // 説明\r\n" + Impl,
     {UnitRow},
     "Syntax Error near Line 4.",
     {UnitRow, JRow("日本語変数", "Var", "", "", "日本語変数, X名: Integer; ", " 説明\r\n"),
      JRow("X名", "Var", "", "", "日本語変数, X名: Integer; ", " 説明\r\n")}},
    {"UnitNamedInKanji",
     "unit 日本;\r\ninterface\r\n" + Impl,
     {},
     "Syntax Error near Line 1.",
     {JRow("日本", "Unit", "", "", "", "", "日本")}},
    {"ClassMembersNamedInKanjiAndKana",
     H +
         "type\r\n  T顧客 = class(TObject)\r\n  private\r\n    F値段: Integer;\r\n  public\r\n"
         "    procedure 実行(const 番号: Integer);\r\n    property 値段: Integer read F値段;\r\n"
         "    function ｶﾅ: データ型;\r\n  end;\r\n" +
         Impl,
     {UnitRow},
     "Syntax Error near Line 4.",
     {UnitRow, JRow("T顧客", "Class", "", "", "T顧客 = class(TObject)\r\n", ""),
      JRow("F値段", "Var", "T顧客", "Private", "F値段: Integer;\r\n", ""),
      JRow("実行", "Procedure", "T顧客", "Public", "procedure 実行(const 番号: Integer);\r\n", ""),
      JRow("値段", "Property", "T顧客", "Public", "property 値段: Integer read F値段;\r\n", ""),
      JRow("ｶﾅ", "Function", "T顧客", "Public", "function ｶﾅ: データ型;\r\n", "")}},
    // Outside a name a double-byte character is passed over whole: the "{" that is the trail
    // byte of ＋ (81 7B) opens no comment.
    {"SymbolInAValueAndKanjiInAType",
     H + "const\r\n  A = X＋Y; { a }\r\nvar\r\n  V: T型;\r\n" + Impl,
     {UnitRow, JRow("A", "Const", "", "", "A = X＋Y; \r\n", " a \r\n"), JRow("V", "Var", "", "", "V: T型;\r\n", "")},
     "",
     {UnitRow, JRow("A", "Const", "", "", "A = X＋Y; \r\n", " a \r\n"), JRow("V", "Var", "", "", "V: T型;\r\n", "")}},
    // A symbol, or a lead byte left without its trail at the end of a line, is no name either.
    {"SymbolOrLoneLeadByteAsName",
     H + "const\r\n  A = 1;\r\n  \\x82\r\n  = 2;\r\n" + Impl,
     {UnitRow, JRow("A", "Const", "", "", "A = 1;\r\n", "")},
     "Syntax Error near Line 5.",
     {UnitRow, JRow("A", "Const", "", "", "A = 1;\r\n", "")},
     "Syntax Error near Line 5."},
    {"SymbolAsName",
     H + "var\r\n  ＋: Integer;\r\n" + Impl,
     {UnitRow},
     "Syntax Error near Line 4.",
     {UnitRow},
     "Syntax Error near Line 4."},
};
// Gives names such as Names/Dialects.NamesBeyondAscii/NameInKana.
INSTANTIATE_TEST_SUITE_P(Names, Dialects, testing::ValuesIn(kDialects),
                         [](const auto& info) { return std::string(info.param.title); });

// A file that opens with "program" is turned down before a record is delivered, and with a message
// of its own instead of a syntax error with a line number.
TEST(UnitParser, ProgramIsNotAUnit) {
    std::string path;
    // The path is asked for because the message quotes it in full, and the temporary folder it
    // lies in is known only at run time.
    Outcome got = ParseText("program P;\r\nbegin\r\nend.\r\n", 0, TDialect::Standard, &path);
    EXPECT_TRUE(got.rows.empty());
    EXPECT_EQ(got.error, "This is not a unit file [" + path + "].");
}

// Checks what SetFileName does by itself: it refuses a name that is no regular file and takes the
// date of one that is. Parse is not called here, so both must be settled by the time SetFileName
// returns.
TEST(UnitParser, FileNameLookupAndDate) {
    testutil::TempDir dir;
    TUnitParser parser;
    // A name that does not exist, a folder, a device and the empty name. The entries are spelled
    // as std::string throughout because a braced list in a range-for must deduce a single element
    // type.
    for (const std::string& missing :
         {dir.file("none.pas"), dir.path().string(), std::string("/dev/zero"), std::string()}) {
        parser.SetTabWidth(0);
        try {
            parser.SetFileName(missing);
            // Reached if SetFileName returns normally. ADD_FAILURE records the failure without
            // leaving the test, so the remaining names are still tried.
            ADD_FAILURE() << "no exception for " << missing;
        } catch (const tk::Exception& e) {
            EXPECT_EQ(e.Message(), "File not found.");
        }
        // A refused name must not stay behind in the parser, which is the same object for the four
        // names.
        EXPECT_EQ(parser.FileName(), "");
    }

    // An odd second is rounded down to the even one before it, in local time.
    std::string file = dir.file("u.pas");
    testutil::WriteFile(file, H + Impl);
    // The 7 seconds are odd on purpose: an even second would give the same result with and without
    // the rounding.
    QDateTime written(QDate(2001, 2, 3), QTime(4, 5, 7), Qt::LocalTime);
    struct utimbuf times {};
    // utime sets access and modification time together and counts in whole seconds since the
    // epoch, hence the conversion from the local QDateTime.
    times.actime = times.modtime = static_cast<time_t>(written.toSecsSinceEpoch());
    ASSERT_EQ(utime(file.c_str(), &times), 0);
    parser.SetFileName(file);
    EXPECT_EQ(parser.FileName(), file);
    // Written as 4:05:07 and expected as 4:05:06. Both values are built in local time, so the
    // offset of the machine's zone cancels out.
    EXPECT_EQ(parser.FileDate(), QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::LocalTime));
}

// The counterpart of "File not found.": when the file vanishes between SetFileName and Parse, the
// failure comes from opening it and the message is the operating system's.
TEST(UnitParser, FileThatCannotBeOpenedRaisesTheSystemMessage) {
    testutil::TempDir dir;
    std::string file = dir.file("gone.pas");
    testutil::WriteFile(file, H + Impl);
    TUnitParser parser;
    // Has to happen while the file is still there; otherwise SetFileName would raise the exception
    // itself, outside the try block, and Parse would not be reached.
    parser.SetFileName(file);
    std::filesystem::remove(file);
    try {
        parser.Parse();
        ADD_FAILURE() << "parsed a removed file";
    } catch (const tk::Exception& e) {
        // Compared with strerror and not with a fixed text, since the wording belongs to the C
        // library.
        EXPECT_EQ(e.Message(), std::strerror(ENOENT));
    }
}

// The path is checked again when the parse opens it: a unit replaced meanwhile by a folder, a
// fifo without a writer or a device is "File not found.", at once. The parse runs in a child
// under an alarm and a 4 GB address-space cap, so an open or read that blocks, or reads a
// device without end, fails the test instead of hanging it or filling the memory.
TEST(UnitParser, AUnitReplacedAfterTheCheckIsReadOnlyIfStillARegularFile) {
    testutil::TempDir dir;
    const std::string file = dir.file("u.pas");
    // Hides the Case of the Grammar tests inside this function. Its lambdas capture `file` by
    // reference, which holds because both live until the test ends.
    struct Case {
        const char* what;
        // Puts something else at the path and expects the path to be free. The return type is void
        // because ASSERT_EQ, used by the fifo entry, needs a function that returns nothing.
        std::function<void()> replace;
    } cases[] = {
        {"folder", [&] { std::filesystem::create_directory(file); }},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"device", [&] { std::filesystem::create_symlink("/dev/zero", file); }},
    };
    for (const Case& c : cases) {
        // Adds the name of the replacement to the failures reported in this round, as the
        // assertions below are the same for the three.
        SCOPED_TRACE(c.what);
        // Each round starts from a regular file, so that SetFileName accepts the path and the
        // replacement is met by Parse alone.
        testutil::WriteFile(file, H + Impl);
        TUnitParser parser;
        parser.SetFileName(file);
        // The old file has to go first: mkfifo and the creation of a folder or a symbolic link do
        // not replace an existing file.
        std::filesystem::remove(file);
        c.replace();
        // The child receives a copy of the parser with the file name already set, and the parent's
        // copy is not used for parsing. A hang or the memory limit therefore strikes the child
        // alone.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // This branch has to end in _exit: the child would otherwise carry on with the loop and
        // the tests after it. _exit also skips destructors and exit handlers, so the copied `dir`
        // is not destroyed here while the parent still uses the folder.
        if (child == 0) {
            ::alarm(30);
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer reserves more address space than that
            // 4 << 30 is 4,294,967,296 bytes, more than a 32-bit int holds, so the shift is done
            // in rlim_t. Soft and hard limit are set alike.
            const rlimit cap{rlim_t{4} << 30, rlim_t{4} << 30};
            ::setrlimit(RLIMIT_AS, &cap);
#endif
            int code = 3;
            try {
                parser.Parse();
                // Comes after Parse, so 2 is reported just when it returned normally, that is,
                // when the replacement was read as if it were a unit.
                code = 2;
            } catch (const tk::Exception& e) {
                code = e.Message() == "File not found." ? 0 : 1;
                // The parent learns no more than the exit status, so the text of an unexpected
                // message is printed from here or it would be lost.
                if (code) std::fprintf(stderr, "message: %s\n", e.Message().c_str());
            }
            ::_exit(code);
        }
        int status = 0;
        // Waits without a limit of its own; the child's 30 second alarm is what bounds it.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // An ASSERT, because WEXITSTATUS below has a meaning only for a child that exited by
        // itself. The alarm's signal ends the process by default, so a blocked open or read shows
        // up here with the number of that signal.
        ASSERT_TRUE(WIFEXITED(status)) << "the parse did not end (signal " << WTERMSIG(status) << ")";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another message, 2: parsed";
        // Clears the path for the next round. For the device entry this removes the symbolic link
        // and not its target, so the next WriteFile creates a new regular file instead of writing
        // through the link. The folder can be removed this way because it is empty.
        std::filesystem::remove(file);
    }
}

// A parse that stops inside a literal must leave the parser fit for another SetFileName and Parse,
// with line reading, section and unit name starting afresh.
TEST(UnitParser, ReusedForTheNextFileAfterAFailure) {
    testutil::TempDir dir;
    // The text breaks off inside the literal, without a closing quote or a line break, after the
    // unit's own record is complete and before that of X is.
    testutil::WriteFile(dir.file("a.pas"), "unit A;\r\ninterface\r\nconst\r\n  X = 'open");
    testutil::WriteFile(dir.file("b.pas"), "unit B;\r\ninterface\r\nvar V: Integer;\r\n" + Impl);
    TUnitParser parser;
    std::vector<std::string> rows;
    // Assigned once for both files, so the rows of b.pas also show that the handler outlasts
    // SetFileName and a failed Parse.
    parser.OnDeclaration = [&](TUnitParser*, const TDeclarationRec& r) { rows.push_back(r.Unit + "." + r.Name); };
    parser.SetFileName(dir.file("a.pas"));
    EXPECT_THROW(parser.Parse(), tk::Exception);
    // The unit name read before the failure can still be asked for afterwards.
    EXPECT_EQ(parser.UnitName(), "A");
    parser.SetFileName(dir.file("b.pas"));
    parser.Parse();
    // "A.A" is the unit's own record, whose name and unit are the same. There is no "A.X", as its
    // value was not finished, and V is counted to unit B, not A.
    EXPECT_EQ(rows, (std::vector<std::string>{"A.A", "B.B", "B.V"}));
}

// Comments left over from one file, committed or not, never reach the next file's records, and
// a file that ends inside a directive does not leave the next one's capture switched off.
TEST(UnitParser, LeftoverCommentsStayWithTheirFile) {
    testutil::TempDir dir;
    // The comment stands after the last declaration and before "implementation", so no record of
    // this file takes it: X is expected with an empty comment.
    testutil::WriteFile(dir.file("a.pas"), "unit A;\r\ninterface\r\nconst\r\n  X = 1;\r\n{ stray }\r\n" + Impl);
    // Here the braces lie inside a literal that is not closed on its line, so the parse fails at Y
    // and delivers the unit's record alone.
    testutil::WriteFile(dir.file("b.pas"), "unit B;\r\ninterface\r\nconst\r\n  Y = 'open { gone }\r\n" + Impl);
    testutil::WriteFile(dir.file("d.pas"), "unit D;\r\ninterface\r\n{$IFDEF X { gone too }\r\n");
    testutil::WriteFile(dir.file("c.pas"), "unit C;\r\ninterface\r\nconst\r\n  Z = 1;\r\n" + Impl);
    TUnitParser parser;
    Outcome got;
    // c.pas comes last because it has no comments of its own: whatever the three files before it
    // left behind would appear in the rows of C or Z. One parser and one Outcome serve the four
    // files, so the rows add up.
    for (const char* name : {"a.pas", "b.pas", "d.pas", "c.pas"}) ParseInto(parser, dir.file(name), got);
    // The message of d.pas. ParseInto sets `error` when an exception arrives and does not clear it
    // on success, so it replaces the one of b.pas and outlasts c.pas, which parses to the end.
    EXPECT_EQ(got.error, "File End.");
    // There is no row for D: the unit's record waits for the first token after the heading, where
    // its comments end, and d.pas has none. The comment field is empty in all five rows, which is
    // the point of the test.
    EXPECT_EQ(got.rows, (std::vector<std::string>{
                            Row("A", "Unit", "", "", "", "", "A"), Row("X", "Const", "", "", "X = 1;\r\n", "", "A"),
                            Row("B", "Unit", "", "", "", "", "B"), Row("C", "Unit", "", "", "", "", "C"),
                            Row("Z", "Const", "", "", "Z = 1;\r\n", "", "C")}));
}

}  // namespace
