#include "toolkit/dbwidgets/SaveFileDialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/TestUtil.h"

namespace {

// What may be saved into: a new name in an existing folder, or a file whose owner may write
// it. A read-only file is one whose owner's write bit is off, whatever else is set and
// whoever runs the program; a link is judged by what it points to.
TEST(SaveTargetProblem, RefusesAMissingFolderAndReadOnlyFiles) {
    testutil::TempDir dir;
    const struct {
        const char* name;
        int mode;  // -1: no such file
        bool refused;
    } cases[] = {
        {"new.rtf", -1, false},     {"plain.rtf", 0644, false}, {"writeonly.rtf", 0200, false},
        {"locked.rtf", 0444, true}, {"groupw.rtf", 0464, true}, {"none.rtf", 0000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        if (c.mode >= 0) {
            testutil::WriteFile(path, "x");
            ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.mode)), 0);
        }
        const QString problem = tk::SaveTargetProblem(QString::fromStdString(path));
        EXPECT_EQ(problem, c.refused ? QString::fromUtf8("%1 は読み込み専用です。").arg(QString::fromStdString(path))
                                     : QString());
    }
    std::filesystem::create_symlink(dir.file("locked.rtf"), dir.file("link.rtf"));
    EXPECT_FALSE(tk::SaveTargetProblem(QString::fromStdString(dir.file("link.rtf"))).isEmpty());
    EXPECT_EQ(tk::SaveTargetProblem(QString::fromStdString(dir.file("gone/deeper/x.rtf"))),
              QString::fromUtf8("フォルダ %1 がありません。").arg(QString::fromStdString(dir.file("gone/deeper"))));
}

}  // namespace
