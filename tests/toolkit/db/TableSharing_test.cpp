// One table file shared with other processes: writers that wait for each other, a write that
// fills the disk, and commits made elsewhere that the cursors notice.
#include <gtest/gtest.h>

#include "TableFixture.h"
#include "toolkit/text/Cp932.h"

using namespace tk;
using namespace dbtest;
namespace fs = std::filesystem;

namespace {

struct Recorder : DataObserver {
    int dataSet = 0;
    void DataSetChanged() override { ++dataSet; }
};

}  // namespace

// A write transaction waits while another process holds the write lock, running the wait
// callback, and goes on once the lock is free; with a short wait it fails as locked and
// leaves no transaction behind. The cursor reads inside its transaction before it writes,
// which is where a transaction that takes the lock only at its first write cannot wait.
TEST(TableSharing, AWriterWaitsForAnotherProcessesWriteLock) {
    testutil::TempDir dir;
    MakeTable(dir.path());
    Child holder([&](Child& me) {
        Table t;
        Prepare(t, dir.path());
        t.Open();
        t.StartTransaction();
        Add(t, "other", "Var");
        me.Send('L');  // holding the write lock
        me.Receive();  // until told to commit
        t.Commit();
    });
    ASSERT_EQ(holder.Receive(), 'L');

    Table t;
    Prepare(t, dir.path());
    t.Open();
    t.SetBusyWait(0);
    std::string m;
    try {
        t.StartTransaction();
        t.Locate("NAME", {"Alpha"});
        Add(t, "mine", "Var");
        t.Commit();
    } catch (const Exception& e) {
        m = e.Message();
    }
    EXPECT_NE(m.find(Utf8ToCp932("テーブル \"") + (dir.path() / "T.DB").string() + "\": "), std::string::npos) << m;
    EXPECT_NE(m.find("database is locked"), std::string::npos) << m;
    if (t.State() == DataSetState::Insert) t.Cancel();
    t.Rollback();
    EXPECT_FALSE(t.InTransaction());

    int waits = 0;
    t.SetBusyWait(60000, [&] {
        if (waits++ == 0) holder.Send('C');  // the other process commits while this one waits
    });
    t.StartTransaction();
    EXPECT_TRUE(t.Locate("NAME", {"Alpha"}));
    Add(t, "mine", "Var");
    t.Commit();
    EXPECT_GE(waits, 1);
    EXPECT_TRUE(ExitedCleanly(holder.Wait()));
    t.Refresh();
    EXPECT_EQ(t.RecordCount(), 7);
    EXPECT_TRUE(t.Locate("NAME", {"other"}));
    EXPECT_TRUE(t.Locate("NAME", {"mine"}));
}

