#include "toolkit/bands/BandPreview.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPrinter>
#include <QScrollBar>
#include <QTest>

#include "toolkit/bands/BandReport.h"
#include "toolkit/text/Cp932.h"

namespace {

// A report of kPages A4 pages, each with its number in the header and one band of text.
class BandPreviewTest : public ::testing::Test {
protected:
    static constexpr int kPages = 40;

    void SetUp() override {
        font.setPointSize(12);
        tk::Band& header = report.AddBand("Header", tk::BandKind::PageHeader, 8);
        header.AddSystem("Number", tk::BandItem::Source::PageNumber, 0, 0, font);
        for (int i = 0; i < kPages; ++i) {
            tk::Band& band = report.AddBand("Body" + std::to_string(i), tk::BandKind::List, 40);
            band.AddText("Text", 0, 0, "Body text of a page", font);
            band.BeforePrint = [this](tk::Band&) {
                report.NewPage();
                return true;
            };
            report.bands.push_back(&band);
        }
        report.Prepare();
        ASSERT_EQ(report.PageCount(), kPages);
        printer.setPageLayout(report.pageLayout);
    }

    // Opens a preview of 700 x 500 on screen and runs `body` in it.
    void InPreview(const std::function<void(tk::BandPreview&)>& body) {
        tk::BandPreview preview(report, printer);
        preview.resize(700, 500);
        preview.show();
        body(preview);
    }
    static QWidget* View(tk::BandPreview& preview) {
        return preview.findChild<QAbstractScrollArea*>("PreviewPages")->viewport();
    }
    static void Trigger(tk::BandPreview& preview, const char* action) {
        QAction* a = preview.findChild<QAction*>(action);
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }

    tk::BandReport report;
    QPrinter printer{QPrinter::HighResolution};
    QFont font;
};

// Paged through to the end and back, in every view and zoom, the preview holds pictures only
// of the pages in view (at most a few), and always of the page it is at; at a high zoom a
// picture holds the part of its page in view, not the whole page.
TEST_F(BandPreviewTest, PagingThroughToTheEndAndBackKeepsPicturesOnlyOfThePagesInView) {
    struct Case {
        const char* name;
        tk::BandPreview::ViewMode view;
        tk::BandPreview::ZoomMode zoom;
        double factor;  // Custom
        size_t most;    // pictures at most
    } cases[] = {
        {"single, fit page", tk::BandPreview::ViewMode::Single, tk::BandPreview::ZoomMode::FitPage, 0, 2},
        {"single, fit width", tk::BandPreview::ViewMode::Single, tk::BandPreview::ZoomMode::FitWidth, 0, 2},
        {"single, 800%", tk::BandPreview::ViewMode::Single, tk::BandPreview::ZoomMode::Custom, 8, 2},
        {"facing, fit page", tk::BandPreview::ViewMode::Facing, tk::BandPreview::ZoomMode::FitPage, 0, 2},
        {"all pages", tk::BandPreview::ViewMode::AllPages, tk::BandPreview::ZoomMode::FitWidth, 0,
         28},  // 7 x 4 in view
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InPreview([&](tk::BandPreview& preview) {
            preview.SetView(c.view);
            if (c.zoom == tk::BandPreview::ZoomMode::Custom)
                preview.SetZoomFactor(c.factor);
            else
                preview.SetZoom(c.zoom);
            // A whole page at this zoom, in pixels.
            const QSizeF mm = printer.pageLayout().fullRect(QPageLayout::Millimeter).size();
            const double ppm = preview.ZoomFactor() * View(preview)->logicalDpiX() / 25.4;
            const double wholePage = mm.width() * ppm * mm.height() * ppm;
            size_t most = 0, visited = 0;
            std::vector<int> steps;
            for (int p = 1; p <= kPages; ++p) steps.push_back(p);
            for (int p = kPages - 1; p >= 1; --p) steps.push_back(p);
            for (size_t i = 0; i < steps.size(); ++i) {
                if (i > 0) Trigger(preview, i < static_cast<size_t>(kPages) ? "NextPageAction" : "PrevPageAction");
                View(preview)->grab();  // paints it as the screen would
                ASSERT_EQ(preview.CurrentPage(), steps[i]);
                const std::vector<int> pictured = preview.PicturedPages();
                EXPECT_NE(std::find(pictured.begin(), pictured.end(), steps[i] - 1), pictured.end()) << steps[i];
                most = std::max(most, pictured.size());
                if (c.factor > 1) EXPECT_LT(preview.PicturePixels(), wholePage / 4);
                ++visited;
            }
            EXPECT_EQ(visited, 2u * kPages - 1);
            EXPECT_GE(most, 1u);
            EXPECT_LE(most, c.most);
        });
    }
}

// The tool bar and the keys turn pages, take a typed page number, zoom and change the paper;
// scrolling makes the page in the middle of the view the current one.
TEST_F(BandPreviewTest, ToolBarKeysAndScrollingMoveZoomAndTurnThePaper) {
    InPreview([&](tk::BandPreview& preview) {
        QApplication::setActiveWindow(&preview);
        auto* number = preview.findChild<QLineEdit*>("PageNumber");
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(preview.CurrentPage(), 1);
        EXPECT_EQ(preview.Zoom(), tk::BandPreview::ZoomMode::FitWidth);

        struct Step {
            const char* action;  // or a key
            Qt::Key key;
            int page;
        } steps[] = {
            {"NextPageAction", Qt::Key_unknown, 2},
            {"LastPageAction", Qt::Key_unknown, kPages},
            {"PrevPageAction", Qt::Key_unknown, kPages - 1},
            {"FirstPageAction", Qt::Key_unknown, 1},
            {nullptr, Qt::Key_PageDown, 2},
            {nullptr, Qt::Key_End, kPages},
            {nullptr, Qt::Key_PageUp, kPages - 1},
            {nullptr, Qt::Key_Home, 1},
        };
        for (const Step& s : steps) {
            if (s.action)
                Trigger(preview, s.action);
            else
                QTest::keyClick(&preview, s.key);
            EXPECT_EQ(preview.CurrentPage(), s.page) << (s.action ? s.action : "key");
            EXPECT_EQ(number->text(), QString::number(s.page));
        }
        number->setText(QStringLiteral("7"));
        emit number->editingFinished();
        EXPECT_EQ(preview.CurrentPage(), 7);

        const double fitted = preview.ZoomFactor();
        Trigger(preview, "ZoomInAction");
        EXPECT_EQ(preview.Zoom(), tk::BandPreview::ZoomMode::Custom);
        EXPECT_NEAR(preview.ZoomFactor(), fitted * 1.25, 1e-9);
        Trigger(preview, "ZoomOutAction");
        EXPECT_NEAR(preview.ZoomFactor(), fitted, 1e-9);
        EXPECT_EQ(preview.CurrentPage(), 7);  // zooming keeps the page
        Trigger(preview, "FitPageAction");
        EXPECT_EQ(preview.Zoom(), tk::BandPreview::ZoomMode::FitPage);
        EXPECT_LT(preview.ZoomFactor(), fitted);  // the page is taller than the view is wide

        // The user scrolls to the middle of page 12.
        auto* area = preview.findChild<QAbstractScrollArea*>("PreviewPages");
        const int pageStep = area->verticalScrollBar()->maximum() / (kPages - 1);
        area->verticalScrollBar()->setValue(11 * pageStep + pageStep / 4);
        EXPECT_EQ(preview.CurrentPage(), 12);
        EXPECT_EQ(number->text(), QStringLiteral("12"));

        Trigger(preview, "LandscapeAction");
        EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
        EXPECT_EQ(preview.CurrentPage(), 12);
        Trigger(preview, "PortraitAction");
        EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);

        QTest::keyClick(&preview, Qt::Key_Escape);
        EXPECT_FALSE(preview.isVisible());
    });
}

