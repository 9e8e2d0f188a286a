#include "widgets/SplitPanel.h"

#include <gtest/gtest.h>
#include <QRubberBand>
#include <QTest>

namespace {

// A shown vertical panel 200 wide with two windows laid out as if loaded: window 1 of height
// `h1` at the top, the bar, window 2 down to the bottom.
struct VerticalPanel {
    TSplitPanel panel;
    QWidget* w1;
    QWidget* w2;
    VerticalPanel(int height, int h1) {
        panel.resize(200, height);
        w1 = new QWidget(&panel);
        w1->setObjectName("ItemArea");
        w2 = new QWidget(&panel);
        w2->setObjectName("CommentPanel");
        panel.SetspType(spVertical);
        panel.SetspWindow1(w1);
        panel.SetspWindow2(w2);
        w1->setGeometry(0, 0, 200, h1);
        w2->setGeometry(0, h1 + 4, 200, height - h1 - 4);
        panel.show();
    }
};

TEST(SplitPanel, ConstructorValues) {
    TSplitPanel p;
    EXPECT_EQ(p.BevelOuter(), bvNone);
    EXPECT_EQ(p.spBevelInner(), bvNone);
    EXPECT_EQ(p.spBevelOuter(), bvRaised);
    EXPECT_EQ(p.spBevelWidth(), 1);
    EXPECT_EQ(p.spBorderStyle(), bsNone);
    EXPECT_EQ(p.spBorderWidth(), 0);
    EXPECT_EQ(p.spWidth(), 4);
    EXPECT_EQ(p.spType(), spHorizontal);
    EXPECT_EQ(p.spPrimary(), spPrimaryWindow1);
    EXPECT_EQ(p.spWindow1(), nullptr);
    EXPECT_EQ(p.spColor(), p.palette().color(QPalette::Button));
    EXPECT_TRUE(p.Caption().isEmpty());
}

TEST(SplitPanel, ResizeKeepsThePrimaryWindow) {
    struct Case {
        TSplitPrimary primary;
        int h1, from, to;
        QRect want1, want2;
    } cases[] = {
        // Window 1 keeps its height until the panel is too small: window 2 shrinks to nothing
        // at the bottom and window 1 is cut to leave room for the bar.
        {spPrimaryWindow1, 100, 300, 80, QRect(0, 0, 200, 76), QRect(0, 80, 200, 0)},
        {spPrimaryWindow1, 100, 300, 500, QRect(0, 0, 200, 100), QRect(0, 104, 200, 396)},
        // Window 2 keeps its height; window 1 takes the rest.
        {spPrimaryWindow2, 246, 300, 80, QRect(0, 0, 200, 26), QRect(0, 30, 200, 50)},
        // Window 2 taller than the panel: window 1 gets nothing at the top, window 2 starts
        // one bar below the top.
        {spPrimaryWindow2, 96, 300, 80, QRect(0, 0, 200, 0), QRect(0, 4, 200, 76)},
    };
    for (const Case& c : cases) {
        VerticalPanel v(c.from, c.h1);
        v.panel.SetspPrimary(c.primary);
        v.panel.resize(200, c.to);
        EXPECT_EQ(v.w1->geometry(), c.want1) << c.primary << " " << c.h1 << " -> " << c.to;
        EXPECT_EQ(v.w2->geometry(), c.want2) << c.primary << " " << c.h1 << " -> " << c.to;
        EXPECT_EQ(v.panel.SplitterRect(), QRect(0, c.want1.bottom() + 1, 200, 4));
    }
}

TEST(SplitPanel, GeometryFollowsFraming) {
    VerticalPanel v(300, 100);
    v.panel.SetBorderWidth(2);
    v.panel.SetBevelOuter(bvRaised);  // +1 on every side
    EXPECT_EQ(v.panel.InnerRect(), QRect(3, 3, 194, 294));
    // Realign put window 1 at the inner area's top with its height kept.
    EXPECT_EQ(v.w1->geometry(), QRect(3, 3, 194, 100));
    EXPECT_EQ(v.panel.SplitterRect(), QRect(3, 103, 194, 4));
    EXPECT_EQ(v.panel.Window1Rect(), QRect(3, 3, 194, 100));
    EXPECT_EQ(v.panel.Window2Rect(), QRect(3, 107, 194, 190));
    EXPECT_EQ(v.w2->geometry(), v.panel.Window2Rect());
}

TEST(SplitPanel, DragShowsABarAndStopsAtTheInnerEdge) {
    VerticalPanel v(300, 100);
    const QPoint onBar(50, 101);
    QTest::mouseMove(&v.panel, onBar);
    EXPECT_EQ(v.panel.cursor().shape(), Qt::SplitVCursor);
    QTest::mousePress(&v.panel, Qt::LeftButton, {}, onBar);
    ASSERT_TRUE(v.panel.Dragging());
    ASSERT_NE(v.panel.DragBar(), nullptr);
    EXPECT_EQ(v.panel.DragBar()->geometry(), QRect(0, 100, 200, 4));
    EXPECT_TRUE(v.panel.IsOverSplitter(QPoint(5, 250)));  // anywhere while dragging

    QTest::mouseMove(&v.panel, QPoint(50, 151));
    EXPECT_EQ(v.panel.DragBar()->geometry(), QRect(0, 150, 200, 4));
    EXPECT_EQ(v.w1->height(), 100);  // the windows move only when the drag ends
    QTest::mouseMove(&v.panel, QPoint(50, -40));
    EXPECT_EQ(v.panel.DragBar()->geometry(), QRect(0, 0, 200, 4));

    QTest::mouseRelease(&v.panel, Qt::LeftButton, {}, QPoint(50, -40));
    EXPECT_FALSE(v.panel.Dragging());
    EXPECT_EQ(v.panel.DragBar(), nullptr);
    EXPECT_EQ(v.panel.findChildren<QRubberBand*>().size(), 0);
    EXPECT_EQ(v.w1->geometry(), QRect(0, 0, 200, 0));
    EXPECT_EQ(v.w2->geometry(), QRect(0, 4, 200, 296));
}

TEST(SplitPanel, DragBeyondTheBottomStopsOneBarAboveIt) {
    VerticalPanel v(300, 100);
    QTest::mousePress(&v.panel, Qt::LeftButton, {}, QPoint(10, 103));  // 3 below the bar's top
    QTest::mouseMove(&v.panel, QPoint(10, 900));
    QTest::mouseRelease(&v.panel, Qt::RightButton, {}, QPoint(10, 900));  // any button ends it
    EXPECT_FALSE(v.panel.Dragging());
    EXPECT_EQ(v.w1->geometry(), QRect(0, 0, 200, 296));
    EXPECT_EQ(v.w2->geometry(), QRect(0, 300, 200, 0));
}

TEST(SplitPanel, PressBesideTheBarDoesNotDrag) {
    VerticalPanel v(300, 100);
    v.w1->setGeometry(0, 0, 200, 90);  // the bar is now 90..94; 94..104 is bare panel
    QTest::mousePress(&v.panel, Qt::LeftButton, {}, QPoint(10, 96));
    EXPECT_FALSE(v.panel.Dragging());
    QTest::mouseRelease(&v.panel, Qt::LeftButton, {}, QPoint(10, 96));
    QTest::mousePress(&v.panel, Qt::RightButton, {}, QPoint(10, 91));
    EXPECT_FALSE(v.panel.Dragging());
}

TEST(SplitPanel, HorizontalPrimaryWindow2WiderThanTheFramedPanel) {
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

TEST(SplitPanel, HorizontalDragStopsAtTheFramedInnerLeft) {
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

TEST(SplitPanel, ChangingTheTypePutsTheBarInTheMiddle) {
    TSplitPanel p;
    p.resize(201, 100);
    auto* a = new QWidget(&p);
    auto* b = new QWidget(&p);
    p.SetspType(spVertical);
    p.SetspWindow1(a);
    p.SetspWindow2(b);
    p.SetspType(spHorizontal);
    // m = (0 + 201 - 4) div 2 = 98
    EXPECT_EQ(a->geometry(), QRect(0, 0, 98, 100));
    EXPECT_EQ(b->geometry(), QRect(102, 0, 99, 100));
    EXPECT_EQ(p.SplitterRect(), QRect(98, 0, 4, 100));
}

TEST(SplitPanel, BarWithoutWindowsAndWithWindow2Only) {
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

TEST(SplitPanel, BarSettersLayOutAgain) {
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

TEST(SplitPanel, WindowAssignmentsMustBeOtherChildren) {
    TSplitPanel p;
    QWidget stranger;
    auto* a = new QWidget(&p);
    p.SetspWindow1(&stranger);
    EXPECT_EQ(p.spWindow1(), nullptr);
    p.SetspWindow1(a);
    EXPECT_EQ(p.spWindow1(), a);
    p.SetspWindow2(a);
    EXPECT_EQ(p.spWindow2(), nullptr);
}

TEST(SplitPanel, AdoptsChildrenLyingInTheWindowAreas) {
    TSplitPanel p;  // horizontal, 300 wide: without windows the bar sits at (300 + 4) div 2
    p.resize(300, 50);
    auto* left = new QWidget(&p);
    left->setGeometry(10, 10, 20, 20);
    auto* right = new QWidget(&p);
    right->setGeometry(250, 5, 20, 20);
    p.Realign();
    EXPECT_EQ(p.spWindow1(), left);
    EXPECT_EQ(p.spWindow2(), right);
    EXPECT_EQ(left->geometry(), QRect(0, 0, 152, 50));
    EXPECT_EQ(right->geometry(), QRect(156, 0, 144, 50));
}

TEST(SplitPanel, AdoptionSkipsWindow2AndUsesTheNewBar) {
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

TEST(SplitPanel, DestroyedWindowClearsTheReference) {
    VerticalPanel v(300, 100);
    const QRect before = v.w2->geometry();
    delete v.w1;
    EXPECT_EQ(v.panel.spWindow1(), nullptr);
    EXPECT_EQ(v.w2->geometry(), before);
    EXPECT_EQ(v.panel.SplitterRect(), QRect(0, 100, 200, 4));  // now taken from window 2
    v.panel.resize(200, 200);                                  // window 2 is primary now
    EXPECT_EQ(v.w2->geometry(), QRect(0, 4, 200, 196));
}

TEST(SplitPanel, PaintsTheBarInItsColour) {
    VerticalPanel v(60, 20);
    v.panel.SetspColor(Qt::red);
    v.panel.SetspBevelOuter(bvNone);
    v.panel.SetspWidth(6);
    v.w1->setGeometry(0, 0, 200, 20);
    v.panel.Realign();
    QImage img = v.panel.grab().toImage();
    EXPECT_EQ(img.pixel(100, 22), QColor(Qt::red).rgb());
    v.panel.SetspBevelOuter(bvRaised);
    img = v.panel.grab().toImage();
    EXPECT_EQ(img.pixel(100, 20), v.panel.palette().color(QPalette::Light).rgb());
    EXPECT_EQ(img.pixel(100, 25), v.panel.palette().color(QPalette::Dark).rgb());
    EXPECT_EQ(img.pixel(100, 22), QColor(Qt::red).rgb());
}

TEST(SplitPanel, ACutPrimaryWindowGetsItsSizeBack) {
    VerticalPanel v(300, 100);
    v.panel.resize(200, 80);
    EXPECT_EQ(v.w1->height(), 76);
    v.panel.resize(200, 50);
    EXPECT_EQ(v.w1->height(), 46);
    v.panel.resize(200, 300);  // back through every cut
    EXPECT_EQ(v.w1->geometry(), QRect(0, 0, 200, 100));
    EXPECT_EQ(v.w2->geometry(), QRect(0, 104, 200, 196));

    // A size set while cut is the size wanted from then on: by the bar, or by resizing the window.
    v.panel.resize(200, 80);
    v.panel.SetSplitPosition(30);
    v.panel.resize(200, 300);
    EXPECT_EQ(v.w1->height(), 30);
    v.panel.resize(200, 20);
    v.w1->setGeometry(0, 0, 200, 10);
    v.panel.resize(200, 300);
    EXPECT_EQ(v.w1->height(), 10);
}

// --- Minimum sizes -------------------------------------------------------------------------

TEST(SplitPanel, MinimumsHoldWhileThereIsRoom) {
    struct Case {
        TSplitPrimary primary;
        int h1, to;
        QRect want1, want2;
    } cases[] = {
        // Room for both: the primary window keeps its height as far as window 2's minimum allows.
        {spPrimaryWindow1, 100, 200, QRect(0, 0, 200, 100), QRect(0, 104, 200, 96)},
        {spPrimaryWindow1, 100, 150, QRect(0, 0, 200, 66), QRect(0, 70, 200, 80)},
        // Window 2 keeps its height (196) until window 1 would fall below 60.
        {spPrimaryWindow2, 100, 250, QRect(0, 0, 200, 60), QRect(0, 64, 200, 186)},
        // A stored or restored size below the minimum (20) is taken up to it.
        {spPrimaryWindow1, 20, 300, QRect(0, 0, 200, 60), QRect(0, 64, 200, 236)},
        // No room for both minimums (96 < 60 + 80): shared in their proportion.
        {spPrimaryWindow1, 100, 100, QRect(0, 0, 200, 41), QRect(0, 45, 200, 55)},
    };
    for (const Case& c : cases) {
        VerticalPanel v(300, c.h1);
        v.panel.SetspPrimary(c.primary);
        v.panel.SetspMinSize1(60);
        v.panel.SetspMinSize2(80);
        v.panel.resize(200, c.to);
        EXPECT_EQ(v.w1->geometry(), c.want1) << c.primary << " " << c.h1 << " -> " << c.to;
        EXPECT_EQ(v.w2->geometry(), c.want2) << c.primary << " " << c.h1 << " -> " << c.to;
    }
}

TEST(SplitPanel, DragAndSplitPositionStopAtTheMinimums) {
    VerticalPanel v(300, 100);
    v.panel.SetspMinSize1(60);
    v.panel.SetspMinSize2(80);
    QTest::mousePress(&v.panel, Qt::LeftButton, {}, QPoint(50, 101));
    QTest::mouseMove(&v.panel, QPoint(50, -40));
    EXPECT_EQ(v.panel.DragBar()->geometry(), QRect(0, 60, 200, 4));
    QTest::mouseMove(&v.panel, QPoint(50, 900));
    EXPECT_EQ(v.panel.DragBar()->geometry(), QRect(0, 216, 200, 4));
    QTest::mouseRelease(&v.panel, Qt::LeftButton, {}, QPoint(50, 900));
    EXPECT_EQ(v.w1->geometry(), QRect(0, 0, 200, 216));
    EXPECT_EQ(v.w2->geometry(), QRect(0, 220, 200, 80));
    v.panel.SetSplitPosition(5);
    EXPECT_EQ(v.w1->geometry(), QRect(0, 0, 200, 60));
}

TEST(SplitPanel, MinimumSizeHintAddsNestedPanels) {
    TSplitPanel outer;
    EXPECT_FALSE(outer.minimumSizeHint().isValid());  // no minimums: a panel asks for nothing
    outer.SetBorderWidth(2);
    outer.SetspType(spVertical);
    auto* top = new QWidget(&outer);
    auto* inner = new TSplitPanel(&outer);
    outer.SetspWindow1(top);
    outer.SetspWindow2(inner);
    auto* left = new QWidget(inner);
    auto* right = new QWidget(inner);
    inner->SetspWindow1(left);
    inner->SetspWindow2(right);
    inner->SetspMinSize1(30);
    inner->SetspMinSize2(40);
    outer.SetspMinSize1(50);
    EXPECT_EQ(inner->minimumSizeHint(), QSize(30 + 4 + 40, 0));
    // Along: 50, the bar, nothing asked for below; across: the inner panel's width; both framed.
    EXPECT_EQ(outer.minimumSizeHint(), QSize(74 + 4, 50 + 4 + 4));
    inner->SetspMinSize1(60);
    EXPECT_EQ(outer.minimumSizeHint(), QSize(104 + 4, 58));
}

}  // namespace
