#include "app/ReviewMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>

#include "store/UnitData.h"
#include "toolkit/db/Table.h"
#include "toolkit/dbwidgets/DBGrid.h"
#include "toolkit/dbwidgets/DBRichEdit.h"
#include "widgets/MessageBoxes.h"
#include "widgets/OwnText.h"

namespace {

const char* const kModeCaptions[] = {"すべて(&A)", "要確認(&R)", "未記述(&N)", "重要(&I)"};
const char* const kModeNames[] = {"ReviewAllAction", "ReviewNeedsReviewAction", "ReviewNoCommentAction",
                                  "ReviewImportantAction"};
const char* const kModeWords[] = {"すべて", "要確認", "未記述", "重要"};

QString Number(int n) { return QLocale(QLocale::Japanese).toString(n); }

}  // namespace

TReviewMenu::TReviewMenu(QMainWindow* window) : QObject(window), window_(window), group_(new QActionGroup(this)) {
    // A pass over a server table's rows that waits for its interval comes at the next idle
    // update after it: the timer's event wakes the loop, and the update asks again.
    rescanTimer_ = new QTimer(this);
    rescanTimer_->setSingleShot(true);
    connect(rescanTimer_, &QTimer::timeout, this, [this] { dirty_ = true; });
    setObjectName("ReviewMenu");
    group_->setExclusive(true);
    for (int i = 0; i < 4; ++i) {
        QAction* a = new QAction(U(kModeCaptions[i]), this);
        a->setObjectName(kModeNames[i]);
        a->setCheckable(true);
        a->setChecked(i == 0);
        group_->addAction(a);
        ModeActions[i] = a;
        connect(a, &QAction::triggered, this, [this, i] {
            // A refused post keeps the filter as it was, and the menu with it.
            if (!Guarded([&] { SetMode(static_cast<TReviewMode>(i)); })) ShowMode();
        });
    }
    ReviewedAction = new QAction(U("確認済みにする(&K)"), this);
    ReviewedAction->setObjectName("ReviewedAction");
    // Ctrl+Enter types nothing in the comment editor, the grids or the item area's boxes, so it
    // can mark the comment from wherever the focus is in the window.
    ReviewedAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    ReviewedAction->setShortcutContext(Qt::WindowShortcut);
    ReviewedAction->setEnabled(false);
    window_->addAction(ReviewedAction);
    connect(ReviewedAction, &QAction::triggered, this, [this] { Guarded([this] { MarkReviewed(); }); });
}

TReviewMenu::~TReviewMenu() { Bind(nullptr); }

void TReviewMenu::AddMenu(QAction* before) {
    ViewMenu = new QMenu(U("表示(&D)"), window_);
    ViewMenu->setObjectName("ViewMenu");
    for (QAction* a : ModeActions) ViewMenu->addAction(a);
    ViewMenu->addSeparator();
    ViewMenu->addAction(ReviewedAction);
    window_->menuBar()->insertMenu(before, ViewMenu);
}

void TReviewMenu::AddButton(QHBoxLayout* strip, QWidget* parent) {
    ReviewedButton = new QPushButton(U("確認済み"), parent);
    ReviewedButton->setObjectName("ReviewedButton");
    ReviewedButton->setToolTip(U("コメントを変えずに確認済みにします (Ctrl+Enter)"));
    ReviewedButton->setFocusPolicy(Qt::NoFocus);
    ReviewedButton->setEnabled(false);
    strip->addWidget(ReviewedButton);
    connect(ReviewedButton, &QPushButton::clicked, ReviewedAction, &QAction::trigger);
}

void TReviewMenu::AddStatusLabel(QStatusBar* bar) {
    TotalsLabel = new QLabel(bar);
    TotalsLabel->setObjectName("ReviewTotalsLabel");
    bar->addPermanentWidget(TotalsLabel);
}

