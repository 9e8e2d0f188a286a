// The table file on disk: what stands at the path, refused opens that must change nothing,
// and creation that leaves a whole table or nothing, also under kills and races.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

#include <sys/stat.h>

#include "TableFixture.h"
#include "toolkit/db/TableFile.h"
#include "toolkit/text/Cp932.h"

using namespace tk;
using namespace dbtest;
namespace fs = std::filesystem;

namespace {

// The failure's message in UTF-8, to be compared with the texts below.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return Cp932ToUtf8(e.Message());
    }
    return "(no failure)";
}

// Writes a database that is not one of ours, through SQLite itself.
void WriteForeignDatabase(const fs::path& path, bool wal) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string sql = std::string(wal ? "PRAGMA journal_mode=WAL;" : "") +
                      "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
                      "INSERT INTO notes(body) VALUES('kept as it is');";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
}

// The same with committed changes still in its log beside it (as left by its program when
// it stops without taking the log in).
void WriteForeignDatabaseWithLog(const fs::path& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO notes(body) VALUES('only in the log');", nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    ASSERT_GT(fs::file_size(path.string() + "-wal"), 0u);
}

// Every file of a folder with its bytes, but SQLite's shared-memory index, which any reader
// of a logged database may rebuild.
std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const std::string& name : Listing(folder))
        if (fs::is_regular_file(folder / name))
            out[name] =
                name.size() > 4 && name.substr(name.size() - 4) == "-shm" ? "" : testutil::ReadFile(folder / name);
    return out;
}

void SetJournalMode(const fs::path& path, const char* mode) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, (std::string("PRAGMA journal_mode=") + mode).c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
}

// What a path is, without following it: kind and, for a link, its target.
std::string Describe(const fs::path& p) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) return "absent";
    if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(p).string();
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISDIR(st.st_mode)) return "folder with " + std::to_string(Listing(p).size()) + " entries";
    if (S_ISREG(st.st_mode)) return "file of " + std::to_string(st.st_size) + " bytes";
    return "other";
}

bool OpensAsCompleteTable(const fs::path& folder, const std::string& file) {
    Table t;
    Prepare(t, folder, file);  // expects every column and index
    t.Open();
    t.SetIndexName("BY_KIND_NAME");
    return t.Active();
}

}  // namespace

// Nothing but a missing path is created; anything else at the path is refused by name and
// left exactly as it was, by CreateTable, by Open, and by the usual create-then-open pattern.
TEST(TableFile, PathsThatAreNotRegularFilesAreRefusedAndLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
        {"empty folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"dangling link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "nowhere.DB", p); }},
        {"link loop", [](const fs::path& p) { fs::create_symlink(p, p); }},
        {"link to a folder", [](const fs::path& p) { fs::create_symlink(p.parent_path(), p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        fs::path at = dir.path() / "X.DB";
        c.make(at);
        const std::string before = Describe(at);
        const auto listing = Listing(dir.path());

        Table t;
        Prepare(t, dir.path(), "X.DB");
        EXPECT_FALSE(t.Exists());
        for (const std::string& m : {MessageOf([&] { t.CreateTable(); }), MessageOf([&] { t.Open(); }), MessageOf([&] {
                                         if (!t.Exists()) t.CreateTable();
                                         t.Open();
                                     })}) {
            EXPECT_NE(m.find("\"" + (dir.path() / "X.DB").string() + "\""), std::string::npos) << m;
            EXPECT_NE(m.find("通常のファイルではありません"), std::string::npos) << m;
        }
        EXPECT_FALSE(t.Active());
        EXPECT_EQ(Describe(at), before);
        EXPECT_EQ(Listing(dir.path()), listing);
    }
}

// A refused open writes nothing: the file keeps every byte and gets no companions, whether
// the cursor asked to write or only to read.
TEST(TableFile, RefusedOpenLeavesTheFileByteForByte) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"empty file", [](const fs::path& p) { testutil::WriteFile(p, ""); }, "ファイルが空です"},
        {"text file", [](const fs::path& p) { testutil::WriteFile(p, "unit Foo;\r\ninterface\r\n"); },
         "テーブルのファイルではありません"},
        {"short header", [](const fs::path& p) { testutil::WriteFile(p, std::string("SQLite format 3\0", 16)); },
         "テーブルのファイルではありません"},
        {"foreign database", [](const fs::path& p) { WriteForeignDatabase(p, false); },
         "ファイルにテーブルがありません"},
        {"foreign database in WAL mode", [](const fs::path& p) { WriteForeignDatabase(p, true); },
         "ファイルにテーブルがありません"},
        {"foreign database with its log", [](const fs::path& p) { WriteForeignDatabaseWithLog(p); },
         "ファイルにテーブルがありません"},
        {"table of another shape in WAL mode",
         [](const fs::path& p) {
             Table other;
             Prepare(other, p.parent_path(), p.filename().string());
             other.FieldDefs()[1].size = 20;
             other.CreateTable();
             SetJournalMode(p, "WAL");
         },
         "NAME VARCHAR(8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        fs::path at = dir.path() / "T.DB";
        c.make(at);
        const auto contents = Contents(dir.path());
        const auto listing = Listing(dir.path());
        for (bool readOnly : {false, true}) {
            SCOPED_TRACE(readOnly ? "read-only cursor" : "writable cursor");
            Table t;
            Prepare(t, dir.path(), "T.DB", readOnly);
            std::string m = MessageOf([&] { t.Open(); });
            EXPECT_NE(m.find("テーブル \"" + at.string() + "\" を開けません: "), std::string::npos) << m;
            EXPECT_NE(m.find(c.reason), std::string::npos) << m;
            EXPECT_TRUE(Contents(dir.path()) == contents);
            EXPECT_EQ(Listing(dir.path()), listing);
        }
    }
}

