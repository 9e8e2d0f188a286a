#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>

#include "support/TestUtil.h"
#include "toolkit/profile/Profile.h"
#include "toolkit/text/Cp932.h"

namespace {

std::string Get(const std::string& file, const char* section, const char* key, std::size_t buffer = 255) {
    return tk::GetPrivateProfileString(section, key, "<default>", buffer, file);
}

namespace fs = std::filesystem;

}  // namespace

// A file with garbage lines, a comment, duplicates, NUL bytes, mixed line ends and no
// final line end: what can be read is read, the rest gives the default.
TEST(Profile, ReadsWhatCanBeReadFromAMessyFile) {
    const std::string file = testutil::Fixture("profile/messy.ini");
    struct {
        const char *section, *key, *want;
    } cases[] = {
        {"Options", "Width", "640"},                      // blanks around key and value
        {"OPTIONS", "wIDTH", "640"},                      // letter case, first key wins
        {"Options", "Title", "  quoted  "},               // one pair of quotes removed
        {"Options", "Name", "\x83\x65\x83\x58\x83\x67"},  // CP932 bytes as they are
        {"Options", "Nul", "ab"},                         // a value ends at NUL
        {"Options", "Height", "<default>"},               // only the first [Options] counts
        {"Options", "garbage line without equals", "<default>"},
        {"Options", "", "<default>"},
        {"Options", "orphan", "<default>"},  // lines before any section belong nowhere
        {"Last", "LfOnly", "yes"},           // LF line ends
        {"Last", "NoEnd", "tail"},           // no final line end
        {"Missing", "Width", "<default>"},
    };
    for (const auto& c : cases) EXPECT_EQ(Get(file, c.section, c.key), c.want) << c.section << "/" << c.key;
    EXPECT_EQ(Get(testutil::Fixture("profile/does-not-exist.ini"), "Options", "Width"), "<default>");
}

TEST(Profile, AValueIsCutToTheCallersBuffer) {
    testutil::TempDir dir;
    const std::string file = dir.file("long.ini");
    testutil::WriteFile(file, "[S]\r\nLong=" + std::string(300, 'x') + "\r\nHuge=" + std::string(1 << 20, 'y') +
                                  "\r\nKanji=" + std::string(253, 'k') + "\x83\x65" + "\r\n");
    EXPECT_EQ(Get(file, "S", "Long"), std::string(254, 'x'));
    EXPECT_EQ(Get(file, "S", "Huge"), std::string(254, 'y'));
    // The double-byte character at bytes 254-255 would be cut in half: it is left out.
    EXPECT_EQ(Get(file, "S", "Kanji"), std::string(253, 'k'));
    EXPECT_EQ(Get(file, "S", "Long", 1), "");
    EXPECT_EQ(Get(file, "S", "Long", 0), "");
    EXPECT_EQ(tk::GetPrivateProfileString("S", "Missing", std::string(300, 'd'), 255, file), std::string(254, 'd'));
}

