// The table engine on a PostgreSQL server (a throwaway cluster), against the same engine on a
// table file: addresses, the checks when a server table opens, byte-exact texts, and the row
// order of case-insensitive and exact indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TableFixture.h"
#include "support/PgCluster.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/db/Table.h"
#include "toolkit/db/TableSearch.h"
#include "toolkit/text/Cp932.h"

namespace {

using testutil::Backend;

void PrepareAt(tk::Table& t, const std::string& address, bool readOnly = false) {
    t.SetDatabaseName("");
    t.SetTableName(address);
    t.FieldDefs() = dbtest::Fields();
    t.IndexDefs() = dbtest::Indexes();
    t.SetReadOnly(readOnly);
}

std::string OpenFailure(tk::Table& t) {
    try {
        t.Open();
    } catch (const tk::Exception& e) {
        return e.Message();
    }
    return "(opened)";
}

// Mixed case, single-byte katakana, and double-byte names whose trail bytes are ASCII letters
// ("\x83\x41", "\x83\x61"), a backslash ("\x95\x5c") or a brace ("\x93\xfa").
const std::vector<std::string> kNames = {
    "b",    "B",        "a",        "A",         "ab",        "aB",       "Ab",
    "\xb1", "\x83\x41", "\x83\x61", "x\x83\x41", "X\x83\x61", "\x95\x5c", "\x93\xfa\x96\x7b",
    "_z",   "Z_",
};

class BothBackends : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        std::string why;
        address = testutil::FreshTable(GetParam(), dir.path().string(), &why);
        if (address.empty()) GTEST_SKIP() << why;
    }
    void Create(tk::Table& t) {
        PrepareAt(t, address);
        t.CreateTable();
        t.Open();
    }
    testutil::TempDir dir;
    std::string address;
};

std::vector<std::string> Names(tk::Table& t) {
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("NAME").AsString());
    return out;
}

// The order each index gives, with a range and a master-like exact search on top.
struct Orders {
    std::vector<std::string> byName, byKindName, byKindExact, ranged, found;
    std::vector<long long> skippedIds;
};

Orders ReadOrders(tk::Table& t) {
    Orders o;
    t.SetIndexName("BY_NAME");
    o.byName = Names(t);
    t.SetIndexName("BY_KIND_NAME");
    o.byKindName = Names(t);
    t.SetRange({"var", "a"}, {"var", "b"});  // without case: Var rows from "a" to "b"
    o.ranged = Names(t);
    t.CancelRange();
    t.SetIndexName("BY_KIND_EXACT");
    o.byKindExact = Names(t);
    for (const std::string& n : {"AB", "\x83\x61", "x\x83\x61"})
        o.found.push_back(t.Locate("NAME", {n}, tk::loCaseInsensitive) ? t.FieldByName("NAME").AsString() : "-");
    return o;
}

TEST_P(BothBackends, CaseInsensitiveAndExactOrdersAreTheFileTablesOrders) {
    // The same rows in a table file and in this backend's table give the same orders.
    testutil::TempDir refDir;
    tk::Table ref, t;
    PrepareAt(ref, refDir.file("R.DB"));
    ref.CreateTable();
    ref.Open();
    Create(t);
    for (size_t i = 0; i < kNames.size(); ++i)
        for (tk::Table* x : {&ref, &t}) dbtest::Add(*x, kNames[i], i % 2 ? "Var" : "VAR", "n" + std::to_string(i));
    Orders want = ReadOrders(ref), got = ReadOrders(t);
    EXPECT_EQ(got.byName, want.byName);
    EXPECT_EQ(got.byKindName, want.byKindName);
    EXPECT_EQ(got.byKindExact, want.byKindExact);
    EXPECT_EQ(got.ranged, want.ranged);
    EXPECT_EQ(got.found, want.found);
    // The case rule is the engine's: letters fold, trail bytes of double-byte characters do not
    // (the first match in the exact order: "VAR" before "Var", "Ab" before "ab").
    EXPECT_EQ(got.found, (std::vector<std::string>{"Ab", "\x83\x61", "X\x83\x61"}));
    EXPECT_NE(std::find(got.ranged.begin(), got.ranged.end(), "B"), got.ranged.end());
}

