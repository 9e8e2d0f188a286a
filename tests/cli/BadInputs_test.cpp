// morvane-cli on inputs that are no regular files, too large, or hold values that are not
// what their column says: each ends promptly with a message in the program's words.
#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "support/TestUtil.h"

namespace fs = std::filesystem;

namespace {

std::string Cli() { return "'" + testutil::BinPath("morvane-cli") + "'"; }
std::string Q(const std::string& s) { return "'" + s + "'"; }

// Runs the tool under a guard: a run that blocks is killed and ends with 124, and one that
// reads without end runs out of its 4 GB of address space, so a regression fails the test
// instead of hanging it or filling the machine's memory (an address-sanitizer build reserves
// more than that, so it runs without the cap).
int RunGuarded(const std::string& args, std::string* out, std::string* err) {
#if defined(__SANITIZE_ADDRESS__)
    const std::string cap;
#else
    const std::string cap = "ulimit -v 4194304; ";
#endif
    return testutil::RunCommand(cap + "timeout -k 5 60 " + Cli() + " " + args, out, err);
}

// A folder of everything that is not a readable regular file.
struct BadPaths {
    testutil::TempDir dir;
    BadPaths() {
        EXPECT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
        fs::create_symlink("/dev/zero", dir.file("zero"));
        fs::create_directory(dir.file("folder"));
        fs::create_symlink(dir.file("nowhere"), dir.file("dangling"));
    }
};

TEST(CliBadInputs, PlainRefusesWhatIsNoRegularFileAndWhatIsTooLarge) {
    BadPaths p;
    // Over 256 MB, yet holding no data: refused from its size alone, nothing is read.
    testutil::WriteFile(p.dir.file("huge.rtf"), "");
    fs::resize_file(p.dir.file("huge.rtf"), (std::uintmax_t{256} << 20) + 1);
    struct Case {
        const char* name;
        const char* reason;
    } cases[] = {
        {"fifo", "通常のファイルではありません (名前付きパイプ)"},
        {"zero", "通常のファイルではありません (デバイス)"},
        {"folder", "通常のファイルではありません (フォルダ)"},
        {"dangling", "通常のファイルではありません (行き先のないリンク)"},
        {"missing", "ファイルがありません"},
        {"huge.rtf", "上限の 256 MBを超えています"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out, err;
        EXPECT_EQ(RunGuarded("plain " + Q(p.dir.file(c.name)), &out, &err), 1);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "morvane-cli plain: " + p.dir.file(c.name) + ": " + c.reason + "\n");
    }
    // Exactly at the limit is still read.
    testutil::WriteFile(p.dir.file("ok.txt"), "line\r\n");
    std::string out, err;
    EXPECT_EQ(RunGuarded("plain " + Q(p.dir.file("ok.txt")), &out, &err), 0) << err;
    EXPECT_EQ(out, "line\r\n");
}

// A unit is read only when it is a regular file; anything else is "File not found.", and the
// other units of the run are still parsed.
TEST(CliBadInputs, ParseTakesOnlyRegularFilesAsUnits) {
    BadPaths p;
    const std::string good = testutil::Fixture("parser/cli/good.pas");
    std::string args = "parse";
    for (const char* n : {"fifo", "zero", "folder", "dangling"}) args += " " + Q(p.dir.file(n));
    std::string out, err;
    EXPECT_EQ(RunGuarded(args + " " + Q(good), &out, &err), 1);
    std::string want;
    for (const char* n : {"fifo", "zero", "folder", "dangling"}) want += p.dir.file(n) + ": File not found.\n";
    EXPECT_EQ(err, want);
    EXPECT_NE(out.find("\"unit\""), std::string::npos) << out;  // the good unit's records
}

// A folder given as the table is said to be one, by dump and by import alike.
TEST(CliBadInputs, AFolderGivenAsTheTableIsNamedAFolder) {
    testutil::TempDir dir;
    fs::create_directory(dir.file("DIR.DB"));
    const std::string unit = Q(testutil::Fixture("parser/cli/good.pas"));
    for (const std::string& args :
         {"dump --db " + Q(dir.file("DIR.DB")), "import --db " + Q(dir.file("DIR.DB")) + " " + unit}) {
        SCOPED_TRACE(args);
        std::string out, err;
        EXPECT_EQ(RunGuarded(args, &out, &err), 1);
        EXPECT_NE(err.find(dir.file("DIR.DB")), std::string::npos) << err;
        EXPECT_NE(err.find("通常のファイルではありません (フォルダ)"), std::string::npos) << err;
        EXPECT_EQ(err.find("ファイルがありません"), std::string::npos) << err;
    }
    EXPECT_TRUE(fs::is_directory(dir.file("DIR.DB")));
    EXPECT_TRUE(fs::is_empty(dir.file("DIR.DB")));
}

void Exec(sqlite3* db, const std::string& sql) {
    char* msg = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
}

// Stamps are "yyyy-mm-dd hh:mm:ss" or empty. A value that is no date (written by another
// program) is written empty, with a warning naming its row and column.
TEST(CliBadInputs, DumpWritesStampsThatAreNoDatesEmptyAndWarns) {
    testutil::TempDir dir;
    const std::string table = dir.file("T.DB");
    std::string out, err;
    ASSERT_EQ(RunGuarded("import --db " + Q(table) + " " + Q(testutil::Fixture("parser/cli/good.pas")), &out, &err), 0)
        << err;
    ASSERT_EQ(RunGuarded("dump --db " + Q(table), &out, &err), 0) << err;
    const size_t rows = static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
    ASSERT_EQ(rows, 2u) << out;

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(table.c_str(), &db), SQLITE_OK);
    Exec(db, "UPDATE \"DATA\" SET CREATED='garbage', MODIFIED='2020-05-06 07:08:09.123' WHERE ID=1");
    Exec(db, "UPDATE \"DATA\" SET CREATED='2024-02-30 10:00:00', MODIFIED=1.0e+300 WHERE ID=2");
    sqlite3_close(db);

    ASSERT_EQ(RunGuarded("dump --db " + Q(table), &out, &err), 0) << err;
    EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')), rows);
    for (const char* gone : {"garbage", "e+300", "2024-02-30", ".123"})
        EXPECT_EQ(out.find(gone), std::string::npos) << out;
    EXPECT_NE(out.find("{\"ID\":1,"), std::string::npos) << out;
    EXPECT_NE(out.find("\"CREATED\":\"\",\"MODIFIED\":\"2020-05-06 07:08:09\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"CREATED\":\"\",\"MODIFIED\":\"\""), std::string::npos) << out;
    // Rows come in view order (ID 2 first), columns in table order.
    EXPECT_EQ(err,
              "morvane-cli dump: warning: ID 2, CREATED: '2024-02-30 10:00:00' is not a date; written empty\n"
              "morvane-cli dump: warning: ID 2, MODIFIED: '1.0e+300' is not a date; written empty\n"
              "morvane-cli dump: warning: ID 1, CREATED: 'garbage' is not a date; written empty\n");
}

}  // namespace
