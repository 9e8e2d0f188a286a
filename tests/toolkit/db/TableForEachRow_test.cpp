// Table::ForEachRow on both backends: the rows Exists would find, read in one pass, whatever the
// cursor's range, with the fields reading each while the callback runs and nothing moving.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "TableFixture.h"
#include "support/PgCluster.h"
#include "support/TestUtil.h"
#include "toolkit/db/Table.h"

namespace {

class ForEachRow : public ::testing::TestWithParam<testutil::Backend> {
protected:
    void SetUp() override {
        std::string why;
        const std::string address = testutil::FreshTable(GetParam(), dir.path().string(), &why);
        if (address.empty()) GTEST_SKIP() << why;
        dbtest::Prepare(t, "", address);
        t.CreateTable();
        t.Open();
        for (auto [name, kind] : std::vector<std::pair<const char*, const char*>>{
                 {"one", "Var"}, {"two", "VAR"}, {"three", "Const"}, {"four", "var"}, {"five", "Var*"}})
            dbtest::Add(t, name, kind, std::string("note ") + name);
    }
    // "NAME:NOTE" of every row visited, sorted.
    std::vector<std::string> Visit(const std::string& kind, unsigned options) {
        std::vector<std::string> seen;
        t.ForEachRow("KIND", {kind}, options, [&](tk::Table& row) {
            seen.push_back(row.FieldByName("NAME").AsString() + ":" + row.FieldByName("NOTE").AsString());
        });
        std::sort(seen.begin(), seen.end());
        return seen;
    }
    testutil::TempDir dir;
    tk::Table t;
};

TEST_P(ForEachRow, VisitsWhatExistsFindsWithoutMovingAndWhateverTheRange) {
    t.SetIndexName("BY_KIND_NAME");
    t.SetRange({"Const"}, {"Const"});  // the range hides every row visited below
    t.First();
    const int at = t.RecNo();
    ASSERT_EQ(t.FieldByName("NAME").AsString(), "three");
    const std::vector<std::string> all = {"four:note four", "one:note one", "two:note two"};
    EXPECT_EQ(Visit("var", tk::loCaseInsensitive), all);
    EXPECT_EQ(Visit("Var", 0), std::vector<std::string>{"one:note one"});
    EXPECT_EQ(Visit("Var*", 0), std::vector<std::string>{"five:note five"});  // no partial keys
    EXPECT_TRUE(Visit("Proc", tk::loCaseInsensitive).empty());
    EXPECT_EQ(t.RecNo(), at);
    EXPECT_EQ(t.FieldByName("NAME").AsString(), "three");
}

TEST_P(ForEachRow, TheCallbackMayQueryAndAFailureEndsTheVisit) {
    // A query from inside the callback (the visit reads its rows first).
    int found = 0;
    t.ForEachRow("KIND", {"VAR"}, tk::loCaseInsensitive,
                 [&](tk::Table& row) { found += row.Exists("NAME", {row.FieldByName("NAME").AsString()}) ? 1 : 0; });
    EXPECT_EQ(found, 3);
    int visited = 0;
    EXPECT_THROW(t.ForEachRow("KIND", {"var"}, tk::loCaseInsensitive,
                              [&](tk::Table&) {
                                  ++visited;
                                  throw std::runtime_error("enough");
                              }),
                 std::runtime_error);
    EXPECT_EQ(visited, 1);
    // The fields read the current row again, and it can be edited.
    t.First();
    const std::string name = t.FieldByName("NAME").AsString();
    t.Edit();
    t.FieldByName("NOTE").SetAsString("edited");
    t.Post();
    EXPECT_EQ(t.FieldByName("NAME").AsString(), name);
    EXPECT_EQ(t.FieldByName("NOTE").AsString(), "edited");
}

INSTANTIATE_TEST_SUITE_P(Backends, ForEachRow, ::testing::Values(testutil::Backend::File, testutil::Backend::Server),
                         [](const ::testing::TestParamInfo<testutil::Backend>& info) {
                             return std::string(testutil::BackendName(info.param));
                         });

}  // namespace
