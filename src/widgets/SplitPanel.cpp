/*
 * Divides a panel between two child windows with a bar that the mouse can drag. The bar's place is
 * not stored but read from the windows' geometry, so moving a window moves the bar. Realign is the
 * central step: it adopts children for empty slots, keeps the primary window's size, gives the
 * rest to the other window and then enforces the minimums. A drag moves just a rubber band;
 * SetSplitPosition resizes the windows on release. HoldMinimums serves all three paths, so they
 * agree on the limits.
 */
#include "widgets/SplitPanel.h"

#include <algorithm>

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>

namespace {

// Rectangles are computed with exclusive right and bottom edges, as pixel counts add up
// naturally that way; QRect is built only at the end.
struct Edges {
    int left, top, right, bottom;
};

// QRect::right() is x + width - 1, so the edges are taken from x and width instead: a rectangle at
// x 0 with width 100 has its right edge at 100, not 99.
Edges ToEdges(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }
QRect ToRect(const Edges& e) { return QRect(e.left, e.top, e.right - e.left, e.bottom - e.top); }

// The minimum size a nested split panel asks for, or none for any other window.
QSize NestedMinimum(QWidget* w) {
    auto* nested = qobject_cast<TSplitPanel*>(w);
    // A size hint can be invalid, that is (-1, -1); expandedTo raises it to zero so that it can
    // enter the sums. A null window gives zero as well.
    return nested ? nested->minimumSizeHint().expandedTo(QSize(0, 0)) : QSize(0, 0);
}

}  // namespace

TSplitPanel::TSplitPanel(QWidget* parent) : TPanel(parent) {
    SetBevelOuter(bvNone);
    SetCaption(QString());
    // Without tracking, move events arrive just while a button is held, and the cursor could not
    // change over the bar.
    setMouseTracking(true);
}

TSplitPanel::~TSplitPanel() {
    delete dragBar_;
    dragBar_ = nullptr;
}

QColor TSplitPanel::spColor() const { return spColor_.isValid() ? spColor_ : palette().color(QPalette::Button); }

void TSplitPanel::SetspBevelInner(TPanelBevel v) {
    spBevelInner_ = v;
    Realign();
}
void TSplitPanel::SetspBevelOuter(TPanelBevel v) {
    spBevelOuter_ = v;
    Realign();
}
void TSplitPanel::SetspBevelWidth(int v) {
    spBevelWidth_ = v;
    Realign();
}
void TSplitPanel::SetspBorderStyle(TBorderStyle v) {
    spBorderStyle_ = v;
    Realign();
}
void TSplitPanel::SetspBorderWidth(int v) {
    spBorderWidth_ = v;
    Realign();
}
void TSplitPanel::SetspWidth(int v) {
    spWidth_ = v;
    Realign();
}
void TSplitPanel::SetspColor(const QColor& c) {
    spColor_ = c;
    update();
}

void TSplitPanel::SetspType(TSplitType v) {
    // Setting the same type again must not move the bar back to the middle.
    if (v == spType_) return;
    spType_ = v;
    // A new orientation starts with the bar in the middle of the inner area.
    Edges r = ToEdges(InnerRect());
    Edges r1 = r, r2 = r;
    if (spType_ == spVertical) {
        // With an inner area from 0 to 100 and a bar of 4, m is 48: the first window gets 0 to 48
        // and the second 52 to 100.
        int m = (r.top + r.bottom - spWidth_) / 2;
        r1.bottom = m;
        r2.top = m + spWidth_;
    } else {
        int m = (r.left + r.right - spWidth_) / 2;
        r1.right = m;
        r2.left = m + spWidth_;
    }
    if (window1_) window1_->setGeometry(ToRect(r1));
    if (window2_) window2_->setGeometry(ToRect(r2));
    update();
}

void TSplitPanel::SetspMinSize1(int v) {
    spMinSize1_ = std::max(v, 0);
    updateGeometry();
    Realign();
}
void TSplitPanel::SetspMinSize2(int v) {
    spMinSize2_ = std::max(v, 0);
    updateGeometry();
    Realign();
}

