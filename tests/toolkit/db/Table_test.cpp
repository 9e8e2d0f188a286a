#include "toolkit/db/Table.h"

#include <gtest/gtest.h>

#include <random>

#include "support/PgCluster.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

using namespace tk;

namespace {

std::vector<FieldDef> Fields() {
    return {{"ID", FieldType::AutoInc, 0, false},   {"NAME", FieldType::String, 8, false},
            {"KIND", FieldType::String, 8, false},  {"NOTE", FieldType::Memo, 0, false},
            {"FLAG", FieldType::Boolean, 0, false}, {"WHEN", FieldType::DateTime, 0, false}};
}
std::vector<IndexDef> Indexes() {
    return {{"PRIMARY", "ID", ixPrimary | ixUnique},
            {"BY_NAME", "NAME", ixCaseInsensitive},
            {"BY_KIND_NAME", "KIND;NAME", ixCaseInsensitive},
            {"BY_KIND_EXACT", "KIND;NAME", 0}};
}

void Prepare(Table& t, const testutil::TempDir& dir, bool readOnly = false) {
    t.SetDatabaseName(dir.path().string());
    t.SetTableName("T.DB");
    t.FieldDefs() = Fields();
    t.IndexDefs() = Indexes();
    t.SetReadOnly(readOnly);
}

// A table named by its whole path or server address.
void Prepare(Table& t, const std::string& address, bool readOnly = false) {
    t.SetDatabaseName("");
    t.SetTableName(address);
    t.FieldDefs() = Fields();
    t.IndexDefs() = Indexes();
    t.SetReadOnly(readOnly);
}

void Add(Table& t, const std::string& name, const std::string& kind, const std::string& note = "") {
    t.Append();
    t.FieldByName("NAME").SetAsString(name);
    t.FieldByName("KIND").SetAsString(kind);
    if (!note.empty()) t.FieldByName("NOTE").SetAsString(note);
    t.Post();
}

std::vector<std::string> Names(Table& t) {
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("NAME").AsString());
    return out;
}

std::vector<long long> Keys(Table& t) {
    std::vector<long long> out;
    for (int i = 0; i < t.RecordCount(); ++i) out.push_back(t.KeyAt(i));
    return out;
}

// The cursor on each backend: a table file, or a table on the test's server (`where`, and
// `kindsWhere` for a second table).
class TableTest : public ::testing::TestWithParam<testutil::Backend> {
protected:
    void SetUp() override {
        std::string why;
        where = testutil::FreshTable(GetParam(), dir.path().string(), &why);
        if (where.empty()) GTEST_SKIP() << why;
        kindsWhere = GetParam() == testutil::Backend::File
                         ? dir.file("K.DB")
                         : testutil::FreshTable(GetParam(), dir.path().string(), &why);
        Prepare(t, where);
        t.CreateTable();
        t.Open();
        for (auto [n, k] : std::vector<std::pair<const char*, const char*>>{
                 {"delta", "Var"}, {"Alpha", "Const"}, {"charlie", "var"}, {"bravo", "Type"}, {"echo", "Const"}})
            Add(t, n, k);
    }
    testutil::TempDir dir;
    std::string where, kindsWhere;
    Table t;
};

struct Recorder : DataObserver {
    int dataSet = 0, moved = 0, state = 0, active = 0, update = 0;
    std::vector<std::string> changedFields;
    void DataSetChanged() override { ++dataSet; }
    void RecordMoved() override { ++moved; }
    void RecordChanged(Field* f) override { changedFields.push_back(f ? f->FieldName() : "*"); }
    void StateChanged() override { ++state; }
    void ActiveChanged() override { ++active; }
    void UpdateRecord() override { ++update; }
};

}  // namespace

