/*
 * Decides whether an ELF shared library matches a target machine and whether the tables a loader
 * follows stay within the file and its load segments, without loading it. CheckLibraryFile reads
 * the file into memory and hands it to CheckElfLibrary, which runs ElfCheck and turns its outcome
 * into a verdict. ElfCheck works in a fixed order, because later steps use members set by earlier
 * ones: header, program headers, sections, dynamic section, then the optional search for an entry
 * symbol. The first broken rule throws Refused, which CheckElfLibrary catches and reports as
 * Damaged; a missing entry is a separate verdict.
 */
#include "toolkit/version/ImageCheck.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tk {

namespace {

// Program header types and flags.
constexpr std::uint32_t kPtLoad = 1, kPtDynamic = 2, kPtPhdr = 6, kPtTls = 7;
constexpr std::uint32_t kPtGnuRelro = 0x6474E552, kPtGnuProperty = 0x6474E553;
constexpr std::uint32_t kPfX = 1;
// Section types.
constexpr std::uint32_t kShtStrtab = 3, kShtNobits = 8;

// Dynamic tags.
enum : std::uint64_t {
    kDtNull = 0,
    kDtNeeded = 1,
    kDtPltRelSz = 2,
    kDtHash = 4,
    kDtStrTab = 5,
    kDtSymTab = 6,
    kDtRela = 7,
    kDtRelaSz = 8,
    kDtRelaEnt = 9,
    kDtStrSz = 10,
    kDtSymEnt = 11,
    kDtInit = 12,
    kDtFini = 13,
    kDtSoname = 14,
    kDtRpath = 15,
    kDtRel = 17,
    kDtRelSz = 18,
    kDtRelEnt = 19,
    // The value under this tag is itself a tag, kDtRela or kDtRel, and tells which entry layout
    // the table at kDtJmpRel has.
    kDtPltRel = 20,
    kDtJmpRel = 23,
    kDtInitArray = 25,
    kDtFiniArray = 26,
    kDtInitArraySz = 27,
    kDtFiniArraySz = 28,
    kDtRunpath = 29,
    kDtPreinitArray = 32,
    kDtPreinitArraySz = 33,
    kDtRelrSz = 35,
    kDtRelr = 36,
    kDtRelrEnt = 37,
    kDtGnuHash = 0x6FFFFEF5,
    kDtVersym = 0x6FFFFFF0,
    kDtVerdef = 0x6FFFFFFC,
    kDtVerneed = 0x6FFFFFFE,
};

// Real libraries have a dozen program headers and some hundred dynamic entries; anything
// far beyond is refused rather than walked.
constexpr std::uint64_t kMaxProgramHeaders = 1024;
// Counts version names over a whole chain, so 65536 names pass and the next one is refused.
constexpr std::uint64_t kMaxVersionRecords = 1 << 16;

// Thrown inside the checker with what is wrong; the top level turns it into a verdict.
struct Refused {
    std::string reason;
};

// Being noreturn lets functions such as Map and DynString end in a refusal without a return value.
[[noreturn]] void Refuse(std::string reason) { throw Refused{std::move(reason)}; }

// Digits are taken from the low end and put in front, so 0x1C yields "c", then "1c". The do loop
// runs once even for zero, which gives "0x0".
std::string Hex(std::uint64_t v) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), kDigits[v & 0xF]);
        v >>= 4;
    } while (v);
    return "0x" + s;
}

// Clearing the lowest set bit leaves zero only when there was just one: 8 & 7 is 0, while 12 & 11
// is 8. Zero is excluded by the first test.
bool PowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// One program header in a common form: 32-bit fields are widened, so the later checks need not
// know the file's class.
struct Segment {
    std::uint32_t type = 0, flags = 0;
    std::uint64_t offset = 0, vaddr = 0, filesz = 0, memsz = 0, align = 0;
};

// Holds the state of one check. Addresses from the file are turned into file offsets by Map before
// their bytes are read, and members ending in Addr_ keep the address itself.
class ElfCheck {
public:
    ElfCheck(const ByteSource& src, const ElfTarget& target) : src_(src), wide_(target.wide), big_(target.bigEndian) {}

    // The order matters: Map needs the load segments from ProgramHeaders, and Exports needs the
    // hash table fields set by Dynamic. With a null entry *hasEntry is left untouched. A refusal
    // leaves by exception, so the steps after it do not run.
    void Run(const ElfTarget& target, const char* entry, bool* hasEntry) {
        Header(target);
        ProgramHeaders();
        SectionHeaders();
        Dynamic();
        if (entry) *hasEntry = Exports(entry);
    }

private:
    // --- reading ---------------------------------------------------------------------------

    bool FitsFile(std::uint64_t off, std::uint64_t n) const { return off <= src_.Size() && n <= src_.Size() - off; }