// The larger of the configured minimum and what a nested split panel needs, measured along the
// direction in which the windows follow each other.
int TSplitPanel::MinExtent1() const {
    const QSize nested = NestedMinimum(window1_);
    return std::max(spMinSize1_, spType_ == spVertical ? nested.height() : nested.width());
}
int TSplitPanel::MinExtent2() const {
    const QSize nested = NestedMinimum(window2_);
    return std::max(spMinSize2_, spType_ == spVertical ? nested.height() : nested.width());
}

QSize TSplitPanel::minimumSizeHint() const {
    const QSize n1 = NestedMinimum(window1_), n2 = NestedMinimum(window2_);
    const int m1 = MinExtent1(), m2 = MinExtent2();
    if (m1 == 0 && m2 == 0 && n1.isNull() && n2.isNull()) return TPanel::minimumSizeHint();
    // The insets on both sides together. With minimums 50 and 30, a bar of 4 and an inset of 2,
    // the panel asks for 50 + 4 + 30 + 4 = 88 along the split.
    const int frame = width() - InnerRect().width();
    const int along = m1 + spWidth_ + m2 + frame;
    const int across =
        (spType_ == spVertical ? std::max(n1.width(), n2.width()) : std::max(n1.height(), n2.height())) + frame;
    return spType_ == spVertical ? QSize(across, along) : QSize(along, across);
}

// Takes and returns the extent of the first part; room is the inner extent without the bar. With
// minimums 50 and 30 and a room of 100, the result lies between 50 and 70, so 90 becomes 70.
int TSplitPanel::HoldMinimums(int extent, int room) const {
    const int m1 = window1_ ? MinExtent1() : 0;
    const int m2 = window2_ ? MinExtent2() : 0;
    if ((m1 == 0 && m2 == 0) || room <= 0) return extent;
    if (m1 + m2 <= room) return std::clamp(extent, m1, room - m2);
    // Both minimums cannot hold, so the room is shared in their proportion: a room of 40 with
    // minimums 50 and 30 gives 25 to the first and leaves 15 to the second.
    return room * m1 / (m1 + m2);
}

// A nested split panel whose minimum changed makes this one ask again for the room it needs;
// the requests of other children, which come often, change nothing here.
bool TSplitPanel::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest) {
        const QSize hint = minimumSizeHint();
        if (hint != lastMinimumHint_) {
            // Remembered before the calls below, so a further request with the same hint does
            // nothing.
            lastMinimumHint_ = hint;
            updateGeometry();
            Realign();
        }
    }
    return TPanel::event(e);
}

// A window must be a direct child, since its geometry is read in this panel's coordinates, and
// cannot fill both slots. The setters ignore a window that fails this test; null empties the slot.
bool TSplitPanel::AcceptableWindow(QWidget* w, QWidget* other) const {
    return w == nullptr || (w != other && w->parentWidget() == this);
}

void TSplitPanel::SetspWindow1(QWidget* w) {
    if (!AcceptableWindow(w, window2_)) return;
    window1_ = w;
    // An emptied slot may be filled again at once, because Realign adopts a child that lies in the
    // free area.
    Realign();
}

void TSplitPanel::SetspWindow2(QWidget* w) {
    if (!AcceptableWindow(w, window1_)) return;
    window2_ = w;
    Realign();
}

QRect TSplitPanel::InnerRect() const {
    int inset = BorderWidth();
    if (BevelInner() != bvNone) inset += BevelWidth();
    if (BevelOuter() != bvNone) inset += BevelWidth();
    return rect().adjusted(inset, inset, -inset, -inset);
}

// Window1's far edge fixes the bar; window2's near edge counts just when there is no window1. Code
// that places the windows must therefore leave exactly spWidth_ between them.
QRect TSplitPanel::SplitterRect() const {
    Edges r = ToEdges(InnerRect());
    if (spType_ == spVertical) {
        if (window1_) {
            r.top = window1_->y() + window1_->height();
            r.bottom = r.top + spWidth_;
        } else if (window2_) {
            r.bottom = window2_->y();
            r.top = r.bottom - spWidth_;
        } else {
            r.top = (height() + spWidth_) / 2;
            r.bottom = r.top + spWidth_;
        }
    } else {
        if (window1_) {
            r.left = window1_->x() + window1_->width();
            r.right = r.left + spWidth_;
        } else if (window2_) {
            r.right = window2_->x();
            r.left = r.right - spWidth_;
        } else {
            r.left = (width() + spWidth_) / 2;
            r.right = r.left + spWidth_;
        }
    }
    return ToRect(r);
}

