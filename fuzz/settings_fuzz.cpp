// Fuzz target for the settings-file text: arbitrary bytes as a file (sections, keys, values,
// CR/LF/CRLF, CP932, NUL, over-long lines). The indexed lookup must give the same answer as
// the plain one for every name the file holds, and a value set must read back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/profile/ProfileText.h"

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Section and key names as they stand in the text, found independently of the reader.
void NamesIn(std::string_view text, std::vector<std::string>* sections, std::vector<std::string>* keys) {
    std::size_t pos = 0;
    while (pos < text.size() && (sections->size() < 12 || keys->size() < 12)) {
        std::size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view t = Trim(line);
        if (!t.empty() && t.front() == '[') {
            t.remove_prefix(1);
            t = Trim(t.substr(0, t.find(']')));
            if (sections->size() < 12) sections->emplace_back(t);
        } else if (std::size_t eq = line.find('='); eq != std::string_view::npos && keys->size() < 12) {
            keys->emplace_back(Trim(line.substr(0, eq)));
        }
    }
}

bool Simple(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> sections{"", "S"}, keys{"", "k"};
    NamesIn(text, &sections, &keys);

    tk::ProfileIndex index{std::string(text)};
    for (const std::string& s : sections)
        for (const std::string& k : keys) {
            std::string plain = "<none>", indexed = "<none>";
            const bool a = tk::ProfileLookup(text, s, k, &plain);
            const bool b = index.Lookup(s, k, &indexed);
            if (a != b || plain != indexed) std::abort();
        }

    // Setting a key of a present or new section, then reading it back from the result.
    const std::string value = "v" + std::to_string(size);
    for (const std::string& s : {sections.back(), std::string("New")}) {
        for (const std::string& k : {keys.back(), std::string("K")}) {
            const std::string updated = tk::ProfileUpdate(text, s, k, value);
            if (!Simple(s) || !Simple(k)) continue;
            std::string back;
            if (!tk::ProfileLookup(updated, s, k, &back) || back != value) std::abort();
            tk::ProfileIndex again{updated};
            if (!again.Lookup(s, k, &back) || back != value) std::abort();
        }
    }
    return 0;
}
