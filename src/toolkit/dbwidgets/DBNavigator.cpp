/*
 * Builds a strip of tool buttons that move through and change the table behind a data source. The
 * constructor makes one button per NavigateBtn value and sends its clicks through BtnClick, which
 * runs the table operation, refreshes the enabled states and then tells the listeners. The enum
 * value is the common index into the hint and name tables, the buttons and the visibility flags.
 * LayoutButtons places whatever the flags show, while UpdateButtons works out the enabled states
 * from the table, for hidden buttons too.
 */
#include "toolkit/dbwidgets/DBNavigator.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "toolkit/dbwidgets/DBDialogs.h"

namespace tk {
namespace {

// Indexed by the numeric value of NavigateBtn, so the entries must stay in the order of the enum.
// The text is read as UTF-8.
const char* const kDefaultHints[kNavigateBtnCount] = {"先頭へ", "前へ", "次へ", "最後へ", "挿入",
                                                      "削除",   "編集", "保存", "取消し", "再表示"};

// Same order rule as the hints. The names are decoded as Latin-1, so they must stay plain ASCII.
const char* const kObjectNames[kNavigateBtnCount] = {"First",  "Prior", "Next", "Last",   "Insert",
                                                     "Delete", "Edit",  "Post", "Cancel", "Refresh"};

// Button pictures, drawn on a 16 x 16 grid so that they need no image files.
QIcon PaintIcon(NavigateBtn button) {
    const int size = 16;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // The tip and base are x positions and the height is fixed around y = 8, so swapping which is
    // larger turns the arrow round: (4, 11) points left, (12, 5) points right.
    auto triangle = [&](double tipX, double baseX) {  // points left when tipX < baseX
        QPolygonF poly;
        poly << QPointF(tipX, 8) << QPointF(baseX, 3) << QPointF(baseX, 13);
        p.drawPolygon(poly);
    };
    switch (button) {
    case NavigateBtn::First:
        p.drawRect(QRectF(3, 3, 2, 10));
        // The tip at x = 5 touches the right edge of the bar, which spans 3 to 5.
        triangle(5, 12);
        break;
    case NavigateBtn::Prior: triangle(4, 11); break;
    case NavigateBtn::Next: triangle(12, 5); break;
    case NavigateBtn::Last:
        triangle(11, 4);
        p.drawRect(QRectF(11, 3, 2, 10));
        break;
    case NavigateBtn::Insert:
        p.drawRect(QRectF(3, 7, 10, 2));
        p.drawRect(QRectF(7, 3, 2, 10));
        break;
    case NavigateBtn::Delete: p.drawRect(QRectF(3, 7, 10, 2)); break;
    case NavigateBtn::Edit: {
        QPolygonF poly;
        poly << QPointF(8, 3) << QPointF(13, 12) << QPointF(3, 12);
        p.drawPolygon(poly);
        break;
    }
    case NavigateBtn::Post: {
        QPen pen(Qt::black, 2.2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(3, 8);
        path.lineTo(7, 12);
        path.lineTo(13, 4);
        p.drawPath(path);
        break;
    }
    case NavigateBtn::Cancel: {
        QPen pen(Qt::black, 2.2);
        p.setPen(pen);
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    }
    case NavigateBtn::Refresh: {
        QPen pen(Qt::black, 1.8);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock: the
        // arc starts at 60 degrees and sweeps 280, leaving a gap on the right below the arrowhead.
        p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 280 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        QPolygonF head;
        head << QPointF(9, 1) << QPointF(13, 4) << QPointF(9, 6.5);
        p.drawPolygon(head);
        break;
    }
    }
    // Painting has to finish before the pixmap is handed to the icon.
    p.end();
    return QIcon(pixmap);
}

}  // namespace

DBNavigator::DBNavigator(QWidget* parent) : QWidget(parent) {
    for (int i = 0; i < kNavigateBtnCount; ++i) {
        const auto kind = static_cast<NavigateBtn>(i);
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(kObjectNames[i]));
        b->setAutoRaise(true);
        // A click leaves the keyboard focus where it was, for instance in the control being
        // edited.
        b->setFocusPolicy(Qt::NoFocus);
        b->setIcon(PaintIcon(kind));
        b->setToolTip(QString::fromUtf8(kDefaultHints[i]));
        // Holding down Prior or Next keeps stepping through the rows; the other actions run once
        // per click.
        b->setAutoRepeat(kind == NavigateBtn::Prior || kind == NavigateBtn::Next);
        // The kind is captured by value because the loop variable is gone by the time of a click.
        // Only clicks pass through RunReported; a direct call of BtnClick does not.
        connect(b, &QToolButton::clicked, this, [this, kind] { RunReported([this, kind] { BtnClick(kind); }); });
        buttons_[i] = b;
        visible_[i] = true;
    }
    resize(kNavigateBtnCount * 25, 25);
    LayoutButtons();
    UpdateButtons();
}

DBNavigator::~DBNavigator() {
    // The source is not owned, but it must still exist here unless it was unset before.
    if (source_) source_->Detach(this);
}

void DBNavigator::SetDataSource(DataSource* source) {
    if (source == source_) return;
    if (source_) source_->Detach(this);
    source_ = source;
    if (source_) source_->Attach(this);
    UpdateButtons();
}

void DBNavigator::SetVisibleButtons(const std::vector<NavigateBtn>& buttons) {
    // Only membership counts: the order of the list is ignored and duplicates do no harm, since
    // buttons are laid out in enum order.
    visible_.fill(false);
    for (NavigateBtn b : buttons) visible_[static_cast<int>(b)] = true;
    LayoutButtons();
}

std::vector<NavigateBtn> DBNavigator::VisibleButtons() const {
    std::vector<NavigateBtn> result;
    for (int i = 0; i < kNavigateBtnCount; ++i)
        if (visible_[i]) result.push_back(static_cast<NavigateBtn>(i));
    return result;
}

void DBNavigator::SetHints(const QStringList& hints) {
    // Hints go by position among the shown buttons, so the visible set must be chosen first. With
    // only Prior and Next shown, the first hint goes to Prior and the second to Next. Surplus
    // hints are ignored, and buttons without one keep their old hint.
    const std::vector<NavigateBtn> shown = VisibleButtons();
    for (size_t i = 0; i < shown.size() && i < static_cast<size_t>(hints.size()); ++i)
        SetHint(shown[i], hints[static_cast<qsizetype>(i)]);
}

void DBNavigator::SetHint(NavigateBtn button, const QString& hint) { Button(button)->setToolTip(hint); }

QString DBNavigator::Hint(NavigateBtn button) const { return Button(button)->toolTip(); }

void DBNavigator::SetFlat(bool flat) {
    for (QToolButton* b : buttons_) b->setAutoRaise(flat);
}

void DBNavigator::BtnClick(NavigateBtn button) {
    Table* t = source_ ? source_->DataSet() : nullptr;
    if (!t || !t->Active()) return;
    if (BeforeAction) {
        bool cancel = false;
        BeforeAction(button, cancel);
        // A cancelled action leaves the table alone and reaches neither OnClick nor Clicked.
        if (cancel) return;
    }
    switch (button) {
    case NavigateBtn::First: t->First(); break;
    case NavigateBtn::Prior: t->Prior(); break;
    case NavigateBtn::Next: t->Next(); break;
    case NavigateBtn::Last: t->Last(); break;
    case NavigateBtn::Insert: t->Insert(); break;
    case NavigateBtn::Delete:
        // An empty table is tested first, so the user is not asked to confirm a deletion that
        // cannot happen.
        if (!t->IsEmpty() && (!ConfirmDelete || Confirm(DeleteRecordQuestion()))) t->Delete();
        break;
    case NavigateBtn::Edit: t->Edit(); break;
    case NavigateBtn::Post: t->Post(); break;
    case NavigateBtn::Cancel: t->Cancel(); break;
    case NavigateBtn::Refresh: t->Refresh(); break;
    }
    // Runs before the listeners, so they find the buttons already matching the new table state. An
    // exception from the table call skips this and both notifications.
    UpdateButtons();
    if (OnClick) OnClick(button);
    emit Clicked(button);
}

void DBNavigator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutButtons();
}

