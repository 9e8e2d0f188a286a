// Cost of the main window's context (title, position label, visit tracking) at idle time on a
// large table.
//
//   context_bench --table FILE [--steps S]
//
// FILE is an existing declaration table (startup_bench builds one of 200,000 rows in its
// temporary folder). Moves S steps down the unit list and S steps down the member list with the
// Down key, letting the lists follow, and times the context's idle update after each step, and
// once more with nothing moved (the idle passes while the user types). Runs on the offscreen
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
#include <QLabel>

#include "app/Application.h"
#include "app/MainForm.h"
#include "app/Startup.h"
#include "app/WindowContext.h"
#include "store/UnitData.h"
#include "toolkit/dbwidgets/DBGrid.h"
#include "widgets/ApplicationInfo.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Report(const char* what, std::vector<double> times) {
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times) sum += t;
    std::printf("%s, %zu passes: mean %.4f ms, median %.4f ms, max %.4f ms\n", what, times.size(), sum / times.size(),
                times[times.size() / 2], times.back());
}

// Steps down `grid` with the Down key, timing the context's idle update after each step.
std::vector<double> Walk(QWidget* grid, int steps) {
    std::vector<double> times;
    grid->setFocus();
    for (int i = 0; i < steps; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(grid, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(grid, &release);
        QCoreApplication::processEvents();
        const auto t0 = Clock::now();
        MainForm->Context->IdleUpdate();
        times.push_back(Ms(Clock::now() - t0));
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    std::string table;
    int steps = 150;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--table")
            table = argv[i + 1];
        else if (a == "--steps")
            steps = std::atoi(argv[i + 1]);
    }
    if (table.empty() || !fs::exists(table)) {
        std::fprintf(stderr, "context_bench: --table FILE must name an existing table (startup_bench builds one)\n");
        return 1;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TApplication app(argc, argv);
    const fs::path ini = fs::temp_directory_path() / "morvane-context-bench.ini";
    fs::remove(ini);
    SetSettingsFileOverride(ini.string());
    StartProgram({QString::fromStdString(table)});
    MainForm->show();
    QCoreApplication::processEvents();
    std::printf("records %d, units %d\n", UnitData->Declarations.RecordCount(), UnitData->Units.RecordCount());

    Report("unit list, a step down then the context's idle update", Walk(MainForm->UnitsGrid, steps));
    Report("member list, a step down then the context's idle update", Walk(MainForm->MembersGrid, steps));
    std::vector<double> still;
    for (int i = 0; i < 1000; ++i) {
        const auto t0 = Clock::now();
        MainForm->Context->IdleUpdate();
        still.push_back(Ms(Clock::now() - t0));
    }
    Report("nothing moved (idle passes while typing)", still);
    std::printf("visits recorded: %zu; status: %s\n", MainForm->Context->History().Visits().size(),
                MainForm->Context->PositionLabel->text().toUtf8().constData());
    EndProgram();
    fs::remove(ini);
    return 0;
}
