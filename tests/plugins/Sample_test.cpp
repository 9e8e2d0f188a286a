#include "plugins/sample/SampleReport.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <csignal>
#include <filesystem>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include "plugins/TestBatch.h"
#include "report/ReportDataBody.h"
#include "report/ReportTestData.h"
#include "store/DeclKinds.h"
#include "store/UnitData.h"
#include "support/TestUtil.h"
#include "toolkit/dbwidgets/SaveFileDialog.h"
#include "toolkit/rtf/RtfReader.h"
#include "toolkit/rtf/RtfTextDocument.h"
#include "toolkit/text/Cp932.h"

extern "C" void Report(TReportData* data, TReportCondition* condition);
extern "C" void ReportBatch(TReportData* data, TReportCondition* condition, TReportBatch* batch);

namespace {

std::vector<std::string> Paragraphs(const tk::RtfDocument& doc) {
    std::vector<std::string> out;
    for (const tk::RtfParagraph& p : doc.paragraphs) out.push_back(p.Text().toStdString());
    return out;
}

class SampleTest : public ::testing::Test {
protected:
    void SetUp() override { testutil::FillDeclarations(data, dir.file("Store.DB"), reporttest::TwoUnits()); }
    void TearDown() override {
        TSampleReport::SetModalRunner(nullptr);
        TSampleReport::SetSaveDialogRunner(nullptr);
    }
    testutil::TempDir dir;
    TUnitData data;
};

TEST_F(SampleTest, ListsAcceptedUnitsClassesAndMembersAndSavesThemAsRtf) {
    TReportDataBody body(data);
    TReportConditionBody cond({"Alpha", "Beta"}, AllDeclarationKinds, alProtected);
    const std::string target = dir.file("listing");  // no extension: ".rtf" is added
    bool shown = false;
    TSampleReport::SetModalRunner([&](TSampleReport* form) {
        shown = true;
        EXPECT_EQ(form, SampleReport);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Sample Report"));
        TSampleReport::SetSaveDialogRunner([](QFileDialog* d) {
            EXPECT_EQ(d->defaultSuffix(), QStringLiteral("rtf"));
            return QString();  // cancelled: nothing happens
        });
        form->SaveButtonClick();
        TSampleReport::SetSaveDialogRunner([&](QFileDialog*) { return QString::fromStdString(target); });
        form->SaveButtonClick();
        return int(QDialog::Accepted);
    });
    Report(&body, &cond);
    EXPECT_TRUE(shown);
    EXPECT_EQ(SampleReport, nullptr);

    EXPECT_FALSE(std::filesystem::exists(target));
    const std::string rtf = testutil::ReadFile(target + ".rtf");
    // The file carries the window's 9 points, so that every reader shows that size.
    for (const tk::RtfParagraph& p : tk::ReadRtf(rtf).paragraphs)
        for (const tk::RtfRun& r : p.runs) EXPECT_EQ(r.format.halfPoints, 18) << p.Text().toStdString();
    EXPECT_EQ(Paragraphs(tk::ReadRtf(rtf)), (std::vector<std::string>{
                                                "Unit\tAlpha",
                                                "\tClass\tTFoo",
                                                "\t\tConstructor\tCreate",
                                                "\t\tProperty\tSize",
                                                "\tInterface\tIThing",
                                                "\t\tFunction\tGo",
                                                "Unit\tBeta",
                                                "\tClass\tTBar",
                                            }));
}

TEST_F(SampleTest, KindsAndLimitNarrowTheListing) {
    TReportDataBody body(data);
    TReportConditionBody cond({"alpha"}, dkProperty, alPrivate);  // no classes: no class lines
    std::vector<std::string> lines;
    TSampleReport::SetModalRunner([&](TSampleReport* form) {
        lines = Paragraphs(tk::FromTextDocument(*form->ListingEdit->document()));
        return int(QDialog::Accepted);
    });
    Report(&body, &cond);
    EXPECT_EQ(lines, std::vector<std::string>{"Unit\tAlpha"});
}

TEST_F(SampleTest, FailureOfTheWalkDestroysTheWindow) {
    data.Declarations.Append();
    data.Declarations.FieldByName("NAME").SetAsString("Odd");
    data.Declarations.FieldByName("TYPE").SetAsString("Label");
    data.Declarations.FieldByName("UNIT").SetAsString("Alpha");
    data.Declarations.FieldByName("CLASS").SetAsString("TFoo");
    data.Declarations.FieldByName("ACCESS").SetAsString("Public");
    data.Declarations.Post();
    data.RefreshViews();
    TReportDataBody body(data);
    TReportConditionBody cond({"Alpha"}, AllDeclarationKinds, alPrivate);
    bool shown = false;
    TSampleReport::SetModalRunner([&](TSampleReport*) {
        shown = true;
        return int(QDialog::Accepted);
    });
    try {
        Report(&body, &cond);
        FAIL() << "no failure";
    } catch (const tk::Exception& e) {
        EXPECT_EQ(e.Message(), "Unknown type");
    }
    EXPECT_FALSE(shown);
    EXPECT_EQ(SampleReport, nullptr);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_NE(w->objectName(), QStringLiteral("SampleReport"));
}

TEST_F(SampleTest, UnwritableFileFailsAndTheWindowStays) {
    TSampleReport form;
    form.AddLine("one\ttwo");
    TSampleReport::SetSaveDialogRunner([&](QFileDialog*) { return QString::fromStdString(dir.file("none/x.rtf")); });
    EXPECT_THROW(form.SaveButtonClick(), tk::Exception);
    EXPECT_THROW(form.SaveToFile(QString::fromStdString(dir.path().string())), tk::Exception);  // a folder
    EXPECT_EQ(form.ListingEdit->toPlainText(), QStringLiteral("one\ttwo"));
}

// The listing is written as one edit into a document that no editor shows yet, so it is not
// laid out line by line; the window shows it complete, opens at its first line, and has
// nothing to undo.
TEST_F(SampleTest, TheListingIsBuiltInOneEditAndShownFromTheTop) {
    TSampleReport form;
    form.resize(400, 200);
    int changes = 0;
    QObject::connect(form.ListingDocument(), &QTextDocument::contentsChange, [&] { ++changes; });
    for (int i = 0; i < 300; ++i) form.AddLine("Unit\tU" + std::to_string(i));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(form.ListingDocument()->blockCount(), 300);
    EXPECT_NE(form.ListingEdit->document(), form.ListingDocument());
    bool shown = false;
    TSampleReport::SetModalRunner([&](TSampleReport* f) {
        f->show();
        QApplication::processEvents();
        shown = true;
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(f->ListingEdit->document(), f->ListingDocument());
        EXPECT_EQ(f->ListingEdit->toPlainText().count(QLatin1Char('\n')), 299);
        EXPECT_EQ(f->ListingEdit->textCursor().position(), 0);
        EXPECT_GT(f->ListingEdit->verticalScrollBar()->maximum(), 0);  // there is more below
        EXPECT_EQ(f->ListingEdit->verticalScrollBar()->value(), 0);
        EXPECT_FALSE(f->ListingEdit->document()->isUndoAvailable());
        EXPECT_TRUE(f->ListingEdit->document()->isUndoRedoEnabled());  // the user's edits can be undone
        return int(QDialog::Accepted);
    });
    form.ShowModal();
    EXPECT_TRUE(shown);
    // Lines added later go on after the last one, as a new edit.
    form.AddLine("Unit\tLast");
    form.ShowListingFromTop();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(form.ListingEdit->document()->lastBlock().text(), QStringLiteral("Unit\tLast"));
    EXPECT_EQ(form.ListingEdit->document()->blockCount(), 301);
}

// The save dialog itself refuses a name in a folder that does not exist and a read-only file
// (its owner's write bit off, which the superuser is not stopped by), tells why and stays open;
// a name from a replaced dialog is refused the same way, the file left as it was.
TEST_F(SampleTest, TheSaveDialogRefusesAMissingFolderAndAReadOnlyFile) {
    TSampleReport form;
    form.AddLine("one\ttwo");
    const std::string readOnly = dir.file("locked.rtf"), good = dir.file("good.rtf");
    testutil::WriteFile(readOnly, "kept");
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    std::vector<QString> refusals;
    tk::SaveFileDialog::SetRefusalHandler([&](QWidget*, const QString& text) { refusals.push_back(text); });
    std::vector<bool> openAfter;
    // A box the dialog opens by itself (its overwrite question) is closed and counted, so that
    // a name let through shows as a failure rather than a wait.
    int boxes = 0;
    auto closeBoxes = [&] {
        QTimer::singleShot(0, &form, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++boxes;
                box->reject();
            }
        });
    };
    QTimer::singleShot(0, [&] {
        form.SaveDialog->setDirectory(QString::fromStdString(dir.path().string()));
        for (const char* name : {"none/x.rtf", "locked.rtf", "good"}) {  // as typed into the name box
            form.SaveDialog->selectFile(QString::fromUtf8(name));
            closeBoxes();
            QMetaObject::invokeMethod(form.SaveDialog, "accept");
            openAfter.push_back(form.SaveDialog->isVisible());
        }
        if (form.SaveDialog->isVisible()) form.SaveDialog->reject();
    });
    form.SaveButtonClick();
    tk::SaveFileDialog::SetRefusalHandler(nullptr);
    EXPECT_EQ(boxes, 0);
    EXPECT_EQ(openAfter, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(refusals,
              (std::vector<QString>{
                  QString::fromUtf8("フォルダ %1 がありません。").arg(QString::fromStdString(dir.file("none"))),
                  QString::fromUtf8("%1 は読み込み専用です。").arg(QString::fromStdString(readOnly))}));
    EXPECT_EQ(Paragraphs(tk::ReadRtf(testutil::ReadFile(good))), std::vector<std::string>{"one\ttwo"});

    TSampleReport::SetSaveDialogRunner([&](QFileDialog*) { return QString::fromStdString(readOnly); });
    try {
        form.SaveButtonClick();
        ADD_FAILURE() << "no failure";
    } catch (const tk::Exception& e) {
        EXPECT_EQ(tk::ToQString(e.Message()), refusals[1]);
    }
    EXPECT_EQ(testutil::ReadFile(readOnly), "kept");
}

