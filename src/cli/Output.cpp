/*
 * Sends bytes to standard output through stdio and turns the first failure into an exception that
 * later writes repeat. Formatted text is built in memory first and then takes the same checked
 * path as plain bytes. A failure flag and the saved errno are shared by writing, flushing and
 * closing. Closing comes last and returns its message instead of throwing, or nothing if the
 * failure was raised before.
 */
#include "cli/Output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace cli {

namespace {

bool failed = false;
int failedErrno = 0;

// CP932, like every message; the system's reason comes in the locale's encoding.
std::string Message(int error) {
    return "cannot write standard output: " + (error ? tk::FileNameFromLocal(std::strerror(error)) : "write error");
}

[[noreturn]] void Fail(int error) {
    failed = true;
    failedErrno = error;
    throw tk::Exception(Message(error));
}

}  // namespace

void Write(std::string_view bytes) {
    if (failed) throw tk::Exception(Message(failedErrno));
    if (bytes.empty()) return;
    // Cleared first, so that a failure that sets no errno is reported as "write error" and not
    // with a stale reason.
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::ferror(stdout)) Fail(errno);
}

void Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the formatting pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::vector<char> text(n > 0 ? static_cast<size_t>(n) + 1 : 1);
    if (n > 0) std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    Write(std::string_view(text.data(), n > 0 ? static_cast<size_t>(n) : 0));
}

void Flush() {
    if (failed) throw tk::Exception(Message(failedErrno));
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) Fail(errno);
}

bool OutputFailed() { return failed; }

std::string CloseOutput() {
    errno = 0;
    const bool ok = std::fflush(stdout) == 0 && !std::ferror(stdout);
    // Saved now because fclose may change errno.
    const int flushErrno = errno;
    errno = 0;
    // Closing is where a file system that writes late (NFS, a quota) reports its failure.
    const bool closed = std::fclose(stdout) == 0;
    const int closeErrno = errno;
    if (failed) return std::string();  // already raised and reported
    if (!ok) return Message(flushErrno);
    if (!closed) return Message(closeErrno);
    return std::string();
}

}  // namespace cli
