/*
 * Gives the tests whole-file access, scratch folders, shell commands and disks that refuse writes.
 * RunCommand rests on the other helpers: it sends a command's output to files in a TempDir and
 * reads them back with ReadFile. FileSizeLimit and SmallFileSystem change the state of the process
 * or the system when constructed and undo it when destroyed, so their scope bounds the effect.
 * Fixture and binary paths start from folders fixed by macros at compile time.
 */
#include "support/TestUtil.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testutil {

std::string Fixture(const std::string& relative) { return std::string(MORVANE_FIXTURES) + "/" + relative; }

std::string BinPath(const std::string& name) { return std::string(MORVANE_BIN_DIR) + "/" + name; }

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("morvane-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
        // False means that the folder already exists, so another number is drawn; other errors
        // throw, which keeps the loop from spinning.
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form does not throw, as an exception leaving a destructor would end the test
    // program.
    std::filesystem::remove_all(path_, ec);
}

int RunCommand(const std::string& commandLine, std::string* out, std::string* err) {
    TempDir tmp;
    std::string outFile = tmp.file("out"), errFile = tmp.file("err");
    // Input from /dev/null keeps a command that reads from waiting on the terminal. The
    // redirections bind to the last command of a pipeline or list.
    std::string cmd = commandLine + " >'" + outFile + "' 2>'" + errFile + "' </dev/null";
    int status = std::system(cmd.c_str());
    if (out) *out = ReadFile(outFile);
    if (err) *err = ReadFile(errFile);
    if (status == -1) return -1;
    // Death by a signal is told as shells do it: signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string FullDevice(const TempDir& dir) {
    const std::string own = dir.file("full");
    // Making a device node takes privileges; when refused, the system's own device serves.
    if (mknod(own.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) return own;
    return "/dev/full";
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error instead.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    // Just the soft limit drops: the hard one stays, so the destructor can raise it again without
    // privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    // The limit goes before the handler returns, so no write meets the limit with the signal
    // active.
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
}

SmallFileSystem::SmallFileSystem(const std::filesystem::path& mountPoint, const std::string& size)
    : path_(mountPoint), size_(size) {
    std::error_code ec;
    std::filesystem::create_directories(path_, ec);
    const std::string options = "size=" + size_;
    if (mount("morvane-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        mounted_ = true;
    else
        reason_ = std::string("cannot mount a small file system here: ") + std::strerror(errno);
}

SmallFileSystem::~SmallFileSystem() {
    // A lazy unmount succeeds even while files there are still open.
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}

bool SmallFileSystem::SetReadOnly(bool readOnly) {
    const std::string options = "size=" + size_;
    // A remount sets the flags anew, so those of the first mount are repeated.
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    if (mount("morvane-test", path_.c_str(), "tmpfs", flags, options.c_str()) == 0) return true;
    reason_ = std::string("cannot remount: ") + std::strerror(errno);
    return false;
}

}  // namespace testutil
