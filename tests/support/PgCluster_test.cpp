// The tests' throwaway server: it goes with its owner, also when the owner is killed.
#include "support/PgCluster.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "support/TestUtil.h"

namespace {

// Whether process `pid` has ended (gone, or a zombie not yet reaped).
bool Ended(int pid) {
    // Signal 0 only probes the process. EPERM means that it lives under another user, so just
    // ESRCH counts as ended.
    if (kill(pid, 0) != 0) return errno == ESRCH;
    std::string stat;
    try {
        stat = testutil::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    } catch (...) {
        // The process can vanish between the probe and this read; a stat file that cannot be read
        // counts as ended.
        return true;
    }
    // The state letter stands two places after the parenthesis that closes the program's name. The
    // name may hold parentheses itself, so the last one counts: in "7 (a)) Z 1" it is at 5 and the
    // Z at 7.
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

// Reads byte by byte so that nothing past the newline is taken from the pipe and a second call
// gets the next line. End of file or an error gives what came so far, perhaps an empty string.
std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

TEST(PgCluster, ServesAndGoesWithItsOwner) {
    if (testutil::PgCluster::BinDir().empty()) GTEST_SKIP() << "the PostgreSQL server programs are not installed";
    std::string folder;
    int pid = 0;
    {
        testutil::PgCluster cluster;
        folder = cluster.Folder();
        pid = cluster.ServerPid();
        ASSERT_GT(pid, 0);
        std::string out;
        ASSERT_EQ(cluster.Sql("SELECT current_user || ' ' || current_setting('listen_addresses') || '.'", &out), 0)
            << out;
        EXPECT_EQ(out, "morvane .\n");  // the superuser; no TCP
        cluster.Stop();
        EXPECT_TRUE(Ended(pid));
        cluster.Start();
        // The restarted server is a new process, so the check after the block needs its pid, not
        // the first one.
        pid = cluster.ServerPid();
        EXPECT_EQ(cluster.Sql("SELECT 1"), 0);
    }
    EXPECT_TRUE(Ended(pid));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(PgCluster, AKilledOwnerLeavesNoServerAndNoFolder) {
    if (testutil::PgCluster::BinDir().empty()) GTEST_SKIP() << "the PostgreSQL server programs are not installed";
    int report[2], done[2];
    ASSERT_EQ(pipe(report), 0);
    // Inherited by the guard and the server: its end comes when the last of them has ended.
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        close(done[0]);
        try {
            testutil::PgCluster cluster;
            std::string msg = cluster.Folder() + "\n" + std::to_string(cluster.ServerPid()) + "\n";
            if (write(report[1], msg.data(), msg.size()) < 0) _exit(3);
            for (;;) pause();  // killed here
        } catch (...) {
            // The child is a copy of the test runner: _exit keeps it from going on into the
            // parent's part of the test.
            _exit(2);
        }
    }
    // The parent's own write ends must go, or the reads below would never meet end of file.
    close(report[1]);
    close(done[1]);
    const std::string folder = ReadLine(report[0]);
    const int pid = std::atoi(ReadLine(report[0]).c_str());
    close(report[0]);
    ASSERT_FALSE(folder.empty());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(std::filesystem::exists(folder));
    // SIGKILL lets no destructor run in the child, so the clean-up is left to the guard.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    char c;
    // No byte is written to this pipe, so the read blocks until end of file; checking sooner would
    // race the clean-up.
    while (read(done[0], &c, 1) > 0) {
    }
    close(done[0]);
    EXPECT_TRUE(Ended(pid));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
