/*
 * Picks the version block out of the raw bytes of an ELF or PE image. FindVersionBlock chooses the
 * format by the first bytes; FromElf or FromPe then follows headers and tables to the block's
 * offset and the room it may take, and BlockAt copies as many bytes as the block's own length
 * states. Reading goes through a ByteSource, and a read that fails on the way ends the search with
 * an empty vector. ReadVersionBlock supplies a FileImage as that source. Of the block itself only
 * the length is examined here.
 */
#include "toolkit/version/VersionFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#if defined(_WIN32)
#  include <io.h>
#else
#  include <unistd.h>
#endif

namespace tk {

namespace {

// The block's own length field is 16 bits wide.
constexpr std::size_t kMaxBlock = 0xFFFF;
// Section-name tables of real binaries are small; a larger one is read only this far.
constexpr std::size_t kMaxNameTable = 1 << 20;
// Largest binary whose block is looked for.
constexpr std::uint64_t kMaxImageFile = std::uint64_t{1} << 30;

// Puts numbers together byte by byte, so neither the host's byte order nor alignment matters. It
// keeps a reference, so the source must outlive it.
struct Reader {
    const ByteSource& src;
    bool bigEndian = false;

    bool U16(std::uint64_t off, std::uint16_t* v) const {
        std::uint8_t b[2];
        if (!src.Read(off, b, 2)) return false;
        *v = bigEndian ? static_cast<std::uint16_t>(b[0] << 8 | b[1]) : static_cast<std::uint16_t>(b[1] << 8 | b[0]);
        return true;
    }
    bool U32(std::uint64_t off, std::uint32_t* v) const {
        std::uint16_t a, b;
        if (!U16(off, &a) || !U16(off + 2, &b)) return false;
        *v = bigEndian ? (std::uint32_t{a} << 16 | b) : (std::uint32_t{b} << 16 | a);
        return true;
    }
    bool U64(std::uint64_t off, std::uint64_t* v) const {
        std::uint32_t a, b;
        if (!U32(off, &a) || !U32(off + 4, &b)) return false;
        *v = bigEndian ? (std::uint64_t{a} << 32 | b) : (std::uint64_t{b} << 32 | a);
        return true;
    }
    // An address-sized field: 32 or 64 bits.
    bool Word(bool wide, std::uint64_t off, std::uint64_t* v) const {
        if (wide) return U64(off, v);
        std::uint32_t w;
        if (!U32(off, &w)) return false;
        *v = w;
        return true;
    }
};

// Compares with the space left instead of adding off and n, because the sum of two values taken
// from a file could wrap round.
bool Fits(const ByteSource& src, std::uint64_t off, std::uint64_t n) {
    return off <= src.Size() && n <= src.Size() - off;
}

// Reads the block that starts at `off` and may occupy at most `room` bytes.
std::vector<std::uint8_t> BlockAt(const ByteSource& src, std::uint64_t off, std::uint64_t room) {
    std::uint8_t head[2];
    if (room < 6 || !Fits(src, off, room) || !src.Read(off, head, 2)) return {};
    // Little-endian whatever the byte order of the image around it. The length may be smaller than
    // room, as a section can carry padding after the block.
    std::size_t length = static_cast<std::size_t>(head[0] | head[1] << 8);
    if (length < 6 || length > room || length > kMaxBlock) return {};
    std::vector<std::uint8_t> block(length);
    if (!src.Read(off, block.data(), length)) return {};
    return block;
}

// --- ELF ---------------------------------------------------------------------------------

std::vector<std::uint8_t> FromElf(const ByteSource& src) {
    std::uint8_t ident[16];
    if (!src.Read(0, ident, sizeof ident)) return {};
    bool wide = ident[4] == 2;
    // Byte 4 gives the word size (1 for 32 bits, 2 for 64) and byte 5 the byte order (1 little, 2
    // big). The field offsets below depend on the first.
    if (ident[4] != 1 && ident[4] != 2) return {};
    if (ident[5] != 1 && ident[5] != 2) return {};
    Reader r{src, ident[5] == 2};

    std::uint64_t shoff;
    std::uint16_t shentsize, shnum16, shstrndx16;
    if (!r.Word(wide, wide ? 0x28 : 0x20, &shoff) || !r.U16(wide ? 0x3A : 0x2E, &shentsize) ||
        !r.U16(wide ? 0x3C : 0x30, &shnum16) || !r.U16(wide ? 0x3E : 0x32, &shstrndx16))
        return {};
    // The size of a section header in each class. A larger entry size is accepted, as header()
    // steps by the stated size; refusing smaller ones also rules out a division by zero below.
    const std::uint64_t minEntry = wide ? 64 : 40;
    if (shoff == 0 || shentsize < minEntry) return {};

    // Field offsets inside one section header.
    const std::uint64_t fType = 4, fOffset = wide ? 24 : 16, fSize = wide ? 32 : 20, fLink = wide ? 40 : 24;
    std::uint64_t shnum = shnum16, shstrndx = shstrndx16;
    // Extended numbering: the real counts live in section 0.
    if (shnum == 0 && !r.Word(wide, shoff + fSize, &shnum)) return {};
    if (shstrndx == 0xFFFF) {
        std::uint32_t link;
        if (!r.U32(shoff + fLink, &link)) return {};
        shstrndx = link;
    }
    if (shnum == 0 || shstrndx >= shnum) return {};
    // Dividing first proves that the product fits: shnum is then at most Size() / shentsize, so
    // shnum * shentsize can neither exceed the image size nor wrap.
    if (shnum > src.Size() / shentsize || !Fits(src, shoff, shnum * shentsize)) return {};

    auto header = [&](std::uint64_t i) { return shoff + i * shentsize; };
    std::uint64_t namesOff, namesSize;
    if (!r.Word(wide, header(shstrndx) + fOffset, &namesOff) || !r.Word(wide, header(shstrndx) + fSize, &namesSize))
        return {};
    if (!Fits(src, namesOff, namesSize)) return {};
    std::vector<char> names(static_cast<std::size_t>(std::min<std::uint64_t>(namesSize, kMaxNameTable)));
    if (!src.Read(namesOff, names.data(), names.size())) return {};

    // With the terminator compared too, a section whose name merely begins with the wanted one
    // does not match.
    const std::size_t wantLen = std::strlen(kVersionSectionName) + 1;  // with its terminator
    for (std::uint64_t i = 0; i < shnum; ++i) {
        std::uint32_t nameOff, type;
        if (!r.U32(header(i), &nameOff) || !r.U32(header(i) + fType, &type)) return {};
        if (nameOff >= names.size() || names.size() - nameOff < wantLen) continue;
        if (std::memcmp(names.data() + nameOff, kVersionSectionName, wantLen) != 0) continue;
        if (type == 8) return {};  // SHT_NOBITS: no bytes in the file
        std::uint64_t off, size;
        if (!r.Word(wide, header(i) + fOffset, &off) || !r.Word(wide, header(i) + fSize, &size)) return {};
        if (!Fits(src, off, size)) return {};
        return BlockAt(src, off, size);
    }
    return {};
}

// --- PE ----------------------------------------------------------------------------------

struct PeSection {
    std::uint32_t va, vsize, rawSize, rawOff;
};

// Goes from the PE header to the optional header, its resource directory, the section table and
// then three levels down the resource tree: type, name, language. The leaf gives an image address,
// which map turns into a file offset.
std::vector<std::uint8_t> FromPe(const ByteSource& src) {
    Reader r{src, false};
    std::uint32_t peOff, sig;
    if (!r.U32(0x3C, &peOff) || !r.U32(peOff, &sig) || sig != 0x00004550) return {};
    std::uint16_t sectionCount, optSize, magic;
    std::uint64_t coff = std::uint64_t{peOff} + 4, opt = coff + 20;
    if (!r.U16(coff + 2, &sectionCount) || !r.U16(coff + 16, &optSize) || !r.U16(opt, &magic)) return {};
    // Where the directory count and the directories begin, counted from the optional header; both
    // lie 16 bytes further on in the 64-bit form (0x20B) than in the 32-bit one.
    std::uint64_t countOff, dirs;
    if (magic == 0x10B)
        countOff = 92, dirs = 96;
    else if (magic == 0x20B)
        countOff = 108, dirs = 112;
    else
        return {};
    std::uint32_t dirCount, rsrcRva, rsrcSize;
    // The resource directory is the third 8-byte entry, hence at dirs + 16, and must lie inside
    // the optional header's stated size.
    if (!r.U32(opt + countOff, &dirCount) || dirCount < 3 || dirs + 3 * 8 > optSize) return {};
    if (!r.U32(opt + dirs + 16, &rsrcRva) || !r.U32(opt + dirs + 20, &rsrcSize) || rsrcRva == 0) return {};

    std::vector<PeSection> sections;
    std::uint64_t table = opt + optSize;
    if (!Fits(src, table, std::uint64_t{sectionCount} * 40)) return {};
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        PeSection s;
        std::uint64_t h = table + std::uint64_t{i} * 40;
        if (!r.U32(h + 8, &s.vsize) || !r.U32(h + 12, &s.va) || !r.U32(h + 16, &s.rawSize) || !r.U32(h + 20, &s.rawOff))
            return {};
        sections.push_back(s);
    }
    // An address in the loaded image -> file offset and the bytes left in its section.
    auto map = [&](std::uint32_t rva, std::uint64_t* off, std::uint64_t* room) {
        for (const PeSection& s : sections) {
            if (rva < s.va) continue;
            std::uint64_t delta = rva - s.va;
            // Only bytes present in the file count, hence rawSize. With va 0x4000 and rawOff
            // 0x2600, address 0x4010 gives offset 0x2610 and a room of rawSize - 0x10.
            if (delta >= s.rawSize) continue;
            *off = std::uint64_t{s.rawOff} + delta;
            *room = s.rawSize - delta;
            return Fits(src, *off, 1);
        }
        return false;
    };
    std::uint64_t base, baseRoom;
    if (!map(rsrcRva, &base, &baseRoom)) return {};

