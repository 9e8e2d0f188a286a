/*
 * Checks the declaration store through its four linked views, with most tests run on both a table
 * file and a server table. The fixture fills a fresh table from kRows, and a test then moves Units
 * and after it ClassNames, which decides the rows ClassMembers shows. That order matters, since a
 * class name is looked up within the current unit. Edits go in through one view and are read back
 * through Declarations, after a reopen, or from the command-line tool's output. Tests that copy or
 * replace the table file close the views first.
 */
#include "store/UnitData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/DeclTable.h"
#include "support/PgCluster.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"

namespace {

using Row = testutil::DeclRow;

// Three units: Alpha (uses Beta and Gamma), Beta, and Delta whose unit row is stored as "UNIT";
// a class TFoo exists in Alpha and in Beta.
const std::vector<Row> kRows = {
    {"Alpha", "Unit", "Alpha", "", "", "uses Beta, Gamma;"},
    {"TFoo", "Class", "Alpha", "", "", "TFoo = class(TBar)"},
    {"TZed", "Class", "Alpha", "", "", "TZed = class"},
    {"IThing", "Interface", "Alpha", "", "", "IThing = interface"},
    {"MaxSize", "Const", "Alpha", "", "", "MaxSize = 10;"},
    {"Run", "Procedure", "Alpha", "TFoo", "Public", "procedure Run;"},
    {"FCount", "Var", "Alpha", "TFoo", "Private", "FCount: Integer;"},
    {"Go", "Function", "Alpha", "IThing", "Interface", "function Go: Integer;"},
    {"Beta", "Unit", "Beta", "", "", "uses Gamma;"},
    {"TBar", "Class", "Beta", "", "", "TBar = class(TObject)"},
    {"TFoo", "Class", "Beta", "", "", "TFoo = class(TQux)"},
    {"Other", "Var", "Beta", "TFoo", "Public", "Other: Integer;"},
    {"Delta", "UNIT", "Delta", "", "", ""},
    {"TBar", "Class", "Delta", "", "", "TBar = class"},
    {"TQux", "Class", "Delta", "", "", "TQux = class"},
    {"TObject", "Class", "System", "", "", "TObject = class"},
};

// The store on each backend: a table file, or a table on the test's server. `store` and
// `other` name two tables.
class UnitDataTest : public ::testing::TestWithParam<testutil::Backend> {
protected:
    // Both names are ready before any test body runs, but only store is filled. For a file they
    // are paths without an extension, which the store completes to "Store.DB" and "Other.DB".
    void SetUp() override {
        if (Backend() == testutil::Backend::File) {
            store = dir.file("Store");
            other = dir.file("Other");
        } else {
            std::string why;
            store = testutil::FreshTable(Backend(), dir.path().string(), &why);
            // An empty address means there is no server to test on. The skip leaves SetUp before
            // anything is filled.
            if (store.empty()) GTEST_SKIP() << why;
            other = testutil::FreshTable(Backend(), dir.path().string(), &why);
        }
        testutil::FillDeclarations(data, store, kRows);
    }
    // Virtual because GetParam() may be called only in a value-parameterized test; the file-only
    // fixture runs under TEST_F and has to answer without it. SetUp runs after construction, so it
    // gets the override.
    virtual testutil::Backend Backend() const { return GetParam(); }

