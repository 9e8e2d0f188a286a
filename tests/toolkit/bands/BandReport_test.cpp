#include "toolkit/bands/BandReport.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <csignal>
#include <filesystem>
#include <regex>

#include <QAction>
#include <QFont>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>

#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/db/Table.h"

namespace {

// Number of page objects in a PDF file.
int PdfPageCount(const std::string& pdf) {
    static const std::regex page(R"(/Type\s*/Page[^s])");
    return static_cast<int>(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()));
}

// A page of 100 x 60 mm with 5 mm margins: a printable area of 90 x 50 mm.
class BandReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        report.pageLayout = QPageLayout(QPageSize(QSizeF(100, 60), QPageSize::Millimeter), QPageLayout::Portrait,
                                        QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter);
        font.setPointSize(9);
        rows.SetDatabaseName(dir.path().string() + "/");
        rows.SetTableName("Rows.DB");
        rows.FieldDefs() = {{"ID", tk::FieldType::AutoInc, 0, false},
                            {"NAME", tk::FieldType::String, 32, false},
                            {"MEMO", tk::FieldType::Memo, 0, false}};
        rows.IndexDefs() = {{"PRIMARY_INDEX", "ID", tk::ixPrimary | tk::ixUnique}};
        rows.CreateTable();
        rows.Open();
    }
    void Add(const std::string& name, const std::string& memo = "") {
        rows.Append();
        rows.FieldByName("NAME").SetAsString(name);
        rows.FieldByName("MEMO").SetAsString(memo);
        rows.Post();
    }
    // Page header (5 mm, page number at the right), title (10 mm), a list of rows (10 mm).
    tk::Band& Standard() {
        tk::Band& header = report.AddBand("Header", tk::BandKind::PageHeader, 5);
        tk::BandItem& number = header.AddSystem("Number", tk::BandItem::Source::PageNumber, 0, 0, font);
        number.width = 90;
        number.alignment = Qt::AlignRight;
        header.AddSystem("Title", tk::BandItem::Source::ReportTitle, 0, 0, font);
        report.AddBand("Title", tk::BandKind::Title, 10)
            .AddSystem("Title", tk::BandItem::Source::ReportTitle, 0, 1, font);
        tk::Band& list = report.AddBand("Row", tk::BandKind::List, 10);
        list.dataSet = &rows;
        list.AddField("Name", 2, 1, &rows, "NAME", font);
        report.bands.push_back(&list);
        return list;
    }
    std::vector<tk::BandPlacement> Of(const std::string& band) const {
        std::vector<tk::BandPlacement> out;
        for (const tk::BandPlacement& p : report.Placements())
            if (p.band == band) out.push_back(p);
        return out;
    }

    testutil::TempDir dir;
    tk::Table rows;
    tk::BandReport report;
    QFont font;
};

TEST_F(BandReportTest, BandsFillPagesInOrderAndEveryPageHasItsHeader) {
    Standard();
    for (const char* name : {"one", "two", "three", "four", "five"}) Add(name);
    report.title = "Demo";
    report.Prepare();

    // 50 mm per page: header 5 + title 10 + three rows on the first page (45), then
    // header 5 + two rows.
    ASSERT_EQ(report.PageCount(), 2);
    std::vector<tk::BandPlacement> r = Of("Row");
    ASSERT_EQ(r.size(), 5u);
    const double tops[] = {15, 25, 35, 5, 15};
    const int pages[] = {0, 0, 0, 1, 1};
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_NEAR(r[i].top, tops[i], 0.01) << i;
        EXPECT_EQ(r[i].page, pages[i]) << i;
        EXPECT_NEAR(r[i].height, 10, 0.01);
    }
    std::vector<tk::BandPlacement> h = Of("Header");
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[1].page, 1);
    EXPECT_NEAR(h[1].top, 0, 0.01);
    EXPECT_EQ(Of("Title").size(), 1u);

    EXPECT_EQ(report.PageTexts(0), (QStringList{"Demo", "1", "Demo", "one", "two", "three"}));
    EXPECT_EQ(report.PageTexts(1), (QStringList{"Demo", "2", "four", "five"}));
}