TEST(TableFile, OpenRefusesMissingForeignAndOtherFiles) {
    testutil::TempDir dir;
    Table t;
    Prepare(t, dir);
    // Missing: a clear message, and no file appears.
    try {
        t.Open();
        FAIL() << "opened a missing file";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("T.DB"), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "T.DB"));

    // Not a database: refused, bytes untouched.
    testutil::WriteFile(dir.path() / "T.DB", "hello, this is text\n");
    for (bool ro : {true, false}) {
        Table u;
        Prepare(u, dir, ro);
        EXPECT_THROW(u.Open(), Exception);
    }
    EXPECT_EQ(testutil::ReadFile(dir.path() / "T.DB"), "hello, this is text\n");

    // A table file with other columns (NAME of another size) is not the expected table.
    std::filesystem::remove(dir.path() / "T.DB");
    Table other;
    Prepare(other, dir);
    other.FieldDefs()[1].size = 20;
    other.CreateTable();
    try {
        t.Open();
        FAIL() << "opened a table of another shape";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("T.DB"), std::string::npos);
        EXPECT_NE(e.Message().find("NAME VARCHAR(8)"), std::string::npos) << e.Message();
    }
    // Without expectations the cursor takes the shape from the file.
    Table adopt;
    adopt.SetDatabaseName(dir.path().string());
    adopt.SetTableName("T.DB");
    adopt.Open();
    EXPECT_EQ(adopt.FieldByName("NAME").Size(), 20);
    adopt.SetIndexName("BY_KIND_NAME");
}

TEST_P(TableTest, StringsAreCutWithoutSplittingDoubleByteCharactersAndEmptyIsAbsent) {
    struct Case {
        std::string in, stored;
    } cases[] = {
        {"abcdefghij", "abcdefgh"},
        {"abcdefg\x82\xa0", "abcdefg"},          // the double-byte character would straddle byte 8
        {"abcdef\x82\xa0xy", "abcdef\x82\xa0"},  // it fits exactly
        {"\x82\xa0\x82\xa0\x82\xa0\x82\xa0\x82\xa0", "\x82\xa0\x82\xa0\x82\xa0\x82\xa0"},
        {"", ""},
    };
    for (const Case& c : cases) {
        t.Append();
        t.FieldByName("NAME").SetAsString(c.in);
        t.FieldByName("KIND").SetAsString("cut");
        t.Post();
        EXPECT_EQ(t.FieldByName("NAME").AsString(), c.stored);
        EXPECT_EQ(t.FieldByName("NAME").IsNull(), c.stored.empty());
    }
    t.SetIndexName("BY_KIND_NAME");
    t.SetRange({"cut", ""}, {"cut", ""});
    EXPECT_EQ(t.RecordCount(), 1);  // the empty name is found by an empty range value
}

TEST_P(TableTest, IndexOrderRangeAndCase) {
    EXPECT_EQ(Names(t), (std::vector<std::string>{"delta", "Alpha", "charlie", "bravo", "echo"}));
    t.SetIndexName("BY_NAME");
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Alpha", "bravo", "charlie", "delta", "echo"}));
    t.SetIndexName("BY_KIND_NAME");
    t.SetRange({"VAR"}, {"VAR"});  // case-insensitive index: "Var" and "var"
    EXPECT_EQ(Names(t), (std::vector<std::string>{"charlie", "delta"}));
    t.SetRange({"const", "b"}, {"type", "c"});  // from (const, b) to (type, c)
    EXPECT_EQ(Names(t), (std::vector<std::string>{"echo", "bravo"}));
    t.CancelRange();
    EXPECT_EQ(t.RecordCount(), 5);
    t.SetIndexName("BY_KIND_EXACT");
    t.SetRange({"Var"}, {"Var"});
    EXPECT_EQ(Names(t), (std::vector<std::string>{"delta"}));
    EXPECT_THROW(t.SetIndexName("NO_SUCH_INDEX"), Exception);
}

