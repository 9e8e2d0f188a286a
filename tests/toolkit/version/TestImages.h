#pragma once
// Smallest images that carry a version block where real binaries do: an ELF file with a
// ".morvane_version" section, and a PE file whose resource section holds a type-16 resource.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testimages {

class Bytes {
public:
    std::vector<std::uint8_t> b;
    bool big = false;

    void At(std::size_t off) {
        if (b.size() < off) b.resize(off, 0);
    }
    void Pad(std::size_t align) {
        while (b.size() % align) b.push_back(0);
    }
    void Put(std::size_t off, std::uint64_t v, int width) {
        if (b.size() < off + width) b.resize(off + width, 0);
        for (int i = 0; i < width; ++i) {
            int shift = big ? 8 * (width - 1 - i) : 8 * i;
            b[off + i] = static_cast<std::uint8_t>(v >> shift);
        }
    }
    void Append(const std::vector<std::uint8_t>& data) { b.insert(b.end(), data.begin(), data.end()); }
    void Append(const std::string& data) { b.insert(b.end(), data.begin(), data.end()); }
};

// ELF image: header, the block, the section-name table, three section headers.
inline std::vector<std::uint8_t> Elf(const std::vector<std::uint8_t>& block, bool wide = true, bool bigEndian = false,
                                     const std::string& sectionName = ".morvane_version") {
    Bytes e;
    e.big = bigEndian;
    const std::size_t ehsize = wide ? 64 : 52, shentsize = wide ? 64 : 40;
    e.At(ehsize);
    e.b[0] = 0x7F, e.b[1] = 'E', e.b[2] = 'L', e.b[3] = 'F';
    e.b[4] = wide ? 2 : 1;
    e.b[5] = bigEndian ? 2 : 1;
    e.b[6] = 1;
    e.Put(16, 3, 2);  // shared object
    e.Put(18, wide ? 62 : 3, 2);
    e.Put(20, 1, 4);
    e.Pad(8);
    std::size_t blockOff = e.b.size();
    e.Append(block);
    std::size_t namesOff = e.b.size();
    std::string names = std::string("\0", 1) + sectionName + std::string("\0", 1) + ".shstrtab" + std::string("\0", 1);
    e.Append(names);
    e.Pad(8);
    std::size_t shoff = e.b.size();
    e.At(shoff + 3 * shentsize);
    auto section = [&](int i, std::uint32_t name, std::uint32_t type, std::uint64_t off, std::uint64_t size) {
        std::size_t h = shoff + i * shentsize;
        e.Put(h, name, 4);
        e.Put(h + 4, type, 4);
        if (wide) {
            e.Put(h + 8, 2, 8);
            e.Put(h + 24, off, 8);
            e.Put(h + 32, size, 8);
        } else {
            e.Put(h + 8, 2, 4);
            e.Put(h + 16, off, 4);
            e.Put(h + 20, size, 4);
        }
    };
    section(1, 1, 1, blockOff, block.size());
    section(2, static_cast<std::uint32_t>(2 + sectionName.size()), 3, namesOff, names.size());
    if (wide) {
        e.Put(0x28, shoff, 8);
        e.Put(0x34, ehsize, 2);
        e.Put(0x3A, shentsize, 2);
        e.Put(0x3C, 3, 2);
        e.Put(0x3E, 2, 2);
    } else {
        e.Put(0x20, shoff, 4);
        e.Put(0x28, ehsize, 2);
        e.Put(0x2E, shentsize, 2);
        e.Put(0x30, 3, 2);
        e.Put(0x32, 2, 2);
    }
    return e.b;
}

// PE image (PE32+ or PE32) with one section ".rsrc" at RVA 0x1000, file offset 0x200,
// holding the resource tree type 16 / name `resourceName` / language 0411 -> the block.
inline std::vector<std::uint8_t> Pe(const std::vector<std::uint8_t>& block, bool plus = true,
                                    std::uint32_t resourceName = 1) {
    Bytes p;
    p.At(0x40);
    p.b[0] = 'M', p.b[1] = 'Z';
    p.Put(0x3C, 0x40, 4);
    p.Put(0x40, 0x00004550, 4);
    const std::size_t coff = 0x44, opt = coff + 20, optSize = plus ? 240 : 224;
    p.Put(coff, plus ? 0x8664 : 0x14C, 2);
    p.Put(coff + 2, 1, 2);
    p.Put(coff + 16, optSize, 2);
    p.Put(coff + 18, 0x2022, 2);
    p.Put(opt, plus ? 0x20B : 0x10B, 2);
    const std::size_t count = plus ? 108 : 92, dirs = plus ? 112 : 96;
    p.Put(opt + count, 16, 4);
    p.At(opt + optSize);
    const std::size_t table = opt + optSize;
    p.At(table + 40);
    const std::uint32_t rva = 0x1000, raw = 0x200;
    // Resource tree, offsets relative to the section's start.
    Bytes r;
    r.Put(0x00 + 14, 1, 2);  // root: one id entry
    r.Put(0x10, 16, 4);
    r.Put(0x14, 0x80000000u | 0x18, 4);
    r.Put(0x18 + 14, 1, 2);  // names
    r.Put(0x28, resourceName, 4);
    r.Put(0x2C, 0x80000000u | 0x30, 4);
    r.Put(0x30 + 14, 1, 2);  // languages
    r.Put(0x40, 0x0411, 4);
    r.Put(0x44, 0x48, 4);
    r.Put(0x48, rva + 0x58, 4);  // data entry: RVA, size
    r.Put(0x4C, block.size(), 4);
    r.At(0x58);
    r.Append(block);
    r.Pad(0x200);
    std::memcpy(p.b.data() + table, ".rsrc\0\0\0", 8);
    p.Put(table + 8, r.b.size(), 4);
    p.Put(table + 12, rva, 4);
    p.Put(table + 16, r.b.size(), 4);
    p.Put(table + 20, raw, 4);
    p.Put(table + 36, 0x40000040u, 4);
    p.Put(opt + dirs + 16, rva, 4);
    p.Put(opt + dirs + 20, 0x58 + block.size(), 4);
    p.At(raw);
    p.b.resize(raw);
    p.Append(r.b);
    return p.b;
}

}  // namespace testimages
