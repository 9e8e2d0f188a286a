// The connection to a server table as several clients see it: change notifications between
// clients, a server that restarts under an open cursor, the wait for another client's row
// lock, and passwords. Each test runs on a real, throwaway cluster.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TableFixture.h"
#include "support/PgCluster.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/db/Table.h"
#include "toolkit/text/Cp932.h"

namespace {

void PrepareAt(tk::Table& t, const std::string& address, bool readOnly = false) {
    dbtest::Prepare(t, "", address, readOnly);
}

using dbtest::HearChange;
using dbtest::OpenAt;
using dbtest::Other;

std::vector<std::string> Names(tk::Table& t) {
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("NAME").AsString());
    return out;
}

std::string SqlOut(testutil::PgCluster* cluster, const std::string& sql) {
    std::string out;
    EXPECT_EQ(cluster->Sql(sql, &out), 0) << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class ServerConnection : public ::testing::Test {
protected:
    void SetUp() override {
        cluster = testutil::PgCluster::Shared(&why);
        if (!cluster) GTEST_SKIP() << why;
        address = testutil::FreshTable(testutil::Backend::Server, "", &why);
        tk::Table t;
        PrepareAt(t, address);
        t.CreateTable();
        table = tk::ServerTableName(address);
    }
    std::string why;
    testutil::PgCluster* cluster = nullptr;
    std::string address, table;
};

// ---- change notifications ----

TEST_F(ServerConnection, PostOnOneClientReachesTheOtherButNotItself) {
    tk::Table a, b;
    OpenAt(a, address);
    OpenAt(b, Other(address, "b"), true);  // a reader listens too
    ASSERT_GE(b.ChangeNotifySocket(), 0);
    EXPECT_EQ(b.RecordCount(), 0);

    dbtest::Add(a, "one", "Var");
    EXPECT_FALSE(a.CheckExternalChanges());  // its own post, heard before the post returned
    ASSERT_TRUE(HearChange(b));
    EXPECT_EQ(Names(b), std::vector<std::string>{"one"});

    a.First();
    a.Edit();
    a.FieldByName("NOTE").SetAsString("edited");
    a.Post();
    EXPECT_FALSE(a.CheckExternalChanges());
    ASSERT_TRUE(HearChange(b));
    b.First();
    EXPECT_EQ(b.FieldByName("NOTE").AsString(), "edited");

    a.Delete();
    ASSERT_TRUE(HearChange(b));
    EXPECT_EQ(b.RecordCount(), 0);
    EXPECT_FALSE(b.CheckExternalChanges());  // once per change
}

// A file's transaction of an import: nothing is heard of it before it commits (another
// client's commit in the meantime is heard alone), and it is heard once when it does.
TEST_F(ServerConnection, TransactionIsHeardOnceAtCommit) {
    tk::Table a, b, c;
    OpenAt(a, address);
    OpenAt(b, Other(address, "b"));
    OpenAt(c, Other(address, "c"));
    EXPECT_EQ(b.RecordCount(), 0);
    a.StartTransaction();
    for (const char* n : {"x1", "x2", "x3"}) dbtest::Add(a, n, "Var");

    dbtest::Add(c, "witness", "Var");
    ASSERT_TRUE(HearChange(b));
    EXPECT_EQ(Names(b), std::vector<std::string>{"witness"});
    EXPECT_FALSE(b.CheckExternalChanges());

    a.Commit();
    ASSERT_TRUE(HearChange(b));
    EXPECT_EQ(b.RecordCount(), 4);
    EXPECT_FALSE(b.CheckExternalChanges());
}

// Whoever writes is heard, through the table's trigger: here a psql session.
TEST_F(ServerConnection, WriteOfAnotherProgramIsHeard) {
    tk::Table a, b;
    OpenAt(a, address);
    dbtest::Add(a, "one", "Var");
    OpenAt(b, Other(address, "b"), true);
    EXPECT_EQ(b.RecordCount(), 1);
    SqlOut(cluster, "UPDATE \"" + table + "\" SET \"NOTE\" = 'by psql'::bytea");
    ASSERT_TRUE(HearChange(b));
    b.First();
    EXPECT_EQ(b.FieldByName("NOTE").AsString(), "by psql");
}

// A table made before there was a trigger gets one when its owner opens it for writing; a
// writer that may not add one tells the others itself, after a post and at a commit.
TEST_F(ServerConnection, TableWithoutTriggerGetsOneOrItsWritersNotify) {
    const std::string triggers =
        "SELECT count(*) FROM pg_trigger WHERE tgrelid = '\"" + table + "\"'::regclass AND tgname = 'morvane#notify'";
    {
        tk::Table a;
        OpenAt(a, address);
    }
    ASSERT_EQ(SqlOut(cluster, triggers), "1");
    SqlOut(cluster, "DROP TRIGGER \"morvane#notify\" ON \"" + table + "\"");
    {
        tk::Table reader;
        OpenAt(reader, address, true);  // a reader changes nothing
    }
    EXPECT_EQ(SqlOut(cluster, triggers), "0");
    {
        tk::Table a;
        OpenAt(a, address);
    }
    EXPECT_EQ(SqlOut(cluster, triggers), "1");
    {
        // One disabled on purpose stays so; the writer tells the others itself.
        SqlOut(cluster, "ALTER TABLE \"" + table + "\" DISABLE TRIGGER \"morvane#notify\"");
        tk::Table a, b;
        OpenAt(a, address);
        OpenAt(b, Other(address, "b"), true);
        EXPECT_EQ(b.RecordCount(), 0);
        dbtest::Add(a, "x", "Var");
        ASSERT_TRUE(HearChange(b));
        a.Delete();
        ASSERT_TRUE(HearChange(b));
        EXPECT_EQ(b.RecordCount(), 0);
        EXPECT_EQ(SqlOut(cluster, "SELECT tgenabled FROM pg_trigger WHERE tgrelid = '\"" + table +
                                      "\"'::regclass AND tgname = 'morvane#notify'"),
                  "D");
    }

    SqlOut(cluster, "DROP TRIGGER \"morvane#notify\" ON \"" + table + "\"");
    SqlOut(cluster,
           "DO $$BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'e1writer') THEN "
           "CREATE ROLE e1writer LOGIN; END IF; END$$");
    SqlOut(cluster, "GRANT SELECT, INSERT, UPDATE, DELETE ON \"" + table +
                        "\" TO e1writer; GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO e1writer");
    std::string writerAddress = address;
    writerAddress.replace(writerAddress.find("morvane@"), 8, "e1writer@");
    tk::Table w, b;
    OpenAt(w, writerAddress);
    OpenAt(b, Other(address, "b"), true);
    EXPECT_EQ(b.RecordCount(), 0);
    dbtest::Add(w, "alone", "Var");
    ASSERT_TRUE(HearChange(b));
    EXPECT_EQ(b.RecordCount(), 1);
    w.StartTransaction();
    dbtest::Add(w, "in", "Var");
    dbtest::Add(w, "one", "Var");
    w.Commit();
    ASSERT_TRUE(HearChange(b));
    EXPECT_EQ(b.RecordCount(), 3);
    EXPECT_FALSE(b.CheckExternalChanges());
    EXPECT_EQ(SqlOut(cluster, triggers), "0");
}

// ---- the wait for another client's row lock ----

TEST_F(ServerConnection, WaitForRowLockCallsBackTimesOutAndCancels) {
    tk::Table a, b;
    OpenAt(a, address);
    dbtest::Add(a, "row", "Var");
    OpenAt(b, Other(address, "b"));
    b.StartTransaction();
    b.First();
    b.Edit();
    b.FieldByName("KIND").SetAsString("Const");
    b.Post();  // holds the row's lock until it commits

    struct Case {
        const char* name;
        int throwAfter;  // calls before the callback throws; 0: never
    };
    for (const Case& c : {Case{"times out", 0}, Case{"callback throws", 3}}) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        a.SetBusyWait(700, [&] {
            ++calls;
            if (c.throwAfter && calls == c.throwAfter) throw std::runtime_error("stop waiting");
        });
        a.First();
        a.Edit();
        a.FieldByName("NOTE").SetAsString("mine");
        bool timedOut = false, stopped = false;
        try {
            a.Post();
        } catch (const std::runtime_error&) {
            stopped = true;
        } catch (const tk::Exception& e) {
            timedOut = true;
            EXPECT_NE(e.Message().find(tk::Utf8ToCp932("700 ミリ秒待ちました")), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find(table), std::string::npos) << e.Message();
        }
        if (c.throwAfter) {
            EXPECT_TRUE(stopped);
            EXPECT_EQ(calls, c.throwAfter);
        } else {
            EXPECT_TRUE(timedOut);
            EXPECT_GE(calls, 3);  // about every 100 ms of 700
        }
        EXPECT_EQ(a.State(), tk::DataSetState::Edit);
        a.Cancel();
        EXPECT_FALSE(a.ConnectionLost());
    }
    a.SetBusyWait(tk::Table::kDefaultBusyWait);  // the callback's variables go
    // The cancelled statement left the other client's lock and transaction alone, and this
    // connection works on.
    EXPECT_TRUE(b.InTransaction());
    EXPECT_EQ(SqlOut(cluster,
                     "SELECT count(*) FROM pg_locks l JOIN pg_stat_activity s ON s.pid = l.pid "
                     "WHERE s.application_name = 'b' AND l.locktype = 'transactionid' AND l.granted"),
              "1");
    b.Commit();
    ASSERT_TRUE(HearChange(a));
    a.First();
    EXPECT_EQ(a.FieldByName("KIND").AsString(), "Const");
    a.Edit();
    a.FieldByName("NOTE").SetAsString("mine");
    a.Post();
    a.Refresh();
    EXPECT_EQ(a.FieldByName("NOTE").AsString(), "mine");
}