// A read-only cursor reads a table without changing it or leaving files beside it, also
// when the file was left in write-ahead-log mode by another program.
TEST(TableFile, ReadOnlyCursorLeavesTheTableUntouched) {
    for (bool wal : {false, true}) {
        SCOPED_TRACE(wal ? "left in WAL mode" : "at rest");
        testutil::TempDir dir;
        MakeTable(dir.path());
        if (wal) SetJournalMode(dir.path() / "T.DB", "WAL");
        const std::string bytes = testutil::ReadFile(dir.path() / "T.DB");
        const auto listing = Listing(dir.path());
        {
            Table t;
            Prepare(t, dir.path(), "T.DB", true);
            t.Open();
            t.SetIndexName("BY_NAME");
            EXPECT_EQ(t.RecordCount(), 5);
            t.First();
            EXPECT_EQ(t.FieldByName("NAME").AsString(), "Alpha");
            EXPECT_EQ(Listing(dir.path()), listing);
        }
        EXPECT_TRUE(testutil::ReadFile(dir.path() / "T.DB") == bytes);
        EXPECT_EQ(Listing(dir.path()), listing);
    }
}

// A table that cannot be written is refused for writing and left as it is (the tests run as
// root, whom permission bits do not stop, so the file lies on a read-only mount); read-only
// it still opens.
TEST(TableFile, WritableOpenOfAReadOnlyTableIsRefusedAndChangesNothing) {
    testutil::TempDir dir;
    testutil::SmallFileSystem disk(dir.path() / "mnt", "1m");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
    const fs::path mnt = disk.path();
    MakeTable(mnt);
    ASSERT_TRUE(disk.SetReadOnly(true)) << disk.Reason();
    const std::string bytes = testutil::ReadFile(mnt / "T.DB");
    const auto listing = Listing(mnt);

    Table t;
    Prepare(t, mnt);
    EXPECT_TRUE(t.Exists());
    std::string m = MessageOf([&] {
        if (!t.Exists()) t.CreateTable();
        t.Open();
    });
    EXPECT_NE(m.find("テーブル \"" + (mnt / "T.DB").string() + "\" を開けません: "), std::string::npos) << m;
    EXPECT_NE(m.find("読み取り専用"), std::string::npos) << m;
    EXPECT_FALSE(t.Active());

    Table reader;
    Prepare(reader, mnt, "T.DB", true);
    reader.Open();
    EXPECT_EQ(reader.RecordCount(), 5);
    reader.Close();
    EXPECT_TRUE(testutil::ReadFile(mnt / "T.DB") == bytes);
    EXPECT_EQ(Listing(mnt), listing);
}