TEST_P(BothBackends, TextsComeBackByteForByte) {
    tk::Table t;
    Create(t);
    std::string every;
    for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
    const std::vector<std::string> notes = {every, "\x82\xa0\x82\xa2 \\ ' \" ? $1 %s", std::string(70000, '\x88')};
    for (const std::string& n : notes) dbtest::Add(t, "n", "k", n);
    t.Close();
    t.Open();
    t.SetIndexName("");
    std::vector<std::string> back;
    for (t.First(); !t.Eof(); t.Next()) back.push_back(t.FieldByName("NOTE").AsString());
    EXPECT_EQ(back, notes);
}

TEST_P(BothBackends, PostsDeletesTransactionsAndSkippedIdsBehaveAlike) {
    tk::Table t, other;
    Create(t);
    PrepareAt(other, address);
    other.Open();
    t.StartTransaction();
    dbtest::Add(t, "one", "k");
    t.SkipAutoIncValue();
    dbtest::Add(t, "two", "k");
    t.StartTransaction();  // counted: only the outer commit commits
    dbtest::Add(t, "three", "k");
    t.Commit();
    EXPECT_TRUE(t.InTransaction());
    t.Commit();
    EXPECT_FALSE(t.InTransaction());
    t.StartTransaction();
    dbtest::Add(t, "gone", "k");
    t.Rollback();
    ASSERT_TRUE(t.Locate("NAME", {"two"}));
    t.Edit();
    t.FieldByName("NAME").SetAsString("TWO");
    t.Post();
    ASSERT_TRUE(t.Locate("NAME", {"one"}));
    t.Delete();
    // The second cursor shares the connection and sees it all.
    other.SetIndexName("BY_NAME");
    std::vector<std::string> ids;
    for (other.First(); !other.Eof(); other.Next())
        ids.push_back(other.FieldByName("NAME").AsString() + "=" + other.FieldByName("ID").AsString());
    EXPECT_EQ(ids, (std::vector<std::string>{"three=4", "TWO=3"}));
    EXPECT_TRUE(other.Exists("NAME", {"two"}, tk::loCaseInsensitive));
    EXPECT_FALSE(other.Exists("NAME", {"two"}));
}

TEST_P(BothBackends, FindingByAPartOfATextAndReadingByKeyGiveTheFileTablesAnswers) {
    testutil::TempDir refDir;
    tk::Table ref, t;
    PrepareAt(ref, refDir.file("R.DB"));
    ref.CreateTable();
    ref.Open();
    Create(t);
    for (size_t i = 0; i < kNames.size(); ++i)
        for (tk::Table* x : {&ref, &t}) dbtest::Add(*x, kNames[i], i % 3 ? "Var" : "vAR", "n" + std::to_string(i));
    auto answers = [](tk::Table& x) {
        tk::ColumnFinder finder;
        finder.Load(x, "NOTE", "KIND;NAME");
        std::vector<std::string> out;
        for (const char* q : {"n1", "N", "5"}) {
            std::vector<std::string> v;
            for (long long key : finder.Find(q).keys)
                out.push_back(tk::ReadRowByKey(x, key, {"NAME", "FLAG"}, v) ? v[0] + "/" + v[1] : "?");
            out.push_back("|");
        }
        EXPECT_TRUE(finder.IsCurrent(x));
        dbtest::Add(x, "later", "k");
        EXPECT_FALSE(finder.IsCurrent(x));
        return out;
    };
    const std::vector<std::string> want = answers(ref);
    EXPECT_EQ(answers(t), want);
    EXPECT_GT(want.size(), kNames.size());
}

