// Path separators in CP932 names: a double-byte character whose trail byte is 0x5C ('\')
// is no separator.
#include <gtest/gtest.h>

#include <string>

#include "toolkit/text/Cp932.h"

namespace {

TEST(LastPathSeparator, SkipsTrailBytesThatLookLikeABackslash) {
    const std::string hyo = tk::Utf8ToCp932("表");  // 95 5C
    const std::string so = tk::Utf8ToCp932("ソ");   // 83 5C
    ASSERT_EQ(hyo, "\x95\x5C");
    ASSERT_EQ(so, "\x83\x5C");
    const struct {
        std::string path;
        std::size_t expected;
    } cases[] = {
        {"", std::string::npos},
        {"plain.DB", std::string::npos},
        {hyo + "示.DB", std::string::npos},
        {"/tmp/" + hyo + "示.DB", 4},
        {"dir\\" + so + "ース.DB", 3},
        {"a/" + hyo + "/b" + so, 4},  // the separator after 表, not its trail byte
        {"a/" + hyo + "\\", 4},
        {"a/\x95", 1},  // a lone lead byte at the end
    };
    for (const auto& c : cases) EXPECT_EQ(tk::LastPathSeparator(c.path), c.expected) << tk::Cp932ToUtf8(c.path);
}

}  // namespace