// A page is painted as the report paints it: its text where the page's band is, nothing
// below it; on landscape paper the page is the same, scaled down to the paper's height.
TEST_F(BandPreviewTest, APagePictureShowsThePageWhereItsBandsAre) {
    InPreview([&](tk::BandPreview& preview) {
        preview.SetZoomFactor(0.5);
        preview.SetCurrentPage(3);
        const QImage shot = View(preview)->grab().toImage();
        // Dark pixels in a band of the picture, relative to the page's top left in the view.
        const double ppm = preview.ZoomFactor() * View(preview)->logicalDpiX() / 25.4;
        auto darkIn = [&](const QRect& r) {
            int dark = 0;
            for (int y = std::max(0, r.top()); y <= std::min(shot.height() - 1, r.bottom()); ++y)
                for (int x = std::max(0, r.left()); x <= std::min(shot.width() - 1, r.right()); ++x)
                    dark += qGray(shot.pixel(x, y)) < 128;
            return dark;
        };
        // The page is one gap (10 px) below the view's top, centred across it.
        const int pageWidth = qRound(210 * ppm);
        const int left = std::max(0, (shot.width() - pageWidth - 20) / 2) + 10;
        auto mmRect = [&](double x, double y, double w, double h) {
            return QRect(left + qRound(x * ppm), 10 + qRound(y * ppm), qRound(w * ppm), qRound(h * ppm));
        };
        EXPECT_GT(darkIn(mmRect(10, 10, 20, 6)), 5);     // the page number in the header
        EXPECT_GT(darkIn(mmRect(10, 18, 60, 6)), 20);    // the body text below it
        EXPECT_EQ(darkIn(mmRect(12, 40, 150, 100)), 0);  // nothing further down
    });
}

}  // namespace