    // Walks the view from first row to last and so moves its cursor. A test that needs a certain
    // row afterwards, or a detail view that follows it, must position again.
    std::vector<std::string> Column(tk::Table& t, const char* field) {
        std::vector<std::string> out;
        for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName(field).AsString());
        return out;
    }
    // Every stored row as "UNIT.CLASS.NAME".
    std::set<std::string> AllRows() {
        // A top-level row has an empty CLASS and shows two dots, as in "Alpha..TFoo", while a
        // member reads "Alpha.TFoo.Run". A set would merge equal keys, so the rows of kRows must
        // stay distinct in these three fields.
        std::set<std::string> out;
        tk::Table& d = data.Declarations;
        d.SetIndexName("ORDER_INDEX");
        for (d.First(); !d.Eof(); d.Next())
            out.insert(d.FieldByName("UNIT").AsString() + "." + d.FieldByName("CLASS").AsString() + "." +
                       d.FieldByName("NAME").AsString());
        return out;
    }
    // The three fields are needed together, since TFoo and TBar each occur in two units. The
    // lookup moves the Declarations cursor.
    int IdOf(const char* unit, const char* cls, const char* name) {
        EXPECT_TRUE(data.Declarations.Locate("NAME;UNIT;CLASS", {name, unit, cls}, tk::loCaseInsensitive));
        return static_cast<int>(data.Declarations.FieldByName("ID").AsInteger());
    }
    // A failed ASSERT in a helper returns from the helper alone; the calling test records the
    // failure and runs on.
    void GoToUnit(const char* unit) { ASSERT_TRUE(data.Units.Locate("NAME", {unit}, tk::loCaseInsensitive)); }
    // Searches the class list of the current unit, so GoToUnit comes first. The unit's own name
    // selects its unit row, which is in the same list.
    void GoToClass(const char* name) { ASSERT_TRUE(data.ClassNames.Locate("NAME", {name})); }

    testutil::TempDir dir;
    std::string store, other;
    TUnitData data;
};

// What only a table file has: its bytes, copies, and what else can stand at its path.
class UnitDataFileTest : public UnitDataTest {
protected:
    testutil::Backend Backend() const override { return testutil::Backend::File; }
};

}  // namespace

TEST(UnitDataFile, TableFileNamesAndCreation) {
    struct Case {
        const char *given, *file;
    } cases[] = {
        {"Store", "Store.DB"},    {"Store.", "Store.DB"},        {"store.db", "store.db"},
        {"Store.Db", "Store.Db"}, {"notes.txt", "notes.txt.DB"}, {"a.db.d/Store", "a.db.d/Store.DB"},
    };
    // A ".db" ending in any case is kept, a trailing dot is completed, and another ending gets
    // ".DB" added after it. Dots in a folder name do not count: "a.db.d/Store" still gets the
    // ending.
    for (const Case& c : cases) EXPECT_EQ(TUnitData::TableFileName(c.given), c.file) << c.given;

    testutil::TempDir dir;
    TUnitData data;
    // Before anything is opened the module already carries a default folder and table name, with
    // its views closed.
    EXPECT_FALSE(data.Declarations.Active());
    EXPECT_EQ(data.Declarations.DatabaseName(), "Data\\");
    EXPECT_EQ(data.Declarations.TableName(), "UnitData.DB");
    std::string given = dir.file("New.");
    data.OpenDatabase(given, false);
    // The name is remembered as it was given, trailing dot included, while the file on disk is
    // New.DB.
    EXPECT_EQ(data.DatabaseFileName, given);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "New.DB"));
    EXPECT_TRUE(data.Units.IsEmpty());
    data.SetTablesActive(false);
    EXPECT_FALSE(data.ClassMembers.Active());

    // The created file holds exactly the declaration table.
    tk::Table raw;
    // A plain table without the data module shows what is really stored. DisplayName, which the
    // views offer, is not among the columns, so it exists in the views alone.
    raw.SetDatabaseName(dir.path().string());
    raw.SetTableName("New.DB");
    raw.Open();
    std::vector<std::string> names;
    for (int i = 0; i < raw.FieldCount(); ++i) names.push_back(raw.Fields(i).FieldName());
    EXPECT_EQ(names, (std::vector<std::string>{"ID", "NAME", "TYPE", "CLASS", "UNIT", "ACCESS", "CREATED", "MODIFIED",
                                               "DECLARATION", "COMMENT", "IMPORTANT"}));
    EXPECT_EQ(raw.FieldByName("NAME").Size(), 64);
    EXPECT_EQ(raw.FieldByName("ACCESS").Size(), 16);
    EXPECT_EQ(raw.FieldByName("COMMENT").DataType(), tk::FieldType::FmtMemo);
    ASSERT_EQ(raw.IndexDefs().size(), 4u);  // the row key and three named indexes
    for (const char* ix : {"ORDER_INDEX", "TYPE_INDEX", "NAME_INDEX"}) EXPECT_NO_THROW(raw.SetIndexName(ix));
    raw.Close();

    // Read-only: every view refuses changes.
    data.OpenDatabase(given, true);
    // Append has to fail at once on a read-only view, before there is a row to fill in or post.
    for (tk::Table* v : {&data.Declarations, &data.Units, &data.ClassNames, &data.ClassMembers})
        EXPECT_THROW(v->Append(), tk::Exception);
}