// A disk that fills up, in a post (one value too big for the page cache, so SQLite writes
// while the statement runs) or in the outermost commit: the failure says so ("database or
// disk is full" inside the engine's message), SQLite has rolled the transaction back and the
// cursor agrees (no transaction, rows re-read), the remaining Commit and Rollback calls of
// the nesting settle quietly, and the table takes new rows again.
TEST(TableSharing, AFullDiskEndsTheTransactionAndKeepsWhatWasCommitted) {
    testutil::TempDir dir;
    testutil::SmallFileSystem disk(dir.path() / "mnt", "256k");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
    const fs::path mnt = disk.path();
    MakeTable(mnt);
    for (bool inPost : {true, false}) {
        SCOPED_TRACE(inPost ? "fills up in a post" : "fills up in the commit");
        Table t;
        Prepare(t, mnt);
        t.Open();
        t.SetIndexName("BY_NAME");
        ASSERT_EQ(t.RecordCount(), 5);
        std::string m;
        t.StartTransaction();
        t.StartTransaction();  // nested, as an import groups its posts
        try {
            if (inPost) {
                Add(t, "huge", "Var", std::string(40 << 20, 'x'));
            } else {
                for (int i = 0; i < 100; ++i) Add(t, "n" + std::to_string(i), "Var", std::string(6000, 'x'));
                EXPECT_EQ(t.RecordCount(), 105);
                t.Commit();
                t.Commit();
            }
        } catch (const Exception& e) {
            m = e.Message();
        }
        EXPECT_NE(m.find(Utf8ToCp932("テーブル \"") + (mnt / "T.DB").string() + "\": "), std::string::npos) << m;
        EXPECT_NE(m.find("database or disk is full"), std::string::npos) << m;
        EXPECT_FALSE(t.InTransaction());
        if (inPost) {
            EXPECT_EQ(t.State(), DataSetState::Insert);  // the row stays in the buffer, unposted
            t.Cancel();
            EXPECT_NO_THROW(t.Commit());
            EXPECT_NO_THROW(t.Commit());
        }
        EXPECT_NO_THROW(t.Rollback());
        EXPECT_FALSE(t.InTransaction());
        EXPECT_EQ(t.RecordCount(), 5);  // re-read: the rolled-back rows are gone here too
        {
            Table fresh;
            Prepare(fresh, mnt);
            fresh.Open();
            EXPECT_EQ(fresh.RecordCount(), 5);
        }
        t.StartTransaction();
        Add(t, "again", "Var");
        t.Commit();
        EXPECT_FALSE(t.InTransaction());
        EXPECT_TRUE(t.Locate("NAME", {"again"}));
        t.Delete();
    }
}

// Committed rows that the full disk keeps in the log: closing cannot take the log into the
// file (the file would grow), so the file alone is left half-way; a new connection reads the
// table whole through the log, with every committed row.
TEST(TableSharing, ATableWhoseLogCouldNotBeTakenInOpensWithEveryCommittedRow) {
    testutil::TempDir dir;
    testutil::SmallFileSystem disk(dir.path() / "mnt", "512k");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
    const fs::path mnt = disk.path();
    MakeTable(mnt);
    int committed = 5;
    {
        Table t;
        Prepare(t, mnt);
        t.Open();
        try {
            for (int i = 0; i < 1000; ++i) {
                t.StartTransaction();
                Add(t, "n" + std::to_string(i), "Var", std::string(3000, 'x'));
                t.Commit();
                ++committed;
            }
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find("database or disk is full"), std::string::npos) << e.Message();
        }
        if (t.State() == DataSetState::Insert) t.Cancel();
        if (t.InTransaction()) t.Rollback();
    }
    ASSERT_GT(committed, 5);
    ASSERT_TRUE(fs::exists(mnt / "T.DB-wal"));
    for (bool readOnly : {true, false}) {
        Table reopened;
        Prepare(reopened, mnt, "T.DB", readOnly);
        reopened.Open();
        EXPECT_EQ(reopened.RecordCount(), committed);
    }
}

