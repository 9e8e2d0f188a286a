// Messages that carry the system's reason for a failure: under a Japanese locale the system
// gives its reasons in Japanese UTF-8, and they must join the CP932 message as CP932, not as
// raw UTF-8 bytes (which the screen and the batch tool's output would show as mojibake).
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <sys/stat.h>

#include "../db/TableFixture.h"
#include "support/TestUtil.h"
#include "toolkit/io/ReadFile.h"
#include "toolkit/text/Cp932.h"

namespace {

class SystemReasonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Japanese system messages without a Japanese locale being installed: glibc honours
        // LANGUAGE under any locale but "C" itself.
        setenv("LANGUAGE", "ja", 1);
        if (!std::setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
        reason = std::strerror(ENOTDIR);
        if (QString::fromUtf8(reason.c_str()) == QString::fromLatin1(reason.c_str()))
            GTEST_SKIP() << "the system has no Japanese messages: " << reason;
        testutil::WriteFile(dir.file("plain"), "x");
    }
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        unsetenv("LANGUAGE");
    }
    // The failure's message as the screen shows it.
    static QString MessageOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const tk::Exception& e) {
            return tk::ToQString(e.Message());
        }
        return QStringLiteral("(no failure)");
    }

    testutil::TempDir dir;
    std::string reason;  // the system's text for ENOTDIR, UTF-8
};

TEST_F(SystemReasonTest, ReasonIsConvertedToCp932) {
    const std::string cp932 = tk::SystemErrorText(ENOTDIR);
    EXPECT_EQ(tk::ToQString(cp932), QString::fromUtf8(reason.c_str()));
    EXPECT_NE(cp932, reason);  // CP932 bytes, not the UTF-8 ones
}

// A path through a plain file ("plain/x") fails with ENOTDIR in each of these; the message ends
// with the system's reason.
TEST_F(SystemReasonTest, MessagesWithTheSystemsReasonReadWhole) {
    const std::string through = dir.file("plain") + "/x";
    const struct {
        const char* what;
        std::function<void()> fail;
    } cases[] = {
        {"reading a file", [&] { tk::ReadRegularFile(through, 100); }},
        {"opening a table",
         [&] {
             tk::Table t;
             dbtest::Prepare(t, through);
             t.Open();
         }},
        {"creating a table",
         [&] {
             tk::Table t;
             dbtest::Prepare(t, through);
             t.CreateTable();
         }},
    };
    const QString shown = QString::fromUtf8(reason.c_str());
    for (const auto& c : cases) {
        const QString message = MessageOf(c.fail);
        EXPECT_TRUE(message.contains(shown)) << c.what << ": " << message.toStdString();
        EXPECT_FALSE(message.contains(QChar::ReplacementCharacter)) << c.what << ": " << message.toStdString();
        // The reason alone: a path that cannot be looked at is not said to be no regular file.
        EXPECT_TRUE(message.endsWith(QStringLiteral(": ") + shown)) << c.what << ": " << message.toStdString();
    }
}

}  // namespace
