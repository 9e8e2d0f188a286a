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

}  // namespace
