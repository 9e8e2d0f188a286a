/*
 * Checks that the library checker accepts real ELF libraries, gives the fitting reason for each
 * kind of damage, and returns an answer for arbitrary bytes. Most tests load a built library into
 * an elfedit::Image, patch or cut a copy of it, and pass the bytes to Check, which runs
 * CheckElfLibrary on memory. The last test goes through CheckLibraryFile instead, to cover what
 * depends on the kind and size of a file on disk. The edits assume 64-bit little-endian ELF, so
 * the tests that make them are skipped on other targets.
 */
#include "toolkit/version/ImageCheck.h"

#include <cstdio>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/TestUtil.h"
#include "toolkit/version/ElfEdit.h"

namespace {

using elfedit::Image;

Image Library() { return Image{testutil::ReadFile(VERTEST_PLUGIN)}; }

// The source is built over the image's own bytes, so the image must stay alive and unchanged
// during the check. The default entry is a name the test plug-in exports, which leaves the image
// itself as the only cause of a bad verdict.
tk::ImageVerdict Check(const Image& image, const char* entry = "vertest_stub") {
    tk::MemorySource src(image.b.data(), image.b.size());
    return tk::CheckElfLibrary(src, tk::NativeElfTarget(), entry);
}

bool NativeIsElf64LittleEndian() {
    const tk::ElfTarget t = tk::NativeElfTarget();
    // Machine 0 is ELF's value for no machine, so a target without a known machine number also
    // skips the tests.
    return t.wide && !t.bigEndian && t.machine != 0;
}

}  // namespace

TEST(ImageCheck, ARealLibraryIsSoundAndItsExportsAreFound) {
    if (!NativeIsElf64LittleEndian()) GTEST_SKIP() << "the test libraries are not 64-bit little-endian ELF";
    const Image lib = Library();
    EXPECT_EQ(Check(lib).kind, tk::ImageVerdict::Sound) << Check(lib).reason;
    // With a null entry no export is asked for, and the verdict rests on the structure alone.
    EXPECT_EQ(Check(lib, nullptr).kind, tk::ImageVerdict::Sound);
    // A library that lacks the entry gets a kind of its own, distinct from Damaged: the file is
    // well formed but not the one wanted.
    const tk::ImageVerdict missing = Check(lib, "Report");
    EXPECT_EQ(missing.kind, tk::ImageVerdict::NoEntry);
    EXPECT_EQ(missing.reason, "does not export Report");
    // A name that is only a prefix of an export, and a name that is not a function.
    EXPECT_EQ(Check(lib, "vertest_stu").kind, tk::ImageVerdict::NoEntry);
    EXPECT_EQ(Check(lib, "").kind, tk::ImageVerdict::NoEntry);
    // A library with only the SysV hash table.
    const Image sysv{testutil::ReadFile(VERTEST_SYSV)};
    // DynValue returns 0 for an absent tag. These two lines prove that the fixture has the SysV
    // table (tag 4) and no GNU one (0x6FFFFEF5), so the lookups below really go through the SysV
    // table.
    ASSERT_NE(sysv.DynValue(4), 0u);
    ASSERT_EQ(sysv.DynValue(0x6FFFFEF5), 0u);
    EXPECT_EQ(Check(sysv).kind, tk::ImageVerdict::Sound) << Check(sysv).reason;
    EXPECT_EQ(Check(sysv, "Report").kind, tk::ImageVerdict::NoEntry);
    EXPECT_EQ(Check(sysv, "vertest_stu").kind, tk::ImageVerdict::NoEntry);
}

