// morvane-cli import and dump on the disk: bad table paths, tables that appear only when
// something is stored, a disk that fills up, and two imports at once.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "parser/UnitParser.h"
#include "store/UnitData.h"
#include "store/UnitImport.h"
#include "support/TestUtil.h"
#include "toolkit/text/Cp932.h"
#include "widgets/IniSettings.h"

namespace fs = std::filesystem;

namespace {

const std::string kCli = "'" + testutil::BinPath("morvane-cli") + "'";

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// A unit of `constants` public constants, each with a comment of `commentBytes` bytes: the
// parser gives 1 + constants records, and the default import options store them all.
std::string GeneratedUnit(const std::string& name, int constants, size_t commentBytes = 8) {
    std::string s = "unit " + name + ";\r\ninterface\r\nconst\r\n";
    for (int i = 0; i < constants; ++i)
        s += "  C" + std::to_string(i) + " = " + std::to_string(i) + "; // " + std::string(commentBytes, 'x') + "\r\n";
    return s + "implementation\r\nend.\r\n";
}

// What stands at a path, without following a link: its kind and its content (bytes of a
// file, target of a link, names in a folder).
std::string Snapshot(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(p).string();
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISDIR(st.st_mode)) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(p)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string out = "folder:";
        for (const std::string& n : names) out += " " + n;
        return out;
    }
    if (S_ISREG(st.st_mode)) return "file " + std::to_string(st.st_mode & 07777) + ": " + testutil::ReadFile(p);
    return "other";
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Rows of the Declarations view, counted by unit, read through `dump`.
std::map<std::string, int> RowsByUnit(const fs::path& table) {
    std::string out, err;
    int rc = testutil::RunCommand(kCli + " dump --db " + Quote(table), &out, &err);
    EXPECT_EQ(rc, 0) << err;
    std::map<std::string, int> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) ++rows[nlohmann::json::parse(line)["UNIT"].get<std::string>()];
    return rows;
}

TEST(TablePath, WhatIsNoTableIsRefusedByNameAndLeftAsItWas) {
    testutil::TempDir dir;
    testutil::WriteFile(dir.path() / "good.pas", GeneratedUnit("Good", 1));
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* because;  // part of the message
    } cases[] = {
        {"a fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "名前付きパイプ"},
        {"an empty folder", [](const fs::path& p) { fs::create_directory(p); }, "フォルダ"},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "デバイス"},
        {"a dangling link", [](const fs::path& p) { fs::create_symlink("nowhere.DB", p); }, "行き先のないリンク"},
        {"a loop of links", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }, "循環するリンク"},
        {"an empty file", [](const fs::path& p) { testutil::WriteFile(p, ""); }, "ファイルが空です"},
        {"a text file", [](const fs::path& p) { testutil::WriteFile(p, "unit notes\n"); },
         "テーブルのファイルではありません"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path table = dir.path() / ("T" + std::to_string(++n) + ".DB");
        c.make(table);
        const std::string before = Snapshot(table);
        const std::vector<std::string> namesBefore = Names(dir.path());
        for (const std::string& command :
             {"import --db " + Quote(table) + " " + Quote(dir.path() / "good.pas"), "dump --db " + Quote(table)}) {
            SCOPED_TRACE(command);
            std::string out, err;
            EXPECT_EQ(testutil::RunCommand(kCli + " " + command, &out, &err), 1) << out;
            EXPECT_EQ(out, "");  // not one line as if a unit had been tried
            EXPECT_NE(err.find("\"" + table.string() + "\""), std::string::npos) << err;
            EXPECT_NE(err.find(c.because), std::string::npos) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_EQ(Snapshot(table), before);
            EXPECT_EQ(Names(dir.path()), namesBefore);  // no journal, log or temporary left beside it
        }
    }
}

