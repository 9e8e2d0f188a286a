// The sample report: lists the chosen units, their classes and the classes' members in a
// rich-text window that can be saved as an RTF file, or, without a window, straight to one.
#include <memory>

#include "plugins/sample/SampleReport.h"
#include "report/RepDLL.h"

extern "C" MORVANE_REPORT_EXPORT void MORVANE_REPORT_CALL Report(TReportData* data, TReportCondition* condition) {
    // The window lives for this call only, also when the walk fails.
    struct Reset {
        ~Reset() { SampleReport = nullptr; }
    } reset;
    auto form = std::make_unique<TSampleReport>();
    SampleReport = form.get();
    WriteSampleListing(form->Listing(), data, condition);
    form->ShowModal();
}

extern "C" MORVANE_REPORT_EXPORT void MORVANE_REPORT_CALL ReportBatch(TReportData* data, TReportCondition* condition,
                                                                      TReportBatch* batch) {
    WriteSampleReport(data, condition, *batch);
}
