#include "toolkit/text/Cp932.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp932, LeadBytesAreTheTwoRanges) {
    struct Case {
        int byte;
        bool lead;
    } cases[] = {{0x80, false}, {0x81, true}, {0x9F, true},  {0xA0, false}, {0xDF, false},
                 {0xE0, true},  {0xFC, true}, {0xFD, false}, {'A', false},  {0x00, false}};
    for (auto c : cases) EXPECT_EQ(tk::IsLeadByte(static_cast<unsigned char>(c.byte)), c.lead) << c.byte;
}

TEST(Cp932, LowersAsciiLettersOnly) {
    EXPECT_EQ(tk::LowerAscii("Const_9XY"), "const_9xy");
    EXPECT_EQ(tk::LowerAscii("\x82\x60\xC0\xDE"), "\x82\x60\xC0\xDE");  // high bytes untouched
    EXPECT_TRUE(tk::SameTextAscii("TObject", "tobject"));
    EXPECT_FALSE(tk::SameTextAscii("TObject", "TObjects"));
}

// A trail byte that looks like a letter belongs to its double-byte character and is never
// lowered: "Uア" (55 83 41) and "Uヂ" (55 83 61) are different names.
TEST(Cp932, CaseRuleStepsOverDoubleByteCharacters) {
    struct Case {
        std::string a, b, lowerA;
        bool same;
    } cases[] = {
        {"U\x83\x41", "U\x83\x61", "u\x83\x41", false},  // Uア, Uヂ
        {"U\x83\x41", "u\x83\x41", "u\x83\x41", true},   // only the U differs
        {"ABC", "abc", "abc", true},
        {"\x83\x41"
         "A",
         "\x83\x41"
         "a",
         "\x83\x41"
         "a",
         true},  // a letter after a character
        {"\xB1"
         "A",
         "\xB1"
         "a",
         "\xB1"
         "a",
         true},                                // single-byte kana is one byte
        {"AB\x83", "ab\x83", "ab\x83", true},  // a lone lead byte at the end
        {"A\x83", "A\x84", "a\x83", false},
        {"\x93\x5A", "\x93\x7A", "\x93\x5A", false},  // trail 'Z' vs trail 'z'
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(tk::LowerAscii(c.a), c.lowerA);
        EXPECT_EQ(tk::SameTextAscii(c.a, c.b), c.same);
        EXPECT_EQ(tk::SameTextAscii(c.b, c.a), c.same);
        EXPECT_EQ(tk::LowerAscii(c.a) == tk::LowerAscii(c.b), c.same);
    }
}

// A cut keeps whole characters: it stops before a double-byte character that does not fit.
TEST(Cp932, CutNeverSplitsADoubleByteCharacter) {
    const std::string text =
        "ab\x93\xfa"
        "c";  // ab日c
    struct Case {
        std::string text;
        std::size_t maxBytes;
        std::string cut;
    } cases[] = {
        {text, 3, "ab"},                      // inside 日: it goes whole
        {text, 4, "ab\x93\xfa"},              // just after 日
        {text, 2, "ab"},                      // just before 日
        {text, 5, text},                      // exactly the size
        {text, 100, text},                    // shorter than the limit
        {"\x83\x41\x83\x41", 3, "\x83\x41"},  // アア: a trail byte 'A' is no character
        {"\x82\x9f"
         "bc",
         2, "\x82\x9f"},                  // ぁ: its trail byte 9F is in the lead range
        {"\xB1\xB2\xB3", 2, "\xB1\xB2"},  // single-byte kana is one byte each
        {"abc\x81", 4, "abc\x81"},        // a lone lead byte at the end of a text that fits
        {"abc\x81", 3, "abc"},
        {"abc\x81"
         "d",
         4, "abc"},  // a lead byte in the last place goes
        {"\x93\xfa", 1, ""},
        {text, 0, ""},
        {"", 0, ""},
        {"", 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " to " + std::to_string(c.maxBytes));
        const std::string_view cut = tk::CutCp932(c.text, c.maxBytes);
        EXPECT_EQ(cut, c.cut);
        EXPECT_EQ(cut.data(), c.text.data());  // a beginning of the text itself, not a copy
    }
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
