#include "store/ImportOptionsForm.h"

#include <algorithm>
#include <climits>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>

#include "widgets/ApplicationInfo.h"
#include "widgets/FormPanel.h"
#include "widgets/IniSettings.h"
#include "store/ConditionForm.h"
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

TImportOptionForm::TImportOptionForm(QWidget* parent) : QDialog(parent) {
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
    FormPanel1 = new TFormPanel(TabSheet1);
    FormPanel1->setObjectName("FormPanel1");
    FormPanel1->SetBevelOuter(bvNone);
    FormPanel1->setGeometry(0, 0, 253, 153);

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

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtn1->setGeometry(89, 186, 75, 25);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    BitBtn2->setGeometry(169, 186, 75, 25);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    MyIni1 = new TMyIni(this);
    MyIni1->setObjectName("MyIni1");
    ApplySettingsFile(*MyIni1);
}

bool TImportOptionForm::Execute() {
    // Everything is read before the dialog shows, so a damaged value stops it before it opens.
    // Values beyond their range are taken as the nearest bound, as the import takes them.
    const int type = MyIni1->ReadInteger(kSection, "Type", -1, INT_MIN, INT_MAX);
    const int access = MyIni1->ReadInteger(kSection, "Access", 4, INT_MIN, INT_MAX);
    const bool tabs = MyIni1->ReadBool(kSection, "TabConversion", false);
    const int tabWidth =
        MyIni1->ReadInteger(kSection, "TabWidth", 8, TUnitImport::kMinTabWidth, TUnitImport::kMaxTabWidth);
    ConditionForm->SetKinds(static_cast<TDeclarationKinds>(type & 0xFF));
    ConditionForm->SetLimit(static_cast<std::uint8_t>(std::min(access & 0xFF, static_cast<int>(alPrivate))));
    CheckBox1->setChecked(tabs);
    SpinEdit1->setValue(tabWidth);

    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    FormPanel1->SetForm(ConditionForm);
    int result = QDialog::Rejected;
    try {
        result = modalRunner() ? modalRunner()(this) : exec();
    } catch (...) {
        FormPanel1->SetForm(nullptr);
        throw;
    }
    FormPanel1->SetForm(nullptr);
    if (result != QDialog::Accepted) return false;

    MyIni1->WriteInteger(kSection, "Type", (type & ~0xFF) | (ConditionForm->Kinds() & 0xFF));
    MyIni1->WriteInteger(kSection, "Access", ConditionForm->Limit());
    MyIni1->WriteBool(kSection, "TabConversion", CheckBox1->isChecked());
    MyIni1->WriteInteger(kSection, "TabWidth", SpinEdit1->value());
    return true;
}
