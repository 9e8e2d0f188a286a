// Every morvane-cli command reports a standard output that cannot be written.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/TestUtil.h"

namespace {

// Runs six command lines of the tool twice each: first with the output captured, to show that they
// succeed, then with standard output on /dev/full, where writes fail with ENOSPC. The import ahead
// of the loop creates the table that the dump case reads.
TEST(CliOutput, AFullDiskFailsEveryCommandWithTheSystemsReason) {
    testutil::TempDir dir;
    const std::string cli = "'" + testutil::BinPath("morvane-cli") + "'";
    const std::string unit = "'" + testutil::Fixture("parser/cli/good.pas") + "'";
    const std::string table = "'" + dir.file("T.DB") + "'";
    testutil::WriteFile(dir.path() / "comment.txt", "a plain comment\r\n");
    std::string out, err;
    ASSERT_EQ(testutil::RunCommand(cli + " import --db " + table + " " + unit, &out, &err), 0) << err;

    struct Case {
        const char* what;
        std::string args;
    } cases[] = {
        {"help", "--help"},
        {"parse", "parse " + unit},
        {"dump", "dump --db " + table},
        {"plain", "plain '" + dir.file("comment.txt") + "'"},
        {"version", "version " + cli},
        {"import", "import --db " + table + " " + unit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same command writes fine to a file, so the failure is the output's alone.
        ASSERT_EQ(testutil::RunCommand(cli + " " + c.args, &out, &err), 0) << err;
        // A command that printed nothing would have no write to fail on the full device.
        ASSERT_FALSE(out.empty());
        // std::system returns a wait status, not an exit code, so a death by signal is ruled out
        // before the code is compared with 1.
        const int status = std::system((cli + " " + c.args + " >/dev/full 2>'" + dir.file("err") + "'").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        err = testutil::ReadFile(dir.path() / "err");
        EXPECT_NE(err.find("cannot write standard output: No space left on device\n"), std::string::npos) << err;
        // First and last match at the same position mean the message appears once.
        EXPECT_EQ(err.find("cannot write standard output"), err.rfind("cannot write standard output")) << err;
    }
}

}  // namespace