TEST(TablePath, AnImportThatStoresNothingCreatesNoTable) {
    testutil::TempDir dir;
    const fs::path in = dir.path() / "in";
    fs::create_directory(in);
    testutil::WriteFile(in / "notunit.pas", "program NotAUnit;\r\nbegin\r\nend.\r\n");
    testutil::WriteFile(in / "empty.pas", "");
    testutil::WriteFile(in / "good.pas", GeneratedUnit("Good", 2));
    ASSERT_EQ(::mkfifo((in / "pipe.pas").c_str(), 0644), 0);
    struct Case {
        const char* what;
        std::vector<std::string> inputs;
        int status;
        bool created;
    } cases[] = {
        {"a missing file", {"missing.pas"}, 1, false},
        {"a fifo", {"pipe.pas"}, 1, false},
        {"files that fail before any record", {"notunit.pas", "empty.pas"}, 1, false},
        {"a failing file, then a missing one", {"notunit.pas", "missing.pas"}, 1, false},
        {"a good file after a failing one", {"notunit.pas", "good.pas"}, 1, true},
        {"a good file", {"good.pas"}, 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path table = dir.path() / ("New" + std::to_string(++n) + ".DB");
        std::string command = kCli + " import --db " + Quote(table);
        for (const std::string& f : c.inputs) command += " " + Quote(in / f);
        std::string out, err;
        EXPECT_EQ(testutil::RunCommand(command, &out, &err), c.status) << out << err;
        EXPECT_EQ(fs::exists(fs::symlink_status(table)), c.created) << out << err;
        if (c.created) EXPECT_EQ(RowsByUnit(table)["Good"], 3);
    }
    // Only the tables of the storing cases are there, and nothing else (no temporaries).
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"New5.DB", "New6.DB", "in"}));

    // A table that cannot be created is the run's failure, said once, not a unit file's.
    std::string out, err;
    const fs::path nowhere = dir.path() / "no-folder" / "T.DB";
    EXPECT_EQ(testutil::RunCommand(kCli + " import --db " + Quote(nowhere) + " " + Quote(in / "good.pas"), &out, &err),
              1);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find(nowhere.string()), std::string::npos) << err;
    EXPECT_EQ(err.find("import stopped"), std::string::npos) << err;
}

// A file system of 2 MiB that the import fills. Mounting needs the right to mount; where that
// is refused the test says so and is skipped.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        disk = std::make_unique<testutil::SmallFileSystem>(dir.path() / "small", "2m");
        if (!disk->Mounted()) GTEST_SKIP() << disk->Reason();
        mountPoint = disk->path();
    }
    void TearDown() override { disk.reset(); }
    // kFiles units of about 200 KB each in dir/in, named Unit10, Unit11, ...: the first few fit.
    static constexpr int kFiles = 12, kConstants = 200;
    static std::string UnitName(int i) { return "Unit" + std::to_string(10 + i); }
    fs::path WriteUnits() {
        const fs::path in = dir.path() / "in";
        fs::create_directory(in);
        for (int i = 0; i < kFiles; ++i)
            testutil::WriteFile(in / (UnitName(i) + ".pas"), GeneratedUnit(UnitName(i), kConstants, 1000));
        return in;
    }
    testutil::TempDir dir;
    std::unique_ptr<testutil::SmallFileSystem> disk;
    fs::path mountPoint;
};

TEST_F(FullDisk, AFullTableFailsEachFileThatDoesNotFitAndTheImportGoesOn) {
    const fs::path in = WriteUnits();
    const fs::path table = mountPoint / "T.DB";
    std::string out, err;
    EXPECT_EQ(testutil::RunCommand(kCli + " import --db " + Quote(table) + " " + Quote(in), &out, &err), 1);
    EXPECT_EQ(err, "");

    // One line per file, in order: stored or failed with SQLite's reason, naming the table.
    std::vector<std::string> lines;
    std::istringstream ls(out);
    for (std::string line; std::getline(ls, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kFiles) + 1) << out;
    std::vector<bool> stored;
    for (int i = 0; i < kFiles; ++i) {
        const std::string& line = lines[static_cast<size_t>(i)];
        const std::string file = (in / (UnitName(i) + ".pas")).string();
        ASSERT_EQ(line.rfind(file + ": ", 0), 0u) << line;
        const bool ok = line == file + ": " + std::to_string(kConstants + 1) + " records, " +
                                    std::to_string(kConstants + 1) + " stored";
        if (!ok) EXPECT_EQ(line, file + ": テーブル \"" + table.string() + "\": database or disk is full");
        stored.push_back(ok);
    }
    ASSERT_TRUE(stored.front()) << out;
    ASSERT_FALSE(stored.back()) << out;  // the disk is full by then, and every file was still tried
    const long long kept = std::count(stored.begin(), stored.end(), true) * (kConstants + 1);
    EXPECT_EQ(lines.back(), "total: " + std::to_string(kFiles) + " files, " + std::to_string(kept) + " records, " +
                                std::to_string(kept) + " stored, " +
                                std::to_string(std::count(stored.begin(), stored.end(), false)) + " failed");

    // The table opens; a stored file is there whole, a failed one not at all.
    std::map<std::string, int> rows = RowsByUnit(table);
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(rows[UnitName(i)], stored[static_cast<size_t>(i)] ? kConstants + 1 : 0) << UnitName(i);
}

