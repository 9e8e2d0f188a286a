// How soon a comment posted by one client reaches another client of the same server table.
//
//   notify_bench --db URL [--count N] [--gap-ms G] [--window]
//
// Two processes on one server table that holds at least one row: the poster (this process)
// posts a new comment on one row N times (default 200), G ms apart (default 20); the watcher
// (a child process) waits until it shows the new text. The plain watcher is a cursor on the
// table's first row: it waits on the cursor's change notification socket, then checks for
// external changes and reads the row by position, as a grid repaints it. With --window the
// watcher is the main window (offscreen unless another platform is set) on the table, and the
// row is the member it shows at the start: the change counts as seen when the window's comment
// editor shows the new text; the window must not have moved to another row meanwhile.
// The latency of one change runs from the start of the poster's Post to the watcher seeing
// the text (the steady clock is one clock for both processes). Prints the median, 90th
// percentile and maximum; a change the watcher did not see within 5 s counts as missed. Not a
// test: it prints figures.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "app/Application.h"
#include "app/CommentEditor.h"
#include "app/MainForm.h"
#include "app/Startup.h"
#include "store/UnitData.h"
#include "toolkit/Exception.h"
#include "toolkit/dbwidgets/DBRichEdit.h"
#include "widgets/ApplicationInfo.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSeenWithin = 5000;  // ms before a change counts as missed

long long Now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

std::string Note(int i) { return "note " + std::to_string(i); }

bool ReadAll(int fd, void* buf, size_t n) {
    char* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool WriteAll(int fd, const void* buf, size_t n) { return write(fd, buf, n) == static_cast<ssize_t>(n); }

// A distinct connection per process: the server tells the two apart in pg_stat_activity.
std::string WithName(const std::string& url, const char* name) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "application_name=" + name;
}

// The watcher: for each change, the time it read the new text, sent back once the poster has
// told when its Post started. Exits 0 when every change was seen.
int Watch(const std::string& url, int count, int fromPoster, int toPoster) {
    int zero = 0;
    QCoreApplication app(zero, nullptr);
    TUnitData data;
    data.OpenDatabase(url, true, false);
    tk::Table& t = data.Declarations;
    t.SetIndexName("");
    t.First();
    tk::Field& comment = t.FieldByName("COMMENT");
    const long long row = 0;  // the poster's first row
    WriteAll(toPoster, &row, sizeof row);
    int missed = 0;
    for (int i = 0; i < count; ++i) {
        const std::string want = Note(i);
        const auto deadline = Clock::now() + std::chrono::milliseconds(kSeenWithin);
        long long seen = -1;
        while (seen < 0) {
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0) break;
            const int fd = t.ChangeNotifySocket();
            if (fd < 0) {
                std::fprintf(stderr, "the watcher's cursor has no change notification socket\n");
                return 2;
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) continue;
            if (t.CheckExternalChanges() && t.TextAt(t.RecNo(), comment) == want) seen = Now();
        }
        long long started = 0;
        if (!ReadAll(fromPoster, &started, sizeof started)) return 3;
        const long long latency = seen < 0 ? -1 : seen - started;
        if (seen < 0) ++missed;
        WriteAll(toPoster, &latency, sizeof latency);
    }
    return missed ? 1 : 0;
}

