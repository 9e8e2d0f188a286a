/*
 * Drives a navigator bar against a real table and checks both sides: what a button does to the
 * table, and how the table's position and state enable or disable the buttons. Some cases click
 * the button widget as a user would, others call BtnClick directly, which matters for disabled
 * buttons and for exceptions. The confirmation handler and error reporter are set through free
 * functions rather than on the navigator, so the cases that install them reset them to null before
 * their locals go away.
 */
#include "toolkit/dbwidgets/DBNavigator.h"

#include "DbTestTable.h"
#include "toolkit/Exception.h"
#include "toolkit/dbwidgets/DBDialogs.h"

using dbtest::TestTable;
using tk::NavigateBtn;

namespace {

bool Enabled(tk::DBNavigator& n, NavigateBtn b) { return n.Button(b)->isEnabled(); }

}  // namespace

TEST(DBNavigator, ButtonsMoveTheCursorAndFollowItsPosition) {
    TestTable t;
    tk::DBNavigator nav;
    nav.SetDataSource(&t.source);
    struct Step {
        // The steps are chained: each starts where the one before left the cursor. With 20 rows
        // counted from 0, Last gives 19, Prior 18, Next 19, First 0 and Next 1, so reordering them
        // changes the expected numbers.
        NavigateBtn button;
        int recNo;
        bool firstPrior, nextLast;
    } steps[] = {
        {NavigateBtn::Last, 19, true, false}, {NavigateBtn::Prior, 18, true, true},
        {NavigateBtn::Next, 19, true, false}, {NavigateBtn::First, 0, false, true},
        {NavigateBtn::Next, 1, true, true},
    };
    for (const Step& s : steps) {
        nav.Button(s.button)->click();
        EXPECT_EQ(t.table.RecNo(), s.recNo);
        EXPECT_EQ(Enabled(nav, NavigateBtn::First), s.firstPrior);
        EXPECT_EQ(Enabled(nav, NavigateBtn::Prior), s.firstPrior);
        EXPECT_EQ(Enabled(nav, NavigateBtn::Next), s.nextLast);
        EXPECT_EQ(Enabled(nav, NavigateBtn::Last), s.nextLast);
    }
    EXPECT_TRUE(Enabled(nav, NavigateBtn::Insert));
    EXPECT_TRUE(Enabled(nav, NavigateBtn::Delete));
    EXPECT_FALSE(Enabled(nav, NavigateBtn::Post));

    nav.Button(NavigateBtn::Edit)->click();
    EXPECT_EQ(t.table.State(), tk::DataSetState::Edit);
    EXPECT_TRUE(Enabled(nav, NavigateBtn::Post));
    EXPECT_TRUE(Enabled(nav, NavigateBtn::Cancel));
    EXPECT_FALSE(Enabled(nav, NavigateBtn::Edit));
    nav.Button(NavigateBtn::Cancel)->click();
    EXPECT_EQ(t.table.State(), tk::DataSetState::Browse);
}

TEST(DBNavigator, ReadOnlyEmptyAndClosedViews) {
    TestTable t;
    tk::DBNavigator nav;
    nav.SetDataSource(&t.source);
    // The navigator stays attached while the table closes and reopens, so the buttons must follow
    // both changes without another SetDataSource.
    t.table.Close();
    t.table.SetReadOnly(true);
    t.table.Open();
    EXPECT_FALSE(Enabled(nav, NavigateBtn::Insert));
    EXPECT_FALSE(Enabled(nav, NavigateBtn::Delete));
    EXPECT_FALSE(Enabled(nav, NavigateBtn::Edit));
    EXPECT_TRUE(Enabled(nav, NavigateBtn::Next));

    t.table.Close();
    for (int i = 0; i < tk::kNavigateBtnCount; ++i)
        EXPECT_FALSE(nav.Button(static_cast<NavigateBtn>(i))->isEnabled()) << i;
    // One counter serves both hooks, so zero proves that neither ran. BtnClick is called directly
    // because Qt ignores click() on a disabled button.
    int hooks = 0;
    nav.BeforeAction = [&](NavigateBtn, bool&) { ++hooks; };
    nav.OnClick = [&](NavigateBtn) { ++hooks; };
    nav.BtnClick(NavigateBtn::Next);  // a closed view: nothing happens at all
    EXPECT_EQ(hooks, 0);
    EXPECT_FALSE(t.table.Active());

    TestTable empty(0);
    nav.SetDataSource(&empty.source);
    EXPECT_FALSE(Enabled(nav, NavigateBtn::First));
    EXPECT_FALSE(Enabled(nav, NavigateBtn::Last));
    EXPECT_FALSE(Enabled(nav, NavigateBtn::Delete));
    EXPECT_TRUE(Enabled(nav, NavigateBtn::Insert));
    // The empty table is declared after the navigator and so destroyed before it; detaching here
    // keeps the navigator from holding a source that is gone.
    nav.SetDataSource(nullptr);
}

