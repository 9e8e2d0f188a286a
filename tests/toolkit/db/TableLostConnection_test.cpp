// A cursor on a server table whose server stops and starts again: reads by position keep what
// was read, a pending edit survives, and the rows are read again once connected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TableFixture.h"
#include "support/PgCluster.h"
#include "toolkit/Exception.h"
#include "toolkit/db/Table.h"

namespace {

void OpenAt(tk::Table& t, const std::string& address) {
    dbtest::Prepare(t, "", address);
    t.SetIndexName("BY_NAME");
    t.Open();
}

// A server of its own, stopped and started again under an open cursor.
TEST(LostConnection, ReadsByPositionKeepWhatWasReadAndAPendingEditSurvivesTheRestart) {
    std::string why;
    if (!testutil::PgCluster::Shared(&why)) GTEST_SKIP() << why;
    testutil::PgCluster server;
    const std::string address = server.Address("lost");
    tk::Table t;
    dbtest::Prepare(t, "", address);
    t.CreateTable();
    OpenAt(t, address);
    for (const char* n : {"alpha", "bravo", "charlie", "delta"}) dbtest::Add(t, n, "Var");
    t.First();
    ASSERT_EQ(t.RecordCount(), 4);
    tk::Field& name = t.FieldByName("NAME");
    EXPECT_EQ(t.TextAt(0, name), "alpha");  // read before the connection drops
    EXPECT_EQ(t.TextAt(1, name), "bravo");
    const long long keyOfDelta = t.KeyAt(3);
    t.Edit();
    t.FieldByName("NOTE").SetAsString("typed before the restart");

    server.Stop();
    EXPECT_THROW(t.Post(), tk::ConnectionLostError);
    EXPECT_TRUE(t.ConnectionLost());
    EXPECT_EQ(t.State(), tk::DataSetState::Edit);
    EXPECT_EQ(t.FieldByName("NOTE").AsString(), "typed before the restart");
    // What the grids ask while painting never fails: rows read before, an empty row for one
    // never read, the keys and the count as they were.
    std::vector<std::string> painted;
    for (int i = 0; i < 4; ++i) EXPECT_NO_THROW(painted.push_back(t.TextAt(i, name)));
    EXPECT_EQ(painted, (std::vector<std::string>{"alpha", "bravo", "", ""}));
    EXPECT_EQ(t.KeyAt(3), keyOfDelta);
    EXPECT_EQ(t.RecordCount(), 4);
    EXPECT_TRUE(t.RowAt(2).at(1).null);
    EXPECT_FALSE(t.Reconnect());
    EXPECT_EQ(t.FieldByName("NOTE").AsString(), "typed before the restart");

    server.Start();
    // Another client renames a row while this one is away: read again once connected.
    ASSERT_EQ(server.Sql("UPDATE \"lost\" SET \"NAME\" = 'bravo2'::bytea, \"NAME#ci\" = 'bravo2'::bytea, "
                         "\"#rev\" = \"#rev\" + 1 WHERE \"NAME\" = 'bravo'::bytea"),
              0);
    EXPECT_TRUE(t.Reconnect());
    EXPECT_FALSE(t.ConnectionLost());
    EXPECT_EQ(t.State(), tk::DataSetState::Edit);
    t.Post();
    EXPECT_EQ(t.FieldByName("NOTE").AsString(), "typed before the restart");
    EXPECT_EQ(t.FieldByName("NAME").AsString(), "alpha");
    std::vector<std::string> names;
    for (int i = 0; i < t.RecordCount(); ++i) names.push_back(t.TextAt(i, name));
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "bravo2", "charlie", "delta"}));
    std::string note;
    ASSERT_EQ(
        server.Sql("SELECT convert_from(\"NOTE\", 'SQL_ASCII') FROM \"lost\" WHERE \"NAME\" = 'alpha'::bytea", &note),
        0);
    EXPECT_EQ(note, "typed before the restart\n");
}

TEST(LostConnection, RefreshWhileLostKeepsTheRows) {
    std::string why;
    if (!testutil::PgCluster::Shared(&why)) GTEST_SKIP() << why;
    testutil::PgCluster server;
    const std::string address = server.Address("lost2");
    tk::Table t;
    dbtest::Prepare(t, "", address);
    t.CreateTable();
    OpenAt(t, address);
    for (const char* n : {"alpha", "bravo"}) dbtest::Add(t, n, "Var");
    t.Last();
    tk::Field& name = t.FieldByName("NAME");
    EXPECT_EQ(t.TextAt(0, name), "alpha");
    server.Stop();
    // The first statement to fail finds the connection lost; the rows stay as they were.
    EXPECT_NO_THROW(t.Refresh());
    EXPECT_NO_THROW(t.Refresh());
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.RecNo(), 1);
    EXPECT_EQ(name.AsString(), "bravo");
    EXPECT_EQ(t.TextAt(0, name), "alpha");
    server.Start();
    EXPECT_TRUE(t.Reconnect());
    dbtest::Add(t, "charlie", "Var");
    EXPECT_EQ(t.RecordCount(), 3);
}

}  // namespace
