/*
 * Lends the shared condition panel to a dialog and carries its values between the settings file
 * and the panel. AddPanel must come before Run, and AddSettings before Load and Save, as each sets
 * a pointer that the later calls use. Load fills type_ and access_ and Run hands them to the
 * panel; Save takes its values from the panel, and from type_ only the higher bits.
 */
#include "store/ConditionHost.h"

#include <algorithm>
#include <climits>

#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "store/ConditionForm.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/FormPanel.h"
#include "widgets/IniSettings.h"

TConditionHost::TConditionHost(QDialog* dialog, std::string section, int defaultAccess, TTypeBits typeBits)
    : dialog_(dialog), section_(std::move(section)), defaultAccess_(defaultAccess), typeBits_(typeBits) {}

TFormPanel* TConditionHost::AddPanel(QWidget* page, const QRect& area) {
    panel_ = new TFormPanel(page);
    panel_->setObjectName("ConditionPanel");
    panel_->SetBevelOuter(bvNone);
    panel_->setGeometry(area);
    return panel_;
}

TConditionHost::TButtons TConditionHost::AddButtons(const QPoint& ok, const QPoint& cancel) {
    auto* okButton = new QPushButton(QStringLiteral("OK"), dialog_);
    okButton->setObjectName("OkButton");
    okButton->setIcon(dialog_->style()->standardIcon(QStyle::SP_DialogOkButton));
    okButton->setGeometry(ok.x(), ok.y(), 75, 25);
    okButton->setDefault(true);
    QObject::connect(okButton, &QPushButton::clicked, dialog_, &QDialog::accept);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), dialog_);
    cancelButton->setObjectName("CancelButton");
    cancelButton->setIcon(dialog_->style()->standardIcon(QStyle::SP_DialogCancelButton));
    cancelButton->setGeometry(cancel.x(), cancel.y(), 75, 25);
    QObject::connect(cancelButton, &QPushButton::clicked, dialog_, &QDialog::reject);
    return {okButton, cancelButton};
}

TMyIni* TConditionHost::AddSettings() {
    settings_ = new TMyIni(dialog_);
    settings_->setObjectName("Settings");
    ApplySettingsFile(*settings_);
    return settings_;
}

void TConditionHost::Load() {
    type_ = settings_->ReadInteger(section_, "Type", -1, INT_MIN, INT_MAX);
    access_ = settings_->ReadInteger(section_, "Access", defaultAccess_, INT_MIN, INT_MAX);
}

int TConditionHost::Run(const std::function<int()>& runModal) {
    // An absent "Type" is held as -1, which masks to 0xFF and so checks every box.
    ConditionForm->SetKinds(static_cast<TDeclarationKinds>(type_ & 0xFF));
    // Masking comes first, so a negative value ends at the cap too: -1 becomes 255, then
    // alPrivate.
    ConditionForm->SetLimit(static_cast<std::uint8_t>(std::min(access_ & 0xFF, static_cast<int>(alPrivate))));

    if (QScreen* s = dialog_->screen()) dialog_->move(s->availableGeometry().center() - dialog_->rect().center());
    panel_->SetForm(ConditionForm);
    int result = QDialog::Rejected;
    try {
        result = runModal();
    } catch (...) {
        // Other dialogs host the same panel, so it is released before the exception leaves, as on
        // the normal path below.
        panel_->SetForm(nullptr);
        throw;
    }
    panel_->SetForm(nullptr);
    return result;
}

void TConditionHost::Save() const {
    const int kinds = ConditionForm->Kinds();
    // With type_ 0x105 and kinds 3, keeping the higher bits writes 0x103 and KindsOnly writes 3.
    // An absent "Type", held as -1, gives -253, whose low 8 bits still read as 3.
    settings_->WriteInteger(section_, "Type",
                            typeBits_ == TTypeBits::KeepHigherBits ? (type_ & ~0xFF) | (kinds & 0xFF) : kinds);
    settings_->WriteInteger(section_, "Access", ConditionForm->Limit());
}
