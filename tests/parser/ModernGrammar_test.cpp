// The modern dialect of the unit parser: one table of cases grouped by construct, each with
// the exact records and message, and a few cases the standard grammar still rejects.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser/ParserCases.h"
#include "parser/UnitParser.h"
#include "support/TestUtil.h"

namespace {

using parsertest::H;
using parsertest::Impl;
using parsertest::Outcome;
using parsertest::ParseText;
using parsertest::Row;
using parsertest::UnitRow;

// One row of a table: the text of a source file, the records expected in the order the parser
// gives them, and the message. The default initialiser lets a case that must parse leave the
// message out, and the test then demands an empty one.
struct Case {
    const char* title;
    std::string source;
    std::vector<std::string> rows;
    std::string error = {};
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Case. Without it a failing parameter would be printed as raw bytes instead of its title.
void PrintTo(const Case& c, std::ostream* os) { *os << c.title; }

// Several tables are instantiated on this one fixture, so a further TEST_P added to it would run
// for the cases of all of them.
class Modern : public testing::TestWithParam<Case> {};

// Rows are compared even where a message is expected, because records found before a syntax error
// stay in the outcome. Both checks are EXPECT, so one run shows wrong records and a wrong message
// together.
TEST_P(Modern, RecordsAndMessage) {
    const Case& c = GetParam();
    Outcome got = ParseText(c.source, 0, TDialect::Modern);
    EXPECT_EQ(got.rows, c.rows);
    EXPECT_EQ(got.error, c.error);
}

// Makes the case title the last part of the test name. GoogleTest accepts only letters, digits and
// underscores there and wants names unique within one instantiation, so new titles must keep to
// both.
auto Title = [](const auto& info) { return std::string(info.param.title); };

// Routine, variable and procedural-type directives.
const Case kDirectives[] = {
    {"AnyOrderWithArgumentsAndBlocks",
     H +
         "procedure P; overload; inline;\r\nfunction F(A: Integer = 0): Integer; stdcall; external 'lib' name 'f';\r\n"
         "procedure Q; deprecated 'use P';\r\nprocedure R; [public, alias: 'R_ALIAS'];\r\n" +
         Impl,
     {UnitRow, Row("P", "Procedure", "", "", "procedure P; overload; inline;\r\n", ""),
      Row("F", "Function", "", "", "function F(A: Integer = 0): Integer; stdcall; external 'lib' name 'f';\r\n", ""),
      Row("Q", "Procedure", "", "", "procedure Q; deprecated 'use P';\r\n", ""),
      Row("R", "Procedure", "", "", "procedure R; [public, alias: 'R_ALIAS'];\r\n", "")}},
    {"VariablesAndProceduralTypes",
     H +
         "var\r\n  V: Integer; cvar; external;\r\n  P: procedure; stdcall;\r\ntype\r\n  TP = procedure; cdecl;\r\n"
         "  Platform = Integer;\r\n" +
         Impl,
     {UnitRow, Row("V", "Var", "", "", "V: Integer; cvar; external;\r\n", ""),
      Row("P", "Var", "", "", "P: procedure; stdcall;\r\n", ""),
      Row("TP", "Type", "", "", "TP = procedure; cdecl;\r\n", ""),
      Row("Platform", "Type", "", "", "Platform = Integer;\r\n", "")}},
    {"MacroDirectiveAndInitialisedProceduralVariable",
     H + "function F: Integer; extdecl; external 'lib';\r\nvar\r\n  G: function: Integer; cdecl = nil;\r\n" + Impl,
     {UnitRow, Row("F", "Function", "", "", "function F: Integer; extdecl; external 'lib';\r\n", ""),
      Row("G", "Var", "", "", "G: function: Integer; cdecl = nil;\r\n", "")}},
    {"MethodDirectivesThenAFieldNamedLikeOne",
     H +
         "type\r\n  T = class\r\n    procedure M; stdcall; virtual; abstract;\r\n    Message: Integer;\r\n"
         "    procedure N; reintroduce; overload; message 3;\r\n  end;\r\n" +
         Impl,
     {UnitRow, Row("T", "Class", "", "", "T = class\r\n", ""),
      Row("M", "Procedure", "T", "Published", "procedure M; stdcall; virtual; abstract;\r\n", ""),
      Row("Message", "Var", "T", "Published", "Message: Integer;\r\n", ""),
      Row("N", "Procedure", "T", "Published", "procedure N; reintroduce; overload; message 3;\r\n", "")}},
};
// Directives stay in the text of the declaration they follow, together with the line end. The
// difficult point is where they stop: Platform and Message are directive words too, but followed
// by "=" or ":" they start a new declaration and get a record of their own. The semicolon before a
// directive therefore does not settle whether the declaration is over. Members written before any
// section keyword of a plain class are recorded as Published.
INSTANTIATE_TEST_SUITE_P(Directives, Modern, testing::ValuesIn(kDirectives), Title);

// Classes, helpers and interfaces.
const Case kClasses[] = {
    {"StrictAndNestedSections",
     H +
         "type\r\n  T = class(TBase)\r\n  strict private\r\n    F: Integer;\r\n  strict protected\r\n"
         "    const C = 1;\r\n    type TInner = record A: Integer; end;\r\n  public\r\n    class var Count: "
         "Integer;\r\n"
         "    class function Make: T; static;\r\n    property P: Integer read F; default;\r\n  end;\r\n" +
         Impl,
     {UnitRow, Row("T", "Class", "", "", "T = class(TBase)\r\n", ""),
      Row("F", "Var", "T", "Private", "F: Integer;\r\n", ""), Row("C", "Const", "T", "Protected", "C = 1;\r\n", ""),
      Row("TInner", "Type", "T", "Protected", "TInner = record A: Integer; end;\r\n", ""),
      Row("Count", "Var", "T", "Public", "Count: Integer;\r\n", ""),
      Row("Make", "Function", "T", "Public", "class function Make: T; static;\r\n", ""),
      Row("P", "Property", "T", "Public", "property P: Integer read F; default;\r\n", "")}},
    {"HelpersAbstractSealedAndAncestors",
     H +
         "type\r\n  TH = class helper for TFoo\r\n    procedure X;\r\n  end;\r\n  TI = record helper for Integer\r\n"
         "    function S: string;\r\n  end;\r\n  TA = class abstract(SysUtils.Exception) end;\r\n"
         "  TL = class sealed(specialize TFPGList<Integer>)\r\n  end;\r\n" +
         Impl,
     {UnitRow, Row("TH", "Class", "", "", "TH = class helper for TFoo\r\n", ""),
      Row("X", "Procedure", "TH", "Public", "procedure X;\r\n", ""),
      Row("TI", "Class", "", "", "TI = record helper for Integer\r\n", ""),
      Row("S", "Function", "TI", "Public", "function S: string;\r\n", ""),
      Row("TA", "Class", "", "", "TA = class abstract(SysUtils.Exception)", ""),
      Row("TL", "Class", "", "", "TL = class sealed(specialize TFPGList<Integer>)\r\n", "")}},
    {"InterfaceWithNamedGuidAndOverloads",
     H + "type\r\n  IFoo = interface(IInterface)\r\n    [SID_Foo]\r\n    procedure X; overload;\r\n  end;\r\n" + Impl,
     {UnitRow, Row("IFoo", "Interface", "", "", "IFoo = interface(IInterface)\r\n    [SID_Foo]\r\n", ""),
      Row("X", "Procedure", "IFoo", "Interface", "procedure X; overload;\r\n", "")}},
    {"AttributesStayInTheTextOfWhatFollows",
     H + "type\r\n  [Serializable]\r\n  TFoo = class\r\n    [Weak] F: TObject;\r\n  end;\r\n" + Impl,
     {UnitRow, Row("TFoo", "Class", "", "", "[Serializable]\r\n  TFoo = class\r\n", ""),
      Row("F", "Var", "TFoo", "Published", "[Weak] F: TObject;\r\n", "")}},
};
// Strict sections are recorded as plain Private and Protected. The section words const, type and
// class var are left out of a member's text, whereas "class function" stays in. A nested record
// remains one Type record. Helpers are recorded as Class, but their members default to Public
// rather than Published. An interface's text runs on through its bracketed identifier, and an
// attribute is kept at the front of the text of the type or field after it.
INSTANTIATE_TEST_SUITE_P(Classes, Modern, testing::ValuesIn(kClasses), Title);

// Records and objects.
const Case kRecords[] = {
    {"FieldsOnlyRecordIsOneType",
     H +
         "type\r\n  { r }\r\n  TR = packed record\r\n    A: Integer;\r\n    case B: Byte of\r\n      0: (C: "
         "Integer);\r\n"
         "  end;\r\n" +
         Impl,
     {UnitRow,
      Row("TR", "Type", "", "",
          "TR = packed record\r\n    A: Integer;\r\n    case B: Byte of\r\n      0: (C: Integer);\r\n  end;\r\n",
          " r \r\n")}},
    {"RecordWithMethodsGivesMembers",
     H +
         "type\r\n  TR = record\r\n  private\r\n    F: Integer;\r\n  public\r\n    class operator Add(A, B: TR): "
         "TR;\r\n"
         "    constructor Create(X: Integer);\r\n    property X: Integer read F;\r\n    G: Byte\r\n  end;\r\n" +
         Impl,
     {UnitRow, Row("TR", "Type", "", "", "TR = record\r\n", ""),
      Row("F", "Var", "TR", "Private", "F: Integer;\r\n", ""),
      Row("Add", "Function", "TR", "Public", "class operator Add(A, B: TR): TR;\r\n", ""),
      Row("Create", "Constructor", "TR", "Public", "constructor Create(X: Integer);\r\n", ""),
      Row("X", "Property", "TR", "Public", "property X: Integer read F;\r\n", ""),
      Row("G", "Var", "TR", "Public", "G: Byte\r\n", "")}},
    {"ObjectMembersAsForAClass",
     H +
         "type\r\n  TObj = object(TParent)\r\n    X: Integer;\r\n    constructor Init;\r\n"
         "    destructor Done; virtual;\r\n  private\r\n    procedure P;\r\n  end;\r\n" +
         Impl,
     {UnitRow, Row("TObj", "Type", "", "", "TObj = object(TParent)\r\n", ""),
      Row("X", "Var", "TObj", "Public", "X: Integer;\r\n", ""),
      Row("Init", "Constructor", "TObj", "Public", "constructor Init;\r\n", ""),
      Row("Done", "Destructor", "TObj", "Public", "destructor Done; virtual;\r\n", ""),
      Row("P", "Procedure", "TObj", "Private", "procedure P;\r\n", "")}},
};
// A record with fields alone is one Type whose text runs to its "end;", variant part included.
// Once it has methods, as in the second case, its text stops after the heading and the members get
// records of their own. The last field there has no semicolon and is still recorded. An object
// behaves like a class, except that its members default to Public. In the first case the comment
// before the type lands in the last column, not in the text.
INSTANTIATE_TEST_SUITE_P(Records, Modern, testing::ValuesIn(kRecords), Title);

// Generics, operators and other type forms.
const Case kGenerics[] = {
    {"NamesKeepTheirTypeParameters",
     H +
         "type\r\n  TList<T> = class\r\n    function Map<U>(X: T): U;\r\n  end;\r\n  generic TDict<K, V> = class "
         "end;\r\n"
         "  TC<T: class, constructor> = record F: T; end;\r\n  TI = specialize TList<Integer>;\r\n"
         "GENERIC FUNCTION Max<T>(A, B: T): T;\r\n" +
         Impl,
     {UnitRow, Row("TList<T>", "Class", "", "", "TList<T> = class\r\n", ""),
      Row("Map<U>", "Function", "TList<T>", "Published", "function Map<U>(X: T): U;\r\n", ""),
      Row("TDict<K,V>", "Class", "", "", "generic TDict<K, V> = class", ""),
      Row("TC<T>", "Type", "", "", "TC<T: class, constructor> = record F: T; end;\r\n", ""),
      Row("TI", "Type", "", "", "TI = specialize TList<Integer>;\r\n", ""),
      Row("Max<T>", "Function", "", "", "GENERIC FUNCTION Max<T>(A, B: T): T;\r\n", "")}},
    {"GenericClassMethodAndHintedProperty",
     H +
         "type\r\n  T = class\r\n    generic class function From<T>(X: T): T; static;\r\n"
         "    property Filter; unimplemented;\r\n  end;\r\n" +
         Impl,
     {UnitRow, Row("T", "Class", "", "", "T = class\r\n", ""),
      Row("From<T>", "Function", "T", "Published", "generic class function From<T>(X: T): T; static;\r\n", ""),
      Row("Filter", "Property", "T", "Published", "property Filter; unimplemented;\r\n", "")}},
    {"OperatorsAreFunctions",
     H + "operator + (A, B: TR) R: TR;\r\noperator := (X: Integer) R: TR; inline;\r\n" + Impl,
     {UnitRow, Row("+", "Function", "", "", "operator + (A, B: TR) R: TR;\r\n", ""),
      Row(":=", "Function", "", "", "operator := (X: Integer) R: TR; inline;\r\n", "")}},
    {"ReferenceTypeTypeAndEnumerationValues",
     H +
         "type\r\n  TF = reference to function(X: Integer): Integer;\r\n  TN = type Integer;\r\n"
         "  TE = (eA = 1, eB = 4);\r\n" +
         Impl,
     {UnitRow, Row("TF", "Type", "", "", "TF = reference to function(X: Integer): Integer;\r\n", ""),
      Row("TN", "Type", "", "", "TN = type Integer;\r\n", ""),
      Row("TE", "Type", "", "", "TE = (eA = 1, eB = 4);\r\n", "")}},
};
// The recorded name is normalised while the text is kept as written: "TDict<K, V>" becomes
// TDict<K,V>, and the constraint in "TC<T: class, constructor>" is dropped to give TC<T>. Members
// carry the same form of the name as their owner, as Map<U> does with TList<T>. The word generic
// is recognised in capitals too and belongs to the text, not to the name. An operator is recorded
// as a Function named by its symbol.
INSTANTIATE_TEST_SUITE_P(Generics, Modern, testing::ValuesIn(kGenerics), Title);

// Unit headings and parts.
const Case kUnits[] = {
    {"DottedNameWithHint", "unit A.B platform;\r\ninterface\r\n" + Impl, {Row("A.B", "Unit", "", "", "", "", "A.B")}},
    {"WholeUnitInAnIncludeFile", "unit U;\r\n{$I u.inc}\r\nend.\r\n", {Row("U", "Unit", "", "", "", "\r\n")}},
    {"InterfaceEndingTheFile",
     H + "const\r\n  A = 1;\r\nend.\r\n",
     {UnitRow, Row("A", "Const", "", "", "A = 1;\r\n", "")}},
    {"UnitLevelProperty",
     H + "property Errno: Integer read GetErrno;\r\n" + Impl,
     {UnitRow, Row("Errno", "Property", "", "", "property Errno: Integer read GetErrno;\r\n", "")}},
};
// A hint after the unit name is accepted and does not become part of it. A unit may go from its
// heading straight to "end." when an include directive stands between them, and an interface part
// may end the file without an implementation.
INSTANTIATE_TEST_SUITE_P(Units, Modern, testing::ValuesIn(kUnits), Title);

// Conditionals: both branches are read, but an {$else} inside a declaration keeps the first.
const Case kConditionals[] = {
    {"ElseInsideAHeadingKeepsTheFirstBranch",
     H +
         "type\r\n{$ifdef X}\r\n  TA = class(TB)\r\n{$else}\r\n  TA = class(TC)\r\n{$endif}\r\n    F: Integer;\r\n"
         "  end;\r\n" +
         Impl,
     {UnitRow, Row("TA", "Class", "", "", "TA = class(TB)\r\n", "\r\n"),
      Row("F", "Var", "TA", "Published", "F: Integer;\r\n", "\r\n")}},
    {"BranchesBetweenDeclarationsAreBothRead",
     H +
         "type\r\n  T = class\r\n  private\r\n{$ifdef X}\r\n    F: Integer;\r\n{$else}\r\n    F: Int64;\r\n"
         "{$endif}\r\n  end;\r\n" +
         Impl,
     {UnitRow, Row("T", "Class", "", "", "T = class\r\n", ""),
      Row("F", "Var", "T", "Private", "F: Integer;\r\n", "\r\n"),
      Row("F", "Var", "T", "Private", "F: Int64;\r\n", "\r\n")}},
    {"ConditionalOpenedInsideADeclarationKeepsItsFirstBranch",
     H + "const\r\n  B: Boolean = {$ifdef F} True; {$else} False; {$endif}\r\n  C = 1;\r\n" + Impl,
     {UnitRow, Row("B", "Const", "", "", "B: Boolean =  True; \r\n", "\r\n\r\n"),
      Row("C", "Const", "", "", "C = 1;\r\n", "")}},
    {"UsesBranchesEachEndingTheClause",
     H + "uses\r\n{$ifdef X}\r\n  A, B;\r\n{$else}\r\n  C;\r\n{$endif}\r\n" + Impl,
     {Row("U", "Unit", "", "", "uses\r\n \r\n  A, B;\r\n", "\r\n")}},
    {"NestedConditionalsCommentsAndLiteralsInTheSkippedBranch",
     H +
         "const\r\n  A = 1 {$if X} + 2 {$else} { $endif } '{$endif}' {$ifdef Y} 3 {$endif} (*$endif*) ;\r\n"
         "  B = 3;\r\n" +
         Impl,
     {UnitRow, Row("A", "Const", "", "", "A = 1  + 2  ;\r\n", "\r\n\r\n"),
      Row("B", "Const", "", "", "B = 3;\r\n", "")}},
};
// A skip starts at {$else} if the declaration is unfinished or the conditional was opened inside
// it. So "True;" is complete, yet the False branch is still dropped, whereas the two F fields,
// with the conditional between declarations, are both recorded. While skipping, nested
// conditionals are counted, and "{ $endif }" with a space or a quoted '{$endif}' does not close
// anything, but (*$endif*) does. Each directive read outside a skip adds a line end to the last
// column: {$if} and {$else} give two for A, and what the skip swallows adds none.
INSTANTIATE_TEST_SUITE_P(Conditionals, Modern, testing::ValuesIn(kConditionals), Title);

// What the grammar cannot read still ends in one of the parser's messages.
const Case kErrors[] = {
    {"FieldWithoutColon",
     H + "const\r\n  A = 1;\r\ntype\r\n  T = class\r\n    F Integer;\r\n  end;\r\n" + Impl,
     {UnitRow, Row("A", "Const", "", "", "A = 1;\r\n", ""), Row("T", "Class", "", "", "T = class\r\n", "")},
     "Syntax Error near Line 7."},
    {"ElseWithoutEndif",
     H + "const\r\n  A = 1;\r\n  B = 2 {$else} 3;\r\n" + Impl,
     {UnitRow, Row("A", "Const", "", "", "A = 1;\r\n", "")},
     "File End."},
    {"ConstructorAtUnitLevel", H + "constructor Create;\r\n" + Impl, {UnitRow}, "Syntax Error near Line 3."},
    {"NestingTooDeep",
     [] {
         std::string s = H + "type\r\n";
         for (int i = 0; i < 40; ++i) s += "  T = record type\r\n";
         return s + Impl;
     }(),
     {UnitRow},
     "Syntax Error near Line 20."},
};
// Declarations finished before the error keep their records. T is listed because its heading was
// complete when the field failed, while B is missing because the skip from its {$else} ran to the
// end of the file, which gives "File End." instead of a line number.
INSTANTIATE_TEST_SUITE_P(Errors, Modern, testing::ValuesIn(kErrors), Title);

// The message contains the path of the parsed file, which the test cannot know beforehand, so
// ParseText hands it back through the last argument. No unit record may appear either.
TEST(ModernGrammar, ProgramIsNotAUnit) {
    std::string path;
    Outcome got = ParseText("program P;\r\nbegin\r\nend.\r\n", 0, TDialect::Modern, &path);
    EXPECT_TRUE(got.rows.empty());
    EXPECT_EQ(got.error, "This is not a unit file [" + path + "].");
}

// The standard grammar still rejects what it always rejected.
const Case kStandardRejects[] = {
    {"Overload",
     H + "procedure P; overload;\r\n" + Impl,
     {UnitRow, Row("P", "Procedure", "", "", "procedure P;", "")},
     "Syntax Error near Line 3."},
    {"StrictPrivate",
     H + "type\r\n  T = class\r\n  strict private\r\n    F: Integer;\r\n  end;\r\n" + Impl,
     {UnitRow, Row("T", "Class", "", "", "T = class\r\n", "")},
     "Syntax Error near Line 6."},
    {"GenericType", H + "type\r\n  TList<T> = class\r\n  end;\r\n" + Impl, {UnitRow}, "Syntax Error near Line 4."},
};

// A separate fixture is needed because a TEST_P runs for every instantiation of its fixture. On
// Modern, the test below would also parse the modern tables with the standard grammar.
class StandardStill : public testing::TestWithParam<Case> {};

TEST_P(StandardStill, Rejects) {
    const Case& c = GetParam();
    Outcome got = ParseText(c.source, 0, TDialect::Standard);
    EXPECT_EQ(got.rows, c.rows);
    EXPECT_EQ(got.error, c.error);
}
INSTANTIATE_TEST_SUITE_P(Standard, StandardStill, testing::ValuesIn(kStandardRejects), Title);

// One parser, modern then standard: the standard parse reads both branches again, and a
// modern parse that failed inside a skipped branch leaves nothing behind.
TEST(ModernGrammar, DialectSwitchedOnOneParser) {
    testutil::TempDir dir;
    // The missing {$endif} makes the first parse fail while it is skipping, the state that must
    // not leak into the next file.
    testutil::WriteFile(dir.file("a.pas"), H + "const\r\n  A = 1 {$else} 2;\r\n");
    // The {$else} here falls inside the declaration of B, so the two dialects must give different
    // texts for the same file.
    testutil::WriteFile(dir.file("b.pas"), H + "const\r\n  B = 1 {$ifdef X} + 1 {$else} + 2 {$endif};\r\n" + Impl);
    TUnitParser parser;
    // Shared by the three parses. Rows pile up in it across the calls, which is why the final
    // comparison lists the records of all three in order.
    Outcome got;
    parser.SetDialect(TDialect::Modern);
    parsertest::ParseInto(parser, dir.file("a.pas"), got);
    EXPECT_EQ(got.error, "File End.");
    parsertest::ParseInto(parser, dir.file("b.pas"), got);
    // The dialect is changed between two parses of the same parser, so the skipping of the modern
    // parse must not carry over into the standard one.
    parser.SetDialect(TDialect::Standard);
    parsertest::ParseInto(parser, dir.file("b.pas"), got);
    // The first UnitRow comes from a.pas, which failed before A was recorded. The modern parse of
    // b.pas then gives "+ 1" alone, with two line ends in the last column for {$ifdef} and
    // {$else}. The standard parse gives "+ 1" and "+ 2" with three line ends, because it also
    // reads {$endif} itself.
    EXPECT_EQ(got.rows,
              (std::vector<std::string>{UnitRow, UnitRow, Row("B", "Const", "", "", "B = 1  + 1 ;\r\n", "\r\n\r\n"),
                                        UnitRow, Row("B", "Const", "", "", "B = 1  + 1  + 2 ;\r\n", "\r\n\r\n\r\n")}));
}

}  // namespace
