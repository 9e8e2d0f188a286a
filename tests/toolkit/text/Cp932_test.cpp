#include "toolkit/text/Cp932.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp932, LeadBytesAreTheTwoRanges) {
    struct Case { int byte; bool lead; } cases[] = {
        {0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false}, {0xDF, false},
        {0xE0, true}, {0xFC, true}, {0xFD, false}, {'A', false}, {0x00, false}};
    for (auto c : cases) EXPECT_EQ(tk::IsLeadByte(static_cast<unsigned char>(c.byte)), c.lead) << c.byte;
}

TEST(Cp932, LowersAsciiLettersOnly) {
    EXPECT_EQ(tk::LowerAscii("Const_9XY"), "const_9xy");
    EXPECT_EQ(tk::LowerAscii("\x82\x60\xC0\xDE"), "\x82\x60\xC0\xDE");  // high bytes untouched
    EXPECT_TRUE(tk::SameTextAscii("TObject", "tobject"));
    EXPECT_FALSE(tk::SameTextAscii("TObject", "TObjects"));
}

TEST(Cp932, RoundTripsJapanese) {
    const std::string cp932 = "\x93\xfa\x96\x7b\x8c\xea ABC";  // 日本語 ABC
    QString u = tk::ToQString(cp932);
    EXPECT_EQ(u, QString::fromUtf8("日本語 ABC"));
    bool lossless = false;
    EXPECT_EQ(tk::FromQString(u, &lossless), cp932);
    EXPECT_TRUE(lossless);
}

TEST(Cp932, BadBytesAndUnmappableCharactersAreMarked) {
    EXPECT_EQ(tk::Cp932ToUtf8("a\x81"), "a\xEF\xBF\xBD");  // truncated double-byte character
    bool lossless = true;
    EXPECT_EQ(tk::Utf8ToCp932("x\xF0\x9F\x98\x80y", &lossless), "x?y");  // emoji has no CP932 form
    EXPECT_FALSE(lossless);
}

}  // namespace
