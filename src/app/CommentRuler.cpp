/*
 * Draws the paragraph ruler and turns mouse drags on it into indents and tab stops of the selected
 * paragraphs. TPaintBox passes painting and mouse events to handlers that the TCommentRuler
 * constructor binds. Positions are read from the editor's paragraph format and written back
 * through it, so the ruler holds no lasting copy of them. A press sets dragging_, moves change
 * only what is drawn, and the release writes the result; a click that adds a tab stop also writes
 * at once. Markers and tab area share dragging_, and tabIndex_ tells the two kinds of drag apart.
 */
#include "app/CommentRuler.h"

#include <algorithm>
#include <cstdlib>

#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>

#include "app/CommentEditor.h"
#include "toolkit/dbwidgets/DBDialogs.h"
#include "toolkit/rtf/RtfTextDocument.h"

namespace {

constexpr int kRulerHeight = 13;
constexpr int kMaxTabs = 32;           // what a paragraph can hold
constexpr int kDefaultTabPoints = 36;  // default tab stops every half inch

// Pascal-style integer division (truncating towards zero) is what C++ does.
int PtToPx(int points) { return points * 4 / 3; }
// Both conversions truncate, so a round trip can lose a point: 10 points become 13 pixels, which
// read back as 9.
int PxToPt(int pixels) { return pixels * 3 / 4; }
// The 3 pixel offset has to match the x - 3 in the tab area's mouse handlers. A stop at 36 points
// is drawn at x = 51, and PxToPt(51 - 3) gives 36 again.
int TabTickX(int points) { return PtToPx(points) + 3; }

}  // namespace

// --- TPaintBox -------------------------------------------------------------------------------

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {}

void TPaintBox::paintEvent(QPaintEvent*) {
    // Calling an empty std::function throws, so a box without a handler must return here.
    if (!OnPaint) return;
    QPainter p(this);
    OnPaint(this, p);
}

void TPaintBox::mousePressEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (OnMouseDown) tk::RunReported([&] { OnMouseDown(this, e->button(), at.x(), at.y()); });
}

void TPaintBox::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (OnMouseMove) tk::RunReported([&] { OnMouseMove(this, at.x(), at.y()); });
}

void TPaintBox::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (OnMouseUp) tk::RunReported([&] { OnMouseUp(this, e->button(), at.x(), at.y()); });
}

// --- TCommentRuler ---------------------------------------------------------------------------

TCommentRuler::TCommentRuler(TCommentEditor* editor, QWidget* parent) : TPanel(parent), editor_(editor) {
    setObjectName(QStringLiteral("Ruler"));
    SetBevelOuter(bvLowered);
    SetBevelWidth(1);
    setFixedHeight(kRulerHeight);

    TabArea = new TPaintBox(this);
    TabArea->setObjectName(QStringLiteral("TabArea"));
    TabArea->setToolTip(QString::fromUtf8("タブ設定"));
    // Without tracking, Qt sends moves only while a button is held, and hovering could not set
    // tabIndex_, which TabAreaMouseDown relies on to tell an existing stop from a free spot.
    TabArea->setMouseTracking(true);
    TabArea->OnPaint = [this](TPaintBox* s, QPainter& p) { TabAreaPaint(s, p); };
    TabArea->OnMouseDown = [this](TPaintBox* s, Qt::MouseButton b, int x, int y) { TabAreaMouseDown(s, b, x, y); };
    TabArea->OnMouseMove = [this](TPaintBox* s, int x, int y) { TabAreaMouseMove(s, x, y); };
    TabArea->OnMouseUp = [this](TPaintBox* s, Qt::MouseButton b, int x, int y) { TabAreaMouseUp(s, b, x, y); };

    struct Marker {
        TPaintBox** box;
        const char* name;
        int tag;
        const char* hint;
        QRect rect;
    };
    // The tag picks the shape in MarkerPaint and the indent in MarkerMouseUp. The first-line
    // marker takes the upper half of the strip and the left marker the lower, so both stay
    // reachable at the same x. Later moves change only x; the y set here stays.
    const Marker markers[] = {
        {&FirstLineMarker, "FirstLineMarker", 2, "先頭行インデント", QRect(1, 1, 5, 5)},
        {&LeftMarker, "LeftMarker", 1, "左マージン", QRect(1, 6, 5, 5)},
        {&RightMarker, "RightMarker", 3, "右マージン", QRect(1, 1, 5, 10)},
    };
    for (const Marker& m : markers) {
        auto* box = new TPaintBox(this);
        box->setObjectName(QString::fromLatin1(m.name));
        box->Tag = m.tag;
        box->setToolTip(QString::fromUtf8(m.hint));
        box->setGeometry(m.rect);
        box->OnPaint = [this](TPaintBox* s, QPainter& p) { MarkerPaint(s, p); };
        box->OnMouseDown = [this](TPaintBox* s, Qt::MouseButton b, int x, int y) { MarkerMouseDown(s, b, x, y); };
        box->OnMouseMove = [this](TPaintBox* s, int x, int y) { MarkerMouseMove(s, x, y); };
        box->OnMouseUp = [this](TPaintBox* s, Qt::MouseButton b, int x, int y) { MarkerMouseUp(s, b, x, y); };
        box->raise();
        *m.box = box;
    }
    hide();
    setEnabled(false);
}