// Case-insensitive keys lower single-byte letters only: the trail byte of a double-byte
// character is part of it, so "Uア" (55 83 41) and "Uヂ" (55 83 61) are two names, and a range
// bounded by such names holds exactly the rows between them.
TEST_P(TableTest, CaseInsensitiveKeysKeepDoubleByteCharactersApart) {
    const std::string a = "U\x83\x41", aLower = "u\x83\x41", di = "U\x83\x61", ze = "U\x83\x5B";
    for (const std::string& n : {a, di, aLower, ze}) Add(t, n, "Jp");
    t.SetIndexName("BY_KIND_NAME");
    struct Case {
        std::string lo, hi;
        std::vector<std::string> names;
    } cases[] = {
        {a, a, {a, aLower}},
        {di, di, {di}},
        {"u\x83\x41z", "U\x83\x70", {ze, di}},  // past ア: its trail byte 41 is below 5B
        {"U", "U\x83\x5B", {a, aLower, ze}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lo + " .. " + c.hi);
        t.SetRange({"Jp", c.lo}, {"Jp", c.hi});
        EXPECT_EQ(Names(t), c.names);
    }
    t.CancelRange();
    EXPECT_TRUE(t.FindKey({"JP", di}));
    EXPECT_EQ(t.FieldByName("NAME").AsString(), di);
    EXPECT_TRUE(t.Locate("KIND;NAME", {"jp", "u\x83\x61"}, loCaseInsensitive));
    EXPECT_EQ(t.FieldByName("NAME").AsString(), di);
    EXPECT_FALSE(t.Locate("NAME",
                          {"U\x83\x41"
                           "x"},
                          loCaseInsensitive));
    EXPECT_FALSE(t.FindKey({"JP", "U\x83\x62"}));
}

TEST_P(TableTest, FilterExpressions) {
    struct Case {
        const char* expr;
        unsigned options;
        std::vector<std::string> names;
    } cases[] = {
        {"KIND = 'Const'", 0, {"Alpha", "echo"}},
        {"KIND = 'const'", 0, {}},
        {"KIND = 'const'", foCaseInsensitive, {"Alpha", "echo"}},
        {"(KIND='Var') OR (KIND='Type')", 0, {"delta", "bravo"}},
        {"NOT (KIND = 'Const') AND NAME <> 'delta'", 0, {"charlie", "bravo"}},
        {"NAME = 'c*'", 0, {"charlie"}},
        {"NAME = 'a*'", foCaseInsensitive, {"Alpha"}},
        {"NOTE = ''", 0, {"delta", "Alpha", "charlie", "bravo", "echo"}},
        {"'Var' = KIND", 0, {"delta"}},
    };
    t.SetFiltered(true);
    for (const Case& c : cases) {
        t.SetFilterOptions(c.options);
        t.SetFilter(c.expr);
        EXPECT_EQ(Names(t), c.names) << c.expr;
    }
    t.SetFiltered(false);
    EXPECT_EQ(t.RecordCount(), 5);
    // A malformed expression is refused with what is wrong with it.
    const std::pair<const char*, const char*> bad[] = {
        {"KIND = ", "フィルタ式: 値が必要です"},       {"KIND 'x'", "フィルタ式: 'KIND' の後に '=' か '<>' が必要です"},
        {"(KIND='x'", "フィルタ式: ')' が必要です"},   {"KIND = 'x", "フィルタ式: 引用符で囲んだ値が閉じていません"},
        {"KIND = 'x')", "フィルタ式: 予期しない ')'"}, {"NOPE = 'x'", "フィールド 'NOPE' がありません"},
    };
    for (const auto& [expr, message] : bad) {
        std::string got = "accepted";
        try {
            t.SetFilter(expr);
        } catch (const Exception& e) {
            got = Cp932ToUtf8(e.Message());
        }
        EXPECT_EQ(got, message) << expr;
    }
}

TEST_P(TableTest, FilterCallbackSeesTheRowAndAFailureLetsTheRowPass) {
    std::vector<std::string> reported;
    Table::SetErrorHandler([&](const std::string& m) { reported.push_back(m); });
    t.SetOnFilterRecord([](Table& c) {
        std::string name = c.FieldByName("NAME").AsString();
        if (name == "bravo") throw Exception("cannot judge bravo");
        return name.size() == 5;  // delta, Alpha, bravo(fails), echo? (4) no
    });
    t.SetFiltered(true);
    EXPECT_EQ(Names(t), (std::vector<std::string>{"delta", "Alpha", "bravo"}));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "cannot judge bravo");
    // A posted row is judged by the callback too.
    Add(t, "fox", "Var");
    EXPECT_EQ(t.RecordCount(), 3);
    Add(t, "golf1", "Var");
    EXPECT_EQ(t.RecordCount(), 4);
    Table::SetErrorHandler(nullptr);
}

