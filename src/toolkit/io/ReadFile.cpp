#include "toolkit/io/ReadFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace tk {

namespace {

// What a file of a mode other than regular is, in the words of the program's messages.
std::string KindName(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a fifo";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return std::string();
}

std::string KindReason(mode_t mode) {
    const std::string what = KindName(mode);
    return what.empty() ? "not a regular file" : "not a regular file (" + what + ")";
}

std::string ReasonFor(const PathInfo& at) {
    switch (at.kind) {
    case PathKind::Missing: return "the file does not exist";
    case PathKind::Other: return "not a regular file (" + at.what + ")";
    case PathKind::Unknown: return at.what;
    case PathKind::Regular: break;
    }
    return std::string();
}

// Why an open of the path failed with `err`: the kind of thing there when that explains it.
std::string OpenReason(const std::string& localPath, int err) {
    const PathInfo at = InspectPath(localPath);
    if (at.kind == PathKind::Missing || at.kind == PathKind::Other) return ReasonFor(at);
    return std::strerror(err);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string SizeLimitText(std::size_t limit) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    if (limit >= kMiB && limit % kMiB == 0) return std::to_string(limit / kMiB) + " MB";
    return std::to_string(limit) + (limit == 1 ? " byte" : " bytes");
}

PathInfo InspectPath(const std::string& localPath) {
    struct stat ls {};
    if (::lstat(localPath.c_str(), &ls) != 0) {
        if (errno == ENOENT) return {PathKind::Missing, ""};
        return {PathKind::Unknown, std::strerror(errno)};
    }
    struct stat st {};
    if (::stat(localPath.c_str(), &st) != 0) {
        if (errno == ELOOP) return {PathKind::Other, "a loop of links"};
        if (errno == ENOENT) return {PathKind::Other, "a link that leads nowhere"};
        return {PathKind::Unknown, std::strerror(errno)};
    }
    if (S_ISREG(st.st_mode)) return {PathKind::Regular, ""};
    const std::string what = KindName(st.st_mode);
    return {PathKind::Other, what.empty() ? "not a file" : what};
}

std::string NotRegularFileReason(const std::string& localPath) { return ReasonFor(InspectPath(localPath)); }

std::string ReadRegularFile(const std::string& localPath, std::size_t limit) {
    auto fail = [&](const std::string& why) -> Exception {
        return Exception(FileNameFromLocal(localPath) + ": " + why);
    };
    // O_NONBLOCK keeps the open of a fifo without a writer from waiting; it changes nothing
    // for a regular file, the only kind read below.
    Descriptor fd(::open(localPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) throw fail(OpenReason(localPath, errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw fail(KindReason(st.st_mode));
    const std::string tooLarge = "larger than the limit of " + SizeLimitText(limit);
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > limit) throw fail(tooLarge);

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    // The file may grow while it is read: one byte beyond the limit is enough to know.
    char buffer[65536];
    for (;;) {
        const std::size_t room = limit - bytes.size();
        const std::size_t want = room < sizeof buffer ? room + 1 : sizeof buffer;
        ssize_t n = ::read(fd.get(), buffer, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fail(std::strerror(errno));
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > limit) throw fail(tooLarge);
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace tk
