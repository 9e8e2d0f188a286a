/*
 * Tests the version block from both ends: blocks built in memory are checked at fixed offsets and
 * queried, then blocks are looked for inside library files and synthetic ELF and PE images.
 * OneString supplies the content, BuildVersionBlock turns it into bytes, testimages wraps them,
 * FindVersionBlock or ReadVersionBlock gets them back, and Str queries the result. The corruption
 * test reuses the offsets of the layout test, so both depend on the same OneString content.
 */
#include <random>

#include <gtest/gtest.h>

#include "support/TestUtil.h"
#include "toolkit/version/TestImages.h"
#include "toolkit/version/VersionBlock.h"
#include "toolkit/version/VersionFile.h"

namespace {

using Block = std::vector<std::uint8_t>;

// Reads little-endian, low byte first, with no bounds check: off + 1 must lie inside the block.
std::uint16_t U16(const Block& b, std::size_t off) { return static_cast<std::uint16_t>(b[off] | b[off + 1] << 8); }
std::uint32_t U32(const Block& b, std::size_t off) { return U16(b, off) | std::uint32_t{U16(b, off + 2)} << 16; }
// Skips the node's three 16-bit header words (6 bytes) and collects UTF-16 units up to the zero
// word; a key without terminator would run past the vector.
std::u16string Key(const Block& b, std::size_t off) {
    std::u16string s;
    for (std::size_t p = off + 6; U16(b, p); p += 2) s += static_cast<char16_t>(U16(b, p));
    return s;
}

// Each 32-bit half of the file version packs two numbers: 0x00010000 and 0x00030007 give 1.0.3.7.
// The table's code page 0x03A4 is 932.
tk::VersionInfoContent OneString(std::u16string key, std::u16string value) {
    tk::VersionInfoContent content;
    content.fixed.fileVersionMS = 0x00010000;
    content.fixed.fileVersionLS = 0x00030007;
    content.tables.push_back({0x0411, 0x03A4, {{std::move(key), std::move(value)}}});
    return content;
}

std::string Str(const Block& b, const std::string& path) {
    std::u16string t;
    if (!tk::VersionString(b.data(), b.size(), path, &t)) return "<none>";
    return std::string(t.begin(), t.end());  // ASCII in these tests
}

Block FileBlock(const std::string& path) { return tk::ReadVersionBlock(path); }

}  // namespace

// Offsets worked out by hand from the layout: 16-bit header words, UTF-16 keys with their
// terminator, every node and every value on a 32-bit boundary.
TEST(VersionBlock, LaysOutTheStandardStructure) {
    // Positions follow from the sizes: 6 header bytes plus a 32-byte key end at 38, padded to 40;
    // 52 bytes of fixed part lead to 92.
    Block b = tk::BuildVersionBlock(OneString(u"ProductName", u"Morvane Plugin"));
    ASSERT_EQ(b.size(), 284u);
    // Root: key "VS_VERSION_INFO" (32 bytes) after the header, fixed part at 40.
    EXPECT_EQ(U16(b, 0), 284);
    EXPECT_EQ(U16(b, 2), 52);
    EXPECT_EQ(U16(b, 4), 0);
    EXPECT_EQ(Key(b, 0), u"VS_VERSION_INFO");
    EXPECT_EQ(U32(b, 40), 0xFEEF04BDu);
    EXPECT_EQ(U32(b, 44), 0x00010000u);
    EXPECT_EQ(U32(b, 48), 0x00010000u);  // file version 1.0
    EXPECT_EQ(U32(b, 52), 0x00030007u);  // .3.7
    // StringFileInfo at 92, its table at 128, the one string at 152 with its value at 184.
    EXPECT_EQ(Key(b, 92), u"StringFileInfo");
    // A node's length leaves out the padding after it: 92 + 122 = 214, while the next node starts
    // at 216. The table (128 + 86) and the string (152 + 62) end at 214 as well.
    EXPECT_EQ(U16(b, 92), 122);
    EXPECT_EQ(U16(b, 96), 1);
    EXPECT_EQ(Key(b, 128), u"041103A4");
    EXPECT_EQ(U16(b, 128), 86);
    EXPECT_EQ(Key(b, 152), u"ProductName");
    EXPECT_EQ(U16(b, 152), 62);
    EXPECT_EQ(U16(b, 154), 15);  // characters, terminator included
    EXPECT_EQ(U16(b, 156), 1);
    EXPECT_EQ(U16(b, 184), 'M');
    EXPECT_EQ(U16(b, 212), 0);
    // VarFileInfo at 216, Translation at 248 with language 0411 low, code page 932 high.
    EXPECT_EQ(Key(b, 216), u"VarFileInfo");
    EXPECT_EQ(U16(b, 216), 68);
    EXPECT_EQ(Key(b, 248), u"Translation");
    EXPECT_EQ(U16(b, 248), 36);
    // A binary value counts its length in bytes, unlike the text value above: one 32-bit
    // translation is 4.
    EXPECT_EQ(U16(b, 250), 4);
    EXPECT_EQ(U16(b, 252), 0);
    EXPECT_EQ(U32(b, 280), 0x03A40411u);
}