TEST(DBNavigator, BeforeActionCanCancelAndOnClickFollowsTheAction) {
    TestTable t;
    tk::DBNavigator nav;
    nav.SetDataSource(&t.source);
    std::vector<NavigateBtn> before, after;
    nav.BeforeAction = [&](NavigateBtn b, bool& cancel) {
        before.push_back(b);
        if (b == NavigateBtn::Insert) cancel = true;  // e.g. run an import instead
    };
    nav.OnClick = [&](NavigateBtn b) { after.push_back(b); };

    nav.BtnClick(NavigateBtn::Insert);
    EXPECT_EQ(t.table.State(), tk::DataSetState::Browse);
    EXPECT_EQ(t.table.RecordCount(), 20);
    nav.Button(NavigateBtn::Next)->click();
    EXPECT_EQ(t.table.RecNo(), 1);
    // The cancelled Insert reaches BeforeAction but not OnClick, while Next reaches both.
    EXPECT_EQ(before, (std::vector<NavigateBtn>{NavigateBtn::Insert, NavigateBtn::Next}));
    EXPECT_EQ(after, (std::vector<NavigateBtn>{NavigateBtn::Next}));
}

TEST(DBNavigator, DeleteAsksThroughTheConfirmation) {
    for (bool answer : {false, true}) {
        TestTable t;
        tk::DBNavigator nav;
        nav.SetDataSource(&t.source);
        t.table.MoveTo(6);
        // The ID is taken before the delete, since afterwards the cursor can no longer stand on
        // that row; StoredName then looks it up through a separate cursor.
        const long long id = t.CurrentId();
        std::vector<QString> asked;
        tk::SetConfirmHandler([&](const QString& text) {
            asked.push_back(text);
            return answer;
        });
        int clicks = 0;
        nav.OnClick = [&](NavigateBtn) { ++clicks; };
        nav.BtnClick(NavigateBtn::Delete);
        // Reset before the ASSERT, which returns from the test on failure and would leave a
        // handler referring to dead locals.
        tk::SetConfirmHandler(nullptr);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], tk::DeleteRecordQuestion());
        EXPECT_EQ(t.table.RecordCount(), answer ? 19 : 20);
        EXPECT_EQ(t.StoredName(id) == "<missing>", answer);
        // Answering no still counts as a click, unlike a cancel in BeforeAction.
        EXPECT_EQ(clicks, 1);
    }
}

TEST(DBNavigator, FailuresOfAClickAreReported) {
    TestTable t;
    tk::DBNavigator nav;
    nav.SetDataSource(&t.source);
    t.table.BeforePost = [](tk::Table&) { throw tk::Exception("ClassMembers type mismatch"); };
    std::vector<std::string> reported;
    tk::SetErrorReporter([&](const std::string& m) { reported.push_back(m); });
    nav.Button(NavigateBtn::Edit)->click();
    nav.Button(NavigateBtn::Post)->click();
    tk::SetErrorReporter(nullptr);
    EXPECT_EQ(reported, std::vector<std::string>{"ClassMembers type mismatch"});
    EXPECT_EQ(t.table.State(), tk::DataSetState::Edit);
    // The same failure reaches the reporter from a button click but the caller from BtnClick. The
    // table is still in Edit, so the post can be tried again.
    EXPECT_THROW(nav.BtnClick(NavigateBtn::Post), tk::Exception);
}

TEST(DBNavigator, ChosenButtonsWithHintsShareTheWidth) {
    tk::DBNavigator nav;
    nav.setObjectName("ClassesNavi");
    nav.SetVisibleButtons(
        {NavigateBtn::First, NavigateBtn::Prior, NavigateBtn::Next, NavigateBtn::Last, NavigateBtn::Delete});
    const QStringList hints = {QString::fromUtf8("先頭へ"), QString::fromUtf8("前へ"), QString::fromUtf8("次へ"),
                               QString::fromUtf8("最後へ"), QString::fromUtf8("クラスを削除")};
    // Hints pair with the chosen buttons by position: the fourth goes to Last, the fifth to
    // Delete.
    nav.SetHints(hints);
    nav.resize(5 * 22, 22);
    nav.show();
    EXPECT_EQ(nav.Hint(NavigateBtn::Delete), QString::fromUtf8("クラスを削除"));
    EXPECT_EQ(nav.Hint(NavigateBtn::Last), QString::fromUtf8("最後へ"));
    EXPECT_FALSE(nav.Button(NavigateBtn::Insert)->isVisible());
    // The 110 pixels split into five buttons of 22, with left edges at 0, 22, 44, 66 and 88.
    int left = 0;
    for (NavigateBtn b : nav.VisibleButtons()) {
        const QRect r = nav.Button(b)->geometry();
        EXPECT_TRUE(nav.Button(b)->isVisible());
        EXPECT_EQ(r.size(), QSize(22, 22));
        EXPECT_EQ(r.left(), left);
        left += 22;
    }
    EXPECT_TRUE(nav.Button(NavigateBtn::First)->autoRaise());
}