TEST_P(UnitDataTest, ViewsListUnitsClassesAndMembers) {
    // Delta is listed although its type is stored as "UNIT", so the type is matched without regard
    // to case. System is absent because it has a class row but no unit row.
    EXPECT_EQ(Column(data.Units, "NAME"), (std::vector<std::string>{"Alpha", "Beta", "Delta"}));
    GoToUnit("alpha");
    // The list takes classes, interfaces and the unit row, the last shown in angle brackets; the
    // constant MaxSize is left out.
    EXPECT_EQ(Column(data.ClassNames, "DisplayName"), (std::vector<std::string>{"TFoo", "TZed", "IThing", "<Alpha>"}));
    EXPECT_EQ(data.ClassNames.FieldByName("DisplayName").DisplayLabel(), "NAME");

    GoToClass("TFoo");
    // The link changes with the kind of row selected. For a class, a member's UNIT and CLASS must
    // equal the class row's UNIT and NAME, so TFoo in Alpha brings Run and FCount.
    EXPECT_EQ(data.ClassMembers.MasterFields(), "UNIT;NAME");
    EXPECT_EQ(Column(data.ClassMembers, "NAME"), (std::vector<std::string>{"FCount", "Run"}));
    GoToClass("Alpha");  // the unit row: the unit's top-level declarations
    // A unit row has an empty CLASS, so linking on UNIT and CLASS picks the rows of the unit that
    // belong to no class, the unit row itself among them.
    EXPECT_EQ(data.ClassMembers.MasterFields(), "UNIT;CLASS");
    EXPECT_EQ(Column(data.ClassMembers, "DisplayName"),
              (std::vector<std::string>{"TFoo", "TZed", "MaxSize", "IThing", "<Alpha>"}));

    GoToUnit("Beta");
    GoToClass("TFoo");
    // Beta has a TFoo too. Its list must hold Beta's member alone, which fails if the link ignores
    // the unit.
    EXPECT_EQ(Column(data.ClassMembers, "NAME"), (std::vector<std::string>{"Other"}));
    EXPECT_EQ(data.DeclarationValue(IdOf("Beta", "", "TBar"), "DECLARATION"), "TBar = class(TObject)");
}

