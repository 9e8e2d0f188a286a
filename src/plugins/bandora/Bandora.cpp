// The printed report: the chosen declarations as a paginated document in a print preview.
#include <memory>

#include "plugins/bandora/PrintedReportForm.h"
#include "report/RepDLL.h"

extern "C" MORVANE_REPORT_EXPORT void MORVANE_REPORT_CALL Report(TReportData* data, TReportCondition* condition) {
    // The form lives for this call only, also when a step fails.
    struct Reset {
        ~Reset() { QRReport = nullptr; }
    } reset;
    auto form = std::make_unique<TQRReport>();
    QRReport = form.get();
    form->BindData(data);
    form->SetCondition(condition);
    form->Execute();
}
