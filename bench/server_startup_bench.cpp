// First paint of the main window on a large table, a table file or a table on a server.
//
//   server_startup_bench --build FILE [--records N] [--units U]
//   server_startup_bench --table FILE|URL
//
// --build writes a declaration table file of N rows (default 190,000) in U units (default
// 200), every row commented; `morvane-cli copy --from FILE --to URL` puts it on a server.
// --table opens the window (offscreen unless another platform is set) on that table and
// measures from the open to the first paint of each of its three grids (units, classes,
// members) once they list rows, and the same from the start of main. Not a test: it prints
// figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QTimer>

#include "BenchTable.h"
#include "app/Application.h"
#include "app/MainForm.h"
#include "app/Startup.h"
#include "store/UnitData.h"
#include "toolkit/dbwidgets/DBGrid.h"
#include "widgets/ApplicationInfo.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The first paint of a grid's viewport while its model lists rows.
class FilledPaint : public QObject {
public:
    explicit FilledPaint(tk::DBGrid* grid) : grid_(grid) { grid->viewport()->installEventFilter(this); }
    bool done = false;
    Clock::time_point at;
    bool eventFilter(QObject*, QEvent* e) override {
        if (!done && e->type() == QEvent::Paint && grid_->model() && grid_->model()->rowCount() > 0) {
            done = true;
            at = Clock::now();
        }
        return false;
    }

private:
    tk::DBGrid* grid_;
};

}  // namespace

int main(int argc, char** argv) {
    const auto start = Clock::now();
    int records = 190000, units = 200;
    std::string build, table;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--records")
            records = std::atoi(argv[i + 1]);
        else if (a == "--units")
            units = std::atoi(argv[i + 1]);
        else if (a == "--build")
            build = argv[i + 1];
        else if (a == "--table")
            table = argv[i + 1];
    }
    if (build.empty() == table.empty()) {
        std::fprintf(stderr, "usage: server_startup_bench --build FILE [--records N] [--units U] | --table FILE|URL\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!build.empty()) {
        int zero = 0;
        QCoreApplication builder(zero, nullptr);
        bench::BuildDeclarationTable(build, records, units, [](tk::Table& t, int, const std::string& name) {
            t.FieldByName("COMMENT").SetAsString("comment of " + name);
            t.FieldByName("IMPORTANT").SetAsBoolean(false);
        });
        return 0;
    }

    TApplication app(argc, argv);
    const fs::path folder = fs::temp_directory_path() / "morvane-server-startup-bench";
    fs::create_directories(folder);
    SetSettingsFileOverride((folder / "bench.ini").string());
    fs::remove(folder / "bench.ini");
    const auto opening = Clock::now();
    StartProgram({QString::fromStdString(table)});
    const auto opened = Clock::now();
    FilledPaint unitsPaint(MainForm->UnitsGrid), classes(MainForm->ClassesGrid), members(MainForm->MembersGrid);
    bool gaveUp = false;
    QTimer::singleShot(60000, [&] { gaveUp = true; });
    MainForm->show();
    while (!(unitsPaint.done && classes.done && members.done) && !gaveUp)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (gaveUp) {
        std::printf("the three grids were not all painted with rows within 60 s\n");
        return 1;
    }
    const auto painted = std::max({unitsPaint.at, classes.at, members.at});
    std::printf("%s: %d records; listed: %d units, %d classes, %d members\n",
                tk::IsServerAddress(table) ? "server table" : "table file", UnitData->Declarations.RecordCount(),
                UnitData->Units.RecordCount(), UnitData->ClassNames.RecordCount(),
                UnitData->ClassMembers.RecordCount());
    std::printf(
        "open to first paint of the three grids filled: %.1f ms (the open itself %.1f ms); from the start "
        "of main %.1f ms\n",
        Ms(painted - opening), Ms(opened - opening), Ms(painted - start));
    EndProgram();
    return 0;
}
