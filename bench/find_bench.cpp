// Query speed of the find box on a large table.
//
//   find_bench [--table FILE] [--runs R] [--query Q]... [--shot FILE.png]
//
// Opens the table (by default the one startup_bench builds: run that once first) in the
// program's main window, opens the find box and measures, for a few typical queries (one,
// two, three and more characters, Japanese, no match; --query replaces them, CP932 given as
// UTF-8), the time from the last key typed into the box to the results painted in its list:
// first right after opening the box (which reads the names when it opens) and after a comment
// was posted (which changes the table, so the names are read again; the comment is put back
// afterwards), then the median and the maximum of R runs. It also prints the time of the
// query alone in the store layer and the memory the names take.
// --shot saves a picture of the find box with the first query's results, after going to one.
// Runs on the offscreen platform unless another one is set. Not a test: it prints figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

#include "app/Application.h"
#include "app/FindForm.h"
#include "app/MainForm.h"
#include "app/Startup.h"
#include "store/DeclarationFind.h"
#include "store/UnitData.h"
#include "toolkit/text/Cp932.h"
#include "widgets/ApplicationInfo.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Types the query's last character into the box (the rest is put there first) and waits
// until its results are painted.
double TypeAndShow(TFindForm* box, const QString& query) {
    auto* timer = box->findChild<QTimer*>("QueryTimer");
    box->FindEdit->setText(query.left(query.size() - 1));
    box->RunQuery();
    QCoreApplication::processEvents();
    const auto t0 = Clock::now();
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, query.right(1));
    QApplication::sendEvent(box->FindEdit, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, query.right(1));
    QApplication::sendEvent(box->FindEdit, &release);
    while (timer->isActive()) QCoreApplication::processEvents();
    box->ResultGrid->viewport()->repaint();
    return Ms(Clock::now() - t0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string table, shot;
    int runs = 20;
    std::vector<QString> queries;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--table")
            table = argv[i + 1];
        else if (a == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--shot")
            shot = argv[i + 1];
        else if (a == "--query")
            queries.push_back(QString::fromUtf8(argv[i + 1]));
    }
    if (queries.empty())
        queries = {QStringLiteral("m"),       QStringLiteral("ro"),    QStringLiteral("count"),
                   QStringLiteral("member3"), QString::fromUtf8("表"), QStringLiteral("zqx")};
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path folder = fs::temp_directory_path() / "morvane-find-bench";
    fs::create_directories(folder);
    if (table.empty())
        table = (fs::temp_directory_path() / "morvane-startup-bench" / "UnitData-200000-200.DB").string();
    if (!fs::exists(table)) {
        std::printf("%s does not exist: run startup_bench once to build it, or give --table\n", table.c_str());
        return 1;
    }

    TApplication app(argc, argv);
    SetSettingsFileOverride((folder / "bench.ini").string());
    fs::remove(folder / "bench.ini");
    StartProgram({QString::fromStdString(table)});
    MainForm->show();
    QCoreApplication::processEvents();
    std::printf("%s: %d records\n", table.c_str(), UnitData->Declarations.RecordCount());

    // The box reads the names when it opens, before a key is typed.
    const auto o0 = Clock::now();
    MainForm->FindDeclarationMenuClick();
    TFindForm* box = MainForm->FindForm;
    QCoreApplication::processEvents();
    std::printf("opening the box, names read at the next idle moment: %.1f ms; the names take %.1f MB\n",
                Ms(Clock::now() - o0), box->Finder()->MemoryBytes() / 1048576.0);
    const double first = TypeAndShow(box, queries.front());
    std::printf("first query typed into the box: %.1f ms\n", first);
    // Cold again: a comment posted changes the table, so the next query reads the names again.
    // The comment is put back afterwards (MODIFIED keeps the stamp of the post).
    tk::Field& comment = UnitData->ClassMembers.FieldByName("COMMENT");
    const std::string kept = comment.AsString();
    UnitData->ClassMembers.Edit();
    comment.SetAsString(kept + " (find_bench)");
    UnitData->ClassMembers.Post();
    const bool outdated = box->Finder()->Outdated();
    const double afterPost = TypeAndShow(box, queries.front());
    UnitData->ClassMembers.Edit();
    comment.SetAsString(kept);
    UnitData->ClassMembers.Post();
    std::printf("first query after a comment was posted (the names read again%s): %.1f ms\n",
                outdated ? "" : ", NOT outdated", afterPost);
    {
        TDeclarationFind fresh(*UnitData);
        const auto t0 = Clock::now();
        fresh.Find(tk::FromQString(queries.front()));
        std::printf("store only, the names read and a first query: %.1f ms\n", Ms(Clock::now() - t0));
    }

    std::printf("%-10s %9s %9s %12s %12s %10s\n", "query", "results", "prefix", "typed median", "typed max",
                "find only");
    for (const QString& q : queries) {
        std::vector<double> typed, alone;
        for (int r = 0; r < runs; ++r) typed.push_back(TypeAndShow(box, q));
        const std::string cp932 = tk::FromQString(q);
        TDeclarationFind* find = box->Finder();
        for (int r = 0; r < runs; ++r) {
            const auto t0 = Clock::now();
            find->Find(cp932);
            alone.push_back(Ms(Clock::now() - t0));
        }
        std::sort(typed.begin(), typed.end());
        std::sort(alone.begin(), alone.end());
        std::printf("%-10s %9d %9d %9.2f ms %9.2f ms %7.2f ms\n", q.toUtf8().constData(), find->Count(),
                    find->PrefixCount(), typed[typed.size() / 2], typed.back(), alone[alone.size() / 2]);
    }
    if (!shot.empty()) {
        TypeAndShow(box, queries.front());
        box->GoToResult(std::min(2, box->Finder()->Count() - 1));
        QCoreApplication::processEvents();
        box->grab().save(QString::fromStdString(shot));
        MainForm->grab().save(QString::fromStdString(shot).replace(".png", "-window.png"));
    }
    EndProgram();
    return 0;
}