TEST_F(UnitDataFileTest, DeletesCascadeOverExactlyTheirRows) {
    // Taken before any delete, this is the full set from which each case subtracts the rows it
    // should remove.
    const std::set<std::string> all = AllRows();
    struct Case {
        const char* what;
        std::function<void()> act;
        std::set<std::string> removed;
    } cases[] = {
        {"unit through Units",
         [&] {
             // The position is set inside the action because the store is reopened for each case,
             // after this table of cases is built.
             GoToUnit("Alpha");
             data.Units.Delete();
         },
         {"Alpha..Alpha", "Alpha..TFoo", "Alpha..TZed", "Alpha..IThing", "Alpha..MaxSize", "Alpha.TFoo.Run",
          "Alpha.TFoo.FCount", "Alpha.IThing.Go"}},
        {"class through ClassNames",
         [&] {
             GoToUnit("Alpha");
             GoToClass("TFoo");
             // Beta also has a TFoo with a member Other. Neither is in the removed set, so a
             // cascade that matched on the class name alone would be caught.
             data.ClassNames.Delete();
         },
         {"Alpha..TFoo", "Alpha.TFoo.Run", "Alpha.TFoo.FCount"}},
        {"interface through ClassNames",
         [&] {
             GoToUnit("Alpha");
             GoToClass("IThing");
             data.ClassNames.Delete();
         },
         {"Alpha..IThing", "Alpha.IThing.Go"}},
        {"unit row through ClassNames",
         [&] {
             GoToUnit("Alpha");
             GoToClass("Alpha");
             // Deleting the unit row from the class list takes the whole unit, just as deleting it
             // from Units does.
             data.ClassNames.Delete();
         },
         {"Alpha..Alpha", "Alpha..TFoo", "Alpha..TZed", "Alpha..IThing", "Alpha..MaxSize", "Alpha.TFoo.Run",
          "Alpha.TFoo.FCount", "Alpha.IThing.Go"}},
    };
    // The views are closed so that the file can be copied while nothing has it open.
    data.SetTablesActive(false);
    std::filesystem::copy_file(dir.path() / "Store.DB", dir.path() / "Pristine.DB");
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        data.SetTablesActive(false);
        // Every case starts from the untouched copy, so one delete cannot hide or cause a fault in
        // the next. copy_file throws on an existing target unless it is told to overwrite.
        std::filesystem::copy_file(dir.path() / "Pristine.DB", dir.path() / "Store.DB",
                                   std::filesystem::copy_options::overwrite_existing);
        data.OpenDatabase(dir.file("Store"), false);
        c.act();
        std::set<std::string> expected;
        for (const std::string& r : all)
            if (!c.removed.count(r)) expected.insert(r);
        // Comparing whole sets catches both a row that was left behind and a row of another class
        // or unit that went with the delete.
        EXPECT_EQ(AllRows(), expected);
    }
    // After a unit delete the unit list shows what is left and stands on the next unit.
    data.SetTablesActive(false);
    std::filesystem::copy_file(dir.path() / "Pristine.DB", dir.path() / "Store.DB",
                               std::filesystem::copy_options::overwrite_existing);
    data.OpenDatabase(dir.file("Store"), false);
    GoToUnit("Alpha");
    data.Units.Delete();
    EXPECT_EQ(Column(data.Units, "NAME"), (std::vector<std::string>{"Beta", "Delta"}));
    EXPECT_EQ(data.Units.FieldByName("NAME").AsString(), "Delta");
}

