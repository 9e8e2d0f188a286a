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
    if (S_ISDIR(mode)) return Utf8ToCp932("フォルダ");
    if (S_ISFIFO(mode)) return Utf8ToCp932("名前付きパイプ");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return Utf8ToCp932("デバイス");
    if (S_ISSOCK(mode)) return Utf8ToCp932("ソケット");
    return std::string();
}

std::string KindReason(mode_t mode) {
    const std::string what = KindName(mode);
    return Utf8ToCp932("通常のファイルではありません") + (what.empty() ? std::string() : " (" + what + ")");
}

}  // namespace

std::string PathReason(const PathInfo& at) {
    switch (at.kind) {
    case PathKind::Missing: return Utf8ToCp932("ファイルがありません");
    case PathKind::Other: return Utf8ToCp932("通常のファイルではありません (") + at.what + ")";
    case PathKind::Unknown: return at.what;
    case PathKind::Regular: break;
    }
    return std::string();
}

namespace {

// Why an open of the path failed with `err`: the kind of thing there when that explains it.
std::string OpenReason(const std::string& localPath, int err) {
    const PathInfo at = InspectPath(localPath);
    if (at.kind == PathKind::Missing || at.kind == PathKind::Other) return PathReason(at);
    return SystemErrorText(err);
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
    return std::to_string(limit) + Utf8ToCp932(" バイト");
}

PathInfo InspectPath(const std::string& localPath) {
    struct stat ls {};
    if (::lstat(localPath.c_str(), &ls) != 0) {
        if (errno == ENOENT) return {PathKind::Missing, ""};
        return {PathKind::Unknown, SystemErrorText(errno)};
    }
    struct stat st {};
    if (::stat(localPath.c_str(), &st) != 0) {
        if (errno == ELOOP) return {PathKind::Other, Utf8ToCp932("循環するリンク")};
        if (errno == ENOENT) return {PathKind::Other, Utf8ToCp932("行き先のないリンク")};
        return {PathKind::Unknown, SystemErrorText(errno)};
    }
    if (S_ISREG(st.st_mode)) return {PathKind::Regular, ""};
    const std::string what = KindName(st.st_mode);
    return {PathKind::Other, what.empty() ? Utf8ToCp932("ファイル以外のもの") : what};
}

std::string NotRegularFileReason(const std::string& localPath) { return PathReason(InspectPath(localPath)); }

std::string ReadRegularFile(const std::string& localPath, std::size_t limit) {
    auto fail = [&](const std::string& why) -> Exception {
        return Exception(FileNameFromLocal(localPath) + ": " + why);
    };
    // O_NONBLOCK keeps the open of a fifo without a writer from waiting; it changes nothing
    // for a regular file, the only kind read below.
    Descriptor fd(::open(localPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) throw fail(OpenReason(localPath, errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw fail(SystemErrorText(errno));
    if (!S_ISREG(st.st_mode)) throw fail(KindReason(st.st_mode));
    const std::string tooLarge = Utf8ToCp932("上限の ") + SizeLimitText(limit) + Utf8ToCp932("を超えています");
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
        if (n < 0) throw fail(SystemErrorText(errno));
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > limit) throw fail(tooLarge);
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace tk
