// Two clients on one server table: a post over a row that the other client changed since the
// edit began (the conflict and each way out of it), and the revision check turned off for a
// writer of its own columns.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TableFixture.h"
#include "support/PgCluster.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/db/Table.h"
#include "toolkit/text/Cp932.h"

namespace {

using Choice = tk::Table::ConflictChoice;

void OpenAt(tk::Table& t, const std::string& address) {
    dbtest::Prepare(t, "", address);
    t.SetIndexName("BY_NAME");
    t.Open();
}

std::string Note(tk::Table& t) { return t.FieldByName("NOTE").AsString(); }
std::string Kind(tk::Table& t) { return t.FieldByName("KIND").AsString(); }

// Two cursors on one server table through two connections (one process shares one connection
// per address, so the second address differs in a harmless option).
class TwoClients : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        cluster = testutil::PgCluster::Shared(&why);
        if (!cluster) GTEST_SKIP() << why;
        address = testutil::FreshTable(testutil::Backend::Server, dir.path().string(), &why);
        a.SetDatabaseName("");
        a.SetTableName(address);
        a.FieldDefs() = dbtest::Fields();
        a.IndexDefs() = dbtest::Indexes();
        a.CreateTable();
        OpenAt(a, address);
        for (const char* n : {"alpha", "bravo", "charlie"}) dbtest::Add(a, n, "Var", std::string("note of ") + n);
        OpenAt(b, address + "&application_name=other_client");
    }
    // What the server holds for the row, read by psql: KIND|NOTE, and its revision.
    std::string Query(const std::string& what, const std::string& name) {
        std::string out;
        EXPECT_EQ(cluster->Sql("SELECT " + what + " FROM \"" + tk::ServerTableName(address) + "\" WHERE \"NAME\" = '" +
                                   name + "'::bytea",
                               &out),
                  0);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    std::string Stored(const std::string& name) {
        return Query("convert_from(\"KIND\", 'SQL_ASCII') || '|' || convert_from(\"NOTE\", 'SQL_ASCII')", name);
    }
    long long Revision(const std::string& name) { return std::atoll(Query("\"#rev\"", name).c_str()); }

    // Client b changes the row's KIND and NOTE and posts.
    void OtherPosts(const std::string& name, const std::string& kind, const std::string& note) {
        ASSERT_TRUE(b.Locate("NAME", {name}));
        b.Edit();
        b.FieldByName("KIND").SetAsString(kind);
        b.FieldByName("NOTE").SetAsString(note);
        b.Post();
    }
    // Client a begins an edit of the row's NOTE.
    void BeginMine(const std::string& name, const std::string& note) {
        ASSERT_TRUE(a.Locate("NAME", {name}));
        a.Edit();
        a.FieldByName("NOTE").SetAsString(note);
    }

    testutil::PgCluster* cluster = nullptr;
    testutil::TempDir dir;
    std::string address;
    tk::Table a, b;
};

// Each way a conflicting post can end: what a shows and what the server holds afterwards.
struct ConflictCase {
    const char* name;
    std::function<Choice(tk::Table&)> handler;  // none: no handler
    bool throws;                                // the post fails
    tk::DataSetState stateAfter;
    const char* shownKind;
    const char* shownNote;
    const char* storedAfter;  // KIND|NOTE
    bool writes;              // a's edit is written over the row
};

std::ostream& operator<<(std::ostream& os, const ConflictCase& c) { return os << c.name; }

class Conflict : public TwoClients, public ::testing::WithParamInterface<ConflictCase> {};

