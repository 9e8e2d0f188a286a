#include "widgets/SplitPanel.h"

#include <QRubberBand>
#include <QTest>
#include <gtest/gtest.h>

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
        w1->setObjectName("Panel14");
        w2 = new QWidget(&panel);
        w2->setObjectName("Panel1");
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

TEST(SplitPanel, DestroyedWindowClearsTheReference) {
    VerticalPanel v(300, 100);
    const QRect before = v.w2->geometry();
    delete v.w1;
    EXPECT_EQ(v.panel.spWindow1(), nullptr);
    EXPECT_EQ(v.w2->geometry(), before);
    EXPECT_EQ(v.panel.SplitterRect(), QRect(0, 100, 200, 4));  // now taken from window 2
    v.panel.resize(200, 200);                                   // window 2 is primary now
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

}  // namespace
