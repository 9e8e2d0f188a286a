#include "report/ReportKinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include <QApplication>
#include <QTextEdit>
#include <QTimer>

#include "helpproject/HelpProject.h"
#include "report/ReportDataBody.h"
#include "report/ReportTestData.h"
#include "store/DeclKinds.h"
#include "store/UnitData.h"
#include "support/TestUtil.h"
#include "toolkit/text/Cp932.h"
#include "toolkit/version/ElfEdit.h"
#include "toolkit/version/ImageCheck.h"

namespace fs = std::filesystem;

namespace {

std::string LoadLib(const std::string& name) { return std::string(LOADLIB_DIR) + "/" + name + LOADLIB_SUFFIX; }

// A kind that records what it was given.
class TRecordingKind : public TMorvane {
public:
    using TMorvane::TMorvane;
    void Run(TReportData*, TReportCondition*) override { ++runs; }
    int runs = 0;
};

// The two-unit table and a run's objects over it: the unit Alpha, kinds 0x2A, access limit 3.
struct TwoUnitsReport {
    testutil::TempDir db;
    TUnitData data;
    TReportDataBody body{(testutil::FillDeclarations(data, db.file("Store.DB"), reporttest::TwoUnits()), data)};
    TReportConditionBody cond{{"Alpha"}, 0x2A, 3};
};

// A batch run's answers: an output path, named options, and the progress told, as one text.
struct RecordingBatch final : TReportBatch {
    std::string out;
    std::map<std::string, std::string> options;
    std::string progress;
    std::string GetOutputPath() override { return out; }
    std::string GetOption(const std::string& name, const std::string& dflt) override {
        const auto it = options.find(name);
        return it == options.end() ? dflt : it->second;
    }
    void Progress(const std::string& what, int done, int total) override {
        progress += what + " " + std::to_string(done) + "/" + std::to_string(total);
    }
};

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        marks = dir.file("marks.txt");
        setenv("MORVANE_LOADTEST_MARKS", marks.c_str(), 1);
    }
    void TearDown() override {
        DestroyReportKinds();
        unsetenv("MORVANE_LOADTEST_MARKS");
    }
    // Which test libraries ran code, in load order.
    std::string Marks() const { return fs::exists(marks) ? testutil::ReadFile(marks) : std::string(); }
    void Copy(const std::string& from, const std::string& name) { fs::copy_file(from, dir.path() / "plugins" / name); }

    testutil::TempDir dir;
    std::string marks;
};

TEST_F(LoaderTest, ExaminesEveryLibraryAndLoadsOnlyReports) {
    fs::create_directory(dir.path() / "plugins");
    const std::string sfx = LOADLIB_SUFFIX;
    Copy(testutil::BinPath("Sample" + sfx), "Sample" + sfx);
    Copy(LoadLib("loadlib_good"), "a_good" + sfx);
    Copy(LoadLib("loadlib_good"), ".hidden_good" + sfx);  // hidden files count as well
    for (const char* bad : {"loadlib_noentry", "loadlib_noblock", "loadlib_case", "loadlib_blank", "loadlib_v11",
                            "loadlib_v10", "loadlib_v010"})
        Copy(LoadLib(bad), std::string("b_") + bad + sfx);
    testutil::WriteFile(dir.path() / "plugins" / ("c_text" + sfx), "not a library at all\n");
    fs::create_directory(dir.path() / "plugins" / ("d_folder" + sfx));
    testutil::WriteFile(dir.path() / "plugins" / "e_other.txt", "");

    TMorvanes* kinds = CreateReportKinds((dir.path() / "plugins").string());
    ASSERT_EQ(kinds, Morvanes);
    std::vector<std::string> names;
    for (int i = 0; i < kinds->Count(); ++i) names.push_back(kinds->Items(i)->Name());
    // In file name order: ".hidden_good", "Sample", "a_good".
    EXPECT_EQ(names, (std::vector<std::string>{"Test Report", "Sample Report", "Test Report"}));
    // Only the two good copies ever ran code.
    EXPECT_EQ(Marks(), "loadlib_good\nloadlib_good\n");

    EXPECT_EQ(kinds->Items(1)->Description(), "Module\tSample" + sfx +
                                                  "\r\nVersion\t1.0.0.4\r\nAuthor\tThe Morvane developers\r\n"
                                                  "\tCopyright (C) The Morvane developers\r\n\r\nSample report\r\n");
    // Without Comments the description ends in three line ends.
    EXPECT_EQ(kinds->Items(2)->Description(),
              "Module\ta_good" + sfx + "\r\nVersion\t2.0.0.1\r\nAuthor\tTester\r\n\t(C) Tester\r\n\r\n\r\n");
}

