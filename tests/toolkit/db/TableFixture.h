#pragma once
// Shared pieces of the table engine's tests: a small table shape, row helpers, file
// snapshots, and child processes that act on a table file from outside this process.
#include <poll.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/db/Table.h"

namespace dbtest {

inline std::vector<tk::FieldDef> Fields() {
    using tk::FieldType;
    return {{"ID", FieldType::AutoInc, 0, false},   {"NAME", FieldType::String, 8, false},
            {"KIND", FieldType::String, 8, false},  {"NOTE", FieldType::Memo, 0, false},
            {"FLAG", FieldType::Boolean, 0, false}, {"WHEN", FieldType::DateTime, 0, false}};
}

inline std::vector<tk::IndexDef> Indexes() {
    using namespace tk;
    return {{"PRIMARY", "ID", ixPrimary | ixUnique},
            {"BY_NAME", "NAME", ixCaseInsensitive},
            {"BY_KIND_NAME", "KIND;NAME", ixCaseInsensitive},
            {"BY_KIND_EXACT", "KIND;NAME", 0}};
}

inline void Prepare(tk::Table& t, const std::filesystem::path& folder, const std::string& file = "T.DB",
                    bool readOnly = false) {
    t.SetDatabaseName(folder.string());
    t.SetTableName(file);
    t.FieldDefs() = Fields();
    t.IndexDefs() = Indexes();
    t.SetReadOnly(readOnly);
}

// Opens the test table at a server address.
inline void OpenAt(tk::Table& t, const std::string& address, bool readOnly = false) {
    Prepare(t, "", address, readOnly);
    t.Open();
}

// Another client of the same server table: in one process, cursors share a connection per
// address and mode, so a harmless option makes a second address.
inline std::string Other(const std::string& address, const std::string& name) {
    return address + "&application_name=" + name;
}

// Waits (at most 20 s, for a loaded machine) until the table hears of another client's change.
inline bool HearChange(tk::Table& t) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        if (t.CheckExternalChanges()) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{t.ChangeNotifySocket(), POLLIN, 0};
        if (p.fd < 0) return false;
        poll(&p, 1, static_cast<int>(left.count()));
    }
}

inline void Add(tk::Table& t, const std::string& name, const std::string& kind, const std::string& note = "") {
    t.Append();
    t.FieldByName("NAME").SetAsString(name);
    t.FieldByName("KIND").SetAsString(kind);
    if (!note.empty()) t.FieldByName("NOTE").SetAsString(note);
    t.Post();
}

// Creates the table file with a few rows and closes it again.
inline void MakeTable(const std::filesystem::path& folder, const std::string& file = "T.DB") {
    tk::Table t;
    Prepare(t, folder, file);
    t.CreateTable();
    t.Open();
    for (const char* n : {"delta", "Alpha", "charlie", "bravo", "echo"}) Add(t, n, n[0] == 'A' ? "Const" : "Var");
}

// The names in a folder (files, links, fifos, everything).
inline std::set<std::string> Listing(const std::filesystem::path& folder) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

// A child process running `body` (forked: call it while this process holds no open table, so
// the child shares no connection with it). The two talk through pipes, one byte a message.
class Child {
public:
    explicit Child(const std::function<void(Child&)>& body) {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(down[1]);
            close(up[0]);
            in_ = down[0];
            out_ = up[1];
            int code = 0;
            try {
                body(*this);
            } catch (const tk::Exception& e) {
                std::fprintf(stderr, "child: %s\n", e.Message().c_str());
                code = 1;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "child: %s\n", e.what());
                code = 1;
            }
            _exit(code);
        }
        close(down[0]);
        close(up[1]);
        in_ = up[0];
        out_ = down[1];
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            Wait();
        }
        close(in_);
        close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void Send(char c) {
        if (write(out_, &c, 1) != 1) throw std::runtime_error("send");
    }
    // The next byte from the other side; 0 when it has gone.
    char Receive() {
        char c = 0;
        ssize_t n;
        do n = read(in_, &c, 1);
        while (n < 0 && errno == EINTR);
        return n == 1 ? c : 0;
    }
    // Parent side: the child's wait status.
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }
    void Kill() { kill(pid_, SIGKILL); }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    bool reaped_ = false;
};

inline bool ExitedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace dbtest