// The wait callback may run the event loop, and a grid there read rows: that statement on the
// waiting connection is refused, and the waiting one, its transaction and the count go on.
TEST_F(ServerConnection, StatementInsideTheWaitCallbackLeavesTheWaitingOneAlone) {
    tk::Table a, view, b;
    OpenAt(a, address);
    dbtest::Add(a, "row", "Var");
    OpenAt(view, address);  // the same connection as a
    OpenAt(b, Other(address, "b"));
    b.StartTransaction();
    b.First();
    b.Edit();
    b.FieldByName("KIND").SetAsString("Const");
    b.Post();

    a.SetRevisionCheck(false);  // writes over b's change once b lets go
    bool nestedRefused = false;
    int calls = 0;
    a.SetBusyWait(20000, [&] {
        if (++calls > 1) return;
        try {
            view.Refresh();
        } catch (const tk::Exception&) {
            nestedRefused = true;
        }
        b.Commit();
    });
    a.StartTransaction();
    dbtest::Add(a, "mine", "Var");
    a.First();
    a.Edit();
    a.FieldByName("NOTE").SetAsString("after the wait");
    a.Post();
    a.SetBusyWait(tk::Table::kDefaultBusyWait);
    EXPECT_GE(calls, 1);
    EXPECT_TRUE(nestedRefused);
    EXPECT_TRUE(a.InTransaction());
    a.Commit();
    EXPECT_EQ(SqlOut(cluster, "SELECT count(*) FROM pg_stat_activity WHERE state LIKE 'idle in transaction%'"), "0");
    EXPECT_EQ(SqlOut(cluster, "SELECT convert_from(\"NOTE\", 'UTF8') || ' ' || (SELECT count(*) FROM \"" + table +
                                  "\") FROM \"" + table + "\" WHERE \"NAME\" = 'row'::bytea"),
              "after the wait 2");
}

