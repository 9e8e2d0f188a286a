#include "toolkit/text/Cp932.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

#include <QFile>

namespace tk {

std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = LowerAsciiChar(c);
    return out;
}

bool SameTextAscii(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAsciiChar(a[i]) != LowerAsciiChar(b[i])) return false;
    return true;
}

namespace {

// One converter per direction, opened once. iconv descriptors are not thread-safe;
// the program runs on one thread, but tests and tools may not, hence the lock.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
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

Converter& toUtf8() {
    static Converter c("UTF-8", "CP932");
    return c;
}
Converter& fromUtf8() {
    static Converter c("CP932", "UTF-8");
    return c;
}

// Length of the UTF-8 sequence that starts with byte b (1 for a stray byte).
size_t utf8Length(unsigned char b) {
    if (b >= 0xF0 && b <= 0xF4) return 4;
    if (b >= 0xE0) return 3;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    return 1;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
    // Plain ASCII needs no conversion; most source text is.
    bool ascii = true;
    for (unsigned char c : cp932)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii || !toUtf8().ok()) return std::string(cp932);
    // A lead byte with a bad trail swallows only itself, so the trail is retried.
    return toUtf8().run(cp932, [](std::string_view, std::string& out) -> size_t {
        out += "\xEF\xBF\xBD";  // U+FFFD
        return 1;
    });
}

QString ToQString(std::string_view cp932) {
    std::string utf8 = Cp932ToUtf8(cp932);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string Utf8ToCp932(std::string_view utf8, bool* lossless) {
    if (lossless) *lossless = true;
    bool ascii = true;
    for (unsigned char c : utf8)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii || !fromUtf8().ok()) return std::string(utf8);
    bool clean = true;
    std::string out = fromUtf8().run(utf8, [&clean](std::string_view rest, std::string& o) -> size_t {
        clean = false;
        o += '?';
        return utf8Length(static_cast<unsigned char>(rest.front()));
    });
    if (lossless) *lossless = clean;
    return out;
}

std::string FromQString(const QString& text, bool* lossless) {
    QByteArray utf8 = text.toUtf8();
    return Utf8ToCp932(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), lossless);
}

std::string LocalFileName(std::string_view cp932Name) {
    QByteArray local = QFile::encodeName(ToQString(cp932Name));
    return std::string(local.constData(), static_cast<size_t>(local.size()));
}

std::string FileNameFromLocal(std::string_view localName) {
    return FromQString(QFile::decodeName(QByteArray(localName.data(), static_cast<qsizetype>(localName.size()))));
}

}  // namespace tk
