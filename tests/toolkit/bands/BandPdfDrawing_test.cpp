#include <gtest/gtest.h>

#include <QFont>
#include <QPageSize>

#include "support/TestUtil.h"
#include "toolkit/bands/BandReport.h"

namespace {

// A page rendered by poppler as grey levels, one byte a pixel.
struct Gray {
    int width = 0, height = 0;
    std::string pixels;
    bool Dark(int x, int y) const { return static_cast<unsigned char>(pixels[size_t(y) * width + x]) < 128; }
};
Gray RenderFirstPage(const testutil::TempDir& dir, const std::string& pdf, int dpi) {
    Gray g;
    std::string out;
    if (testutil::RunCommand("pdftoppm -gray -r " + std::to_string(dpi) + " -f 1 -l 1 -singlefile '" + pdf + "' '" +
                                 dir.file("page") + "'",
                             &out) != 0)
        return g;
    const std::string bytes = testutil::ReadFile(dir.file("page.pgm"));
    // "P5\n<width> <height>\n255\n" then the pixels.
    size_t at = 0;
    auto next = [&] {
        while (at < bytes.size() && isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        size_t end = at;
        while (end < bytes.size() && !isspace(static_cast<unsigned char>(bytes[end]))) ++end;
        std::string token = bytes.substr(at, end - at);
        at = end;
        return token;
    };
    if (next() != "P5") return g;
    g.width = std::stoi(next());
    g.height = std::stoi(next());
    next();
    g.pixels = bytes.substr(at + 1);
    if (g.pixels.size() < size_t(g.width) * g.height) g = Gray();
    return g;
}

// In a PDF the texts are drawn as their glyphs; what is drawn after them keeps its own pen:
// a band's rule after its texts comes out at its width (a pen set again after the glyphs once
// came out a hairline), and the texts are where they were laid out.
TEST(BandPdfDrawing, RulesAfterTextsKeepTheirWidth) {
    testutil::TempDir dir;
    const QPageLayout layout(QPageSize(QSizeF(100, 60), QPageSize::Millimeter), QPageLayout::Portrait,
                             QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter);
    QFont font;
    font.setPointSize(12);
    struct Case {
        double ruleWidth;  // 96-dpi pixels
    } cases[] = {{1}, {3}, {6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ruleWidth);
        tk::BandReport one;
        one.pageLayout = layout;
        tk::Band& band = one.AddBand("Band", tk::BandKind::List, 10);
        band.AddText("Text", 0, 0, "Heading text", font);
        band.ruleWidth = c.ruleWidth;
        one.bands.push_back(&band);
        one.Prepare();
        const std::string pdf = dir.file("rule.pdf");
        ASSERT_TRUE(one.ExportPdf(QString::fromStdString(pdf)));
        const int dpi = 300;
        const Gray page = RenderFirstPage(dir, pdf, dpi);
        ASSERT_GT(page.width, 0);
        // The rule lies along the band's lower edge, 5 + 10 mm from the top; count its dark
        // rows in the middle of the page, well right of the text.
        const int x = page.width * 3 / 4;
        const int edge = qRound(15 * dpi / 25.4);
        int rows = 0;
        for (int y = edge - 20; y <= edge + 20; ++y) rows += page.Dark(x, y);
        const double expected = c.ruleWidth * dpi / 96;
        EXPECT_GE(rows, expected - 2);
        EXPECT_LE(rows, expected + 2);
        // The text is there, left of the middle.
        int ink = 0;
        for (int y = qRound(5 * dpi / 25.4); y < edge - 10; ++y)
            for (int px = qRound(5 * dpi / 25.4); px < page.width / 2; ++px) ink += page.Dark(px, y);
        EXPECT_GT(ink, 200);
    }
}

}  // namespace
