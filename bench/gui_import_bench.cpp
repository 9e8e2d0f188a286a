// The import from the main window against the batch tool's import of the same files, in one run.
//
//   gui_import_bench [--corpus DIR] [--units N] [--classes K] [--seed S] [--runs R] [--tmp DIR] [--keep]
//
// Without --corpus, generates one with gen_corpus (beside this program; defaults 1100 units,
// 6 classes, seed 7). Opens the main window on the offscreen platform (unless another one is
// set) on a fresh table and imports every unit file through the import command, the file dialog
// answered through its seam: once into the empty table, once more unchanged. Then runs
// `morvane-cli import` on the same files into another fresh table, twice. That is one run; R
// runs (default 3) are made and the best times compared. Prints the times and their ratios, the
// peak memory of both processes, how often the progress label was painted and the longest time
// the event loop did not run during the window's imports, and whether the last run's two tables
// dump the same. Build the morvane-cli and gen_corpus targets with it.
//
// The tables (and a generated corpus) go to a new folder in --tmp DIR, the system's temporary
// folder by default. On a memory file system such as /dev/shm the disk's syncs drop out and
// what is left is the work of the program. Not a test: it prints figures.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "app/Application.h"
#include "app/MainForm.h"
#include "app/Startup.h"
#include "store/AbortForm.h"
#include "store/UnitData.h"
#include "toolkit/text/Cp932.h"
#include "widgets/ApplicationInfo.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds(const struct rusage& u) {
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ProcessCpuSeconds() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

long PeakKb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

struct ChildRun {
    int status = -1;
    double seconds = 0, cpuSeconds = 0;
    long peakKb = 0;
};

// Runs `args` with stdout and stderr sent to `output` and waits for it.
ChildRun Run(const std::vector<std::string>& args, const std::string& output) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ChildRun r;
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return r;
    }
    struct rusage usage {};
    wait4(pid, &r.status, 0, &usage);
    r.seconds = Seconds(Clock::now() - t0);
    r.peakKb = usage.ru_maxrss;
    r.cpuSeconds = CpuSeconds(usage);
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts the paint events of one widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

struct GuiRun {
    double seconds = 0, cpuSeconds = 0;  // wall clock; processor time of all threads
    int labelPaints = 0;
    int loopRuns = 0;
    double longestGapMs = 0;
    double firstGapMs = 0, lastGapMs = 0;  // from the start to the first run, from the last to the end
    int units = 0;
};

// One import through the window's import command. A zero-interval timer fires each time the
// event loop processes events, so the gaps between its shots are the times the window could not
// answer.
GuiRun ImportThroughWindow(const std::vector<std::string>& files) {
    TMainForm::SetUnitFileDialog([&files](QWidget*, std::vector<std::string>& chosen) {
        chosen = files;
        return true;
    });
    PaintCounter paints;
    QLabel* label = GetAbortForm()->MarqueeLabel;
    label->installEventFilter(&paints);
    std::vector<Clock::time_point> shots;
    shots.reserve(1 << 16);
    QTimer loopProbe;
    loopProbe.setInterval(0);
    QObject::connect(&loopProbe, &QTimer::timeout, [&shots] { shots.push_back(Clock::now()); });

    GuiRun r;
    loopProbe.start();
    const double cpu0 = ProcessCpuSeconds();
    const auto t0 = Clock::now();
    MainForm->ImportMenuClick();
    const auto t1 = Clock::now();
    r.cpuSeconds = ProcessCpuSeconds() - cpu0;
    loopProbe.stop();
    label->removeEventFilter(&paints);
    TMainForm::SetUnitFileDialog(nullptr);

    r.seconds = Seconds(t1 - t0);
    r.labelPaints = paints.paints;
    r.loopRuns = static_cast<int>(shots.size());
    Clock::time_point prev = t0;
    for (const Clock::time_point& t : shots) {
        r.longestGapMs = std::max(r.longestGapMs, Seconds(t - prev) * 1000);
        prev = t;
    }
    r.longestGapMs = std::max(r.longestGapMs, Seconds(t1 - prev) * 1000);
    r.firstGapMs = Seconds((shots.empty() ? t1 : shots.front()) - t0) * 1000;
    r.lastGapMs = Seconds(t1 - prev) * 1000;
    r.units = UnitData->Units.RecordCount();
    return r;
}

