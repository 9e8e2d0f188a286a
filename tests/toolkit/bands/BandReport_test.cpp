#include "toolkit/bands/BandReport.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPaintEngine>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/bands/BandPreview.h"
#include "toolkit/db/Table.h"
#include "toolkit/text/Cp932.h"

namespace {

// Number of page objects in a PDF file.
int PdfPageCount(const std::string& pdf) {
    static const std::regex page(R"(/Type\s*/Page[^s])");
    return static_cast<int>(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()));
}

// What pdfinfo says of a PDF file: its page count and the first page's size in points.
struct PdfInfo {
    int pages = -1;
    double width = 0, height = 0;
};
PdfInfo ReadPdfInfo(const std::string& file) {
    std::string out;
    PdfInfo info;
    if (testutil::RunCommand("pdfinfo '" + file + "'", &out) != 0) return info;
    std::smatch m;
    if (std::regex_search(out, m, std::regex(R"(Pages:\s+(\d+))"))) info.pages = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex(R"(Page size:\s+([\d.]+) x ([\d.]+))"))) {
        info.width = std::stod(m[1]);
        info.height = std::stod(m[2]);
    }
    return info;
}

// The text of every page of a PDF file, as pdftotext reads it.
std::vector<std::string> PdfPageTexts(const std::string& file) {
    std::string out;
    std::vector<std::string> pages;
    if (testutil::RunCommand("pdftotext -layout '" + file + "' -", &out) != 0) return pages;
    size_t start = 0;
    for (size_t ff; (ff = out.find('\f', start)) != std::string::npos; start = ff + 1)
        pages.push_back(out.substr(start, ff - start));
    return pages;
}

// A paint device that draws nothing and records every text item painted on it: its text
// and its box (advance by ascent and descent) in device pixels, at 600 dpi.
class TextRecorder : public QPaintDevice {
public:
    struct Run {
        QString text;
        QRectF box;
        double baseline;
        bool bold;
    };
    static constexpr int kDpi = 600;
    static double Mm(double px) { return px * 25.4 / kDpi; }

    std::vector<Run> runs;

    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return 100 * kDpi / 25.4;
        case PdmHeight: return 60 * kDpi / 25.4;
        case PdmWidthMM: return 100;
        case PdmHeightMM: return 60;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return kDpi;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(TextRecorder& owner) : QPaintEngine(QPaintEngine::AllFeatures), owner_(owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & QPaintEngine::DirtyTransform) transform_ = state.transform();
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawLines(const QLineF*, int) override {}
        void drawRects(const QRectF*, int) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            if (item.text().trimmed().isEmpty()) return;
            QRectF box(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
            owner_.runs.push_back({item.text(), transform_.mapRect(box), transform_.map(p).y(), item.font().bold()});
        }
        Type type() const override { return QPaintEngine::User; }

    private:
        TextRecorder& owner_;
        QTransform transform_;
    };
    mutable Engine engine_{*this};
};

// The runs of one page painted through the recorder, the painter's origin at the printable area.
std::vector<TextRecorder::Run> RecordPage(const tk::BandReport& report, int page) {
    TextRecorder recorder;
    QPainter painter(&recorder);
    report.PaintPage(painter, page);
    painter.end();
    return std::move(recorder.runs);
}

// Runs joined into lines: those on one baseline, left to right, separated by a space.
struct Line {
    QString text;
    QRectF box;  // mm
};
std::vector<Line> Lines(std::vector<TextRecorder::Run> runs) {
    std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) {
        if (std::abs(a.baseline - b.baseline) > 1) return a.baseline < b.baseline;
        return a.box.left() < b.box.left();
    });
    std::vector<Line> lines;
    double baseline = -1e9;
    for (const auto& run : runs) {
        QRectF mm(TextRecorder::Mm(run.box.left()), TextRecorder::Mm(run.box.top()), TextRecorder::Mm(run.box.width()),
                  TextRecorder::Mm(run.box.height()));
        if (lines.empty() || std::abs(run.baseline - baseline) > 1) {
            lines.push_back({run.text, mm});
            baseline = run.baseline;
        } else {
            lines.back().text += QLatin1Char(' ') + run.text;
            lines.back().box |= mm;
        }
    }
    return lines;
}

