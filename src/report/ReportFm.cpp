/*
 * Sets up an empty report dialog whose Execute only shows a message that reports are not available
 * yet.
 */
#include "report/ReportFm.h"

#include "app/Application.h"

TReportForm* ReportForm = nullptr;

TReportForm::TReportForm(QWidget* parent) : QDialog(parent) {
    setObjectName("ReportForm");
    setWindowTitle(QString::fromUtf8("レポート"));
}

void TReportForm::Execute() {
    MessageDlg(TMsgKind::Information, QString::fromUtf8("この版にはレポート機能がまだ組み込まれていません。"));
}