TEST_P(Conflict, PostOverARowChangedByTheOtherClient) {
    const ConflictCase& c = GetParam();
    BeginMine("bravo", "mine");
    OtherPosts("bravo", "Const", "theirs");
    const long long revBefore = Revision("bravo");
    a.OnPostConflict = c.handler;
    std::string failure;
    try {
        a.Post();
    } catch (const tk::Exception& e) {
        failure = e.Message();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    EXPECT_EQ(!failure.empty(), c.throws) << failure;
    EXPECT_EQ(a.State(), c.stateAfter);
    EXPECT_EQ(Kind(a), c.shownKind);
    EXPECT_EQ(Note(a), c.shownNote);
    EXPECT_EQ(Stored("bravo"), c.storedAfter);
    // A write over the row makes a revision of its own; a refused or dropped edit writes none.
    EXPECT_EQ(Revision("bravo"), revBefore + (c.writes ? 1 : 0));
    // A pending edit is still whole: a post with a handler now keeps it.
    if (a.State() == tk::DataSetState::Edit) {
        a.OnPostConflict = [](tk::Table&) { return Choice::KeepMine; };
        a.Post();
        EXPECT_EQ(Stored("bravo"), "Const|mine");
        EXPECT_EQ(Note(a), "mine");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, Conflict,
    ::testing::Values(
        ConflictCase{"NoHandler", nullptr, true, tk::DataSetState::Edit, "Var", "mine", "Const|theirs", false},
        ConflictCase{"KeepMine", [](tk::Table&) { return Choice::KeepMine; }, false, tk::DataSetState::Browse, "Const",
                     "mine", "Const|mine", true},
        ConflictCase{"TakeTheirs", [](tk::Table&) { return Choice::TakeTheirs; }, false, tk::DataSetState::Browse,
                     "Const", "theirs", "Const|theirs", false},
        ConflictCase{"ShowBoth",
                     [](tk::Table& t) {
                         t.FieldByName("NOTE").SetAsString(Note(t) + " / " + t.ConflictValue("NOTE"));
                         return Choice::ShowBoth;
                     },
                     false, tk::DataSetState::Browse, "Const", "mine / theirs", "Const|mine / theirs", true},
        ConflictCase{"HandlerThrows", [](tk::Table&) -> Choice { throw std::runtime_error("asked, no answer"); }, true,
                     tk::DataSetState::Edit, "Var", "mine", "Const|theirs", false}),
    [](const ::testing::TestParamInfo<ConflictCase>& info) { return std::string(info.param.name); });

TEST_F(TwoClients, RefusedPostNamesTheTableAndTheRowAndCancelShowsTheStoredRow) {
    BeginMine("charlie", "mine");
    OtherPosts("charlie", "Type", "theirs");
    try {
        a.Post();
        FAIL() << "posted over the other client's change";
    } catch (const tk::ConflictError& e) {
        EXPECT_NE(e.Message().find("\"charlie\""), std::string::npos) << tk::Cp932ToUtf8(e.Message());
        EXPECT_NE(e.Message().find(address), std::string::npos) << tk::Cp932ToUtf8(e.Message());
    }
    // ConflictValue means something only while the handler runs.
    EXPECT_THROW(a.ConflictValue("NOTE"), tk::Exception);
    a.Cancel();
    EXPECT_EQ(Note(a), "theirs");
    EXPECT_EQ(Kind(a), "Type");
}

TEST_F(TwoClients, KeepMineAsksAgainWhenTheRowChangesOnceMoreMeanwhile) {
    BeginMine("alpha", "mine");
    OtherPosts("alpha", "Const", "theirs");
    std::vector<std::string> seen;
    a.OnPostConflict = [&](tk::Table& t) {
        seen.push_back(t.ConflictValue("KIND") + "|" + t.ConflictValue("NOTE"));
        if (seen.size() == 1) OtherPosts("alpha", "Type", "theirs again");
        return Choice::KeepMine;
    };
    a.Post();
    EXPECT_EQ(seen, (std::vector<std::string>{"Const|theirs", "Type|theirs again"}));
    EXPECT_EQ(Stored("alpha"), "Type|mine");
    EXPECT_EQ(Kind(a), "Type");
}

TEST_F(TwoClients, RowDeletedMeanwhileFailsAsDeletedAndKeepsTheEdit) {
    BeginMine("alpha", "mine");
    ASSERT_TRUE(b.Locate("NAME", {"alpha"}));
    b.Delete();
    int asked = 0;
    a.OnPostConflict = [&](tk::Table&) {
        ++asked;
        return Choice::KeepMine;
    };
    try {
        a.Post();
        FAIL() << "posted a deleted row";
    } catch (const tk::ConflictError&) {
        FAIL() << "a deleted row is no conflict";
    } catch (const tk::Exception& e) {
        EXPECT_NE(tk::Cp932ToUtf8(e.Message()).find("削除"), std::string::npos) << tk::Cp932ToUtf8(e.Message());
    }
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(a.State(), tk::DataSetState::Edit);
    EXPECT_EQ(Note(a), "mine");
    a.Cancel();
    EXPECT_FALSE(a.Locate("NAME", {"alpha"}));
}

TEST_F(TwoClients, WithoutTheRevisionCheckAPostWritesOnlyItsOwnColumns) {
    a.SetRevisionCheck(false);
    ASSERT_TRUE(a.Locate("NAME", {"bravo"}));
    a.Edit();
    a.FieldByName("KIND").SetAsString("Proc");
    OtherPosts("bravo", "Const", "their comment");
    int asked = 0;
    a.OnPostConflict = [&](tk::Table&) {
        ++asked;
        return Choice::TakeTheirs;
    };
    a.Post();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(Stored("bravo"), "Proc|their comment");
    // The other client's next edit of the row meets a's write as a conflict.
    ASSERT_TRUE(b.Locate("NAME", {"bravo"}));
    b.Edit();
    b.FieldByName("NOTE").SetAsString("second comment");
    a.Edit();
    a.FieldByName("KIND").SetAsString("Func");
    a.Post();
    EXPECT_THROW(b.Post(), tk::ConflictError);
    a.SetRevisionCheck(true);
    EXPECT_TRUE(a.RevisionCheck());
}

TEST_F(TwoClients, EachPostAdvancesTheRevisionAndOwnPostsNeverConflict) {
    EXPECT_EQ(Revision("charlie"), 1);
    a.OnPostConflict = [](tk::Table&) -> Choice { throw std::runtime_error("no conflict expected"); };
    ASSERT_TRUE(a.Locate("NAME", {"charlie"}));
    // Edited again right after its own post, with and without the check (then the edit uses the
    // row as read): the revision the post returned is the one the next post compares.
    for (int i = 1; i <= 4; ++i) {
        a.SetRevisionCheck(i % 2 == 0);
        a.Edit();
        a.FieldByName("NOTE").SetAsString("note " + std::to_string(i));
        a.Post();
        EXPECT_EQ(Revision("charlie"), 1 + i);
    }
    EXPECT_EQ(Stored("charlie"), "Var|note 4");
    EXPECT_EQ(Revision("alpha"), 1);  // counted per row
    OtherPosts("charlie", "Const", "on top");
    EXPECT_EQ(Revision("charlie"), 6);
    EXPECT_EQ(Stored("charlie"), "Const|on top");
}

}  // namespace