TEST_P(TableTest, LocateWithAndWithoutCaseAndFindKey) {
    EXPECT_FALSE(t.Locate("NAME;KIND", {"ALPHA", "const"}));
    EXPECT_TRUE(t.Locate("NAME;KIND", {"ALPHA", "const"}, loCaseInsensitive));
    EXPECT_EQ(t.FieldByName("NAME").AsString(), "Alpha");
    EXPECT_EQ(t.RecNo(), 1);
    EXPECT_TRUE(t.Locate("NAME", {"ch"}, loPartialKey));
    EXPECT_EQ(t.FieldByName("NAME").AsString(), "charlie");
    EXPECT_FALSE(t.Locate("NAME", {"zulu"}));
    EXPECT_EQ(t.FieldByName("NAME").AsString(), "charlie");  // stays

    t.SetIndexName("BY_KIND_NAME");
    EXPECT_TRUE(t.FindKey({"CONST", "ECHO"}));
    EXPECT_EQ(t.FieldByName("NAME").AsString(), "echo");
    EXPECT_EQ(t.RecNo(), 1);
    t.SetIndexName("");
    long long id = t.FieldByName("ID").AsInteger();
    t.First();
    EXPECT_TRUE(t.FindKey({std::to_string(id)}));
    EXPECT_EQ(t.FieldByName("NAME").AsString(), "echo");
    // A range limits locate.
    t.SetIndexName("BY_KIND_NAME");
    t.SetRange({"var"}, {"var"});
    EXPECT_FALSE(t.Locate("NAME", {"echo"}));
}

TEST_P(TableTest, EditPostCancelDeleteWithEventsRequiredAndReadOnly) {
    std::vector<std::string> log;
    t.BeforePost = [&](Table& c) { log.push_back("before-post " + c.FieldByName("NAME").AsString()); };
    t.AfterPost = [&](Table&) { log.push_back("after-post"); };
    t.BeforeDelete = [&](Table& c) { log.push_back("before-delete " + c.FieldByName("NAME").AsString()); };
    t.AfterDelete = [&](Table& c) { log.push_back("after-delete " + c.FieldByName("NAME").AsString()); };

    t.SetIndexName("BY_NAME");
    ASSERT_TRUE(t.Locate("NAME", {"bravo"}));
    EXPECT_THROW(t.FieldByName("NAME").SetAsString("x"), Exception);  // not in edit
    t.Edit();
    t.FieldByName("NAME").SetAsString("zulu");
    t.FieldByName("FLAG").SetAsBoolean(true);
    QDateTime when(QDate(2024, 2, 29), QTime(13, 14, 15));
    t.FieldByName("WHEN").SetAsDateTime(when);
    EXPECT_THROW(t.FieldByName("ID").SetAsInteger(99), Exception);
    t.Post();
    EXPECT_EQ(t.RecNo(), 4);  // moved to its new place in the order
    EXPECT_TRUE(t.FieldByName("FLAG").AsBoolean());
    EXPECT_EQ(t.FieldByName("WHEN").AsDateTime(), when);
    EXPECT_EQ(t.FieldByName("WHEN").AsString(), "2024-02-29 13:14:15");

    t.Edit();
    t.FieldByName("NAME").SetAsString("yankee");
    t.Cancel();
    EXPECT_EQ(t.FieldByName("NAME").AsString(), "zulu");

    t.First();  // Alpha
    t.Delete();
    EXPECT_EQ(t.FieldByName("NAME").AsString(), "charlie");
    EXPECT_EQ(log, (std::vector<std::string>{"before-post zulu", "after-post", "before-delete Alpha",
                                             "after-delete charlie"}));

    t.FieldByName("NAME").SetRequired(true);
    t.Append();
    t.FieldByName("KIND").SetAsString("Var");
    try {
        t.Post();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Utf8ToCp932("フィールド 'NAME' には値が必要です"));
    }
    EXPECT_EQ(t.State(), DataSetState::Insert);
    t.Cancel();
    t.Close();

    Table ro;
    Prepare(ro, where, true);
    ro.Open();
    EXPECT_EQ(ro.RecordCount(), 4);
    for (auto op : std::vector<std::function<void()>>{[&] { ro.Edit(); }, [&] { ro.Append(); }, [&] { ro.Delete(); }}) {
        try {
            op();
            FAIL();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), Utf8ToCp932("読み取り専用のデータセットは変更できません"));
        }
    }
}