TEST_F(BandReportTest, StretchingMemoCrossesPageBreaksWithoutLosingOrRepeatingLines) {
    tk::Band& list = Standard();
    tk::Band& child = report.AddBand("Memo", tk::BandKind::Child, 6);
    child.AddRichField("Memo", 10, 0, &rows, "MEMO", font);
    child.ruleWidth = 1;
    list.child = &child;
    std::string memo;
    QStringList expected;
    for (int i = 1; i <= 30; ++i) {
        memo += "line " + std::to_string(i) + "\r\n";
        expected << QStringLiteral("line %1").arg(i);
    }
    Add("first", memo);
    Add("second", "short");
    report.Prepare();

    std::vector<tk::BandPlacement> m = Of("Memo");
    ASSERT_GE(m.size(), 3u);  // 30 lines of about 4 mm do not fit on fewer than 3 pages
    QStringList seen;
    for (size_t i = 0; i + 1 < m.size(); ++i) {
        // A piece starts on the page after the previous one, right below the header.
        if (i > 0) {
            EXPECT_EQ(m[i].page, m[i - 1].page + 1);
            EXPECT_NEAR(m[i].top, 5, 0.01);
        }
        EXPECT_LE(m[i].top + m[i].height, 50.01);
    }
    for (int page = 0; page < report.PageCount(); ++page)
        for (const QString& t : report.PageTexts(page))
            if (t.startsWith("line ")) seen << t;
    EXPECT_EQ(seen, expected);
    // The last piece is the short memo of the second row; both rows printed.
    EXPECT_EQ(Of("Row").size(), 2u);
    EXPECT_TRUE(report.PageTexts(report.PageCount() - 1).contains("short"));
    // Page numbers count on.
    for (int page = 0; page < report.PageCount(); ++page)
        EXPECT_TRUE(report.PageTexts(page).contains(QString::number(page + 1))) << page;

    const std::string pdf = dir.file("memo.pdf");
    report.ExportPdf(QString::fromStdString(pdf));
    EXPECT_EQ(PdfPageCount(testutil::ReadFile(pdf)), report.PageCount());
}

TEST_F(BandReportTest, HooksSuppressBandsAndStartPagesAndEmptyListsPrintNothing) {
    tk::Band& list = Standard();
    tk::Band& header = report.AddBand("ListHeader", tk::BandKind::Header, 4);
    tk::Band& footer = report.AddBand("ListFooter", tk::BandKind::Footer, 4);
    list.header = &header;
    list.footer = &footer;
    // Rows named "skip" do not print; every row after the first starts a page.
    int after = 0;
    list.BeforePrint = [&](tk::Band& b) {
        if (rows.FieldByName("NAME").AsString() == "skip") return false;
        if (rows.RecNo() > 0) b.Report().NewPage();
        return true;
    };
    list.AfterPrint = [&](tk::Band&, bool printed) { after += printed ? 1 : 100; };
    report.Prepare();
    EXPECT_EQ(report.PageCount(), 1);  // printed even when empty
    EXPECT_TRUE(Of("ListHeader").empty());
    EXPECT_TRUE(Of("ListFooter").empty());

    Add("a");
    Add("skip");
    Add("b");
    report.Prepare();
    EXPECT_EQ(after, 1 + 100 + 1);
    std::vector<tk::BandPlacement> r = Of("Row");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].page, 0);
    EXPECT_EQ(r[1].page, 1);
    EXPECT_NEAR(r[1].top, 5, 0.01);
    ASSERT_EQ(Of("ListFooter").size(), 1u);
    EXPECT_EQ(Of("ListFooter")[0].page, 1);
    EXPECT_EQ(report.PageCount(), 2);
}