    // Reads `width` bytes, at most 8, and puts them together in the file's byte order, whatever
    // the order of the host. The bytes 34 12 give 0x1234 in a little-endian file and 0x3412 in a
    // big-endian one.
    std::uint64_t Get(std::uint64_t off, int width) const {
        std::uint8_t b[8];
        if (!src_.Read(off, b, static_cast<std::size_t>(width)))
            Refuse("cannot read " + std::to_string(width) + " bytes at file offset " + Hex(off));
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i) v |= std::uint64_t{b[big_ ? width - 1 - i : i]} << (8 * i);
        return v;
    }
    std::uint64_t Word(std::uint64_t off) const { return Get(off, wide_ ? 8 : 4); }
    int WordSize() const { return wide_ ? 8 : 4; }

    // The file offset of `n` bytes at address `vaddr`, which must lie in the part of one
    // load segment that comes from the file.
    std::uint64_t Map(std::uint64_t vaddr, std::uint64_t n, const char* what) const {
        // The distance into the segment is the same in memory and in the file: with a segment at
        // address 0x2000 and offset 0x1000, address 0x2010 maps to offset 0x1010.
        if (const Segment* s = FileBacked(vaddr, n)) return s->offset + (vaddr - s->vaddr);
        Refuse(std::string(what) + " at " + Hex(vaddr) + " (" + std::to_string(n) +
               " bytes) lies outside the file's load segments");
    }
    // Compares by subtraction, since vaddr + n could wrap around for values taken from the file.
    // The whole range must fit one segment; a range over two neighbours gives null, as they need
    // not be adjacent in the file. Zero bytes exactly at a segment's end still pass.
    const Segment* FileBacked(std::uint64_t vaddr, std::uint64_t n) const {
        for (const Segment& s : loads_)
            if (vaddr >= s.vaddr && vaddr - s.vaddr <= s.filesz && n <= s.filesz - (vaddr - s.vaddr)) return &s;
        return nullptr;
    }
    // Whether `n` bytes at `vaddr` lie in the memory of one load segment (file part or not).
    bool InMemory(std::uint64_t vaddr, std::uint64_t n) const {
        for (const Segment& s : loads_)
            if (vaddr >= s.vaddr && vaddr - s.vaddr <= s.memsz && n <= s.memsz - (vaddr - s.vaddr)) return true;
        return false;
    }
    // Asks for one file-backed byte, so an address just past the end, or in the zero-filled tail
    // of a segment, does not count as code.
    bool InCode(std::uint64_t vaddr) const {
        const Segment* s = FileBacked(vaddr, 1);
        return s && (s->flags & kPfX);
    }

    // --- the parts -------------------------------------------------------------------------

    void Header(const ElfTarget& target) {
        std::uint8_t ident[16];
        if (!src_.Read(0, ident, sizeof ident)) Refuse("too short for an ELF header");
        if (ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F') Refuse("not an ELF file");
        if (ident[4] != (wide_ ? 2 : 1)) Refuse(std::string("not a ") + (wide_ ? "64" : "32") + "-bit ELF file");
        if (ident[5] != (big_ ? 2 : 1)) Refuse(std::string("not a ") + (big_ ? "big" : "little") + "-endian ELF file");
        if (ident[6] != 1) Refuse("unknown ELF version");
        // 0 is the plain System V ABI and 3 the GNU/Linux one; Linux libraries carry either.
        if (ident[7] != 0 && ident[7] != 3) Refuse("ELF file for another operating system");
        const std::uint64_t ehsize = wide_ ? 64 : 52;
        // With this passed, the fixed header fields below can be read without a bounds check for
        // each.
        if (!FitsFile(0, ehsize)) Refuse("too short for an ELF header");
        if (Get(16, 2) != 3) Refuse("not a shared library");
        // A target machine of 0 accepts a library for whatever machine.
        if (target.machine && Get(18, 2) != target.machine) Refuse("built for another machine");
        if (Get(20, 4) != 1) Refuse("unknown ELF version");
        // Three address-sized fields stand before the 2-byte counts, so positions differ by class:
        // the program header offset is at 0x20 in a 64-bit file and at 0x1C in a 32-bit one.
        phoff_ = Word(wide_ ? 0x20 : 0x1C);
        shoff_ = Word(wide_ ? 0x28 : 0x20);
        if (Get(wide_ ? 0x34 : 0x28, 2) != ehsize) Refuse("wrong ELF header size");
        phentsize_ = Get(wide_ ? 0x36 : 0x2A, 2);
        phnum_ = Get(wide_ ? 0x38 : 0x2C, 2);
        shentsize_ = Get(wide_ ? 0x3A : 0x2E, 2);
        shnum_ = Get(wide_ ? 0x3C : 0x30, 2);
        shstrndx_ = Get(wide_ ? 0x3E : 0x32, 2);
        if (phentsize_ != (wide_ ? 56u : 32u)) Refuse("wrong program header size");
    }

    void ProgramHeaders() {
        if (phnum_ == 0) Refuse("no program headers");
        if (phnum_ > kMaxProgramHeaders) Refuse("too many program headers");
        // The product cannot overflow: there are at most 1024 headers here, and Header has fixed
        // the entry size at 56 or 32 bytes.
        if (!FitsFile(phoff_, phnum_ * phentsize_)) Refuse("program header table lies past the end of the file");
        std::vector<Segment> all;
        for (std::uint64_t i = 0; i < phnum_; ++i) {
            const std::uint64_t h = phoff_ + i * phentsize_;
            Segment s;
            s.type = static_cast<std::uint32_t>(Get(h, 4));
            if (wide_) {
                // The 64-bit layout has the flags right after the type, to keep the 8-byte fields
                // aligned; the 32-bit layout has them after the sizes. The physical address is
                // skipped in both.
                s.flags = static_cast<std::uint32_t>(Get(h + 4, 4));
                s.offset = Get(h + 8, 8), s.vaddr = Get(h + 16, 8), s.filesz = Get(h + 32, 8);
                s.memsz = Get(h + 40, 8), s.align = Get(h + 48, 8);
            } else {
                s.offset = Get(h + 4, 4), s.vaddr = Get(h + 8, 4), s.filesz = Get(h + 16, 4);
                s.memsz = Get(h + 20, 4), s.flags = static_cast<std::uint32_t>(Get(h + 24, 4)),
                s.align = Get(h + 28, 4);
            }
            const std::string name = "segment " + std::to_string(i);
            if (!FitsFile(s.offset, s.filesz))
                Refuse(name + " (file offset " + Hex(s.offset) + ", " + std::to_string(s.filesz) +
                       " bytes) extends past the end of the file (" + std::to_string(src_.Size()) + " bytes)");
            // Because of this rule, a range that FileBacked accepts also passes InMemory.
            if (s.filesz > s.memsz) Refuse(name + " holds more file bytes than memory");
            // vaddr + memsz may reach this limit but not pass it, so the end of a segment can be
            // computed without wrapping.
            const std::uint64_t addressLimit = wide_ ? ~std::uint64_t{0} : 0xFFFFFFFFu;
            if (s.vaddr > addressLimit || s.memsz > addressLimit - s.vaddr)
                Refuse(name + " wraps around the address space");
            if (s.type == kPtLoad) {
                if (s.align > 1 && !PowerOfTwo(s.align)) Refuse(name + " has an alignment that is not a power of two");
                // Files are mapped in whole pages, so both must have the same position within the
                // alignment: offset 0x1234 and address 0x3234 agree modulo 0x1000, both leaving
                // 0x234.
                if (s.align > 1 && s.offset % s.align != s.vaddr % s.align)
                    Refuse(name + " has file offset and address that disagree modulo its alignment");
                if (!loads_.empty()) {
                    const Segment& last = loads_.back();
                    // Must come before the overlap test, whose unsigned subtraction would wrap for
                    // a lower address. A segment that begins exactly where the last one ends is
                    // accepted.
                    if (s.vaddr < last.vaddr) Refuse(name + " is out of address order");
                    if (s.vaddr - last.vaddr < last.memsz) Refuse(name + " overlaps the load segment before it");
                }
                loads_.push_back(s);
            }
            all.push_back(s);
        }
        if (loads_.empty()) Refuse("no load segments");
        int dynamics = 0;
        // A second pass, because headers of other types may stand before the load segments they
        // have to lie in.
        for (std::size_t i = 0; i < all.size(); ++i) {
            const Segment& s = all[i];
            const std::string name = "segment " + std::to_string(i);
            switch (s.type) {
            case kPtDynamic:
                ++dynamics;
                // Kept for Dynamic, which runs later; the count below makes sure that there is
                // exactly one.
                dynamic_ = s;
                [[fallthrough]];
            case kPtPhdr:
            case kPtGnuProperty: {
                // The loader reads these from memory, so the bytes mapped there must be the
                // very bytes the header points at.
                const Segment* load = FileBacked(s.vaddr, s.filesz);
                if (!load || load->offset + (s.vaddr - load->vaddr) != s.offset)
                    Refuse(name + " does not lie inside a load segment");
                break;
            }
            case kPtTls:
                if (!FileBacked(s.vaddr, s.filesz)) Refuse(name + " (thread data) does not lie inside a load segment");
                break;
            case kPtGnuRelro:
                // Tested against memory and not file bytes, because the protected range may reach
                // into the zero-filled part of a segment.
                if (!InMemory(s.vaddr, s.memsz))
                    Refuse(name + " (read-only after relocation) lies outside the load segments");
                break;
            default: break;
            }
        }
        if (dynamics == 0) Refuse("no dynamic section");
        if (dynamics > 1) Refuse("more than one dynamic section");
    }

    void SectionHeaders() {
        if (shoff_ == 0 && shnum_ == 0) return;  // a library may do without sections
        if (shentsize_ != (wide_ ? 64u : 40u)) Refuse("wrong section header size");
        const std::uint64_t fSize = wide_ ? 32 : 20, fLink = wide_ ? 40 : 24, fOffset = wide_ ? 24 : 16;
        // The first header must be readable before the extended numbering below can be taken from
        // it.
        if (!FitsFile(shoff_, shentsize_)) Refuse("section header table lies past the end of the file");
        std::uint64_t count = shnum_, names = shstrndx_;
        // Extended numbering: the real values stand in the first section header.
        if (count == 0) count = Word(shoff_ + fSize);
        if (names == 0xFFFF) names = Get(shoff_ + fLink, 4);
        // The division comes first so that the product cannot overflow: a count that passes it
        // gives a table no larger than the file.
        if (count > src_.Size() / shentsize_ || !FitsFile(shoff_, count * shentsize_))
            Refuse("section header table lies past the end of the file");
        if (names == 0 || names >= count) Refuse("section name table index out of range");
        // Starts at 1, because header 0 describes no section and only carries the extended
        // numbers.
        for (std::uint64_t i = 1; i < count; ++i) {
            const std::uint64_t h = shoff_ + i * shentsize_;
            const std::uint32_t type = static_cast<std::uint32_t>(Get(h + 4, 4));
            if (i == names && type != kShtStrtab) Refuse("section name table is not a string table");
            // Sections without file contents, such as zero-initialised data, may have an offset
            // and size that do not fit the file. The name table test stands above this, so an
            // unused header cannot serve as the name table.
            if (type == kShtNobits || type == 0) continue;
            if (!FitsFile(Word(h + fOffset), Word(h + fSize)))
                Refuse("section " + std::to_string(i) + " extends past the end of the file");
        }
    }

    // A string of the dynamic string table: its offset must be inside, with an end.
    std::string DynString(std::uint64_t off, const char* what) const {
        // Needs strtab_ and strsz_ from Dynamic, which has mapped the whole table, so the loop
        // below stays inside it. Callers that ignore the result call it for its refusals. An empty
        // string is accepted.
        if (off >= strsz_) Refuse(std::string(what) + " names a string outside the string table");
        std::string s;
        for (std::uint64_t at = strtab_ + off; at < strtab_ + strsz_; ++at) {
            const char c = static_cast<char>(Get(at, 1));
            if (c == '\0') return s;
            s.push_back(c);
        }
        Refuse(std::string(what) + " names a string without an end");
    }

    // Collects the entries first, since tags may come in nearly any order, then checks them by
    // dependency: string table, symbol hash table (which gives symCount_), symbol table, versions,
    // relocations, arrays and version records.
    void Dynamic() {
        const std::uint64_t entSize = wide_ ? 16 : 8;
        const std::uint64_t base = Map(dynamic_.vaddr, dynamic_.filesz, "the dynamic section");
        std::vector<std::pair<std::uint64_t, std::uint64_t>> entries;
        bool ended = false;
        for (std::uint64_t at = 0; at + entSize <= dynamic_.filesz; at += entSize) {
            const std::uint64_t tag = Word(base + at), val = Word(base + at + WordSize());
            // The null entry ends the list, and what follows it is ignored. A table that fills the
            // segment without one is refused below.
            if (tag == kDtNull) {
                ended = true;
                break;
            }
            entries.emplace_back(tag, val);
        }
        if (!ended) Refuse("the dynamic section has no end");
        // Looks a tag up and leaves *v as it was when the tag is missing, so the result must be
        // tested before the value is used.
        auto value = [&](std::uint64_t tag, std::uint64_t* v) {
            for (const auto& [t, val] : entries)
                if (t == tag) return *v = val, true;
            return false;
        };

        std::uint64_t v = 0;
        if (!value(kDtStrTab, &strtabAddr_) || !value(kDtStrSz, &strsz_)) Refuse("no dynamic string table");
        strtab_ = Map(strtabAddr_, strsz_, "the dynamic string table");
        if (!value(kDtSymTab, &symtabAddr_)) Refuse("no dynamic symbol table");
        symSize_ = wide_ ? 24 : 16;
        if (value(kDtSymEnt, &v) && v != symSize_) Refuse("wrong dynamic symbol size");
        // The GNU table is preferred when both exist. Either function sets symCount_, which the
        // symbol table check below depends on, as the dynamic section itself does not give the
        // number of symbols.
        if (value(kDtGnuHash, &v))
            GnuHashTable(v);
        else if (value(kDtHash, &v))
            SysvHashTable(v);
        else
            Refuse("no symbol hash table");
        Map(symtabAddr_, symCount_ * symSize_, "the dynamic symbol table");

        for (const auto& [tag, val] : entries) {
            switch (tag) {
            case kDtNeeded: DynString(val, "a needed library"); break;
            case kDtSoname: DynString(val, "the library name"); break;
            case kDtRpath:
            case kDtRunpath: DynString(val, "the library search path"); break;
            case kDtInit:
            case kDtFini:
                if (!InCode(val)) Refuse("an initialisation or finalisation function lies outside the code");
                break;
            default: break;
            }
        }
        // A rela entry has three words (address, info, addend) and a rel entry two: 24 and 16
        // bytes in a 64-bit file, 12 and 8 in a 32-bit one.
        const std::uint64_t relaSize = wide_ ? 24 : 12, relSize = wide_ ? 16 : 8;
        if (value(kDtRelaEnt, &v) && v != relaSize) Refuse("wrong relocation entry size");
        if (value(kDtRelEnt, &v) && v != relSize) Refuse("wrong relocation entry size");
        if (value(kDtRelrEnt, &v) && v != static_cast<std::uint64_t>(WordSize())) Refuse("wrong relocation entry size");
        std::uint64_t addr = 0, size = 0;
        // Before the relocations, which look up the versions of their symbols.
        if (value(kDtVersym, &versymAddr_)) {
            haveVersym_ = true;
            Map(versymAddr_, symCount_ * 2, "the symbol version table");
        }
        if (value(kDtRela, &addr) && value(kDtRelaSz, &size)) Relocations(addr, size, relaSize, "relocations");
        if (value(kDtRel, &addr) && value(kDtRelSz, &size)) Relocations(addr, size, relSize, "relocations");
        if (value(kDtJmpRel, &addr)) {
            std::uint64_t kind = 0;
            // The kind decides the entry size, so this table cannot be walked without it.
            if (!value(kDtPltRelSz, &size) || !value(kDtPltRel, &kind) || (kind != kDtRela && kind != kDtRel))
                Refuse("incomplete description of the function relocations");
            Relocations(addr, size, kind == kDtRela ? relaSize : relSize, "function relocations");
        }
        if (value(kDtRelr, &addr) && value(kDtRelrSz, &size)) RelativeRelocations(addr, size);
        for (auto [arrayTag, sizeTag] :
             {std::pair{kDtInitArray, kDtInitArraySz}, std::pair{kDtFiniArray, kDtFiniArraySz},
              std::pair{kDtPreinitArray, kDtPreinitArraySz}}) {
            if (!value(arrayTag, &addr)) continue;
            // The arrays hold function addresses of one word each, so a size of 12 is refused in a
            // 64-bit file.
            if (!value(sizeTag, &size) || size % WordSize()) Refuse("an initialisation array has no proper size");
            Map(addr, size, "an initialisation array");
        }
        if (value(kDtVerneed, &addr)) VersionRecords(addr, true);
        if (value(kDtVerdef, &addr)) VersionRecords(addr, false);
    }

    // The GNU hash table: its header, Bloom filter, buckets and every chain, which together
    // also give the number of symbols.
    void GnuHashTable(std::uint64_t addr) {
        const std::uint64_t head = Map(addr, 16, "the symbol hash table");
        gnuBuckets_ = Get(head, 4), gnuSymOffset_ = Get(head + 4, 4), gnuBloomWords_ = Get(head + 8, 4);
        gnuShift_ = Get(head + 12, 4);
        // The shift applies to a 32-bit hash.
        if (gnuBuckets_ == 0 || !PowerOfTwo(gnuBloomWords_) || gnuShift_ >= 32) Refuse("malformed symbol hash table");
        // The filter words are address-sized, the buckets 4 bytes. A 64-bit file with 2 filter
        // words and 3 buckets has 2 * 8 + 3 * 4 = 28 bytes here, so the chains begin 44 bytes
        // after the table's start.
        const std::uint64_t tables = gnuBloomWords_ * WordSize() + gnuBuckets_ * 4;
        gnuBloom_ = Map(addr + 16, tables, "the symbol hash table");
        gnuBucket_ = gnuBloom_ + gnuBloomWords_ * WordSize();
        // Kept as an address, because the length of the chains is not stored; each link is mapped
        // when it is read.
        gnuChainAddr_ = addr + 16 + tables;
        gnu_ = true;
        // Symbols below this index are not in the hash table, yet they are counted. If all buckets
        // are empty, this is the result.
        symCount_ = gnuSymOffset_;
        for (std::uint64_t b = 0; b < gnuBuckets_; ++b) {
            std::uint64_t i = Get(gnuBucket_ + 4 * b, 4);
            if (i == 0) continue;
            // A lower index would make i - gnuSymOffset_ wrap around in the chain lookup.
            if (i < gnuSymOffset_) Refuse("malformed symbol hash table");
            for (;; ++i) {
                const std::uint64_t link =
                    Get(Map(gnuChainAddr_ + 4 * (i - gnuSymOffset_), 4, "a symbol hash chain"), 4);
                // The lowest bit marks the last link of a chain. Without such a bit the index
                // grows until Map refuses, so the loop ends either way.
                if (link & 1) break;
            }
            // A chain that starts at symbol 7 and ends at its third link stops with i = 9, so
            // there are at least 10 symbols.
            symCount_ = std::max(symCount_, i + 1);
        }
    }

    void SysvHashTable(std::uint64_t addr) {
        const std::uint64_t head = Map(addr, 8, "the symbol hash table");
        sysvBuckets_ = Get(head, 4);
        // This table has one chain entry for each symbol, so the chain count is also the symbol
        // count.
        symCount_ = Get(head + 4, 4);
        if (sysvBuckets_ == 0) Refuse("malformed symbol hash table");
        sysv_ = Map(addr + 8, (sysvBuckets_ + symCount_) * 4, "the symbol hash table");
    }

    void Relocations(std::uint64_t addr, std::uint64_t size, std::uint64_t entSize, const char* what) {
        if (size % entSize) Refuse(std::string(what) + ": table size is not a whole number of entries");
        const std::uint64_t table = Map(addr, size, what);
        for (std::uint64_t at = 0; at < size; at += entSize) {
            const std::uint64_t where = Word(table + at), info = Word(table + at + WordSize());
            // The symbol index is the upper part of the info word: 0x0000000500000007 in a 64-bit
            // file and 0x507 in a 32-bit one both name symbol 5.
            const std::uint64_t sym = wide_ ? info >> 32 : info >> 8;
            // File backing is not asked for, since a relocation may fill a word in
            // zero-initialised memory.
            if (!InMemory(where, static_cast<std::uint64_t>(WordSize())))
                Refuse(std::string(what) + ": one writes at " + Hex(where) + ", outside the load segments");
            // Index 0 means that the relocation uses no symbol.
            if (sym != 0) Symbol(sym, what);
        }
    }

    // A symbol that a relocation names: the loader reads its record, name and version. The
    // hash table counts only the symbols it holds, so others are checked one by one.
    std::uint64_t Symbol(std::uint64_t index, const std::string& what) const {
        const std::uint64_t s = Map(symtabAddr_ + index * symSize_, symSize_, (what + ": a symbol").c_str());
        if (Get(s, 4) >= strsz_) Refuse(what + ": a symbol's name lies outside the string table");
        if (haveVersym_) Map(versymAddr_ + 2 * index, 2, (what + ": a symbol's version").c_str());
        return s;
    }

    // Packed relative relocations: an address, then bitmaps of the words after it.
    void RelativeRelocations(std::uint64_t addr, std::uint64_t size) {
        // The lowest bit of an entry tells a bitmap from an address, which leaves 63 or 31 bits
        // for words.
        const std::uint64_t word = static_cast<std::uint64_t>(WordSize()), bits = word * 8 - 1;
        if (size % word) Refuse("relative relocations: table size is not a whole number of entries");
        const std::uint64_t table = Map(addr, size, "relative relocations");
        std::uint64_t next = 0;
        bool haveBase = false;
        for (std::uint64_t at = 0; at < size; at += word) {
            const std::uint64_t e = Word(table + at);
            if ((e & 1) == 0) {
                if (!InMemory(e, word)) Refuse("relative relocations: one writes outside the load segments");
                // A bitmap describes the words after the address. In a 64-bit file, address 0x1000
                // sets next to 0x1008; the bitmap 0xB then marks 0x1008 and 0x1018, and next moves
                // on by 63 * 8 bytes to 0x1200.
                next = e + word;
                haveBase = true;
                continue;
            }
            if (!haveBase) Refuse("relative relocations: a bitmap without an address");
            for (std::uint64_t bit = 0; bit < bits; ++bit)
                if ((e >> (bit + 1)) & 1)
                    if (!InMemory(next + bit * word, word))
                        Refuse("relative relocations: one writes outside the load segments");
            next += bits * word;
        }
    }

    // The chains of needed or defined versions that the loader walks at load time: records
    // linked by their next offsets, each with its names (for a needed library, all linked by
    // their own next offsets; for a defined version, the first one).
    void VersionRecords(std::uint64_t addr, bool needed) {
        const std::uint64_t recordSize = needed ? 16 : 20, auxSize = needed ? 16 : 8;
        const std::string what = needed ? "the needed versions" : "the defined versions";
        std::uint64_t records = 0;
        for (std::uint64_t rec = addr;;) {
            const std::uint64_t r = Map(rec, recordSize, what.c_str());
            if (Get(r, 2) != 1) Refuse(what + " have an unknown version");
            if (needed) DynString(Get(r + 4, 4), "a needed version's library");
            // Offsets to the names count from the start of their record, while the next offsets
            // count from the entry that holds them.
            std::uint64_t aux = rec + Get(r + (needed ? 8 : 12), 4);
            for (;;) {
                // The count runs on over all records of the chain, which also bounds the work when
                // many records share the same names.
                if (++records > kMaxVersionRecords) Refuse(what + " do not end");
                const std::uint64_t a = Map(aux, auxSize, what.c_str());
                DynString(Get(a + (needed ? 8 : 0), 4), "a version name");
                const std::uint64_t auxNext = needed ? Get(a + 12, 4) : 0;
                if (auxNext == 0) break;
                aux += auxNext;
            }
            const std::uint64_t next = Get(r + (needed ? 12 : 16), 4);
            if (next == 0) break;
            rec += next;
        }
    }

    // --- the entry -------------------------------------------------------------------------

    // Whether symbol `index` is a defined, visible function named `name` inside the code.
    bool IsEntry(std::uint64_t index, const char* name) const {
        // Maps the symbol's record first, so the fields below can be read directly.
        const std::uint64_t s = Symbol(index, "the symbol hash table");
        const std::uint64_t nameOff = Get(s, 4);
        // The 64-bit record has info and section index before the value, the 32-bit record after
        // value and size.
        const std::uint64_t info = Get(s + (wide_ ? 4 : 12), 1), shndx = Get(s + (wide_ ? 6 : 14), 2);
        const std::uint64_t value = Word(s + (wide_ ? 8 : 4));
        const std::size_t len = std::strlen(name);
        // Room for the terminating zero is included, as the comparison below covers it; that is
        // what keeps "foo" from matching "foobar".
        if (nameOff >= strsz_ || strsz_ - nameOff < len + 1) return false;
        for (std::size_t k = 0; k <= len; ++k)
            if (static_cast<char>(Get(strtab_ + nameOff + k, 1)) != name[k]) return false;
        // Info packs two numbers: 0x12 is binding 1 (global) and type 2 (function). Binding 2 is
        // weak and also counts; section index 0 means the symbol is only referenced here.
        const std::uint64_t bind = info >> 4, type = info & 0xF;
        return shndx != 0 && type == 2 /* function */ && (bind == 1 || bind == 2) && InCode(value);
    }

    // Finds the name as a loader would, through the hash table chosen in Dynamic, so a symbol that
    // is in the symbol table but not in the hash table is not found.
    bool Exports(const char* name) const {
        if (gnu_) {
            // The hash wraps at 32 bits. For "a" it is 5381 * 33 + 97 = 177670.
            std::uint32_t h = 5381;
            for (const char* p = name; *p; ++p) h = h * 33 + static_cast<unsigned char>(*p);
            const std::uint64_t bits = static_cast<std::uint64_t>(WordSize()) * 8;
            // The word count is a power of two, so the mask acts as a modulo. With 64-bit words
            // and 2 filter words, hash 177670 gives 177670 / 64 = 2776, thus word 0, and bit
            // 177670 % 64 = 6.
            const std::uint64_t word = Get(gnuBloom_ + ((h / bits) & (gnuBloomWords_ - 1)) * WordSize(), WordSize());
            const std::uint64_t mask =
                (std::uint64_t{1} << (h % bits)) | (std::uint64_t{1} << ((h >> gnuShift_) % bits));
            // A clear bit proves that the name is absent; two set bits only make it possible, so
            // the chain is still searched.
            if ((word & mask) != mask) return false;
            std::uint64_t i = Get(gnuBucket_ + 4 * (h % gnuBuckets_), 4);
            if (i == 0) return false;
            for (;; ++i) {
                const std::uint64_t link =
                    Get(Map(gnuChainAddr_ + 4 * (i - gnuSymOffset_), 4, "a symbol hash chain"), 4);
                // The lowest bit of a stored hash is used as the end mark, so both sides are
                // compared with it set. The end test comes after this, or the last symbol of a
                // chain would be missed.
                if ((link | 1) == (h | 1u) && IsEntry(i, name)) return true;
                if (link & 1) return false;
            }
        }
        // The System V hash: the top four bits are folded into bits 4 to 7 and cleared, so the
        // value stays below 2^28. For "ab" it is 97 * 16 + 98 = 1650.
        std::uint32_t h = 0;
        for (const char* p = name; *p; ++p) {
            h = (h << 4) + static_cast<unsigned char>(*p);
            const std::uint32_t g = h & 0xF0000000u;
            if (g) h ^= g >> 24;
            h &= ~g;
        }
        std::uint64_t i = Get(sysv_ + 4 * (h % sysvBuckets_), 4);
        for (std::uint64_t steps = 0; i != 0; ++steps) {
            // A chain may link back to itself, so the steps are limited by the number of symbols;
            // the index test keeps the next read inside the chain array.
            if (steps > symCount_ || i >= symCount_) Refuse("malformed symbol hash table");
            if (IsEntry(i, name)) return true;
            // The chain array follows the buckets and is indexed by symbol number; 0 ends the
            // chain.
            i = Get(sysv_ + 4 * (sysvBuckets_ + i), 4);
        }
        return false;
    }

    // Only a reference, so the source must outlive the checker.
    const ByteSource& src_;
    const bool wide_, big_;
    std::uint64_t phoff_ = 0, shoff_ = 0, phentsize_ = 0, phnum_ = 0, shentsize_ = 0, shnum_ = 0, shstrndx_ = 0;
    // In ascending address order and without overlap, as ProgramHeaders enforces.
    std::vector<Segment> loads_;
    Segment dynamic_;
    // strtab_ is the file offset that belongs to strtabAddr_; strsz_ bounds the name offsets.
    std::uint64_t strtabAddr_ = 0, strtab_ = 0, strsz_ = 0, symtabAddr_ = 0, symSize_ = 0, symCount_ = 0;
    bool gnu_ = false;
    std::uint64_t gnuBuckets_ = 0, gnuSymOffset_ = 0, gnuBloomWords_ = 0, gnuShift_ = 0;
    // The filter and buckets are file offsets, the chains an address.
    std::uint64_t gnuBloom_ = 0, gnuBucket_ = 0, gnuChainAddr_ = 0;
    std::uint64_t sysvBuckets_ = 0, sysv_ = 0;
    bool haveVersym_ = false;
    std::uint64_t versymAddr_ = 0;
};

}  // namespace