INSTANTIATE_TEST_SUITE_P(Backends, BothBackends, ::testing::Values(Backend::File, Backend::Server),
                         [](const auto& info) { return std::string(testutil::BackendName(info.param)); });

TEST(ServerTable, TheServersOwnOrderIsTheCursorsOrder) {
    // The shadow columns hold the cursor's keys, so the server's index order needs no sorting.
    MORVANE_REQUIRE_PG(cluster);
    const std::string address = cluster->Address("own_order");
    tk::Table t;
    PrepareAt(t, address);
    t.CreateTable();
    t.Open();
    for (const std::string& n : kNames) dbtest::Add(t, n, "k");
    t.SetIndexName("BY_NAME");
    std::string cursor;
    for (t.First(); !t.Eof(); t.Next()) cursor += t.FieldByName("ID").AsString() + "\n";
    std::string server;
    ASSERT_EQ(cluster->Sql("SELECT \"ID\" FROM own_order ORDER BY \"NAME#ci\", \"ID\"", &server), 0) << server;
    EXPECT_EQ(server, cursor);
}

TEST(ServerTable, AddressesAreCheckedAndPassTheirOptionsToTheServer) {
    MORVANE_REQUIRE_PG(cluster);
    const std::string base = cluster->Address("addr");
    struct Case {
        std::string address, message;
    } cases[] = {
        {"postgresql://morvane:secret@/morvane?host=" + cluster->Folder() + "&table=addr",
         tk::Utf8ToCp932("パスワード")},
        {base + "&password=secret", tk::Utf8ToCp932("パスワード")},
        {"postgresql://morvane@/morvane?host=" + cluster->Folder(), tk::Utf8ToCp932("テーブル名がありません")},
        {"postgresql://morvane@/morvane?host=" + cluster->Folder() + "&table=bad-name",
         tk::Utf8ToCp932("はテーブル名に使えません")},
        {"postgresql://morvane@/morvane?host=" + cluster->Folder() + "&table=1st",
         tk::Utf8ToCp932("はテーブル名に使えません")},
        {base + "&bogus_option=1", "bogus_option"},  // reaches libpq, which refuses it
        {"postgresql://morvane@/nodb?host=" + cluster->Folder() + "&table=addr", "nodb"},
        {base, tk::Utf8ToCp932("サーバーにそのテーブルがありません")},
        // The server's message names the database in UTF-8; ours holds it in CP932 ("日本").
        {"postgresql://morvane@/%E6%97%A5%E6%9C%AC?host=" + cluster->Folder() + "&table=addr", "\"\x93\xfa\x96\x7b\""},
    };
    for (const Case& c : cases) {
        tk::Table t;
        PrepareAt(t, c.address);
        EXPECT_NE(OpenFailure(t).find(c.message), std::string::npos) << c.address << ": " << OpenFailure(t);
    }
    // A libpq option in the address is in force on the connection.
    tk::Table t;
    PrepareAt(t, base + "&application_name=morvane_probe&sslmode=disable");
    t.CreateTable();
    t.Open();
    std::string n;
    ASSERT_EQ(cluster->Sql("SELECT count(*) FROM pg_stat_activity WHERE application_name='morvane_probe'", &n), 0);
    EXPECT_EQ(n, "1\n");
    // Names split into folder and file at their last "/" join again to the address.
    tk::Table split;
    const size_t sep = base.find_last_of('/');
    split.SetDatabaseName(base.substr(0, sep + 1));
    split.SetTableName(base.substr(sep + 1));
    EXPECT_EQ(split.FilePath(), base);
    EXPECT_TRUE(split.Exists());
    EXPECT_TRUE(tk::IsServerAddress("POSTGRES://h/d?table=x"));
    EXPECT_FALSE(tk::IsServerAddress("postgresql:/h"));
    EXPECT_EQ(tk::DeclarationTableFile(base), base);
}