// The same in the program's own process, where the views stay open: after each failed file
// they browse again outside any transaction, and once space is freed the next import stores.
TEST_F(FullDisk, ATableErrorRollsBackItsFileAndLeavesTheViewsUsable) {
    const fs::path in = WriteUnits();
    testutil::WriteFile(mountPoint / "filler", std::string(256 * 1024, 'f'));
    TMyIni ini;
    ini.SetIniFile(ITypePrivateIni);
    ini.SetIniDir(IDirSpecify);
    ini.SetPathName(dir.path().string());
    ini.SetFileName("none.ini");
    TUnitData data;
    const std::string table = (mountPoint / "T.DB").string();
    data.OpenDatabase(table, false);
    TUnitParser parser;
    TUnitImport importer(&data, &parser, &ini);
    std::vector<std::string> done, failed;
    importer.OnFileDone = [&](const std::string& file, int) { done.push_back(fs::path(file).stem().string()); };
    importer.OnFileError = [&](const std::string& file, const std::string& message) {
        failed.push_back(fs::path(file).stem().string());
        EXPECT_EQ(message, tk::Utf8ToCp932("テーブル \"") + table + "\": database or disk is full") << file;
        EXPECT_NE(data.Declarations.State(), tk::DataSetState::Insert);
        EXPECT_FALSE(data.Declarations.InTransaction());
        return true;
    };  // namespace
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) files.push_back((in / (UnitName(i) + ".pas")).string());
    TUnitImport::Result r = importer.Import(files);
    EXPECT_EQ(r.files, kFiles);
    EXPECT_EQ(r.failedFiles, static_cast<int>(failed.size()));
    ASSERT_FALSE(done.empty());
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(done.size() + failed.size(), static_cast<size_t>(kFiles));
    EXPECT_EQ(data.Declarations.State(), tk::DataSetState::Browse);
    EXPECT_FALSE(data.Importing);

    // The unit list shows exactly the stored files, each whole.
    std::vector<std::string> units;
    for (data.Units.First(); !data.Units.Eof(); data.Units.Next())
        units.push_back(data.Units.FieldByName("NAME").AsString());
    EXPECT_EQ(units, done);
    std::map<std::string, int> rows;
    for (data.Declarations.First(); !data.Declarations.Eof(); data.Declarations.Next())
        ++rows[data.Declarations.FieldByName("UNIT").AsString()];
    for (const std::string& u : done) EXPECT_EQ(rows[u], kConstants + 1) << u;
    for (const std::string& u : failed) EXPECT_EQ(rows.count(u), 0u) << u;

    // Room again: the same connection takes the next file.
    fs::remove(mountPoint / "filler");
    testutil::WriteFile(dir.path() / "small.pas", GeneratedUnit("Small", 3));
    failed.clear();
    r = importer.Import({(dir.path() / "small.pas").string()});
    EXPECT_EQ(r.failedFiles, 0);
    EXPECT_TRUE(data.Units.Locate("NAME", {"Small"}));
}

TEST(ConcurrentImports, TwoImportsIntoOneTableBothStoreEveryFile) {
    testutil::TempDir dir;
    constexpr int kFiles = 40, kConstants = 30;
    for (const char* side : {"a", "b"}) {
        fs::create_directories(dir.path() / side);
        for (int i = 0; i < kFiles; ++i) {
            const std::string unit = std::string(side == std::string("a") ? "Left" : "Right") + std::to_string(i);
            testutil::WriteFile(dir.path() / side / (unit + ".pas"), GeneratedUnit(unit, kConstants));
        }
    }
    const fs::path table = dir.path() / "Shared.DB";
    testutil::WriteFile(dir.path() / "first.pas", GeneratedUnit("First", 1));
    ASSERT_EQ(
        testutil::RunCommand(kCli + " import --db " + Quote(table) + " " + Quote(dir.path() / "first.pas"), nullptr),
        0);

    // Both start together and run side by side; each waits while the other commits.
    std::vector<pid_t> children;
    for (const char* side : {"a", "b"}) {
        const std::string command = "exec " + kCli + " import --db " + Quote(table) + " " + Quote(dir.path() / side) +
                                    " >" + Quote(dir.path() / (std::string(side) + ".out")) + " 2>&1";
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        children.push_back(pid);
    }
    for (size_t i = 0; i < children.size(); ++i) {
        int status = 0;
        ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
        const std::string out = testutil::ReadFile(dir.path() / (i == 0 ? "a.out" : "b.out"));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        EXPECT_NE(out.find("total: 40 files, 1240 records, 1240 stored, 0 failed"), std::string::npos) << out;
    }
    std::map<std::string, int> rows = RowsByUnit(table);
    EXPECT_EQ(rows.size(), 2u * kFiles + 1);
    for (const auto& [unit, count] : rows) EXPECT_EQ(count, unit == "First" ? 2 : kConstants + 1) << unit;
}

}  // namespace