void TCommentRuler::PlaceTabArea() {
    // The tab area fills the strip inside its bevel.
    TabArea->setGeometry(1, 1, std::max(0, width() - 2), std::max(0, height() - 2));
    // The tab area covers the whole strip, so it must lie beneath the markers or it would take
    // their mouse presses.
    TabArea->lower();
}

void TCommentRuler::ShowIndents(const tk::RichEditIndents& in, int w) {
    FirstLineMarker->move(PtToPx(in.first) + 1, FirstLineMarker->y());
    // The left indent is counted from the first-line indent, not from the text's edge. With first
    // 36 and left 18, the markers stand at x = 49 and x = 73.
    LeftMarker->move(PtToPx(in.left + in.first) + 1, LeftMarker->y());
    RightMarker->move(w - PtToPx(in.right) - 6, RightMarker->y());
    TabArea->update();
}

std::vector<int> TCommentRuler::Tabs() const {
    std::vector<int> tabs;
    for (const QTextOption::Tab& t : editor_->ParagraphFormat().tabPositions())
        tabs.push_back(tk::PixelsToPoints(t.position));
    return tabs;
}

void TCommentRuler::SetTabs(const std::vector<int>& tabs) {
    QList<QTextOption::Tab> list;
    for (int t : tabs) list.append(QTextOption::Tab(tk::PointsToPixels(t), QTextOption::LeftTab));
    // Only the tab positions are set in this format, so merging leaves other paragraph attributes
    // alone. The list is one property: it replaces a paragraph's stops as a whole.
    QTextBlockFormat f;
    f.setTabPositions(list);
    editor_->MergeParagraphs(f);
}

// --- ruler: indent markers -------------------------------------------------------------------

void TCommentRuler::MarkerPaint(TPaintBox* sender, QPainter& p) {
    const int w = sender->width(), h = sender->height();
    QPolygon shape;
    QColor fill = Qt::black;
    // The first-line and left triangles are widest where they meet, so at equal x they form one
    // arrow pointing right; the right marker points left.
    switch (sender->Tag) {
    case 2: shape << QPoint(0, 0) << QPoint(0, h - 1) << QPoint(w - 1, h - 1); break;
    case 1:
        shape << QPoint(0, 0) << QPoint(0, h - 1) << QPoint(w - 1, 0);
        fill = palette().color(QPalette::Button);
        break;
    default: shape << QPoint(w - 1, 0) << QPoint(0, h / 2) << QPoint(w - 1, h - 1); break;
    }
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(fill);
    p.drawPolygon(shape);
}

void TCommentRuler::MarkerMouseDown(TPaintBox*, Qt::MouseButton button, int, int) {
    if (button != Qt::LeftButton) return;
    dragging_ = true;
    // The pointer is on a marker, not on a tab stop: the tab area, repainted as the marker
    // moves over it, must not take this drag for the drag of the stop last hovered.
    tabIndex_ = -1;
}

void TCommentRuler::MarkerMouseMove(TPaintBox* sender, int x, int) {
    if (!dragging_) return;
    const int left = sender->x(), paneWidth = editor_->EditorPane->width();
    // x is relative to the marker, so it is also the distance to move: the marker's left edge
    // follows the pointer. The limits keep it between x = 1 and one pixel short of the pane's
    // right edge, the places that stand for an indent of 0.
    int d = x;
    if (left + d <= 0) d = 1 - left;
    if (left + sender->width() + d > paneWidth - 1) d = paneWidth - 1 - left - sender->width();
    sender->move(left + d, sender->y());
    // Moving the left marker by the same distance shows that its offset from the first line is
    // kept.
    if (sender == FirstLineMarker) LeftMarker->move(LeftMarker->x() + d, LeftMarker->y());
}