// The watcher as the main window: the same, until the comment editor shows the new text.
int WatchInWindow(const std::string& url, int count, int fromPoster, int toPoster) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "notify_bench";
    char* argv[] = {name, nullptr};
    TApplication app(argc, argv);
    char folder[] = "/tmp/morvane-notify-bench-XXXXXX";
    if (!mkdtemp(folder)) return 3;
    SetSettingsFileOverride(std::string(folder) + "/bench.ini");
    StartProgram({QString::fromStdString(url)});
    MainForm->show();
    QCoreApplication::processEvents();
    tk::Table& members = UnitData->ClassMembers;
    if (members.IsEmpty()) {
        std::fprintf(stderr, "the window shows no member\n");
        return 3;
    }
    const long long row = members.KeyAt(members.RecNo());
    const int unitAt = UnitData->Units.RecNo();
    tk::DBRichEdit* editor = MainForm->CommentArea->Editor();
    WriteAll(toPoster, &row, sizeof row);
    QTimer tick;  // wakes the loop to look at the clock
    tick.start(100);
    int missed = 0;
    for (int i = 0; i < count; ++i) {
        const QString want = QString::fromStdString(Note(i));
        const auto deadline = Clock::now() + std::chrono::milliseconds(kSeenWithin);
        long long seen = -1;
        while (seen < 0 && Clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (editor->toPlainText().trimmed() == want) seen = Now();
        }
        long long started = 0;
        if (!ReadAll(fromPoster, &started, sizeof started)) return 3;
        const long long latency = seen < 0 ? -1 : seen - started;
        if (seen < 0) ++missed;
        WriteAll(toPoster, &latency, sizeof latency);
    }
    const bool kept = members.KeyAt(members.RecNo()) == row && UnitData->Units.RecNo() == unitAt;
    std::printf("the window's current unit and member %s\n", kept ? "stayed where they were" : "MOVED");
    std::fflush(stdout);
    EndProgram();
    std::filesystem::remove_all(folder);
    return missed || !kept ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string url;
    int count = 200, gapMs = 20;
    bool window = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--window") {
            window = true;
            continue;
        }
        if (i + 1 >= argc) break;
        ++i;
        if (a == "--db")
            url = argv[i];
        else if (a == "--count")
            count = std::atoi(argv[i]);
        else if (a == "--gap-ms")
            gapMs = std::atoi(argv[i]);
    }
    if (url.empty() || count <= 0) {
        std::fprintf(stderr, "usage: notify_bench --db URL [--count N] [--gap-ms G]\n");
        return 2;
    }
    int down[2], up[2];  // poster -> watcher, watcher -> poster
    if (pipe(down) != 0 || pipe(up) != 0) return 2;
    // The watcher forks before either process has anything of Qt or a connection.
    const pid_t watcher = fork();
    if (watcher == 0) {
        close(down[1]);
        close(up[0]);
        int rc = 3;
        try {
            rc = window ? WatchInWindow(WithName(url, "window"), count, down[0], up[1])
                        : Watch(WithName(url, "watcher"), count, down[0], up[1]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "watcher: %s\n", e.what());
        }
        _exit(rc);
    }
    close(down[0]);
    close(up[1]);

    int zero = 0;
    QCoreApplication app(zero, nullptr);
    std::vector<double> latencies, posts;
    int missed = 0;
    try {
        TUnitData data;
        data.OpenDatabase(WithName(url, "poster"), false, false);
        tk::Table& t = data.Declarations;
        t.SetIndexName("");
        t.First();
        if (t.IsEmpty()) throw tk::Exception("the table holds no row");
        long long row = 0;  // the row the watcher shows; 0: the first
        if (!ReadAll(up[0], &row, sizeof row)) throw tk::Exception("the watcher did not start");
        if (row > 0 && !t.Locate("ID", {std::to_string(row)})) throw tk::Exception("the watcher's row is not there");
        for (int i = 0; i < count; ++i) {
            t.Edit();
            t.FieldByName("COMMENT").SetAsString(Note(i));
            const long long started = Now();
            t.Post();
            posts.push_back((Now() - started) / 1000.0);
            long long latency = 0;
            if (!WriteAll(down[1], &started, sizeof started) || !ReadAll(up[0], &latency, sizeof latency))
                throw tk::Exception("the watcher stopped");
            if (latency < 0)
                ++missed;
            else
                latencies.push_back(latency / 1000.0);
            if (gapMs > 0) usleep(static_cast<useconds_t>(gapMs) * 1000);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "poster: %s\n", e.what());
        close(down[1]);
        waitpid(watcher, nullptr, 0);
        return 1;
    }
    int status = 0;
    waitpid(watcher, &status, 0);
    std::sort(latencies.begin(), latencies.end());
    std::sort(posts.begin(), posts.end());
    auto at = [](const std::vector<double>& v, double q) {
        return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
    };
    std::printf("change to a second client (%s): %d posts %d ms apart, seen %zu, missed %d (not within %d ms)\n",
                window ? "the main window's comment editor" : "a cursor", count, gapMs, latencies.size(), missed,
                kSeenWithin);
    std::printf("latency from Post to the other client showing the text: median %.1f ms, p90 %.1f ms, max %.1f ms\n",
                at(latencies, 0.5), at(latencies, 0.9), latencies.empty() ? 0.0 : latencies.back());
    const auto over = [&](double ms) {
        return latencies.end() - std::upper_bound(latencies.begin(), latencies.end(), ms);
    };
    std::printf("seen later than 100 ms: %ld, later than 1 s: %ld\n", static_cast<long>(over(100)),
                static_cast<long>(over(1000)));
    std::printf("the poster's Post itself: median %.1f ms, max %.1f ms\n", at(posts, 0.5),
                posts.empty() ? 0.0 : posts.back());
    return missed || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ? 1 : 0;
}
