/*
 * Builds the fixed-size import options dialog and moves its values between the controls and one
 * settings section. The constructor lays out both tab pages, then takes the buttons and the
 * settings object from condition_, which also hosts the shared condition panel. Execute reads the
 * settings, fills the controls, runs the dialog through condition_ and writes back on acceptance.
 * A static runner can stand in for exec().
 */
#include "store/ImportOptionsForm.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>

#include "store/UnitImport.h"
#include "widgets/IniSettings.h"

TImportOptionForm* ImportOptionForm = nullptr;

namespace {

constexpr const char* kSection = "ImportOption";

// A function-local static exists from its first use, whatever the order of static initialisation.
// While the runner is empty, Execute falls back to exec().
TImportOptionForm::TModalRunner& modalRunner() {
    static TImportOptionForm::TModalRunner runner;
    return runner;
}

}  // namespace

void TImportOptionForm::SetModalRunner(TModalRunner runner) { modalRunner() = std::move(runner); }

// With no "Access" stored the dialog shows the limit the import then applies, so that what the
// user sees is what an import does; it is written only on OK.
TImportOptionForm::TImportOptionForm(QWidget* parent)
    : QDialog(parent),
      condition_(this, kSection, TUnitImport::kDefaultAccessLimit, TConditionHost::TTypeBits::KeepHigherBits) {
    setObjectName("ImportOptionForm");
    setWindowTitle(QString::fromUtf8("ユニット取込オプション"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont f(QString::fromUtf8("ＭＳ Ｐゴシック"));
    // A pixel size, not a point size, because the controls below stand at fixed pixel positions
    // that would not follow the screen resolution.
    f.setPixelSize(12);
    setFont(f);

    Pages = new QTabWidget(this);
    Pages->setObjectName("Pages");

    // Made without a parent: addTab hands the page to the tab widget, which owns and deletes it
    // from then on.
    ConditionPage = new QWidget;
    ConditionPage->setObjectName("ConditionPage");
    Pages->addTab(ConditionPage, QString::fromUtf8("条件"));
    ConditionPanel = condition_.AddPanel(ConditionPage, QRect(0, 0, 253, 153));

    FormatPage = new QWidget;
    FormatPage->setObjectName("FormatPage");
    Pages->addTab(FormatPage, QString::fromUtf8("体裁"));
    TabConversionCheck = new QCheckBox(QString::fromUtf8("タブをスペースに変換"), FormatPage);
    TabConversionCheck->setObjectName("TabConversionCheck");
    TabConversionCheck->move(12, 12);
    TabConversionCheck->adjustSize();
    TabWidthLabel = new QLabel(QString::fromUtf8("間隔："), FormatPage);
    TabWidthLabel->setObjectName("TabWidthLabel");
    TabWidthLabel->move(160, 12);
    TabWidthLabel->adjustSize();
    TabWidthEdit = new QSpinBox(FormatPage);
    TabWidthEdit->setObjectName("TabWidthEdit");
    TabWidthEdit->setRange(TUnitImport::kMinTabWidth, TUnitImport::kMaxTabWidth);
    TabWidthEdit->setValue(8);
    TabWidthEdit->setGeometry(192, 8, 49, 22);
    TabWidthLabel->setBuddy(TabWidthEdit);
    CommentAfterBlankLineCheck = new QCheckBox(QString::fromUtf8("コメントは直前の空行以降を取込"), FormatPage);
    CommentAfterBlankLineCheck->setObjectName("CommentAfterBlankLineCheck");
    CommentAfterBlankLineCheck->move(12, 36);
    CommentAfterBlankLineCheck->adjustSize();
    CommentAfterBlankLineCheck->setVisible(false);
    DialectLabel = new QLabel(QString::fromUtf8("構文"), FormatPage);
    DialectLabel->setObjectName("DialectLabel");
    DialectLabel->move(12, 62);
    DialectLabel->adjustSize();
    DialectCombo = new QComboBox(FormatPage);
    DialectCombo->setObjectName("DialectCombo");
    // The order of the entries is part of the stored format, since Execute saves the current index
    // as it is. A new entry belongs at the end, together with a higher TUnitImport::kMaxDialect.
    DialectCombo->addItem(QString::fromUtf8("標準"));
    DialectCombo->addItem(QString::fromUtf8("拡張 (Delphi 2009 以降 / Free Pascal)"));
    DialectLabel->setBuddy(DialectCombo);
    // The longer entry decides the width; where the font makes it wider than the page, the
    // dialog grows by the difference, its buttons staying at the right.
    constexpr int kWidth = 261, kPageWidth = 253, kMargin = 12;
    // The page leaves 253 - 24 = 229 pixels. A combo box that wants 260 gets them and makes grow
    // 31, so the dialog is 292 wide and the buttons start at 120 and 200.
    const int comboWidth = std::max(kPageWidth - 2 * kMargin, DialectCombo->sizeHint().width());
    const int grow = std::max(0, comboWidth - (kPageWidth - 2 * kMargin));
    DialectCombo->setGeometry(kMargin, 78, comboWidth, 22);
    Pages->setCurrentIndex(0);
    Pages->setGeometry(0, 0, kWidth + grow, 180);
    setFixedSize(kWidth + grow, 220);

    const TConditionHost::TButtons buttons = condition_.AddButtons(QPoint(89 + grow, 186), QPoint(169 + grow, 186));
    OkButton = buttons.ok;
    CancelButton = buttons.cancel;
    Settings = condition_.AddSettings();
}

bool TImportOptionForm::Execute() {
    // Everything is read before the dialog shows, so a damaged value stops it before it opens.
    // Values beyond their range are taken as the nearest bound, as the import takes them.
    condition_.Load();
    const bool tabs = Settings->ReadBool(kSection, "TabConversion", false);
    const int tabWidth =
        Settings->ReadInteger(kSection, "TabWidth", 8, TUnitImport::kMinTabWidth, TUnitImport::kMaxTabWidth);
    const int dialect = Settings->ReadInteger(kSection, "Dialect", TUnitImport::kMinDialect, TUnitImport::kMinDialect,
                                              TUnitImport::kMaxDialect);
    // Set anew on each call, because the same dialog object can be run again and would otherwise
    // still show what a cancelled run left in it.
    TabConversionCheck->setChecked(tabs);
    TabWidthEdit->setValue(tabWidth);
    DialectCombo->setCurrentIndex(dialect);

    const int result = condition_.Run([this] { return modalRunner() ? modalRunner()(this) : exec(); });
    if (result != QDialog::Accepted) return false;

    condition_.Save();
    Settings->WriteBool(kSection, "TabConversion", TabConversionCheck->isChecked());
    // Stored even while the tab conversion is off, so that the width is there again when it is
    // turned on.
    Settings->WriteInteger(kSection, "TabWidth", TabWidthEdit->value());
    Settings->WriteInteger(kSection, "Dialect", DialectCombo->currentIndex());
    return true;
}
