#pragma once
#include <functional>

#include <QDialog>

#include "store/ConditionHost.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;
class TFormPanel;
class TMyIni;

// The import options dialog: the kinds and access limit of new rows (the shared condition
// panel, hosted while the dialog is shown), the tab conversion of the parser and the grammar
// it reads. The
// settings are written to section "ImportOption" only when the dialog is closed with OK. With
// nothing stored it shows the import's own defaults (the access limit down to protected).
class TImportOptionForm : public QDialog {
    Q_OBJECT
public:
    explicit TImportOptionForm(QWidget* parent = nullptr);

    // Loads the settings, shows the dialog modally and saves on OK. Returns true on OK.
    bool Execute();

    // How the dialog is run modally; tests replace it to press a button instead of a user.
    // Returns a QDialog::DialogCode. nullptr restores exec().
    using TModalRunner = std::function<int(TImportOptionForm* form)>;
    static void SetModalRunner(TModalRunner runner);

    QTabWidget* Pages;
    QWidget* ConditionPage;
    QWidget* FormatPage;
    TFormPanel* ConditionPanel;
    QCheckBox* TabConversionCheck;
    QLabel* TabWidthLabel;
    QSpinBox* TabWidthEdit;
    QCheckBox* CommentAfterBlankLineCheck;
    QLabel* DialectLabel;
    // "Dialect": the entry's index is the stored value (0 standard, 1 modern).
    QComboBox* DialectCombo;
    QPushButton* OkButton;
    QPushButton* CancelButton;
    TMyIni* Settings;

private:
    TConditionHost condition_;
};

// The import options dialog of the running program (created at start-up).
extern TImportOptionForm* ImportOptionForm;
