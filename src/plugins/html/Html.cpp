// The HTML site report: a static documentation site with search, written into a folder,
// from the report dialog or from the batch tool.
#include "plugins/html/HtmlSite.h"
#include "report/RepDLL.h"

extern "C" MORVANE_REPORT_EXPORT void MORVANE_REPORT_CALL Report(TReportData* data, TReportCondition* condition) {
    htmlsite::RunWithWindow(data, condition);
}

extern "C" MORVANE_REPORT_EXPORT void MORVANE_REPORT_CALL ReportBatch(TReportData* data, TReportCondition* condition,
                                                                      TReportBatch* batch) {
    const std::string title = batch->GetOption("title", htmlsite::DefaultTitle(data->GetDatabaseName()));
    htmlsite::Run(data, condition, batch->GetOutputPath(), title,
                  [batch](const std::string& what, int done, int total) {
                      batch->Progress(what, done, total);
                      return true;
                  });
}