    // One level of the resource tree: the entry with `id` (or the first, for id < 0).
    // Offsets inside the tree are relative to its start; the high bit marks a subtree.
    auto pick = [&](std::uint32_t dirRel, long id, bool wantTree, std::uint32_t* target) {
        std::uint16_t named, ids;
        if (std::uint64_t{dirRel} + 16 > baseRoom) return false;
        if (!r.U16(base + dirRel + 12, &named) || !r.U16(base + dirRel + 14, &ids)) return false;
        std::uint32_t total = std::uint32_t{named} + ids;
        bool found = false;
        for (std::uint32_t i = 0; i < total; ++i) {
            std::uint64_t e = std::uint64_t{dirRel} + 16 + std::uint64_t{i} * 8;
            // Tested for every entry, so counts larger than the section can hold end the search
            // instead of reading past it.
            if (e + 8 > baseRoom) return false;
            std::uint32_t name, data;
            if (!r.U32(base + e, &name) || !r.U32(base + e + 4, &data)) return false;
            bool isTree = (data & 0x80000000u) != 0;
            if (isTree != wantTree) continue;
            if (id >= 0 && ((name & 0x80000000u) || name != static_cast<std::uint32_t>(id))) continue;
            *target = data & 0x7FFFFFFFu;
            found = true;
            break;
        }
        return found;
    };
    std::uint32_t names, langs, leaf;
    if (!pick(0, 16, true, &names)) return {};  // RT_VERSION
    if (!pick(names, 1, true, &langs) && !pick(names, -1, true, &langs)) return {};
    if (!pick(langs, -1, false, &leaf)) return {};
    if (std::uint64_t{leaf} + 16 > baseRoom) return {};
    std::uint32_t dataRva, dataSize;
    // Unlike the offsets within the tree, this address counts from the start of the image, so it
    // must go through map again; it may lie in another section.
    if (!r.U32(base + leaf, &dataRva) || !r.U32(base + leaf + 4, &dataSize)) return {};
    std::uint64_t off, room;
    if (!map(dataRva, &off, &room)) return {};
    return BlockAt(src, off, std::min<std::uint64_t>(dataSize, room));
}

}  // namespace

