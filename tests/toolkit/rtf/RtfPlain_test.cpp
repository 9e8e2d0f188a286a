// Rich-to-plain conversion of stored comments.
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
    // In CP932 ソ is 83 5C, and its second byte is the code of a backslash. The double-byte case
    // puts a real backslash after it, so the bytes 83 5C 5C must come out unchanged.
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
    // The length 4 keeps the NUL and the c after it, which a bare literal would lose. The third
    // string ends in a lead byte (82) without its second byte.
    for (std::string bad :
         {std::string("ab\0c", 4), std::string("\x01\x02\x03"), std::string("a\x82"), std::string("\xff\xfe")}) {
        try {
            tk::CommentToPlain(bad);
            ADD_FAILURE() << "no failure for " << bad;
        } catch (const tk::Exception& e) {
            EXPECT_EQ(tk::Cp932ToUtf8(e.Message()), "ｽﾄﾘｰﾑからの読み込みに失敗しました");
        }
    }
    // Tab, form feed and 1A pass as text. The space after \x0c is needed to end the escape, since
    // the f of "form" is a hex digit.
    EXPECT_TRUE(tk::IsPlainText("tab\tand\x0c form feed\x1a"));
}

}  // namespace
