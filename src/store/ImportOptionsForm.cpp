#include "store/ImportOptionsForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>

#include "widgets/IniSettings.h"
#include "store/UnitImport.h"

TImportOptionForm* ImportOptionForm = nullptr;

namespace {

constexpr const char* kSection = "ImportOption";

TImportOptionForm::TModalRunner& modalRunner() {
    static TImportOptionForm::TModalRunner runner;
    return runner;
}

}  // namespace

void TImportOptionForm::SetModalRunner(TModalRunner runner) { modalRunner() = std::move(runner); }

TImportOptionForm::TImportOptionForm(QWidget* parent)
    : QDialog(parent), condition_(this, kSection, 4, TConditionHost::TTypeBits::KeepHigherBits) {
    setObjectName("ImportOptionForm");
    setWindowTitle(QString::fromUtf8("ユニット取込オプション"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont f(QString::fromUtf8("ＭＳ Ｐゴシック"));
    f.setPixelSize(12);
    setFont(f);
    setFixedSize(261, 220);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setGeometry(0, 0, 261, 180);

    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    PageControl1->addTab(TabSheet1, QString::fromUtf8("条件"));
    FormPanel1 = condition_.AddPanel(TabSheet1, QRect(0, 0, 253, 153));

    TabSheet2 = new QWidget;
    TabSheet2->setObjectName("TabSheet2");
    PageControl1->addTab(TabSheet2, QString::fromUtf8("体裁"));
    CheckBox1 = new QCheckBox(QString::fromUtf8("タブをスペースに変換"), TabSheet2);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->move(12, 12);
    CheckBox1->adjustSize();
    Label1 = new QLabel(QString::fromUtf8("間隔："), TabSheet2);
    Label1->setObjectName("Label1");
    Label1->move(160, 12);
    Label1->adjustSize();
    SpinEdit1 = new QSpinBox(TabSheet2);
    SpinEdit1->setObjectName("SpinEdit1");
    SpinEdit1->setRange(TUnitImport::kMinTabWidth, TUnitImport::kMaxTabWidth);
    SpinEdit1->setValue(8);
    SpinEdit1->setGeometry(192, 8, 49, 22);
    Label1->setBuddy(SpinEdit1);
    CheckBox2 = new QCheckBox(QString::fromUtf8("コメントは直前の空行以降を取込"), TabSheet2);
    CheckBox2->setObjectName("CheckBox2");
    CheckBox2->move(12, 36);
    CheckBox2->adjustSize();
    CheckBox2->setVisible(false);
    PageControl1->setCurrentIndex(0);

    const TConditionHost::TButtons buttons = condition_.AddButtons(QPoint(89, 186), QPoint(169, 186));
    BitBtn1 = buttons.ok;
    BitBtn2 = buttons.cancel;
    MyIni1 = condition_.AddSettings();
}

bool TImportOptionForm::Execute() {
    // Everything is read before the dialog shows, so a damaged value stops it before it opens.
    // Values beyond their range are taken as the nearest bound, as the import takes them.
    condition_.Load();
    const bool tabs = MyIni1->ReadBool(kSection, "TabConversion", false);
    const int tabWidth =
        MyIni1->ReadInteger(kSection, "TabWidth", 8, TUnitImport::kMinTabWidth, TUnitImport::kMaxTabWidth);
    CheckBox1->setChecked(tabs);
    SpinEdit1->setValue(tabWidth);

    const int result = condition_.Run([this] { return modalRunner() ? modalRunner()(this) : exec(); });
    if (result != QDialog::Accepted) return false;

    condition_.Save();
    MyIni1->WriteBool(kSection, "TabConversion", CheckBox1->isChecked());
    MyIni1->WriteInteger(kSection, "TabWidth", SpinEdit1->value());
    return true;
}
