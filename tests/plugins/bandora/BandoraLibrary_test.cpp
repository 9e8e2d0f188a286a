// The built library as the program finds and runs it.
#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QInputDialog>
#include <QTimer>

#include "report/ReportDataBody.h"
#include "report/ReportKinds.h"
#include "report/ReportTestData.h"
#include "store/DeclKinds.h"
#include "store/UnitData.h"
#include "support/TestUtil.h"
#include "toolkit/bands/BandPreview.h"
#include "toolkit/bands/BandReport.h"

namespace fs = std::filesystem;

// Copies the built library alone into an empty folder, so exactly one report kind can be found
// there, then runs that kind on a small table. Run stops for a title box and then a preview, so
// the answers to both are set up before it is called.
TEST(BandoraLibrary, IsFoundAsAReportKindAndPrintsThroughItsPreview) {
    testutil::TempDir bin;
    const std::string lib = std::string("Bandora") + LOADLIB_SUFFIX;
    fs::copy_file(testutil::BinPath(lib), bin.path() / lib);
    TMorvanes* kinds = CreateReportKinds(bin.path().string());
    ASSERT_EQ(kinds->Count(), 1);
    TMorvane* kind = kinds->Items(0);
    EXPECT_EQ(kind->Name(), "Bandora Report");
    EXPECT_NE(kind->Description().find("1.1.0.6"), std::string::npos);

    testutil::TempDir db;
    TUnitData data;
    testutil::FillDeclarations(data, db.file("UnitData.DB"), reporttest::TwoUnits());
    TReportDataBody body(data);
    TReportConditionBody cond({"Alpha", "Beta"}, AllDeclarationKinds, alPrivate);

    // The title box is the library's own modal dialog: answer it once it shows.
    QString proposed;
    // Run blocks inside the modal box, so this zero timer, queued beforehand, fires from the box's
    // own event loop. The proposed text is read before it is overwritten.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        proposed = box->textValue();
        box->setTextValue(QStringLiteral("Library run"));
        box->accept();
    });
    int pages = 0;
    QStringList first;
    // Stands in for the preview window and collects the results while the report still exists.
    tk::BandReport::SetPreviewRunner([&](tk::BandReport& r, tk::BandPreview*) {
        pages = r.PageCount();
        first = r.PageTexts(0);
        r.ExportPdf(QString::fromStdString(db.file("out.pdf")));
    });
    kind->Run(&body, &cond);
    // The runner holds references to this test's locals, so it is cleared before they go out of
    // scope.
    tk::BandReport::SetPreviewRunner(nullptr);
    DestroyReportKinds();

    // The proposal is the table's file name, UnitData.DB, without its extension.
    EXPECT_EQ(proposed, QStringLiteral("UnitData"));
    // Title page, Alpha, TFoo, IThing, Beta, TBar.
    EXPECT_EQ(pages, 6);
    EXPECT_TRUE(first.contains(QStringLiteral("Library run")));
    EXPECT_TRUE(first.contains(QStringLiteral("Alpha")));
    EXPECT_FALSE(first.contains(QStringLiteral("Gamma")));
    EXPECT_GT(fs::file_size(db.file("out.pdf")), 1000u);
}
