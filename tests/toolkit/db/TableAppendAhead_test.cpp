// Appends with IDs taken ahead (Table::ReserveAutoIncValues) on a server table: they go out
// without waiting for the server, reads in the transaction see them, the others hear of them
// once at the commit, and a failure among them fails the transaction at the next statement
// that waits for the server, at the commit at the latest.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "TableFixture.h"
#include "support/PgCluster.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/db/Table.h"

namespace {

using dbtest::HearChange;
using dbtest::OpenAt;
using dbtest::Other;

long long AddRow(tk::Table& t, const std::string& name) {
    dbtest::Add(t, name, "Var");
    return t.FieldByName("ID").AsInteger();
}

class AppendAhead : public ::testing::Test {
protected:
    void SetUp() override {
        cluster = testutil::PgCluster::Shared(&why);
        if (!cluster) GTEST_SKIP() << why;
        address = testutil::FreshTable(testutil::Backend::Server, "", &why);
        tk::Table t;
        t.SetDatabaseName("");
        t.SetTableName(address);
        t.FieldDefs() = dbtest::Fields();
        t.IndexDefs() = dbtest::Indexes();
        t.CreateTable();
        table = tk::ServerTableName(address);
    }
    // What the server holds: "ID:NAME:#rev" of every row, in ID order.
    std::string Stored() {
        std::string out;
        EXPECT_EQ(cluster->Sql("SELECT coalesce(string_agg(\"ID\" || ':' || convert_from(\"NAME\", 'SQL_ASCII') || ':' "
                               "|| \"#rev\", ',' ORDER BY \"ID\"), '-') FROM \"" +
                                   table + "\"",
                               &out),
                  0)
            << out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // Another client stores a row with the ID given, as its own explicit value.
    void Intrude(long long id) {
        ASSERT_EQ(cluster->Sql("INSERT INTO \"" + table + "\" (\"ID\", \"NAME\", \"NAME#ci\") VALUES (" +
                               std::to_string(id) + ", 'intruder'::bytea, 'intruder'::bytea)"),
                  0);
    }
    std::string why;
    testutil::PgCluster* cluster = nullptr;
    std::string address, table;
};

TEST_F(AppendAhead, ReadsInTheTransactionSeeTheRowsAndTheRevisionIsTheFirst) {
    tk::Table t, view;
    OpenAt(t, address);
    t.StartTransaction();
    t.ReserveAutoIncValues(3);
    std::vector<long long> ids;
    for (const char* n : {"alpha", "bravo", "charlie"}) ids.push_back(AddRow(t, n));
    EXPECT_EQ(ids, (std::vector<long long>{1, 2, 3}));
    // Another cursor on the same connection reads them before the commit.
    OpenAt(view, address);
    EXPECT_EQ(view.RecordCount(), 3);
    ASSERT_TRUE(view.Locate("NAME", {"BRAVO"}, tk::loCaseInsensitive));  // through the shadow column
    EXPECT_EQ(view.FieldByName("ID").AsInteger(), 2);
    t.Commit();
    EXPECT_EQ(Stored(), "1:alpha:1,2:bravo:1,3:charlie:1");
    // The revision read at the append is the stored one: an edit posts without a conflict.
    ASSERT_TRUE(t.Locate("NAME", {"bravo"}, 0));
    t.Edit();
    t.FieldByName("NOTE").SetAsString("edited");
    EXPECT_NO_THROW(t.Post());
    EXPECT_EQ(Stored(), "1:alpha:1,2:bravo:2,3:charlie:1");
}

// With the table's trigger and without it (then the writer itself tells the others).
class AppendAheadHeard : public AppendAhead, public ::testing::WithParamInterface<bool> {};

TEST_P(AppendAheadHeard, TheOthersHearOfTheRowsOnceAtTheCommit) {
    const bool trigger = GetParam();
    {
        tk::Table first;
        OpenAt(first, address);  // installs the trigger
    }
    if (!trigger) {
        ASSERT_EQ(cluster->Sql("ALTER TABLE \"" + table + "\" DISABLE TRIGGER \"morvane#notify\""), 0);
    }
    tk::Table a, b, c;
    OpenAt(a, address);
    OpenAt(b, Other(address, "b"), true);
    OpenAt(c, Other(address, "c"));
    EXPECT_EQ(b.RecordCount(), 0);
    a.StartTransaction();
    a.ReserveAutoIncValues(3);
    for (const char* n : {"x1", "x2", "x3"}) AddRow(a, n);
    // Another client's commit meanwhile is heard alone.
    EXPECT_EQ(AddRow(c, "witness"), 4);
    ASSERT_TRUE(HearChange(b));
    EXPECT_EQ(b.RecordCount(), 1);
    EXPECT_FALSE(b.CheckExternalChanges());
    a.Commit();
    ASSERT_TRUE(HearChange(b));
    EXPECT_EQ(b.RecordCount(), 4);
    EXPECT_FALSE(b.CheckExternalChanges());
    EXPECT_EQ(Stored(), "1:x1:1,2:x2:1,3:x3:1,4:witness:1");
}

INSTANTIATE_TEST_SUITE_P(Trigger, AppendAheadHeard, ::testing::Bool());

// Where the failure of an append sent ahead shows: at the commit, at a read by another cursor
// on the connection, at an append that waits for its key.
enum class ShowsAt { Commit, Read, WaitingAppend };

class AppendAheadFailure : public AppendAhead, public ::testing::WithParamInterface<ShowsAt> {};

TEST_P(AppendAheadFailure, FailsTheWholeTransactionAndTheConnectionGoesOn) {
    tk::Table t, view;
    OpenAt(t, address);
    OpenAt(view, address);
    t.StartTransaction();
    t.ReserveAutoIncValues(3);
    Intrude(2);  // the second key taken ahead is someone else's row now
    // Nothing waits for the server yet: the appends return.
    EXPECT_EQ(AddRow(t, "one"), 1);
    EXPECT_EQ(AddRow(t, "two"), 2);
    EXPECT_EQ(AddRow(t, "three"), 3);
    switch (GetParam()) {
    case ShowsAt::Commit: EXPECT_THROW(t.Commit(), tk::Exception); break;
    case ShowsAt::Read: EXPECT_THROW(view.Refresh(), tk::Exception); break;
    case ShowsAt::WaitingAppend: EXPECT_THROW(AddRow(t, "four"), tk::Exception); break;
    }
    EXPECT_FALSE(t.InTransaction());
    EXPECT_FALSE(t.ConnectionLost());
    t.Cancel();
    if (GetParam() == ShowsAt::Read) {
        // Heard by another cursor: the transaction's own writes and commit fail with it, so that
        // the rest of its work is not stored outside the transaction.
        EXPECT_THROW(AddRow(t, "refused"), tk::Exception);
        t.Cancel();
        EXPECT_THROW(t.Commit(), tk::Exception);
    } else {
        t.Rollback();
    }
    EXPECT_NO_THROW(t.Commit());  // nothing left to commit
    EXPECT_EQ(Stored(), "2:intruder:1");
    t.Refresh();
    EXPECT_EQ(t.RecordCount(), 1);
    // The connection is back to normal: the next transaction stores its rows.
    t.StartTransaction();
    t.ReserveAutoIncValues(1);
    const long long id = AddRow(t, "after");
    t.Commit();
    EXPECT_EQ(Stored(), "2:intruder:1," + std::to_string(id) + ":after:1");
    EXPECT_EQ(view.RecordCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(Where, AppendAheadFailure,
                         ::testing::Values(ShowsAt::Commit, ShowsAt::Read, ShowsAt::WaitingAppend));

// The commit waits for another client's row of the same key; the wait callback gives up: the
// append is stopped on the server and the transaction is over.
TEST_F(AppendAhead, AWaitGivenUpWhileTheRowsSentAheadWaitEndsTheTransaction) {
    tk::Table a, view, b;
    OpenAt(a, address);
    OpenAt(view, address);
    OpenAt(b, Other(address, "b"));
    b.StartTransaction();
    b.ReserveAutoIncValues(1);
    EXPECT_EQ(AddRow(b, "holder"), 1);
    b.Refresh();  // its row is written, not committed
    ASSERT_EQ(cluster->Sql("SELECT setval(pg_get_serial_sequence('\"" + table + "\"', 'ID'), 1, false)"), 0);
    int calls = 0;
    bool nestedRefused = false;
    a.SetBusyWait(20000, [&] {
        ++calls;
        try {
            view.Refresh();  // the connection is busy with the rows sent ahead
        } catch (const tk::Exception&) {
            nestedRefused = true;
        }
        throw std::runtime_error("given up");
    });
    a.StartTransaction();
    a.ReserveAutoIncValues(1);
    EXPECT_EQ(AddRow(a, "mine"), 1);
    EXPECT_THROW(a.Commit(), std::runtime_error);
    a.SetBusyWait(tk::Table::kDefaultBusyWait);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(nestedRefused);
    EXPECT_FALSE(a.InTransaction());
    b.Commit();
    EXPECT_EQ(Stored(), "1:holder:1");
    a.StartTransaction();
    EXPECT_EQ(AddRow(a, "after"), 2);
    a.Commit();
    EXPECT_EQ(Stored(), "1:holder:1,2:after:1");
}

TEST_F(AppendAhead, RollbackDropsTheRowsSentAhead) {
    tk::Table t;
    OpenAt(t, address);
    t.StartTransaction();
    t.ReserveAutoIncValues(2);
    AddRow(t, "gone1");
    AddRow(t, "gone2");
    t.Rollback();
    EXPECT_FALSE(t.InTransaction());
    EXPECT_EQ(Stored(), "-");
    EXPECT_EQ(t.RecordCount(), 0);
    t.StartTransaction();
    t.ReserveAutoIncValues(1);
    const long long id = AddRow(t, "kept");
    t.Commit();
    EXPECT_EQ(Stored(), std::to_string(id) + ":kept:1");
}

TEST_F(AppendAhead, AConnectionCutWithRowsSentAheadIsLostAndNothingOfThemIsStored) {
    tk::Table t;
    OpenAt(t, address);
    t.StartTransaction();
    t.ReserveAutoIncValues(3);
    AddRow(t, "one");
    // The server ends this client's session, and waits until it has gone.
    ASSERT_EQ(cluster->Sql("SELECT pg_terminate_backend(pid, 20000) FROM pg_stat_activity "
                           "WHERE application_name = 'morvane' AND pid <> pg_backend_pid()"),
              0);
    EXPECT_THROW(
        {
            AddRow(t, "two");
            AddRow(t, "three");
            t.Commit();
        },
        tk::ConnectionLostError);
    EXPECT_TRUE(t.ConnectionLost());
    t.Cancel();
    EXPECT_TRUE(t.Reconnect());
    t.Refresh();
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_EQ(Stored(), "-");
}

}  // namespace
