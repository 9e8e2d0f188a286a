// The ruler's pixel and point formulas are worked out by hand in the cases, negative values
// included (division truncates towards zero).
#include "app/CommentRuler.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include "app/CommentAreaFixture.h"
#include "app/CommentEditor.h"
#include "toolkit/rtf/RtfTextDocument.h"

using commenttest::CommentArea;
using commenttest::RichCommentArea;

TEST(CommentRuler, TabStopsAddRemoveAndMerge) {
    CommentArea a;
    a.EditRich();
    TPaintBox* area = a.ed->Ruler->TabArea;
    ASSERT_EQ(area->geometry(), QRect(1, 1, a.ed->Ruler->width() - 2, 11));

    QTest::mouseMove(area, QPoint(51, 5));
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, QPoint(51, 5));
    EXPECT_EQ(a.Tabs(), std::vector<int>{36});
    // Its tick is black; the default ticks go on every 36 points after it.
    const QImage shot = area->grab().toImage();
    EXPECT_EQ(shot.pixelColor(51, 5), QColor(Qt::black));
    ASSERT_FALSE(a.ed->Ruler->DefaultTabTicks().empty());
    EXPECT_EQ(a.ed->Ruler->DefaultTabTicks().front(), 72 * 4 / 3 + 3);
    EXPECT_EQ(shot.pixelColor(99, 5), QColor(Qt::gray));

    // Hovering the tick shows the hand; dragging it up off the ruler removes it.
    a.ed->Ruler->TabAreaMouseMove(area, 52, 5);
    EXPECT_EQ(area->cursor().shape(), Qt::PointingHandCursor);
    a.ed->Ruler->TabAreaMouseDown(area, Qt::LeftButton, 52, 5);
    a.ed->Ruler->TabAreaMouseMove(area, 52, -4);
    a.ed->Ruler->TabAreaMouseUp(area, Qt::LeftButton, 52, -4);
    EXPECT_TRUE(a.Tabs().empty());

    // Two stops, the later dropped onto the earlier: one is left.
    for (int x : {99, 51}) {
        a.ed->Ruler->TabAreaMouseMove(area, x, 5);
        a.ed->Ruler->TabAreaMouseDown(area, Qt::LeftButton, x, 5);
        a.ed->Ruler->TabAreaMouseUp(area, Qt::LeftButton, x, 5);
    }
    EXPECT_EQ(a.Tabs(), (std::vector<int>{36, 72}));  // stored in ascending order
    a.ed->Ruler->TabAreaMouseMove(area, 99, 5);
    a.ed->Ruler->TabAreaMouseDown(area, Qt::LeftButton, 99, 5);
    a.ed->Ruler->TabAreaMouseMove(area, 70, 5);
    a.ed->Ruler->TabAreaMouseMove(area, 51, 5);
    a.ed->Ruler->TabAreaMouseUp(area, Qt::LeftButton, 51, 5);
    EXPECT_EQ(a.Tabs(), std::vector<int>{36});
}

TEST(CommentRuler, IndentMarkersDragAndApply) {
    CommentArea a;
    a.EditRich();
    a.SetIndents({0, 15, 0});
    TPaintBox* first = a.ed->Ruler->FirstLineMarker;
    TPaintBox* left = a.ed->Ruler->LeftMarker;
    EXPECT_EQ(first->x(), 1);
    EXPECT_EQ(left->x(), 21);

    a.ed->Ruler->MarkerMouseDown(first, Qt::LeftButton, 2, 2);
    a.ed->Ruler->MarkerMouseMove(first, 40, 2);    // the left indent marker goes along
    a.ed->Ruler->MarkerMouseMove(first, -200, 2);  // stops at the left edge
    a.ed->Ruler->MarkerMouseMove(first, 40, 2);
    EXPECT_EQ(first->x(), 41);
    EXPECT_EQ(left->x(), 61);
    a.ed->Ruler->MarkerMouseUp(first, Qt::LeftButton, 2, 2);
    EXPECT_EQ(a.Indents(), (tk::RichEditIndents{30, 15, 0}));

    TPaintBox* right = a.ed->Ruler->RightMarker;
    const int w = a.ed->EditorPane->width();
    a.ed->Ruler->MarkerMouseDown(right, Qt::LeftButton, 2, 2);
    a.ed->Ruler->MarkerMouseMove(right, 500, 2);  // stops at the right edge
    EXPECT_EQ(right->x(), w - 1 - 5);
    a.ed->Ruler->MarkerMouseMove(right, -40, 2);
    a.ed->Ruler->MarkerMouseUp(right, Qt::LeftButton, 2, 2);
    EXPECT_EQ(a.Indents().right, (w - (w - 46) - 5) * 3 / 4);
}