TEST_P(TableTest, TwoCursorsSeeEachOthersPostsAndKeepTheirRow) {
    Table u;
    Prepare(u, where);
    u.Open();
    u.SetIndexName("BY_NAME");
    ASSERT_TRUE(u.Locate("NAME", {"charlie"}));
    EXPECT_EQ(u.RecNo(), 2);

    Add(t, "aaron", "Var");  // sorts before charlie in u's order
    EXPECT_EQ(u.FieldByName("NAME").AsString(), "charlie");
    EXPECT_EQ(u.RecNo(), 3);
    EXPECT_EQ(u.RecordCount(), 6);

    ASSERT_TRUE(t.Locate("NAME", {"charlie"}));
    t.Edit();
    t.FieldByName("NOTE").SetAsString("seen");
    t.Post();
    EXPECT_EQ(u.FieldByName("NOTE").AsString(), "seen");

    // t deletes u's current row: u takes the row that now stands there, and deleting the
    // row that is already gone through u is no error.
    ASSERT_TRUE(t.Locate("NAME", {"charlie"}));
    Table w;
    Prepare(w, where);
    w.Open();
    ASSERT_TRUE(w.Locate("NAME", {"charlie"}));
    t.Delete();
    EXPECT_NO_THROW(w.Delete());
    EXPECT_EQ(u.FieldByName("NAME").AsString(), "delta");
    EXPECT_EQ(u.RecordCount(), 5);
}

TEST_P(TableTest, OwnChangesKeepTheListInOrderLikeAFreshRead) {
    // Random posts, edits and deletes through a ranged, filtered cursor; its list must match
    // what a fresh read produces after every step.
    t.SetIndexName("BY_KIND_NAME");
    t.SetRange({"b"}, {"v"});
    t.SetFilter("NAME <> 'x*'");
    t.SetFiltered(true);
    Table fresh;
    Prepare(fresh, where);
    fresh.Open();
    fresh.SetIndexName("BY_KIND_NAME");
    fresh.SetRange({"b"}, {"v"});
    fresh.SetFilter("NAME <> 'x*'");
    fresh.SetFiltered(true);
    std::mt19937 rng(7);
    const char* kinds[] = {"a", "B", "c", "Const", "var", "V", "w"};
    auto word = [&] {
        std::string s;
        for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i) s += static_cast<char>("abxXyY"[rng() % 6]);
        return s;
    };
    for (int step = 0; step < 300; ++step) {
        int op = static_cast<int>(rng() % 3);
        if (op == 0 || t.IsEmpty()) {
            Add(t, word(), kinds[rng() % 7]);
        } else if (op == 1) {
            t.MoveTo(static_cast<int>(rng() % static_cast<unsigned>(t.RecordCount())));
            t.Edit();
            t.FieldByName(rng() % 2 ? "NAME" : "KIND").SetAsString(rng() % 2 ? word() : kinds[rng() % 7]);
            t.Post();
        } else {
            t.MoveTo(static_cast<int>(rng() % static_cast<unsigned>(t.RecordCount())));
            t.Delete();
        }
        fresh.Refresh();
        ASSERT_EQ(Keys(t), Keys(fresh)) << "step " << step;
    }
}

TEST_P(TableTest, MasterDetailFollowsTheMaster) {
    // The master lists kinds (one row per kind in its own table file).
    Table kinds;
    kinds.SetTableName(kindsWhere);
    kinds.FieldDefs() = Fields();
    kinds.IndexDefs() = Indexes();
    kinds.CreateTable();
    kinds.Open();
    kinds.SetIndexName("BY_NAME");
    for (const char* k : {"Const", "Type", "Var"}) Add(kinds, k, "");
    DataSource kindsSource(&kinds);

    t.SetIndexName("BY_KIND_NAME");
    t.SetMasterSource(&kindsSource);
    t.SetMasterFields("NAME");
    DataSource detailSource(&t);
    Recorder rec;
    detailSource.Attach(&rec);

    kinds.First();
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Alpha", "echo"}));
    kinds.Last();  // Var: "Var" and "var" alike under the case-insensitive index
    EXPECT_EQ(Names(t), (std::vector<std::string>{"charlie", "delta"}));
    EXPECT_GT(rec.dataSet, 0);

    // While the master's controls are disabled the detail does not follow.
    kinds.DisableControls();
    kinds.Prior();
    EXPECT_EQ(Names(t), (std::vector<std::string>{"charlie", "delta"}));
    kinds.EnableControls();
    EXPECT_EQ(Names(t), (std::vector<std::string>{"bravo"}));
    detailSource.Detach(&rec);
    t.SetMasterSource(nullptr);
}