TEST_F(BandReportTest, RenderedPageShowsInkWhereBandsAre) {
    Standard();
    Add("visible");
    report.title = "Render";
    report.Prepare();
    QImage image = report.RenderPage(0, 150);
    EXPECT_EQ(image.width(), qRound(100 * 150 / 25.4));
    // Something dark inside the row's area, nothing in the bottom margin.
    auto dark = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (qGray(image.pixel(x, y)) < 128) return true;
        return false;
    };
    auto px = [](double mm) { return qRound(mm * 150 / 25.4); };
    EXPECT_TRUE(dark(px(5 + 2), px(5 + 15), px(5 + 30), px(5 + 25)));
    EXPECT_FALSE(dark(0, px(56), image.width(), image.height()));
    if (const char* out = std::getenv("BANDS_PNG")) image.save(QString::fromLocal8Bit(out));
}

TEST_F(BandReportTest, PreviewPaintsEveryPageAndSavesThemAsPdf) {
    Standard();
    for (const char* name : {"one", "two", "three", "four", "five"}) Add(name);
    const std::string pdf = dir.file("preview.pdf");
    int shown = 0;
    tk::BandReport::SetPdfNameRunner([&] { return QString::fromStdString(pdf); });
    tk::BandReport::SetPreviewRunner([&](tk::BandReport& r, QPrintPreviewDialog* dialog) {
        EXPECT_EQ(&r, &report);
        auto* widget = dialog->findChild<QPrintPreviewWidget*>();
        ASSERT_NE(widget, nullptr);
        widget->updatePreview();  // paints through the preview's printer
        shown = widget->pageCount();
        auto* save = dialog->findChild<QAction*>("PdfAction");
        ASSERT_NE(save, nullptr);
        save->trigger();
    });
    report.Preview();
    tk::BandReport::SetPreviewRunner(nullptr);
    tk::BandReport::SetPdfNameRunner(nullptr);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(PdfPageCount(testutil::ReadFile(pdf)), 2);
}

// A PDF save that the file system refuses fails with the file and the system's reason: a link
// to a full device (which stays a link), and a disk that fills up in the middle of the file.
// From the preview the failure is shown and the preview goes on.
TEST_F(BandReportTest, APdfSaveTheDiskRefusesFailsNamingFileAndReason) {
    namespace fs = std::filesystem;
    Standard();
    for (const char* name : {"one", "two", "three"}) Add(name);
    report.Prepare();
    const std::string device = testutil::FullDevice(dir);
    const std::string link = dir.file("full.pdf"), big = dir.file("big.pdf");
    fs::create_symlink(device, link);
    struct Case {
        std::string file;
        rlim_t sizeLimit;
        const char* reason;
    } cases[] = {
        {link, RLIM_INFINITY, "No space left on device"},
        {big, 2048, "File too large"},
    };
    for (const Case& c : cases) {
        std::string message = "no failure";
        {
            testutil::FileSizeLimit limit(c.sizeLimit);
            try {
                report.ExportPdf(QString::fromStdString(c.file));
            } catch (const tk::Exception& e) {
                message = e.Message();
            }
        }
        EXPECT_EQ(message, "Cannot write file " + c.file + ": " + c.reason);
    }
    EXPECT_EQ(fs::read_symlink(link), device);

    std::vector<std::string> shown;
    bool previewWentOn = false;
    tk::BandReport::SetPdfNameRunner([&] { return QString::fromStdString(link); });
    tk::BandReport::SetErrorRunner([&](QWidget*, const std::string& m) { shown.push_back(m); });
    tk::BandReport::SetPreviewRunner([&](tk::BandReport&, QPrintPreviewDialog* dialog) {
        dialog->findChild<QAction*>("PdfAction")->trigger();
        previewWentOn = true;
    });
    report.Preview();
    tk::BandReport::SetPreviewRunner(nullptr);
    tk::BandReport::SetErrorRunner(nullptr);
    tk::BandReport::SetPdfNameRunner(nullptr);
    EXPECT_TRUE(previewWentOn);
    EXPECT_EQ(shown, std::vector<std::string>{"Cannot write file " + link + ": No space left on device"});
}

}  // namespace