// Compares without adding, as Fits does. A zero-length read inside the range succeeds without
// calling memcpy, whose pointers must be valid even for zero bytes.
bool MemorySource::Read(std::uint64_t off, void* dst, std::size_t n) const {
    if (off > size_ || n > size_ - off) return false;
    if (n) std::memcpy(dst, data_ + off, n);
    return true;
}

// Fewer than 4 bytes or an unknown start mean no block. "MZ" alone does not prove a PE file, so
// FromPe goes on to test the PE signature.
std::vector<std::uint8_t> FindVersionBlock(const ByteSource& image) {
    std::uint8_t magic[4];
    if (!image.Read(0, magic, 4)) return {};
    if (magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F') return FromElf(image);
    if (magic[0] == 'M' && magic[1] == 'Z') return FromPe(image);
    return {};
}

// Reports a refused file through problem_ and leaves handle_ at -1, which makes IsOpen false and
// every later Read fail.
FileImage::FileImage(const std::string& localPath, std::uint64_t maxSize) {
    if (localPath.empty()) {
        problem_ = "no file name";
        return;
    }
#if defined(_WIN32)
    int fd = _open(localPath.c_str(), _O_RDONLY | _O_BINARY);
#else
    // Non-blocking, so that opening a fifo does not wait for a writer.
    int fd = open(localPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
#endif
    if (fd < 0) {
        problem_ = std::strerror(errno);
        return;
    }
#if defined(_WIN32)
    struct _stat64 st;
    const bool statted = _fstat64(fd, &st) == 0;
#else
    struct stat st;
    const bool statted = fstat(fd, &st) == 0;
#endif
    if (!statted)
        problem_ = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        problem_ = "not a regular file";
    else if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > maxSize)
        problem_ = "larger than " + std::to_string(maxSize >> 20) + " MB";
    // The destructor closes only handle_, which is not set yet, so a refused file must be closed
    // here.
    if (!problem_.empty()) {
#if defined(_WIN32)
        _close(fd);
#else
        close(fd);
#endif
        return;
    }
    handle_ = fd;
    size_ = static_cast<std::uint64_t>(st.st_size);
}

FileImage::~FileImage() {
    if (handle_ < 0) return;
#if defined(_WIN32)
    _close(handle_);
#else
    close(handle_);
#endif
}

// Loops because one call may deliver fewer bytes than asked for. On failure dst may already be
// partly filled.
bool FileImage::Read(std::uint64_t off, void* dst, std::size_t n) const {
    if (handle_ < 0 || off > size_ || n > size_ - off) return false;
    auto* out = static_cast<char*>(dst);
    while (n > 0) {
#if defined(_WIN32)
        if (_lseeki64(handle_, static_cast<long long>(off), SEEK_SET) < 0) return false;
        const int chunk = n > (1u << 30) ? (1 << 30) : static_cast<int>(n);
        const int got = _read(handle_, out, static_cast<unsigned>(chunk));
#else
        // off_t may be narrower than 64 bits, and the cast below would then change the offset.
        if (off > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
        const ssize_t got = pread(handle_, out, n, static_cast<off_t>(off));
        if (got < 0 && errno == EINTR) continue;
#endif
        // A file that shrank since it was opened ends the read short.
        if (got <= 0) return false;
        out += got;
        off += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

std::vector<std::uint8_t> ReadVersionBlock(const std::string& localPath) {
    // A version block lies in the first part of a real binary; nothing larger is examined.
    FileImage file(localPath, kMaxImageFile);
    // A file that cannot be opened and one without a block look the same to the caller.
    if (!file.IsOpen()) return {};
    return FindVersionBlock(file);
}

}  // namespace tk
