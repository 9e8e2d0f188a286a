#include "toolkit/db/TableSearch.h"

#include <gtest/gtest.h>

#include "TableFixture.h"
#include "toolkit/text/Cp932.h"

namespace {

using dbtest::Add;
using dbtest::Prepare;

std::string Sjis(const char* utf8) { return tk::Utf8ToCp932(utf8); }

TEST(FoldForFind, LowersLettersWithCaseAndKeepsEveryOtherCharacterWhole) {
    struct Case {
        std::string text, folded;
    } cases[] = {
        {"TItem_9", "titem_9"},
        {Sjis("ＡＢＺａ"), Sjis("ａｂｚａ")},  // full-width Latin
        {Sjis("ΑΣΩ"), Sjis("ασω")},            // Greek
        {Sjis("АНОЯЁ"), Sjis("анояё")},        // Cyrillic, whose small letters skip 0x7F
        {Sjis("ア表"), Sjis("ア表")},          // trail bytes 0x41 ('A') and 0x5C stay
        {Sjis("ｱA"), Sjis("ｱa")},              // half-width katakana is one byte
        {"X\x95", "x\x95"},                    // a lone lead byte at the end is kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tk::Cp932ToUtf8(c.text));
        EXPECT_EQ(tk::FoldForFind(c.text), c.folded);
    }
}

TEST(FindOnBoundaries, NeverBeginsOrEndsInsideADoubleByteCharacter) {
    constexpr size_t npos = std::string::npos;
    struct Case {
        std::string text, needle;
        size_t at;
    } cases[] = {
        {"itemcount", "count", 4},
        {Sjis("表"), "\\", npos},      // 0x95 0x5C
        {Sjis("表") + "\\", "\\", 2},  // the one after it is a character
        {Sjis("ア"), "A", npos},       // 0x83 0x41
        {Sjis("日本語変数"), Sjis("語"), 4},
        {Sjis("x日本"), Sjis("日本"), 1},
        {std::string("\x81\x95\x5C", 3), "\x95\x5C", npos},  // 0x81 0x95 is one character
        {"abc", "", npos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tk::Cp932ToUtf8(c.text) + " / " + tk::Cp932ToUtf8(c.needle));
        EXPECT_EQ(tk::FindOnBoundaries(c.text, c.needle), c.at);
    }
}

class ColumnFinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Prepare(t, dir.path());
        t.CreateTable();
        t.Open();
        for (const std::string& n : {std::string("Count"), std::string("account"), std::string("COUNTER"),
                                     std::string("Item"), Sjis("表示"), Sjis("日本語"), Sjis("ＡＢ")})
            Add(t, n, "Var");
    }
    std::vector<std::string> names(const tk::ColumnFinder::Result& r) {
        std::vector<std::string> out;
        std::vector<std::string> v;
        for (long long key : r.keys) out.push_back(tk::ReadRowByKey(t, key, {"NAME"}, v) ? v[0] : "?");
        return out;
    }
    testutil::TempDir dir;
    tk::Table t;
};

TEST_F(ColumnFinderTest, FindsBeginningsFirstThenOtherPlacesEachInTheLoadedOrder) {
    tk::ColumnFinder finder;
    finder.Load(t, "NAME", "NAME");
    EXPECT_EQ(finder.RowCount(), 7u);
    struct Case {
        std::string query;
        std::vector<std::string> found;
        size_t prefixes;
    } cases[] = {
        {"count", {"Count", "COUNTER", "account"}, 2},
        {"COUNTE", {"COUNTER"}, 1},
        {"t", {"account", "Count", "COUNTER", "Item"}, 0},
        {Sjis("本"), {Sjis("日本語")}, 0},
        {Sjis("ａｂ"), {Sjis("ＡＢ")}, 1},
        {"ab", {}, 0},    // full-width letters are other characters
        {"\\", {}, 0},    // the trail byte of 表
        {"\x95", {}, 0},  // half a character
        {"", {}, 0},
        {"zzz", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tk::Cp932ToUtf8(c.query));
        const tk::ColumnFinder::Result r = finder.Find(c.query);
        EXPECT_EQ(names(r), c.found);
        EXPECT_EQ(r.prefixCount, c.prefixes);
    }
}

TEST_F(ColumnFinderTest, IsCurrentUntilTheRowsChangeOrTheFileIsClosed) {
    tk::ColumnFinder finder;
    EXPECT_FALSE(finder.IsCurrent(t));
    finder.Load(t, "NAME", "KIND;NAME");
    EXPECT_TRUE(finder.IsCurrent(t));
    // A post through any cursor of the file changes the rows.
    tk::Table other;
    Prepare(other, dir.path());
    other.Open();
    Add(other, "Counted", "Var");
    EXPECT_FALSE(finder.IsCurrent(t));
    EXPECT_EQ(finder.Find("counted").keys.size(), 0u);  // what was loaded stays until loaded again
    finder.Load(t, "NAME", "KIND;NAME");
    EXPECT_EQ(finder.Find("counted").keys.size(), 1u);
    other.Close();
    EXPECT_TRUE(finder.IsCurrent(t));

    // Closed, and opened again on a connection of its own: the loaded rows are not its rows.
    t.Close();
    EXPECT_FALSE(finder.IsCurrent(t));
    EXPECT_THROW(finder.Load(t, "NAME", "NAME"), tk::Exception);
    t.Open();
    EXPECT_FALSE(finder.IsCurrent(t));
    EXPECT_THROW(finder.Load(t, "NOSUCH", "NAME"), tk::Exception);
    EXPECT_THROW(finder.Load(t, "NAME", "NAME;NOSUCH"), tk::Exception);
}

TEST_F(ColumnFinderTest, ReadRowByKeyReadsOutsideTheCursorsRangeWithoutMovingIt) {
    t.SetIndexName("BY_NAME");
    t.SetRange({"item"}, {"item"});
    ASSERT_EQ(t.RecordCount(), 1);
    const long long item = t.FieldByName("ID").AsInteger();
    std::vector<std::string> v;
    ASSERT_TRUE(tk::ReadRowByKey(t, 1, {"NAME", "KIND", "ID"}, v));
    EXPECT_EQ(v, (std::vector<std::string>{"Count", "Var", "1"}));
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), item);
    EXPECT_FALSE(tk::ReadRowByKey(t, 999, {"NAME"}, v));
    t.Delete();
    EXPECT_FALSE(tk::ReadRowByKey(t, item, {"NAME"}, v));
    EXPECT_THROW(tk::ReadRowByKey(t, 1, {"NOSUCH"}, v), tk::Exception);
}

}  // namespace
