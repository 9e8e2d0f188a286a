#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TestUtil.h"
#include "toolkit/text/Cp932.h"

namespace fs = std::filesystem;

namespace {

// Every run goes without a display: DISPLAY and QT_QPA_PLATFORM are taken away.
const std::string kCli = "env -u DISPLAY -u QT_QPA_PLATFORM '" + testutil::BinPath("morvane-cli") + "' report";
constexpr const char* kHelpKind = "'Help File Project (*.hpj)'";

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The kinds as the report dialog lists them: the plug-ins beside the executables in file name
// order, then the built-in kind; name, file and version from each one's version block.
TEST(ReportCommand, ListsTheKindsWithoutADisplay) {
    std::string out, err;
    ASSERT_EQ(testutil::RunCommand(kCli + " --list", &out, &err), 0) << err;
    EXPECT_EQ(out,
              "Bandora Report\tBandora.so\t1.1.0.6\n"
              "HTML Site\tHtml.so\t1.0.0.0\n"
              "Sample Report\tSample.so\t1.0.0.4\n"
              "Help File Project (*.hpj)\t(Internal)\t1.0.0.0\n");
    EXPECT_EQ(err, "");
}

class ReportRun : public ::testing::Test {
protected:
    void SetUp() override {
        table = dir.path() / "Docs.DB";
        testutil::WriteFile(dir.path() / "beta.pas",
                            "unit Beta;\r\ninterface\r\nconst\r\n  B = 2; // the second\r\ntype\r\n  TBeta = class\r\n"
                            "  private\r\n    FHidden: Integer;\r\n  public\r\n    procedure Shown;\r\n  end;\r\n"
                            "implementation\r\nend.\r\n");
        std::string out, err;
        ASSERT_EQ(testutil::RunCommand("'" + testutil::BinPath("morvane-cli") + "' import --db " + Quote(table) +
                                           " --ini " + Quote(dir.path() / "none.ini") + " " +
                                           Quote(testutil::Fixture("parser/cli/good.pas")) + " " +
                                           Quote(dir.path() / "beta.pas"),
                                       &out, &err),
                  0)
            << out << err;
        fs::create_directories(dir.path() / "help");
    }
    int report(const std::string& options, std::string* err) {
        std::string out;
        const int rc = testutil::RunCommand(kCli + " --db " + Quote(table) + " " + options, &out, err);
        EXPECT_EQ(out, "") << options;
        return rc;
    }
    testutil::TempDir dir;
    fs::path table;
};

// The help project written from the command line: every file of it, the title and the units
// as given, and the condition's defaults (every unit, every kind, access limit 3) or options.
TEST_F(ReportRun, TheHelpProjectIsWrittenWithTheDialogsAnswersGivenAsOptions) {
    const fs::path project = dir.path() / "help" / "units.hpj";
    std::string err;
    ASSERT_EQ(report(std::string("--kind ") + kHelpKind + " --out " + Quote(project) + " --title '文書'", &err), 0)
        << err;
    EXPECT_EQ(err, "");
    for (const char* file : {"units.hpj", "units.rtf", "units.cnt", "units.hh", "Key.bmp", "Running.bmp"})
        EXPECT_TRUE(fs::is_regular_file(dir.path() / "help" / file)) << file;
    EXPECT_NE(Contents(project).find("TITLE=" + tk::Utf8ToCp932("文書") + "\r\n"), std::string::npos);
    std::string contents = Contents(dir.path() / "help" / "units.cnt");
    EXPECT_NE(contents.find("2 Good "), std::string::npos);
    EXPECT_NE(contents.find("2 Beta "), std::string::npos);
    std::string topics = Contents(dir.path() / "help" / "units.rtf");
    EXPECT_NE(topics.find("Shown"), std::string::npos);
    EXPECT_EQ(topics.find("FHidden"), std::string::npos);  // private: not stored at the import's limit 3

    // One unit, and the default title (the table's name).
    fs::remove_all(dir.path() / "help");
    fs::create_directories(dir.path() / "help");
    ASSERT_EQ(
        report(std::string("--kind ") + kHelpKind + " --out " + Quote(project) + " --units beta --encode no", &err), 0)
        << err;
    contents = Contents(dir.path() / "help" / "units.cnt");
    EXPECT_EQ(contents.find("2 Good "), std::string::npos);
    EXPECT_NE(contents.find("2 Beta "), std::string::npos);
    EXPECT_NE(Contents(project).find("TITLE=Docs\r\n"), std::string::npos);
}

// What cannot run says why: usage errors and kinds that need a window exit 2 before anything
// is written, failures while running exit 1 with the message.
TEST_F(ReportRun, RefusalsAndFailuresSayWhy) {
    const std::string out = " --out " + Quote(dir.path() / "help" / "units.hpj");
    const std::string help = std::string(" --kind ") + kHelpKind;
    struct Case {
        std::string options;
        int status;
        std::string message;
    } cases[] = {
        {help, 2, "--db, --kind and --out are required"},
        {"--kind 'No Such Kind'" + out, 2, "no report kind is named \"No Such Kind\""},
        {help + out + " --kinds 256", 2, "--kinds must be a number from 0 to 255"},
        {help + out + " --access 5", 2, "--access must be a number from 0 to 4"},
        {help + out + " --encode maybe", 2, "--encode must be yes or no"},
        {help + out + " --list", 2, "--list takes no other option"},
        {help + out + " --units Beta,Gamma", 1, "unit not found: Gamma"},
        {help + " --out " + Quote(dir.path() / "missing" / "units.hpj"), 1, "missing/Key.bmp"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(report(c.options, &err), c.status) << c.options;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.options << "\n" << err;
    }
    EXPECT_TRUE(fs::is_empty(dir.path() / "help"));
}

// A plug-in without the batch entry is listed and loads, and its batch run is refused by name
// before anything is written. A copy of the tool runs beside it, where it looks for plug-ins.
TEST_F(ReportRun, AKindWithoutABatchEntryRunsOnlyFromTheWindow) {
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    fs::copy_file(testutil::BinPath("morvane-cli"), bin / "morvane-cli");
    fs::copy_file(std::string(LOADLIB_DIR) + "/loadlib_good" + LOADLIB_SUFFIX, bin / "Good.so");
    const std::string cli = "env -u DISPLAY -u QT_QPA_PLATFORM " + Quote(bin / "morvane-cli") + " report";
    std::string out, err;
    ASSERT_EQ(testutil::RunCommand(cli + " --list", &out, &err), 0) << err;
    EXPECT_EQ(out, "Test Report\tGood.so\t2.0.0.1\nHelp File Project (*.hpj)\t(Internal)\t1.0.0.0\n");
    EXPECT_EQ(testutil::RunCommand(
                  cli + " --db " + Quote(table) + " --kind 'Test Report' --out " + Quote(dir.path() / "help" / "out"),
                  &out, &err),
              2);
    EXPECT_EQ(err, "morvane-cli report: \"Test Report\" runs only from the report window\n");
    EXPECT_TRUE(fs::is_empty(dir.path() / "help"));
}

// Progress goes to stderr when it is a terminal (the other runs here show that nothing is
// written when it is not): the help project counts its units.
TEST_F(ReportRun, ProgressIsShownOnATerminal) {
    const std::string command = kCli + " --db " + Quote(table) + " --kind " + kHelpKind + " --out " +
                                Quote(dir.path() / "help" / "units.hpj") + " >/dev/null";
    std::string out, err;
    // script(1) gives the run a terminal; what the terminal shows comes back on its output.
    ASSERT_EQ(testutil::RunCommand("script -qec \"" + command + "\" /dev/null", &out, &err), 0) << out << err;
    EXPECT_NE(out.find("units: 2/2"), std::string::npos) << out;
    EXPECT_NE(out.find("\r\033[K"), std::string::npos) << out;  // the line is cleared at the end
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "help" / "units.rtf"));
}

}  // namespace