TEST(Profile, WritingKeepsEveryOtherLineAsItWas) {
    testutil::TempDir dir;
    const std::string file = dir.file("a.ini");
    // New file, new section, CR LF line ends.
    EXPECT_TRUE(tk::WritePrivateProfileString("Main", "Left", "10", file));
    EXPECT_EQ(testutil::ReadFile(file), "[Main]\r\nLeft=10\r\n");

    const std::string before = "; keep me\r\n[Main]\r\nleft = 10 \r\n\r\nstrange line\r\n\r\n[Other]\r\nx=1";
    testutil::WriteFile(file, before);
    struct {
        const char *section, *key, *value, *want;
    } cases[] = {
        // Replace the first match in place, spelling the key as the caller does.
        {"MAIN", "Left", "20", "; keep me\r\n[Main]\r\nLeft=20\r\n\r\nstrange line\r\n\r\n[Other]\r\nx=1"},
        // A new key goes after the section's last non-blank line.
        {"main", "Top", "5", "; keep me\r\n[Main]\r\nleft = 10 \r\n\r\nstrange line\r\nTop=5\r\n\r\n[Other]\r\nx=1"},
        // The last line had no line end.
        {"Other", "y", "2", "; keep me\r\n[Main]\r\nleft = 10 \r\n\r\nstrange line\r\n\r\n[Other]\r\nx=1\r\ny=2\r\n"},
        {"New", "k", "v",
         "; keep me\r\n[Main]\r\nleft = 10 \r\n\r\nstrange line\r\n\r\n[Other]\r\nx=1\r\n[New]\r\nk=v\r\n"},
        // A line break in a value must not make new lines.
        {"Other", "x", "a\r\n[Evil]", "; keep me\r\n[Main]\r\nleft = 10 \r\n\r\nstrange line\r\n\r\n[Other]\r\nx=a"},
    };
    for (const auto& c : cases) {
        testutil::WriteFile(file, before);
        EXPECT_TRUE(tk::WritePrivateProfileString(c.section, c.key, c.value, file));
        EXPECT_EQ(testutil::ReadFile(file), c.want) << c.section << "/" << c.key;
    }
    // A file with LF line ends keeps them.
    testutil::WriteFile(file, "[A]\nx=1\n");
    tk::WritePrivateProfileString("A", "y", "2", file);
    EXPECT_EQ(testutil::ReadFile(file), "[A]\nx=1\ny=2\n");
    // Only the temporary file's rename touched the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Profile, EveryWriteIsSeenByTheNextRead) {
    testutil::TempDir dir;
    const std::string file = dir.file("b.ini");
    for (int i = 0; i < 3; ++i) {
        tk::WritePrivateProfileString("S", "n", std::to_string(i), file);
        EXPECT_EQ(Get(file, "s", "N"), std::to_string(i));
    }
}

TEST(Profile, FailedWritesChangeNothing) {
    testutil::TempDir dir;
    EXPECT_FALSE(tk::WritePrivateProfileString("S", "k", "v", dir.file("no/such/folder/c.ini")));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no"));
    EXPECT_FALSE(tk::WritePrivateProfileString("S", "k", "v", dir.path().string()));  // a folder
    EXPECT_FALSE(tk::WritePrivateProfileString("S", "k", "v", ""));
    if (geteuid() != 0) {  // root writes anyway
        const std::string file = dir.file("ro.ini");
        testutil::WriteFile(file, "[S]\r\nk=old\r\n");
        std::filesystem::permissions(file, std::filesystem::perms::owner_read);
        EXPECT_FALSE(tk::WritePrivateProfileString("S", "k", "new", file));
        EXPECT_EQ(Get(file, "S", "k"), "old");
    }
}

// Every way a write can fail returns false with the reason, and leaves whatever was at the
// path (a file, a link, a device, a fifo) exactly as it was, with no file left beside it.
TEST(Profile, AFailedWriteReturnsFalseWithTheReasonAndLeavesThePathAlone) {
    const std::string old = "[S]\r\nk=old\r\n";
    struct Case {
        const char* what;
        std::function<void(const testutil::TempDir&, const std::string& ini)> make;
        const char* reason;
        std::string value = "new";
        rlim_t sizeLimit = RLIM_INFINITY;
    } cases[] = {
        {"link to a full device",
         [](const testutil::TempDir& d, const std::string& ini) { fs::create_symlink(testutil::FullDevice(d), ini); },
         "Not a regular file"},
        {"fifo", [](const testutil::TempDir&, const std::string& ini) { ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0); },
         "Not a regular file"},
        {"link loop",
         [](const testutil::TempDir& d, const std::string& ini) {
             fs::create_symlink(d.file("b.ini"), ini);
             fs::create_symlink(ini, d.file("b.ini"));
         },
         "Too many levels of symbolic links"},
        {"disk full", [&](const testutil::TempDir&, const std::string& ini) { testutil::WriteFile(ini, old); },
         "File too large", std::string(4096, 'x'), 1024},
        {"disk full behind a link",
         [&](const testutil::TempDir& d, const std::string& ini) {
             testutil::WriteFile(d.file("real.ini"), old);
             fs::create_symlink(d.file("real.ini"), ini);
         },
         "File too large", std::string(4096, 'x'), 1024},
    };
    for (const Case& c : cases) {
        testutil::TempDir dir;
        const std::string ini = dir.file("a.ini");
        c.make(dir, ini);
        auto snapshot = [&] {
            std::string s;
            for (const auto& e : fs::directory_iterator(dir.path())) {
                const auto st = fs::symlink_status(e.path());
                s += e.path().filename().string() + ":" + std::to_string(int(st.type()));
                if (st.type() == fs::file_type::symlink) s += "->" + fs::read_symlink(e.path()).string();
                if (st.type() == fs::file_type::regular) s += "=" + testutil::ReadFile(e.path());
                s += "\n";
            }
            return s;
        };
        const std::string before = snapshot();
        bool written;
        {
            testutil::FileSizeLimit limit(c.sizeLimit);
            written = tk::WritePrivateProfileString("S", "k", c.value, ini);
        }
        EXPECT_FALSE(written) << c.what;
        EXPECT_EQ(tk::ProfileWriteError(), c.reason) << c.what;
        EXPECT_EQ(snapshot(), before) << c.what;
    }
    EXPECT_EQ(fs::status("/dev/full").type(), fs::file_type::character);
}

