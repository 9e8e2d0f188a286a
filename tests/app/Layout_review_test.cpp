#include <QMenu>
#include <QRubberBand>
#include <QTest>
#include <gtest/gtest.h>

#include "widgets/FormPanel.h"
#include "widgets/OptionBox97.h"
#include "widgets/SplitPanel.h"
#include "toolkit/Exception.h"

// Second look at the layout components: framed panels, the horizontal orientation, adoption
// and the less common option box paths. Every expected value is worked out in the comments.

namespace {

// Records the popups instead of showing them.
struct PopupRecorder {
    std::vector<std::pair<QMenu*, QPoint>> shown;
    std::function<void(QMenu*, const QPoint&)> saved = TOptionBox97::PopupMenu;
    PopupRecorder() {
        TOptionBox97::PopupMenu = [this](QMenu* m, const QPoint& at) { shown.emplace_back(m, at); };
    }
    ~PopupRecorder() { TOptionBox97::PopupMenu = saved; }
};

TEST(LayoutReview, HorizontalPrimaryWindow2WiderThanTheFramedPanel) {
    // Inner area of a 200x50 panel with border width 2 (no bevels): 2..198 by 2..48.
    TSplitPanel p;
    p.resize(200, 50);
    p.SetBorderWidth(2);
    auto* a = new QWidget(&p);
    auto* b = new QWidget(&p);
    p.SetspWindow1(a);
    p.SetspWindow2(b);
    p.SetspPrimary(spPrimaryWindow2);
    b->setGeometry(0, 0, 300, 50);
    p.Realign();
    // r2 = 198-300 .. 198; r1 right = -102-4 < 2: window 1 gets zero width at 2, r2 left = 6.
    EXPECT_EQ(a->geometry(), QRect(2, 2, 0, 46));
    EXPECT_EQ(b->geometry(), QRect(6, 2, 192, 46));

    // A narrower window 2 keeps its width: r2 = 148..198, r1 = 2..144.
    b->setGeometry(0, 0, 50, 10);
    p.Realign();
    EXPECT_EQ(a->geometry(), QRect(2, 2, 142, 46));
    EXPECT_EQ(b->geometry(), QRect(148, 2, 50, 46));
    EXPECT_EQ(p.SplitterRect(), QRect(144, 2, 4, 46));
}

TEST(LayoutReview, HorizontalDragStopsAtTheFramedInnerLeft) {
    // 300x50 with border width 3: inner area 3..297 by 3..47.
    TSplitPanel p;
    p.resize(300, 50);
    p.SetBorderWidth(3);
    auto* a = new QWidget(&p);
    auto* b = new QWidget(&p);
    a->setGeometry(0, 0, 100, 30);
    p.SetspWindow1(a);  // keeps its width 100: 3..103
    p.SetspWindow2(b);  // 107..297
    p.show();
    ASSERT_EQ(a->geometry(), QRect(3, 3, 100, 44));
    ASSERT_EQ(b->geometry(), QRect(107, 3, 190, 44));

    QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(105, 20));  // offset (103-105, 3-20)
    ASSERT_TRUE(p.Dragging());
    EXPECT_EQ(p.DragBar()->geometry(), QRect(103, 3, 4, 44));
    QTest::mouseMove(&p, QPoint(1, 20));  // 1 - 2 = -1, at least 3
    EXPECT_EQ(p.DragBar()->geometry(), QRect(3, 3, 4, 44));
    QTest::mouseMove(&p, QPoint(299, 5));  // 297, at most 297 - 4 = 293
    EXPECT_EQ(p.DragBar()->geometry(), QRect(293, 3, 4, 44));
    QTest::mouseMove(&p, QPoint(152, 5));  // 150
    QTest::mouseRelease(&p, Qt::LeftButton, {}, QPoint(152, 5));
    EXPECT_FALSE(p.Dragging());
    EXPECT_EQ(a->geometry(), QRect(3, 3, 147, 44));
    EXPECT_EQ(b->geometry(), QRect(154, 3, 143, 44));
}

TEST(LayoutReview, BarWithoutWindowsAndWithWindow2Only) {
    TSplitPanel p;
    p.resize(100, 100);
    p.SetspType(spVertical);
    // No windows: top = (100 + 4) div 2 = 52; the bar is not "over" without a window.
    EXPECT_EQ(p.SplitterRect(), QRect(0, 52, 100, 4));
    EXPECT_FALSE(p.IsOverSplitter(QPoint(10, 53)));

    auto* b = new QWidget(&p);
    b->setGeometry(0, 70, 100, 30);
    p.SetspWindow2(b);  // window 2 alone keeps its height: 70..100
    EXPECT_EQ(b->geometry(), QRect(0, 70, 100, 30));
    EXPECT_EQ(p.SplitterRect(), QRect(0, 66, 100, 4));
    EXPECT_TRUE(p.IsOverSplitter(QPoint(10, 66)));
    EXPECT_FALSE(p.IsOverSplitter(QPoint(10, 70)));
    EXPECT_EQ(p.Window1Rect(), QRect(0, 0, 100, 66));
    EXPECT_EQ(p.Window2Rect(), QRect(0, 70, 100, 30));
    p.SetSplitPosition(40);  // only window 2 is moved: 44..100
    EXPECT_EQ(b->geometry(), QRect(0, 44, 100, 56));
}

