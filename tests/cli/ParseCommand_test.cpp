#include <gtest/gtest.h>

#include "support/TestUtil.h"

namespace {

TEST(ParseCommand, JsonLinesThenErrorLineAndStatus) {
    std::string good = testutil::Fixture("parser/cli/good.pas");
    std::string bad = testutil::Fixture("parser/cli/bad.pas");
    std::string out, err;
    int status = testutil::RunCommand(
        testutil::BinPath("morvane-cli") + " parse --tab-width 4 '" + bad + "' '" + good + "'", &out, &err);
    EXPECT_EQ(status, 1);
    // The failing file's records come first, then the next file is still parsed.
    EXPECT_EQ(out,
              "{\"name\":\"Bad\",\"type\":\"Unit\",\"unit\":\"Bad\",\"class\":\"\",\"access\":\"\","
              "\"declaration\":\"\",\"comment\":\"\"}\n"
              "{\"name\":\"V\",\"type\":\"Var\",\"unit\":\"Bad\",\"class\":\"\",\"access\":\"\","
              "\"declaration\":\"V: Integer;\\r\\n\",\"comment\":\"\"}\n"
              "{\"name\":\"Good\",\"type\":\"Unit\",\"unit\":\"Good\",\"class\":\"\",\"access\":\"\","
              "\"declaration\":\"uses SysUtils;\\r\\n\",\"comment\":\" \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\\r\\n\"}\n"
              "{\"name\":\"X\",\"type\":\"Const\",\"unit\":\"Good\",\"class\":\"\",\"access\":\"\","
              "\"declaration\":\"X =   'a''b';\\r\\n\",\"comment\":\" \xE5\xAE\x9A\xE6\x95\xB0 \\r\\n\"}\n");
    EXPECT_EQ(err, bad + ": Syntax Error near Line 6.\n");

    EXPECT_EQ(testutil::RunCommand(testutil::BinPath("morvane-cli") + " parse '" + good + "'", &out, &err), 0);
    EXPECT_EQ(err, "");
}

// The grammar the parser reads: standard unless --dialect modern; any other value is refused
// before a file is read.
TEST(ParseCommand, DialectOption) {
    testutil::TempDir dir;
    const std::string file = dir.file("over.pas");
    testutil::WriteFile(file, "unit Over;\r\ninterface\r\nprocedure P; overload;\r\nimplementation\r\nend.\r\n");
    const std::string cli = testutil::BinPath("morvane-cli") + " parse ";
    const std::string records =
        "{\"name\":\"Over\",\"type\":\"Unit\",\"unit\":\"Over\",\"class\":\"\",\"access\":\"\","
        "\"declaration\":\"\",\"comment\":\"\"}\n"
        "{\"name\":\"P\",\"type\":\"Procedure\",\"unit\":\"Over\",\"class\":\"\",\"access\":\"\","
        "\"declaration\":\"procedure P;\",\"comment\":\"\"}\n";
    const std::string syntaxError = file + ": Syntax Error near Line 3.\n";

    // The standard grammar knows no "overload", with or without the option: it stops there,
    // the records before it kept.
    for (const char* option : {"", "--dialect standard "}) {
        SCOPED_TRACE(option);
        std::string out, err;
        EXPECT_EQ(testutil::RunCommand(cli + option + "'" + file + "'", &out, &err), 1);
        EXPECT_EQ(out, records);
        EXPECT_EQ(err, syntaxError);
    }

    // The modern grammar reads the directive into the routine's declaration and goes on.
    {
        std::string out, err;
        EXPECT_EQ(testutil::RunCommand(cli + "--dialect modern '" + file + "'", &out, &err), 0);
        EXPECT_EQ(err, "");
        EXPECT_EQ(out,
                  "{\"name\":\"Over\",\"type\":\"Unit\",\"unit\":\"Over\",\"class\":\"\",\"access\":\"\","
                  "\"declaration\":\"\",\"comment\":\"\"}\n"
                  "{\"name\":\"P\",\"type\":\"Procedure\",\"unit\":\"Over\",\"class\":\"\",\"access\":\"\","
                  "\"declaration\":\"procedure P; overload;\\r\\n\",\"comment\":\"\"}\n");
    }

    // A unit that both grammars read comes through the modern one with the same records.
    {
        const std::string good = "'" + testutil::Fixture("parser/cli/good.pas") + "'";
        std::string standardOut, modernOut, err;
        ASSERT_EQ(testutil::RunCommand(cli + good, &standardOut), 0);
        EXPECT_EQ(testutil::RunCommand(cli + "--dialect modern " + good, &modernOut, &err), 0);
        EXPECT_EQ(err, "");
        EXPECT_EQ(modernOut, standardOut);
    }

    struct Case {
        const char* args;
        const char* message;
    };
    const Case bad[] = {
        {"--dialect", "--dialect needs standard or modern"},
        {"--dialect Modern", "--dialect must be standard or modern, not Modern"},
        {"--dialect 1", "--dialect must be standard or modern, not 1"},
        {"--dialect ''", "--dialect must be standard or modern, not "},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.args);
        std::string out, err;
        // The file comes first, so a refused option must stop the run before it is parsed.
        EXPECT_EQ(testutil::RunCommand(cli + "'" + file + "' " + c.args, &out, &err), 2);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err,
                  std::string("morvane-cli parse: ") + c.message +
                      "\nusage: morvane-cli parse [--tab-width N] [--dialect standard|modern] [--jobs N] FILE...\n");
    }

    std::string help;
    ASSERT_EQ(testutil::RunCommand(testutil::BinPath("morvane-cli") + " --help", &help), 0);
    EXPECT_NE(help.find("  parse [--tab-width N] [--dialect standard|modern] [--jobs N] FILE...\n"), std::string::npos)
        << help;
}