// A master source that goes before its detail leaves the detail unlinked, showing every row.
TEST_P(TableTest, AMasterSourceThatGoesFirstUnlinksItsDetail) {
    Table master;
    Prepare(master, where);
    master.Open();
    master.SetIndexName("BY_KIND_NAME");
    t.SetIndexName("BY_KIND_NAME");
    {
        DataSource masterSource(&master);
        t.SetMasterSource(&masterSource);
        t.SetMasterFields("KIND");
        master.First();  // a "Const" row
        EXPECT_EQ(t.RecordCount(), 2);
    }
    EXPECT_EQ(t.MasterSource(), nullptr);
    EXPECT_EQ(t.RecordCount(), 5);
    master.Next();  // nothing follows a master that is gone
    EXPECT_EQ(t.RecordCount(), 5);
}

TEST_P(TableTest, DisabledControlsGetOneRefreshOnResumption) {
    DataSource src(&t);
    Recorder rec;
    src.Attach(&rec);
    int changes = 0;
    src.OnDataChange = [&](Field*) { ++changes; };
    t.DisableControls();
    t.DisableControls();
    Add(t, "x1", "Var");
    t.First();
    t.Next();
    t.EnableControls();
    EXPECT_EQ(rec.dataSet + rec.moved + changes, 0);
    t.EnableControls();
    EXPECT_EQ(rec.dataSet, 1);
    EXPECT_EQ(rec.moved, 0);
    EXPECT_EQ(rec.state, 1);
    t.EnableControls();  // unbalanced: ignored
    EXPECT_EQ(rec.dataSet, 1);

    // Controls write pending edits when asked before a post; moving posts the edit.
    struct Editor : DataObserver {
        Table* table;
        std::string pending;
        void UpdateRecord() override {
            if (!pending.empty()) table->FieldByName("NOTE").SetAsString(pending);
            pending.clear();
        }
    } editor;
    editor.table = &t;
    src.Attach(&editor);
    t.First();
    ASSERT_TRUE(src.Edit());
    editor.pending = "typed";
    t.Next();
    t.First();
    EXPECT_EQ(t.FieldByName("NOTE").AsString(), "typed");
    EXPECT_EQ(t.State(), DataSetState::Browse);
    src.Detach(&editor);
    src.Detach(&rec);
}

TEST_P(TableTest, PositionsCalculatedFieldsAndTransactions) {
    Field& shown = [&]() -> Field& {
        t.Close();
        Field& f = t.AddCalculatedField("SHOWN");
        f.OnGetText = [](Field& me) { return "[" + me.DataSet().FieldByName("NAME").AsString() + "]"; };
        t.Open();
        return f;
    }();
    t.SetIndexName("BY_NAME");
    EXPECT_EQ(t.RecordCount(), 5);
    t.MoveTo(3);
    EXPECT_EQ(t.FieldByName("NAME").AsString(), "delta");
    EXPECT_EQ(shown.AsString(), "[delta]");
    EXPECT_EQ(t.TextAt(1, shown), "[bravo]");
    EXPECT_EQ(t.TextAt(0, t.FieldByName("NAME")), "Alpha");
    EXPECT_EQ(t.RecNo(), 3);  // reading by position does not move
    t.MoveTo(99);
    EXPECT_EQ(t.RecNo(), 4);

    t.StartTransaction();
    t.StartTransaction();
    Add(t, "kept", "Var");
    t.Commit();
    EXPECT_TRUE(t.InTransaction());
    t.Commit();
    EXPECT_FALSE(t.InTransaction());
    t.StartTransaction();
    Add(t, "dropped", "Var");
    EXPECT_EQ(t.RecordCount(), 7);
    t.Rollback();
    EXPECT_EQ(t.RecordCount(), 6);
    t.Close();
    Table again;
    Prepare(again, where);
    again.Open();
    EXPECT_TRUE(again.Locate("NAME", {"kept"}));
    EXPECT_FALSE(again.Locate("NAME", {"dropped"}));
}

