#include "toolkit/text/Cp932.h"

#include "toolkit/text/Iconv.h"

#include <cstring>

#include <QFile>

namespace tk {

// The trail byte of a double-byte character may be an ASCII letter (0x41-0x5A, 0x61-0x7A):
// it is stepped over with its lead byte, never lowered, so that "ア" (83 41) and "ヂ" (83 61)
// stay two characters.
std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (size_t i = 0; i < out.size(); ++i) {
        if (IsLeadByte(static_cast<unsigned char>(out[i])))
            ++i;
        else
            out[i] = LowerAsciiChar(out[i]);
    }
    return out;
}

bool SameTextAscii(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (IsLeadByte(static_cast<unsigned char>(a[i]))) {
            // Equal lead bytes keep both texts at the same character; the trail compares exactly.
            if (a[i] != b[i]) return false;
            if (++i < a.size() && a[i] != b[i]) return false;
        } else if (LowerAsciiChar(a[i]) != LowerAsciiChar(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view CutCp932(std::string_view text, std::size_t maxBytes) noexcept {
    if (text.size() <= maxBytes) return text;
    // Characters are found from the start: a trail byte may look like a lead byte.
    std::size_t end = 0;
    while (end < maxBytes) {
        const std::size_t width = IsLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1;
        if (end + width > maxBytes) break;
        end += width;
    }
    return text.substr(0, end);
}

namespace {

// One converter per direction, opened once.
IconvConverter& toUtf8() {
    static IconvConverter c("UTF-8", "CP932");
    return c;
}
IconvConverter& fromUtf8() {
    static IconvConverter c("CP932", "UTF-8");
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

std::size_t LastPathSeparator(std::string_view cp932Path) noexcept {
    std::size_t last = std::string_view::npos;
    for (std::size_t i = 0; i < cp932Path.size(); ++i) {
        const char c = cp932Path[i];
        if (IsLeadByte(static_cast<unsigned char>(c)))
            ++i;
        else if (c == '/' || c == '\\')
            last = i;
    }
    return last;
}

std::string SystemErrorText(int err) { return FromQString(QString::fromLocal8Bit(std::strerror(err))); }

}  // namespace tk
