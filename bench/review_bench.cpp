// Speed of the review filters in the main window on a large table.
//
//   review_bench [--records N] [--units U] [--table FILE]
//
// Builds (once, then reuses) a declaration table of N rows in U units shaped like imported
// units, a third of the comments written and stamped, a third written before the declaration
// changed (needing review), a third empty, every twentieth row important. Then, in one process
// with the window open on that table: the first pass that counts the rows, each switch of the
// filter (the menu entry, the lists read again, a full synchronous repaint), the stamp of one
// comment and the idle update after it, and steps through the unit list under a filter.
// Runs on the offscreen platform unless another one is set. Not a test: it prints figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>

#include "app/Application.h"
#include "app/MainForm.h"
#include "app/ReviewMenu.h"
#include "app/Startup.h"
#include "store/UnitData.h"
#include "toolkit/dbwidgets/DBGrid.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/IdleHandler.h"
#include "BenchTable.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A third of the comments written and stamped, a third written before the declaration
// changed, a third empty; every twentieth row important.
void BuildTable(const std::string& file, int records, int units) {
    const QDateTime stamped(QDate(2024, 6, 1), QTime(8, 0));
    bench::BuildDeclarationTable(file, records, units, [&](tk::Table& t, int n, const std::string& name) {
        if (n % 3 != 0) t.FieldByName("COMMENT").SetAsString("The comment of " + name + ", a sentence or two.");
        if (n % 3 == 1) t.FieldByName("MODIFIED").SetAsDateTime(stamped);
        t.FieldByName("IMPORTANT").SetAsBoolean(n % 20 == 0);
    });
}

// Lets the window do what follows a command: events, then a full synchronous repaint.
void Settle() {
    QCoreApplication::processEvents();
    RunIdle();
    MainForm->repaint();
}

struct Stats {
    std::vector<double> ms;
    void Print(const char* what) {
        if (ms.empty()) return;
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        double sum = 0;
        for (double v : s) sum += v;
        std::printf("%s: %zu times, mean %.2f ms, median %.2f ms, max %.2f ms\n", what, s.size(), sum / s.size(),
                    s[s.size() / 2], s.back());
    }
};

}  // namespace

int main(int argc, char** argv) {
    int records = 190000, units = 200;
    std::string table;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--records")
            records = std::atoi(argv[i + 1]);
        else if (a == "--units")
            units = std::atoi(argv[i + 1]);
        else if (a == "--table")
            table = argv[i + 1];
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path folder = fs::temp_directory_path() / "morvane-review-bench";
    fs::create_directories(folder);
    if (table.empty())
        table = (folder / ("Review-" + std::to_string(records) + "-" + std::to_string(units) + ".DB")).string();
    if (!fs::exists(table)) {
        int zero = 0;
        QCoreApplication builder(zero, nullptr);
        BuildTable(table, records, units);
        std::printf("run again to measure\n");
        return 0;
    }

    TApplication app(argc, argv);
    SetSettingsFileOverride((folder / "bench.ini").string());
    fs::remove(folder / "bench.ini");
    StartProgram({QString::fromStdString(table)});
    MainForm->show();
    Settle();
    TReviewMenu* menu = MainForm->ReviewMenu;
    std::printf("records %d, units %d\n", UnitData->Declarations.RecordCount(), UnitData->Units.RecordCount());

    // The first pass happened at the first idle update; measured again on a fresh open.
    UnitData->OpenDatabase(table, false);
    auto t0 = Clock::now();
    const TReviewCounts totals = menu->Filter()->Totals();
    std::printf("counting pass over the table: %.1f ms (needs review %d, no comment %d, important %d)\n",
                Ms(Clock::now() - t0), totals.needsReview, totals.noComment, totals.important);
    Settle();
    {
        // The engine's pass alone, with a callback that does nothing: the floor of the above.
        tk::Table bare;
        bare.SetDatabaseName(UnitData->Declarations.DatabaseName());
        bare.SetTableName(UnitData->Declarations.TableName());
        bare.SetOnFilterRecord([](tk::Table&) { return false; });
        bare.SetFiltered(true);
        bare.Open();
        t0 = Clock::now();
        bare.Refresh();
        std::printf("the same pass with a callback that does nothing: %.1f ms\n", Ms(Clock::now() - t0));
    }

    const char* names[] = {"すべて", "要確認", "未記述", "重要"};
    const TReviewMode order[] = {TReviewMode::NeedsReview, TReviewMode::NoComment,   TReviewMode::Important,
                                 TReviewMode::All,         TReviewMode::NeedsReview, TReviewMode::All,
                                 TReviewMode::Important,   TReviewMode::NoComment,   TReviewMode::All};
    Stats toFilter, toAll;
    for (int round = 0; round < 3; ++round) {
        for (TReviewMode m : order) {
            t0 = Clock::now();
            menu->ModeActions[static_cast<int>(m)]->trigger();
            Settle();
            const double ms = Ms(Clock::now() - t0);
            (m == TReviewMode::All ? toAll : toFilter).ms.push_back(ms);
            if (round == 0)
                std::printf("  to %s: %.2f ms, units listed %d\n", names[static_cast<int>(m)], ms,
                            UnitData->Units.RecordCount());
        }
    }
    toFilter.Print("switch to a filter (lists read again, repaint)");
    toAll.Print("switch back to すべて");

    // A stamp under a filter: the post, the counts updated in place, the idle update.
    menu->ModeActions[static_cast<int>(TReviewMode::NeedsReview)]->trigger();
    Settle();
    Stats stamp;
    for (int i = 0; i < 10 && !UnitData->ClassMembers.IsEmpty(); ++i) {
        UnitData->ClassMembers.MoveTo(i);
        Settle();
        t0 = Clock::now();
        menu->MarkReviewed();
        Settle();
        stamp.ms.push_back(Ms(Clock::now() - t0));
    }
    stamp.Print("確認済み under 要確認 (post, counts, repaint)");

    // Unit by unit with the Down key under the filter.
    MainForm->UnitsGrid->setFocus();
    UnitData->Units.First();
    Settle();
    Stats steps;
    const int last = std::min(UnitData->Units.RecordCount() - 1, 100);
    for (int i = 1; i <= last; ++i) {
        t0 = Clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(MainForm->UnitsGrid, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(MainForm->UnitsGrid, &release);
        Settle();
        steps.ms.push_back(Ms(Clock::now() - t0));
    }
    steps.Print("Down key in the unit list under 要確認");
    EndProgram();
    return 0;
}