TEST(VersionBlock, AnswersTheThreeKindsOfQuery) {
    tk::VersionInfoContent content = OneString(u"ProductName", u"Morvane Plugin");
    content.tables[0].strings.push_back({u"Comments", u""});
    content.tables.push_back({0x0409, 0x04E4, {{u"ProductName", u"English"}}});
    Block b = tk::BuildVersionBlock(content);

    tk::VersionFixedInfo fixed;
    ASSERT_TRUE(tk::VersionRootInfo(b.data(), b.size(), &fixed));
    EXPECT_EQ(fixed.fileVersionLS, 0x00030007u);
    // One entry per table, in table order. The language sits in the low half, so the number reads
    // the other way round from the path key: 0x04E40409 against 040904E4.
    EXPECT_EQ(tk::VersionTranslations(b.data(), b.size()), (std::vector<std::uint32_t>{0x03A40411u, 0x04E40409u}));

    EXPECT_EQ(Str(b, "\\StringFileInfo\\041103A4\\ProductName"), "Morvane Plugin");
    EXPECT_EQ(Str(b, "\\StringFileInfo\\040904E4\\ProductName"), "English");
    EXPECT_EQ(Str(b, "\\stringfileinfo\\041103a4\\PRODUCTNAME"), "Morvane Plugin");
    EXPECT_EQ(Str(b, "\\StringFileInfo\\041103A4\\Comments"), "");
    EXPECT_EQ(Str(b, "\\StringFileInfo\\041103A4\\CompanyName"), "<none>");
    // The language has a table, but under another code page; the query does not fall back to it.
    EXPECT_EQ(Str(b, "\\StringFileInfo\\041104B0\\ProductName"), "<none>");
    tk::VersionValue v;
    EXPECT_TRUE(tk::QueryVersionValue(b.data(), b.size(), "\\VarFileInfo\\Translation\\", &v));
    EXPECT_EQ(v.size, 8u);
}

TEST(VersionBlock, ParsesVersionNumbers) {
    std::uint16_t p[4];
    ASSERT_TRUE(tk::ParseVersionNumber("1.0.3.7", p));
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{1, 0, 3, 7}));
    // p still holds 1, 0, 3, 7 here, so the zeros show that missing parts are written and not left
    // over.
    ASSERT_TRUE(tk::ParseVersionNumber("2.5", p));
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{2, 5, 0, 0}));
    // 65536 is one more than 16 bits hold; the other cases break the form with an empty part, a
    // fifth part or a letter.
    for (const char* bad : {"", "1.", ".1", "1..2", "1.2.3.4.5", "65536", "1.x"})
        EXPECT_FALSE(tk::ParseVersionNumber(bad, p)) << bad;
}

