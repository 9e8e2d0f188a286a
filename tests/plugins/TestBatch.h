#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <QApplication>

#include "report/RepDLL.h"
#include "support/TestUtil.h"

namespace plugintest {

// The batch object a test hands a report's batch entry: the output path and options it is
// given, and what the entry told it. Each progress call also counts the widgets that exist.
class TestBatch final : public TReportBatch {
public:
    std::string out;
    std::map<std::string, std::string> options;
    std::vector<std::tuple<std::string, int, int>> progress;
    long long widgets = 0;

    std::string GetOutputPath() override { return out; }
    std::string GetOption(const std::string& name, const std::string& defaultValue) override {
        const auto it = options.find(name);
        return it == options.end() ? defaultValue : it->second;
    }
    void Progress(const std::string& what, int done, int total) override {
        progress.emplace_back(what, done, total);
        widgets += QApplication::allWidgets().size();
    }
};

// Runs a batch entry (`run`, given the batch object) on outputs it cannot write and checks
// each failure: the message "<target><separator><reason>", no work done when the target is
// refused at once, an old file at the target kept as it was, a link kept a link, and no
// unfinished file left beside any of them.
inline void ExpectUnwritableOutputsRefused(const testutil::TempDir& dir, const std::string& separator,
                                           const std::function<void(TestBatch&)>& run) {
    namespace fs = std::filesystem;
    const std::string device = testutil::FullDevice(dir);
    fs::create_directory(dir.file("folder"));
    testutil::WriteFile(dir.file("old"), "old bytes");
    fs::create_symlink(device, dir.file("to-full"));
    struct Case {
        std::string target;
        rlim_t sizeLimit;
        const char* reason;
        bool refusedAtOnce;
    } cases[] = {
        {dir.file("missing/out"), RLIM_INFINITY, "No such file or directory", true},
        {dir.file("folder"), RLIM_INFINITY, "Is a directory", true},
        {dir.file("old"), 64, "File too large", false},  // the disk fills up in the middle of the file
        {dir.file("to-full"), RLIM_INFINITY, "No space left on device", false},
    };
    for (const Case& c : cases) {
        TestBatch batch;
        batch.out = c.target;
        std::string message = "no failure";
        {
            testutil::FileSizeLimit limit(c.sizeLimit);
            try {
                run(batch);
            } catch (const tk::Exception& e) {
                message = e.Message();
            }
        }
        EXPECT_EQ(message, c.target + separator + c.reason);
        EXPECT_EQ(batch.progress.empty(), c.refusedAtOnce) << c.target;
    }
    EXPECT_FALSE(fs::exists(dir.file("missing")));
    EXPECT_TRUE(fs::is_empty(dir.file("folder")));
    EXPECT_EQ(testutil::ReadFile(dir.file("old")), "old bytes");
    EXPECT_EQ(fs::read_symlink(dir.file("to-full")), device);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
}

}  // namespace plugintest
