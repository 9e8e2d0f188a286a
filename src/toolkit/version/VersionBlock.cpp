/*
 * Turns version information into the bytes of a version block and reads such blocks back. Writing
 * goes through Writer, which fills in a node's length only when the node is closed, so children
 * must be closed before their parent. Reading builds no tree: QueryVersionValue walks the bytes
 * one path part at a time with ParseNode and KeyIs, and the other block readers get their values
 * through it. Both directions pad relative to the start of the block. The helpers for version
 * numbers and UTF-8 stand apart from this.
 */
#include "toolkit/version/VersionBlock.h"

#include <stdexcept>

namespace tk {

namespace {

constexpr std::uint16_t kBinary = 0, kText = 1;

std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// --- writing ---------------------------------------------------------------------------

class Writer {
public:
    std::vector<std::uint8_t> out;

    void Pad() {
        while (out.size() % 4) out.push_back(0);
    }
    void U16(std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void Text(std::u16string_view s) {
        for (char16_t c : s) U16(static_cast<std::uint16_t>(c));
        U16(0);
    }
    // Opens a node at the next 32-bit boundary, writes its key and the padding after it;
    // returns the node's start for Close.
    std::size_t Open(std::u16string_view key, std::uint16_t valueLength, std::uint16_t type) {
        // An earlier sibling is already closed here, so this padding is not in its length. It does
        // count towards the parent, which is still open.
        Pad();
        std::size_t start = out.size();
        // A placeholder for the length, which is known only once Close runs.
        U16(0);
        U16(valueLength);
        U16(type);
        Text(key);
        Pad();
        return start;
    }
    // The node's length runs to the end of its last child, without trailing padding.
    void Close(std::size_t start) {
        std::size_t length = out.size() - start;
        if (length > 0xFFFF) throw std::length_error("version block node longer than 65535 bytes");
        out[start] = static_cast<std::uint8_t>(length);
        out[start + 1] = static_cast<std::uint8_t>(length >> 8);
    }
};

// --- reading ---------------------------------------------------------------------------

std::uint16_t Rd16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Rd32(const std::uint8_t* p) { return Rd16(p) | (static_cast<std::uint32_t>(Rd16(p + 2)) << 16); }

// The offsets count from the start of the block, not of the node. After a successful ParseNode the
// order start, keyOff, valueOff, childOff, end never runs backwards, so the differences taken
// elsewhere cannot wrap.
struct Node {
    std::size_t start = 0, end = 0;
    std::uint16_t type = 0;
    std::size_t keyOff = 0, keyChars = 0;
    std::size_t valueOff = 0, valueBytes = 0;
    std::size_t childOff = 0;
};

// Parses the node at `off`, which must lie wholly before `limit`.
bool ParseNode(const std::uint8_t* b, std::size_t limit, std::size_t off, Node* n) {
    if (off > limit || limit - off < 6) return false;
    std::size_t length = Rd16(b + off);
    if (length < 6 || length > limit - off) return false;
    n->start = off;
    n->end = off + length;
    std::uint16_t valueLength = Rd16(b + off + 2);
    n->type = Rd16(b + off + 4);
    n->keyOff = off + 6;
    std::size_t p = n->keyOff;
    for (;;) {
        if (n->end - p < 2) return false;  // key without terminator
        if (Rd16(b + p) == 0) break;
        p += 2;
    }
    n->keyChars = (p - n->keyOff) / 2;
    // A node may end right after its key, where rounding up would step outside it: in a node at 0
    // a three-letter key ends at 14, which rounds to 16, and the clamp gives 14 again.
    n->valueOff = std::min(Align4(p + 2), n->end);
    // Text lengths count 16-bit units; some writers count bytes, hence the clamp.
    std::size_t bytes = n->type == kText ? std::size_t{valueLength} * 2 : valueLength;
    n->valueBytes = std::min(bytes, n->end - n->valueOff);
    n->childOff = std::min(Align4(n->valueOff + n->valueBytes), n->end);
    return true;
}

// Treats each byte of name as one UTF-16 unit and folds only A to Z. The length test comes first,
// so the loop stays inside the key that ParseNode measured.
bool KeyIs(const std::uint8_t* b, const Node& n, std::string_view name) {
    if (n.keyChars != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        std::uint16_t c = Rd16(b + n.keyOff + 2 * i);
        auto lower = [](std::uint16_t x) { return x >= 'A' && x <= 'Z' ? x + 32 : x; };
        if (lower(c) != lower(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> BuildVersionBlock(const VersionInfoContent& content) {
    Writer w;
    // The header and key take 6 + 32 = 38 bytes, padded to 40, so the 13 words fill bytes 40 to 91
    // and the first child starts at 92.
    std::size_t root = w.Open(u"VS_VERSION_INFO", kVersionFixedInfoSize, kBinary);
    const VersionFixedInfo& f = content.fixed;
    for (std::uint32_t v :
         {f.signature, f.structVersion, f.fileVersionMS, f.fileVersionLS, f.productVersionMS, f.productVersionLS,
          f.fileFlagsMask, f.fileFlags, f.fileOS, f.fileType, f.fileSubtype, f.fileDateMS, f.fileDateLS})
        w.U32(v);

    if (!content.tables.empty()) {
        std::size_t sfi = w.Open(u"StringFileInfo", 0, kText);
        for (const VersionStringTable& t : content.tables) {
            static const char16_t kHex[] = u"0123456789ABCDEF";
            std::u16string key;
            std::uint32_t id = (std::uint32_t{t.language} << 16) | t.codePage;
            // Takes the eight digits from the top: language 0x0411 and code page 932 (0x03A4) make
            // 0x041103A4 and the key "041103A4".
            for (int shift = 28; shift >= 0; shift -= 4) key += kHex[(id >> shift) & 0xF];
            std::size_t table = w.Open(key, 0, kText);
            for (const auto& [name, value] : t.strings) {
                // Protects the cast to 16 bits in the next call; the terminating zero counts as a
                // unit. The limit in bytes is enforced by Close.
                if (value.size() + 1 > 0xFFFF) throw std::length_error("version string too long");
                std::size_t s = w.Open(name, static_cast<std::uint16_t>(value.size() + 1), kText);
                w.Text(value);
                w.Close(s);
            }
            w.Close(table);
        }
        w.Close(sfi);
    }

    std::vector<std::uint32_t> translations = content.translations;
    // The halves are swapped against the table key: 0x0411 and 932 give 0x03A40411 here, with the
    // language in the low half.
    if (translations.empty())
        for (const VersionStringTable& t : content.tables)
            translations.push_back(t.language | (std::uint32_t{t.codePage} << 16));
    if (!translations.empty()) {
        std::size_t vfi = w.Open(u"VarFileInfo", 0, kText);
        // More than 16383 pairs would not fit this cast, but the node is then also longer than
        // 65535 bytes, so Close throws before a block is returned.
        std::size_t var = w.Open(u"Translation", static_cast<std::uint16_t>(4 * translations.size()), kBinary);
        for (std::uint32_t t : translations) w.U32(t);
        w.Close(var);
        w.Close(vfi);
    }
    w.Close(root);
    return std::move(w.out);
}

// On failure parts keeps what was read so far: "1.2.x" leaves 1, 2, 0, 0 and returns false.
bool ParseVersionNumber(std::string_view text, std::uint16_t parts[4]) {
    for (int i = 0; i < 4; ++i) parts[i] = 0;
    if (text.empty()) return false;
    int index = 0;
    std::size_t i = 0;
    for (;;) {
        if (index == 4 || i == text.size() || text[i] < '0' || text[i] > '9') return false;
        std::uint32_t v = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            v = v * 10 + static_cast<std::uint32_t>(text[i] - '0');
            if (v > 0xFFFF) return false;
            ++i;
        }
        parts[index++] = static_cast<std::uint16_t>(v);
        if (i == text.size()) return true;
        if (text[i] != '.') return false;
        ++i;
    }
}

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp;
        std::size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        bool ok = i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        // Smallest code point for each length, indexed by len. Longer spellings of smaller values
        // are refused: C0 80 decodes to 0, below 0x80, and yields two U+FFFD.
        static const std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += u'\uFFFD';
            // Skips one byte rather than len, so a good character after a cut sequence survives:
            // E3 81 41 gives two U+FFFD and then "A".
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

// Descends from the root by one path part at a time and writes *value only on success. The result
// points into block, so it is valid only as long as those bytes are.
bool QueryVersionValue(const std::uint8_t* block, std::size_t size, std::string_view subBlock, VersionValue* value) {
    if (!block) return false;
    Node node;
    if (!ParseNode(block, size, 0, &node)) return false;
    std::size_t pos = 0;
    while (pos < subBlock.size()) {
        if (subBlock[pos] == '\\') {
            ++pos;
            continue;
        }
        std::size_t stop = subBlock.find('\\', pos);
        if (stop == std::string_view::npos) stop = subBlock.size();
        std::string_view part = subBlock.substr(pos, stop - pos);
        pos = stop;
        bool found = false;
        Node child;
        // Among children with equal keys the first wins. A parsed child is at least 6 bytes long,
        // so the loop moves forward on damaged data too.
        for (std::size_t c = node.childOff; c < node.end; c = Align4(child.end)) {
            // A sibling's position follows from the length of the one before it, so nothing after
            // a bad child can be found.
            if (!ParseNode(block, node.end, c, &child)) break;
            if (KeyIs(block, child, part)) {
                found = true;
                break;
            }
        }
        if (!found) return false;
        node = child;
    }
    value->data = block + node.valueOff;
    value->size = node.valueBytes;
    value->text = node.type == kText;
    if (value->text) {
        // Text runs to its terminating zero, which may lie past a byte-counted length.
        std::size_t n = 0, room = (node.end - node.valueOff) / 2;
        while (n < room && Rd16(block + node.valueOff + 2 * n) != 0) ++n;
        value->size = 2 * n;
    }
    return true;
}

bool VersionRootInfo(const std::uint8_t* block, std::size_t size, VersionFixedInfo* fixed) {
    Node root;
    if (!block || !ParseNode(block, size, 0, &root) || !KeyIs(block, root, "VS_VERSION_INFO")) return false;
    VersionValue v;
    if (!QueryVersionValue(block, size, "\\", &v) || v.size < kVersionFixedInfoSize) return false;
    if (Rd32(v.data) != VersionFixedInfo::kSignature) return false;
    if (fixed) {
        // The same order as in BuildVersionBlock; the two lists must change together.
        std::uint32_t* fields[] = {&fixed->signature,     &fixed->structVersion,    &fixed->fileVersionMS,
                                   &fixed->fileVersionLS, &fixed->productVersionMS, &fixed->productVersionLS,
                                   &fixed->fileFlagsMask, &fixed->fileFlags,        &fixed->fileOS,
                                   &fixed->fileType,      &fixed->fileSubtype,      &fixed->fileDateMS,
                                   &fixed->fileDateLS};
        for (std::size_t i = 0; i < 13; ++i) *fields[i] = Rd32(v.data + 4 * i);
    }
    return true;
}

std::vector<std::uint32_t> VersionTranslations(const std::uint8_t* block, std::size_t size) {
    std::vector<std::uint32_t> list;
    VersionValue v;
    if (!QueryVersionValue(block, size, "\\VarFileInfo\\Translation", &v)) return list;
    // An incomplete pair at the end is dropped: 10 bytes give two entries.
    for (std::size_t i = 0; i + 4 <= v.size; i += 4) list.push_back(Rd32(v.data + i));
    return list;
}

bool VersionString(const std::uint8_t* block, std::size_t size, std::string_view subBlock, std::u16string* text) {
    VersionValue v;
    if (!QueryVersionValue(block, size, subBlock, &v) || !v.text) return false;
    text->clear();
    for (std::size_t i = 0; i + 2 <= v.size; i += 2) text->push_back(static_cast<char16_t>(Rd16(v.data + i)));
    return true;
}

}  // namespace tk