QRect TSplitPanel::Window1Rect() const {
    Edges r = ToEdges(InnerRect());
    Edges s = ToEdges(SplitterRect());
    if (spType_ == spVertical)
        r.bottom = s.top;
    else
        r.right = s.left;
    return ToRect(r);
}

QRect TSplitPanel::Window2Rect() const {
    Edges r = ToEdges(InnerRect());
    Edges s = ToEdges(SplitterRect());
    if (spType_ == spVertical)
        r.top = s.bottom;
    else
        r.left = s.right;
    return ToRect(r);
}

bool TSplitPanel::IsOverSplitter(const QPoint& clientPos) const {
    // The mouse may leave the bar during a drag, and the split cursor should stay.
    if (Dragging()) return true;
    return (window1_ || window2_) && SplitterRect().contains(clientPos);
}

bool TSplitPanel::IsOverSplitter() const { return IsOverSplitter(mapFromGlobal(QCursor::pos())); }

void TSplitPanel::SetSplitPosition(int p) {
    Edges r1 = ToEdges(InnerRect()), r2 = r1;
    const int start = spType_ == spVertical ? r1.top : r1.left;
    const int room = (spType_ == spVertical ? r1.bottom : r1.right) - start - spWidth_;
    // HoldMinimums works on extents, while p is the coordinate of the bar's near edge. With the
    // inner area starting at 2, p = 52 is an extent of 50, and the start is added back afterwards.
    p = start + HoldMinimums(p - start, room);
    cutWindow_ = nullptr;  // the sizes set here are the ones wanted
    if (spType_ == spVertical) {
        r1.bottom = p;
        r2.top = p + spWidth_;
    } else {
        r1.right = p;
        r2.left = p + spWidth_;
    }
    if (window1_) window1_->setGeometry(ToRect(r1));
    if (window2_) window2_->setGeometry(ToRect(r2));
    update();
}

void TSplitPanel::AdoptWindows() {
    auto adopt = [this](QPointer<QWidget>& slot, QWidget* other, const QRect& area) {
        if (slot) return;
        for (QObject* o : children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w == other || w == dragBar_ || w->isWindow()) continue;
            // The child's top-left corner alone decides, and the first match in child order wins;
            // it is then stretched over the whole area.
            if (area.contains(w->pos())) {
                slot = w;
                w->setGeometry(area);
                return;
            }
        }
    };
    // Window1 goes first: its new geometry fixes the bar, from which Window2Rect is computed for
    // the second call.
    adopt(window1_, window2_, Window1Rect());
    adopt(window2_, window1_, Window2Rect());
}