void PrintGui(const char* label, const GuiRun& r) {
    std::printf(
        "%-32s %7.2f s (processor %5.2f s)  label painted %d times, event loop ran %d times, longest gap %.1f ms "
        "(start to first run %.1f ms, last run to end %.1f ms), %d units listed\n",
        label, r.seconds, r.cpuSeconds, r.labelPaints, r.loopRuns, r.longestGapMs, r.firstGapMs, r.lastGapMs, r.units);
}

}  // namespace

int main(int argc, char** argv) {
    std::string corpus, tmp = fs::temp_directory_path().string();
    int units = 1100, classes = 6, seed = 7, runs = 3;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool value = i + 1 < argc;
        if (a == "--corpus" && value)
            corpus = argv[++i];
        else if (a == "--units" && value)
            units = std::atoi(argv[++i]);
        else if (a == "--classes" && value)
            classes = std::atoi(argv[++i]);
        else if (a == "--seed" && value)
            seed = std::atoi(argv[++i]);
        else if (a == "--runs" && value)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--tmp" && value)
            tmp = argv[++i];
        else if (a == "--keep")
            keep = true;
        else {
            std::fprintf(stderr,
                         "usage: gui_import_bench [--corpus DIR] [--units N] [--classes K] [--seed S] [--runs R] "
                         "[--tmp DIR] [--keep]\n");
            return 2;
        }
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    std::string pattern = (fs::path(tmp) / "morvane-gui-import-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = pattern;

    if (corpus.empty()) {
        corpus = (work / "corpus").string();
        const ChildRun gen = Run({(bin / "gen_corpus").string(), "--out", corpus, "--units", std::to_string(units),
                                  "--classes", std::to_string(classes), "--seed", std::to_string(seed)},
                                 (work / "gen.out").string());
        if (gen.status != 0) {
            std::fprintf(stderr, "gen_corpus failed (is it built beside this program?)\n");
            return 1;
        }
    }
    // The batch tool's order for a folder: its unit files, sorted by path.
    std::vector<std::string> local;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(corpus)) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".pas" || ext == ".pp" || ext == ".int")) local.push_back(e.path().string());
    }
    std::sort(local.begin(), local.end());
    std::vector<std::string> files;
    unsigned long long bytes = 0;
    for (const std::string& f : local) {
        files.push_back(tk::FileNameFromLocal(f));
        bytes += fs::file_size(f);
    }
    std::printf("corpus %s: %zu unit files, %.1f MB; %u cores\n", corpus.c_str(), files.size(), bytes / 1e6,
                std::thread::hardware_concurrency());

    // Each run imports into fresh tables, through the window and through the batch tool; the
    // best of the runs is compared.
    const std::string cli = (bin / "morvane-cli").string();
    const std::string ini = (work / "none.ini").string();
    std::vector<GuiRun> guiFirst, guiAgain;
    std::vector<ChildRun> cliFirst, cliAgain;
    std::string guiDb, cliDb;
    long guiPeakKb = 0;
    {
        TApplication app(argc, argv);
        SetSettingsFileOverride((work / "morvane.ini").string());
        StartProgram({});
        MainForm->show();
        QCoreApplication::processEvents();
        for (int run = 1; run <= runs; ++run) {
            const std::string n = std::to_string(run);
            auto window = [&] {
                guiDb = (work / ("GUI" + n + ".DB")).string();
                UnitData->OpenDatabase(tk::FileNameFromLocal(guiDb), false);
                QCoreApplication::processEvents();
                guiFirst.push_back(ImportThroughWindow(files));
                QCoreApplication::processEvents();
                guiAgain.push_back(ImportThroughWindow(files));
                QCoreApplication::processEvents();
            };
            auto batch = [&] {
                cliDb = (work / ("CLI" + n + ".DB")).string();
                std::vector<std::string> args = {cli, "import", "--db", cliDb, "--ini", ini};
                args.insert(args.end(), local.begin(), local.end());
                cliFirst.push_back(Run(args, (work / "cli1.out").string()));
                cliAgain.push_back(Run(args, (work / "cli2.out").string()));
            };
            // Odd runs start with the window, even ones with the batch tool, so that neither
            // always inherits the other's write-back.
            if (run % 2) {
                window();
                batch();
            } else {
                batch();
                window();
            }
            for (const ChildRun* r : {&cliFirst.back(), &cliAgain.back()})
                if (!WIFEXITED(r->status) || WEXITSTATUS(r->status) != 0)
                    std::fprintf(stderr, "morvane-cli import failed, see %s\n", (work / "cli1.out").c_str());

            PrintGui(("run " + n + ": window, first import").c_str(), guiFirst.back());
            PrintGui(("run " + n + ": window, re-import").c_str(), guiAgain.back());
            for (const ChildRun* r : {&cliFirst.back(), &cliAgain.back()})
                std::printf(
                    "%-32s %7.2f s (processor %5.2f s)\n",
                    ("run " + n + (r == &cliFirst.back() ? ": batch tool, first import" : ": batch tool, re-import"))
                        .c_str(),
                    r->seconds, r->cpuSeconds);
        }
        guiPeakKb = PeakKb();
        EndProgram();
    }

    // The last run's tables must hold the same rows.
    const ChildRun dumpGui = Run({cli, "dump", "--db", guiDb}, (work / "gui.dump").string());
    const ChildRun dumpCli = Run({cli, "dump", "--db", cliDb}, (work / "cli.dump").string());
    const std::string guiDump = ReadAll((work / "gui.dump").string());
    const bool same = dumpGui.status == 0 && dumpCli.status == 0 && guiDump == ReadAll((work / "cli.dump").string());
    const long rows = std::count(guiDump.begin(), guiDump.end(), '\n');

    auto best = [](const auto& v) {
        double b = v.front().seconds;
        for (const auto& r : v) b = std::min(b, r.seconds);
        return b;
    };
    auto bestCpu = [](const auto& v) {
        double b = v.front().cpuSeconds;
        for (const auto& r : v) b = std::min(b, r.cpuSeconds);
        return b;
    };
    int paints = 0;
    double gap = 0;
    for (const std::vector<GuiRun>* v : {&guiFirst, &guiAgain})
        for (const GuiRun& r : *v) {
            paints = std::max(paints, r.labelPaints);
            gap = std::max(gap, r.longestGapMs);
        }
    const double gf = best(guiFirst), ga = best(guiAgain), cf = best(cliFirst), ca = best(cliAgain);
    std::printf("best of %d: window %.2f s / %.2f s, batch tool %.2f s / %.2f s (first import / re-import)\n", runs, gf,
                ga, cf, ca);
    std::printf("ratio window / batch tool: first import %.2f, unchanged re-import %.2f\n", gf / cf, ga / ca);
    // Processor time varies less than the wall clock on a busy machine; the batch tool's includes
    // its start and the opening of its table.
    std::printf("processor time ratio: first import %.2f, unchanged re-import %.2f\n",
                bestCpu(guiFirst) / bestCpu(cliFirst), bestCpu(guiAgain) / bestCpu(cliAgain));
    std::printf(
        "progress label painted at most %d times in one import; longest time without an event loop run "
        "%.1f ms\n",
        paints, gap);
    std::printf("peak memory: window %ld MB, batch tool %ld MB\n", guiPeakKb / 1024,
                std::max_element(
                    cliFirst.begin(), cliFirst.end(),
                    [](const ChildRun& a, const ChildRun& b) {
                        return a.peakKb < b.peakKb;
                    })->peakKb /
                    1024);
    std::printf("tables dump the same: %s (%ld rows)\n", same ? "yes" : "NO", rows);
    if (keep)
        std::printf("kept %s\n", work.c_str());
    else
        fs::remove_all(work);
    return same ? 0 : 1;
}
