#include "toolkit/io/ReadFile.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace fs = std::filesystem;

namespace {

// The message a read throws, or "" when it succeeds.
std::string ReadFailure(const std::string& path, std::size_t limit) {
    try {
        tk::ReadRegularFile(path, limit);
    } catch (const tk::Exception& e) {
        return e.Message();
    }
    return std::string();
}

TEST(ReadRegularFile, ReadsRegularFilesUpToTheLimit) {
    testutil::TempDir dir;
    const std::string bytes("ab\0\x83\x41\r\n", 7);
    testutil::WriteFile(dir.file("f.txt"), bytes);
    EXPECT_EQ(tk::ReadRegularFile(dir.file("f.txt"), 7), bytes);  // exactly at the limit
    testutil::WriteFile(dir.file("empty.txt"), "");
    EXPECT_EQ(tk::ReadRegularFile(dir.file("empty.txt"), 0), "");
    // A link to a regular file is read like the file.
    fs::create_symlink(dir.file("f.txt"), dir.file("link.txt"));
    EXPECT_EQ(tk::ReadRegularFile(dir.file("link.txt"), 100), bytes);
}

// Every path that is no regular file is refused at once with the file and what it is; none
// of these may block (the fifo has no writer) or grow (the device never ends).
TEST(ReadRegularFile, RefusesWhatIsNoRegularFileWithoutBlocking) {
    testutil::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.file("zero"));
    fs::create_directory(dir.file("folder"));
    fs::create_symlink(dir.file("nowhere"), dir.file("dangling"));
    fs::create_symlink(dir.file("loop"), dir.file("loop"));
    testutil::WriteFile(dir.file("big.txt"), std::string(11, 'x'));

    const std::string sock = dir.file("sock");
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    sock.copy(addr.sun_path, sock.size());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    struct Case {
        const char* name;
        const char* reason;
    } cases[] = {
        {"fifo", "通常のファイルではありません (名前付きパイプ)"},
        {"zero", "通常のファイルではありません (デバイス)"},
        {"folder", "通常のファイルではありません (フォルダ)"},
        {"dangling", "通常のファイルではありません (行き先のないリンク)"},
        {"loop", "通常のファイルではありません (循環するリンク)"},
        {"missing", "ファイルがありません"},
        {"sock", "通常のファイルではありません (ソケット)"},
        {"big.txt", "上限の 10 バイトを超えています"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadFailure(dir.file(c.name), 10), dir.file(c.name) + ": " + tk::Utf8ToCp932(c.reason));
        const std::string why = tk::NotRegularFileReason(dir.file(c.name));
        if (std::string(c.name) == "big.txt")
            EXPECT_EQ(why, "");
        else
            EXPECT_EQ(why, tk::Utf8ToCp932(c.reason));
    }
    ::close(s);
}

// A file may hold more than its size said when it was opened (it grows, or it is a kernel file
// of size 0): the read stops one byte past the limit and refuses the file.
TEST(ReadRegularFile, AFileLargerThanItsSizeSaidIsStoppedAtTheLimit) {
    const std::string status = "/proc/self/status";
    if (!fs::exists(status) || fs::file_size(status) != 0) GTEST_SKIP() << "no kernel file of size 0 here";
    EXPECT_EQ(ReadFailure(status, 10), status + tk::Utf8ToCp932(": 上限の 10 バイトを超えています"));
    EXPECT_NE(tk::ReadRegularFile(status, 1 << 20).find("Pid:"), std::string::npos);
}

TEST(ReadRegularFile, StatesTheLimitInMegabytesWhenWhole) {
    EXPECT_EQ(tk::SizeLimitText(std::size_t{256} << 20), "256 MB");
    EXPECT_EQ(tk::SizeLimitText((std::size_t{1} << 20) + 1), tk::Utf8ToCp932("1048577 バイト"));
    EXPECT_EQ(tk::SizeLimitText(1), tk::Utf8ToCp932("1 バイト"));
}

}  // namespace