// Each damage the loader would trip over, made in a real library: refused with its reason.
TEST(ImageCheck, RefusesEveryDamageTheLoaderWouldTripOver) {
    if (!NativeIsElf64LittleEndian()) GTEST_SKIP() << "the test libraries are not 64-bit little-endian ELF";
    const Image lib = Library();
    // Both are indexes into the program header table, with -1 for not found, and the cases below
    // use them without further checks.
    const int last = lib.LastLoad(), dyn = lib.Find(2);
    // Above 0, not just found: the overlap case edits header last - 1, so a header must come
    // before the last load segment.
    ASSERT_GT(last, 0);
    ASSERT_GE(dyn, 0);
    // The cases derive their bad values from these. A program header table moved to size - 100
    // starts inside the file, but two headers of 56 bytes need 112 and run past its end.
    const std::uint64_t size = lib.b.size(), align = lib.P(last, Image::pAlign);
    struct Case {
        const char* name;
        // Edits a copy in place. DynValue gives the offset of an entry's value, so a case that
        // removes an entry overwrites the tag 8 bytes before it with 21, a tag other than the one
        // looked up.
        std::function<void(Image&)> damage;
        const char* reason;  // a part of the reason given
    };
    // Each case must get past the other checks to reach its own. "Load segment past the end" moves
    // the offset by a whole multiple of the alignment, so offset and address still agree and only
    // the file size is exceeded; adding 8 instead breaks that agreement. In "machine", 183 + 62 -
    // machine turns 62 into 183 and 183 into 62, and since 245 is odd the result can never equal
    // the native number.
    const Case cases[] = {
        {"magic", [](Image& e) { e.b[1] = 'X'; }, "not an ELF file"},
        {"class", [](Image& e) { e.b[4] = 1; }, "not a 64-bit ELF file"},
        {"byte order", [](Image& e) { e.b[5] = 2; }, "not a little-endian ELF file"},
        {"ident version", [](Image& e) { e.b[6] = 0; }, "unknown ELF version"},
        {"os abi", [](Image& e) { e.b[7] = 9; }, "another operating system"},
        {"too short", [](Image& e) { e.b.resize(40); }, "too short for an ELF header"},
        {"executable", [](Image& e) { e.Set(Image::kType, 2, 2); }, "not a shared library"},
        {"machine", [](Image& e) { e.Set(Image::kMachine, 2, 183 + 62 - tk::NativeElfTarget().machine); },
         "built for another machine"},
        {"program header size", [](Image& e) { e.Set(Image::kPhentsize, 2, 55); }, "wrong program header size"},
        {"no program headers", [](Image& e) { e.Set(Image::kPhnum, 2, 0); }, "no program headers"},
        {"program headers past the end", [=](Image& e) { e.Set(Image::kPhoff, 8, size - 100); },
         "program header table lies past the end"},
        {"file cut inside a load segment",
         [=](Image& e) { e.b.resize(e.P(last, Image::pOffset) + e.P(last, Image::pFilesz) / 2); },
         "extends past the end of the file"},
        {"load segment past the end",
         [=](Image& e) { e.SetP(last, Image::pOffset, e.P(last, Image::pOffset) + (size / align + 1) * align); },
         "extends past the end of the file"},
        {"file size above memory size", [=](Image& e) { e.SetP(last, Image::pMemsz, e.P(last, Image::pFilesz) - 1); },
         "more file bytes than memory"},
        {"alignment not a power of two", [=](Image& e) { e.SetP(last, Image::pAlign, 0x1800); }, "not a power of two"},
        {"offset and address disagree", [=](Image& e) { e.SetP(last, Image::pOffset, e.P(last, Image::pOffset) + 8); },
         "disagree modulo"},
        {"load segments out of order",
         [=](Image& e) { e.SetP(last, Image::pVaddr, e.P(last, Image::pOffset) % align); }, "out of address order"},
        {"load segments overlap",
         [=](Image& e) {
             // The size reaches 16 bytes into the next segment. With addresses 0x1000 and 0x3000
             // it would be 0x2010, ending at 0x3010.
             e.SetP(last - 1, Image::pMemsz, e.P(last, Image::pVaddr) - e.P(last - 1, Image::pVaddr) + 16);
         },
         "overlaps the load segment before it"},
        {"address space wraps", [=](Image& e) { e.SetP(last, Image::pMemsz, ~std::uint64_t{0} - 0x100); },
         "wraps around the address space"},
        {"dynamic section outside the loads",
         [=](Image& e) { e.SetP(dyn, Image::pVaddr, e.P(dyn, Image::pVaddr) + 0x100000); },
         "does not lie inside a load segment"},
        {"dynamic section past the end", [=](Image& e) { e.SetP(dyn, Image::pOffset, size + 16); },
         "extends past the end of the file"},
        {"no dynamic section", [=](Image& e) { e.SetP(dyn, Image::pType, 4); }, "no dynamic section"},
        {"section table past the end", [=](Image& e) { e.Set(Image::kShoff, 8, size + 64); },
         "section header table lies past the end"},
        {"section table cut", [=](Image& e) { e.b.resize(size - 10); }, "section header table lies past the end"},
        {"section header size", [](Image& e) { e.Set(Image::kShentsize, 2, 63); }, "wrong section header size"},
        {"section name index", [](Image& e) { e.Set(Image::kShstrndx, 2, e.Get(Image::kShnum, 2)); },
         "section name table index out of range"},
        {"string table too long", [](Image& e) { e.Set(e.DynValue(10), 8, 0x7FFFFFFF); }, "the dynamic string table"},
        {"library name outside the strings", [](Image& e) { e.Set(e.DynValue(14), 8, 100000); },
         "names a string outside the string table"},
        {"init outside the code", [](Image& e) { e.Set(e.DynValue(12), 8, e.Get(e.DynValue(5), 8)); },
         "lies outside the code"},
        {"relocation writes outside",
         [](Image& e) { e.Set(e.Get(e.DynValue(7), 8), 8, 0x7FFF00000000); },  // first r_offset (file = address here)
         "outside the load segments"},
        {"hash table shift too wide", [](Image& e) { e.Set(e.Get(e.DynValue(0x6FFFFEF5), 8) + 12, 4, 40); },
         "malformed symbol hash table"},
        {"hash table without buckets", [](Image& e) { e.Set(e.Get(e.DynValue(0x6FFFFEF5), 8), 4, 0); },
         "malformed symbol hash table"},
        {"no hash table", [](Image& e) { e.Set(e.DynValue(0x6FFFFEF5) - 8, 8, 21); }, "no symbol hash table"},
        {"no string table", [](Image& e) { e.Set(e.DynValue(5) - 8, 8, 21); }, "no dynamic string table"},
        {"dynamic section without end",
         [=](Image& e) {
             const std::size_t end = e.P(dyn, Image::pOffset) + e.P(dyn, Image::pFilesz);
             // Entries are 16 bytes, an 8-byte tag and an 8-byte value, and tag 0 ends the
             // section. Every zero tag is replaced, not just the first, because spare entries
             // after the end marker would otherwise end the section in its place.
             for (std::size_t at = e.P(dyn, Image::pOffset); at < end; at += 16)
                 if (e.Get(at, 8) == 0) e.Set(at, 8, 21);
         },
         "the dynamic section has no end"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that damage does not add up and hide which edit caused
        // the verdict.
        Image bad = lib;
        c.damage(bad);
        const tk::ImageVerdict v = Check(bad);
        EXPECT_EQ(v.kind, tk::ImageVerdict::Damaged) << c.name;
        EXPECT_NE(v.reason.find(c.reason), std::string::npos) << c.name << ": " << v.reason;
    }
}

// Cuts at every length and random damage: an answer each time, no read outside the bytes
// (ASan builds check that), and never "sound" for a cut that took bytes a segment needs.
TEST(ImageCheck, SurvivesCutsAndRandomDamage) {
    if (!NativeIsElf64LittleEndian()) GTEST_SKIP() << "the test libraries are not 64-bit little-endian ELF";
    const Image lib = Library();
    // Lengths 0, 7, 14 and so on, below the full size. As 7 and 8 share no factor, the cuts fall
    // at every position within an 8-byte field. Even a cut that loses only the last few bytes must
    // count as damage.
    for (std::size_t n = 0; n < lib.b.size(); n += 7) {
        Image cut{lib.b.substr(0, n)};
        EXPECT_EQ(Check(cut).kind, tk::ImageVerdict::Damaged) << n;
    }
    // A fixed seed repeats the same damage on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    // Odd rounds change bytes within the first 0x500, even rounds anywhere in the file.
    for (int round = 0; round < 3000; ++round) {
        Image bad = lib;
        // Mostly in the headers and tables at the front, where damage matters.
        for (int k = 0; k < 3; ++k) bad.b[rng() % (round % 2 ? 0x500 : bad.b.size())] = static_cast<char>(rng());
        // The verdict is ignored, because a changed byte may be one that the checker has no reason
        // to refuse. What counts is that the call returns.
        Check(bad);
        // The library does not export this name, so an image that still passes takes the lookup
        // down its not-found path too.
        Check(bad, "Report");
    }
}

TEST(ImageCheck, ReadsOnlyRegularFilesOfBoundedSize) {
    testutil::TempDir dir;
    // This test is not skipped on other targets; there the same library must be refused.
    EXPECT_EQ(tk::CheckLibraryFile(VERTEST_PLUGIN, "vertest_stub").kind,
              NativeIsElf64LittleEndian() ? tk::ImageVerdict::Sound : tk::ImageVerdict::Damaged);
    // Nothing opens the writing end, so an ordinary blocking open for reading would wait forever
    // and hang the test.
    ASSERT_EQ(mkfifo(dir.file("fifo.so").c_str(), 0600), 0);
    const tk::ImageVerdict fifo = tk::CheckLibraryFile(dir.file("fifo.so"), "Report");  // must not block
    EXPECT_EQ(fifo.kind, tk::ImageVerdict::Damaged);
    EXPECT_EQ(fifo.reason, "not a regular file");
    // A device that never ends: reading it to the end would not finish, so the kind of file has to
    // be settled first.
    EXPECT_EQ(tk::CheckLibraryFile("/dev/zero", "Report").reason, "not a regular file");
    EXPECT_EQ(tk::CheckLibraryFile(dir.path().string(), "Report").reason, "not a regular file");
    // Here the reason is the system's own error text.
    EXPECT_EQ(tk::CheckLibraryFile(dir.file("missing.so"), "Report").reason, "No such file or directory");
    // One byte over the limit: refused without being read (the file is sparse).
    {
        std::FILE* f = std::fopen(dir.file("big.so").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Seeking to the limit and writing one byte there makes the file exactly limit + 1 bytes
        // long, while the gap before it takes up almost no disk space.
        ASSERT_EQ(fseeko(f, static_cast<off_t>(tk::kMaxLibraryFile), SEEK_SET), 0);
        std::fputc(0, f);
        std::fclose(f);
    }
    EXPECT_EQ(tk::CheckLibraryFile(dir.file("big.so"), "Report").reason, "larger than 256 MB");
    // The version reader goes through the same checks.
    EXPECT_TRUE(tk::ReadVersionBlock(dir.file("fifo.so")).empty());
}
