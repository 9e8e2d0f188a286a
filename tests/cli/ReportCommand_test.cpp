#include <gtest/gtest.h>

#include <string>

#include "support/TestUtil.h"

namespace {

// The kinds as the report dialog lists them: the plug-ins beside the executables in file name
// order, then the built-in kind; name, file and version from each one's version block. No
// display is needed: DISPLAY and QT_QPA_PLATFORM are taken away.
TEST(ReportCommand, ListsTheKindsWithoutADisplay) {
    const std::string cli = "env -u DISPLAY -u QT_QPA_PLATFORM '" + testutil::BinPath("morvane-cli") + "' report";
    std::string out, err;
    ASSERT_EQ(testutil::RunCommand(cli + " --list", &out, &err), 0) << err;
    EXPECT_EQ(out,
              "Bandora Report\tBandora.so\t1.1.0.6\n"
              "Sample Report\tSample.so\t1.0.0.4\n"
              "Help File Project (*.hpj)\t(Internal)\t1.0.0.0\n");
    EXPECT_EQ(err, "");
    for (const char* args : {"", " --list --db x.DB", " --lists"}) {
        EXPECT_EQ(testutil::RunCommand(cli + args, &out, &err), 2) << args;
        EXPECT_EQ(out, "") << args;
        EXPECT_EQ(err, "usage: morvane-cli report --list\n") << args;
    }
}

}  // namespace