// CreateTable never replaces: a table already there keeps its rows.
TEST(TableFile, CreateTableLeavesAnExistingTableAlone) {
    testutil::TempDir dir;
    MakeTable(dir.path());
    const std::string bytes = testutil::ReadFile(dir.path() / "T.DB");
    Table t;
    Prepare(t, dir.path());
    t.CreateTable();
    EXPECT_TRUE(testutil::ReadFile(dir.path() / "T.DB") == bytes);
    t.Open();
    EXPECT_EQ(t.RecordCount(), 5);
}

// A process killed at any step of a creation leaves no table or a complete one, plus at most
// its temporary file; the next creation ignores that and succeeds.
TEST(TableFile, KilledCreationLeavesNothingOrACompleteTable) {
    using tablefile::CreateStep;
    for (CreateStep step : {CreateStep::TemporaryMade, CreateStep::Built, CreateStep::Flushed, CreateStep::Moved}) {
        SCOPED_TRACE(static_cast<int>(step));
        testutil::TempDir dir;
        Child child([&](Child&) {
            tablefile::SetCreateStepHook([step](CreateStep s) {
                if (s == step) raise(SIGKILL);
            });
            Table t;
            Prepare(t, dir.path());
            t.CreateTable();
        });
        int status = child.Wait();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        bool present = fs::exists(dir.path() / "T.DB");
        EXPECT_EQ(present, step == CreateStep::Moved);
        if (present) EXPECT_TRUE(OpensAsCompleteTable(dir.path(), "T.DB"));
        for (const std::string& name : Listing(dir.path()))
            if (name != "T.DB") EXPECT_EQ(name.rfind(".T.DB.tmp-", 0), 0u) << name;

        Table again;
        Prepare(again, dir.path());
        if (!again.Exists()) again.CreateTable();
        again.Open();
        EXPECT_EQ(again.RecordCount(), 0);
    }
}

// Kills at moments the test does not choose: a child creates tables one after another and is
// killed after a varying number of them, in the middle of the next.
TEST(TableFile, CreationsKilledAtVaryingMomentsLeaveOnlyWholeTables) {
    testutil::TempDir dir;
    int round = 0;
    for (int kill = 0; kill < 24; ++kill) {
        Child child([&](Child& me) {
            for (int i = 0;; ++i) {
                Table t;
                Prepare(t, dir.path(), "R" + std::to_string(round) + "-" + std::to_string(i) + ".DB");
                t.CreateTable();
                me.Send('+');
            }
        });
        for (int done = 0; done < kill % 4; ++done) ASSERT_EQ(child.Receive(), '+');
        child.Kill();
        child.Wait();
        ++round;
    }
    int tables = 0;
    for (const std::string& name : Listing(dir.path())) {
        if (name[0] == '.') {
            EXPECT_NE(name.find(".DB.tmp-"), std::string::npos) << name;
            continue;
        }
        SCOPED_TRACE(name);
        EXPECT_TRUE(OpensAsCompleteTable(dir.path(), name));
        ++tables;
    }
    EXPECT_GE(tables, 24 / 4 * (0 + 1 + 2 + 3));
}

// Two processes that find no table and create it at the same moment both go on to open the
// one table that won, and both rows end up in it.
TEST(TableFile, ConcurrentCreatorsBothSucceed) {
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        testutil::TempDir dir;
        std::vector<std::unique_ptr<Child>> creators;
        for (const char* name : {"first", "second"}) {
            creators.push_back(std::make_unique<Child>([&, name](Child& me) {
                me.Receive();  // start together
                Table t;
                Prepare(t, dir.path());
                if (!t.Exists()) t.CreateTable();
                t.Open();
                Add(t, name, "Var");
            }));
        }
        for (auto& c : creators) c->Send('!');
        for (auto& c : creators) EXPECT_TRUE(ExitedCleanly(c->Wait()));
        {
            Table t;
            Prepare(t, dir.path());
            t.Open();
            EXPECT_EQ(t.RecordCount(), 2);
        }
        EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"T.DB"});  // no temporary stays
    }
}
