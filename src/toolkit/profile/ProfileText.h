#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "toolkit/Export.h"

// The settings-file text format without any file: finding a key in a file's bytes and
// setting one. The rules are those of Profile.h: "[Section]" header lines, "key=value"
// lines, names compared without regard to ASCII letter case, the first matching section
// and the first matching key in it win, blanks and one pair of quotes around a value go.
namespace tk {

// Looks `key` of `section` up in `content`, reading it from the start. False when the
// section or key is missing.
TK_EXPORT bool ProfileLookup(std::string_view content, std::string_view section, std::string_view key,
                             std::string* value);

// `content` with `key` of `section` set to `value`, every other line kept byte for byte.
TK_EXPORT std::string ProfileUpdate(std::string_view content, std::string_view section, std::string_view key,
                                    std::string_view value);

// One settings file's bytes with an index for repeated lookups: each lookup costs about
// the length of its names, not of the file. The sections are found at the first lookup,
// the keys of a section at the first lookup in it, so a huge section nobody asks for
// costs one pass over its lines. Gives the same answers as ProfileLookup.
class TK_EXPORT ProfileIndex {
public:
    explicit ProfileIndex(std::string content);

    bool Lookup(std::string_view section, std::string_view key, std::string* value);
    const std::string& Content() const { return content_; }

private:
    // An open-addressing table from names (without case) to 32-bit offsets; the name of a
    // stored offset is read back from the text, so a slot holds 8 bytes.
    class NameTable {
    public:
        // Stores `ref` under `name` unless the name is there already: the first one stays.
        template <class NameOf>
        void Add(std::uint32_t ref, std::string_view name, NameOf nameOf);
        template <class NameOf>
        bool Find(std::string_view name, NameOf nameOf, std::uint32_t* ref) const;

    private:
        struct Slot {
            std::uint32_t hash = 0;
            std::uint32_t ref = 0;  // the stored offset + 1; 0 is an empty slot
        };
        void Grow();
        std::vector<Slot> slots_;
        std::size_t count_ = 0;
    };
    void IndexSections();
    NameTable& KeysOf(std::uint32_t header);

    std::string content_;
    bool sectionsIndexed_ = false;
    NameTable sectionNames_;                                    // offsets of header lines, the first of each name
    std::unordered_map<std::uint32_t, NameTable> sectionKeys_;  // by header offset: its "key=value" lines
};

}  // namespace tk