TEST_P(UnitDataTest, PostRulesStampsAndTypeMismatch) {
    GoToUnit("Alpha");
    GoToClass("TFoo");
    data.ClassNames.Edit();
    // The class list accepts class-like rows only; a Var posted here would drop out of the list
    // that is showing it.
    data.ClassNames.FieldByName("TYPE").SetAsString("Var");
    try {
        data.ClassNames.Post();
        FAIL() << "posted a Var row through the class list";
    } catch (const tk::Exception& e) {
        EXPECT_EQ(e.Message(), "ClassMembers type mismatch");
    }
    // A refused post keeps the edit open, so the user can correct the value. The test drops it
    // with Cancel before it goes on.
    EXPECT_EQ(data.ClassNames.State(), tk::DataSetState::Edit);
    data.ClassNames.Cancel();

    // MODIFIED: stamped by an edit outside an import, left alone during one.
    ASSERT_TRUE(data.ClassMembers.Locate("NAME", {"Run"}));
    EXPECT_TRUE(data.ClassMembers.FieldByName("MODIFIED").IsNull());
    // While this flag is set, posts count as the importer's and leave MODIFIED empty; an edit
    // after it is cleared counts as a user's.
    data.Importing = true;
    data.ClassMembers.Edit();
    data.ClassMembers.FieldByName("COMMENT").SetAsString("during import");
    data.ClassMembers.Post();
    EXPECT_TRUE(data.ClassMembers.FieldByName("MODIFIED").IsNull());
    data.Importing = false;
    // A second of slack on either side allows for a stored time that has lost its fraction.
    QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    data.ClassMembers.Edit();
    data.ClassMembers.FieldByName("COMMENT").SetAsString("by the user");
    data.ClassMembers.Post();
    QDateTime stamp = data.ClassMembers.FieldByName("MODIFIED").AsDateTime();
    EXPECT_TRUE(stamp >= before && stamp <= QDateTime::currentDateTime().addSecs(1)) << stamp.toString().toStdString();
    EXPECT_EQ(data.DeclarationValue(IdOf("Alpha", "TFoo", "Run"), "COMMENT"), "by the user");

    // A row added through the unit list is a unit row of its own unit.
    data.Units.Append();
    data.Units.FieldByName("NAME").SetAsString("Zeta");
    // The post overrules what was typed: CLASS is emptied, TYPE becomes Unit and UNIT is copied
    // from NAME, so "junk" must not survive.
    data.Units.FieldByName("CLASS").SetAsString("junk");
    data.Units.Post();
    EXPECT_EQ(data.Units.FieldByName("TYPE").AsString(), "Unit");
    EXPECT_EQ(data.Units.FieldByName("UNIT").AsString(), "Zeta");
    EXPECT_TRUE(data.Units.FieldByName("CLASS").IsNull());
    EXPECT_EQ(Column(data.Units, "NAME"), (std::vector<std::string>{"Alpha", "Beta", "Delta", "Zeta"}));

    // The import view needs a NAME.
    data.Declarations.Append();
    data.Declarations.FieldByName("TYPE").SetAsString("Var");
    EXPECT_THROW(data.Declarations.Post(), tk::Exception);
    // The refused row is still pending, and the data module posts pending edits when it is
    // destroyed, so it has to be cancelled here.
    data.Declarations.Cancel();
}

TEST_P(UnitDataTest, FindAncestorThroughUsesClauseAndTObject) {
    int betaBar = IdOf("Beta", "", "TBar"), tobject = IdOf("System", "", "TObject");
    // TFoo names TBar, which both Beta and Delta declare. Alpha's uses clause lists Beta and
    // Gamma, so the search settles on Beta's row.
    EXPECT_EQ(data.FindAncestor(IdOf("Alpha", "", "TFoo")), betaBar);  // Beta is used, Delta is not
    // A class without an ancestor list descends from TObject, which is found in System although no
    // uses clause names that unit.
    EXPECT_EQ(data.FindAncestor(IdOf("Alpha", "", "TZed")), tobject);  // no ancestor list
    EXPECT_EQ(data.FindAncestor(IdOf("Beta", "", "TBar")), tobject);
    EXPECT_EQ(data.FindAncestor(IdOf("Beta", "", "TFoo")), -1);      // TQux only in unused Delta
    EXPECT_EQ(data.FindAncestor(IdOf("Alpha", "TFoo", "Run")), -1);  // not a class
    EXPECT_EQ(data.FindAncestor(IdOf("Alpha", "", "IThing")), -1);
    // An ID with no row gives -1, the same answer as for a row that is not a class or an ancestor
    // that is not found.
    EXPECT_EQ(data.FindAncestor(999999), -1);
    // A range left on Declarations would hide rows from whoever reads that view next.
    EXPECT_FALSE(data.Declarations.HasRange());

    struct Word {
        const char *text, *word, *rest;
    } words[] = {
        {"  \tfoo_1 bar", "foo_1", " bar"}, {"\r\n(x", "(", "x"}, {"   ", "", ""}, {"", "", ""},
        {"=class", "=", "class"},
    };
    for (const Word& w : words) {
        // NextWord cuts what it reads off its argument, so it works on a copy. It skips leading
        // blanks and line breaks and returns an identifier or a single other character: "  \tfoo_1
        // bar" gives "foo_1" and leaves " bar", with the blank still in front.
        std::string t = w.text;
        EXPECT_EQ(TUnitData::NextWord(t), w.word);
        EXPECT_EQ(t, w.rest);
    }
}

