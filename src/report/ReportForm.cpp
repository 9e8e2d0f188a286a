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

#include "widgets/MessageBoxes.h"
#include "widgets/IniSettings.h"
#include "report/ReportKinds.h"
#include "report/ReportDataBody.h"
#include "store/ConditionForm.h"
#include "store/UnitData.h"
#include "toolkit/text/Cp932.h"

TReportForm* ReportForm = nullptr;

namespace {

TReportForm::TModalRunner& modalRunner() {
    static TReportForm::TModalRunner runner;
    return runner;
}

QString u8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

void TReportForm::SetModalRunner(TModalRunner runner) { modalRunner() = std::move(runner); }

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
    setFixedSize(272, 271);

    Label2 = new QLabel(u8("形式："), this);
    Label2->setObjectName("Label2");
    Label2->setGeometry(8, 10, 40, 16);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setEditable(false);
    ComboBox1->setGeometry(48, 6, 216, 22);
    Label2->setBuddy(ComboBox1);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setGeometry(4, 34, 264, 198);

    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    PageControl1->addTab(TabSheet1, u8("ユニット選択"));
    SrcLabel = new QLabel(u8("レポートに含めない "), TabSheet1);
    SrcLabel->setObjectName("SrcLabel");
    SrcLabel->setGeometry(4, 4, 104, 14);
    DstLabel = new QLabel(u8("レポートに含める"), TabSheet1);
    DstLabel->setObjectName("DstLabel");
    DstLabel->setGeometry(148, 4, 104, 14);
    auto list = [this](const char* name, int x) {
        auto* l = new QListWidget(TabSheet1);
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
        auto* b = new QToolButton(TabSheet1);
        b->setObjectName(name);
        b->setText(QString::fromLatin1(caption));
        b->setGeometry(114, y, 28, 24);
        connect(b, &QToolButton::clicked, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
        return b;
    };
    IncludeBtn = button("IncludeBtn", ">", 34, &TReportForm::IncludeBtnClick);
    IncAllBtn = button("IncAllBtn", ">>", 64, &TReportForm::IncAllBtnClick);
    ExcludeBtn = button("ExcludeBtn", "<", 94, &TReportForm::ExcludeBtnClick);
    ExAllBtn = button("ExAllBtn", "<<", 124, &TReportForm::ExcAllBtnClick);

    TabSheet2 = new QWidget;
    TabSheet2->setObjectName("TabSheet2");
    PageControl1->addTab(TabSheet2, u8("条件設定"));
    FormPanel1 = condition_.AddPanel(TabSheet2, QRect(0, 0, 256, 170));

    TabSheet3 = new QWidget;
    TabSheet3->setObjectName("TabSheet3");
    PageControl1->addTab(TabSheet3, u8("バージョン情報"));
    Memo1 = new QPlainTextEdit(TabSheet3);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setTabStopDistance(64);
    Memo1->setGeometry(0, 0, 256, 170);
    PageControl1->setCurrentIndex(0);

    const TConditionHost::TButtons buttons = condition_.AddButtons(QPoint(110, 240), QPoint(191, 240));
    BitBtn1 = buttons.ok;
    BitBtn2 = buttons.cancel;
    MyIni1 = condition_.AddSettings();

    // Bound last: adding the pages already changes the current page.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { ComboBox1Change(); });
}

TUnitData* TReportForm::Data() const { return DataModule; }
TMorvanes* TReportForm::Kinds() const { return KindList ? KindList : Morvanes; }

// --- Lists ------------------------------------------------------------------------------------

void TReportForm::SetButtons() {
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
    for (int i = source->count() - 1; i >= 0; --i) {
        if (!source->item(i)->isSelected()) continue;
        AddSorted(target, source->takeItem(i));
    }
}

void TReportForm::SetItem(QListWidget* list, int position) {
    list->setFocus();
    if (position < 0) position = 0;
    if (position > list->count() - 1) position = list->count() - 1;
    if (position >= 0) list->setCurrentRow(position, QItemSelectionModel::Select);
    SetButtons();
}

void TReportForm::IncludeBtnClick() {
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
    SetItem(SrcList, 0);
}

void TReportForm::ExcAllBtnClick() {
    MoveAll(DstList, SrcList);
    SetItem(DstList, 0);
}

void TReportForm::SrcListDblClick() {
    const int row = SrcList->currentRow();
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

void TReportForm::ComboBox1Change() {
    TMorvanes* kinds = Kinds();
    TMorvane* kind = kinds ? kinds->Items(ComboBox1->currentIndex()) : nullptr;
    Memo1->setPlainText(kind ? tk::ToQString(kind->Description()) : QString());
}

// --- Running ------------------------------------------------------------------------------------

bool TReportForm::Execute() {
    TUnitData* data = Data();
    SrcList->clear();
    DstList->clear();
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

    ComboBox1->clear();
    if (TMorvanes* kinds = Kinds())
        for (int i = 0; i < kinds->Count(); ++i) ComboBox1->addItem(tk::ToQString(kinds->Items(i)->Name()));
    if (ComboBox1->count() > 0) ComboBox1->setCurrentIndex(0);
    const QString lastName = tk::ToQString(MyIni1->ReadString("Report", "Name", ""));
    for (int i = 0; i < ComboBox1->count(); ++i)
        if (ComboBox1->itemText(i) == lastName) ComboBox1->setCurrentIndex(i);
    ComboBox1Change();

    condition_.Load();
    const int result = condition_.Run([this] { return modalRunner() ? modalRunner()(this) : exec(); });

    // Nothing to run without a unit, or without a kind to run it.
    TMorvanes* kinds = Kinds();
    TMorvane* kind = kinds ? kinds->Items(ComboBox1->currentIndex()) : nullptr;
    if (result != QDialog::Accepted || DstList->count() == 0 || !kind) return false;

    MyIni1->WriteString("Report", "Name", kind->Name());
    condition_.Save();

    std::vector<std::string> unitNames;
    for (int i = 0; i < DstList->count(); ++i) unitNames.push_back(UnitName(DstList->item(i)));
    auto reportData = std::make_unique<TReportDataBody>(*data);
    auto condition = std::make_unique<TReportConditionBody>(unitNames, ConditionForm->Kinds(), ConditionForm->Limit());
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
