// Reading RTF written by real writers, and input that is not well-formed.
#include <gtest/gtest.h>

#include "RtfTestUtil.h"
#include "support/TestUtil.h"
#include "toolkit/rtf/RtfPlain.h"
#include "toolkit/rtf/RtfReader.h"

namespace {

using rtftest::Describe;

struct FixtureCase {
    const char* file;
    // One line for each paragraph: the alignment letter, then indents, tab stops and bullet where
    // there are some, then the runs as [font/charset size flags colour] and their text. Indents
    // are in points, sizes in half points as in \fs.
    const char* model;  // Describe() of the document read
    // Made through CP932, so characters it cannot hold are '?' here although the model keeps them:
    // ☃, 𠮷 and é.
    const char* plain;  // its plain text, UTF-8
};

// WordPad-style rich-edit files with CP932 text, files saved by LibreOffice (from the
// .source.* beside them) and a Word-style file with style sheet, lists, field,
// pictures, \bin and theme data.
const FixtureCase kFixtures[] = {
    {"rtf/richedit_japanese.rtf",
     "L: [ＭＳ Ｐゴシック/128 18]\"日本語のコメント（ソ表示）\" [ＭＳ Ｐゴシック/128 18 b]\"太字\"\n"
     "C: [Arial/0 18 i #ff0000]\"Centred red\"\n"
     "L li10 fi-10 ri0 bullet: [ＭＳ Ｐゴシック/128 18]\"箇条書き１\"\n"
     "L li10 fi-10 ri0 bullet: [ＭＳ Ｐゴシック/128 18]\"箇条書き２\"\n"
     "L tabs 36 72: [ＭＳ Ｐゴシック/128 18]\"A\\tB\\tC \" [ＭＳ Ｐゴシック/128 18 u]\"under\" "
     "[ＭＳ Ｐゴシック/128 18]\" \" [ＭＳ Ｐゴシック/128 18 s]\"strike\"\n"
     "L li20 fi10 ri15: [ＭＳ Ｐゴシック/128 28]\"インデント ☃\"\n"
     "L:\n",
     "日本語のコメント（ソ表示）太字\r\nCentred red\r\n箇条書き１\r\n箇条書き２\r\nA\tB\tC under strike\r\n"
     "インデント ?\r\n\r\n"},
    {"rtf/raw_doublebyte.rtf", "L: [MS UI Gothic/128 20]\"ソフト表示能力\"\n", "ソフト表示能力\r\n"},
    {"rtf/libreoffice_html.rtf",
     "L: [Liberation Serif/0 24]\"Plain \" [Liberation Serif/0 24 b]\"bold\" [Liberation Serif/0 24]\" \" "
     "[Liberation Serif/0 24 i]\"italic\" [Liberation Serif/0 24]\" \" [Liberation Serif/0 24 u]\"under\" "
     "[Liberation Serif/0 24]\" \" [Liberation Serif/0 24 s]\"strike\" [Liberation Serif/0 24]\" \" "
     "[Liberation Serif/0 24 #ff0000]\"red\"\n"
     "C: [DejaVu Serif/0 24]\"日本語のテキスト、ソ表示\"\n"
     "L li35 fi-14 ri0 tabs 35 bullet: [DejaVu Serif/0 24]\"first item\"\n"
     "L li35 fi-14 ri0 tabs 35 bullet: [DejaVu Serif/0 24]\"second item\"\n"
     "R: [DejaVu Serif/0 24]\"right 𠮷 end\"\n",
     "Plain bold italic under strike red\r\n日本語のテキスト、ソ表示\r\nfirst item\r\nsecond item\r\nright ? end\r\n"},
    {"rtf/libreoffice_odt.rtf",
     "L li72 fi-18 ri36 tabs 144 216: [DejaVu Serif/0 24]\"Hanging\\ttabbed\\ttext\"\n"
     "J li36 fi36 ri0: [DejaVu Serif/0 24]\"First line \" [Liberation Sans/0 28 b #0000ff]\"blue bold\" "
     "[DejaVu Serif/0 24]\" indented\\nsecond line\"\n"
     "L:\n"
     "L: [DejaVu Serif/0 24]\"last\"\n",
     "Hanging\ttabbed\ttext\r\nFirst line blue bold indented\r\nsecond line\r\n\r\nlast\r\n"},
    {"rtf/word_style.rtf",
     "L: [Times New Roman/0 24 b]\"Hello \" [MS Mincho/128 24 #0000ff]\"日本\"\n"
     "L li36 fi-18 ri0 bullet: [Times New Roman/0 24]\"Item one\"\n"
     "L li36 fi-18 ri0: [Times New Roman/0 24]\"1.\\tNumbered\"\n"
     "L: [Times New Roman/0 24 u #0000ff]\"link text\" [Times New Roman/0 24]\" after\"\n"
     "L: [Times New Roman/0 24 i s]\"Pic café\"\n",
     "Hello 日本\r\nItem one\r\n1.\tNumbered\r\nlink text after\r\nPic caf?\r\n"},
};

TEST(RtfReader, ReadsFilesOfRealWriters) {
    for (const FixtureCase& c : kFixtures) {
        SCOPED_TRACE(c.file);
        std::string bytes = testutil::ReadFile(testutil::Fixture(c.file));
        // Model and plain text come from the same parsed document, so a mismatch in the model
        // alone points at formatting or at a character CP932 lacks.
        tk::RtfDocument doc = tk::ReadRtf(bytes);
        EXPECT_EQ(Describe(doc), c.model);
        EXPECT_EQ(tk::Cp932ToUtf8(tk::PlainText(doc)), c.plain);
    }
}

TEST(RtfReader, TextThatIsNotRtfIsReportedAsSuch) {
    // The signature must stand at the first byte, complete and in small letters: the leading
    // space, the cut "{\rt" and the capital "{\RTF1" are each enough to be refused.
    for (std::string_view text : {"", "plain comment", " {\\rtf1 x}", "{\\rt", "{\\RTF1 x}"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(tk::LooksLikeRtf(text));
        // The reader must agree with LooksLikeRtf and throw this type, which keeps text that was
        // never RTF apart from damaged RTF, which is read as far as it goes.
        EXPECT_THROW(tk::ReadRtf(text), tk::NotRtfError);
    }
    EXPECT_TRUE(tk::LooksLikeRtf("{\\rtf1}"));
    // A header alone gives no paragraph at all, not one empty paragraph.
    EXPECT_TRUE(tk::ReadRtf("{\\rtf1}").paragraphs.empty());
}

struct TextCase {
    const char* name;
    // A std::string because one case holds a NUL and others are built with repeat().
    std::string rtf;
    const char* plain;  // UTF-8
};

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Small documents whose text shows one rule of the reader each; the malformed ones
// must come back (no crash, no endless loop) with the text that could be read. Plain
// text is CP932, so characters without a CP932 form (U+2011, U+FFFD) show as '?'.
const std::vector<TextCase>& textCases() {
    static const std::vector<TextCase> cases = {
        {"unicode with fallback", "{\\rtf1\\uc1 a\\u12354?b\\u-3913 ?c}", "aあb?c"},
        {"uc2 skips two bytes", "{\\rtf1\\ansicpg932 \\uc2\\u12354\\'82\\'a0x}", "あx"},
        {"uc0 has no fallback", "{\\rtf1\\uc0\\u12354 x}", "あx"},
        {"fallback ends at a group", "{\\rtf1\\uc3{\\u12354 a}bc}", "あbc"},
        {"uc is scoped to its group", "{\\rtf1{\\uc2 }\\u12354 ?x}", "あx"},
        {"last paragraph without \\par", "{\\rtf1 one\\par two}", "one\r\ntwo\r\n"},
        {"line break and control symbols", "{\\rtf1 a\\line b\\~c\\{\\}\\\\\\-d\\_e}", "a\r\nb c{}\\d?e"},
        {"field result kept, instruction dropped", "{\\rtf1{\\field{\\*\\fldinst PAGE}{\\fldrslt 7}} pages}",
         "7 pages"},
        {"unknown words and destinations", "{\\rtf1\\foo12 a{\\*\\bar b}\\zzz c{\\info{\\title t}}}", "ac"},
        {"default charset uses \\ansicpg", "{\\rtf1\\ansicpg932{\\fonttbl{\\f0\\fcharset1 X;}}\\f0\\'82\\'a0}", "あ"},
        {"Western charset", "{\\rtf1\\ansicpg932{\\fonttbl{\\f0\\fcharset0 Arial;}}\\f0 caf\\'e9}", "caf?"},
        {"ASCII stays ASCII in every code page", "{\\rtf1{\\fonttbl{\\f0\\fcharset130 K;}}\\f0 a\\\\b}", "a\\b"},
        {"no letter held back for a combining mark", "{\\rtf1{\\fonttbl{\\f0\\fcharset163 V;}}\\f0 abc}", "abc"},
        {"bin data with braces", "{\\rtf1 a{\\pict\\bin3 }}}}b}", "ab"},
        // Malformed input.
        {"unbalanced: missing braces", "{\\rtf1 a{\\b b{\\i c", "abc\r\n"},
        {"unbalanced: text after the end", "{\\rtf1 a}b}c", "a\r\n"},
        {"truncated hex escape", "{\\rtf1 a\\'8", "a"},
        {"hex escape without digits", "{\\rtf1 a\\'zz}", "azz\r\n"},
        {"lone lead byte at the end", "{\\rtf1\\ansicpg932 a\\'82}", "a?\r\n"},
        {"backslash at the end", "{\\rtf1 a\\", "a\r\n"},
        {"huge parameter", "{\\rtf1\\fs99999999999999999999 a\\li-99999999999999999 b}", "ab\r\n"},
        {"bin with a huge count", "{\\rtf1 a\\bin999999999999 bcdef}", "a\r\n"},
        {"bin with a negative count", "{\\rtf1 a\\bin-5 b}", "ab\r\n"},
        {"control word of a megabyte", "{\\rtf1 a\\" + repeat("x", 1 << 20) + " b}", "ab\r\n"},
        {"100000 nested groups", "{\\rtf1 a" + repeat("{", 100000) + "b" + repeat("}", 100000) + "c}", "abc\r\n"},
        {"100000 unclosed groups", "{\\rtf1 a" + repeat("{\\b ", 100000) + "b", "ab\r\n"},
        {"binary garbage", std::string("{\\rtf1 a\0\x01\x02\xff\xfe\x1b z}", 16), "a?? z\r\n"},
    };
    return cases;
}

// The 100000 groups would put a reader that calls itself for each group at risk of running out of
// stack. The garbage case is cut at 16 bytes, just before its closing brace, so it is unclosed as
// well; its control bytes vanish and FF and FE become '?'.
TEST(RtfReader, ReadsTextByTheRulesAndSurvivesMalformedInput) {
    for (const TextCase& c : textCases()) {
        SCOPED_TRACE(c.name);
        std::string plain = tk::Cp932ToUtf8(tk::PlainText(tk::ReadRtf(c.rtf)));
        // The size test comes first because size() - 2 would wrap round for a one-letter text such
        // as "a", and substr would throw. An expected text with and without its final line end
        // means the same here, so a case cannot ask for a missing one, nor for no text at all.
        std::string expected = c.plain;
        // Cases written without a final line end are one paragraph.
        if (expected.size() < 2 || expected.substr(expected.size() - 2) != "\r\n") expected += "\r\n";
        EXPECT_EQ(plain, expected);
    }
}

TEST(RtfReader, FormattingIsScopedToGroupsAndResetByPlainAndPard) {
    // The colour table's first entry is empty and has index 0, so \cf1 is the colour 1, 2, 3. Bold
    // and underline end with their group, and \plain puts z back to font 0, size 24 and no colour,
    // but leaves the paragraph's alignment and indent alone.
    tk::RtfDocument doc = tk::ReadRtf(
        "{\\rtf1{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset128 B;}}{\\colortbl;\\red1\\green2\\blue3;}"
        "\\f1\\fs30\\cf1\\qr\\li100 x{\\b\\ul y}\\plain z\\par"
        " w\\pard v\\par}");
    // \li100 is in twips, 20 to the point, hence li5. In the second paragraph \pard comes after w
    // yet clears \qr and \li for the whole paragraph; the character format is the same on both
    // sides, so w and v form one run.
    EXPECT_EQ(Describe(doc),
              "R li5 fi0 ri0: [B/128 30 #010203]\"x\" [B/128 30 b u #010203]\"y\" [A/0 24]\"z\"\n"
              "L: [A/0 24]\"wv\"\n");
}

}  // namespace