TEST_P(UnitDataTest, DumpCommandWritesTheViewAsJsonLines) {
    ASSERT_TRUE(data.Declarations.Locate("NAME;UNIT;CLASS", {"Run", "Alpha", "TFoo"}));
    data.Declarations.Edit();
    data.Declarations.FieldByName("COMMENT").SetAsString("\x8e\xc0\x8d\x73");  // "実行" in CP932
    data.Declarations.FieldByName("IMPORTANT").SetAsBoolean(true);
    data.Declarations.Post();
    // The tool is a process of its own and opens the store itself, so the views are closed first.
    data.SetTablesActive(false);

    std::string cli = testutil::BinPath("morvane-cli");
    std::string out, err;
    // The unit is given as "alpha" although it is stored as "Alpha", so the option must ignore
    // case. The quotes keep the shell from acting on characters in a server address.
    ASSERT_EQ(testutil::RunCommand(cli + " dump --db '" + store + "' --view ClassMembers --unit alpha --class TFoo",
                                   &out, &err),
              0)
        << err;
    std::vector<nlohmann::json> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) rows.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(rows.size(), 2u) << out;
    EXPECT_EQ(rows[0]["NAME"], "FCount");
    const nlohmann::json& run = rows[1];
    std::vector<std::string> keys;
    for (auto it = run.begin(); it != run.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(run["DisplayName"], "Run");
    // The row holds CP932 bytes, but JSON is written as UTF-8, so the two characters must come out
    // converted.
    EXPECT_EQ(run["COMMENT"], "\u5b9f\u884c");
    EXPECT_EQ(run["IMPORTANT"], true);
    EXPECT_EQ(run["ACCESS"], "Public");
    EXPECT_TRUE(run["ID"].is_number_integer());
    // A date that was never set is written as an empty string, not as null or left out.
    EXPECT_EQ(run["CREATED"], "");
    EXPECT_EQ(run["MODIFIED"].get<std::string>().size(), 19u);  // stamped: "yyyy-mm-dd hh:mm:ss"

    // Default view: every row; Units view lists the units.
    ASSERT_EQ(testutil::RunCommand(cli + " dump --db '" +
                                       (Backend() == testutil::Backend::File ? dir.file("Store.DB") : store) +
                                       "' --view Units",
                                   &out, &err),
              0);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
    ASSERT_EQ(testutil::RunCommand(cli + " dump --db '" + store + "'", &out, &err), 0);
    // Without a view the tool writes one line for each of the 16 rows that were filled in.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), static_cast<long>(std::size(kRows)));

    // A missing store is not created; a file that is not a table is left as it is.
    EXPECT_EQ(testutil::RunCommand(cli + " dump --db '" + dir.file("Missing") + "'", &out, &err), 1);
    // The message names the file with the ending that was added, so the user sees which path was
    // tried.
    EXPECT_NE(err.find("Missing.DB"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Missing.DB"));
    testutil::WriteFile(dir.path() / "Text.DB", "not a table\n");
    EXPECT_EQ(testutil::RunCommand(cli + " dump --db '" + dir.file("Text.DB") + "'", &out, &err), 1);
    EXPECT_NE(err.find("Text.DB"), std::string::npos) << err;
    EXPECT_EQ(testutil::ReadFile(dir.path() / "Text.DB"), "not a table\n");
    // A failed dump writes nothing to standard output, so a script reading it does not get half a
    // result.
    EXPECT_EQ(out, "");
}

namespace {

// Stands for a data-aware control with typed text not yet written into the row: it writes
// the text when the view asks its controls to (UpdateRecord), as the comment editor does.
struct PendingText : tk::DataObserver {
    // Not owned: the data source must outlive the control, which detaches from it in its
    // destructor.
    tk::DataSource* source;
    std::string text;
    PendingText(tk::DataSource* s, std::string t) : source(s), text(std::move(t)) { source->Attach(this); }
    ~PendingText() override { source->Detach(this); }
    // Runs when the view asks its controls for their text, before the row is written. The view
    // must be in edit state by then, or the field could not be set.
    void UpdateRecord() override { source->DataSet()->FieldByName("COMMENT").SetAsString(text); }
};

}  // namespace

TEST_P(UnitDataTest, PendingEditsArePostedBeforeTheTableCloses) {
    // Filling the second table leaves data open on it, so the store is opened again before the
    // cases start.
    testutil::FillDeclarations(data, other, {{"Omega", "Unit", "Omega", "", ""}});
    data.OpenDatabase(store, false);
    struct Case {
        const char* what;
        std::function<void()> close;
    } cases[] = {
        {"closing the table", [&] { data.SetTablesActive(false); }},
        {"opening another table", [&] { data.OpenDatabase(other, false); }},
        {"opening the same table again", [&] { data.OpenDatabase(store, true); }},
        {"posting before exit", [&] { data.PostPendingEdits(); }},
    };
    int n = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round types a different text, so a value stored by an earlier round cannot make a
        // later one pass.
        const std::string typed = "typed " + std::to_string(++n);
        data.OpenDatabase(store, false);
        GoToUnit("Alpha");
        GoToClass("TFoo");
        ASSERT_TRUE(data.ClassMembers.Locate("NAME", {"Run"}));
        {
            // The typed text exists only in the control, which must stay alive until the close has
            // asked for it.
            PendingText control(&data.ClassMembersSource, typed);
            data.ClassMembers.Edit();
            // The value alternates True, False, True, False over the four rounds, so a field set
            // directly in the row changes every time as well.
            data.ClassMembers.FieldByName("IMPORTANT").SetAsBoolean(n % 2 == 1);
            c.close();
            EXPECT_NE(data.ClassMembers.State(), tk::DataSetState::Edit);
        }
        // Reopening reads what was really stored, and makes the views writable again after the
        // read-only round.
        data.OpenDatabase(store, false);
        const int id = IdOf("Alpha", "TFoo", "Run");
        EXPECT_EQ(data.DeclarationValue(id, "COMMENT"), typed);
        EXPECT_EQ(data.DeclarationValue(id, "IMPORTANT"), n % 2 == 1 ? "True" : "False");
        EXPECT_FALSE(data.DeclarationValue(id, "MODIFIED").empty());  // a user's post: stamped
    }

    // The data module going away is the last chance: it posts too.
    {
        // A second data module on the same store, which hides the fixture's string of that name.
        // Its destructor at the end of the block is what posts the edit.
        TUnitData other;
        other.OpenDatabase(store, false);
        ASSERT_TRUE(other.Declarations.Locate("NAME;UNIT;CLASS", {"MaxSize", "Alpha", ""}));
        other.Declarations.Edit();
        other.Declarations.FieldByName("COMMENT").SetAsString("at the end");
    }
    // Read through the first module, which had the store open all along, so the post must be
    // visible to other open views.
    EXPECT_EQ(data.DeclarationValue(IdOf("Alpha", "", "MaxSize"), "COMMENT"), "at the end");
}

TEST_P(UnitDataTest, ARefusedPostKeepsEveryViewOpenWithItsEdit) {
    GoToUnit("Alpha");
    GoToClass("TFoo");
    ASSERT_TRUE(data.ClassMembers.Locate("NAME", {"Run"}));
    // Stands for any rule that rejects the row. It stays installed over the three cases, so one
    // and the same edit is refused each time.
    data.ClassMembers.BeforePost = [](tk::Table&) { throw tk::Exception("refused"); };
    data.ClassMembers.Edit();
    data.ClassMembers.FieldByName("COMMENT").SetAsString("still here");
    struct Case {
        const char* what;
        std::function<void()> close;
    } cases[] = {
        {"closing the table", [&] { data.SetTablesActive(false); }},
        {"opening another table", [&] { data.OpenDatabase(other, false); }},
        {"posting before exit", [&] { data.PostPendingEdits(); }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.close();
            // ADD_FAILURE does not leave the test, so the checks below still show what state the
            // views were left in.
            ADD_FAILURE() << "the refusal was not reported";
        } catch (const tk::Exception& e) {
            EXPECT_EQ(e.Message(), "refused");
        }
        for (tk::Table* v : {&data.Declarations, &data.Units, &data.ClassNames, &data.ClassMembers})
            EXPECT_TRUE(v->Active());
        // The post comes before anything is closed; if the views were closed first, the typed text
        // would be lost along with the refusal.
        EXPECT_EQ(data.ClassMembers.State(), tk::DataSetState::Edit);
        EXPECT_EQ(data.ClassMembers.FieldByName("COMMENT").AsString(), "still here");
        EXPECT_EQ(data.DatabaseFileName, store);
        tk::Table probe;
        probe.SetTableName(TUnitData::TableFileName(other));
        EXPECT_FALSE(probe.Exists());  // nothing opened, nothing created
    }
    // With the refusal gone, closing the table posts the edit that has been pending since before
    // the three attempts.
    data.ClassMembers.BeforePost = nullptr;
    data.SetTablesActive(false);
    data.OpenDatabase(store, false);
    EXPECT_EQ(data.DeclarationValue(IdOf("Alpha", "TFoo", "Run"), "COMMENT"), "still here");
}

TEST_F(UnitDataFileTest, AFileThatDoesNotOpenLeavesTheOpenStoreAsItWas) {
    testutil::WriteFile(dir.path() / "Text.DB", "not a table\n");
    std::filesystem::create_directory(dir.path() / "Folder.DB");
    // The three names are a file with other content, a folder in the place of a table, and a new
    // table in a folder that does not exist.
    for (const char* bad : {"Text.DB", "Folder.DB", "NoSuchFolder/New.DB"}) {
        SCOPED_TRACE(bad);
        // Listing the units at the end of a round moves the cursor, so each round stands on Beta
        // again before the failing open.
        GoToUnit("Beta");
        EXPECT_THROW(data.OpenDatabase(dir.file(bad), false), tk::Exception);
        for (tk::Table* v : {&data.Declarations, &data.Units, &data.ClassNames, &data.ClassMembers})
            EXPECT_TRUE(v->Active());
        // Checked before the list is read, since reading it would move the cursor off Beta.
        EXPECT_EQ(data.Units.FieldByName("NAME").AsString(), "Beta");
        EXPECT_EQ(Column(data.Units, "NAME"), (std::vector<std::string>{"Alpha", "Beta", "Delta"}));
        EXPECT_EQ(data.DatabaseFileName, dir.file("Store"));  // still names the open store
    }
    EXPECT_EQ(testutil::ReadFile(dir.path() / "Text.DB"), "not a table\n");
    // A failed open must not create the missing folder on the way.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "NoSuchFolder"));

    // With nothing open, the name tried is kept, as the start-up logic expects.
    data.SetTablesActive(false);
    TUnitData fresh;
    // The failed name is kept here because there is no open store whose name it would replace.
    EXPECT_THROW(fresh.OpenDatabase(dir.file("Text.DB"), false), tk::Exception);
    EXPECT_EQ(fresh.DatabaseFileName, dir.file("Text.DB"));
    EXPECT_FALSE(fresh.Declarations.Active());
}

// Runs each TEST_P once per backend. The name function makes the backend part of the test's name;
// googletest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, UnitDataTest, ::testing::Values(testutil::Backend::File, testutil::Backend::Server),
                         [](const auto& info) { return std::string(testutil::BackendName(info.param)); });
