#include "parser/TokenCutter.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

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

// How text beyond ASCII is cut outside literals and comments, with identifiers of ASCII only
// (standard) and with the letters of code page 932 (modern). Texts are written in UTF-8 here and
// cut as CP932; "\x82" stands for a lead byte without its trail.
struct WideCase {
    const char* title;
    const char* text;
    std::vector<const char*> asciiOnly, wide;
};

void PrintTo(const WideCase& c, std::ostream* os) { *os << c.title; }

class WideTokens : public testing::TestWithParam<WideCase> {};

// `utf8` as CP932, with each "\\x82" written as that single byte.
std::string Cp932(std::string_view utf8) {
    std::string out;
    for (;;) {
        size_t at = utf8.find("\\x82");
        out += tk::Utf8ToCp932(utf8.substr(0, at));
        if (at == std::string_view::npos) return out;
        out += '\x82';
        utf8.remove_prefix(at + 4);
    }
}

std::vector<std::string> Cp932(const std::vector<const char*>& utf8) {
    std::vector<std::string> out;
    for (const char* s : utf8) out.push_back(Cp932(s));
    return out;
}

// Every token up to the word "EOF" on the last line.
std::vector<std::string> Cut(const std::string& file, bool wide) {
    TTokenCutter cutter;
    cutter.SetLettersBeyondAscii(wide);
    cutter.Open(file);
    std::vector<std::string> tokens;
    while (cutter.Token() != "EOF") tokens.push_back(cutter.Take());
    return tokens;
}

TEST_P(WideTokens, NeverSplitADoubleByteCharacter) {
    const WideCase& c = GetParam();
    testutil::TempDir dir;
    std::string file = dir.file("t.pas");
    testutil::WriteFile(file, Cp932(c.text) + "\r\nEOF\r\n");
    EXPECT_EQ(Cut(file, false), Cp932(c.asciiOnly));
    EXPECT_EQ(Cut(file, true), Cp932(c.wide));
}

const WideCase kWide[] = {
    // 名 is 96 BC, 前 91 4F (its trail byte an "O"), 本 96 7B (its trail byte a "{").
    {"KanjiWholeOrOneIdentifier",
     "名前: 日本; X前Y",
     {"名", "前", ":", "日", "本", ";", "X", "前", "Y"},
     {"名前", ":", "日本", ";", "X前Y"}},
    // ＋ is 81 7B: outside a comment its trail byte opens none.
    {"SymbolsBlanksAndPunctuationStandAlone",
     "値＋{c}名　前・値＿1",
     {"値", "＋", "名", "　", "前", "・", "値", "＿", "1"},
     {"値", "＋", "名", "　", "前", "・", "値＿1"}},
    {"KanaMarksAndFullWidthLetters",
     "データ々 ｶﾅ｢Ｘ１",
     {"デ", "ー", "タ", "々", "ｶ", "ﾅ", "｢", "Ｘ", "１"},
     {"データ々", "ｶﾅ", "｢", "Ｘ１"}},
    // A lead byte last in its line, or before a byte that is no trail, stands alone.
    {"LeadByteWithoutItsTrail",
     "A\\x82\r\nB \\x82 C\\x82;",
     {"A", "\\x82", "B", "\\x82", "C", "\\x82", ";"},
     {"A", "\\x82", "B", "\\x82", "C", "\\x82", ";"}},
    {"AsciiAsItWas",
     "a:=b1.5 'x''y' _z9",
     {"a", ":", "=", "b1", ".", "5", "'x''y'", "_z9"},
     {"a", ":", "=", "b1", ".", "5", "'x''y'", "_z9"}},
};
INSTANTIATE_TEST_SUITE_P(Cutter, WideTokens, testing::ValuesIn(kWide),
                         [](const auto& info) { return std::string(info.param.title); });

}  // namespace