// The shown buttons share the width evenly and take the full height, so a navigator that is
// n heights wide has square buttons.
void DBNavigator::LayoutButtons() {
    int count = 0;
    for (bool v : visible_) count += v ? 1 : 0;
    const int w = width();
    const int h = height();
    // Leaves 8 pixels around the icon within the smaller of button width and height, but never
    // goes below 8. At 250 x 25 with ten buttons this gives 25 - 8 = 17, which is capped at 16
    // below.
    const int side = std::max(8, std::min(h, count ? w / count : h) - 8);
    int shown = 0;
    for (int i = 0; i < kNavigateBtnCount; ++i) {
        QToolButton* b = buttons_[i];
        if (!visible_[i]) {
            b->hide();
            continue;
        }
        // Both edges are computed from the full width, so rounding leaves no gaps and the last
        // button ends at the right border. A width of 103 with four buttons gives edges 0, 25, 51,
        // 77 and 103.
        const int left = count ? w * shown / count : 0;
        const int right = count ? w * (shown + 1) / count : 0;
        b->setGeometry(left, 0, right - left, h);
        b->setIconSize(QSize(std::min(16, side), std::min(16, side)));
        b->show();
        ++shown;
    }
}

void DBNavigator::UpdateButtons() {
    Table* t = source_ ? source_->DataSet() : nullptr;
    const bool active = t && t->Active();
    // These defaults stand when there is no active table, and they disable every button.
    bool editing = false, canModify = false, empty = true, atStart = true, atEnd = true;
    if (active) {
        const DataSetState s = t->State();
        editing = s == DataSetState::Edit || s == DataSetState::Insert;
        canModify = !t->ReadOnly();
        empty = t->IsEmpty();
        const int rec = t->RecNo();
        atStart = empty || t->Bof() || rec <= 0;
        // RecNo is treated as zero-based: with five records, row 4 turns off Next and Last, and
        // row 0 turns off First and Prior.
        atEnd = empty || t->Eof() || rec >= t->RecordCount() - 1;
    }
    auto set = [this](NavigateBtn b, bool on) { Button(b)->setEnabled(on); };
    set(NavigateBtn::First, active && !atStart);
    set(NavigateBtn::Prior, active && !atStart);
    set(NavigateBtn::Next, active && !atEnd);
    set(NavigateBtn::Last, active && !atEnd);
    set(NavigateBtn::Insert, canModify);
    set(NavigateBtn::Delete, canModify && !empty);
    set(NavigateBtn::Edit, canModify && !editing);
    set(NavigateBtn::Post, editing);
    set(NavigateBtn::Cancel, editing);
    set(NavigateBtn::Refresh, active);
}

}  // namespace tk
