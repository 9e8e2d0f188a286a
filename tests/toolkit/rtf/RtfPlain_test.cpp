// Rich-to-plain conversion of stored comments, and `morvane-cli plain`.
#include <gtest/gtest.h>

#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/rtf/RtfPlain.h"
#include "toolkit/text/Cp932.h"

namespace {

struct CommentCase {
    const char* name;
    std::string comment;  // CP932
    std::string plain;    // CP932
};

TEST(RtfPlain, CommentsGiveTheirLinesEachEndedByCrLf) {
    const std::string a = tk::Utf8ToCp932("あ"), so = tk::Utf8ToCp932("ソ");
    const CommentCase cases[] = {
        {"empty", "", ""},
        {"one line", "abc", "abc\r\n"},
        {"line ends of every kind", "a\r\nb\nc\rd\r\n", "a\r\nb\r\nc\r\nd\r\n"},
        {"empty lines kept", "a\r\n\r\nb", "a\r\n\r\nb\r\n"},
        {"double-byte text", so + "\\" + a, so + "\\" + a + "\r\n"},
        {"two rich paragraphs",
         "{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0\\fcharset128 X;}}\\f0\\b \\'82\\'a0\\b0\\par x\\par}",
         a + "\r\nx\r\n"},
        {"empty rich text", "{\\rtf1\\ansi}", ""},
        {"rich text with one empty paragraph", "{\\rtf1\\ansi\\par}", "\r\n"},
    };
    for (const CommentCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tk::CommentToPlain(c.comment), c.plain);
    }
}

TEST(RtfPlain, BytesThatAreNeitherRtfNorTextFail) {
    for (std::string bad :
         {std::string("ab\0c", 4), std::string("\x01\x02\x03"), std::string("a\x82"), std::string("\xff\xfe")}) {
        try {
            tk::CommentToPlain(bad);
            ADD_FAILURE() << "no failure for " << bad;
        } catch (const tk::Exception& e) {
            EXPECT_EQ(tk::Cp932ToUtf8(e.Message()), "ｽﾄﾘｰﾑからの読み込みに失敗しました");
        }
    }
    EXPECT_TRUE(tk::IsPlainText("tab\tand\x0c form feed\x1a"));
}

struct CommandCase {
    const char* name;
    std::string file;  // bytes of the input file; empty: no file at all
    int status;
    const char* out;  // stdout (UTF-8)
    const char* err;  // a part of stderr
};

TEST(PlainCommand, WritesThePlainTextAsUtf8) {
    testutil::TempDir tmp;
    const CommandCase cases[] = {
        {"rich-edit file", testutil::ReadFile(testutil::Fixture("rtf/raw_doublebyte.rtf")), 0, "ソフト表示能力\r\n",
         ""},
        {"plain-text file", tk::Utf8ToCp932("一行目\nsecond\r\n"), 0, "一行目\r\nsecond\r\n", ""},
        {"binary garbage",
         std::string("\x7f"
                     "ELF\0\0\x01",
                     7),
         1, "", "morvane-cli plain: ｽﾄﾘｰﾑからの読み込みに失敗しました"},
        {"missing file", "", 1, "", "missing file.txt: the file does not exist\n"},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = tmp.file(std::string(c.name) + ".txt");
        if (!c.file.empty()) testutil::WriteFile(path, c.file);
        std::string out, err;
        int status =
            testutil::RunCommand("'" + testutil::BinPath("morvane-cli") + "' plain '" + path + "'", &out, &err);
        EXPECT_EQ(status, c.status) << err;
        EXPECT_EQ(out, c.out);
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
    }
    std::string out;
    EXPECT_EQ(testutil::RunCommand("'" + testutil::BinPath("morvane-cli") + "' plain", &out), 2);
}

}  // namespace
