/*
 * Pins the exact bytes that go into a help project: RTF topics, context map lines, the project
 * file and two small bitmaps. The text tests call a function with fixed input and compare the
 * result literally, so a changed space, tab or line end makes them fail. Japanese text is compared
 * as CP932 bytes, and is turned into UTF-8 only for a failure message. The bitmap test reads the
 * header fields by hand first, then lets QImage decode the same bytes. The tests share no state
 * and can run in any order.
 */
#include "helpproject/HelpText.h"

#include <gtest/gtest.h>
#include <QImage>

#include "helpproject/HelpBitmaps.h"
#include "toolkit/text/Cp932.h"

namespace {

using namespace helptext;

TEST(HelpText, EncodesDoubleByteCharactersOnly) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {J("型"), "\\'8C\\'5E"},
        // A trail byte that is a backslash is escaped with its lead byte.
        {J("ソ"), "\\'83\\'5C"},
        {J("aソb"), "a\\'83\\'5Cb"},
        // Half-width katakana and ASCII pass unchanged.
        {"\xB1\xB2 {\\b x}", "\xB1\xB2 {\\b x}"},
        // A lead byte at the very end is escaped alone.
        {"x\x82", "x\\'82"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(EncodeDoubleBytes(c.in), c.out) << tk::Cp932ToUtf8(c.in);
}

// CR LF counts as one line end, but LF CR as two, which is why "a\n\rb" has an empty paragraph in
// the middle. A last line without an end still gets its \par, while a final line end opens no
// extra paragraph. A NUL ends the text; that case passes a length of 3 because a plain literal
// would already stop at the NUL.
TEST(HelpText, SplitsParagraphsAtEveryLineEnd) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"a", "a\\par\r\n"},
        {"a\r\nb", "a\\par\r\nb\\par\r\n"},
        {"a\rb\nc", "a\\par\r\nb\\par\r\nc\\par\r\n"},
        {"a\r\n", "a\\par\r\n"},
        {"a\r\n\r\n", "a\\par\r\n\\par\r\n"},
        {"a\n\rb", "a\\par\r\n\\par\r\nb\\par\r\n"},
        {std::string("a\0b", 3), "a\\par\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(TextParagraphs(c.in), c.out) << c.in;
}

// Numbers are padded to five digits but never cut. The map value is the number plus 10000, so 12
// gives 10012 and 123456 gives 133456.
TEST(HelpText, ContextStringsAndMapLinesHaveAtLeastFiveDigits) {
    EXPECT_EQ(ContextString(7), "HELPC_00007");
    EXPECT_EQ(ContextString(12345), "HELPC_12345");
    EXPECT_EQ(ContextString(123456), "HELPC_123456");
    EXPECT_EQ(MapLine(12, "TFoo", "Class"), "#define HELPC_00012\t10012\t\t// TFoo\t(Class)\r\n");
    EXPECT_EQ(MapLine(123456, "X", "Var"), "#define HELPC_123456\t133456\t\t// X\t(Var)\r\n");
}

// A word without a translation, such as Label, comes back unchanged.
TEST(HelpText, TranslatesKindWordsWithoutRegardToCase) {
    EXPECT_EQ(TranslateType("Class"), J("オブジェクト"));
    EXPECT_EQ(TranslateType("PROPERTY"), J("プロパティ"));
    EXPECT_EQ(TranslateType("ThreadVar"), J("スレッド変数"));
    EXPECT_EQ(TranslateType("Destructor"), J("デストラクタ"));
    EXPECT_EQ(TranslateType("Label"), "Label");
}

// An empty keyword drops the whole K footnote instead of writing an empty one.
TEST(HelpText, FootnotesWithAndWithoutKeyword) {
    EXPECT_EQ(TopicFootnotes(3, "Foo", "Foo"),
              "#{\\footnote # HELPC_00003}\r\n${\\footnote $ Foo}\r\nK{\\footnote K Foo}\r\n>{\\footnote > main}\r\n");
    EXPECT_EQ(TopicFootnotes(20012, "TFoo P", ""),
              "#{\\footnote # HELPC_20012}\r\n${\\footnote $ TFoo P}\r\n>{\\footnote > main}\r\n");
}