TEST(LayoutReview, BarSettersLayOutAgain) {
    TSplitPanel p;
    p.resize(200, 300);
    p.SetspType(spVertical);
    auto* a = new QWidget(&p);
    auto* b = new QWidget(&p);
    p.SetspWindow1(a);
    p.SetspWindow2(b);
    a->setGeometry(0, 0, 200, 100);
    p.SetspWidth(10);  // window 1 keeps 100, window 2 from 110 to 300
    EXPECT_EQ(b->geometry(), QRect(0, 110, 200, 190));
    EXPECT_EQ(p.SplitterRect(), QRect(0, 100, 200, 10));
    p.SetspPrimary(spPrimaryWindow2);  // stored only
    EXPECT_EQ(a->geometry(), QRect(0, 0, 200, 100));
    p.SetBevelOuter(bvLowered);  // inner area 1..199 by 1..299; window 2 keeps 190
    EXPECT_EQ(b->geometry(), QRect(1, 109, 198, 190));
    EXPECT_EQ(a->geometry(), QRect(1, 1, 198, 98));
}

TEST(LayoutReview, AdoptionSkipsWindow2AndUsesTheNewBar) {
    TSplitPanel p;
    p.resize(200, 100);
    p.SetspType(spVertical);
    auto* lower = new QWidget(&p);
    lower->setGeometry(5, 60, 100, 30);
    auto* upper = new QWidget(&p);
    upper->setGeometry(5, 5, 100, 30);
    // Window 2 set first; the bar then lies above it (56..60), so Window1Rect is 0..56 and
    // the first other child inside it is `upper`, placed on that rectangle.
    p.SetspWindow2(lower);
    EXPECT_EQ(p.spWindow1(), upper);
    EXPECT_EQ(upper->geometry(), QRect(0, 0, 200, 56));
    EXPECT_EQ(lower->geometry(), QRect(0, 60, 200, 40));
}

TEST(LayoutReview, FormFitsInsideEveryFrame) {
    TFormPanel panel;
    panel.resize(300, 200);
    panel.SetBorderStyle(bsSingle);
    panel.SetBorderWidth(1);
    panel.SetBevelInner(bvLowered);
    panel.SetBevelWidth(2);
    QWidget form;
    panel.SetForm(&form);
    // b = 1 (border) + 1 (single) + 2 (inner) + 2 (outer, raised by default) = 6
    EXPECT_EQ(form.geometry(), QRect(6, 6, 288, 188));
    panel.SetForm(nullptr);
}

TEST(LayoutReview, ChoiceWithoutCaptionChangeStillSetsTheIndex) {
    TOptionBox97 box;
    box.SetItems({"7", "8", "9"});
    box.SetChangeCaptionOnSelect(false);
    box.setText("size");
    int reports = 0;
    box.SetOnItemSelected([&](QObject* s) {
        EXPECT_EQ(s, &box);
        ++reports;
    });
    box.Loaded();
    box.DropDownMenu()->actions()[1]->trigger();
    EXPECT_EQ(box.text(), "size");
    EXPECT_EQ(box.ItemIndex(), 1);
    EXPECT_EQ(reports, 1);
    box.SetItemIndex(9);  // no caption to apply: stored as it comes
    EXPECT_EQ(box.ItemIndex(), 9);
}

TEST(LayoutReview, AssigningAnotherMenuAppliesItsCaption) {
    TOptionBox97 box;
    box.SetItems({"7", "8"});
    box.SetItemIndex(1);
    box.Loaded();
    EXPECT_EQ(box.text(), "8");
    QMenu other;
    other.addAction("x");
    other.addAction("y");
    box.SetDropDownMenu(&other);
    EXPECT_EQ(box.text(), "y");
    QMenu shorter;
    shorter.addAction("z");
    EXPECT_THROW(box.SetDropDownMenu(&shorter), tk::Exception);  // entry 1 is missing
    EXPECT_EQ(box.ItemIndex(), 1);
}

TEST(LayoutReview, DropDownOnClickWithoutAListOnlyCallsTheHandler) {
    PopupRecorder popups;
    TOptionBox97 box;
    box.SetDropDownOnClick(true);
    int clicks = 0;
    box.SetOnClick([&](QObject*) { ++clicks; });
    box.Loaded();
    EXPECT_EQ(box.DropDownMenu(), nullptr);
    box.resize(40, 20);
    box.show();
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(popups.shown.empty());
}

TEST(LayoutReview, AnEmptyAssignedMenuLeavesNoList) {
    QMenu empty;
    TOptionBox97 box;
    box.SetItems({"a"});
    box.SetDropDownMenu(&empty);
    box.Loaded();
    EXPECT_EQ(box.DropDownMenu(), nullptr);
    EXPECT_TRUE(box.Items().isEmpty());  // the adopted menu's (no) captions
    EXPECT_FALSE(box.ShowsArrow());
}

}  // namespace

namespace {

TEST(LayoutReview, ThePanelsOwnWindowIsNeverHosted) {
    QWidget owner;
    owner.setWindowTitle("Import Options");
    auto* panel = new TFormPanel(&owner);
    panel->resize(100, 80);
    QWidget other;  // a form of the same caption elsewhere is the one found
    other.setWindowTitle("Import Options");
    owner.show();
    panel->SetFormCaption("Import Options");
    EXPECT_EQ(panel->HostedForm(), &other);
    EXPECT_EQ(owner.parentWidget(), nullptr);

    panel->SetForm(&owner);  // asked directly: counts as none
    EXPECT_EQ(panel->HostedForm(), nullptr);
    EXPECT_EQ(owner.parentWidget(), nullptr);
    EXPECT_TRUE(owner.isWindow());
    EXPECT_EQ(other.parentWidget(), nullptr);  // the form hosted before was given back
    panel->SetForm(panel);
    EXPECT_EQ(panel->HostedForm(), nullptr);
}

}  // namespace
