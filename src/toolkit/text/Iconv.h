#pragma once
#include <iconv.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>

// Inside the toolkit only: one iconv conversion direction, opened once. iconv descriptors
// are not thread-safe; the program runs on one thread, but tests and tools may not, hence
// the lock. A run starts and ends in the initial shift state, so a converter that holds a
// character back (waiting for a combining mark) gives it out at the end of each run.
namespace tk {

class IconvConverter {
public:
    IconvConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvConverter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts `in`; on an invalid or unconvertible sequence calls onBad(input, out)
    // which must consume at least one input byte (returns how many) and may append a
    // replacement.
    template <class OnBad>
    std::string run(std::string_view in, OnBad onBad) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string out;
        out.reserve(in.size() * 3 / 2 + 8);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char buf[4096];
        while (srcLeft > 0) {
            char* dst = buf;
            size_t dstLeft = sizeof buf;
            size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buf, static_cast<size_t>(dst - buf));
            if (r == static_cast<size_t>(-1)) {
                if (errno == E2BIG) continue;
                // EILSEQ or EINVAL (truncated sequence at the end).
                size_t used = onBad(std::string_view(src, srcLeft), out);
                if (used == 0 || used > srcLeft) used = srcLeft ? 1 : 0;
                src += used;
                srcLeft -= used;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
        out.append(buf, static_cast<size_t>(dst - buf));
        return out;
    }

private:
    iconv_t cd_;
    std::mutex mutex_;
};

}  // namespace tk
