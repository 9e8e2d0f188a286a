#include "parser/TokenCutter.h"

#include <gtest/gtest.h>

#include "support/TestUtil.h"
#include "toolkit/Exception.h"

namespace {

TEST(TokenCutter, LineNumberTokenAndFileName) {
    testutil::TempDir dir;
    std::string file = dir.file("t.pas");
    testutil::WriteFile(file, "  \r\n\r\nConst X\r\n");
    TTokenCutter cutter;
    EXPECT_EQ(cutter.LineNo(), -1);
    cutter.Open(file);
    EXPECT_EQ(cutter.LineNo(), 3);
    EXPECT_EQ(cutter.Token(), "Const");
    EXPECT_EQ(cutter.MatchKeyword({"var", "const"}), 1);
    EXPECT_EQ(cutter.Take(), "Const");
    EXPECT_EQ(cutter.Token(), "X");
    EXPECT_EQ(cutter.MatchKeyword({"Const"}), -1);
    cutter.Open(std::string());
    EXPECT_EQ(cutter.LineNo(), -1);
    EXPECT_EQ(cutter.FileName(), "");

    EXPECT_THROW(cutter.Open(dir.file("missing.pas")), tk::Exception);
    EXPECT_EQ(cutter.FileName(), "");
    EXPECT_EQ(cutter.LineNo(), -1);
}

}  // namespace
