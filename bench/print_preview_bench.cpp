// The printed report the way the window runs it, on a table made by the batch tool.
//
//   print_preview_bench --db TABLE [--title TEXT] [--pdf FILE] [--no-preview] [--writable] [--shot PNG]
//
// Runs the printed report's window entry on the offscreen platform (unless another one is
// set), the title box answered through its seam: the layout (with its progress window), the
// print preview turned to every page in turn and painted, then some pages zoomed to 200, 400
// and 800% and the overview of all pages (unless --no-preview), and with --pdf the preview's
// PDF save into FILE (with --no-preview at once after the layout, and then the time of both).
// Prints the time of each step, the peak memory after it, the page count,
// the most page pictures the preview held, and the longest time the event loop did not run
// during the steps (a zero timer stands for the window's repaints). Every unit, every kind, the access limit 3. --shot
// keeps a picture of the preview window once its pages are painted. The table is opened
// read-only unless --writable, which opens it as the window does by default (in write-ahead-log
// mode, which it then stays in: give it a copy). Not a test: it prints figures.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QTimer>

#include "plugins/bandora/PrintedReportForm.h"
#include "report/ReportDataBody.h"
#include "store/DeclKinds.h"
#include "store/UnitData.h"
#include "toolkit/bands/BandPreview.h"
#include "toolkit/bands/BandReport.h"
#include "toolkit/text/Cp932.h"
#include "widgets/Fonts.h"

extern "C" void Report(TReportData* data, TReportCondition* condition);

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

long PeakMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string db, title = "Bench", pdf, shot;
    bool preview = true, writable = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--db" && i + 1 < argc)
            db = argv[++i];
        else if (a == "--title" && i + 1 < argc)
            title = argv[++i];
        else if (a == "--pdf" && i + 1 < argc)
            pdf = argv[++i];
        else if (a == "--shot" && i + 1 < argc)
            shot = argv[++i];
        else if (a == "--no-preview")
            preview = false;
        else if (a == "--writable")
            writable = true;
        else {
            std::fprintf(
                stderr,
                "usage: print_preview_bench --db TABLE [--title TEXT] [--pdf FILE] [--no-preview] [--writable] [--shot "
                "PNG]\n");
            return 2;
        }
    }
    if (db.empty()) {
        std::fprintf(stderr, "print_preview_bench: --db is required\n");
        return 2;
    }
    QApplication app(argc, argv);
    MapJapaneseFonts();
    const long startMb = PeakMb();

    TUnitData data;
    data.OpenDatabase(tk::FileNameFromLocal(db), !writable, false);
    std::vector<std::string> units;
    for (data.Units.First(); !data.Units.Eof(); data.Units.Next())
        units.push_back(data.Units.FieldByName("NAME").AsString());
    TReportDataBody body(data);
    TReportConditionBody condition(units, AllDeclarationKinds, alProtected);

    // The longest time between two runs of the event loop while a step runs.
    Clock::time_point lastRun = Clock::now();
    double longest = 0;
    QTimer idle;
    idle.setInterval(0);
    QObject::connect(&idle, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, Seconds(lastRun, now));
        lastRun = now;
    });
    auto startWatch = [&] {
        lastRun = Clock::now();
        longest = 0;
        idle.start();
    };
    auto stopWatch = [&] {
        idle.stop();
        longest = std::max(longest, Seconds(lastRun, Clock::now()));
        return longest;
    };

    Clock::time_point started, laidOut;
    TQRReport::SetInputRunner([&](const QString&, const QString&, QString& value) {
        value = tk::ToQString(tk::Utf8ToCp932(title));
        started = Clock::now();
        startWatch();
        return true;
    });
    tk::BandReport::SetPdfNameRunner([&](const QString&) { return QString::fromLocal8Bit(pdf.c_str()); });
    tk::BandReport::SetPreviewRunner([&](tk::BandReport& report, tk::BandPreview* dialog) {
        laidOut = Clock::now();
        const double layoutGap = stopWatch();
        std::printf("layout        %7.2f s  peak %4ld MB  %d pages  event loop idle at most %.0f ms\n",
                    Seconds(started, laidOut), PeakMb(), report.PageCount(), layoutGap * 1000);
        if (preview) {
            // Every page turned to and painted, then back to the first, and a few at high zoom.
            startWatch();
            dialog->resize(1000, 800);
            dialog->show();
            QWidget* view = dialog->findChild<QAbstractScrollArea*>("PreviewPages")->viewport();
            size_t most = 0;
            int painted = 0;
            double slowest = 0;  // the longest page turn with its painting
            auto paint = [&] {
                const Clock::time_point from = Clock::now();
                view->grab();
                slowest = std::max(slowest, Seconds(from, Clock::now()));
                most = std::max(most, dialog->PicturedPages().size());
                ++painted;
            };
            for (int page = 1; page <= dialog->PageCount(); ++page) {
                dialog->SetCurrentPage(page);
                paint();
            }
            for (int page = dialog->PageCount(); page >= 1; page -= 97) {
                dialog->SetCurrentPage(page);
                paint();
            }
            for (double zoom : {2.0, 4.0, 8.0}) {
                dialog->SetZoomFactor(zoom);
                for (int page = 1; page <= 5; ++page) {
                    dialog->SetCurrentPage(page);
                    paint();
                }
            }
            dialog->SetView(tk::BandPreview::ViewMode::AllPages);
            for (int page = 1; page <= dialog->PageCount(); page += 200) {
                dialog->SetCurrentPage(page);
                paint();
            }
            dialog->SetView(tk::BandPreview::ViewMode::Single);
            dialog->SetZoom(tk::BandPreview::ZoomMode::FitWidth);
            stopWatch();  // the turns follow one another without the event loop: its figure means nothing here
            const double seconds = Seconds(laidOut, Clock::now());
            std::printf(
                "preview pages %7.2f s  peak %4ld MB  %d views painted, %.1f ms each, at most %.0f ms, at most %zu "
                "pictures\n",
                seconds, PeakMb(), painted, seconds * 1000 / painted, slowest * 1000, most);
            if (!shot.empty()) {
                dialog->SetCurrentPage(5);
                dialog->grab().save(QString::fromLocal8Bit(shot.c_str()));
            }
        }
        if (!pdf.empty()) {
            const Clock::time_point from = Clock::now();
            startWatch();
            dialog->findChild<QAction*>("PdfAction")->trigger();
            const Clock::time_point saved = Clock::now();
            std::printf("PDF save      %7.2f s  peak %4ld MB  event loop idle at most %.0f ms\n", Seconds(from, saved),
                        PeakMb(), stopWatch() * 1000);
            if (!preview) std::printf("layout + save %7.2f s\n", Seconds(started, saved));
        }
    });
    std::printf("start                    peak %4ld MB\n", startMb);
    Report(&body, &condition);
    return 0;
}