TEST(CommentRuler, MarkerPositionsFollowTheIndentsTruncatingTowardsZero) {
    RichCommentArea a;
    struct Case {
        tk::RichEditIndents in;
        int first, left, rightFromW;
    };
    // first := FI*4 div 3 + 1, left := (LI+FI)*4 div 3 + 1, right := W - RI*4 div 3 - 6
    const Case cases[] = {
        {{-10, 20, -10}, -12, 14, 7},  // -40/3 = -13; 40/3 = 13; W + 13 - 6
        {{-2, 0, 30}, -1, -1, -46},    // -8/3 = -2
        {{7, -4, 1}, 10, 5, -7},       // 28/3 = 9; 12/3 = 4; 4/3 = 1
        {{-1, -1, -1}, 0, -1, -5},     // -4/3 = -1 (not -2); -8/3 = -2
    };
    for (const Case& c : cases) {
        a.SetIndents(c.in);
        ASSERT_EQ(a.Indents(), c.in);
        const int w = a.ed->EditorPane->width();  // not the tab area's, which is 2 px narrower
        EXPECT_EQ(a.ed->Ruler->FirstLineMarker->x(), c.first) << c.in.first;
        EXPECT_EQ(a.ed->Ruler->LeftMarker->x(), c.left) << c.in.first;
        EXPECT_EQ(a.ed->Ruler->RightMarker->x(), w + c.rightFromW) << c.in.first;
    }
}

TEST(CommentRuler, MarkerReleaseAppliesThePixelToPointFormulas) {
    RichCommentArea a;
    a.SetIndents({30, 15, 0});  // first at 41, left at 61, right at W - 6
    const int w = a.ed->EditorPane->width();

    // Left indent marker: LI := ((L - 1) * 3) div 4 - FI.
    a.DragMarker(a.ed->Ruler->LeftMarker, 10);  // L = 71: 210/4 = 52, 52 - 30 = 22
    EXPECT_EQ(a.Indents(), (tk::RichEditIndents{30, 22, 0}));

    // First-line marker: FI := ((L - 1) * 3) div 4; LI stays, so the other lines follow.
    a.SetIndents({30, 15, 0});
    a.DragMarker(a.ed->Ruler->FirstLineMarker, -38);  // L = 3: 6/4 = 1
    EXPECT_EQ(a.Indents(), (tk::RichEditIndents{1, 15, 0}));
    a.DragMarker(a.ed->Ruler->FirstLineMarker, -100);  // held at L = 1: 0
    EXPECT_EQ(a.Indents(), (tk::RichEditIndents{0, 15, 0}));

    // Right indent marker: RI := ((W - L - 5) * 3) div 4, W the client width of EditorPane.
    a.DragMarker(a.ed->Ruler->RightMarker, -4);  // L = W - 10: 15/4 = 3
    EXPECT_EQ(a.Indents().right, 3);
    EXPECT_EQ(a.ed->Ruler->RightMarker->x(), w - 4 - 6);  // refreshed: W - 3*4/3 - 6
    a.DragMarker(a.ed->Ruler->RightMarker, 100);          // held with its right edge at W - 1: L = W - 6
    EXPECT_EQ(a.Indents().right, 0);
}