// The blocks written by the CMake function into real shared libraries.
TEST(VersionFile, FindsTheBlockThatTheBuildPutIntoALibrary) {
    Block b = FileBlock(VERTEST_PLUGIN);
    ASSERT_FALSE(b.empty());
    ASSERT_TRUE(tk::VersionRootInfo(b.data(), b.size()));
    tk::VersionFixedInfo fixed;
    tk::VersionRootInfo(b.data(), b.size(), &fixed);
    EXPECT_EQ(fixed.fileType, 2u);
    EXPECT_EQ(fixed.productVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.productVersionLS, 0x00030007u);
    EXPECT_EQ(fixed.fileVersionMS, 0x00020005u);
    EXPECT_EQ(Str(b, "\\StringFileInfo\\041103A4\\ProductName"), "Morvane Plugin");
    EXPECT_EQ(Str(b, "\\StringFileInfo\\041103A4\\InternalName"), "vertest_plugin");
    EXPECT_EQ(Str(b, "\\StringFileInfo\\041103A4\\OriginalFilename"), "libvertest_plugin.so");
    // Quotes, semicolon, dollar, backslash and percent mean something to CMake, a shell or a
    // format string; they have to arrive unchanged.
    EXPECT_EQ(Str(b, "\\StringFileInfo\\041103A4\\CompanyName"), "Morvane \"Tests\"; $HOME \\ 50%");

    Block e = FileBlock(VERTEST_ENGLISH);
    EXPECT_EQ(tk::VersionTranslations(e.data(), e.size()), std::vector<std::uint32_t>{0x04E40409u});
    EXPECT_EQ(Str(e, "\\StringFileInfo\\040904E4\\Comments"), "line one\nline two");
    EXPECT_EQ(Str(e, "\\StringFileInfo\\040904E4\\PrivateBuild"), "private");
    EXPECT_EQ(Str(e, "\\StringFileInfo\\040904E4\\ProductVersion"), "1.0.x");
    EXPECT_EQ(Str(e, "\\StringFileInfo\\040904E4\\FileVersion"), "1.0.0.0");  // the project's

    EXPECT_TRUE(FileBlock(VERTEST_PLAIN).empty());
}

TEST(VersionFile, FindsTheBlockInEveryImageKind) {
    Block block = tk::BuildVersionBlock(OneString(u"ProductName", u"X"));
    struct Case {
        const char* what;
        Block image;
    } cases[] = {
        {"ELF64 LE", testimages::Elf(block, true, false)},
        {"ELF32 LE", testimages::Elf(block, false, false)},
        {"ELF64 BE", testimages::Elf(block, true, true)},
        {"ELF32 BE", testimages::Elf(block, false, true)},
        {"PE32+", testimages::Pe(block, true)},
        {"PE32", testimages::Pe(block, false)},
        {"PE named 7", testimages::Pe(block, true, 7)},
    };
    // Equality also checks the extent: the PE images pad the section to 0x200 bytes, so the
    // padding must not be returned. In the big-endian images only the ELF fields are swapped; the
    // block's bytes go in as built.
    for (const Case& c : cases) {
        tk::MemorySource src(c.image.data(), c.image.size());
        EXPECT_EQ(tk::FindVersionBlock(src), block) << c.what;
    }
    Block other = testimages::Elf(block, true, false, ".morvane_versio");
    tk::MemorySource src(other.data(), other.size());
    EXPECT_TRUE(tk::FindVersionBlock(src).empty());
}