// Indexes run down three columns, and the remainder goes to the leftmost ones: 7 members split as
// 3, 2 and 2, and 4 as 2, 1 and 1. A cell without a member holds -1.
TEST(HelpText, MemberTableFillsColumnByColumn) {
    using Layout = std::vector<std::vector<int>>;
    struct Case {
        int n;
        Layout rows;
    } cases[] = {
        {0, {}},
        {1, {{0, -1, -1}}},
        {3, {{0, 1, 2}}},
        {4, {{0, 2, 3}, {1, -1, -1}}},
        {7, {{0, 3, 5}, {1, 4, 6}, {2, -1, -1}}},
        {9, {{0, 3, 6}, {1, 4, 7}, {2, 5, 8}}},
    };
    for (const Case& c : cases) EXPECT_EQ(MemberTableLayout(c.n), c.rows) << c.n;
}

// The first flag adds the Running mark and the second the Key mark. A missing mark leaves its tab
// in place, so names stay aligned. After a key mark \tab needs no space, because the backslash of
// the link ends the control word.
TEST(HelpText, MemberCellsCarryTheirMarks) {
    const std::string link = "\\uldb P\\uldb0{\\v HELPC_00004}";
    EXPECT_EQ(MemberCell("P", 4, false, false), "\\tab \\tab " + link);
    EXPECT_EQ(MemberCell("P", 4, false, true), "\\tab \\{bmc Key.bmp\\}\\tab" + link);
    EXPECT_EQ(MemberCell("P", 4, true, true), "\\{bmc Running.bmp\\}\\tab \\{bmc Key.bmp\\}\\tab" + link);
    // One cell still yields both separating tabs, as the row is filled up to three cells. The tab
    // stops repeat every 3260 units: 300, 3560 and 6820.
    EXPECT_EQ(MemberTableRow({"x"}),
              "{\\pard \\cf0 \\f8\\fs20\\li140\\fi0\\ri140\\sb60\\sa60\\li7170\\fi-7020\\tx300\\tx650\\tx3400"
              "\\tx3560\\tx3910\\tx6660\\tx6820\\tx7170 x\\tab \\tab \\par}\r\n");
}

TEST(HelpText, ProjectFileNamesTitleAndBaseName) {
    const std::string expected =
        J("; This file is maintained by HCW. Do not modify this file directly.\r\n"
          "\r\n"
          "[OPTIONS]\r\n"
          "HCW=0\r\n"
          "COMPRESS=12 Hall Zeck\r\n"
          "DBCS=Yes\r\n"
          "NOTES=0\r\n"
          "LCID=0x411 0x0 0x0 ;日本語\r\n"
          "REPORT=ON\r\n"
          "TITLE=My Units\r\n"
          "CNT=.\\units.cnt\r\n"
          "COPYRIGHT=Copyright (C) Morvane developers\r\n"
          "HLP=.\\units.hlp\r\n"
          "ERRORLOG=.\\units.log\r\n"
          "\r\n"
          "[FILES]\r\n"
          ".\\units.rtf\r\n"
          "\r\n"
          "[MAP]\r\n"
          "#include .\\units.hh\r\n"
          "\r\n"
          "[WINDOWS]\r\n"
          "main=\"\",,27648,(r14876671),(r12632256),f2\r\n"
          "\r\n"
          "[CONFIG]\r\n"
          "BrowseButtons()\r\n");
    EXPECT_EQ(ProjectFileText("My Units", "units"), expected);
    // The line ends on both sides prove that an empty title keeps its TITLE= line.
    EXPECT_NE(ProjectFileText("", "u").find("\r\nTITLE=\r\n"), std::string::npos);
}

