/*
 * Runs a throwaway PostgreSQL server for the tests and hands out table addresses on it. FreshTable
 * asks Shared for the process's one cluster, built on first use: the constructor makes a temporary
 * folder, starts a guard process over it, and only then runs initdb, the server and createdb.
 * Later calls reach the server through the socket in that folder. The destructor stops the server
 * and leaves the folder's removal to the guard.
 */
#include "support/PgCluster.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TestUtil.h"

namespace testutil {

namespace {

constexpr const char* kOwner = "postgres";  // the unprivileged user a root test runs the server as

// Inside single quotes the shell takes all but the quote itself literally, so each one closes the
// string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void Must(int status, const std::string& what, const std::string& out) {
    if (status != 0) throw std::runtime_error(what + " failed (" + std::to_string(status) + "): " + out);
}

}  // namespace

std::string PgCluster::BinDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::pair<int, std::string>> found;
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        fs::path bin = e.path() / "bin";
        if (fs::exists(bin / "initdb", ec) && fs::exists(bin / "pg_ctl", ec))
            found.emplace_back(std::atoi(e.path().filename().c_str()), bin.string());
    }
    if (found.empty()) return std::string();
    // Pairs compare by number first, so 15 beats 9, which a comparison of the folder names as text
    // would get wrong.
    return std::max_element(found.begin(), found.end())->second;
}

PgCluster* PgCluster::Shared(std::string* why) {
    static std::unique_ptr<PgCluster> cluster;
    if (cluster) return cluster.get();
    if (BinDir().empty()) {
        if (why) *why = "the PostgreSQL server programs are not installed (Debian package postgresql)";
        return nullptr;
    }
    // If the constructor throws, the pointer stays null and the next call tries again.
    cluster = std::make_unique<PgCluster>();
    return cluster.get();
}

// PostgreSQL refuses to run as root, so initdb and pg_ctl go through here; the client programs
// don't need it.
std::string PgCluster::AsOwner(const std::string& command) const {
    if (geteuid() != 0) return command;
    return "runuser -u " + std::string(kOwner) + " -- " + command;
}

PgCluster::PgCluster() : bin_(BinDir()) {
    if (bin_.empty()) throw std::runtime_error("no PostgreSQL server programs");
    char tmpl[] = "/tmp/morvane-pg-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    folder_ = tmpl;
    data_ = folder_ + "/data";
    if (geteuid() == 0) {
        passwd* pw = getpwnam(kOwner);
        if (!pw || chown(folder_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            std::filesystem::remove_all(folder_);
            throw std::runtime_error("running as root needs the user \"postgres\" to own the cluster");
        }
    }
    // The guard: a shell that reads its standard input, a pipe that only this process writes
    // to, until the end, which comes when this process closes it or dies; then it stops the
    // server and removes the folder.
    int fds[2];
    // Close-on-exec keeps the write end out of the programs started later; a server holding a copy
    // would keep the guard from ever seeing the end of input.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string script =
        "cat >/dev/null; " +
        AsOwner(ShellQuote(bin_ + "/pg_ctl") + " -D " + ShellQuote(data_) + " -m immediate -s stop") +
        " >/dev/null 2>&1; rm -rf " + ShellQuote(folder_);
    // Forked before initdb: when a later step throws, the destructor doesn't run, and the guard
    // still clears up once the process ends.
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setsid();  // outlives a kill of the test's process group
        dup2(fds[0], 0);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    guardPipe_ = fds[1];
    guardPid_ = pid;

    std::string out;
    Must(RunCommand(AsOwner(ShellQuote(bin_ + "/initdb") + " -D " + ShellQuote(data_) +
                            " -U morvane -A trust -E UTF8 --locale=C -N"),
                    &out, &out),
         "initdb", out);
    Start();
    Must(RunCommand(ShellQuote(bin_ + "/createdb") + " -h " + ShellQuote(folder_) + " -U morvane morvane", &out, &out),
         "createdb", out);
}

void PgCluster::Start() {
    std::string out;
    // No TCP: the server listens on a socket in the cluster's folder only. Durability is of no
    // use to a throwaway cluster.
    const std::string options =
        "-c listen_addresses='' -k " + folder_ + " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
    // The options are quoted as one argument for -o, and pg_ctl passes them through a shell again,
    // which reads the inner '' as an empty value. -w waits until the server is ready, so createdb
    // can follow at once.
    Must(RunCommand(AsOwner(ShellQuote(bin_ + "/pg_ctl") + " -D " + ShellQuote(data_) + " -l " +
                            ShellQuote(folder_ + "/log") + " -w -s -o " + ShellQuote(options) + " start"),
                    &out, &out),
         "pg_ctl start", out);
}

void PgCluster::Stop() {
    std::string out;
    RunCommand(AsOwner(ShellQuote(bin_ + "/pg_ctl") + " -D " + ShellQuote(data_) + " -m fast -w -s stop"), &out, &out);
}

PgCluster::~PgCluster() {
    Stop();
    // Closing must precede the wait, since the guard blocks until its input ends. Once waitpid
    // returns, its cleanup has finished.
    if (guardPipe_ >= 0) close(guardPipe_);
    if (guardPid_ > 0) waitpid(guardPid_, nullptr, 0);
}

std::string PgCluster::Address(const std::string& table) const {
    return "postgresql://morvane@/morvane?host=" + folder_ + "&table=" + table;
}

// Gives psql's exit status, nonzero on an SQL error; out gets the bare rows (SELECT 1, 2 gives
// 1|2), then the error text.
int PgCluster::Sql(const std::string& sql, std::string* out) const {
    std::string o, e;
    int rc = RunCommand(ShellQuote(bin_ + "/psql") + " -X -q -At -v ON_ERROR_STOP=1 -h " + ShellQuote(folder_) +
                            " -U morvane -d morvane -c " + ShellQuote(sql),
                        &o, &e);
    if (out) *out = o + e;
    return rc;
}

int PgCluster::ServerPid() const {
    std::string text;
    try {
        text = ReadFile(data_ + "/postmaster.pid");
    } catch (...) {
        return 0;
    }
    // The first line of the file is the process id, and atoi stops at its end.
    return std::atoi(text.c_str());
}

std::string FreshTable(Backend backend, const std::string& folder, std::string* why) {
    if (backend == Backend::File) return folder + "/T.DB";
    PgCluster* cluster = PgCluster::Shared(why);
    if (!cluster) return std::string();
    static int count = 0;
    // Process id and counter keep names apart: process 812 gets t812_1, then t812_2.
    return cluster->Address("t" + std::to_string(getpid()) + "_" + std::to_string(++count));
}

}  // namespace testutil
