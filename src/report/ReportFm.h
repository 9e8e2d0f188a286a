#pragma once
#include <QDialog>

// The report dialog. This build carries only its shell, so that the windows are created in
// their fixed order; choosing the units, the condition and the report kind comes with the
// report framework.
class TReportForm : public QDialog {
    Q_OBJECT
public:
    explicit TReportForm(QWidget* parent = nullptr);

    // Runs the report dialog. Until the report framework is built in, it tells the user so.
    void Execute();
};

extern TReportForm* ReportForm;