// The settings file of an import: a fifo, a device or a bad value stops the run before the
// first unit with one message naming the file (and the section and key), and creates no
// table. `timeout` turns a read that blocks into a failure instead of a hang.
TEST(ImportSettings, ASettingsFileThatCannotBeUsedStopsTheImportByName) {
    testutil::TempDir dir;
    testutil::WriteFile(dir.path() / "good.pas", GeneratedUnit("Good", 2));
    const fs::path fifo = dir.path() / "fifo.ini", zero = dir.path() / "zero.ini", bad = dir.path() / "bad.ini",
                   huge = dir.path() / "huge.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", zero);
    testutil::WriteFile(bad, "[ImportOption]\r\nTabConversion=1\r\nTabWidth=yes\r\n");
    {
        testutil::WriteFile(huge, "[ImportOption]\r\n");
        fs::resize_file(huge, (std::uintmax_t{64} << 20) + 1);
    }
    struct {
        fs::path ini;
        std::string message;
    } cases[] = {
        {fifo, fifo.string() + ": 通常のファイルではありません (名前付きパイプ)"},
        {zero, zero.string() + ": 通常のファイルではありません (デバイス)"},
        {huge, huge.string() + ": 上限の 64 MBを超えています"},
        {bad, bad.string() + " [ImportOption] TabWidth: 'yes' は正しい整数ではありません"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini.string());
        const fs::path table = dir.path() / ("T" + std::to_string(++n) + ".DB");
        std::string out, err;
        const int rc = testutil::RunCommand("timeout 20 " + kCli + " import --db " + Quote(table) + " --ini " +
                                                Quote(c.ini) + " " + Quote(dir.path() / "good.pas"),
                                            &out, &err);
        EXPECT_EQ(rc, 1) << out << err;
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "morvane-cli import: " + c.message + "\n");
        EXPECT_FALSE(fs::exists(fs::symlink_status(table)));
    }
}

// TabWidth=2147483647 imports at once with the bound 16, instead of ending in bad_alloc.
TEST(ImportSettings, AHugeTabWidthImportsWithTheBound) {
    testutil::TempDir dir;
    testutil::WriteFile(dir.path() / "tabu.pas",
                        "unit tabu;\r\ninterface\r\nconst\r\n\tA\t=\t1;\t\r\nimplementation\r\nend.\r\n");
    testutil::WriteFile(dir.path() / "s.ini", "[ImportOption]\r\nTabConversion=1\r\nTabWidth=2147483647\r\n");
    const fs::path table = dir.path() / "T.DB";
    std::string out, err;
    ASSERT_EQ(testutil::RunCommand("timeout 20 " + kCli + " import --db " + Quote(table) + " --ini " +
                                       Quote(dir.path() / "s.ini") + " " + Quote(dir.path() / "tabu.pas"),
                                   &out, &err),
              0)
        << out << err;
    EXPECT_EQ(out,
              dir.path().string() + "/tabu.pas: 2 records, 2 stored\ntotal: 1 files, 2 records, 2 stored, 0 failed\n");
    std::string dump;
    ASSERT_EQ(testutil::RunCommand(kCli + " dump --db " + Quote(table), &dump, &err), 0) << err;
    EXPECT_NE(dump.find("\"DECLARATION\":\"A" + std::string(15, ' ') + "=" + std::string(15, ' ') + "1;"),
              std::string::npos)
        << dump;
}

