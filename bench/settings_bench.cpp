// Speed of the settings file: a huge one against a small one.
//
//   settings_bench [--lines N] [--inside] [--reads R]
//
// Writes (once per shape, then reuses) a settings file holding what the main window stores
// plus N filler lines of about 5 bytes ("x=1" and the like): in a section of their own, or with
// --inside in [MainForm] itself, so that every start-up read has to look past them. Its time
// stamp is set an hour back, as for a file written at an earlier run. Then measures, in one
// process: from the start of main to the first paint of the main window on that file (no
// table), R key reads through TMyIni after that, and the peak resident memory. Runs on the
// offscreen platform unless another one is set. Not a test: it prints figures.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>

#include "app/Application.h"
#include "app/MainForm.h"
#include "app/Startup.h"
#include "toolkit/dbwidgets/DBGrid.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/IniSettings.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

const char* kMainForm =
    "[MainForm]\r\nFlags=0\r\nShowCmd=1\r\nMinX=-1\r\nMinY=-1\r\nMaxX=-1\r\nMaxY=-1\r\n"
    "Left=40\r\nTop=30\r\nRight=840\r\nBottom=630\r\nUpr=200\r\nUprLeft=250\r\nLowLeft=240\r\nLowRight=120\r\n";
const char* kRest =
    "[UnitsGrid]\r\nWidth0=120\r\nName0=NAME\r\nWidth1=120\r\nName1=CREATED\r\n"
    "[ClassesGrid]\r\nWidth0=120\r\nName0=NAME\r\nWidth1=120\r\nName1=CREATED\r\n"
    "[MembersGrid]\r\nWidth0=120\r\nName0=DisplayName\r\nWidth1=60\r\nName1=TYPE\r\nWidth2=60\r\nName2=ACCESS\r\n"
    "Width3=120\r\nName3=MODIFIED\r\nWidth4=120\r\nName4=CREATED\r\n"
    "[Options]\r\nCommentAsRichText=0\r\nAutoLoadLastData=0\r\n";

void WriteSettings(const fs::path& file, long long lines, bool inside) {
    std::ofstream out(file, std::ios::binary);
    auto filler = [&] {
        std::string chunk;
        for (long long i = 0; i < lines; ++i) {
            // 3 characters and CR LF: 5 bytes a line, keys that repeat every 26 * 10 lines.
            chunk += static_cast<char>('a' + i % 26);
            chunk += '=';
            chunk += static_cast<char>('0' + (i / 26) % 10);
            chunk += "\r\n";
            if (chunk.size() > (1 << 20)) {
                out << chunk;
                chunk.clear();
            }
        }
        out << chunk;
    };
    if (inside) {
        out << "[MainForm]\r\n";
        filler();
        out << std::string(kMainForm).substr(12) << kRest;
    } else {
        out << kMainForm << kRest << "[Filler]\r\n";
        filler();
    }
    out.close();
    // As found at start-up: written at an earlier run, not seconds ago.
    const std::time_t hourAgo = std::time(nullptr) - 3600;
    const timespec times[2] = {{hourAgo, 0}, {hourAgo, 0}};
    utimensat(AT_FDCWD, file.c_str(), times, 0);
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
    long long lines = 10000000;
    bool inside = false;
    int reads = 1000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--lines" && i + 1 < argc)
            lines = std::atoll(argv[++i]);
        else if (a == "--reads" && i + 1 < argc)
            reads = std::atoi(argv[++i]);
        else if (a == "--inside")
            inside = true;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path folder = fs::temp_directory_path() / "morvane-settings-bench";
    fs::create_directories(folder);
    const fs::path file = folder / ("settings-" + std::to_string(lines) + (inside ? "-inside" : "-apart") + ".ini");
    if (!fs::exists(file)) {
        const auto b0 = Clock::now();
        WriteSettings(file, lines, inside);
        std::printf("wrote %s (%.1f MB) in %.0f ms; run again to measure\n", file.c_str(),
                    static_cast<double>(fs::file_size(file)) / 1048576.0, Ms(Clock::now() - b0));
        return 0;
    }
    // The window writes its settings back when it closes: measure a copy, so the next run
    // starts from the same file with the same old time stamp.
    const fs::path copy = folder / "measured.ini";
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    struct stat st {};
    ::stat(file.c_str(), &st);
    const timespec times[2] = {st.st_mtim, st.st_mtim};
    utimensat(AT_FDCWD, copy.c_str(), times, 0);

    TApplication app(argc, argv);
    SetSettingsFileOverride(copy.string());
    StartProgram({});
    PaintWatch watch;
    MainForm->UnitsGrid->viewport()->installEventFilter(&watch);
    MainForm->show();
    while (!watch.painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const auto painted = Clock::now();
    std::printf("settings file: %.1f MB, %lld filler lines %s\n", static_cast<double>(fs::file_size(copy)) / 1048576.0,
                lines, inside ? "inside [MainForm]" : "in a section of their own");
    std::printf("start to first paint of the main window: %.1f ms (window at %d,%d)\n", Ms(painted - start),
                MainForm->x(), MainForm->y());

    TMyIni ini;
    ApplySettingsFile(ini);
    const char* keys[] = {"Left", "Top", "Right", "Bottom", "Upr", "UprLeft", "LowLeft", "LowRight"};
    long long sum = 0;
    const auto r0 = Clock::now();
    for (int i = 0; i < reads; ++i) sum += ini.ReadInteger("MainForm", keys[i % 8], 0);
    const double readMs = Ms(Clock::now() - r0);
    std::printf("%d reads through TMyIni: %.1f ms, %.3f ms a read (checksum %lld)\n", reads, readMs,
                reads ? readMs / reads : 0.0, sum);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %.0f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    // Closing writes the window's settings back, each key by a rename of the whole file.
    const auto e0 = Clock::now();
    EndProgram();
    std::printf("closing (writes the window's settings): %.1f ms\n", Ms(Clock::now() - e0));
    fs::remove(copy);
    return 0;
}