// A save that the file system refuses fails with the file and the system's reason, and the
// window keeps its text: to a link to a full device (which stays a link), and to a disk that
// fills up in the middle of the file.
TEST_F(SampleTest, ASaveTheDiskRefusesFailsNamingFileAndReason) {
    namespace fs = std::filesystem;
    const std::string device = testutil::FullDevice(dir);
    TSampleReport form;
    for (int i = 0; i < 200; ++i) form.AddLine("line\t" + std::to_string(i));
    form.ShowListingFromTop();
    const QString text = form.ListingEdit->toPlainText();
    struct Case {
        std::string file;
        bool link;
        rlim_t sizeLimit;
        const char* reason;
    } cases[] = {
        {dir.file("full.rtf"), true, RLIM_INFINITY, "No space left on device"},
        {dir.file("big.rtf"), false, 1024, "File too large"},
    };
    for (const Case& c : cases) {
        if (c.link) fs::create_symlink(device, c.file);
        std::string message = "no failure";
        {
            testutil::FileSizeLimit limit(c.sizeLimit);
            try {
                form.SaveToFile(QString::fromStdString(c.file));
            } catch (const tk::Exception& e) {
                message = e.Message();
            }
        }
        EXPECT_EQ(message, c.file + ": " + c.reason);
        if (c.link) EXPECT_EQ(fs::read_symlink(c.file), device);
        EXPECT_EQ(form.ListingEdit->toPlainText(), text);
    }
}