// Describes the build of the running program: word size, byte order and ELF machine number. On an
// architecture not listed, machine keeps its initial value from ElfTarget.
ElfTarget NativeElfTarget() {
    ElfTarget t;
    t.wide = sizeof(void*) == 8;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    t.bigEndian = true;
#endif
#if defined(__x86_64__)
    t.machine = 62;
#elif defined(__i386__)
    t.machine = 3;
#elif defined(__aarch64__)
    t.machine = 183;
#elif defined(__arm__)
    t.machine = 40;
#elif defined(__riscv)
    t.machine = 243;
#elif defined(__powerpc64__)
    t.machine = 21;
#elif defined(__s390x__)
    t.machine = 22;
#elif defined(__loongarch__)
    t.machine = 258;
#endif
    return t;
}

// Only refusals become a Damaged verdict; other exceptions, such as a failed allocation, pass
// through to the caller. A null entry skips the export test, so NoEntry cannot result.
ImageVerdict CheckElfLibrary(const ByteSource& image, const ElfTarget& target, const char* entry) {
    ImageVerdict verdict;
    bool hasEntry = false;
    try {
        ElfCheck(image, target).Run(target, entry, &hasEntry);
    } catch (const Refused& r) {
        verdict.kind = ImageVerdict::Damaged;
        verdict.reason = r.reason;
        return verdict;
    }
    if (entry && !hasEntry) {
        verdict.kind = ImageVerdict::NoEntry;
        verdict.reason = std::string("does not export ") + entry;
        return verdict;
    }
    verdict.kind = ImageVerdict::Sound;
    return verdict;
}

// A file that cannot be opened or read is reported as Damaged, with the reason in the verdict.
ImageVerdict CheckLibraryFile(const std::string& localPath, const char* entry) {
    FileImage file(localPath, kMaxLibraryFile);
    if (!file.IsOpen()) return {ImageVerdict::Damaged, file.Problem()};
#if defined(_WIN32) || defined(__APPLE__)
    // PE and Mach-O images are left to the system loader.
    (void)entry;
    // On these systems Sound means only that the file could be opened; neither its contents nor
    // the entry has been looked at.
    return {ImageVerdict::Sound, {}};
#else
    // Read whole: the checks visit the tables many times over, and a library is small.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
    if (!file.Read(0, bytes.data(), bytes.size())) return {ImageVerdict::Damaged, "could not be read"};
    // The buffer lives until the function returns, so it outlasts the source that is built on it.
    return CheckElfLibrary(MemorySource(bytes.data(), bytes.size()), NativeElfTarget(), entry);
#endif
}

}  // namespace tk