// --dialect chooses the grammar over the settings file's Dialect; without it the file decides
// (standard when the key is missing). The settings file is still checked whole, so a Dialect
// that is no integer stops the run even with the option. A bad option stops it before anything.
TEST(ImportSettings, DialectOptionOverridesTheSettingsFile) {
    testutil::TempDir dir;
    const fs::path unit = dir.path() / "over.pas";
    testutil::WriteFile(
        unit, "unit Over;\r\ninterface\r\nprocedure P; overload;\r\nprocedure Q;\r\nimplementation\r\nend.\r\n");
    const std::string standardOut = unit.string() +
                                    ": Syntax Error near Line 3.\ntotal: 1 files, 2 records, 2 stored, 1 failed\n",
                      modernOut =
                          unit.string() + ": 3 records, 3 stored\ntotal: 1 files, 3 records, 3 stored, 0 failed\n";
    struct {
        const char* settings;  // the [ImportOption] lines
        const char* option;
        bool modern;
    } cases[] = {
        {"", "", false},
        {"Dialect=1\r\n", "", true},
        {"Dialect=1\r\n", "--dialect standard ", false},
        {"Dialect=0\r\n", "--dialect modern ", true},
        {"", "--dialect modern ", true},
        {"", "--dialect standard ", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + c.option);
        const fs::path ini = dir.path() / "s.ini", table = dir.path() / ("T" + std::to_string(++n) + ".DB");
        testutil::WriteFile(ini, std::string("[ImportOption]\r\n") + c.settings);
        std::string out, err;
        const int rc = testutil::RunCommand(
            kCli + " import " + c.option + "--db " + Quote(table) + " --ini " + Quote(ini) + " " + Quote(unit), &out,
            &err);
        EXPECT_EQ(rc, c.modern ? 0 : 1) << err;
        EXPECT_EQ(out, c.modern ? modernOut : standardOut);
        EXPECT_EQ(RowsByUnit(table)["Over"], c.modern ? 3 : 2);
    }

    testutil::WriteFile(dir.path() / "bad.ini", "[ImportOption]\r\nDialect=modern\r\n");
    struct {
        std::string args;
        std::string err;
    } refused[] = {
        {"--dialect modern --ini " + Quote(dir.path() / "bad.ini"),
         "morvane-cli import: " + (dir.path() / "bad.ini").string() +
             " [ImportOption] Dialect: 'modern' は正しい整数ではありません\n"},
        {"--dialect Modern", "morvane-cli import: --dialect must be standard or modern, not Modern\n"},
        {"--dialect", "morvane-cli import: --dialect needs standard or modern\n"},
        {"--jobs 0", "morvane-cli import: --jobs needs a number from 1 to 256\n"},
        {"--jobs many", "morvane-cli import: --jobs needs a number from 1 to 256\n"},
        {"--jobs", "morvane-cli import: --jobs needs a number from 1 to 256\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args);
        const fs::path table = dir.path() / "refused.DB";
        std::string out, err;
        // The option comes last, so a refused value must stop the run before the unit is read.
        const int rc =
            testutil::RunCommand(kCli + " import --db " + Quote(table) + " " + Quote(unit) + " " + c.args, &out, &err);
        EXPECT_EQ(rc, c.err.find("[ImportOption]") == std::string::npos ? 2 : 1);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, c.err);
        EXPECT_FALSE(fs::exists(fs::symlink_status(table)));
    }
}

namespace {

// Each line tells the records read and those the table holds: with the default options new
// private members are not stored. A failing file counts what it stored before the error; the
// total line adds them all up, and a second run over the same files says the same.
TEST(ImportLines, RecordsReadAndStoredAreBothTold) {
    testutil::TempDir dir;
    const fs::path lim = dir.path() / "lim.pas", bad = dir.path() / "bad.pas", table = dir.path() / "T.DB";
    testutil::WriteFile(lim,
                        "unit Lim;\r\ninterface\r\ntype\r\n  TA = class\r\n  private\r\n    FX: Integer;\r\n"
                        "    procedure P;\r\n  public\r\n    procedure Q;\r\n  end;\r\nimplementation\r\nend.\r\n");
    testutil::WriteFile(bad,
                        "unit Bad;\r\ninterface\r\ntype\r\n  TB = class\r\n  private\r\n    FY: Integer;\r\n"
                        "  public\r\n    procedure R;\r\n  end;\r\nconst = ;\r\nimplementation\r\nend.\r\n");
    testutil::WriteFile(dir.path() / "s.ini", "");
    const std::string expected = lim.string() + ": 5 records, 3 stored\n" + bad.string() +
                                 ": Syntax Error near Line 11.\ntotal: 2 files, 9 records, 6 stored, 1 failed\n";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        std::string out, err;
        EXPECT_EQ(testutil::RunCommand(kCli + " import --db " + Quote(table) + " --ini " + Quote(dir.path() / "s.ini") +
                                           " " + Quote(lim) + " " + Quote(bad),
                                       &out, &err),
                  1);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(err, "");
        const std::map<std::string, int> rows = RowsByUnit(table);
        EXPECT_EQ(rows.at("Lim"), 3);
        EXPECT_EQ(rows.at("Bad"), 3);
    }
}

}  // namespace