void TSplitPanel::Realign() {
    AdoptWindows();
    const Edges R = ToEdges(InnerRect());
    const Edges old1 = window1_ ? ToEdges(window1_->geometry()) : Edges{0, 0, 0, 0};
    const Edges old2 = window2_ ? ToEdges(window2_->geometry()) : Edges{0, 0, 0, 0};
    Edges r1 = old1, r2 = old2;
    // Decides whose size survives. A lone window counts as the kept one, whatever spPrimary_ says.
    const bool keep1 = window1_ && (!window2_ || spPrimary_ == spPrimaryWindow1);
    const bool keep2 = !keep1 && window2_;
    const int w = spWidth_;
    QWidget* const primary = keep1 ? window1_.data() : keep2 ? window2_.data() : nullptr;
    // A primary window cut by a smaller panel, and not resized by anyone since, gets back the
    // size it had when there is room again.
    auto primaryExtent = [&](int current) {
        // The size must still equal what the last cut left; any other size means someone resized
        // the window, and that size then counts.
        const bool cut = primary && primary == cutWindow_ && current == cutExtent_;
        return cut ? wantedExtent_ : current;
    };

    if (spType_ == spVertical) {
        r1.left = r2.left = R.left;
        r1.right = r2.right = R.right;
        if (keep1) {
            int h = primaryExtent(old1.bottom - old1.top);
            r1.top = R.top;
            // With an inner area from 0 to 100, a bar of 4 and h = 60, window1 gets 0 to 60 and
            // window2 64 to 100.
            r1.bottom = R.top + h;
            r2.top = r1.bottom + w;
            // The kept window would push the bar out of the panel. If the inner area ends at 50,
            // window2 becomes empty at 50 and window1 ends at 46, which keeps the bar inside.
            if (r2.top > R.bottom) {
                r2.top = r2.bottom = R.bottom;
                r1.bottom = R.bottom - w;
            } else {
                r2.bottom = R.bottom;
            }
        } else if (keep2) {
            int h = primaryExtent(old2.bottom - old2.top);
            r2.bottom = R.bottom;
            // The mirror case, counted from the bottom: with h = 40 in 0 to 100, window2 gets 60
            // to 100 and window1 0 to 56.
            r2.top = R.bottom - h;
            r1.bottom = r2.top - w;
            if (r1.bottom < R.top) {
                r1.top = r1.bottom = R.top;
                r2.top = R.top + w;
            } else {
                r1.top = R.top;
            }
        }
    } else {
        // The same steps as above, with left and right in place of top and bottom.
        r1.top = r2.top = R.top;
        r1.bottom = r2.bottom = R.bottom;
        if (keep1) {
            int wd = primaryExtent(old1.right - old1.left);
            r1.left = R.left;
            r1.right = R.left + wd;
            r2.left = r1.right + w;
            if (r2.left > R.right) {
                r2.left = r2.right = R.right;
                r1.right = R.right - w;
            } else {
                r2.right = R.right;
            }
        } else if (keep2) {
            int wd = primaryExtent(old2.right - old2.left);
            r2.right = R.right;
            r2.left = R.right - wd;
            r1.right = r2.left - w;
            if (r1.right < R.left) {
                r1.left = r1.right = R.left;
                r2.left = R.left + w;
            } else {
                r1.left = R.left;
            }
        }
    }
    if (keep1 || keep2) {
        // The minimums move the bar from where the primary window's size put it.
        const bool vertical = spType_ == spVertical;
        const int start = vertical ? R.top : R.left;
        const int room = (vertical ? R.bottom : R.right) - start - w;
        // The extent of the first part, also when window2 is the primary one, as HoldMinimums
        // expects.
        const int extent = (vertical ? r1.bottom : r1.right) - start;
        const int held = HoldMinimums(extent, room);
        if (held != extent) {
            int& end1 = vertical ? r1.bottom : r1.right;
            int& start2 = vertical ? r2.top : r2.left;
            (vertical ? r1.top : r1.left) = start;
            end1 = start + held;
            // Both edges move together so that the gap stays spWidth_ wide.
            start2 = end1 + w;
            (vertical ? r2.bottom : r2.right) = vertical ? R.bottom : R.right;
        }
    }
    if (primary) {
        const Edges& before = keep1 ? old1 : old2;
        const Edges& after = keep1 ? r1 : r2;
        const bool vertical = spType_ == spVertical;
        // Must be read before the three members below are overwritten. A window of 60 cut to 46
        // and then to 36 still has 60 as its wanted size, because 46 matched the recorded cut.
        const int wanted = primaryExtent(vertical ? before.bottom - before.top : before.right - before.left);
        const int given = vertical ? after.bottom - after.top : after.right - after.left;
        // Remembers the window just while it has less than it wants. In the example, growing back
        // to 100 finds the size 46 recorded as a cut and restores 60.
        cutWindow_ = given < wanted ? primary : nullptr;
        wantedExtent_ = wanted;
        cutExtent_ = given;
    }
    // A window that already has its place is left alone.
    if (window1_ && ToRect(r1) != window1_->geometry()) window1_->setGeometry(ToRect(r1));
    if (window2_ && ToRect(r2) != window2_->geometry()) window2_->setGeometry(ToRect(r2));
    // The panel paints the bar itself, so it needs a repaint when the bar may have moved.
    update();
}

void TSplitPanel::resizeEvent(QResizeEvent* e) {
    TPanel::resizeEvent(e);
    Realign();
}

void TSplitPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintPanel(p);
    // The bar is painted over the panel's face, from outside in, with r shrinking at each frame. A
    // bar of 4 with just an outer bevel of 1 keeps 2 pixels for the fill.
    QRect r = SplitterRect();
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    auto bevel = [&](TPanelBevel b) {
        if (b == bvNone) return;
        Frame3D(p, r, b == bvRaised ? light : dark, b == bvRaised ? dark : light, spBevelWidth_);
    };
    bevel(spBevelOuter_);
    Frame3D(p, r, spColor(), spColor(), spBorderWidth_);
    bevel(spBevelInner_);
    if (r.width() > 0 && r.height() > 0) p.fillRect(r, spColor());
}

// Uses one coordinate of pos, the one along the split; the other direction spans the inner area.
// The drag code can therefore leave the unused coordinate at 0.
QRect TSplitPanel::DragBarRect(const QPoint& pos) const {
    Edges r = ToEdges(InnerRect());
    if (spType_ == spVertical) {
        r.top = pos.y();
        r.bottom = pos.y() + spWidth_;
    } else {
        r.left = pos.x();
        r.right = pos.x() + spWidth_;
    }
    return ToRect(r);
}

void TSplitPanel::UpdateCursor(const QPoint& clientPos) {
    if (IsOverSplitter(clientPos))
        setCursor(spType_ == spVertical ? Qt::SplitVCursor : Qt::SplitHCursor);
    else
        unsetCursor();
}

void TSplitPanel::mousePressEvent(QMouseEvent* e) {
    TPanel::mousePressEvent(e);
    const QPoint pt = e->position().toPoint();
    // IsOverSplitter is also true during a drag, so Dragging is tested separately to keep a second
    // press from creating another bar.
    if (!IsOverSplitter(pt) || Dragging() || e->button() != Qt::LeftButton) return;
    const QRect bar = SplitterRect();
    // Keeps the grabbed point under the mouse: a press at y 62 on a bar at 60 gives -2, and moving
    // to 80 puts the bar at 78.
    dragOffset_ = QPoint(bar.left() - pt.x(), bar.top() - pt.y());
    dragPos_ = bar.topLeft();
    // The feedback bar is a child drawn above both windows; it lives exactly as long as the drag.
    dragBar_ = new QRubberBand(QRubberBand::Line, this);
    dragBar_->setObjectName("DragBar");
    dragBar_->setGeometry(DragBarRect(dragPos_));
    dragBar_->show();
    dragBar_->raise();
}

void TSplitPanel::mouseMoveEvent(QMouseEvent* e) {
    TPanel::mouseMoveEvent(e);
    const QPoint pt = e->position().toPoint();
    if (!Dragging()) {
        UpdateCursor(pt);
        return;
    }
    const Edges inner = ToEdges(InnerRect());
    if (spType_ == spVertical) {
        int y = pt.y() + dragOffset_.y();
        y = std::max(y, inner.top);
        y = std::min(y, inner.bottom - spWidth_);  // the lower edge wins when both cannot hold
        // The same limit as in SetSplitPosition, so the bar is shown where the release will put
        // it.
        y = inner.top + HoldMinimums(y - inner.top, inner.bottom - inner.top - spWidth_);
        dragPos_ = QPoint(0, y);
    } else {
        int x = pt.x() + dragOffset_.x();
        x = std::max(x, inner.left);
        x = std::min(x, inner.right - spWidth_);
        x = inner.left + HoldMinimums(x - inner.left, inner.right - inner.left - spWidth_);
        dragPos_ = QPoint(x, 0);
    }
    dragBar_->setGeometry(DragBarRect(dragPos_));
}

void TSplitPanel::mouseReleaseEvent(QMouseEvent* e) {
    TPanel::mouseReleaseEvent(e);
    if (!Dragging()) return;
    delete dragBar_;
    dragBar_ = nullptr;
    SetSplitPosition(spType_ == spVertical ? dragPos_.y() : dragPos_.x());
    // Comes after the windows have moved, because the test reads the bar's new place from them.
    UpdateCursor(e->position().toPoint());
}