QStringList Words(const QString& text) {
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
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

// The layout walks its cursors in a read transaction (renewed between pages now and then): what
// another connection commits meanwhile is not seen inside it, and is seen once the layout has
// ended, complete, cancelled or failed.
TEST_F(BandReportTest, TheLayoutReadsOneSnapshotAndStopsReadingHoweverItEnds) {
    for (int i = 1; i <= 30; ++i) Add("row" + std::to_string(i));
    auto readOnly = [&](tk::Table& t) {
        t.SetDatabaseName(rows.DatabaseName());
        t.SetTableName(rows.TableName());
        t.FieldDefs() = rows.FieldDefs();
        t.IndexDefs() = rows.IndexDefs();
        t.SetReadOnly(true);  // a connection apart from the one `rows` writes through
        t.Open();
    };
    tk::Table reader;
    readOnly(reader);
    tk::Band& list = Standard();
    list.dataSet = &reader;
    for (const auto& item : list.Items()) item->dataSet = &reader;
    enum class End { Complete, Cancelled, Failed };
    for (End end : {End::Complete, End::Cancelled, End::Failed}) {
        SCOPED_TRACE(static_cast<int>(end));
        int printed = 0;
        list.BeforePrint = [&](tk::Band&) {
            if (end == End::Failed && ++printed == 12) throw tk::Exception("stop");
            return true;
        };
        reader.Refresh();
        const int before = reader.RecordCount();
        int seenDuring = -1;
        auto layout = [&] {
            return report.Prepare([&](int done, int) {
                if (done != 1) return !(end == End::Cancelled && done == 2);
                Add("added while laying out");
                tk::Table probe;  // opened on the layout's connection, inside its reading
                readOnly(probe);
                seenDuring = probe.RecordCount();
                return true;
            });
        };
        if (end == End::Failed)
            EXPECT_THROW(layout(), tk::Exception);
        else
            EXPECT_EQ(layout(), end == End::Complete);
        EXPECT_EQ(seenDuring, before);
        reader.Refresh();
        EXPECT_EQ(reader.RecordCount(), before + 1);
    }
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
    tk::BandReport::SetPdfNameRunner([&](const QString&) { return QString::fromStdString(pdf); });
    tk::BandReport::SetPreviewRunner([&](tk::BandReport& r, tk::BandPreview* dialog) {
        EXPECT_EQ(&r, &report);
        dialog->show();
        dialog->grab();  // paints the pages in view
        shown = dialog->PageCount();
        EXPECT_EQ(dialog->PicturedPages().front(), 0);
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
        EXPECT_EQ(message, c.file + tk::Utf8ToCp932(" に書き込めません: ") + c.reason);
    }
    EXPECT_EQ(fs::read_symlink(link), device);

    std::vector<std::string> shown;
    bool previewWentOn = false;
    tk::BandReport::SetPdfNameRunner([&](const QString&) { return QString::fromStdString(link); });
    tk::BandReport::SetErrorRunner([&](QWidget*, const std::string& m) { shown.push_back(m); });
    tk::BandReport::SetPreviewRunner([&](tk::BandReport&, tk::BandPreview* dialog) {
        dialog->findChild<QAction*>("PdfAction")->trigger();
        previewWentOn = true;
    });
    report.Preview();
    tk::BandReport::SetPreviewRunner(nullptr);
    tk::BandReport::SetErrorRunner(nullptr);
    tk::BandReport::SetPdfNameRunner(nullptr);
    EXPECT_TRUE(previewWentOn);
    // The preview tells it in Japanese, with the file's name and the reason.
    EXPECT_EQ(shown,
              std::vector<std::string>{tk::Utf8ToCp932("ファイル「" + link +
                                                       "」に書き込めません。\n理由: ディスクの空き容量がありません "
                                                       "(No space left on device)")});
}

// The printer's range, copies, page order and paper as a print dialog leaves them; each page
// is told by its page number in the header. The report has five pages of 100 x 60 mm.
TEST_F(BandReportTest, PrintHonoursThePrintersRangeCopiesOrderAndPaper) {
    Standard();
    for (int i = 1; i <= 19; ++i) Add("row" + std::to_string(i));
    report.title = "Demo";
    report.Prepare();
    ASSERT_EQ(report.PageCount(), 5);
    const QPageLayout a4Landscape(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10));
    struct Case {
        const char* name;
        QPrinter::PrintRange range;
        int from, to, current, copies;
        bool collate;
        QPrinter::PageOrder order;
        std::vector<int> pages;  // page numbers as printed
    } cases[] = {
        {"all", QPrinter::AllPages, 0, 0, 1, 1, true, QPrinter::FirstPageFirst, {1, 2, 3, 4, 5}},
        {"from 2 to 3", QPrinter::PageRange, 2, 3, 1, 1, true, QPrinter::FirstPageFirst, {2, 3}},
        {"current page", QPrinter::CurrentPage, 0, 0, 4, 1, true, QPrinter::FirstPageFirst, {4}},
        {"range beyond the end", QPrinter::PageRange, 4, 9, 1, 1, true, QPrinter::FirstPageFirst, {4, 5}},
        {"collated copies", QPrinter::PageRange, 2, 3, 1, 2, true, QPrinter::FirstPageFirst, {2, 3, 2, 3}},
        {"uncollated copies", QPrinter::PageRange, 2, 3, 1, 2, false, QPrinter::FirstPageFirst, {2, 2, 3, 3}},
        {"last page first", QPrinter::PageRange, 1, 2, 1, 1, true, QPrinter::LastPageFirst, {2, 1}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("print" + std::to_string(n++) + ".pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(file));
        printer.setPageLayout(report.pageLayout);
        printer.setPrintRange(c.range);
        printer.setFromTo(c.from, c.to);
        printer.setCopyCount(c.copies);
        printer.setCollateCopies(c.collate);
        printer.setPageOrder(c.order);
        // The PDF writer makes no copies itself, so the engine paints them.
        ASSERT_FALSE(printer.supportsMultipleCopies());
        report.Print(printer, c.current);
        ASSERT_EQ(ReadPdfInfo(file).pages, static_cast<int>(c.pages.size()));
        std::vector<int> numbers;
        for (const std::string& text : PdfPageTexts(file)) {
            std::smatch m;
            numbers.push_back(std::regex_search(text, m, std::regex(R"(Demo\s+(\d+))")) ? std::stoi(m[1]) : -1);
        }
        EXPECT_EQ(numbers, c.pages);
    }

    // The paper and orientation set on the printer stay (the engine used to put its own
    // layout over them); the report's 90 x 50 mm pages fit A4 landscape at full size.
    const std::string landscape = dir.file("landscape.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(landscape));
    printer.setPageLayout(a4Landscape);
    report.Print(printer);
    PdfInfo info = ReadPdfInfo(landscape);
    EXPECT_EQ(info.pages, 5);
    EXPECT_NEAR(info.width, 841.89, 0.5);
    EXPECT_NEAR(info.height, 595.28, 0.5);

    // A range wholly outside the report prints nothing and makes no file.
    const std::string none = dir.file("none.pdf");
    printer.setOutputFileName(QString::fromStdString(none));
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(7, 9);
    report.Print(printer);
    EXPECT_FALSE(std::filesystem::exists(none));
}

// A paper smaller than the report's: the pages are scaled down to fit, not cut.
TEST_F(BandReportTest, PrintScalesPagesDownIntoASmallerPrintableArea) {
    Standard();
    Add("visible");
    report.title = "Small";
    report.Prepare();
    const std::string file = dir.file("small.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(file));
    // 50 x 30 mm printable: half the report's 90 x 50 in width, more than half in height.
    printer.setPageLayout(QPageLayout(QPageSize(QSizeF(60, 40), QPageSize::Millimeter), QPageLayout::Portrait,
                                      QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter));
    report.Print(printer);
    std::string bbox;
    ASSERT_EQ(testutil::RunCommand("pdftotext -bbox '" + file + "' -", &bbox), 0);
    // The page number ends at the right of the printable area (90 mm at 1:1, 45 mm scaled by 50/90).
    std::smatch m;
    ASSERT_TRUE(std::regex_search(bbox, m, std::regex(R"re(xMax="([\d.]+)"[^>]*>1</word>)re"))) << bbox;
    EXPECT_NEAR(std::stod(m[1]) * 25.4 / 72, 5 + 50, 1.0);
}

// The preview's print command asks through the print dialog's seam and prints what it chose:
// a range, or the page the preview shows.
TEST_F(BandReportTest, PreviewPrintsThePagesChosenInThePrintDialog) {
    Standard();
    for (int i = 1; i <= 19; ++i) Add("row" + std::to_string(i));
    report.title = "Demo";
    struct Case {
        QPrinter::PrintRange range;
        int from, to, shown;
        std::vector<int> pages;
    } cases[] = {
        {QPrinter::PageRange, 2, 3, 1, {2, 3}},
        {QPrinter::CurrentPage, 0, 0, 4, {4}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string file = dir.file("preview" + std::to_string(n++) + ".pdf");
        int minPage = -1, maxPage = -1;
        bool currentOffered = false, closed = false;
        tk::BandReport::SetPrintDialogRunner([&](QPrintDialog* d) {
            minPage = d->minPage();
            maxPage = d->maxPage();
            currentOffered = d->testOption(QAbstractPrintDialog::PrintCurrentPage);
            QPrinter* p = d->printer();
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setOutputFileName(QString::fromStdString(file));
            p->setPrintRange(c.range);
            p->setFromTo(c.from, c.to);
            return true;
        });
        tk::BandReport::SetPreviewRunner([&](tk::BandReport&, tk::BandPreview* dialog) {
            dialog->SetCurrentPage(c.shown);
            auto* print = dialog->findChild<QAction*>("PrintAction");
            ASSERT_NE(print, nullptr);
            QObject::connect(dialog, &QDialog::accepted, [&] { closed = true; });
            print->trigger();
        });
        report.Preview();
        tk::BandReport::SetPreviewRunner(nullptr);
        tk::BandReport::SetPrintDialogRunner(nullptr);
        EXPECT_EQ(minPage, 1);
        EXPECT_EQ(maxPage, 5);
        EXPECT_TRUE(currentOffered);
        EXPECT_TRUE(closed);  // printing closes the preview
        EXPECT_EQ(ReadPdfInfo(file).pages, static_cast<int>(c.pages.size()));
        std::vector<int> numbers;
        for (const std::string& text : PdfPageTexts(file)) {
            std::smatch m;
            numbers.push_back(std::regex_search(text, m, std::regex(R"(Demo\s+(\d+))")) ? std::stoi(m[1]) : -1);
        }
        EXPECT_EQ(numbers, c.pages);
    }
}

// What is painted is what is visible: each line of a stretching text once, on its own page
// inside the body, never again clipped under the next page's header; a long title cut short
// with an ellipsis inside its place instead of running on under a clip.
TEST_F(BandReportTest, EveryVisibleLineIsPaintedOnceInsideItsArea) {
    QString paragraph;
    for (int i = 1; i <= 40; ++i) paragraph += QStringLiteral("word%1 ").arg(i);
    struct Case {
        const char* name;
        std::string memo;
        double width;  // mm, 0: to the edge
        QStringList words;
    } cases[] = {
        {"one-line paragraphs", "", 0, {}},
        {"wrapped paragraphs", "", 30, {}},
        {"rich paragraphs", "", 30, {}},
    };
    for (int i = 1; i <= 30; ++i) {
        cases[0].memo += "line " + std::to_string(i) + "\r\n";
        cases[0].words << QStringLiteral("line") << QString::number(i);
    }
    for (int i = 0; i < 3; ++i) {
        cases[1].memo += paragraph.toStdString() + "\r\n";
        cases[1].words << Words(paragraph);
    }
    cases[2].memo = R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0\fs18 )";
    for (int i = 1; i <= 25; ++i) {
        // Paragraphs of two and three lines, so that page breaks fall inside some of them.
        const std::string more = i % 2 ? " gamma" : "";
        cases[2].memo +=
            "{\\b bold" + std::to_string(i) + "} plain" + std::to_string(i) + " alpha beta" + more + "\\par ";
        cases[2].words << QStringLiteral("bold%1").arg(i) << QStringLiteral("plain%1").arg(i) << "alpha"
                       << "beta";
        if (i % 2) cases[2].words << "gamma";
    }
    cases[2].memo += "}";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tk::BandReport r;
        r.pageLayout = report.pageLayout;
        r.title = "A report title far too long for the forty millimetres of its place";
        tk::Band& header = r.AddBand("Header", tk::BandKind::PageHeader, 5);
        tk::BandItem& title = header.AddSystem("Title", tk::BandItem::Source::ReportTitle, 20, 0, font);
        title.width = 40;
        title.alignment = Qt::AlignHCenter;
        tk::BandItem& number = header.AddSystem("Number", tk::BandItem::Source::PageNumber, 0, 0, font);
        number.width = 90;
        number.alignment = Qt::AlignRight;
        tk::Band& list = r.AddBand("Row", tk::BandKind::List, 6);
        list.dataSet = &rows;
        list.AddRichField("Memo", 10, 0, &rows, "MEMO", font).width = c.width;
        r.bands.push_back(&list);
        rows.First();
        while (!rows.IsEmpty()) rows.Delete();
        Add("row", c.memo);
        r.Prepare();
        ASSERT_GE(r.PageCount(), 2);

        const double right = c.width > 0 ? 10 + c.width : 90, tolerance = 0.3;
        QStringList painted;
        for (int page = 0; page < r.PageCount(); ++page) {
            SCOPED_TRACE(page);
            std::vector<TextRecorder::Run> runs = RecordPage(r, page);
            for (const auto& run : runs) {
                if (run.text.startsWith("bold") || run.text.contains("plain")) {
                    EXPECT_EQ(run.bold, run.text.startsWith("bold"));
                }
            }
            std::vector<TextRecorder::Run> body;
            QStringList titleRuns;
            for (const auto& run : runs) {
                const double top = TextRecorder::Mm(run.box.top()), left = TextRecorder::Mm(run.box.left());
                if (top >= 5 - tolerance) {
                    body.push_back(run);
                    continue;
                }
                if (run.text == QString::number(page + 1)) continue;  // the page number
                // Anything else in the header is the title, inside its place.
                titleRuns << run.text;
                EXPECT_GE(left, 20 - tolerance) << run.text.toStdString();
                EXPECT_LE(TextRecorder::Mm(run.box.right()), 60 + tolerance) << run.text.toStdString();
            }
            EXPECT_TRUE(titleRuns.join(QString()).endsWith(QString::fromUtf8("…")))
                << titleRuns.join('|').toStdString();
            QStringList pageLines;
            for (const Line& line : Lines(body)) {
                EXPECT_GE(line.box.left(), 10 - tolerance) << line.text.toStdString();
                EXPECT_LE(line.box.right(), right + tolerance) << line.text.toStdString();
                EXPECT_LE(line.box.bottom(), 50 + tolerance) << line.text.toStdString();
                pageLines << Words(line.text).join(' ');
                painted << Words(line.text);
            }
            // The lines painted are the lines the page holds, as the layout reports them.
            QStringList held = r.PageTexts(page).mid(2);
            for (QString& t : held) t = Words(t).join(' ');
            EXPECT_EQ(pageLines, held);
        }
        EXPECT_EQ(painted, c.words);
    }
}

// A list field of width 0 ends where the next column of its line begins (or at the right
// edge when it is the last); a longer text is cut short there with an ellipsis. An item
// lower in the band does not count as the next column.
TEST_F(BandReportTest, ListFieldsOfWidthZeroEndAtTheNextColumnAndElideLongTexts) {
    tk::Band& list = report.AddBand("Row", tk::BandKind::List, 10);
    list.dataSet = &rows;
    list.AddField("Name", 15.3, 0, &rows, "NAME", font);
    list.AddField("Access", 70.4, 0, &rows, "MEMO", font);
    list.AddText("Note", 40, 5, "below", font);
    report.bands.push_back(&list);
    const std::string longName(40, 'N');  // 40 capitals at 9 pt: far wider than 55 mm
    const std::string longAccess = "Published and a great deal more besides it";
    Add(longName, "Public");
    Add("Short", longAccess);
    report.Prepare();

    const QString ellipsis = QString::fromUtf8("…");
    QStringList texts = report.PageTexts(0);
    ASSERT_EQ(texts.size(), 6);
    EXPECT_TRUE(texts[0].endsWith(ellipsis));
    EXPECT_TRUE(QString::fromStdString(longName).startsWith(texts[0].chopped(1)));
    EXPECT_EQ(texts[1], "Public");
    EXPECT_EQ(texts[3], "Short");
    EXPECT_TRUE(texts[4].endsWith(ellipsis));
    EXPECT_TRUE(QString::fromStdString(longAccess).startsWith(texts[4].chopped(1)));

    // Painted, each text stays within its column.
    std::vector<TextRecorder::Run> runs = RecordPage(report, 0);
    ASSERT_EQ(runs.size(), 6u);
    const double tolerance = 0.3;
    for (const auto& run : runs) {
        const double left = TextRecorder::Mm(run.box.left()), right = TextRecorder::Mm(run.box.right());
        SCOPED_TRACE(run.text.toStdString());
        if (std::abs(left - 15.3) < tolerance)
            EXPECT_LE(right, 70.4 + tolerance);
        else if (std::abs(left - 70.4) < tolerance)
            EXPECT_LE(right, 90 + tolerance);
        else
            EXPECT_EQ(run.text, "below");
    }
}

// A band marked keepWithNext goes to the next page with the band after it when that one
// starts there; a chain of them goes together; one that begins its page stays.
TEST_F(BandReportTest, KeepWithNextBandsMoveWithTheBandTheyHead) {
    struct Case {
        const char* name;
        double title;     // mm of title band before the list
        bool keep;        // heading and sentence keep with next
        double sentence;  // mm of a keepWithNext child between heading and body; 0: none
        double body;      // mm
        std::vector<int> headingPages, bodyPages;
        double firstHeadingTop;  // mm
    } cases[] = {
        // 5 + 20 + heading 8 = 33: a body of 20 does not fit below, so the heading goes along.
        {"heading", 20, true, 0, 20, {1, 2}, {1, 2}, 5},
        {"heading without keep", 20, false, 0, 20, {0, 1}, {1, 2}, 25},
        // Heading 8 and sentence 6 both go, on both pages.
        {"heading and sentence", 15, true, 6, 20, {1, 2}, {1, 2}, 5},
        // A heading that begins its page stays there, even when its body goes to the next.
        {"heading at the top", 0, true, 0, 42, {0, 2}, {1, 3}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tk::BandReport r;
        r.pageLayout = report.pageLayout;
        r.AddBand("Header", tk::BandKind::PageHeader, 5);
        if (c.title > 0) r.AddBand("Title", tk::BandKind::Title, c.title);
        tk::Band& heading = r.AddBand("Heading", tk::BandKind::List, 8);
        heading.dataSet = &rows;
        heading.keepWithNext = c.keep;
        tk::Band* last = &heading;
        if (c.sentence > 0) {
            tk::Band& sentence = r.AddBand("Sentence", tk::BandKind::Child, c.sentence);
            sentence.keepWithNext = c.keep;
            heading.child = &sentence;
            last = &sentence;
        }
        tk::Band& body = r.AddBand("Body", tk::BandKind::Child, c.body);
        last->child = &body;
        r.bands.push_back(&heading);
        rows.First();
        while (!rows.IsEmpty()) rows.Delete();
        Add("a");
        Add("b");
        r.Prepare();
        std::vector<int> headings, bodies;
        std::vector<tk::BandPlacement> placed = r.Placements();
        double firstTop = -1;
        for (const tk::BandPlacement& p : placed) {
            if (p.band == "Heading") {
                if (headings.empty()) firstTop = p.top;
                headings.push_back(p.page);
            }
            if (p.band == "Body") bodies.push_back(p.page);
        }
        EXPECT_EQ(headings, c.headingPages);
        EXPECT_EQ(bodies, c.bodyPages);
        EXPECT_NEAR(firstTop, c.firstHeadingTop, 0.01);
        // Placements of one page run down the page without overlapping.
        for (size_t i = 1; i < placed.size(); ++i) {
            if (placed[i].page == placed[i - 1].page && placed[i].band != "Header") {
                EXPECT_NEAR(placed[i].top, placed[i - 1].top + placed[i - 1].height, 0.01) << placed[i].band;
            }
        }
    }
}

// A stretching text that fits on a page but not below what is on this one moves whole only
// while that leaves at most a third of the page blank; else it continues across the break.
TEST_F(BandReportTest, AStretchingTextContinuesAcrossTheBreakRatherThanLeaveALargeGap) {
    std::string memo;
    QStringList expected;
    for (int i = 1; i <= 11; ++i) {  // about 42 mm: fits on a page (45 below the header)
        memo += "line " + std::to_string(i) + "\r\n";
        expected << QStringLiteral("line %1").arg(i);
    }
    struct Case {
        const char* name;
        double title;  // mm above the memo (below the 5 mm header)
        bool heading;  // an 8 mm keepWithNext heading right above the memo
        std::vector<int> memoPages;
    } cases[] = {
        {"35 mm blank: continues", 10, false, {0, 1}},
        {"15 mm blank: moves whole", 30, false, {1}},
        // 13 mm left below the heading, 21 mm with it: too much to leave, so it continues.
        {"heading above: continues", 24, true, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tk::BandReport r;
        r.pageLayout = report.pageLayout;
        r.AddBand("Header", tk::BandKind::PageHeader, 5);
        r.AddBand("Title", tk::BandKind::Title, c.title);
        tk::Band& row = r.AddBand("Row", tk::BandKind::List, c.heading ? 8 : 0.1);
        row.dataSet = &rows;
        row.keepWithNext = c.heading;
        tk::Band& text = r.AddBand("Memo", tk::BandKind::Child, 1);
        text.AddRichField("Memo", 10, 0, &rows, "MEMO", font);
        row.child = &text;
        r.bands.push_back(&row);
        rows.First();
        while (!rows.IsEmpty()) rows.Delete();
        Add("a", memo);
        r.Prepare();
        std::vector<int> pages;
        for (const tk::BandPlacement& p : r.Placements())
            if (p.band == "Memo") pages.push_back(p.page);
        EXPECT_EQ(pages, c.memoPages);
        QStringList seen;
        for (int page = 0; page < r.PageCount(); ++page)
            for (const QString& t : r.PageTexts(page))
                if (t.startsWith("line")) seen << t;
        EXPECT_EQ(seen, expected);
        for (const tk::BandPlacement& p : r.Placements()) {
            if (p.band == "Row") {
                EXPECT_EQ(p.page, 0);  // the heading stays with the first lines
            }
        }
    }
}

}  // namespace

// The preview's PDF command proposes the title as the file's name and adds ".pdf" to a name
// typed without an extension; characters no file name may hold become "_".
TEST_F(BandReportTest, ThePdfSaveProposesTheTitleAndAddsTheExtension) {
    Standard();
    for (const char* name : {"one", "two", "three", "four", "five"}) Add(name);
    struct Case {
        std::string title;
        const char* proposed;
        std::string typed, written;
    } cases[] = {
        {"Demo", "Demo.pdf", "report", "report.pdf"},
        {"a/b:c*d?", "a_b_c_d_.pdf", "out.pdf", "out.pdf"},
        {"", "report.pdf", "dot.", "dot.pdf"},
        {"設計書", "設計書.pdf", "keep.PDF", "keep.PDF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        report.title = tk::Utf8ToCp932(c.title);
        QString proposed;
        tk::BandReport::SetPdfNameRunner([&](const QString& p) {
            proposed = p;
            return QString::fromStdString(dir.file(c.typed));
        });
        tk::BandReport::SetPreviewRunner(
            [&](tk::BandReport&, tk::BandPreview* dialog) { dialog->findChild<QAction*>("PdfAction")->trigger(); });
        report.Preview();
        tk::BandReport::SetPreviewRunner(nullptr);
        tk::BandReport::SetPdfNameRunner(nullptr);
        EXPECT_EQ(proposed, QString::fromUtf8(c.proposed));
        EXPECT_EQ(ReadPdfInfo(dir.file(c.written)).pages, 2);
        if (c.typed != c.written) EXPECT_FALSE(std::filesystem::exists(dir.file(c.typed)));
    }
}

// Progress is told page by page while laying out (the count unknown until the last page) and
// while writing the PDF. A cancelled layout keeps the pages laid out before; a cancelled or
// failed PDF leaves no new file, an older one as it was, and nothing else in the folder.
TEST_F(BandReportTest, ACancelledOrFailedRunLeavesThePagesAndFilesThereWereBefore) {
    namespace fs = std::filesystem;
    Standard();
    for (int i = 1; i <= 19; ++i) Add("row" + std::to_string(i));
    using Steps = std::vector<std::pair<int, int>>;
    Steps steps;
    ASSERT_TRUE(report.Prepare([&](int done, int total) {
        steps.push_back({done, total});
        return true;
    }));
    EXPECT_EQ(steps, (Steps{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 5}}));
    const std::vector<tk::BandPlacement> before = report.Placements();
    for (int i = 20; i <= 30; ++i) Add("row" + std::to_string(i));
    steps.clear();
    EXPECT_FALSE(report.Prepare([&](int done, int total) {
        steps.push_back({done, total});
        return done < 3;
    }));
    EXPECT_EQ(steps, (Steps{{1, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(report.PageCount(), 5);
    EXPECT_EQ(report.Placements().size(), before.size());

    const std::string fresh = dir.file("fresh.pdf"), old = dir.file("old.pdf");
    testutil::WriteFile(old, "the older file");
    auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().extension() != ".DB" && entry.path().extension() != ".PX")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> files = listing();
    for (const std::string& file : {fresh, old}) {
        SCOPED_TRACE(file);
        steps.clear();
        EXPECT_FALSE(report.ExportPdf(QString::fromStdString(file), [&](int done, int total) {
            steps.push_back({done, total});
            return done < 2;
        }));
        EXPECT_EQ(steps, (Steps{{1, 5}, {2, 5}}));
        std::string message = "no failure";
        {
            testutil::FileSizeLimit limit(2048);
            try {
                report.ExportPdf(QString::fromStdString(file));
            } catch (const tk::Exception& e) {
                message = e.Message();
            }
        }
        EXPECT_EQ(message, file + tk::Utf8ToCp932(" に書き込めません: File too large"));
        EXPECT_EQ(listing(), files);
        EXPECT_EQ(fs::exists(old) ? testutil::ReadFile(old) : "(none)", "the older file");
    }
    steps.clear();
    EXPECT_TRUE(report.ExportPdf(QString::fromStdString(old), [&](int done, int total) {
        steps.push_back({done, total});
        return true;
    }));
    EXPECT_EQ(steps, (Steps{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
    EXPECT_EQ(ReadPdfInfo(old).pages, 5);
}

namespace {

// The progress window on screen, or null.
QProgressDialog* ShownProgress() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "BandProgress" && w->isVisible()) return qobject_cast<QProgressDialog*>(w);
    return nullptr;
}

// A clock for the progress window that moves on `stepMs` each time it is read, and notes at
// each reading the time, how often the window had let the event loop run, and its label.
struct StepClock {
    struct Reading {
        long long ms;
        int pumps;
        QString label;
    };
    long long stepMs = 20, now = 0;
    std::vector<Reading> readings;
    std::function<void(QProgressDialog*)> onReading;  // may press Cancel

    long long Read() {
        now += stepMs;
        QProgressDialog* shown = ShownProgress();
        readings.push_back({now, tk::BandReport::ProgressPumps(), shown ? shown->labelText() : QString()});
        if (onReading) onReading(shown);
        return now;
    }
    // The times at which the window let the event loop run.
    std::vector<long long> PumpTimes() const {
        std::vector<long long> out;
        for (size_t i = 1; i < readings.size(); ++i)
            if (readings[i].pumps > readings[i - 1].pumps) out.push_back(readings[i - 1].ms);
        return out;
    }
};

// Holds the preview's background PDF before a page until opened; counts the pages it was asked about.
struct PdfGate {
    int holdAt;
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int asked = 0;

    explicit PdfGate(int page) : holdAt(page) {
        tk::BandReport::SetBackgroundPdfGate([this](int page) {
            std::unique_lock<std::mutex> lock(mutex);
            ++asked;
            if (page >= holdAt) changed.wait(lock, [this] { return open; });
        });
    }
    ~PdfGate() {
        Open();
        tk::BandReport::SetBackgroundPdfGate(nullptr);
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    int Asked() {
        std::lock_guard<std::mutex> lock(mutex);
        return asked;
    }
};

}  // namespace

// The preview's layout lets the event loop run at least every interval and one page but not
// more often than the interval, and shows a progress window with the pages so far once it has
// taken a while; Cancel in it ends the layout and shows no preview. Cancel in the window
// of the PDF save leaves the older file as it was.
TEST_F(BandReportTest, TheProgressWindowTellsThePagesRunsTheEventLoopAndCancels) {
    Standard();
    for (int i = 1; i <= 200; ++i) Add("row" + std::to_string(i));
    StepClock clock;
    tk::BandReport::SetProgressClock([&] { return clock.Read(); });
    int previews = 0;
    tk::BandReport::SetPreviewRunner([&](tk::BandReport&, tk::BandPreview*) { ++previews; });
    report.Preview();
    const int pages = report.PageCount();
    ASSERT_GE(pages, 40);
    EXPECT_EQ(previews, 1);
    const std::vector<long long> pumps = clock.PumpTimes();
    ASSERT_GE(pumps.size(), 5u);
    const long long start = clock.readings.front().ms;  // read when the window's run began
    EXPECT_GE(pumps.front() - start, tk::BandReport::kProgressPumpIntervalMs);
    EXPECT_LE(pumps.front() - start, tk::BandReport::kProgressPumpIntervalMs + clock.stepMs);
    // The window appears at the first run of the event loop once the layout has taken a while.
    size_t shownAt = 0;
    while (shownAt < clock.readings.size() && clock.readings[shownAt].label.isEmpty()) ++shownAt;
    ASSERT_LT(shownAt, clock.readings.size());
    ASSERT_GE(shownAt, 1u);
    EXPECT_GE(clock.readings[shownAt - 1].ms - start, tk::BandReport::kProgressShowAfterMs);
    EXPECT_LE(clock.readings[shownAt - 1].ms - start,
              tk::BandReport::kProgressShowAfterMs + tk::BandReport::kProgressPumpIntervalMs + clock.stepMs);
    for (size_t i = 1; i < pumps.size(); ++i) {
        EXPECT_GE(pumps[i] - pumps[i - 1], tk::BandReport::kProgressPumpIntervalMs);
        EXPECT_LE(pumps[i] - pumps[i - 1], tk::BandReport::kProgressPumpIntervalMs + clock.stepMs);
    }
    EXPECT_LE(clock.readings.back().ms - pumps.back(), tk::BandReport::kProgressPumpIntervalMs + clock.stepMs);
    QStringList labels;
    for (const auto& r : clock.readings)
        if (!r.label.isEmpty() && (labels.isEmpty() || labels.back() != r.label)) labels << r.label;
    // The page counts shown grow, up to the last pages.
    ASSERT_GE(labels.size(), 5) << labels.join('|').toStdString();
    const QRegularExpression shownPages(QString::fromUtf8("^レイアウト中: (\\d+) ページ$"));
    int last = 0;
    for (const QString& label : labels) {
        const QRegularExpressionMatch m = shownPages.match(label);
        ASSERT_TRUE(m.hasMatch()) << label.toStdString();
        EXPECT_GT(m.captured(1).toInt(), last);
        last = m.captured(1).toInt();
    }
    EXPECT_GE(last, pages - 3);

    // Cancel during the layout of a longer report: no preview, the pages laid out before.
    for (int i = 201; i <= 300; ++i) Add("row" + std::to_string(i));
    clock = StepClock();
    bool pressed = false;
    clock.onReading = [&](QProgressDialog* shown) {
        if (shown && !pressed) {
            pressed = true;
            QTest::mouseClick(shown->findChild<QPushButton*>(), Qt::LeftButton);
        }
    };
    report.Preview();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(report.PageCount(), pages);
    EXPECT_EQ(ShownProgress(), nullptr);

    // Cancel during the PDF save, while it waits for the pages painted in the background.
    const std::string file = dir.file("saved.pdf");
    testutil::WriteFile(file, "the older file");
    tk::BandReport::SetPdfNameRunner([&](const QString&) { return QString::fromStdString(file); });
    bool saving = false;
    PdfGate gate(1);
    tk::BandReport::SetPreviewRunner([&](tk::BandReport&, tk::BandPreview* dialog) {
        ++previews;
        saving = true;
        pressed = false;
        clock = StepClock();
        clock.onReading = [&](QProgressDialog* shown) {
            if (shown && !pressed && shown->windowTitle() == QString::fromUtf8("PDF 保存")) {
                EXPECT_TRUE(shown->labelText().startsWith(QString::fromUtf8("PDF 保存中: ")));
                pressed = true;
                QTest::mouseClick(shown->findChild<QPushButton*>(), Qt::LeftButton);
                gate.Open();
            }
        };
        dialog->findChild<QAction*>("PdfAction")->trigger();
        gate.Open();  // the preview closes: its background PDF is not held up
    });
    clock.onReading = nullptr;
    report.Preview();
    tk::BandReport::SetPreviewRunner(nullptr);
    tk::BandReport::SetPdfNameRunner(nullptr);
    tk::BandReport::SetProgressClock(nullptr);
    EXPECT_TRUE(saving);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(testutil::ReadFile(file), "the older file");
}

namespace {

// An environment variable set for a scope.
struct ScopedEnv {
    std::string name;
    std::optional<std::string> old;
    ScopedEnv(const char* n, const std::string& value) : name(n) {
        if (const char* v = std::getenv(n)) old = v;
        setenv(n, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old)
            setenv(name.c_str(), old->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

// How many files in `folder` (named or not) this process holds open.
int OpenFilesIn(const std::string& folder) {
    int count = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (!error && target.rfind(folder + "/", 0) == 0) ++count;
    }
    return count;
}

}  // namespace

// The preview paints its PDF in the background from the start of the layout, into a temporary
// file that goes with the preview: a save waits for the pages still to come (telling them; Cancel
// leaves the older file), then copies the file, which reads as ExportPdf's. Where no temporary
// file can be made, the save paints the pages itself.
TEST_F(BandReportTest, ThePreviewsPdfIsPaintedInTheBackgroundAndASaveCopiesIt) {
    Standard();
    for (int i = 1; i <= 40; ++i) Add("row" + std::to_string(i));
    ASSERT_TRUE(report.Prepare());
    const int pages = report.PageCount();
    ASSERT_GE(pages, 5);
    const std::string exported = dir.file("exported.pdf");
    report.ExportPdf(QString::fromStdString(exported));
    const std::vector<std::string> texts = PdfPageTexts(exported);
    ASSERT_EQ(static_cast<int>(texts.size()), pages);

    const std::string temp = dir.file("tmp"), saved = dir.file("saved.pdf");
    std::filesystem::create_directory(temp);
    tk::BandReport::SetPdfNameRunner([&](const QString&) { return QString::fromStdString(saved); });
    StepClock clock;
    tk::BandReport::SetProgressClock([&] { return clock.Read(); });
    {
        testutil::WriteFile(saved, "the older file");
        PdfGate gate(2);  // the third page waits
        int during = 0;
        QString waited;
        std::string afterCancel;
        tk::BandReport::SetPreviewRunner([&](tk::BandReport&, tk::BandPreview* dialog) {
            during = OpenFilesIn(temp);
            clock = StepClock();
            clock.onReading = [&](QProgressDialog* shown) {
                if (!shown || !waited.isEmpty()) return;
                waited = shown->labelText();
                QTest::mouseClick(shown->findChild<QPushButton*>(), Qt::LeftButton);
            };
            auto* save = dialog->findChild<QAction*>("PdfAction");
            save->trigger();
            afterCancel = testutil::ReadFile(saved);
            clock.onReading = nullptr;
            gate.Open();
            save->trigger();
        });
        {
            ScopedEnv tmpdir("TMPDIR", temp);
            report.Preview();
        }
        EXPECT_EQ(during, 1);
        EXPECT_EQ(OpenFilesIn(temp), 0);
        EXPECT_TRUE(FilesIn(temp).empty());
        const QRegularExpression label(QString::fromUtf8("^PDF 保存中: (\\d+) / %1 ページ$").arg(pages));
        const QRegularExpressionMatch m = label.match(waited);
        ASSERT_TRUE(m.hasMatch()) << waited.toStdString();
        EXPECT_LE(m.captured(1).toInt(), 2);
        EXPECT_EQ(afterCancel, "the older file");
        EXPECT_EQ(gate.Asked(), pages);  // every page was painted in the background, once
        EXPECT_EQ(PdfPageTexts(saved), texts);
    }
    {
        std::filesystem::remove(saved);
        PdfGate gate(0);
        tk::BandReport::SetPreviewRunner(
            [&](tk::BandReport&, tk::BandPreview* dialog) { dialog->findChild<QAction*>("PdfAction")->trigger(); });
        {
            ScopedEnv tmpdir("TMPDIR", exported);  // a file: no folder for a temporary file
            report.Preview();
        }
        EXPECT_EQ(gate.Asked(), 0);
        EXPECT_EQ(PdfPageTexts(saved), texts);
    }
    tk::BandReport::SetPreviewRunner(nullptr);
    tk::BandReport::SetPdfNameRunner(nullptr);
    tk::BandReport::SetProgressClock(nullptr);
}

// Laying out and writing the PDF at once (each page painted on a second thread as soon as the
// layout is past it) gives the pages and the file of Prepare and ExportPdf; a cancel from
// either progress, or a failing disk, leaves the older file as it was and nothing else.
TEST_F(BandReportTest, LayingOutAndWritingAtOnceGivesThePagesAndFileOfBoth) {
    Standard();
    for (int i = 1; i <= 19; ++i) Add("row" + std::to_string(i));
    report.title = "Demo";
    ASSERT_TRUE(report.Prepare());
    std::vector<QStringList> texts;
    for (int i = 0; i < report.PageCount(); ++i) texts.push_back(report.PageTexts(i));
    const std::string one = dir.file("one.pdf"), both = dir.file("both.pdf");
    ASSERT_TRUE(report.ExportPdf(QString::fromStdString(one)));

    using Steps = std::vector<std::pair<int, int>>;
    Steps laid, written;
    auto record = [](Steps& steps, int stopAt) {
        return [&steps, stopAt](int done, int total) {
            steps.push_back({done, total});
            return done != stopAt;
        };
    };
    ASSERT_TRUE(report.PrepareAndExportPdf(QString::fromStdString(both), record(laid, -1), record(written, -1)));
    EXPECT_EQ(laid, (Steps{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 5}}));
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), std::make_pair(5, 5));
    for (size_t i = 1; i < written.size(); ++i) EXPECT_GT(written[i].first, written[i - 1].first);
    std::vector<QStringList> again;
    for (int i = 0; i < report.PageCount(); ++i) again.push_back(report.PageTexts(i));
    EXPECT_EQ(again, texts);
    EXPECT_EQ(PdfPageTexts(both), PdfPageTexts(one));
    EXPECT_EQ(ReadPdfInfo(both).pages, 5);

    const std::string before = testutil::ReadFile(both);
    for (int i = 20; i <= 30; ++i) Add("row" + std::to_string(i));
    struct Case {
        const char* name;
        int layoutStop, pdfStop;
        rlim_t sizeLimit;
        const char* failure;
    } cases[] = {
        {"layout cancelled", 3, -1, RLIM_INFINITY, nullptr},
        {"pdf cancelled", -1, 0, RLIM_INFINITY, nullptr},
        {"disk full", -1, -1, 2048, "File too large"},
    };
    const auto files = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> held = files();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        laid.clear();
        written.clear();
        std::string message = "no failure";
        bool answer = true;
        {
            testutil::FileSizeLimit limit(c.sizeLimit);
            try {
                // A cancel from the PDF's progress comes at its first word, whatever the count.
                answer = report.PrepareAndExportPdf(QString::fromStdString(both), record(laid, c.layoutStop),
                                                    [&](int done, int total) {
                                                        written.push_back({done, total});
                                                        return c.pdfStop != 0;
                                                    });
            } catch (const tk::Exception& e) {
                message = e.Message();
            }
        }
        EXPECT_EQ(message, c.failure ? both + tk::Utf8ToCp932(" に書き込めません: ") + c.failure : "no failure");
        if (!c.failure) EXPECT_FALSE(answer);
        EXPECT_EQ(testutil::ReadFile(both), before);
        EXPECT_EQ(files(), held);
    }
    EXPECT_EQ(report.PageCount(), 8);  // the complete layouts were kept; the cancelled one was not
}

namespace {

// The outline of a navigation, one line per entry: depth, title, page, top (points).
void OutlineLines(const std::vector<tk::PdfOutlineEntry>& entries, int depth, QStringList& lines) {
    for (const tk::PdfOutlineEntry& e : entries) {
        lines << QStringLiteral("%1 %2 p%3 %4").arg(depth).arg(e.title).arg(e.dest.page).arg(e.dest.y, 0, 'f', 2);
        OutlineLines(e.children, depth + 1, lines);
    }
}

// How many times `what` occurs in a file.
int Occurrences(const std::string& file, const std::string& what) {
    const std::string bytes = testutil::ReadFile(file);
    int n = 0;
    for (size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// Bands with an anchor are outline entries at the level they name, where their first piece
// landed (after a keepWithNext move too), and items link to them; a link to an anchor that
// never printed is left out. Places are points from the page's top left (the margins added).
// Both ways of writing a PDF add the navigation; a report without any adds nothing.
TEST_F(BandReportTest, AnchoredBandsBecomeTheOutlineAndLinkedItemsLinkToThem) {
    report.AddBand("Header", tk::BandKind::PageHeader, 5);
    tk::Band& index = report.AddBand("Index", tk::BandKind::List, 5);
    index.dataSet = &rows;
    auto anchorOf = [this](const char* prefix) { return prefix + rows.FieldByName("NAME").AsString(); };
    index.AddField("Name", 2, 1, &rows, "NAME", font).LinkTo = [&](tk::BandItem&) { return anchorOf("row:"); };
    index.AddText("Lost", 50, 1, "x", font).LinkTo = [](tk::BandItem&) { return std::string("nowhere"); };
    tk::Band& heading = report.AddBand("Heading", tk::BandKind::List, 8);
    heading.dataSet = &rows;
    heading.keepWithNext = true;
    heading.Anchor = [&](tk::Band&) { return anchorOf("row:"); };
    heading.outlineLevel = 1;
    heading.OutlineTitle = [&](tk::Band&) { return anchorOf("Row "); };
    tk::Band& sub = report.AddBand("Sub", tk::BandKind::Child, 6);
    sub.keepWithNext = true;
    sub.Anchor = [&](tk::Band&) { return anchorOf("sub:"); };
    sub.outlineLevel = 3;  // no level 2 above it: under the level-1 entry
    sub.OutlineTitle = [&](tk::Band&) { return anchorOf("Sub "); };
    heading.child = &sub;
    sub.child = &report.AddBand("Body", tk::BandKind::Child, 20);
    report.bands = {&index, &heading};
    for (const char* name : {"a", "b", "c"}) Add(name);
    report.title = "Nav";
    report.pdfSubject = "Subject";
    report.pdfLanguage = "ja";
    report.Prepare();

    // Page 0: the index (rows at 5, 10, 15 mm). Heading a and Sub a would leave Body no room
    // below them: they go with it to page 1, at 5 and 13 mm. Sub b, then Sub c, does not fit
    // below its heading: both go to the next page.
    const auto pt = [](double mm) { return QString::number(mm * 72 / 25.4, 'f', 2); };
    const tk::PdfNavigation nav = report.Navigation();
    QStringList outline;
    OutlineLines(nav.outline, 0, outline);
    EXPECT_EQ(outline, (QStringList{"0 Row a p1 " + pt(10), "1 Sub a p1 " + pt(18), "0 Row b p2 " + pt(10),
                                    "1 Sub b p2 " + pt(18), "0 Row c p3 " + pt(10), "1 Sub c p3 " + pt(18)}));
    ASSERT_EQ(nav.links.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const tk::PdfLink& link = nav.links[i];
        EXPECT_EQ(link.page, 0);
        EXPECT_NEAR(link.rect.left(), 7 * 72 / 25.4, 0.01);
        EXPECT_NEAR(link.rect.right(), 55 * 72 / 25.4, 0.01) << "up to the next item";
        EXPECT_NEAR(link.rect.top(), (11 + 5 * i) * 72 / 25.4, 0.01);
        EXPECT_GT(link.rect.height(), 8);  // a line of 9 points
        EXPECT_LT(link.rect.height(), 14);
        EXPECT_EQ(link.dest.page, i + 1);
        EXPECT_NEAR(link.dest.y, 10 * 72 / 25.4, 0.01);
    }
    EXPECT_EQ(nav.title, "Nav");
    EXPECT_EQ(nav.subject, "Subject");
    EXPECT_EQ(nav.language, "ja");
    EXPECT_TRUE(nav.author.isEmpty());

    const std::string exported = dir.path().string() + "/exported.pdf", both = dir.path().string() + "/both.pdf";
    ASSERT_TRUE(report.ExportPdf(QString::fromStdString(exported)));
    ASSERT_TRUE(report.PrepareAndExportPdf(QString::fromStdString(both)));
    for (const std::string& file : {exported, both}) {
        std::string json;
        ASSERT_EQ(testutil::RunCommand("qpdf --json '" + file + "'", &json), 0);
        // The outline as qpdf reads it, and the three links.
        QStringList read;
        std::function<void(const QJsonArray&, int)> walk = [&](const QJsonArray& entries, int depth) {
            for (const QJsonValue& e : entries) {
                read << QStringLiteral("%1 %2 p%3")
                            .arg(depth)
                            .arg(e["title"].toString())
                            .arg(e["destpageposfrom1"].toInt() - 1);
                walk(e["kids"].toArray(), depth + 1);
            }
        };
        const QJsonObject qpdf = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
        walk(qpdf["outlines"].toArray(), 0);
        EXPECT_EQ(read,
                  (QStringList{"0 Row a p1", "1 Sub a p1", "0 Row b p2", "1 Sub b p2", "0 Row c p3", "1 Sub c p3"}))
            << file;
        const QJsonObject objects = qpdf["qpdf"].toArray()[1].toObject();
        auto annots = [&](int page) {
            const QString ref = qpdf["pages"].toArray()[page].toObject()["object"].toString();
            return objects["obj:" + ref].toObject()["value"].toObject()["/Annots"].toArray().size();
        };
        EXPECT_EQ(annots(0), 3) << file;
        EXPECT_EQ(annots(1), 0) << file;
        std::string info;
        testutil::RunCommand("pdfinfo '" + file + "'", &info);
        EXPECT_NE(info.find("Subject:         Subject\n"), std::string::npos) << info;
        EXPECT_EQ(Occurrences(file, "startxref"), 2) << "Qt's document and the update";
    }

    // Nothing to add: the document as Qt wrote it.
    tk::BandReport plain;
    plain.pageLayout = report.pageLayout;
    plain.AddBand("Title", tk::BandKind::Title, 10).AddSystem("Title", tk::BandItem::Source::ReportTitle, 0, 1, font);
    plain.title = "Plain";
    plain.Prepare();
    EXPECT_TRUE(plain.Navigation().outline.empty());
    const std::string alone = dir.path().string() + "/plain.pdf";
    ASSERT_TRUE(plain.ExportPdf(QString::fromStdString(alone)));
    EXPECT_EQ(Occurrences(alone, "startxref"), 1);
}