// Truncated and corrupted images and blocks: no block, or a block whose queries fail,
// and never a read outside the data (the fuzz target checks the same under ASan).
TEST(VersionFile, SurvivesTruncatedAndCorruptedImages) {
    Block block = tk::BuildVersionBlock(OneString(u"ProductName", u"Morvane Plugin"));
    std::mt19937 rng(1234);
    for (const Block& image : {testimages::Elf(block), testimages::Elf(block, false, true), testimages::Pe(block),
                               testimages::Pe(block, false)}) {
        for (std::size_t n = 0; n < image.size(); ++n) {
            Block cut(image.begin(), image.begin() + static_cast<long>(n));
            tk::MemorySource src(cut.data(), cut.size());
            Block found = tk::FindVersionBlock(src);
            // Either the cut took headers or block away, or the whole block is still there
            // (a PE file cut in the padding after it).
            if (!found.empty()) {
                // The 284-byte block ends at 0x200 + 0x58 + 284 = 884 in a PE image of 1024 bytes,
                // so cuts from 884 on may still find it; a shortened block fails.
                EXPECT_EQ(found, block) << n;
            }
        }
        for (int round = 0; round < 3000; ++round) {
            Block bad = image;
            for (int k = 0; k < 4; ++k) bad[rng() % bad.size()] = static_cast<std::uint8_t>(rng());
            tk::MemorySource src(bad.data(), bad.size());
            Block found = tk::FindVersionBlock(src);
            std::u16string text;
            // Nothing is asserted about the answers, only that each query returns, also for the
            // empty block of a failed search.
            tk::VersionRootInfo(found.data(), found.size());
            tk::VersionTranslations(found.data(), found.size());
            tk::VersionString(found.data(), found.size(), "\\StringFileInfo\\041103A4\\ProductName", &text);
        }
    }
    // Lengths inside the block that point past their parent: that node and whatever
    // follows it among its siblings are gone, the rest still answers.
    struct {
        std::size_t off;
        bool root, string, translation;
    } lengths[] = {{0, false, false, false}, {92, true, false, false}, {128, true, false, true},
                   {152, true, false, true}, {216, true, true, false}, {248, true, true, false}};
    for (const auto& c : lengths) {
        Block bad = block;
        // 0xFFFF goes into the length word of the node at off, far past the 284 bytes. At 92 it
        // also costs the translations, which follow as a sibling; at 128 the damage stays inside
        // StringFileInfo, whose own length still leads to VarFileInfo at 216.
        bad[c.off] = 0xFF, bad[c.off + 1] = 0xFF;
        EXPECT_EQ(tk::VersionRootInfo(bad.data(), bad.size()), c.root) << c.off;
        EXPECT_EQ(Str(bad, "\\StringFileInfo\\041103A4\\ProductName") == "Morvane Plugin", c.string) << c.off;
        EXPECT_EQ(!tk::VersionTranslations(bad.data(), bad.size()).empty(), c.translation) << c.off;
    }
    // A key without terminator running to the end of the block.
    Block noEnd(block.begin(), block.begin() + 30);
    // 30 bytes are the header and the first 12 characters of the key. The length word is made to
    // match, so the missing terminator is tested and not a length past the end.
    noEnd[0] = 30, noEnd[1] = 0;
    EXPECT_FALSE(tk::VersionRootInfo(noEnd.data(), noEnd.size()));
}

TEST(VersionFile, FilesWithoutABlock) {
    testutil::TempDir dir;
    std::mt19937 rng(99);
    std::string random(4096, '\0');
    for (char& c : random) c = static_cast<char>(rng());
    testutil::WriteFile(dir.file("random.bin"), random);
    // The literal is split because \x7fE would be read as one hexadecimal escape. The file stops
    // after 7 bytes, within the identification that opens an ELF header.
    testutil::WriteFile(dir.file("elfhead"), std::string("\x7f"
                                                         "ELF\x02\x01\x01",
                                                         7));
    testutil::WriteFile(dir.file("empty"), "");
    testutil::WriteFile(dir.file("mz"), "MZ");
    // A folder, a missing file and an empty name count like a file without a block: an empty
    // result, no exception.
    for (const std::string& name : {dir.file("random.bin"), dir.file("elfhead"), dir.file("empty"), dir.file("mz"),
                                    dir.path().string(), dir.file("missing"), std::string()})
        EXPECT_TRUE(tk::ReadVersionBlock(name).empty()) << name;
}