TEST(CommentRuler, TabTicksAndDefaultTicksAtTheirPixels) {
    RichCommentArea a;
    TPaintBox* area = a.ed->Ruler->TabArea;
    a.SetTabs({37});
    QImage shot = area->grab().toImage();
    // 37*4 div 3 + 3 = 52, from y = 4 to 7.
    for (int y = 4; y < 8; ++y) EXPECT_EQ(shot.pixelColor(52, y), QColor(Qt::black)) << y;
    EXPECT_NE(shot.pixelColor(52, 3), QColor(Qt::black));
    EXPECT_NE(shot.pixelColor(52, 8), QColor(Qt::black));
    EXPECT_NE(shot.pixelColor(51, 5), QColor(Qt::black));

    // Default ticks: m from (last div 36)*36 while m, in points, is below the tab area's
    // width in pixels; each m + 36 is drawn at (m + 36)*4 div 3 + 3.
    area->resize(72, area->height());
    struct Case {
        std::vector<int> tabs;
        std::vector<int> ticks;
    };
    const Case cases[] = {
        {{}, {51, 99}},    // m = 0 and 36 are below 72
        {{40}, {99}},      // m = 36
        {{10, 71}, {99}},  // the last stop counts: 71 div 36 = 1
        {{110}, {}},       // m = 108 is not below 72
    };
    for (const Case& c : cases) {
        a.SetTabs(c.tabs);
        a.ed->EditorSelectionChange();
        area->grab();
        EXPECT_EQ(a.ed->Ruler->DefaultTabTicks(), c.ticks) << c.tabs.size();
    }
}

TEST(CommentRuler, HoverIsWithinTwoPixelsOfTheTick) {
    RichCommentArea a;
    TPaintBox* area = a.ed->Ruler->TabArea;
    a.SetTabs({36});  // tick at 51
    struct Case {
        int x;
        bool hand;
    };
    const Case cases[] = {{48, false}, {49, false}, {50, true}, {51, true}, {52, true}, {53, false}};
    for (const Case& c : cases) {
        a.ed->Ruler->TabAreaMouseMove(area, c.x, 5);
        EXPECT_EQ(area->cursor().shape(), c.hand ? Qt::PointingHandCursor : Qt::ArrowCursor) << c.x;
    }
    // A press near the tick drags that stop rather than adding one.
    a.ed->Ruler->TabAreaMouseMove(area, 52, 5);
    a.ed->Ruler->TabAreaMouseDown(area, Qt::LeftButton, 52, 5);
    EXPECT_EQ(a.Tabs(), std::vector<int>{36});
    a.ed->Ruler->TabAreaMouseMove(area, 103, 5);  // ((103 - 3) * 3) div 4 = 75
    a.ed->Ruler->TabAreaMouseUp(area, Qt::LeftButton, 103, 5);
    EXPECT_EQ(a.Tabs(), std::vector<int>{75});
}

TEST(CommentRuler, NewStopsNearTheStartTruncateTowardsZero) {
    RichCommentArea a;
    TPaintBox* area = a.ed->Ruler->TabArea;
    struct Case {
        int x, points;
    };
    // ((x - 3) * 3) div 4: -9/4 = -2, -6/4 = -1, -3/4 = 0, 0, 3/4 = 0, 6/4 = 1
    const Case cases[] = {{0, -2}, {1, -1}, {2, 0}, {3, 0}, {4, 0}, {5, 1}};
    for (const Case& c : cases) {
        a.SetTabs({});
        a.ed->Ruler->TabAreaMouseMove(area, c.x, 5);
        a.ed->Ruler->TabAreaMouseDown(area, Qt::LeftButton, c.x, 5);
        EXPECT_EQ(a.Tabs(), std::vector<int>{c.points}) << c.x;  // held, not yet released
        area->grab();
        // -2 div 36 = 0, so the default ticks start after 0, not after -36.
        ASSERT_FALSE(a.ed->Ruler->DefaultTabTicks().empty());
        EXPECT_EQ(a.ed->Ruler->DefaultTabTicks().front(), 51) << c.x;
        a.ed->Ruler->TabAreaMouseUp(area, Qt::LeftButton, c.x, 5);
        // Released at or left of the text's edge, such a stop is gone.
        EXPECT_EQ(a.Tabs(), c.points > 0 ? std::vector<int>{c.points} : std::vector<int>{}) << c.x;
    }
}