// Files read on several threads are still written in the order given, each file's records
// before its message, byte for byte as one thread writes them; a --jobs that is no count from
// 1 to 256 is refused before anything is read.
TEST(ParseCommand, JobsKeepTheOrderOfTheFilesAndTheirMessages) {
    const std::string good = "'" + testutil::Fixture("parser/cli/good.pas") + "' ";
    const std::string bad = "'" + testutil::Fixture("parser/cli/bad.pas") + "' ";
    std::string files;
    for (int i = 0; i < 12; ++i) files += i % 3 == 1 ? bad : good;
    files += "'/nonexistent/missing.pas'";
    const std::string cli = testutil::BinPath("morvane-cli") + " parse ";
    std::string oneOut, oneErr;
    ASSERT_EQ(testutil::RunCommand(cli + "--jobs 1 " + files, &oneOut, &oneErr), 1);
    ASSERT_NE(oneErr.find("Syntax Error near Line 6."), std::string::npos) << oneErr;
    ASSERT_NE(oneErr.find("/nonexistent/missing.pas: File not found."), std::string::npos) << oneErr;
    for (const char* jobs : {"2", "8"}) {
        std::string out, err;
        EXPECT_EQ(testutil::RunCommand(cli + "--jobs " + jobs + " " + files + " 2>&1", &out), 1) << jobs;
        std::string merged;
        ASSERT_EQ(testutil::RunCommand(cli + "--jobs 1 " + files + " 2>&1", &merged), 1);
        EXPECT_EQ(out, merged) << jobs;  // records and messages interleaved as one thread writes them
        EXPECT_EQ(testutil::RunCommand(cli + "--jobs " + jobs + " " + files, &out, &err), 1) << jobs;
        EXPECT_EQ(out, oneOut) << jobs;
        EXPECT_EQ(err, oneErr) << jobs;
    }
    for (const char* value : {"0", "-1", "257", "x", "''"}) {
        std::string out, err;
        EXPECT_EQ(testutil::RunCommand(cli + "--jobs " + value + " " + good, &out, &err), 2) << value;
        EXPECT_EQ(out, "") << value;
        EXPECT_NE(err.find("--jobs needs a number from 1 to 256"), std::string::npos) << value << err;
    }
}

}  // namespace