TEST(HelpText, DocumentStartHasFontAndColourTables) {
    const std::string s = DocumentStart();
    std::vector<std::string> lines;
    // Collects only text closed by CR LF; an unfinished last line would not be counted.
    for (std::size_t i = 0, j; (j = s.find("\r\n", i)) != std::string::npos; i = j + 2)
        lines.push_back(s.substr(i, j - i));
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines[0], "{\\rtf1\\ansi\\deff3");
    EXPECT_EQ(lines[10], "    {\\f8\\fmodern \\'82l\\'82r \\'82o\\'83S\\'83V\\'83b\\'83N;}");
    EXPECT_EQ(lines[12], "}");
    // The colour entries run from index 14 to 29, which makes 16.
    EXPECT_EQ(lines[14], "    \\red0\\green0\\blue0;");
    EXPECT_EQ(lines[23], "    \\red0\\green0\\blue255;");
    EXPECT_EQ(lines[29], "    \\red255\\green255\\blue255;");
    EXPECT_EQ(lines[30], "}");
    EXPECT_EQ(lines[31], "\\pard \\cf0 \\f8\\fs20\\li140\\fi0\\ri140\\sb60\\sa60");
}

// The sizes add a 14-byte file header, a 40-byte info header, 16 palette entries of 4 bytes and 8
// padded rows. At 4 bits a pixel, 19 pixels need 10 bytes, padded to 12; 6 pixels need 3, padded
// to 4.
TEST(HelpBitmaps, MarksAreSixteenColourBitmapFiles) {
    struct Case {
        std::string bytes;
        int width, height, fileSize;
    } cases[] = {
        {helpbitmaps::KeyBitmap(), 19, 8, 14 + 40 + 64 + 12 * 8},
        {helpbitmaps::RunningBitmap(), 6, 8, 14 + 40 + 64 + 4 * 8},
    };
    // Reads a little-endian field. The casts to unsigned char keep bytes from 0x80 upwards from
    // being sign-extended into the higher bits.
    auto u32 = [](const std::string& b, int at) {
        return int(unsigned(static_cast<unsigned char>(b[at])) | unsigned(static_cast<unsigned char>(b[at + 1])) << 8 |
                   unsigned(static_cast<unsigned char>(b[at + 2])) << 16 |
                   unsigned(static_cast<unsigned char>(b[at + 3])) << 24);
    };
    for (const Case& c : cases) {
        // Stops the test on a wrong size, so the fixed offsets below are not read past the end.
        ASSERT_EQ(static_cast<int>(c.bytes.size()), c.fileSize);
        EXPECT_EQ(c.bytes.substr(0, 2), "BM");
        EXPECT_EQ(u32(c.bytes, 2), c.fileSize);
        EXPECT_EQ(u32(c.bytes, 18), c.width);
        EXPECT_EQ(u32(c.bytes, 22), c.height);
        EXPECT_EQ(c.bytes[28], 4);        // bits per pixel
        EXPECT_EQ(u32(c.bytes, 46), 16);  // colours used
        QImage image;
        ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(c.bytes.data()), int(c.bytes.size()), "BMP"));
        EXPECT_EQ(image.width(), c.width);
        EXPECT_EQ(image.height(), c.height);
        EXPECT_EQ(image.colorCount(), 16);
    }
    // Top-left pixel of the key is the white ground, the first outline pixel black.
    QImage key;
    const std::string k = helpbitmaps::KeyBitmap();
    ASSERT_TRUE(key.loadFromData(reinterpret_cast<const uchar*>(k.data()), int(k.size()), "BMP"));
    EXPECT_EQ(key.pixelColor(0, 0), QColor(255, 255, 255));
    EXPECT_EQ(key.pixelColor(0, 2), QColor(0, 0, 0));
    EXPECT_EQ(key.pixelColor(2, 2), QColor(255, 255, 0));
}

}  // namespace
