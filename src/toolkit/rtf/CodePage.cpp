#include "toolkit/rtf/CodePage.h"

#include <map>
#include <memory>
#include <mutex>

#include "toolkit/text/Cp932.h"
#include "toolkit/text/Iconv.h"

namespace tk::rtfcp {

int CodePageOfCharset(int charset) {
    switch (charset) {
    case 0: return 1252;
    case 2: return 1252;  // Symbol: bytes kept as they are
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;
    }
}

bool IsDoubleByteLead(int codePage, unsigned char b) {
    switch (codePage) {
    case 932: return IsLeadByte(b);
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    case 1361: return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
    default: return false;
    }
}

namespace {

std::string iconvName(int codePage) {
    switch (codePage) {
    case 10000: return "MACINTOSH";
    case 1361: return "JOHAB";
    default: return "CP" + std::to_string(codePage);
    }
}

QString latin1252Fallback(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

QString Decode(int codePage, std::string_view bytes) {
    if (bytes.empty()) return {};
    if (codePage == 932) return ToQString(bytes);
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<IconvConverter>> converters;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = converters[codePage];
    if (!slot) {
        slot = std::make_unique<IconvConverter>("UTF-8", iconvName(codePage).c_str());
        if (!slot->ok() && codePage != 1252) slot = std::make_unique<IconvConverter>("UTF-8", "CP1252");
    }
    if (!slot->ok()) return latin1252Fallback(bytes);
    // Single ASCII bytes are ASCII in every code page RTF names (some converters read
    // 0x5C as a currency sign); only the rest goes through the converter.
    std::string out;
    size_t i = 0, chunkStart = 0;
    auto flushChunk = [&](size_t end) {
        // Each stretch of non-ASCII bytes is one run, so nothing is held back across ASCII;
        // a byte that does not decode becomes U+FFFD.
        if (end > chunkStart)
            out += slot->run(bytes.substr(chunkStart, end - chunkStart), [](std::string_view, std::string& o) {
                o += "\xEF\xBF\xBD";
                return size_t{1};
            });
    };
    while (i < bytes.size()) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            flushChunk(i);
            out += static_cast<char>(b);
            chunkStart = ++i;
        } else if (IsDoubleByteLead(codePage, b) && i + 1 < bytes.size()) {
            i += 2;
        } else {
            ++i;
        }
    }
    flushChunk(i);
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

}  // namespace tk::rtfcp
