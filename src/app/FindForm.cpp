#include "app/FindForm.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include "app/MainForm.h"
#include "store/DeclarationFind.h"
#include "store/UnitData.h"
#include "toolkit/text/Cp932.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/MessageBoxes.h"
#include "widgets/OwnText.h"

// The results as a list that reads each row only when it is shown, so a query that matches
// most of the table lists at once.
class TFindResultModel : public QAbstractTableModel {
public:
    explicit TFindResultModel(QObject* parent) : QAbstractTableModel(parent) {}

    void SetFinder(TDeclarationFind* find) {
        beginResetModel();
        find_ = find;
        endResetModel();
    }
    void Reset() {
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !find_ ? 0 : find_->Count();
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!find_ || !index.isValid() || index.row() >= find_->Count()) return {};
        if (role != Qt::DisplayRole && role != Qt::ForegroundRole && role != Qt::ToolTipRole) return {};
        const TDeclarationFind::Row& row = find_->RowAt(index.row());
        if (role == Qt::ForegroundRole)
            return row.present ? QVariant() : QApplication::palette().color(QPalette::Disabled, QPalette::Text);
        if (!row.present) return index.column() == 0 ? U("(削除された宣言)") : QString();
        if (role == Qt::ToolTipRole) return index.column() == 0 ? tk::ToQString(row.name) : QVariant();
        switch (index.column()) {
        case 0: return tk::ToQString(row.name);
        case 1: return tk::ToQString(row.type);
        case 2: return tk::ToQString(row.cls);
        default: return tk::ToQString(row.unit);
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        static const char* const titles[] = {"名前", "種類", "クラス", "ユニット"};
        return section >= 0 && section < 4 ? U(titles[section]) : QString();
    }

private:
    TDeclarationFind* find_ = nullptr;
};

TFindForm::TFindForm(TMainForm* owner) : QDialog(owner), owner_(owner) {
    setObjectName("FindForm");
    setWindowTitle(U("宣言の検索"));
    setModal(false);
    setSizeGripEnabled(true);
    setFont(owner->font());  // a window of its own takes the application's font otherwise
    resize(520, 360);

    auto* label = new QLabel(U("名前(&N):"), this);
    label->setObjectName("FindLabel");
    FindEdit = new QLineEdit(this);
    FindEdit->setObjectName("FindEdit");
    FindEdit->setToolTip(U("名前の一部 (大文字と小文字は区別しません)"));
    FindEdit->installEventFilter(this);
    label->setBuddy(FindEdit);

    model_ = new TFindResultModel(this);
    ResultGrid = new QTableView(this);
    ResultGrid->setObjectName("ResultGrid");
    ResultGrid->setModel(model_);
    ResultGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ResultGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ResultGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ResultGrid->setTabKeyNavigation(false);
    ResultGrid->setWordWrap(false);
    ResultGrid->verticalHeader()->hide();
    ResultGrid->verticalHeader()->setDefaultSectionSize(ResultGrid->fontMetrics().height() + 4);
    ResultGrid->horizontalHeader()->setStretchLastSection(true);
    for (int c : {0, 1, 2}) ResultGrid->setColumnWidth(c, c == 0 ? 170 : 100);
    ResultGrid->installEventFilter(this);
    connect(ResultGrid, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { Guarded([&] { GoToResult(index.row()); }); });

    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName("StatusLabel");
    GoButton = new QPushButton(U("移動(&G)"), this);
    GoButton->setObjectName("GoButton");
    GoButton->setAutoDefault(false);
    connect(GoButton, &QPushButton::clicked, this,
            [this] { Guarded([this] { GoToResult(SelectedRow() < 0 ? 0 : SelectedRow()); }); });
    CloseButton = new QPushButton(U("閉じる"), this);
    CloseButton->setObjectName("CloseButton");
    CloseButton->setAutoDefault(false);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::hide);

    auto* top = new QHBoxLayout;
    top->addWidget(label);
    top->addWidget(FindEdit, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(StatusLabel, 1);
    bottom->addWidget(GoButton);
    bottom->addWidget(CloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ResultGrid, 1);
    layout->addLayout(bottom);

    queryTimer_ = new QTimer(this);
    queryTimer_->setObjectName("QueryTimer");
    queryTimer_->setSingleShot(true);
    queryTimer_->setInterval(0);
    connect(queryTimer_, &QTimer::timeout, this, [this] { Guarded([this] { RunQuery(); }); });
    connect(FindEdit, &QLineEdit::textChanged, this, [this] { queryTimer_->start(); });

    // The main window's find keys work here too.
    for (QAction* a : {owner->FindNextAction, owner->FindPreviousAction})
        if (a) addAction(a);
}

TFindForm::~TFindForm() { model_->SetFinder(nullptr); }

TDeclarationFind* TFindForm::Find() {
    TUnitData* data = owner_->DataModule();
    if (!data) {
        if (find_) {
            model_->SetFinder(nullptr);
            find_.reset();
        }
        return nullptr;
    }
    if (!find_ || find_->Data() != data) {
        model_->SetFinder(nullptr);
        find_ = std::make_unique<TDeclarationFind>(*data);
        find_->OnReset = [this] { ResetResults(); };
        model_->SetFinder(find_.get());
    }
    return find_.get();
}