// A list that empties and fills again must give the real first row, every field of it, for
// every way of emptying (filter expression, filter callback, range, master link, deletes).
TEST_P(TableTest, FirstAfterTheListEmptiesAndRefillsGivesTheWholeRow) {
    Table kinds;
    kinds.SetTableName(kindsWhere);
    kinds.FieldDefs() = Fields();
    kinds.IndexDefs() = Indexes();
    kinds.CreateTable();
    kinds.Open();
    kinds.SetIndexName("BY_NAME");
    for (const char* k : {"Const", "None"}) Add(kinds, k, "");
    DataSource kindsSource(&kinds);

    t.SetIndexName("BY_KIND_NAME");
    t.First();
    t.Edit();
    t.FieldByName("NOTE").SetAsString("first note");
    t.FieldByName("FLAG").SetAsBoolean(true);
    t.FieldByName("WHEN").SetAsString("2026-01-02 03:04:05");
    t.Post();

    using Step = std::function<void(Table&)>;
    const Step none = [](Table&) {};
    struct Case {
        const char* name;
        Step setUp, empty, refill, tearDown;
    };
    const std::vector<Case> cases = {
        {"filter expression", none,
         [](Table& v) {
             v.SetFilter("KIND = 'None'");
             v.SetFiltered(true);
         },
         [](Table& v) { v.SetFilter(""); }, none},
        {"filter callback", none,
         [](Table& v) {
             v.SetOnFilterRecord([](Table&) { return false; });
             v.SetFiltered(true);
         },
         [](Table& v) { v.SetOnFilterRecord(nullptr); }, none},
        {"range", none, [](Table& v) { v.SetRange({"None"}, {"None"}); }, [](Table& v) { v.CancelRange(); }, none},
        {"master link",
         [&](Table& v) {
             v.SetMasterSource(&kindsSource);
             v.SetMasterFields("NAME");
             kinds.First();
         },
         [&](Table&) { kinds.Last(); }, [&](Table&) { kinds.First(); }, [](Table& v) { v.SetMasterSource(nullptr); }},
        {"deletes", [](Table& v) { v.StartTransaction(); },
         [](Table& v) {
             while (!v.IsEmpty()) v.Delete();
         },
         [](Table& v) { v.Rollback(); }, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table v;  // a cursor of its own for each case
        Prepare(v, where);
        v.Open();
        v.SetIndexName("BY_KIND_NAME");
        c.setUp(v);
        v.First();
        ASSERT_EQ(v.FieldByName("NAME").AsString(), "Alpha");

        c.empty(v);
        ASSERT_TRUE(v.IsEmpty());
        EXPECT_EQ(v.RecNo(), -1);
        c.refill(v);
        v.First();
        ASSERT_FALSE(v.IsEmpty());
        // Expected: the same row read by a cursor that never saw the list empty.
        Table ref;
        Prepare(ref, where);
        ref.Open();
        ref.SetIndexName("BY_KIND_NAME");
        ref.First();
        for (int i = 0; i < ref.FieldCount(); ++i)
            EXPECT_EQ(v.Fields(i).AsString(), ref.Fields(i).AsString()) << ref.Fields(i).FieldName();
        EXPECT_EQ(v.FieldByName("NOTE").AsString(), "first note");
        c.tearDown(v);
    }
}

namespace {

// Skipping an ID leaves the counter where appending a row and deleting it again would: on a
// table whose last row was deleted, on a table that never had a row, twice in a row.
TEST(TableIds, ASkippedIdIsTheOneAnAppendedAndDeletedRowWouldHaveTaken) {
    testutil::TempDir dir;
    auto open = [&](Table& t, const std::string& file) {
        t.SetDatabaseName(dir.path().string());
        t.SetTableName(file);
        t.FieldDefs() = Fields();
        t.IndexDefs() = Indexes();
        t.CreateTable();
        t.Open();
    };
    Table skipped, deleted;
    open(skipped, "S.DB");
    open(deleted, "D.DB");
    // Steps: 'a' appends a row, 'x' drops one (skipped: SkipAutoIncValue; deleted: append and
    // delete), 'd' deletes the last row appended.
    for (char step : std::string("xxaadxaxxdx")) {
        for (Table* t : {&skipped, &deleted}) {
            if (step == 'a') {
                Add(*t, "n", "k");
            } else if (step == 'd') {
                t->Last();
                t->Delete();
            } else if (t == &skipped) {
                t->SkipAutoIncValue();
            } else {
                Add(*t, "gone", "k");
                t->Delete();
            }
        }
        Add(skipped, "probe", "k");
        Add(deleted, "probe", "k");
        EXPECT_EQ(skipped.FieldByName("ID").AsInteger(), deleted.FieldByName("ID").AsInteger()) << step;
        skipped.Delete();
        deleted.Delete();
    }
    EXPECT_EQ(Keys(skipped), Keys(deleted));
}

// HoldsDateTime tells whether the stored text is what SetAsDateTime would store, also when the
// same moment is given in another zone (the text holds the date and time as given).
TEST(TableDates, HoldsDateTimeComparesTheStoredText) {
    testutil::TempDir dir;
    Table t;
    Prepare(t, dir);
    t.CreateTable();
    t.Open();
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 14, 16)), other = when.addSecs(2);
    Add(t, "a", "k");
    EXPECT_TRUE(t.FieldByName("WHEN").HoldsDateTime(QDateTime()));  // absent
    EXPECT_FALSE(t.FieldByName("WHEN").HoldsDateTime(when));
    t.Edit();
    t.FieldByName("WHEN").SetAsDateTime(when);
    t.Post();
    EXPECT_TRUE(t.FieldByName("WHEN").HoldsDateTime(when));
    EXPECT_FALSE(t.FieldByName("WHEN").HoldsDateTime(other));
    EXPECT_FALSE(t.FieldByName("WHEN").HoldsDateTime(QDateTime()));
    // The text stored follows each new value, not the one formatted before.
    t.Edit();
    t.FieldByName("WHEN").SetAsDateTime(other);
    t.Post();
    EXPECT_EQ(t.FieldByName("WHEN").AsDateTime(), other);
    EXPECT_TRUE(t.FieldByName("WHEN").HoldsDateTime(other));
    const QDateTime utc(when.date(), when.time(), Qt::UTC);
    t.Edit();
    t.FieldByName("WHEN").SetAsDateTime(utc);
    t.Post();
    EXPECT_EQ(t.FieldByName("WHEN").AsString(), "2024-02-29 13:14:16");
    EXPECT_TRUE(t.FieldByName("WHEN").HoldsDateTime(when));
}

}  // namespace