// ---- a cluster of its own: restarts and passwords ----

// A cluster for these tests alone, since they stop it and change its authentication.
testutil::PgCluster* OwnCluster() {
    static std::unique_ptr<testutil::PgCluster> cluster;
    if (!cluster && !testutil::PgCluster::BinDir().empty()) cluster = std::make_unique<testutil::PgCluster>();
    return cluster.get();
}

// Start() on a running cluster fails; the tests leave it running.
struct RunningAgain {
    testutil::PgCluster* c;
    bool stopped = false;
    void Stop() {
        c->Stop();
        stopped = true;
    }
    void Start() {
        c->Start();
        stopped = false;
    }
    ~RunningAgain() {
        if (stopped) c->Start();
    }
};

testutil::PgCluster* OwnRunningCluster() {
    testutil::PgCluster* c = OwnCluster();
    if (c && c->ServerPid() == 0) c->Start();
    return c;
}

std::string NewTable(testutil::PgCluster* c, const std::string& name) {
    const std::string address = c->Address(name);
    tk::Table t;
    PrepareAt(t, address);
    t.CreateTable();
    t.Open();
    dbtest::Add(t, "one", "Var");
    dbtest::Add(t, "two", "Var");
    return address;
}

bool IsLostMessage(const std::string& msg, const std::string& table) {
    return msg.find(tk::Utf8ToCp932("サーバーとの接続が切れました")) != std::string::npos &&
           msg.find(table) != std::string::npos;
}

