/*
 * Checks how TVerInfo loads a version block from a library and looks up its strings by
 * TVerStrInfoNo. SetFileName does the reading, Valid tells whether a block was found, and
 * GetString answers with an empty string whenever there is nothing to give. Some tests read
 * libraries built beforehand and named by the VERTEST_ macros. Others build a block in memory,
 * wrap it in a PE or ELF image and write it to a temporary directory, which allows odd tables and
 * damaged bytes.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "report/VersionInfo.h"
#include "support/TestUtil.h"
#include "toolkit/text/Cp932.h"
#include "toolkit/version/TestImages.h"
#include "toolkit/version/VersionBlock.h"

namespace {

// The strings asked for after a failed load, where each must read as empty.
const TVerStrInfoNo kAll[] = {eCompanyName,     eFileDescription,  eFileVersion,  eInternalName,   eLegalCopyright,
                              eLegalTrademarks, eOriginalFilename, eProductName,  eProductVersion, eComments,
                              ePrivateBuild,    eSpecailBuild,     eLanguageName, eKBCodePage};

// A PE file in `dir` whose block holds the given tables and translation list.
std::string PeFile(const testutil::TempDir& dir, const std::string& name, std::vector<tk::VersionStringTable> tables,
                   std::vector<std::uint32_t> translations = {}) {
    // The content becomes a version block, the block a PE image, and the image a file. The
    // returned path is usable only while the file in `dir` exists, so the caller keeps `dir`
    // alive.
    tk::VersionInfoContent content;
    content.tables = std::move(tables);
    content.translations = std::move(translations);
    std::vector<std::uint8_t> image = testimages::Pe(tk::BuildVersionBlock(content));
    testutil::WriteFile(dir.file(name), std::string(image.begin(), image.end()));
    return dir.file(name);
}

}  // namespace

// A key is the enumerator's name without its leading "e", and it is the name looked up in the
// string table, so both spellings must stay in step.
TEST(VerInfo, KeysFollowTheMemberNames) {
    EXPECT_STREQ(TVerInfo::Key(eProductName), "ProductName");
    EXPECT_STREQ(TVerInfo::Key(eSpecailBuild), "SpecailBuild");
    EXPECT_STREQ(TVerInfo::Key(eKBCodePage), "KBCodePage");
}

TEST(VerInfo, ReadsTheStringsOfALibraryBuiltWithABlock) {
    TVerInfo v;
    EXPECT_FALSE(v.Valid());
    EXPECT_EQ(v.GetString(eProductName), "");
    v.SetFileName(VERTEST_PLUGIN);
    ASSERT_TRUE(v.Valid());
    EXPECT_EQ(v.GetString(eProductName), "Morvane Plugin");
    EXPECT_EQ(v.GetString(eProductVersion), "1.0.3.7");
    EXPECT_EQ(v.GetString(eFileVersion), "2.5.0.1");
    // Strings come back in code page 932, so the UTF-8 literals are converted before comparing.
    EXPECT_EQ(v.GetString(eFileDescription), tk::Utf8ToCp932("テスト用レポート"));
    EXPECT_EQ(v.GetString(eLegalCopyright), tk::Utf8ToCp932("Copyright (C) テスト"));
    EXPECT_EQ(v.GetString(eComments), "");  // one TAB
    EXPECT_EQ(v.GetString(eLegalTrademarks), "");
    EXPECT_EQ(v.GetString(eOriginalFilename), "libvertest_plugin.so");
}

TEST(VerInfo, OnlyTheFirstTranslationCounts) {
    TVerInfo v;
    v.SetFileName(VERTEST_ENGLISH);  // 0409 with code page 1252
    ASSERT_TRUE(v.Valid());
    EXPECT_EQ(v.GetString(eFileDescription), "English block");
    EXPECT_EQ(v.GetString(eComments), "line one\nline two");

    // A translation holds the language in its low word and the code page in its high word:
    // 0x04E40409 gives language 0409 and code page 04E4, hence the second table. There is no
    // fallback to the other table for a string the chosen one lacks.
    testutil::TempDir dir;
    // The Japanese table holds a ProductName, but the first translation is 040904E4.
    v.SetFileName(PeFile(dir, "two.dll",
                         {{0x0411, 0x03A4, {{u"ProductName", u"Morvane Plugin"}}},
                          {0x0409, 0x04E4, {{u"FileDescription", u"Only here"}}}},
                         {0x04E40409u, 0x03A40411u}));
    ASSERT_TRUE(v.Valid());
    EXPECT_EQ(v.GetString(eFileDescription), "Only here");
    EXPECT_EQ(v.GetString(eProductName), "");
    // A first translation of 0 finds nothing.
    v.SetFileName(PeFile(dir, "zero.dll", {{0x0411, 0x03A4, {{u"ProductName", u"X"}}}}, {0u, 0x03A40411u}));
    // Valid reports on the block, not on the lookup: it stays true although no table matches.
    EXPECT_TRUE(v.Valid());
    EXPECT_EQ(v.GetString(eProductName), "");
}

// The rule covers a string of exactly one character below the space: codes 0, 1 and 0x1F read as
// empty. A single space (0x20) and two TABs come back unchanged.
TEST(VerInfo, ASingleControlCharacterReadsAsEmpty) {
    testutil::TempDir dir;
    TVerInfo v;
    v.SetFileName(PeFile(dir, "ctl.dll",
                         {{0x0411,
                           0x03A4,
                           {{u"CompanyName", std::u16string(1, u'\0')},
                            {u"Comments", u"\x01"},
                            {u"LegalCopyright", u"\x1F"},
                            {u"ProductName", u" "},
                            {u"ProductVersion", u"\t\t"},
                            {u"FileVersion", u"A"}}}}));
    ASSERT_TRUE(v.Valid());
    EXPECT_EQ(v.GetString(eCompanyName), "");
    EXPECT_EQ(v.GetString(eComments), "");
    EXPECT_EQ(v.GetString(eLegalCopyright), "");
    EXPECT_EQ(v.GetString(eProductName), " ");
    EXPECT_EQ(v.GetString(eProductVersion), "\t\t");
    EXPECT_EQ(v.GetString(eFileVersion), "A");
}

TEST(VerInfo, FilesWithoutAReadableBlock) {
    testutil::TempDir dir;
    testutil::WriteFile(dir.file("random.dll"), std::string(3000, '\x5A'));
    tk::VersionInfoContent content;
    content.tables = {{0x0411, 0x03A4, {{u"ProductName", u"Morvane Plugin"}}}};
    std::vector<std::uint8_t> block = tk::BuildVersionBlock(content);
    // The block opens with three 16-bit fields (6 bytes) and the key VS_VERSION_INFO with its
    // terminator (32 bytes); 38 is padded to 40, where the signature starts. The rest of the block
    // stays intact, so only the signature can cause the refusal.
    block[40] ^= 0xFF;  // the fixed part's signature
    std::vector<std::uint8_t> image = testimages::Elf(block);
    testutil::WriteFile(dir.file("badsig.so"), std::string(image.begin(), image.end()));
    std::vector<std::uint8_t> good = testimages::Elf(tk::BuildVersionBlock(content));
    testutil::WriteFile(dir.file("cut.so"), std::string(good.begin(), good.begin() + 200));

    for (const std::string& name : {std::string(VERTEST_PLAIN), dir.file("random.dll"), dir.file("badsig.so"),
                                    dir.file("cut.so"), dir.path().string(), dir.file("missing.dll"), std::string()}) {
        // A new object for each name, so that no result of an earlier file can carry over.
        TVerInfo v;
        v.SetFileName(name);
        EXPECT_FALSE(v.Valid()) << name;
        for (TVerStrInfoNo k : kAll) EXPECT_EQ(v.GetString(k), "") << name << " " << TVerInfo::Key(k);
    }
}

TEST(VerInfo, TheSameNameIsNotReadAgain) {
    testutil::TempDir dir;
    const std::string file = dir.file("lib.so");
    std::filesystem::copy_file(VERTEST_PLUGIN, file);
    TVerInfo v;
    v.SetFileName(file);
    ASSERT_TRUE(v.Valid());
    // The file now holds a library without a readable block. Valid staying true below shows that
    // the old strings were kept and the disk was not read.
    std::filesystem::copy_file(VERTEST_PLAIN, file, std::filesystem::copy_options::overwrite_existing);
    v.SetFileName(file);
    EXPECT_TRUE(v.Valid());
    EXPECT_EQ(v.GetString(eProductName), "Morvane Plugin");
    // Another name, then this one again: read afresh.
    v.SetFileName(VERTEST_ENGLISH);
    // Only the latest name is remembered, so the detour through another file forces a new read,
    // which finds the replaced content.
    v.SetFileName(file);
    EXPECT_FALSE(v.Valid());
    EXPECT_EQ(v.GetString(eProductName), "");
}
