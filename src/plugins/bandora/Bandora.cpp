// The printed report: the chosen declarations as a paginated document, in a print preview
// or, without a window, as a PDF file.
#include <memory>

#include <QFile>

#include "plugins/bandora/PrintedReportForm.h"
#include "report/RepDLL.h"
#include "toolkit/text/Cp932.h"

namespace {

// Runs `run` on a new form bound to the call's objects; the form lives for this call only,
// also when a step fails.
template <class Run>
void WithForm(TReportData* data, TReportCondition* condition, Run run) {
    struct Reset {
        ~Reset() { QRReport = nullptr; }
    } reset;
    auto form = std::make_unique<TQRReport>();
    QRReport = form.get();
    form->BindData(data);
    form->SetCondition(condition);
    run(*form);
}

}  // namespace

extern "C" MORVANE_REPORT_EXPORT void MORVANE_REPORT_CALL Report(TReportData* data, TReportCondition* condition) {
    WithForm(data, condition, [](TQRReport& form) { form.Execute(); });
}

// The document as a PDF at the output path, titled by the option "title" or else by what the
// title box would first propose; the settings are neither read nor written.
extern "C" MORVANE_REPORT_EXPORT void MORVANE_REPORT_CALL ReportBatch(TReportData* data, TReportCondition* condition,
                                                                      TReportBatch* batch) {
    WithForm(data, condition, [batch](TQRReport& form) {
        const QString file = QFile::decodeName(QByteArray::fromStdString(tk::LocalFileName(batch->GetOutputPath())));
        form.ExportPdf(batch->GetOption("title", form.DefaultTitle()), file, *batch);
    });
}