TEST(CommentRuler, ReleaseOutsideTheAreaRemovesAndStopsStaySortedAndSingle) {
    RichCommentArea a;
    TPaintBox* area = a.ed->Ruler->TabArea;
    const int h = area->height();
    struct Case {
        int y;
        bool kept;
    };
    // Removed when y is below 0 or not below the height.
    const Case cases[] = {{-1, false}, {0, true}, {h - 1, true}, {h, false}, {h + 5, false}};
    for (const Case& c : cases) {
        a.SetTabs({36});
        a.ed->Ruler->TabAreaMouseMove(area, 51, 5);
        a.ed->Ruler->TabAreaMouseDown(area, Qt::LeftButton, 51, 5);
        a.ed->Ruler->TabAreaMouseUp(area, Qt::LeftButton, 51, c.y);
        EXPECT_EQ(a.Tabs(), c.kept ? std::vector<int>{36} : std::vector<int>{}) << c.y;
    }

    // A stop dragged before the others is sorted in; one dropped on another merges.
    a.SetTabs({20, 40, 60});
    a.ed->Ruler->TabAreaMouseMove(area, 83, 5);  // 60*4/3 + 3
    a.ed->Ruler->TabAreaMouseDown(area, Qt::LeftButton, 83, 5);
    a.ed->Ruler->TabAreaMouseMove(area, 19, 5);  // (16*3)/4 = 12
    a.ed->Ruler->TabAreaMouseUp(area, Qt::LeftButton, 19, 5);
    EXPECT_EQ(a.Tabs(), (std::vector<int>{12, 20, 40}));
    a.ed->Ruler->TabAreaMouseMove(area, 56, 5);  // 40*4/3 + 3 = 56
    a.ed->Ruler->TabAreaMouseDown(area, Qt::LeftButton, 56, 5);
    a.ed->Ruler->TabAreaMouseMove(area, 29, 5);  // (26*3)/4 = 19
    a.ed->Ruler->TabAreaMouseMove(area, 31, 5);  // (28*3)/4 = 21
    a.ed->Ruler->TabAreaMouseMove(area, 30, 5);  // (27*3)/4 = 20
    a.ed->Ruler->TabAreaMouseUp(area, Qt::LeftButton, 30, 5);
    EXPECT_EQ(a.Tabs(), (std::vector<int>{12, 20}));
}

TEST(CommentRuler, MarkerDragRepaintsEveryTabStop) {
    RichCommentArea a;
    TPaintBox* area = a.ed->Ruler->TabArea;
    a.TabClick(51);  // 36
    a.TabClick(99);  // 72
    ASSERT_EQ(a.Tabs(), (std::vector<int>{36, 72}));
    a.ed->Ruler->TabAreaMouseMove(area, 51, 5);  // the pointer rests on a tick, then goes to a marker
    a.ed->Ruler->MarkerMouseDown(a.ed->Ruler->FirstLineMarker, Qt::LeftButton, 2, 2);
    a.ed->Ruler->MarkerMouseMove(a.ed->Ruler->FirstLineMarker, 4, 2);
    const QImage shot = area->grab().toImage();  // the tab area as the moving marker uncovers it
    EXPECT_EQ(shot.pixelColor(51, 5), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(99, 5), QColor(Qt::black));
    a.ed->Ruler->MarkerMouseUp(a.ed->Ruler->FirstLineMarker, Qt::LeftButton, 4, 2);
    EXPECT_EQ(a.Tabs(), (std::vector<int>{36, 72}));
}
