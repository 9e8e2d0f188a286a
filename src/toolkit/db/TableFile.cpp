/*
 * Inspects a table file before it is opened and creates new ones on disk through POSIX calls.
 * Creation runs in a fixed order: reserve a unique temporary name in the target's folder, let the
 * caller's builder fill it, flush it, move it without replacing, then flush the folder. A
 * process-wide hook is told of the steps in between. Helpers hand back errno values, which the
 * public functions turn into CP932 messages naming the table.
 */
#include "toolkit/db/TableFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace tk::tablefile {

namespace {

std::function<void(CreateStep)>& stepHook() {
    static std::function<void(CreateStep)> h;
    return h;
}

void Step(CreateStep s) {
    if (stepHook()) stepHook()(s);
}

// "/x/A.DB" gives "/x", "A.DB" gives ".", and "/A.DB" gives "/", where the plain substr would
// yield an empty path.
std::string Folder(const std::string& path) {
    size_t sep = path.find_last_of('/');
    if (sep == std::string::npos) return ".";
    return sep == 0 ? "/" : path.substr(0, sep);
}

std::string Base(const std::string& path) {
    size_t sep = path.find_last_of('/');
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string Reason(int err) { return SystemErrorText(err); }

// Flushes a file or folder to disk; false with errno set when it cannot.
bool Sync(const std::string& path, bool folder) {
    int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    int rc = ::fsync(fd);
    // close may overwrite errno, and callers build their message from the fsync failure.
    int err = errno;
    ::close(fd);
    errno = err;
    return rc == 0;
}

// Moves `from` to `to` unless something is at `to`: 0, EEXIST, or another errno.
int MoveNoReplace(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These three mean that the kernel or file system lacks the flag, so the hard link below is
    // tried. Other errors, EEXIST among them, are final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
    // Without an atomic no-replace rename: a hard link fails when the name is taken, and
    // the temporary name goes afterwards.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

Header ReadHeader(const std::string& localPath, const std::string& display) {
    // Returns the exception so that call sites can throw it. `display` is already CP932, so just
    // the literals are converted.
    auto fail = [&](const std::string& why) -> Exception {
        return Exception(Utf8ToCp932("テーブル \"") + display + Utf8ToCp932("\" を開けません: ") + why);
    };
    int fd = ::open(localPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw fail(Reason(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw fail(Utf8ToCp932("通常のファイルではありません"));
    }
    unsigned char head[100];
    size_t got = 0;
    // read may deliver fewer bytes than asked or be interrupted by a signal, so it repeats until
    // 100 bytes or end of file.
    while (got < sizeof head) {
        ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            throw fail(Reason(err));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got == 0) return Header::Empty;
    static const char kMagic[] = "SQLite format 3";  // with its terminating NUL: 16 bytes
    // A file of 1 to 99 bytes is Foreign even if it starts with the magic, which also keeps bytes
    // 18 and 19 from being read unset.
    if (got < sizeof head || std::memcmp(head, kMagic, sizeof kMagic) != 0) return Header::Foreign;
    // Bytes 18 and 19: the write and read format versions, 2 in write-ahead-log mode.
    return head[18] == 2 || head[19] == 2 ? Header::Wal : Header::Rollback;
}

std::string WriteProblem(const std::string& localPath) {
    if (::access(localPath.c_str(), W_OK) != 0)
        return Utf8ToCp932(errno == EROFS ? "ファイルは読み取り専用のファイルシステムにあります"
                                          : "ファイルは読み取り専用です");
    if (::access(Folder(localPath).c_str(), W_OK) != 0)
        return Utf8ToCp932(errno == EROFS ? "ファイルは読み取り専用のファイルシステムにあります"
                                          : "フォルダが読み取り専用です");
    return std::string();
}

bool HasContent(const std::string& localPath) {
    struct stat st {};
    return ::stat(localPath.c_str(), &st) == 0 && st.st_size > 0;
}

bool CreateAtomically(const std::string& localPath, const std::string& display,
                      const std::function<void(const std::string&)>& build) {
    auto fail = [&](const std::string& why) -> Exception {
        return Exception(Utf8ToCp932("テーブル \"") + display + Utf8ToCp932("\" を作成できません: ") + why);
    };
    const std::string folder = Folder(localPath);
    std::random_device seed;
    std::mt19937_64 rng((static_cast<unsigned long long>(seed()) << 32) ^ seed() ^
                        static_cast<unsigned long long>(::getpid()));
    std::string temp;
    for (int attempt = 0;; ++attempt) {
        char tail[64];
        std::snprintf(tail, sizeof tail, ".tmp-%ld-%016llx", static_cast<long>(::getpid()),
                      static_cast<unsigned long long>(rng()));
        temp = folder + "/." + Base(localPath) + tail;
        // O_EXCL makes a taken name fail instead of opening someone else's file. The builder then
        // receives the path of an existing, empty file.
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        // Only a name clash is retried, with a new random number. Attempts count from 0, so the
        // 22nd clash in a row gives up.
        if (errno != EEXIST || attempt > 20) throw fail(Reason(errno));
    }
    Step(CreateStep::TemporaryMade);
    try {
        build(temp);
        Step(CreateStep::Built);
        // The data must reach the disk before the move, or a power cut could leave the final name
        // on an incomplete file.
        if (!Sync(temp, false)) throw fail(Reason(errno));
        Step(CreateStep::Flushed);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    int rc = MoveNoReplace(temp, localPath);
    if (rc == EEXIST) {
        ::unlink(temp.c_str());
        return false;
    }
    if (rc != 0) {
        ::unlink(temp.c_str());
        throw fail(Reason(rc));
    }
    // The table now stands under its final name, so an exception from the hook here removes
    // nothing.
    Step(CreateStep::Moved);
    Sync(folder, true);  // the new name survives a power cut; the file is complete either way
    return true;
}

void SetCreateStepHook(std::function<void(CreateStep)> hook) { stepHook() = std::move(hook); }

}  // namespace tk::tablefile