// Rows appended by another process: every cursor notices once, re-reads keeping its row, and
// an edit pending on a detail cursor stays pending with its buffer, also when the master is
// told about the change.
TEST(TableSharing, CommitsOfAnotherProcessAreNoticedWithoutTouchingEdits) {
    testutil::TempDir dir;
    MakeTable(dir.path());
    Child appender([&](Child& me) {
        me.Receive();
        Table t;
        Prepare(t, dir.path());
        t.Open();
        t.StartTransaction();
        for (const char* n : {"foxtrot", "golf", "hotel"}) Add(t, n, "Var");
        t.Commit();
        t.Close();
        me.Send('D');
        me.Receive();
    });

    Table view, master, detail;
    for (Table* c : {&view, &master, &detail}) {
        Prepare(*c, dir.path());
        c->Open();
    }
    view.SetIndexName("BY_NAME");
    ASSERT_TRUE(view.Locate("NAME", {"charlie"}));
    const long long viewId = view.FieldByName("ID").AsInteger();
    Recorder viewEvents;
    DataSource viewSource(&view);
    viewSource.Attach(&viewEvents);

    master.SetIndexName("BY_KIND_NAME");
    master.Last();  // a "Var" row
    DataSource masterSource(&master);
    detail.SetIndexName("BY_KIND_NAME");
    detail.SetMasterSource(&masterSource);
    detail.SetMasterFields("KIND");
    detail.First();
    ASSERT_EQ(detail.RecordCount(), 4);
    const long long detailId = detail.FieldByName("ID").AsInteger();
    detail.Edit();
    detail.FieldByName("NOTE").SetAsString("typed, not posted");
    Recorder detailEvents;
    DataSource detailSource(&detail);
    detailSource.Attach(&detailEvents);

    EXPECT_FALSE(view.CheckExternalChanges());
    appender.Send('A');
    ASSERT_EQ(appender.Receive(), 'D');

    EXPECT_TRUE(view.CheckExternalChanges());
    EXPECT_EQ(viewEvents.dataSet, 1);
    EXPECT_FALSE(view.CheckExternalChanges());  // once per change
    EXPECT_EQ(view.RecordCount(), 8);
    EXPECT_EQ(view.FieldByName("ID").AsInteger(), viewId);
    EXPECT_EQ(view.FieldByName("NAME").AsString(), "charlie");

    EXPECT_TRUE(master.CheckExternalChanges());  // tells the detail through the master link
    EXPECT_TRUE(detail.CheckExternalChanges());
    EXPECT_EQ(detail.State(), DataSetState::Edit);
    EXPECT_TRUE(detail.Modified());
    EXPECT_EQ(detail.FieldByName("NOTE").AsString(), "typed, not posted");
    EXPECT_EQ(detail.FieldByName("ID").AsInteger(), detailId);
    EXPECT_EQ(detailEvents.dataSet, 0);

    detail.Post();
    EXPECT_EQ(detail.RecordCount(), 7);  // the appended rows of its kind, after the post
    EXPECT_EQ(detail.FieldByName("ID").AsInteger(), detailId);
    EXPECT_EQ(detail.FieldByName("NOTE").AsString(), "typed, not posted");
    appender.Send('Q');
    EXPECT_TRUE(ExitedCleanly(appender.Wait()));
    viewSource.Detach(&viewEvents);
    detailSource.Detach(&detailEvents);
    detail.SetMasterSource(nullptr);
}

// Edit reads the row afresh unless it was read inside the write transaction still open: a row
// read in an earlier transaction (or outside one) may have been changed by another process
// before this transaction took the write lock, and editing it must start from that change.
TEST(TableSharing, EditStartsFromAnotherProcessesChangeMadeBetweenTransactions) {
    testutil::TempDir dir;
    MakeTable(dir.path());
    Table t;
    Prepare(t, dir.path());
    t.Open();
    auto changeElsewhere = [&](const std::string& note) {
        Child other([&](Child&) {
            Table o;
            Prepare(o, dir.path());
            o.Open();
            ASSERT_TRUE(o.Locate("NAME", {"Alpha"}));
            o.Edit();
            o.FieldByName("NOTE").SetAsString(note);
            o.Post();
        });
        ASSERT_TRUE(ExitedCleanly(other.Wait()));
    };
    for (bool readInTransaction : {false, true}) {
        SCOPED_TRACE(readInTransaction);
        if (readInTransaction) t.StartTransaction();
        ASSERT_TRUE(t.Locate("NAME", {"Alpha"}));
        if (readInTransaction) t.Commit();
        const std::string note = readInTransaction ? "second" : "first";
        changeElsewhere(note);
        t.StartTransaction();
        t.Edit();
        EXPECT_EQ(t.FieldByName("NOTE").AsString(), note);
        t.FieldByName("KIND").SetAsString("Type");
        t.Post();
        t.Commit();
        EXPECT_EQ(t.FieldByName("NOTE").AsString(), note);
    }
    // Read and edited inside one transaction: the row as read, which nobody else could change.
    t.StartTransaction();
    ASSERT_TRUE(t.Locate("NAME", {"Alpha"}));
    t.Edit();
    EXPECT_EQ(t.FieldByName("NOTE").AsString(), "second");
    t.Cancel();
    t.Commit();
}
