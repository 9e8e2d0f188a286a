// A library for the loader's tests. Loading it leaves a mark (a file named by the
// environment variable MORVANE_LOADTEST_MARKS, one line per load), so a test can tell
// whether any of its code ran. With LOADLIB_ENTRY it exports the report entry, which
// fails with a message built from both objects it is given; with LOADLIB_BATCH also the batch
// entry, which fails with a message built from the batch object.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "report/RepDLL.h"

namespace {

struct Mark {
    Mark() {
        if (const char* path = std::getenv("MORVANE_LOADTEST_MARKS")) {
            if (std::FILE* f = std::fopen(path, "a")) {
                std::fputs(LOADLIB_NAME "\n", f);
                std::fclose(f);
            }
        }
    }
} mark;

}  // namespace

#ifdef LOADLIB_ENTRY
extern "C" MORVANE_REPORT_EXPORT void MORVANE_REPORT_CALL Report(TReportData* data, TReportCondition* condition) {
    throw tk::Exception("Report(" + data->GetDatabaseName() + ", " + std::to_string(condition->GetKinds()) + ")");
}
#endif

#ifdef LOADLIB_BATCH
extern "C" MORVANE_REPORT_EXPORT void MORVANE_REPORT_CALL ReportBatch(TReportData* data, TReportCondition* condition,
                                                                      TReportBatch* batch) {
    batch->Progress("walk", 1, 2);
    // A failure type of the library's own, whose code goes when the library is unloaded.
    struct OwnError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    if (batch->GetOption("fail", "") == "own") throw OwnError("own failure");
    throw tk::Exception("ReportBatch(" + data->GetDatabaseName() + ", " + std::to_string(condition->GetKinds()) + ", " +
                        batch->GetOutputPath() + ", " + batch->GetOption("title", "untitled") + ")");
}
#endif
