#pragma once
#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include "widgets/Panel.h"

class QRubberBand;

// A panel split into two windows by a bar the user drags with the mouse. The panel places
// its two windows itself (their own alignment is not used): window 1 above or left of the bar,
// window 2 below or right of it. When the panel changes size, the primary window keeps its
// height (or width) and the other takes what is left. A primary window cut because the panel
// became too small gets its size back as the panel grows again, unless it was resized meanwhile.
//
// Each window may be given a minimum extent along the split (spMinSize1, spMinSize2; 0, the
// default, sets none). While the inner area has room for both minimums, no layout step, drag
// or split position puts a window below its minimum; when it has not, the room is shared in
// proportion to the minimums. The panel's minimumSizeHint asks for that room, taking nested
// split panels into account, so that a window holding it cannot be made smaller than that.

enum TSplitType {
    spVertical,    // window 1 above window 2, horizontal bar
    spHorizontal,  // window 1 left of window 2, vertical bar
};
enum TSplitPrimary { spPrimaryWindow1, spPrimaryWindow2 };

class TSplitPanel : public TPanel {
    Q_OBJECT
public:
    explicit TSplitPanel(QWidget* parent = nullptr);
    ~TSplitPanel() override;

    TPanelBevel spBevelInner() const { return spBevelInner_; }
    void SetspBevelInner(TPanelBevel v);
    TPanelBevel spBevelOuter() const { return spBevelOuter_; }
    void SetspBevelOuter(TPanelBevel v);
    int spBevelWidth() const { return spBevelWidth_; }
    void SetspBevelWidth(int v);
    TBorderStyle spBorderStyle() const { return spBorderStyle_; }
    void SetspBorderStyle(TBorderStyle v);
    int spBorderWidth() const { return spBorderWidth_; }
    void SetspBorderWidth(int v);
    QColor spColor() const;  // an invalid colour stands for the button face colour
    void SetspColor(const QColor& c);
    int spWidth() const { return spWidth_; }
    void SetspWidth(int v);
    TSplitType spType() const { return spType_; }
    void SetspType(TSplitType v);
    TSplitPrimary spPrimary() const { return spPrimary_; }
    void SetspPrimary(TSplitPrimary v) { spPrimary_ = v; }
    QWidget* spWindow1() const { return window1_; }
    void SetspWindow1(QWidget* w);
    QWidget* spWindow2() const { return window2_; }
    void SetspWindow2(QWidget* w);
    int spMinSize1() const { return spMinSize1_; }
    void SetspMinSize1(int v);
    int spMinSize2() const { return spMinSize2_; }
    void SetspMinSize2(int v);
    // The minimum along the split that window 1 (or 2) is held to: its spMinSize, or more when
    // the window is a split panel whose own minimum needs more.
    int MinExtent1() const;
    int MinExtent2() const;

    QSize minimumSizeHint() const override;

    // Geometry in client coordinates.
    QRect InnerRect() const;
    QRect SplitterRect() const;
    QRect Window1Rect() const;
    QRect Window2Rect() const;
    // True when `clientPos` lies on the bar and a window is assigned, or while dragging.
    bool IsOverSplitter(const QPoint& clientPos) const;
    bool IsOverSplitter() const;  // at the pointer's current position

    // Puts the bar's top (spVertical) or left edge at `p` and sizes both windows around it.
    void SetSplitPosition(int p);
    // Takes unassigned windows from the children lying in the window areas.
    void AdoptWindows();
    // Lays the two windows out again, keeping the primary window's size.
    void Realign();

    bool Dragging() const { return dragBar_ != nullptr; }
    // The feedback bar shown while dragging (null when idle).
    QRubberBand* DragBar() const { return dragBar_; }

protected:
    void FramingChanged() override { Realign(); }
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QRect DragBarRect(const QPoint& pos) const;
    void UpdateCursor(const QPoint& clientPos);
    bool AcceptableWindow(QWidget* w, QWidget* other) const;
    // The extent of window 1 along the split, given the space `room` for both windows, after the
    // minimums; `extent` when none is set or there is no room at all.
    int HoldMinimums(int extent, int room) const;

    TPanelBevel spBevelInner_ = bvNone;
    TPanelBevel spBevelOuter_ = bvRaised;
    int spBevelWidth_ = 1;
    TBorderStyle spBorderStyle_ = bsNone;
    int spBorderWidth_ = 0;
    QColor spColor_;
    int spWidth_ = 4;
    TSplitType spType_ = spHorizontal;
    TSplitPrimary spPrimary_ = spPrimaryWindow1;
    int spMinSize1_ = 0;
    int spMinSize2_ = 0;
    QSize lastMinimumHint_;  // as last passed on to the parent
    // The primary window as the last layout step cut it for want of room: the size it had
    // before and the size it was given (its size comes back while it still has that one).
    QPointer<QWidget> cutWindow_;
    int wantedExtent_ = 0;
    int cutExtent_ = 0;
    QPointer<QWidget> window1_;
    QPointer<QWidget> window2_;

    // Drag state: the feedback bar exists exactly while a drag is in progress.
    QRubberBand* dragBar_ = nullptr;
    QPoint dragOffset_;  // bar top-left minus pointer, taken at the press
    QPoint dragPos_;     // current top-left of the bar being dragged
};