void TFindForm::Execute() {
    // The names are read at the next idle moment, before the first key is typed.
    if (Find())
        QTimer::singleShot(0, this, [this] {
            if (find_) Guarded([this] { find_->Prepare(); });
        });
    show();
    raise();
    activateWindow();
    FindEdit->setFocus();
    FindEdit->selectAll();
}

void TFindForm::RunQuery() {
    queryTimer_->stop();
    TDeclarationFind* find = Find();
    if (!find) return;
    bool lossless = true;
    const std::string query = tk::FromQString(FindEdit->text(), &lossless);
    const int selected = SelectedRow();
    const int keep = selected >= 0 && selected < find->Count() ? find->KeyAt(selected) : -1;
    // The same query found again (the table changed) keeps the row last gone to, so that F3
    // goes on from there; a new query starts afresh.
    const bool again = lossless && query == find->Query();
    const int last = again && visited_ >= 0 && visited_ < find->Count() ? find->KeyAt(visited_) : -1;
    find->Find(lossless ? query : std::string());
    model_->Reset();
    visited_ = last >= 0 ? find->IndexOf(last) : -1;
    if (find->Count() > 0) SelectRow(keep >= 0 && find->IndexOf(keep) >= 0 ? find->IndexOf(keep) : 0);
    if (!lossless)
        StatusLabel->setText(U("CP932 にない文字を含む名前はありません。"));
    else
        ShowCounts();
}

void TFindForm::ShowCounts() {
    TDeclarationFind* find = find_.get();
    TUnitData* data = owner_->DataModule();
    if (!data || !data->Declarations.Active())
        StatusLabel->setText(U("データベースが開いていません。"));
    else if (!find || find->Query().empty())
        StatusLabel->setText(QString());
    else if (find->Count() == 0)
        StatusLabel->setText(U("該当する宣言はありません。"));
    else
        StatusLabel->setText(U("%1 件 (前方一致 %2 件)").arg(find->Count()).arg(find->PrefixCount()));
}

// The table was closed or another one opened: the results named rows of the table that went.
void TFindForm::ResetResults() {
    model_->Reset();
    visited_ = -1;
    ShowCounts();
    // On the table opened now the same query finds its rows, when the window next idles.
    if (!FindEdit->text().isEmpty() && owner_->DataModule() && owner_->DataModule()->Declarations.Active())
        queryTimer_->start();
}

int TFindForm::SelectedRow() const {
    const QModelIndex current = ResultGrid->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TFindForm::SelectRow(int row) {
    const QModelIndex index = model_->index(row, 0);
    ResultGrid->setCurrentIndex(index);
    ResultGrid->scrollTo(index);
}

bool TFindForm::GoToResult(int row) {
    TDeclarationFind* find = Find();
    if (!find || row < 0 || row >= find->Count()) return false;
    SelectRow(row);
    const int id = find->KeyAt(row);
    // A pending edit that cannot be posted keeps the lists where they are: the result counts as
    // not gone to, so that the next F3 tries it again.
    const int before = visited_;
    visited_ = row;
    bool moved = false;
    try {
        moved = owner_->GoToDeclaration(id);
    } catch (...) {
        visited_ = before;
        throw;
    }
    if (moved) {
        // A list narrowed to some rows may not show the row itself.
        tk::Table& members = owner_->DataModule()->ClassMembers;
        if (!members.IsEmpty() && members.FieldByName("ID").AsInteger() == id)
            ShowCounts();
        else
            StatusLabel->setText(U("一覧に表示されていない宣言です。表示できるところまで移動しました。"));
        return true;
    }
    if (owner_->DataModule()->Importing) {
        StatusLabel->setText(U("ユニットの読込み中は移動できません。"));
        return false;
    }
    if (find->RowExists(id)) {
        StatusLabel->setText(U("一覧に表示されていない宣言です。"));
        return false;
    }
    StatusLabel->setText(U("この宣言はもうありません。"));
    model_->dataChanged(model_->index(row, 0), model_->index(row, 3));
    return false;
}

void TFindForm::FindNext() { Step(1); }
void TFindForm::FindPrevious() { Step(-1); }

void TFindForm::Step(int direction) {
    TDeclarationFind* find = Find();
    // Results of a table changed since (an import, a deleted unit, another process's commit)
    // are found again first, so that the step reaches rows added meanwhile; it goes on from the
    // row last gone to when that is still listed.
    if (queryTimer_->isActive() || (find && find->Outdated())) RunQuery();
    if (!find || find->Count() == 0) {
        Execute();
        return;
    }
    const int count = find->Count();
    const int selected = SelectedRow();
    if (selected >= 0 && selected != visited_) {
        GoToResult(selected);
        return;
    }
    const int from = visited_ >= 0 ? visited_ : (direction > 0 ? -1 : 0);
    GoToResult((from + direction + count) % count);
}

bool TFindForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (watched == FindEdit) {
        if (enter) {
            Guarded([this] {
                if (queryTimer_->isActive()) RunQuery();
                GoToResult(SelectedRow() < 0 ? 0 : SelectedRow());
            });
            return true;
        }
        // The list's keys move through the results while the query keeps the focus.
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if (queryTimer_->isActive()) Guarded([this] { RunQuery(); });
            QApplication::sendEvent(ResultGrid, event);
            return true;
        default: break;
        }
    } else if (watched == ResultGrid && enter) {
        Guarded([this] { GoToResult(SelectedRow()); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Coming back to the box after the table changed (an import, a deleted unit) finds again.
void TFindForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && find_ && find_->Outdated())
        Guarded([this] { RunQuery(); });
}
