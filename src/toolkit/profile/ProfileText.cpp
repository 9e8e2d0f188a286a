#include "toolkit/profile/ProfileText.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "toolkit/text/Cp932.h"

namespace tk {

namespace {

// One line starting at `begin`: its text without the line end, and where the next begins.
struct Line {
    std::string_view text;
    std::size_t next;
};

Line LineAt(std::string_view s, std::size_t begin) {
    const void* nl = std::memchr(s.data() + begin, '\n', s.size() - begin);
    std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - s.data()) : s.size();
    const std::size_t next = nl ? end + 1 : s.size();
    if (end > begin && s[end - 1] == '\r') --end;
    return {s.substr(begin, end - begin), next};
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Section name of a header line, or false when the line is not a header.
bool SectionOf(std::string_view line, std::string_view* name) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return false;
    line.remove_prefix(1);
    std::size_t close = line.find(']');
    if (close != std::string_view::npos) line = line.substr(0, close);
    *name = Trim(line);
    return true;
}

// Key and raw value of a "key=value" line, or false for a line without '=' or key.
bool EntryOf(std::string_view line, std::string_view* key, std::string_view* value) {
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    *key = Trim(line.substr(0, eq));
    *value = line.substr(eq + 1);
    return !key->empty();
}

// Names and values are C strings on the original platform, and a line end inside one
// would break the file's structure: both end at the first NUL, CR or LF.
std::string_view CutAtLineBreak(std::string_view s) {
    std::size_t cut = s.find_first_of(std::string_view("\0\r\n", 3));
    return cut == std::string_view::npos ? s : s.substr(0, cut);
}

std::string_view CleanValue(std::string_view raw) {
    std::string_view v = Trim(CutAtLineBreak(raw));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

// Start of the first header line at or after `pos` (a line start), or npos. Looks for '['
// with memchr rather than line by line: most lines of a big file are no headers.
std::size_t NextHeader(std::string_view s, std::size_t pos) {
    while (pos < s.size()) {
        const void* hit = std::memchr(s.data() + pos, '[', s.size() - pos);
        if (!hit) return std::string_view::npos;
        const std::size_t bracket = static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
        std::size_t start = bracket;
        while (start > pos && IsBlank(s[start - 1])) --start;
        if (start == pos || s[start - 1] == '\n') return start;
        pos = bracket + 1;
        // Go on from the next line: this one holds something before its '['.
        const void* nl = std::memchr(s.data() + pos, '\n', s.size() - pos);
        if (!nl) return std::string_view::npos;
        pos = static_cast<std::size_t>(static_cast<const char*>(nl) - s.data()) + 1;
    }
    return std::string_view::npos;
}

// FNV-1a over the letters lowered, so that names equal without case hash alike.
std::uint32_t NameHash(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (char c : name) {
        h ^= static_cast<unsigned char>(LowerAsciiChar(c));
        h *= 16777619u;
    }
    return h;
}

}  // namespace

bool ProfileLookup(std::string_view content, std::string_view section, std::string_view key, std::string* value) {
    bool inSection = false;
    for (std::size_t pos = 0; pos < content.size();) {
        const Line l = LineAt(content, pos);
        pos = l.next;
        std::string_view name;
        if (SectionOf(l.text, &name)) {
            // Only the first section of that name counts.
            if (inSection) return false;
            inSection = SameTextAscii(name, section);
            continue;
        }
        std::string_view k, v;
        if (inSection && EntryOf(l.text, &k, &v) && SameTextAscii(k, key)) {
            *value = std::string(CleanValue(v));
            return true;
        }
    }
    return false;
}

std::string ProfileUpdate(std::string_view content, std::string_view section, std::string_view key,
                          std::string_view value) {
    section = Trim(CutAtLineBreak(section));
    key = Trim(CutAtLineBreak(key));
    value = CutAtLineBreak(value);
    // New lines follow the file's own line ends; CR LF for a new or single-line file.
    std::string eol = "\r\n";
    if (!content.empty()) {
        const Line first = LineAt(content, 0);
        const std::size_t firstEnd = static_cast<std::size_t>(first.text.data() - content.data()) + first.text.size();
        if (first.next - firstEnd == 1 && content[firstEnd] == '\n') eol = "\n";
    }
    const std::string entry = std::string(key) + "=" + std::string(value);
    auto offsetOf = [&](std::string_view part) { return static_cast<std::size_t>(part.data() - content.data()); };

    std::size_t pos = 0;
    bool found = false;
    for (std::size_t header = NextHeader(content, 0); header < content.size() && !found;
         header = NextHeader(content, pos)) {
        const Line l = LineAt(content, header);
        pos = l.next;
        std::string_view name;
        found = SectionOf(l.text, &name) && SameTextAscii(name, section);
    }
    // A last line without a line end gets one; a CR there already ends the line for the
    // reader, and only needs its LF.
    auto endLine = [&](std::string& out) { out += out.back() == '\r' ? std::string("\n") : eol; };
    std::string out;
    if (!found) {
        out.assign(content);
        if (!out.empty() && out.back() != '\n') endLine(out);
        out += "[" + std::string(section) + "]" + eol + entry + eol;
        return out;
    }
    // `pos` is the start of the section's first body line. A new key goes after the last
    // line of the section that is not blank (the header when there is none).
    std::size_t insertAt = pos;
    bool lastHadLineEnd = pos > 0 && content[pos - 1] == '\n';
    while (pos < content.size()) {
        const Line l = LineAt(content, pos);
        std::string_view name, k, v;
        if (SectionOf(l.text, &name)) break;
        if (EntryOf(l.text, &k, &v) && SameTextAscii(k, key)) {
            out.assign(content.substr(0, offsetOf(l.text)));
            out += entry;
            out.append(content.substr(offsetOf(l.text) + l.text.size()));
            return out;
        }
        if (!Trim(l.text).empty()) {
            insertAt = l.next;
            lastHadLineEnd = content[l.next - 1] == '\n';
        }
        pos = l.next;
    }
    out.assign(content.substr(0, insertAt));
    if (!lastHadLineEnd) endLine(out);
    out += entry + eol;
    out.append(content.substr(insertAt));
    return out;
}

// ---------------------------------------------------------------------------------------
// ProfileIndex

void ProfileIndex::NameTable::Grow() {
    std::vector<Slot> old(std::max<std::size_t>(16, slots_.size() * 2));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.ref == 0) continue;
        std::size_t i = s.hash & mask;
        while (slots_[i].ref != 0) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

template <class NameOf>
void ProfileIndex::NameTable::Add(std::uint32_t ref, std::string_view name, NameOf nameOf) {
    // Sized by the names actually there: a file repeating a few keys stays small.
    if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t h = NameHash(name);
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.ref == 0) {
            s = {h, ref + 1};
            ++count_;
            return;
        }
        if (s.hash == h && SameTextAscii(nameOf(s.ref - 1), name)) return;
    }
}

