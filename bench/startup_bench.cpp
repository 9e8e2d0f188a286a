// Start-up and browsing speed of the main window on a large table.
//
//   startup_bench [--records N] [--units U] [--table FILE] [--steps S]
//
// Builds (once, then reuses) a declaration table of N rows spread over U units, then
// measures, in one process: from the start of main to the first paint of the main window
// with that table open, and each step of moving from the first to the last unit with the
// Down key in the unit list (the key handling, the linked lists following, and a full
// synchronous repaint of the window); --steps S stops after S steps (0: first paint only).
// A --table FILE that exists is used as it is (an imported table, say). Runs on the offscreen
// platform unless another one is set. Not a test: it prints figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>

#include "app/Application.h"
#include "app/MainForm.h"
#include "app/Startup.h"
#include "store/UnitData.h"
#include "toolkit/dbwidgets/DBGrid.h"
#include "widgets/ApplicationInfo.h"
#include "BenchTable.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Every row commented, none stamped, none important.
void BuildTable(const std::string& file, int records, int units) {
    bench::BuildDeclarationTable(file, records, units, [](tk::Table& t, int, const std::string& name) {
        t.FieldByName("COMMENT").SetAsString("comment of " + name);
        t.FieldByName("IMPORTANT").SetAsBoolean(false);
    });
}

class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted = true;
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const auto start = Clock::now();
    int records = 200000, units = 200, maxSteps = -1;
    std::string table;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--records")
            records = std::atoi(argv[i + 1]);
        else if (a == "--units")
            units = std::atoi(argv[i + 1]);
        else if (a == "--table")
            table = argv[i + 1];
        else if (a == "--steps")
            maxSteps = std::atoi(argv[i + 1]);
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path folder = fs::temp_directory_path() / "morvane-startup-bench";
    fs::create_directories(folder);
    if (table.empty())
        table = (folder / ("UnitData-" + std::to_string(records) + "-" + std::to_string(units) + ".DB")).string();

    if (!fs::exists(table)) {
        int zero = 0;
        QCoreApplication builder(zero, nullptr);
        const auto b0 = Clock::now();
        BuildTable(table, records, units);
        std::printf("table built in %.0f ms (not part of the figures)\n", Ms(Clock::now() - b0));
        std::printf("run again to measure a start-up on the finished table\n");
        return 0;
    }

    TApplication app(argc, argv);
    SetSettingsFileOverride((folder / "bench.ini").string());
    fs::remove(folder / "bench.ini");
    StartProgram({QString::fromStdString(table)});
    PaintWatch watch;
    MainForm->UnitsGrid->viewport()->installEventFilter(&watch);
    MainForm->show();
    while (!watch.painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const auto painted = Clock::now();
    std::printf("records %d, units in the list %d\n", UnitData->Declarations.RecordCount(),
                UnitData->Units.RecordCount());
    std::printf("start to first paint of the window with the table open: %.1f ms\n", Ms(painted - start));

    // From the first to the last unit with the Down key.
    MainForm->UnitsGrid->setFocus();
    UnitData->Units.First();
    MainForm->repaint();
    std::vector<double> steps;
    const int count = UnitData->Units.RecordCount();
    const int last = maxSteps < 0 ? count - 1 : std::min(count - 1, maxSteps);
    for (int i = 1; i <= last; ++i) {
        const auto t0 = Clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(MainForm->UnitsGrid, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(MainForm->UnitsGrid, &release);
        QCoreApplication::processEvents();
        MainForm->repaint();
        steps.push_back(Ms(Clock::now() - t0));
    }
    const bool atLast = UnitData->Units.RecNo() == last;
    std::sort(steps.begin(), steps.end());
    double sum = 0;
    for (double s : steps) sum += s;
    if (!steps.empty())
        std::printf("Down key, %zu steps to the %s unit (%s): mean %.2f ms, median %.2f ms, max %.2f ms\n",
                    steps.size(), last == count - 1 ? "last" : "chosen", atLast ? "reached" : "NOT reached",
                    sum / steps.size(), steps[steps.size() / 2], steps.back());
    std::printf("members listed at the %s unit's first class: %d\n", last == count - 1 ? "last" : "chosen",
                UnitData->ClassMembers.RecordCount());
    EndProgram();
    return 0;
}
