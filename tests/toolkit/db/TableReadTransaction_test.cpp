// Read transactions: one snapshot of the file while one lives, ended when it goes or as soon as
// anything on its connection writes.
#include <gtest/gtest.h>

#include <functional>

#include "TableFixture.h"

namespace {

class ReadTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbtest::MakeTable(dir.path());
        dbtest::Prepare(writer, dir.path());
        writer.Open();
        dbtest::Prepare(reader, dir.path(), "T.DB", true);  // a connection of its own
        reader.Open();
    }
    static int Rows(tk::Table& t) {
        t.Refresh();
        return t.RecordCount();
    }
    testutil::TempDir dir;
    tk::Table writer, reader;
};

TEST_F(ReadTransactionTest, ItsCursorsReadOneSnapshotUntilItGoes) {
    {
        tk::Table::ReadTransaction reading(reader);
        tk::Table::ReadTransaction nested(reader);
        EXPECT_EQ(Rows(reader), 5);
        dbtest::Add(writer, "foxtrot", "Var");
        EXPECT_EQ(Rows(reader), 5);
        EXPECT_FALSE(reader.CheckExternalChanges());
        tk::Table other;  // a cursor opened meanwhile on the same connection
        dbtest::Prepare(other, dir.path(), "T.DB", true);
        other.Open();
        EXPECT_EQ(Rows(other), 5);
    }
    EXPECT_EQ(Rows(reader), 6);
    // Not open: nothing to read in, nothing to end.
    tk::Table closed;
    { tk::Table::ReadTransaction none(closed); }
    EXPECT_FALSE(closed.Active());
}

// A write on its connection, or a transaction started there, ends it first: the change is
// committed at once, so that another connection sees it while the reading is still in scope.
TEST_F(ReadTransactionTest, AWriteOrATransactionOnItsConnectionEndsItFirst) {
    tk::Table same;  // shares the writer's connection
    dbtest::Prepare(same, dir.path());
    same.Open();
    struct Case {
        const char* what;
        std::function<void(tk::Table&)> write;
        int rows;  // added
    } cases[] = {
        {"a post", [](tk::Table& t) { dbtest::Add(t, "golf", "Var"); }, 1},
        {"a transaction",
         [](tk::Table& t) {
             t.StartTransaction();
             dbtest::Add(t, "hotel", "Var");
             dbtest::Add(t, "india", "Var");
             t.Commit();
         },
         2},
        {"a delete",
         [](tk::Table& t) {
             t.First();
             t.Delete();
         },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = Rows(reader);
        tk::Table::ReadTransaction reading(same);
        EXPECT_EQ(Rows(same), before);
        c.write(writer);
        EXPECT_FALSE(same.InTransaction());
        EXPECT_EQ(Rows(reader), before + c.rows);
    }
}

}  // namespace