// The connection drops in the middle of an edit, by a server restart or by the session's
// backend being killed; the post fails, the edit stays pending, and the retried post writes it.
TEST(ServerRestart, PendingEditSurvivesADroppedConnectionAndPostsAfterIt) {
    testutil::PgCluster* c = OwnRunningCluster();
    if (!c) GTEST_SKIP() << "the PostgreSQL server's programs are missing";
    RunningAgain server{c};
    const std::string address = NewTable(c, "dropped_edit");
    struct Case {
        const char* name;
        std::function<void()> drop;
    };
    const Case cases[] = {
        {"restart",
         [&] {
             server.Stop();
             server.Start();
         }},
        {"backend killed",
         [&] {
             SqlOut(c, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'victim'");
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        tk::Table t;
        OpenAt(t, Other(address, "victim"));
        t.First();
        t.Edit();
        const std::string typed = std::string("typed, ") + k.name;
        t.FieldByName("NOTE").SetAsString(typed);

        k.drop();
        try {
            t.Post();
            FAIL() << "posted through a dropped connection";
        } catch (const tk::ConnectionLostError& e) {
            EXPECT_TRUE(IsLostMessage(e.Message(), "dropped_edit")) << e.Message();
        }
        EXPECT_TRUE(t.ConnectionLost());
        EXPECT_EQ(t.ChangeNotifySocket(), -1);
        EXPECT_EQ(t.State(), tk::DataSetState::Edit);
        EXPECT_EQ(t.FieldByName("NOTE").AsString(), typed);

        t.Post();  // the retried post connects again
        EXPECT_FALSE(t.ConnectionLost());
        EXPECT_GE(t.ChangeNotifySocket(), 0);
        EXPECT_EQ(SqlOut(c, "SELECT convert_from(\"NOTE\", 'UTF8') FROM dropped_edit WHERE \"NAME\" = 'one'::bytea"),
                  typed);
    }
}

// A restart between statements: the server's goodbye makes the socket readable, the poll
// marks the connection lost, the rows read stay readable by position while the server is
// away, and Reconnect brings everything back, including the notifications.
TEST(ServerRestart, IdleConnectionNoticesTheRestartAndReconnects) {
    testutil::PgCluster* c = OwnRunningCluster();
    if (!c) GTEST_SKIP() << "the PostgreSQL server's programs are missing";
    RunningAgain server{c};
    const std::string address = NewTable(c, "restart_idle");
    tk::Table t, other;
    OpenAt(t, address);
    ASSERT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.TextAt(1, t.FieldByName("NAME")), "two");  // painted once
    const int socket = t.ChangeNotifySocket();
    ASSERT_GE(socket, 0);

    server.Stop();
    pollfd p{socket, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1);
    for (int i = 0; i < 3 && !t.ConnectionLost(); ++i) EXPECT_FALSE(t.CheckExternalChanges());
    EXPECT_TRUE(t.ConnectionLost());
    EXPECT_EQ(t.ChangeNotifySocket(), -1);
    // While the server is away, what was read stays readable by position.
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.TextAt(1, t.FieldByName("NAME")), "two");
    EXPECT_FALSE(t.Reconnect());
    try {
        t.Edit();  // on the first row; reads the row afresh: tries to connect once, and fails at once
        FAIL() << "read from a stopped server";
    } catch (const tk::ConnectionLostError& e) {
        EXPECT_TRUE(IsLostMessage(e.Message(), "restart_idle")) << e.Message();
    }
    EXPECT_TRUE(t.ConnectionLost());
    EXPECT_EQ(t.State(), tk::DataSetState::Browse);

    server.Start();
    ASSERT_TRUE(t.Reconnect());
    EXPECT_FALSE(t.ConnectionLost());
    t.Edit();
    t.FieldByName("NOTE").SetAsString("while away");
    t.Post();
    EXPECT_TRUE(t.CheckExternalChanges());  // everyone reads again
    EXPECT_EQ(Names(t), (std::vector<std::string>{"one", "two"}));
    t.First();
    EXPECT_EQ(t.FieldByName("NOTE").AsString(), "while away");
    OpenAt(other, Other(address, "other"));
    dbtest::Add(other, "three", "Var");
    ASSERT_TRUE(HearChange(t));
    EXPECT_EQ(t.RecordCount(), 3);
}

// A transaction open when the connection drops is gone: the count settles, and the next
// transaction runs on the new session.
TEST(ServerRestart, OpenTransactionIsGoneAfterALoss) {
    testutil::PgCluster* c = OwnRunningCluster();
    if (!c) GTEST_SKIP() << "the PostgreSQL server's programs are missing";
    RunningAgain server{c};
    const std::string address = NewTable(c, "restart_txn");
    tk::Table t;
    OpenAt(t, Other(address, "victim"));
    t.StartTransaction();
    dbtest::Add(t, "lost", "Var");
    server.Stop();
    server.Start();
    EXPECT_THROW(dbtest::Add(t, "after", "Var"), tk::ConnectionLostError);
    t.Cancel();
    EXPECT_FALSE(t.InTransaction());
    t.Commit();  // settles the caller's count only
    t.StartTransaction();
    dbtest::Add(t, "again", "Var");
    t.Commit();

    // A rollback (as in a failure's cleanup) over a dropped connection does not fail: the
    // transaction went with the session.
    t.StartTransaction();
    dbtest::Add(t, "gone too", "Var");
    SqlOut(c, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'victim'");
    EXPECT_NO_THROW(t.Rollback());
    EXPECT_FALSE(t.InTransaction());
    EXPECT_TRUE(t.ConnectionLost());
    t.Refresh();  // shows what was read while lost, and reads again after the reconnect
    ASSERT_TRUE(t.Reconnect());
    EXPECT_EQ(Names(t), (std::vector<std::string>{"one", "two", "again"}));
}

// The loss found by a read of another cursor on the same connection: the transaction's owner
// hears of it at its next write or at its commit, instead of writing on outside a transaction
// once the connection is back.
TEST(ServerRestart, ATransactionLostUnderAnotherCursorsReadIsToldToItsOwner) {
    testutil::PgCluster* c = OwnRunningCluster();
    if (!c) GTEST_SKIP() << "the PostgreSQL server's programs are missing";
    RunningAgain server{c};
    const std::string address = NewTable(c, "restart_owner");
    for (const bool commitNext : {false, true}) {
        SCOPED_TRACE(commitNext ? "the owner commits next" : "the owner writes next");
        tk::Table owner, reader;
        OpenAt(owner, Other(address, "owner"));
        OpenAt(reader, Other(address, "owner"));  // the same connection
        owner.StartTransaction();
        dbtest::Add(owner, commitNext ? "lostC" : "lostW", "Var");
        SqlOut(c, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'owner'");
        EXPECT_THROW(reader.Exists("NAME", {"one"}), tk::ConnectionLostError);
        if (commitNext) {
            EXPECT_THROW(owner.Commit(), tk::ConnectionLostError);
        } else {
            EXPECT_THROW(dbtest::Add(owner, "after", "Var"), tk::ConnectionLostError);
            owner.Cancel();
            owner.Rollback();
        }
        EXPECT_FALSE(owner.InTransaction());
        owner.StartTransaction();  // told once: the next transaction works
        dbtest::Add(owner, commitNext ? "againC" : "againW", "Var");
        owner.Commit();
    }
    tk::Table check;
    OpenAt(check, Other(address, "check"));
    EXPECT_EQ(Names(check), (std::vector<std::string>{"one", "two", "againW", "againC"}));
}

// ---- passwords ----

class ServerPassword : public ::testing::Test {
protected:
    static constexpr const char* kPassword = "Pw-e1-7f3Kq";
    void SetUp() override {
        c = OwnRunningCluster();
        if (!c) GTEST_SKIP() << "the PostgreSQL server's programs are missing";
        // Only what the test gives: no password file, no password in the environment.
        unsetenv("PGPASSWORD");
        setenv("PGPASSFILE", (c->Folder() + "/no-such-pgpass").c_str(), 1);
        static bool set = false;
        if (!set) {
            const std::string hba = c->DataDir() + "/pg_hba.conf";
            std::string rest = testutil::ReadFile(hba);
            std::ofstream(hba) << "local all pwuser scram-sha-256\n" << rest;
            SqlOut(c, "SET password_encryption = 'scram-sha-256'; CREATE ROLE pwuser LOGIN PASSWORD '" +
                          std::string(kPassword) + "'; GRANT CREATE ON SCHEMA public TO pwuser");
            SqlOut(c, "SELECT pg_reload_conf()");
            set = true;
        }
        address = "postgresql://pwuser@/morvane?host=" + c->Folder() + "&table=pw_" + std::to_string(++count);
    }
    void TearDown() override {
        if (!address.empty()) tk::SetSessionPassword(address, std::string());
    }
    // What creating and opening the table gives: "" when it opened, else the exception's kind
    // and message.
    std::string Attempt() {
        try {
            tk::Table t;
            PrepareAt(t, address);
            t.CreateTable();
            t.Open();
            return "";
        } catch (const tk::PasswordNeededError& e) {
            return "password: " + e.Message();
        } catch (const tk::Exception& e) {
            return "other: " + e.Message();
        }
    }
    testutil::PgCluster* c = nullptr;
    std::string address;
    static inline int count = 0;
};

TEST_F(ServerPassword, AskedRefusedAndGiven) {
    struct Case {
        const char* given;  // the session password, or nullptr
        bool opens;
    };
    for (const Case& k : {Case{nullptr, false}, Case{"wrong-password-x", false}, Case{kPassword, true}}) {
        SCOPED_TRACE(k.given ? k.given : "(none)");
        tk::SetSessionPassword(address, k.given ? k.given : "");
        const std::string got = Attempt();
        if (k.opens) {
            EXPECT_EQ(got, "");
        } else {
            EXPECT_EQ(got.rfind("password: ", 0), 0u) << got;
            EXPECT_NE(got.find("pw_"), std::string::npos) << got;  // names the table
        }
        EXPECT_EQ(got.find(kPassword), std::string::npos);
        EXPECT_EQ(got.find("wrong-password-x"), std::string::npos);
    }
    // Exists asks the server first, so false means the server answered.
    tk::SetSessionPassword(address, std::string());
    tk::Table probe;
    PrepareAt(probe, address + "_missing");
    EXPECT_THROW(probe.Exists(), tk::PasswordNeededError);
    tk::SetSessionPassword(address, kPassword);  // any table on that server, database and user
    EXPECT_FALSE(probe.Exists());
    PrepareAt(probe, address);
    EXPECT_TRUE(probe.Exists());
}

TEST(ServerTableExists, FalseOnlyWhenTheServerSaysSo) {
    testutil::PgCluster* c = OwnRunningCluster();
    if (!c) GTEST_SKIP() << "the PostgreSQL server's programs are missing";
    const std::string there = NewTable(c, "exists_there");
    tk::Table t;
    PrepareAt(t, there);
    EXPECT_TRUE(t.Exists());
    PrepareAt(t, c->Address("exists_missing"));
    EXPECT_FALSE(t.Exists());
    PrepareAt(t, "postgresql://morvane@/morvane?host=" + c->Folder() + "/no-server-here&table=exists_there");
    EXPECT_THROW(t.Exists(), tk::Exception);
}

}  // namespace
