// `morvane-cli plain`: a stored comment file as plain UTF-8 text.
#include <gtest/gtest.h>

#include <string>

#include "support/TestUtil.h"
#include "toolkit/text/Cp932.h"

namespace {

// Gives the plain command one input per table row and compares the exit status and standard output
// exactly, standard error by a fragment. The last run, with no file argument, expects status 2.
struct CommandCase {
    const char* name;
    std::string file;  // bytes of the input file; empty: no file at all
    int status;
    const char* out;  // stdout (UTF-8)
    const char* err;  // a part of stderr
};

TEST(PlainCommand, WritesThePlainTextAsUtf8) {
    testutil::TempDir tmp;
    // The garbage row passes its length, 7, because a C string would end at the first NUL, after 4
    // bytes. The plain-text row shows a bare \n coming out as \r\n.
    const CommandCase cases[] = {
        {"rich-edit file", testutil::ReadFile(testutil::Fixture("rtf/raw_doublebyte.rtf")), 0, "ソフト表示能力\r\n",
         ""},
        {"plain-text file", tk::Utf8ToCp932("一行目\nsecond\r\n"), 0, "一行目\r\nsecond\r\n", ""},
        {"binary garbage",
         std::string("\x7f"
                     "ELF\0\0\x01",
                     7),
         1, "", "morvane-cli plain: ｽﾄﾘｰﾑからの読み込みに失敗しました"},
        {"missing file", "", 1, "", "missing file.txt: ファイルがありません\n"},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's name becomes the file name, which the missing-file message repeats.
        std::string path = tmp.file(std::string(c.name) + ".txt");
        if (!c.file.empty()) testutil::WriteFile(path, c.file);
        std::string out, err;
        int status =
            testutil::RunCommand("'" + testutil::BinPath("morvane-cli") + "' plain '" + path + "'", &out, &err);
        EXPECT_EQ(status, c.status) << err;
        EXPECT_EQ(out, c.out);
        // An empty fragment matches at position 0, so this tests only the failing rows.
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
    }
    std::string out;
    EXPECT_EQ(testutil::RunCommand("'" + testutil::BinPath("morvane-cli") + "' plain", &out), 2);
}

}  // namespace
