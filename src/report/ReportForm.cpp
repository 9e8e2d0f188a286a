/*
 * Lets the user pick a report kind, the units and the condition, then runs the kind on them. The
 * constructor lays out the widgets once; Execute refills the lists from the Units table, restores
 * the last kind and condition and shows the dialog modally. Buttons and double clicks move entries
 * between the two unit lists through AddSorted, and whatever stands in DstList on OK becomes the
 * report's units. The choices are saved before the run, and the data and condition objects live
 * only as long as that run.
 */
#include "report/ReportForm.h"

#include <memory>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolButton>

#include "report/ReportDataBody.h"
#include "report/ReportKinds.h"
#include "store/ConditionForm.h"
#include "store/UnitData.h"
#include "toolkit/text/Cp932.h"
#include "widgets/IniSettings.h"
#include "widgets/MessageBoxes.h"

TReportForm* ReportForm = nullptr;

namespace {

// The runner is a function-local static, so it is built on first use and shared by all forms;
// while it is empty, Execute falls back to exec().
TReportForm::TModalRunner& modalRunner() {
    static TReportForm::TModalRunner runner;
    return runner;
}

QString u8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

void TReportForm::SetModalRunner(TModalRunner runner) { modalRunner() = std::move(runner); }

// Relies on the list being in order already and stops at the first entry that sorts after the
// item. Equal texts do not stop it, so "abc" added to "ABC", "abd" lands at position 1. The list
// owns the item afterwards, so the item must have been taken out of its former list first.
void AddSorted(QListWidget* list, QListWidgetItem* item) {
    int at = list->count();
    for (int i = 0; i < list->count(); ++i) {
        if (QString::compare(item->text(), list->item(i)->text(), Qt::CaseInsensitive) < 0) {
            at = i;
            break;
        }
    }
    list->insertItem(at, item);
}

namespace {

// An entry keeps the unit name's own bytes beside its screen text, so that the names handed
// to the report are exactly those of the table.
QListWidgetItem* UnitItem(const std::string& name) {
    auto* item = new QListWidgetItem(tk::ToQString(name));
    item->setData(Qt::UserRole, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    return item;
}

std::string UnitName(const QListWidgetItem* item) { return item->data(Qt::UserRole).toByteArray().toStdString(); }

// Moves every entry of `source` to `target`.
void MoveAll(QListWidget* source, QListWidget* target) {
    while (source->count() > 0) AddSorted(target, source->takeItem(0));
}

}  // namespace

TReportForm::TReportForm(TUnitData* data, QWidget* parent)
    : QDialog(parent),
      DataModule(data),
      condition_(this, "ReportCondition", alProtected, TConditionHost::TTypeBits::KindsOnly) {
    setObjectName("ReportForm");
    setWindowTitle(QStringLiteral("Report"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont f(u8("ＭＳ Ｐゴシック"));
    f.setPixelSize(12);  // 9 points on a 96 dpi screen
    setFont(f);
    // The children are placed at absolute pixel positions without a layout, so a change of this
    // size means moving them as well.
    setFixedSize(272, 271);

    KindLabel = new QLabel(u8("形式："), this);
    KindLabel->setObjectName("KindLabel");
    KindLabel->setGeometry(8, 10, 40, 16);
    KindBox = new QComboBox(this);
    KindBox->setObjectName("KindBox");
    KindBox->setEditable(false);
    KindBox->setGeometry(48, 6, 216, 22);
    KindLabel->setBuddy(KindBox);

    Pages = new QTabWidget(this);
    Pages->setObjectName("Pages");
    Pages->setGeometry(4, 34, 264, 198);

    // Created without a parent; addTab hands the page to the tab widget, which then owns it.
    UnitPage = new QWidget;
    UnitPage->setObjectName("UnitPage");
    Pages->addTab(UnitPage, u8("ユニット選択"));
    SrcLabel = new QLabel(u8("レポートに含めない "), UnitPage);
    SrcLabel->setObjectName("SrcLabel");
    SrcLabel->setGeometry(4, 4, 104, 14);
    DstLabel = new QLabel(u8("レポートに含める"), UnitPage);
    DstLabel->setObjectName("DstLabel");
    DstLabel->setGeometry(148, 4, 104, 14);
    auto list = [this](const char* name, int x) {
        auto* l = new QListWidget(UnitPage);
        l->setObjectName(name);
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        l->setGeometry(x, 20, 104, 146);
        return l;
    };
    SrcList = list("SrcList", 4);
    DstList = list("DstList", 148);
    connect(SrcList, &QListWidget::itemDoubleClicked, this, [this] { SrcListDblClick(); });
    connect(DstList, &QListWidget::itemDoubleClicked, this, [this] { DstListDblClick(); });
    auto button = [this](const char* name, const char* caption, int y, void (TReportForm::*handler)()) {
        auto* b = new QToolButton(UnitPage);
        b->setObjectName(name);
        b->setText(QString::fromLatin1(caption));
        b->setGeometry(114, y, 28, 24);
        // this and handler are captured by value because the slot runs long after this local
        // lambda is gone.
        connect(b, &QToolButton::clicked, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
        return b;
    };
    IncludeBtn = button("IncludeBtn", ">", 34, &TReportForm::IncludeBtnClick);
    IncAllBtn = button("IncAllBtn", ">>", 64, &TReportForm::IncAllBtnClick);
    ExcludeBtn = button("ExcludeBtn", "<", 94, &TReportForm::ExcludeBtnClick);
    ExAllBtn = button("ExAllBtn", "<<", 124, &TReportForm::ExcAllBtnClick);

    ConditionPage = new QWidget;
    ConditionPage->setObjectName("ConditionPage");
    Pages->addTab(ConditionPage, u8("条件設定"));
    ConditionPanel = condition_.AddPanel(ConditionPage, QRect(0, 0, 256, 170));

    VersionPage = new QWidget;
    VersionPage->setObjectName("VersionPage");
    Pages->addTab(VersionPage, u8("バージョン情報"));
    VersionMemo = new QPlainTextEdit(VersionPage);
    VersionMemo->setObjectName("VersionMemo");
    VersionMemo->setReadOnly(true);
    VersionMemo->setFrameShape(QFrame::NoFrame);
    // Kind descriptions put a tab between label and value, as in "Module\t" and "Version\t"; this
    // distance in pixels lines the values up in one column.
    VersionMemo->setTabStopDistance(64);
    VersionMemo->setGeometry(0, 0, 256, 170);
    Pages->setCurrentIndex(0);

    const TConditionHost::TButtons buttons = condition_.AddButtons(QPoint(110, 240), QPoint(191, 240));
    OkButton = buttons.ok;
    CancelButton = buttons.cancel;
    Settings = condition_.AddSettings();

    // Bound last: adding the pages already changes the current page.
    connect(KindBox, &QComboBox::currentIndexChanged, this, [this] { KindChange(); });
    connect(Pages, &QTabWidget::currentChanged, this, [this] { KindChange(); });
}

TUnitData* TReportForm::Data() const { return DataModule; }
// A list set in KindList wins over the program's own. The result is null when neither exists, so
// callers test it.
TMorvanes* TReportForm::Kinds() const { return KindList ? KindList : Morvanes; }

// --- Lists ------------------------------------------------------------------------------------

void TReportForm::SetButtons() {
    // The buttons follow the number of entries, not the selection, so a click with nothing
    // selected is possible; it moves nothing and SetItem then selects the first row.
    IncludeBtn->setEnabled(SrcList->count() > 0);
    IncAllBtn->setEnabled(SrcList->count() > 0);
    ExcludeBtn->setEnabled(DstList->count() > 0);
    ExAllBtn->setEnabled(DstList->count() > 0);
}

int TReportForm::GetFirstSelection(QListWidget* list) const {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected()) return i;
    return -1;
}

void TReportForm::MoveSelected(QListWidget* source, QListWidget* target) {
    // Runs from the last row up because takeItem shifts the rows behind it: taking row 2 moves old
    // row 3 to 2, which has been checked already. Counting upwards would skip that entry.
    for (int i = source->count() - 1; i >= 0; --i) {
        if (!source->item(i)->isSelected()) continue;
        AddSorted(target, source->takeItem(i));
    }
}

void TReportForm::SetItem(QListWidget* list, int position) {
    list->setFocus();
    if (position < 0) position = 0;
    // In an empty list count() - 1 is -1, so nothing is selected below. Otherwise a position past
    // the end becomes the last row: 5 in a list of 3 becomes 2.
    if (position > list->count() - 1) position = list->count() - 1;
    if (position >= 0) list->setCurrentRow(position, QItemSelectionModel::Select);
    SetButtons();
}

void TReportForm::IncludeBtnClick() {
    // Noted before the move, because the selected items leave the list. The entry that slides into
    // this position is selected next: with rows 1 and 2 of four moved, old row 3 now stands at 1,
    // so repeated clicks work down the list.
    const int first = GetFirstSelection(SrcList);
    MoveSelected(SrcList, DstList);
    SetItem(SrcList, first);
}

void TReportForm::ExcludeBtnClick() {
    const int first = GetFirstSelection(DstList);
    MoveSelected(DstList, SrcList);
    SetItem(DstList, first);
}

void TReportForm::IncAllBtnClick() {
    MoveAll(SrcList, DstList);
    // SrcList is empty by now, so this only sets the focus and refreshes the buttons.
    SetItem(SrcList, 0);
}

void TReportForm::ExcAllBtnClick() {
    MoveAll(DstList, SrcList);
    SetItem(DstList, 0);
}

void TReportForm::SrcListDblClick() {
    const int row = SrcList->currentRow();
    // Without a valid row takeItem would return null, and AddSorted reads the item's text at once.
    if (row < 0 || row >= SrcList->count()) return;
    AddSorted(DstList, SrcList->takeItem(row));
    SetButtons();
}

void TReportForm::DstListDblClick() {
    const int row = DstList->currentRow();
    if (row < 0 || row >= DstList->count()) return;
    AddSorted(SrcList, DstList->takeItem(row));
    SetButtons();
}

void TReportForm::KindChange() {
    TMorvanes* kinds = Kinds();
    // An empty KindBox has index -1, for which Items returns null; the memo is then cleared.
    TMorvane* kind = kinds ? kinds->Items(KindBox->currentIndex()) : nullptr;
    VersionMemo->setPlainText(kind ? tk::ToQString(kind->Description()) : QString());
}

// --- Running ------------------------------------------------------------------------------------

bool TReportForm::Execute() {
    TUnitData* data = Data();
    SrcList->clear();
    DstList->clear();
    // The loop below moves the cursor of the shared Units table, so display updates are off
    // meanwhile. Both the normal and the failing path must turn them on again.
    data->DisableAllControls();
    try {
        tk::Table& units = data->Units;
        for (units.First(); !units.Eof(); units.Next())
            AddSorted(DstList, UnitItem(units.FieldByName("NAME").AsString()));
    } catch (...) {
        data->EnableAllControls();
        throw;
    }
    data->EnableAllControls();
    SetButtons();

    KindBox->clear();
    if (TMorvanes* kinds = Kinds())
        for (int i = 0; i < kinds->Count(); ++i) KindBox->addItem(tk::ToQString(kinds->Items(i)->Name()));
    if (KindBox->count() > 0) KindBox->setCurrentIndex(0);
    // A remembered name that matches no kind leaves the first one chosen. The loop does not stop
    // at a match, so among equal names the last is taken.
    const QString lastName = tk::ToQString(Settings->ReadString("Report", "Name", ""));
    for (int i = 0; i < KindBox->count(); ++i)
        if (KindBox->itemText(i) == lastName) KindBox->setCurrentIndex(i);
    // Setting an index that is already current emits no signal, so the description is refreshed
    // directly.
    KindChange();

    condition_.Load();
    const int result = condition_.Run([this] { return modalRunner() ? modalRunner()(this) : exec(); });

    // Nothing to run without a unit, or without a kind to run it.
    TMorvanes* kinds = Kinds();
    // Looked up only after the dialog has closed, since the user may have changed KindBox.
    TMorvane* kind = kinds ? kinds->Items(KindBox->currentIndex()) : nullptr;
    if (result != QDialog::Accepted || DstList->count() == 0 || !kind) return false;

    // Saved before the run, so the choices are kept even when the report fails.
    Settings->WriteString("Report", "Name", kind->Name());
    condition_.Save();

    std::vector<std::string> unitNames;
    for (int i = 0; i < DstList->count(); ++i) unitNames.push_back(UnitName(DstList->item(i)));
    auto reportData = std::make_unique<TReportDataBody>(*data);
    auto condition = std::make_unique<TReportConditionBody>(unitNames, ConditionForm->Kinds(), ConditionForm->Limit());
    // The table belongs to the data module and outlives reportData; only the pointer comes from
    // there.
    tk::Table* members = reportData->GetClassMembers();
    members->DisableControls();
    try {
        kind->Run(reportData.get(), condition.get());
    } catch (...) {
        members->EnableControls();
        throw;  // both objects go as the stack unwinds
    }
    members->EnableControls();
    return true;
}
