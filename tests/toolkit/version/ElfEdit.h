#pragma once
// Edits of a real 64-bit little-endian ELF library in memory, to make the damaged variants
// that the library checker and the plug-in loader must refuse.
#include <cstdint>
#include <string>

namespace elfedit {

struct Image {
    std::string b;

    std::uint64_t Get(std::size_t off, int width) const {
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i) v |= std::uint64_t{static_cast<unsigned char>(b.at(off + i))} << (8 * i);
        return v;
    }
    void Set(std::size_t off, int width, std::uint64_t v) {
        for (int i = 0; i < width; ++i) b.at(off + i) = static_cast<char>(v >> (8 * i));
    }

    // ELF header fields.
    static constexpr std::size_t kType = 16, kMachine = 18, kPhoff = 32, kShoff = 40, kPhentsize = 54, kPhnum = 56,
                                 kShentsize = 58, kShnum = 60, kShstrndx = 62;
    std::size_t PhNum() const { return Get(kPhnum, 2); }
    // Program header i and its fields.
    std::size_t Ph(std::size_t i) const { return Get(kPhoff, 8) + 56 * i; }
    static constexpr std::size_t pType = 0, pFlags = 4, pOffset = 8, pVaddr = 16, pPaddr = 24, pFilesz = 32,
                                 pMemsz = 40, pAlign = 48;
    std::uint64_t P(std::size_t i, std::size_t field) const {
        return Get(Ph(i) + field, field == pType || field == pFlags ? 4 : 8);
    }
    void SetP(std::size_t i, std::size_t field, std::uint64_t v) {
        Set(Ph(i) + field, field == pType || field == pFlags ? 4 : 8, v);
    }

    // Index of the n-th program header of `type` (1 load, 2 dynamic), or -1.
    int Find(std::uint32_t type, int n = 0) const {
        for (std::size_t i = 0; i < PhNum(); ++i)
            if (P(i, pType) == type && n-- == 0) return static_cast<int>(i);
        return -1;
    }
    int LastLoad() const {
        int last = -1;
        for (int i = 0; Find(1, i) >= 0; ++i) last = Find(1, i);
        return last;
    }

    // The file offset of dynamic entry `tag`'s value, or 0.
    std::size_t DynValue(std::uint64_t tag) const {
        const int d = Find(2);
        for (std::size_t at = P(d, pOffset); at + 16 <= P(d, pOffset) + P(d, pFilesz); at += 16) {
            if (Get(at, 8) == tag) return at + 8;
            if (Get(at, 8) == 0) break;
        }
        return 0;
    }
};

}  // namespace elfedit