void TReviewMenu::SetGrids(tk::DBGrid* units, tk::DBGrid* classes, tk::DBGrid* members) {
    units_ = units;
    classes_ = classes;
    members_ = members;
    for (tk::DBGrid* g : {units, classes, members}) {
        g->RowMarkHint = U("要確認: 宣言が変わった後、コメントはまだ確認されていません");
        g->RowMark = [g](int row) { return TReviewFilter::NeedsReview(*g->DataSet(), row); };
    }
    // While a filter is in force, the name of each unit and class entry carries its count.
    units->OnCellText = [this, units](int row, const std::string& field, QString& text) {
        if (!filter_ || filter_->Mode() == TReviewMode::All || field != "NAME") return;
        tk::Table& view = *units->DataSet();
        const int n = filter_->UnitCounts(view.TextAt(row, view.FieldByName("UNIT"))).Of(filter_->Mode());
        text += QStringLiteral("  (%1)").arg(Number(n));
    };
    classes->OnCellText = [this, classes](int row, const std::string& field, QString& text) {
        if (!filter_ || filter_->Mode() == TReviewMode::All || field != "DisplayName") return;
        const int n = filter_->EntryCounts(*classes->DataSet(), row).Of(filter_->Mode());
        text += QStringLiteral("  (%1)").arg(Number(n));
    };
}

void TReviewMenu::Bind(TUnitData* data) {
    if (data == data_) return;
    filter_.reset();
    data_ = data;
    if (data_) {
        filter_ = std::make_unique<TReviewFilter>(*data_);
        filter_->OnCountsChanged = [this] { CountsChanged(); };
    }
    ShowMode();
    dirty_ = true;
}

TReviewMode TReviewMenu::Mode() const { return filter_ ? filter_->Mode() : TReviewMode::All; }

void TReviewMenu::SetMode(TReviewMode mode) {
    if (filter_) filter_->SetMode(mode);
    ShowMode();
    dirty_ = true;
}

void TReviewMenu::Reveal(int id) {
    if (filter_) filter_->Reveal(id);
}

void TReviewMenu::ShowMode() { ModeActions[static_cast<int>(Mode())]->setChecked(true); }

void TReviewMenu::CountsChanged() { dirty_ = true; }

bool TReviewMenu::CanMarkReviewed() const {
    if (!data_) return false;
    tk::Table& m = data_->ClassMembers;
    if (!m.Active() || m.ReadOnly() || m.IsEmpty()) return false;
    // The comment as the editor holds it, typed but not yet written included.
    if (editor_ && editor_->GetDataSource() == &data_->ClassMembersSource) return !editor_->document()->isEmpty();
    return !m.FieldByName("COMMENT").IsNull();
}

void TReviewMenu::MarkReviewed() {
    if (!CanMarkReviewed()) return;
    tk::Table& m = data_->ClassMembers;
    if (m.State() == tk::DataSetState::Browse) m.Edit();
    // The post writes what the comment editor holds, then the stamp stands for it.
    m.FieldByName("MODIFIED").SetAsDateTime(QDateTime::currentDateTime());
    m.Post();
}

void TReviewMenu::IdleUpdate() {
    const bool can = CanMarkReviewed();
    if (ReviewedAction->isEnabled() != can) ReviewedAction->setEnabled(can);
    if (ReviewedButton && ReviewedButton->isEnabled() != can) ReviewedButton->setEnabled(can);
    // Asking for the totals makes the counts again when the table changed since (an import, a
    // delete, another process); they then say so. Not while an import is still writing.
    const bool open = data_ && data_->Declarations.Active();
    // The totals wait until the window is on the screen: the pass that counts them must not
    // come between the start and the first look at the table.
    const bool shown = window_->windowHandle() && window_->windowHandle()->isExposed();
    if (shown && !shown_) dirty_ = true;
    shown_ = shown;
    const bool totals = TotalsLabel && shown;
    if (open && totals && !data_->Importing) {
        filter_->Totals();
        if (filter_->RescanDue() && !rescanTimer_->isActive()) rescanTimer_->start(filter_->ServerRescanInterval);
    }
    if (!dirty_) return;
    dirty_ = false;
    if (totals) {
        const QString text = open ? TotalsText(Mode(), filter_->Totals()) : QString();
        if (TotalsLabel->text() != text) TotalsLabel->setText(text);
    }
    for (tk::DBGrid* g : {units_, classes_, members_})
        if (g) g->RedrawRows();
}

QString TReviewMenu::TotalsText(TReviewMode mode, const TReviewCounts& totals) {
    QString text = U("要確認 %1 ・ 未記述 %2 ・ 重要 %3")
                       .arg(Number(totals.needsReview), Number(totals.noComment), Number(totals.important));
    if (mode != TReviewMode::All) text = U("表示: %1 ｜ ").arg(U(kModeWords[static_cast<int>(mode)])) + text;
    return text;
}

void TReviewMenu::SuspendForReport() {
    if (filter_) filter_->Suspend();
}

void TReviewMenu::ResumeAfterReport() {
    if (filter_) filter_->Resume();
    dirty_ = true;
}