namespace {

// Exists compares as Locate does, over the whole table whatever the cursor's range, and leaves
// the cursor where it was.
TEST_P(TableTest, ExistsComparesAsLocateOverTheWholeTable) {
    const std::string a = "U\x83\x41", di = "U\x83\x61";  // ア and ャ: their trail bytes differ in case only
    Add(t, a, "Jp");
    t.SetIndexName("BY_KIND_NAME");
    t.SetRange({"Var"}, {"Var"});
    t.First();
    const std::string before = t.FieldByName("NAME").AsString();
    struct Case {
        std::string fields;
        std::vector<std::string> values;
        unsigned options;
        bool exists;
    } cases[] = {
        {"NAME", {"alpha"}, loCaseInsensitive, true},  // outside the range
        {"NAME", {"alpha"}, 0, false},
        {"NAME", {"Alpha"}, 0, true},
        {"KIND;NAME", {"const", "ALPHA"}, loCaseInsensitive, true},
        {"KIND;NAME", {"Var", "ALPHA"}, loCaseInsensitive, false},
        {"NAME", {"u\x83\x41"}, loCaseInsensitive, true},
        {"NAME", {di}, loCaseInsensitive, false},  // the engine alone would call it equal
        {"ID", {"1"}, 0, true},
        {"ID", {"99"}, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.Exists(c.fields, c.values, c.options), c.exists) << c.fields << " " << c.values.back();
    EXPECT_EQ(t.FieldByName("NAME").AsString(), before);
    EXPECT_THROW(t.Exists("NAME;KIND", {"x"}), Exception);
    EXPECT_THROW(t.Exists("NOPE", {"x"}), Exception);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Backends, TableTest, ::testing::Values(testutil::Backend::File, testutil::Backend::Server),
                         [](const auto& info) { return std::string(testutil::BackendName(info.param)); });
