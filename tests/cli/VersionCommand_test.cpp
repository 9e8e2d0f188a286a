// `morvane-cli version`: the version strings of a binary, read without loading it.
#include <gtest/gtest.h>

#include <string>

#include "support/TestUtil.h"

namespace {

TEST(VersionCommand, PrintsTheSevenStrings) {
    std::string out, err;
    ASSERT_EQ(testutil::RunCommand(testutil::BinPath("morvane-cli") + " version '" VERTEST_PLUGIN "'", &out, &err), 0)
        << err;
    // The whole output is compared, so the order counts, the empty Comments line must be present,
    // and quotes, `$` and backslash must appear unescaped.
    EXPECT_EQ(out,
              "ProductName=Morvane Plugin\nProductVersion=1.0.3.7\nFileDescription=テスト用レポート\n"
              "FileVersion=2.5.0.1\nCompanyName=Morvane \"Tests\"; $HOME \\ 50%\n"
              "LegalCopyright=Copyright (C) テスト\nComments=\n");
    EXPECT_EQ(testutil::RunCommand(testutil::BinPath("morvane-cli") + " version '" VERTEST_PLAIN "'", &out, &err), 1);
    // `out` held the first run's text, so this also relies on RunCommand replacing it.
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("no readable version block"), std::string::npos) << err;
}

}  // namespace
