#pragma once
#include <QDialog>

// The options dialog of the help-project report. This build carries only its shell, created
// at start-up in its place; its pages come with the help-project report.
class THRHelpForm : public QDialog {
    Q_OBJECT
public:
    explicit THRHelpForm(QWidget* parent = nullptr);
};

extern THRHelpForm* HRHelpForm;