// A write through a link changes the file it names; the link stays a link, also when the
// file it names does not exist yet. Reading a device or a fifo gives the default at once.
TEST(Profile, LinksAreWrittenThroughAndOnlyRegularFilesAreRead) {
    testutil::TempDir dir;
    const std::string link = dir.file("link.ini"), real = dir.file("real.ini");
    fs::create_symlink(real, link);
    EXPECT_TRUE(tk::WritePrivateProfileString("S", "k", "1", link));
    EXPECT_EQ(tk::ProfileWriteError(), "");
    EXPECT_TRUE(tk::WritePrivateProfileString("S", "j", "2", link));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(testutil::ReadFile(real), "[S]\r\nk=1\r\nj=2\r\n");

    const std::string fifo = dir.file("fifo.ini"), zero = dir.file("zero.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", zero);
    EXPECT_EQ(Get(fifo, "S", "k"), "<default>");
    EXPECT_EQ(Get(zero, "S", "k"), "<default>");
}

TEST(Profile, TheGeneralFileLivesInTheUsersConfigurationFolder) {
    QStandardPaths::setTestModeEnabled(true);
    const std::string folder = tk::WindowsFolder();
    EXPECT_EQ(tk::WinIniPath(), folder + "/win.ini");
    EXPECT_EQ(tk::SystemFolder(), folder + "/system");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_NE(folder.find("/morvane"), std::string::npos);

    std::filesystem::remove(tk::WinIniPath());
    tk::WriteProfileString("Desktop", "Wallpaper", "none");
    EXPECT_EQ(tk::GetProfileString("desktop", "wallpaper", "", 255), "none");
    // A bare file name addresses the same folder.
    EXPECT_EQ(tk::GetPrivateProfileString("Desktop", "Wallpaper", "", 255, "win.ini"), "none");
    std::filesystem::remove(tk::WinIniPath());
}

// A last line that ends in a lone CR is ended with its LF before a new line is added, so the
// new key is a line of its own (it used to be glued to the last line, or to its section's header).
TEST(Profile, AKeyAddedAfterALastLineEndingInCRIsALineOfItsOwn) {
    struct {
        const char *content, *section, *want;
    } cases[] = {
        {"[S]\r", "S", "[S]\r\nk=v\r\n"},
        {"[S]\r\na=1\r", "S", "[S]\r\na=1\r\nk=v\r\n"},
        {"[S]\na=1\r", "S", "[S]\na=1\r\nk=v\n"},
        {"[S]\r\na=1\r", "T", "[S]\r\na=1\r\n[T]\r\nk=v\r\n"},
    };
    for (const auto& c : cases) {
        const std::string out = tk::ProfileUpdate(c.content, c.section, "k", "v");
        EXPECT_EQ(out, c.want) << c.content;
        std::string v;
        EXPECT_TRUE(tk::ProfileLookup(out, c.section, "k", &v)) << c.content;
        EXPECT_EQ(v, "v");
    }
}