// The batch run writes, with no widget at all, the very bytes the window's Save writes for the
// same table and condition, and tells its progress row by row of the unit view.
TEST_F(SampleTest, BatchWritesTheBytesOfTheWindowsSaveWithoutAnyWidget) {
    struct Case {
        std::vector<std::string> units;
        std::uint8_t kinds;
        std::uint8_t limit;
        std::vector<std::string> lines;
    } cases[] = {
        {{"Alpha", "Beta"},
         AllDeclarationKinds,
         alProtected,
         {"Unit\tAlpha", "\tClass\tTFoo", "\t\tConstructor\tCreate", "\t\tProperty\tSize", "\tInterface\tIThing",
          "\t\tFunction\tGo", "Unit\tBeta", "\tClass\tTBar"}},
        {{"alpha"}, dkProperty, alPrivate, {"Unit\tAlpha"}},
    };
    int run = 0;
    for (const Case& c : cases) {
        TReportDataBody body(data);
        TReportConditionBody cond(c.units, c.kinds, c.limit);
        const std::string saved = dir.file("window" + std::to_string(run) + ".rtf");
        TSampleReport::SetModalRunner([&](TSampleReport* form) {
            form->show();
            form->SaveToFile(QString::fromStdString(saved));
            return int(QDialog::Accepted);
        });
        Report(&body, &cond);
        ASSERT_TRUE(QApplication::allWidgets().isEmpty());

        plugintest::TestBatch batch;
        batch.out = dir.file("batch" + std::to_string(run++) + ".rtf");
        ReportBatch(&body, &cond, &batch);
        const std::string rtf = testutil::ReadFile(batch.out);
        EXPECT_EQ(rtf, testutil::ReadFile(saved));
        EXPECT_EQ(Paragraphs(tk::ReadRtf(rtf)), c.lines);
        using P = std::tuple<std::string, int, int>;
        EXPECT_EQ(batch.progress,
                  (std::vector<P>{
                      {"listing", 0, 3}, {"listing", 1, 3}, {"listing", 2, 3}, {"listing", 3, 3}, {"rtf", 1, 1}}));
        EXPECT_EQ(batch.widgets, 0);
        EXPECT_TRUE(QApplication::allWidgets().isEmpty());
    }
}

// A batch run over a file it cannot write fails naming the file and the reason, and leaves
// no part of a listing under the file's name.
TEST_F(SampleTest, BatchOutputThatCannotBeWrittenFailsAndLeavesNoPartOfIt) {
    TReportDataBody body(data);
    TReportConditionBody cond({"Alpha", "Beta"}, AllDeclarationKinds, alPrivate);
    plugintest::ExpectUnwritableOutputsRefused(
        dir, ": ", [&](plugintest::TestBatch& batch) { ReportBatch(&body, &cond, &batch); });
    EXPECT_TRUE(QApplication::allWidgets().isEmpty());
}

}  // namespace