void TCommentRuler::MarkerMouseUp(TPaintBox* sender, Qt::MouseButton button, int, int) {
    if (button != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    const int l = sender->x();
    const tk::RichEditIndents in = tk::BlockIndents(editor_->ParagraphFormat());
    switch (sender->Tag) {
    // Undoes ShowIndents: a marker at x = 73 with a first-line indent of 36 gives 54 - 36 = 18.
    case 1: editor_->SetIndents(std::nullopt, PxToPt(l - 1) - in.first, std::nullopt); break;
    // The following lines keep their offset.
    case 2: editor_->SetIndents(PxToPt(l - 1), std::nullopt, std::nullopt); break;
    // The marker is 5 pixels wide, so this measures from its right edge to the pane's. An indent
    // of 36 in a pane of 400 puts it at x = 346, and 400 - 346 - 5 = 49 pixels gives 36 again.
    default: editor_->SetIndents(std::nullopt, std::nullopt, PxToPt(editor_->EditorPane->width() - l - 5)); break;
    }
    editor_->EditorSelectionChange();
}

// --- ruler: tab stops ------------------------------------------------------------------------

void TCommentRuler::TabAreaPaint(TPaintBox* sender, QPainter& p) {
    // During a tab drag the list must be the one tabIndex_ counts in; a marker drag has tabIndex_
    // at -1 and shows the paragraph's current stops.
    const std::vector<int> tabs = dragging_ && tabIndex_ >= 0 ? dragTabs_ : Tabs();
    p.setPen(QPen(Qt::black, 0));
    for (size_t i = 0; i < tabs.size(); ++i) {
        // While a stop is dragged its tick follows the pointer (or vanishes off the ruler).
        if (dragging_ && int(i) == tabIndex_) continue;
        p.drawLine(TabTickX(tabs[i]), 4, TabTickX(tabs[i]), 7);
    }
    if (dragging_ && tabIndex_ >= 0 && tabPosShown_) p.drawLine(TabTickX(tabPos_), 4, TabTickX(tabPos_), 7);
    // Default stops continue every half inch after the last stop.
    defaultTicks_.clear();
    p.setPen(QPen(Qt::gray, 0));
    // Rounds the last stop down to a multiple of 36, and the loop steps on before drawing. A last
    // stop at 50 gives 36, so the first default tick is at 72 points, x = 99.
    int m = tabs.empty() ? 0 : tabs.back() / kDefaultTabPoints * kDefaultTabPoints;
    while (m < sender->width()) {
        m += kDefaultTabPoints;
        defaultTicks_.push_back(TabTickX(m));
        p.drawLine(TabTickX(m), 4, TabTickX(m), 7);
    }
}

void TCommentRuler::TabAreaMouseMove(TPaintBox* sender, int x, int y) {
    if (!dragging_) {
        tabIndex_ = -1;
        sender->setCursor(Qt::ArrowCursor);
        const std::vector<int> tabs = Tabs();
        for (size_t i = 0; i < tabs.size(); ++i) {
            // A stop is hit within one pixel either side of its tick: for 36 points, x from 50 to
            // 52. The first match wins.
            if (std::abs(TabTickX(tabs[i]) - x) < 2) {
                tabIndex_ = int(i);
                sender->setCursor(Qt::PointingHandCursor);
                break;
            }
        }
        return;
    }
    // A drag without a tab index belongs to a marker.
    if (tabIndex_ < 0) return;
    tabPosShown_ = y > 0 && y < sender->height();
    // Outside the strip tabPos_ keeps its last value; TabAreaMouseUp decides whether the stop is
    // removed.
    if (tabPosShown_) tabPos_ = PxToPt(x - 3);
    sender->update();
}

void TCommentRuler::TabAreaMouseDown(TPaintBox* sender, Qt::MouseButton button, int x, int) {
    if (button != Qt::LeftButton) return;
    dragTabs_ = Tabs();
    // No stop was under the pointer at the last hover, so one is added and becomes the dragged
    // stop. It goes at the end, out of order, until the release sorts the list.
    if (tabIndex_ < 0 || tabIndex_ >= int(dragTabs_.size())) {
        if (int(dragTabs_.size()) >= kMaxTabs) return;  // the paragraph holds no more stops
        dragTabs_.push_back(PxToPt(x - 3));
        SetTabs(dragTabs_);
        tabIndex_ = int(dragTabs_.size()) - 1;
    }
    dragging_ = true;
    // Starting from the stored value means a click without movement leaves the stop exactly where
    // it was, with no loss from pixel rounding.
    tabPos_ = dragTabs_[tabIndex_];
    tabPosShown_ = true;
    sender->update();
}

void TCommentRuler::TabAreaMouseUp(TPaintBox* sender, Qt::MouseButton, int, int y) {
    if (!dragging_) return;
    dragging_ = false;
    if (tabIndex_ < 0 || tabIndex_ >= int(dragTabs_.size())) return;
    if (y < 0 || y >= sender->height()) tabPos_ = 0;  // dragged off the ruler: removed
    std::vector<int> tabs = dragTabs_;
    tabs[tabIndex_] = tabPos_;
    // Sorting must come first, since both unique and upper_bound need ordered values. With stops
    // 36, 72 and 108, dropping 108 on 72 leaves 36 and 72; dropping it off the ruler makes it 0,
    // which sorts to the front and is cut.
    std::sort(tabs.begin(), tabs.end());
    tabs.erase(std::unique(tabs.begin(), tabs.end()), tabs.end());  // a stop dropped on another merges
    // A stop at or left of the text's edge is no stop.
    tabs.erase(tabs.begin(), std::upper_bound(tabs.begin(), tabs.end(), 0));
    // The index counted stops in the order before sorting, so it is cleared until the next hover
    // finds one.
    tabIndex_ = -1;
    SetTabs(tabs);
    sender->update();
}
