// Row IDs used up without a row (SkipAutoIncValue): on a server table they are taken together,
// by the append that follows them or at the commit or close, and every row gets the ID it gets
// in a table file that skipped the same values one at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TableFixture.h"
#include "support/PgCluster.h"
#include "support/TestUtil.h"
#include "toolkit/db/Table.h"

namespace {

// Steps: 'a' appends a row, 'x' skips a value, 't' starts a transaction, 'c' commits it, 'q'
// closes and opens the cursor again, 'r' and a digit takes that many IDs ahead. Returns the IDs
// the appended rows got.
std::vector<long long> AppendedIds(const std::string& address, const std::string& steps) {
    tk::Table t;
    dbtest::Prepare(t, "", address);
    t.CreateTable();
    t.Open();
    std::vector<long long> ids;
    for (size_t i = 0; i < steps.size(); ++i) {
        switch (steps[i]) {
        case 'a':
            dbtest::Add(t, "n" + std::to_string(ids.size()), "k");
            ids.push_back(t.FieldByName("ID").AsInteger());
            break;
        case 'x': t.SkipAutoIncValue(); break;
        case 't': t.StartTransaction(); break;
        case 'c': t.Commit(); break;
        case 'q':
            t.Close();
            t.Open();
            break;
        case 'r': t.ReserveAutoIncValues(steps.at(++i) - '0'); break;
        }
    }
    return ids;
}

class SkippedKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(SkippedKeys, ServerRowsGetTheIdsOfTheFile) {
    std::string why;
    testutil::TempDir dir;
    const std::string server = testutil::FreshTable(testutil::Backend::Server, dir.path().string(), &why);
    if (server.empty()) GTEST_SKIP() << why;
    const std::string file = testutil::FreshTable(testutil::Backend::File, dir.path().string(), &why);
    const std::vector<long long> fromFile = AppendedIds(file, GetParam());
    ASSERT_FALSE(fromFile.empty());
    EXPECT_EQ(AppendedIds(server, GetParam()), fromFile);
}

INSTANTIATE_TEST_SUITE_P(Steps, SkippedKeys,
                         ::testing::Values("a", "xa", "xxxaxa", "axxxaaxxa", "txxaxxcta", "txxcxqa", "axxqxa",
                                           "taxxxcqtxxaca",
                                           // IDs taken ahead, used by appends and skips alike
                                           "tr3aaac", "txxr3axac", "tr1aaac", "tr2xxaac", "taar2aac", "tr1actr1aac",
                                           "r3aaa", "tr2aacaa"));

// IDs taken ahead and left unused go as skipped values do.
TEST(SkippedKeys, IdsTakenAheadAndLeftUnusedAreUsedUp) {
    std::string why;
    testutil::TempDir dir;
    const std::string server = testutil::FreshTable(testutil::Backend::Server, dir.path().string(), &why);
    if (server.empty()) GTEST_SKIP() << why;
    const std::string file = testutil::FreshTable(testutil::Backend::File, dir.path().string(), &why);
    const std::vector<long long> fromFile = AppendedIds(file, "taxxctaca");
    EXPECT_EQ(fromFile, (std::vector<long long>{1, 4, 5}));
    EXPECT_EQ(AppendedIds(server, "tr3actaca"), fromFile);
}

}  // namespace