namespace {

void SetModificationTime(const std::string& file, const timespec& when) {
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

timespec ModificationTime(const std::string& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_mtim;
}

}  // namespace

// A file that is still the one read last (device, inode, size, time stamp) is not read again:
// an edit in place that keeps all four is not seen, which shows the parse was kept. Anything
// that changes one of them is seen at the next read, and a file changed in the last seconds
// is always read again, since the file system's clock is coarse.
TEST(Profile, AFileUnchangedSinceTheLastReadIsNotParsedAgain) {
    testutil::TempDir dir;
    const std::string file = dir.file("cached.ini");
    testutil::WriteFile(file, "[S]\r\nk=1\r\n");
    const timespec old{1000000000, 123456789};
    SetModificationTime(file, old);
    EXPECT_EQ(Get(file, "S", "k"), "1");

    auto editInPlace = [&](const std::string& bytes, const timespec& when) {
        FILE* f = std::fopen(file.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        SetModificationTime(file, when);
    };
    editInPlace("[S]\r\nk=2\r\n", old);
    EXPECT_EQ(Get(file, "S", "k"), "1");  // the kept parse
    editInPlace("[S]\r\nk=3\r\n", timespec{1000000000, 123456790});
    EXPECT_EQ(Get(file, "S", "k"), "3");  // one nanosecond later is another file

    // A write replaces the file: seen at once, also when done within the same clock tick.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(tk::WritePrivateProfileString("S", "k", std::to_string(10 + i), file));
        EXPECT_EQ(Get(file, "S", "k"), std::to_string(10 + i));
    }
    // A file changed just now is read again even when it looks the same.
    const timespec now = ModificationTime(file);
    editInPlace("[S]\r\nk=99\r\n", now);
    EXPECT_EQ(Get(file, "S", "k"), "99");
    editInPlace("[S]\r\nk=98\r\n", now);
    EXPECT_EQ(Get(file, "S", "k"), "98");
}

// What is no regular file, or is larger than 64 MB, reads as defaults at once, and the read
// says why, naming the file; a missing file is no error. The alarm turns a read that blocks
// into a failure.
TEST(Profile, AFileThatCannotBeReadGivesTheDefaultAndSaysWhy) {
    testutil::TempDir dir;
    const std::string fifo = dir.file("fifo.ini"), zero = dir.file("zero.ini"), huge = dir.file("huge.ini"),
                      limit = dir.file("limit.ini"), folder = dir.file("folder.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", zero);
    fs::create_directory(folder);
    testutil::WriteFile(huge, "[S]\r\nk=1\r\n");
    fs::resize_file(huge, tk::kProfileSizeLimit + 1);
    testutil::WriteFile(limit, "[S]\r\nk=1\r\n");
    fs::resize_file(limit, tk::kProfileSizeLimit);
    struct {
        std::string file, want, error;
    } cases[] = {
        {fifo, "<default>", fifo + tk::Utf8ToCp932(": 通常のファイルではありません (名前付きパイプ)")},
        {zero, "<default>", zero + tk::Utf8ToCp932(": 通常のファイルではありません (デバイス)")},
        {folder, "<default>", folder + tk::Utf8ToCp932(": 通常のファイルではありません (フォルダ)")},
        {huge, "<default>", huge + tk::Utf8ToCp932(": 上限の 64 MBを超えています")},
        {limit, "1", ""},
        {dir.file("missing.ini"), "<default>", ""},
    };
    alarm(20);
    for (const auto& c : cases) {
        EXPECT_EQ(Get(c.file, "S", "k"), c.want) << c.file;
        EXPECT_EQ(tk::ProfileReadError(), c.error) << c.file;
        EXPECT_EQ(tk::ProfileFileError(c.file), c.error) << c.file;
    }
    alarm(0);
}