template <class NameOf>
bool ProfileIndex::NameTable::Find(std::string_view name, NameOf nameOf, std::uint32_t* ref) const {
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t h = NameHash(name);
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.ref == 0) return false;
        if (s.hash == h && SameTextAscii(nameOf(s.ref - 1), name)) {
            *ref = s.ref - 1;
            return true;
        }
    }
}

ProfileIndex::ProfileIndex(std::string content) : content_(std::move(content)) {}

namespace {

std::string_view SectionNameAt(std::string_view s, std::uint32_t header) {
    std::string_view name;
    SectionOf(LineAt(s, header).text, &name);
    return name;
}

std::string_view KeyAt(std::string_view s, std::uint32_t offset) {
    std::string_view k, v;
    EntryOf(LineAt(s, offset).text, &k, &v);
    return k;
}

}  // namespace

void ProfileIndex::IndexSections() {
    sectionsIndexed_ = true;
    const std::string_view s = content_;
    auto nameOf = [s](std::uint32_t header) { return SectionNameAt(s, header); };
    for (std::size_t pos = NextHeader(s, 0); pos < s.size(); pos = NextHeader(s, LineAt(s, pos).next))
        sectionNames_.Add(static_cast<std::uint32_t>(pos), nameOf(static_cast<std::uint32_t>(pos)), nameOf);
}

// A section's body runs from the line after its header to the next header line.
ProfileIndex::NameTable& ProfileIndex::KeysOf(std::uint32_t header) {
    auto [it, added] = sectionKeys_.try_emplace(header);
    if (!added) return it->second;
    const std::string_view s = content_;
    auto keyAt = [s](std::uint32_t offset) { return KeyAt(s, offset); };
    const std::size_t end = std::min(NextHeader(s, LineAt(s, header).next), s.size());
    for (std::size_t pos = LineAt(s, header).next; pos < end;) {
        const Line l = LineAt(s, pos);
        std::string_view k, v;
        if (EntryOf(l.text, &k, &v)) it->second.Add(static_cast<std::uint32_t>(pos), k, keyAt);
        pos = l.next;
    }
    return it->second;
}

bool ProfileIndex::Lookup(std::string_view section, std::string_view key, std::string* value) {
    // Offsets are 32 bits; a text beyond that (far beyond any settings file) is read linearly.
    if (content_.size() >= std::numeric_limits<std::uint32_t>::max())
        return ProfileLookup(content_, section, key, value);
    if (!sectionsIndexed_) IndexSections();
    const std::string_view s = content_;
    std::uint32_t header, offset;
    if (!sectionNames_.Find(
            section, [s](std::uint32_t h) { return SectionNameAt(s, h); }, &header))
        return false;
    if (!KeysOf(header).Find(
            key, [s](std::uint32_t o) { return KeyAt(s, o); }, &offset))
        return false;
    std::string_view k, v;
    EntryOf(LineAt(s, offset).text, &k, &v);
    *value = std::string(CleanValue(v));
    return true;
}

}  // namespace tk
