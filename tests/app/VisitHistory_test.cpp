#include "app/VisitHistory.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A step through the history: 'v' visits `id`, 'b' goes back, 'f' goes forward, 'c' clears.
struct Step {
    char op;
    int id = 0;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::set<int> gone;        // rows that can no longer be reached
    std::vector<int> reached;  // the rows the back and forward steps went to, in order
    std::vector<int> visits;   // the list afterwards
    int current;
};

class VisitHistoryCases : public ::testing::TestWithParam<Case> {};

TEST_P(VisitHistoryCases, GoesWhereTheUserWas) {
    const Case& c = GetParam();
    TVisitHistory history(4);
    std::vector<int> reached;
    auto goTo = [&](int id) {
        if (c.gone.count(id)) return false;
        reached.push_back(id);
        return true;
    };
    for (const Step& s : c.steps) {
        switch (s.op) {
        case 'v': history.Visit(s.id); break;
        case 'b': history.Back(goTo); break;
        case 'f': history.Forward(goTo); break;
        case 'c': history.Clear(); break;
        }
    }
    EXPECT_EQ(reached, c.reached);
    EXPECT_EQ(history.Visits(), c.visits);
    EXPECT_EQ(history.Current(), c.current);
    EXPECT_EQ(history.CanBack(), c.current != -1 && history.Visits().front() != c.current);
    EXPECT_EQ(history.CanForward(), c.current != -1 && history.Visits().back() != c.current);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, VisitHistoryCases,
    ::testing::Values(
        Case{"Empty", {{'b'}, {'f'}}, {}, {}, {}, -1},
        Case{"BackAndForward", {{'v', 1}, {'v', 2}, {'v', 3}, {'b'}, {'b'}, {'b'}, {'f'}}, {}, {2, 1, 2}, {1, 2, 3}, 2},
        Case{"RepeatedVisitCountsOnce", {{'v', 1}, {'v', 1}, {'v', 2}, {'v', 2}, {'b'}}, {}, {1}, {1, 2}, 1},
        Case{"NewVisitDropsTheVisitsAhead",
             {{'v', 1}, {'v', 2}, {'v', 3}, {'b'}, {'b'}, {'v', 4}, {'f'}},
             {},
             {2, 1},
             {1, 4},
             4},
        Case{"OldestGoBeyondCapacity",
             {{'v', 1}, {'v', 2}, {'v', 3}, {'v', 4}, {'v', 5}, {'b'}, {'b'}, {'b'}, {'b'}},
             {},
             {4, 3, 2},
             {2, 3, 4, 5},
             2},
        Case{"DeletedRowIsSkippedGoingBack", {{'v', 1}, {'v', 2}, {'v', 3}, {'b'}}, {2}, {1}, {1, 3}, 1},
        // Row 2 between two visits of row 1 goes: the two count once and back leaves row 1.
        Case{"DroppedRowJoinsItsNeighbours", {{'v', 3}, {'v', 1}, {'v', 2}, {'v', 1}, {'b'}}, {2}, {3}, {3, 1}, 3},
        Case{"EveryRowBackIsGone", {{'v', 1}, {'v', 2}, {'v', 3}, {'b'}}, {1, 2}, {}, {3}, 3},
        Case{"ClearForgetsAll", {{'v', 1}, {'v', 2}, {'c'}, {'b'}, {'v', 5}}, {}, {}, {5}, 5}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A row gone ahead: forward skips it and lands on the next.
TEST(VisitHistory, ForwardSkipsRowsGoneAhead) {
    TVisitHistory history;
    for (int id : {1, 2, 3}) history.Visit(id);
    auto all = [](int) { return true; };
    history.Back(all);
    history.Back(all);
    ASSERT_EQ(history.Current(), 1);
    std::vector<int> reached;
    EXPECT_TRUE(history.Forward([&](int id) {
        if (id == 2) return false;
        reached.push_back(id);
        return true;
    }));
    EXPECT_EQ(reached, std::vector<int>{3});
    EXPECT_EQ(history.Visits(), (std::vector<int>{1, 3}));
    EXPECT_FALSE(history.Forward(all));
}

}  // namespace