TEST(ServerTable, OpeningRefusesTablesThatAreNotOursOrNotTheExpectedOne) {
    MORVANE_REQUIRE_PG(cluster);
    std::string out;
    ASSERT_EQ(cluster->Sql("CREATE TABLE plain (\"ID\" bigint GENERATED BY DEFAULT AS IDENTITY, \"NAME\" text)", &out),
              0)
        << out;
    ASSERT_EQ(cluster->Sql("CREATE TABLE odd (\"ID\" bigint GENERATED BY DEFAULT AS IDENTITY, \"a\"\"b\" bytea); "
                           "COMMENT ON COLUMN odd.\"ID\" IS 'INTEGER'; COMMENT ON COLUMN odd.\"a\"\"b\" IS 'MEMOTEXT'",
                           &out),
              0)
        << out;
    for (const char* name : {"plain", "odd"}) {  // columns without types; a name that is no identifier
        tk::Table t;
        t.SetTableName(cluster->Address(name));
        EXPECT_NE(OpenFailure(t).find(tk::Utf8ToCp932("宣言のテーブルではありません")), std::string::npos)
            << OpenFailure(t);
    }
    tk::Table t;
    PrepareAt(t, cluster->Address("plain"));
    t.CreateTable();  // something is there already: left as it is
    EXPECT_NE(OpenFailure(t).find(tk::Utf8ToCp932("宣言のテーブルではありません")), std::string::npos)
        << OpenFailure(t);

    // A table of ours made with other columns fails the check of the expected columns.
    tk::Table narrow;
    narrow.SetTableName(cluster->Address("narrow"));
    narrow.FieldDefs() = {{"ID", tk::FieldType::AutoInc, 0, false}, {"NAME", tk::FieldType::String, 4, false}};
    narrow.CreateTable();
    tk::Table wide;
    PrepareAt(wide, cluster->Address("narrow"));
    EXPECT_NE(OpenFailure(wide).find(tk::Utf8ToCp932("列 NAME VARCHAR(8)")), std::string::npos) << OpenFailure(wide);
    // Opened without expectations, the table's own columns and indexes are taken.
    tk::Table any;
    any.SetTableName(cluster->Address("narrow"));
    any.Open();
    EXPECT_EQ(any.FieldCount(), 2);
    EXPECT_EQ(any.FieldByName("NAME").DataType(), tk::FieldType::String);

    // A read-only cursor can change nothing on the server either.
    tk::Table ro;
    PrepareAt(ro, cluster->Address("ro"));
    ro.CreateTable();
    ro.SetReadOnly(true);
    ro.Open();
    EXPECT_THROW(dbtest::Add(ro, "x", "y"), tk::Exception);
}

TEST(ServerTable, AStatementTheServerRefusesEndsTheTransactionAndTheCountSettles) {
    // On the server a failed statement ends the whole transaction: the failure is reported once,
    // what the transaction wrote is gone, and the next transaction starts afresh.
    MORVANE_REQUIRE_PG(cluster);
    const std::string address = cluster->Address("refusing");
    tk::Table t, other;
    PrepareAt(t, address);
    t.CreateTable();
    t.Open();
    PrepareAt(other, address);
    other.Open();
    dbtest::Add(t, "kept", "k");
    std::string out;
    ASSERT_EQ(cluster->Sql("ALTER TABLE refusing ADD CHECK (\"NAME\" <> 'bad'::bytea)", &out), 0) << out;
    t.StartTransaction();
    t.StartTransaction();
    dbtest::Add(t, "lost", "k");
    EXPECT_THROW(dbtest::Add(t, "bad", "k"), tk::Exception);
    EXPECT_FALSE(t.InTransaction());
    t.Cancel();
    t.Commit();  // settle the count: nothing left to commit
    t.Commit();
    t.StartTransaction();
    dbtest::Add(t, "next", "k");
    t.Commit();
    other.SetIndexName("BY_NAME");
    EXPECT_EQ(Names(other), (std::vector<std::string>{"kept", "next"}));
}

}  // namespace