TEST_F(LoaderTest, RejectsWithoutLoading) {
    for (const char* bad :
         {"loadlib_noblock", "loadlib_case", "loadlib_blank", "loadlib_v11", "loadlib_v10", "loadlib_v010"}) {
        try {
            TMorvaneDll kind(nullptr, LoadLib(bad));
            ADD_FAILURE() << bad << " accepted";
        } catch (const tk::Exception& e) {
            EXPECT_EQ(e.Message(), "Not a Report DLL") << bad;
        }
    }
    EXPECT_EQ(Marks(), "");
    // A good block without the entry: its symbol table is read from the file, and it is
    // left out without being loaded.
    TMorvanes list;
    testing::internal::CaptureStderr();
    try {
        new TMorvaneDll(&list, LoadLib("loadlib_noentry"));
        ADD_FAILURE() << "loadlib_noentry accepted";
    } catch (const tk::Exception& e) {
        EXPECT_EQ(e.Message(), "Not a Report DLL");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "morvane: report library " + LoadLib("loadlib_noentry") + " skipped: does not export Report\n");
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(Marks(), "");
}

// Damaged copies of a good plug-in beside good ones: the start-up scan survives each, lists
// exactly the good kinds and the built-in one, names the damaged file on stderr, and the
// damaged copy's constructor never runs.
TEST_F(LoaderTest, DamagedPluginsAreRefusedBeforeAnyCodeRuns) {
    const tk::ElfTarget native = tk::NativeElfTarget();
    if (!native.wide || native.bigEndian) GTEST_SKIP() << "the edits assume 64-bit little-endian ELF";
    const std::string sfx = LOADLIB_SUFFIX;
    const elfedit::Image good{testutil::ReadFile(LoadLib("loadlib_good"))};
    const int last = good.LastLoad();
    ASSERT_GT(last, 0);
    const std::uint64_t size = good.b.size(), align = good.P(last, elfedit::Image::pAlign);
    struct Variant {
        const char* name;
        std::function<void(elfedit::Image&)> damage;
        const char* reason;
    };
    const Variant variants[] = {
        {"truncated",
         [=](elfedit::Image& e) {
             e.b.resize(e.P(last, elfedit::Image::pOffset) + e.P(last, elfedit::Image::pFilesz) / 2);
         },
         "extends past the end of the file"},
        {"segment_past_end",
         [=](elfedit::Image& e) {
             e.SetP(last, elfedit::Image::pOffset, e.P(last, elfedit::Image::pOffset) + (size / align + 1) * align);
         },
         "extends past the end of the file"},
        {"sections_past_end", [=](elfedit::Image& e) { e.Set(elfedit::Image::kShoff, 8, size + 64); },
         "section header table lies past the end of the file"},
        {"noentry", [](elfedit::Image& e) { e.b = testutil::ReadFile(LoadLib("loadlib_noentry")); },
         "does not export Report"},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const fs::path plugins = dir.path() / (std::string("plugins_") + v.name);
        fs::create_directory(plugins);
        fs::copy_file(testutil::BinPath("Sample" + sfx), plugins / ("Sample" + sfx));
        fs::copy_file(LoadLib("loadlib_good"), plugins / ("a_good" + sfx));
        elfedit::Image bad = good;
        v.damage(bad);
        const fs::path badFile = plugins / (std::string("b_") + v.name + sfx);
        testutil::WriteFile(badFile, bad.b);
        fs::remove(marks);

        testing::internal::CaptureStderr();
        TMorvanes* kinds = CreateReportKinds(plugins.string());
        new TMorvaneHelpFile(kinds);  // as at start-up: the built-in kind comes last
        const std::string err = testing::internal::GetCapturedStderr();
        std::vector<std::string> names;
        for (int i = 0; i < kinds->Count(); ++i) names.push_back(kinds->Items(i)->Name());
        EXPECT_EQ(names, (std::vector<std::string>{"Sample Report", "Test Report", "Help File Project (*.hpj)"}));
        // One line naming the file, with the reason.
        const std::string head = "morvane: report library " + badFile.string() + " skipped: ";
        EXPECT_EQ(err.compare(0, head.size(), head), 0) << err;
        EXPECT_NE(err.find(v.reason, head.size()), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(!err.empty() && err.back() == '\n');
        EXPECT_EQ(Marks(), "loadlib_good\n");  // the good copy only
        DestroyReportKinds();
    }
}

TEST_F(LoaderTest, LoadFailuresBecomeMessages) {
    const std::string missing = dir.file("none.so");
    try {
        LoadLibraryOrFail(missing);
        FAIL();
    } catch (const tk::Exception& e) {
        EXPECT_EQ(e.Message(), "Can not Load the Library [" + missing + "] : File was not found.");
    }
    const std::string text = dir.file("text.so");
    testutil::WriteFile(text, "junk");
    try {
        LoadLibraryOrFail(text);
        FAIL();
    } catch (const tk::Exception& e) {
        EXPECT_EQ(e.Message(), "Can not Load the Library [" + text + "] : " + LoadFailureReason(0));
    }
    EXPECT_EQ(LoadFailureReason(14), "Type of executable file was unknown.");
    EXPECT_EQ(LoadFailureReason(1), "");
}

TEST_F(LoaderTest, RunCallsTheEntryAndPassesItsFailureThrough) {
    TwoUnitsReport r;
    TMorvanes list;
    auto* kind = new TMorvaneDll(&list, LoadLib("loadlib_good"));
    try {
        kind->Run(&r.body, &r.cond);
        FAIL();
    } catch (const tk::Exception& e) {
        EXPECT_EQ(e.Message(), "Report(" + r.db.file("Store.DB") + ", 42)");
    }
}

// The batch entry is optional: a library without it still loads, and its batch run refuses
// by name; one with it gets the batch object and its failure passes through.
TEST_F(LoaderTest, TheBatchEntryIsOptional) {
    RecordingBatch answers;
    answers.out = "/out/site";
    answers.options["title"] = "Given";
    TwoUnitsReport r;
    TMorvanes list;
    auto* windowOnly = new TMorvaneDll(&list, LoadLib("loadlib_good"));
    auto* batch = new TMorvaneDll(&list, LoadLib("loadlib_batch"));
    EXPECT_FALSE(windowOnly->HasBatch());
    EXPECT_TRUE(batch->HasBatch());
    const auto failure = [&](TMorvane* kind) {
        try {
            kind->RunBatch(&r.body, &r.cond, &answers);
        } catch (const tk::Exception& e) {
            return e.Message();
        }
        return std::string("no failure");
    };
    EXPECT_EQ(failure(windowOnly), tk::Utf8ToCp932("\"Test Report\" はレポートのウィンドウからしか実行できません"));
    EXPECT_EQ(answers.progress, "");
    EXPECT_EQ(failure(batch), "ReportBatch(" + r.db.file("Store.DB") + ", 42, /out/site, Given)");
    EXPECT_EQ(answers.progress, "walk 1/2");
}

// A failure leaves the plug-in as one the caller can still hold and read once the library is
// unloaded, whatever type the plug-in threw.
TEST_F(LoaderTest, APluginsFailureOutlivesTheLibrary) {
    TwoUnitsReport r;
    for (const char* fail : {"", "own"}) {
        std::exception_ptr failure;
        {
            RecordingBatch answers;
            answers.out = "out";
            if (*fail) answers.options["fail"] = fail;
            TMorvanes list;
            auto* kind = new TMorvaneDll(&list, LoadLib("loadlib_batch"));
            try {
                kind->RunBatch(&r.body, &r.cond, &answers);
            } catch (...) {
                failure = std::current_exception();
            }
        }  // the library is unloaded here
        ASSERT_TRUE(failure) << fail;
        try {
            std::rethrow_exception(failure);
        } catch (const tk::Exception& e) {
            EXPECT_EQ(e.Message(),
                      *fail ? "own failure" : "ReportBatch(" + r.db.file("Store.DB") + ", 42, out, untitled)");
        }
    }
}

TEST_F(LoaderTest, SamplePluginRunsOverTheProgramsObjects) {
    testutil::TempDir db;
    TUnitData data;
    testutil::FillDeclarations(data, db.file("Store.DB"), reporttest::TwoUnits());
    TReportDataBody body(data);
    TReportConditionBody cond({"Beta"}, AllDeclarationKinds, alPrivate);
    TMorvanes list;
    auto* kind = new TMorvaneDll(&list, testutil::BinPath(std::string("Sample") + LOADLIB_SUFFIX));
    // The plug-in's window is modal; once it shows, read it and close it.
    QString listing;
    QTimer::singleShot(0, [&] {
        QWidget* window = QApplication::activeModalWidget();
        ASSERT_NE(window, nullptr);
        listing = window->findChild<QTextEdit*>("ListingEdit")->toPlainText();
        window->close();
    });
    kind->Run(&body, &cond);
    EXPECT_EQ(listing, QStringLiteral("Unit\tBeta\n\tClass\tTBar\n\t\tVar\tFHidden"));
}

TEST(ReportKinds, ListOwnsItsKindsInOrder) {
    auto* list = new TMorvanes();
    auto* a = new TRecordingKind(list);
    auto* b = new TRecordingKind(list);
    auto* c = new TRecordingKind(list);
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(list->Items(0), a);
    EXPECT_EQ(list->Items(2), c);
    EXPECT_EQ(list->Items(3), nullptr);
    EXPECT_EQ(list->Items(-1), nullptr);
    delete b;  // a kind leaves the list when it goes
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Items(1), c);
    delete list;  // and the list takes the rest with it
}

TEST(ReportKinds, EmptyFolderGivesNoPluginKinds) {
    testutil::TempDir dir;
    TMorvanes* kinds = CreateReportKinds(dir.path().string());
    EXPECT_EQ(kinds->Count(), 0);
    DestroyReportKinds();
    EXPECT_EQ(Morvanes, nullptr);
}

}  // namespace
