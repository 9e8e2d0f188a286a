/*
 * Builds small PDFs with QPdfWriter, runs them through tk::AddPdfNavigation and checks the result
 * from outside. The written bytes go to a temporary directory, and qpdf, pdftotext and pdfinfo are
 * run on them as shell commands, so the tests need these tools installed. qpdf's JSON output is
 * parsed into a small lookup structure, from which outline entries and link annotations are
 * flattened into text lines and compared with expected lines. Two further tests feed in spoiled
 * navigation data or unsuitable bytes and compare the exact exception message. The last one
 * measures the size of a large update before reading it back.
 */
#include "toolkit/bands/PdfNavigation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

// Lists of lines print as lines in failures.
void PrintTo(const QStringList& lines, std::ostream* os) { *os << "\n" << lines.join('\n').toStdString(); }

namespace {

// A document as the report engine makes one: QPdfWriter at 600 dpi, a line of text per page;
// the second page holds a web link, which Qt writes as an annotation of its own.
QByteArray MakePdf(int pages) {
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(600);
    writer.setCreator(QStringLiteral("Morvane"));
    writer.setTitle(QStringLiteral("Qt title"));
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        // The writer starts with its first page already open, so a page break is needed only
        // between pages.
        if (i > 0) writer.newPage();
        // The Japanese words make the later text comparisons cover characters outside ASCII as
        // well.
        painter.drawText(600, 600, QString::fromUtf8("Page %1 単位の説明").arg(i + 1));
        if (i == 1) {
            QTextDocument doc;
            doc.setHtml(QStringLiteral("<a href=\"https://example.org/\">site</a>"));
            // drawContents paints at the origin, so the painter is moved instead; without the
            // reset below, the text of the following pages would be shifted too.
            painter.translate(600, 1200);
            doc.drawContents(&painter);
            painter.resetTransform();
        }
    }
    // Ending the painter makes the writer finish the document with its cross-reference table and
    // trailer; before that the byte array holds only part of a PDF.
    painter.end();
    return pdf;
}

std::string Write(const testutil::TempDir& dir, const std::string& name, const QByteArray& bytes) {
    std::string file = dir.file(name);
    testutil::WriteFile(file, bytes.toStdString());
    return file;
}

// Runs a shell command and returns what it printed. The exit code is dropped unless the caller
// passes a status pointer, so calls without one have to judge success by the text.
std::string Output(const std::string& command, int* status = nullptr) {
    std::string out;
    int rc = testutil::RunCommand(command, &out);
    if (status) *status = rc;
    return out;
}

// A written PDF as qpdf reads it.
struct Qpdf {
    QJsonObject json;
    // qpdf's JSON keeps the objects in the second element of its "qpdf" array, under keys made
    // from the reference: "5 0 R" is found as "obj:5 0 R". An unknown reference gives an undefined
    // value, which then reads as an empty string or array.
    QJsonValue Object(const QJsonValue& ref) const {
        return json["qpdf"].toArray()[1].toObject()["obj:" + ref.toString()].toObject()["value"];
    }
    QJsonValue Trailer() const { return json["qpdf"].toArray()[1].toObject()["trailer"].toObject()["value"]; }
    QJsonValue Catalog() const { return Object(Trailer()["/Root"]); }
    QJsonValue Info() const { return Object(Trailer()["/Info"]); }
    QJsonArray Pages() const { return json["pages"].toArray(); }
    // A MediaBox is left, bottom, right, top, so the height is the fourth number minus the second.
    // The box is looked up on the page object itself, not on its parents. The tests use the height
    // to turn distances from the top into PDF's bottom-up coordinates.
    double PageHeight(int page) const {
        QJsonArray box = Object(Pages()[page].toObject()["object"])["/MediaBox"].toArray();
        return box[3].toDouble() - box[1].toDouble();
    }
};
Qpdf ReadQpdf(const std::string& file) {
    int status = -1;
    std::string out = Output("qpdf --json '" + file + "'", &status);
    // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    EXPECT_EQ(status, 0) << out;
    return {QJsonDocument::fromJson(QByteArray::fromStdString(out)).object()};
}

// The outline as qpdf reads it, one line per entry: depth, title, page (1-based), top, open.
void FlattenOutline(const QJsonArray& entries, int depth, QStringList& lines) {
    for (const QJsonValue& e : entries) {
        QJsonArray dest = e["dest"].toArray();
        // In a destination array, index 1 is the kind, such as /XYZ, and index 3 is the top
        // coordinate. Numbers print with six significant digits here and in the expected lines, so
        // tiny rounding differences vanish.
        lines << QStringLiteral("%1 %2 p%3 %4 %5 %6")
                     .arg(depth)
                     .arg(e["title"].toString())
                     .arg(e["destpageposfrom1"].toInt())
                     .arg(dest[1].toString())
                     .arg(dest[3].toDouble())
                     .arg(e["open"].toBool() ? "open" : "closed");
        // Children follow directly after their parent's line, so the list is in reading order and
        // the depth number alone shows the nesting.
        FlattenOutline(e["kids"].toArray(), depth + 1, lines);
    }
}

// Parentheses and the backslash have a meaning of their own in PDF string syntax, and the Japanese
// part needs a Unicode encoding, so this one title exercises both.
const QString kUnitTitle = QString::fromUtf8("単位 (Unit1) \\ x");

// Sample data for a three-page document. Page indices are 0-based and y runs down from the top of
// the page, so a destination of {0, 100} is expected back as page 1 with top h0 - 100.
tk::PdfNavigation FullNavigation() {
    tk::PdfNavigation nav;
    tk::PdfOutlineEntry unit{kUnitTitle, {0, 100}, {}};
    unit.children.push_back({QString::fromUtf8("TClass 日本語"), {1, 200}, {}});
    unit.children.push_back({QStringLiteral("TOther"), {2, 50.5}, {}});
    // push_back stores a copy, so the children have to be in place before this line.
    nav.outline.push_back(unit);
    nav.outline.push_back({QStringLiteral("Unit2"), {2, 0}, {}});
    nav.links.push_back({0, QRectF(72, 100, 200, 12), {1, 200}});
    nav.links.push_back({1, QRectF(50, 700, 100, 20), {2, 780}});  // to the last page
    nav.links.push_back({1, QRectF(50, 720, 100, 20), {0, 0}});
    nav.title = QString::fromUtf8("説明書 (a) \\ b");
    nav.author = QString::fromUtf8("山田");
    nav.subject = QStringLiteral("Pascal unit documentation");
    nav.language = QStringLiteral("ja");
    return nav;
}

TEST(PdfNavigation, OutlineLinksAndInformationReadBack) {
    testutil::TempDir dir;
    const QByteArray pdf = MakePdf(3);
    const QByteArray out = tk::AddPdfNavigation(pdf, FullNavigation());
    // The update is only appended; the object offsets in Qt's own cross-reference table stay
    // correct because nothing in front of them moves.
    EXPECT_TRUE(out.startsWith(pdf)) << "Qt's bytes stay as they were";
    EXPECT_EQ(tk::AddPdfNavigation(pdf, FullNavigation()), out) << "the same input gives the same bytes";
    const std::string before = Write(dir, "before.pdf", pdf), after = Write(dir, "after.pdf", out);

    int status = -1;
    std::string check = Output("qpdf --check '" + after + "'", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    EXPECT_EQ(Output("pdftotext '" + after + "' -"), Output("pdftotext '" + before + "' -"));
    // Guards the comparison above, which would also hold if pdftotext printed nothing for both
    // files.
    EXPECT_NE(Output("pdftotext '" + after + "' -").find("Page 3 単位の説明"), std::string::npos);

    Qpdf q = ReadQpdf(after);
    // The page indices used from here on need three pages, so a wrong count ends the test.
    ASSERT_EQ(q.Pages().size(), 3);
    const double h0 = q.PageHeight(0), h1 = q.PageHeight(1), h2 = q.PageHeight(2);
    QStringList outline;
    FlattenOutline(q.json["outlines"].toArray(), 0, outline);
    // An entry with children is expected closed, while entries without children read as open.
    EXPECT_EQ(outline, QStringList({
                           QStringLiteral("0 %1 p1 /XYZ %2 closed").arg(kUnitTitle).arg(h0 - 100),
                           QString::fromUtf8("1 TClass 日本語 p2 /XYZ %1 open").arg(h1 - 200),
                           QStringLiteral("1 TOther p3 /XYZ %1 open").arg(h2 - 50.5),
                           QStringLiteral("0 Unit2 p3 /XYZ %1 open").arg(h2),
                       }));
    EXPECT_EQ(q.Catalog()["/PageMode"].toString(), "/UseOutlines");
    // qpdf marks text strings with the prefix "u:", whereas names such as /UseOutlines start with
    // a slash.
    EXPECT_EQ(q.Catalog()["/Lang"].toString(), "u:ja");

    // Each page's link annotations: rectangle (bottom-up) and destination page and top.
    auto links = [&](int page) {
        QStringList found;
        for (const QJsonValue& ref : q.Object(q.Pages()[page].toObject()["object"])["/Annots"].toArray()) {
            QJsonValue annot = q.Object(ref);
            QStringList rect;
            for (const QJsonValue& v : annot["/Rect"].toArray()) rect << QString::number(v.toDouble());
            // A web link carries its address in an action, an internal link a destination array;
            // the latter replaces the text taken here.
            QString target = annot["/A"]["/URI"].toString();
            if (annot["/Dest"].isArray()) {
                QJsonArray dest = annot["/Dest"].toArray();
                // Stays -1 when the destination is none of the three pages, which then shows up as
                // "p-1" in the compared line.
                int to = -1;
                for (int i = 0; i < 3; ++i)
                    if (q.Pages()[i].toObject()["object"] == dest[0]) to = i;
                target = QStringLiteral("p%1 %2 %3").arg(to).arg(dest[1].toString()).arg(dest[3].toDouble());
            }
            found << annot["/Subtype"].toString() + ' ' + rect.join(' ') + " -> " + target;
        }
        return found;
    };
    // The rectangle at x 72, y 100, 200 wide and 12 high becomes left 72, bottom h0 - 112, right
    // 272, top h0 - 100.
    EXPECT_EQ(
        links(0),
        QStringList({QStringLiteral("/Link 72 %1 272 %2 -> p1 /XYZ %3").arg(h0 - 112).arg(h0 - 100).arg(h1 - 200)}));
    QStringList second = links(1);
    // Qt's annotation comes first and the two added ones follow in the order they were given; the
    // size is asserted before indexing.
    ASSERT_EQ(second.size(), 3) << second.join('\n').toStdString();
    EXPECT_TRUE(second[0].endsWith("-> u:https://example.org/")) << "Qt's own link stays: " << second[0].toStdString();
    EXPECT_EQ(second.mid(1),
              QStringList({
                  QStringLiteral("/Link 50 %1 150 %2 -> p2 /XYZ %3").arg(h1 - 720).arg(h1 - 700).arg(h2 - 780),
                  QStringLiteral("/Link 50 %1 150 %2 -> p0 /XYZ %3").arg(h1 - 740).arg(h1 - 720).arg(h0),
              }));
    EXPECT_TRUE(links(2).isEmpty());

    EXPECT_EQ(q.Info()["/Title"].toString(), "u:" + FullNavigation().title);
    EXPECT_EQ(q.Info()["/Creator"].toString(), "u:Morvane") << "what the navigation does not set is kept";
    // pdfinfo serves as a second reader besides qpdf. The newline closing each expected line makes
    // sure that the value ends there.
    std::string info = Output("pdfinfo '" + after + "'");
    for (const char* line : {"Title:           説明書 (a) \\ b\n", "Author:          山田\n",
                             "Subject:         Pascal unit documentation\n", "Pages:           3\n"})
        EXPECT_NE(info.find(line), std::string::npos) << line << info;
}

TEST(PdfNavigation, NothingToAddLeavesAValidDocumentWithTheSameText) {
    testutil::TempDir dir;
    const QByteArray pdf = MakePdf(3);
    tk::PdfNavigation nav;
    for (bool withInfo : {false, true}) {
        SCOPED_TRACE(withInfo);
        // The first round adds nothing at all, the second only language and subject. The values of
        // the second round stay in nav and are used again after the loop.
        nav.language = withInfo ? QStringLiteral("ja") : QString();
        nav.subject = withInfo ? QStringLiteral("Pascal unit documentation") : QString();
        const std::string before = Write(dir, "before.pdf", pdf),
                          after = Write(dir, "after.pdf", tk::AddPdfNavigation(pdf, nav));
        int status = -1;
        std::string check = Output("qpdf --check '" + after + "'", &status);
        EXPECT_EQ(status, 0) << check;
        EXPECT_EQ(Output("pdftotext '" + after + "' -"), Output("pdftotext '" + before + "' -"));
        EXPECT_NE(Output("pdftotext '" + after + "' -").find("Page 2 単位の説明"), std::string::npos);
        Qpdf q = ReadQpdf(after);
        EXPECT_TRUE(q.json["outlines"].toArray().isEmpty());
        // A reference appears as a string in qpdf's JSON, so a missing key is recognised by not
        // being one.
        EXPECT_FALSE(q.Catalog()["/Outlines"].isString());
        EXPECT_FALSE(q.Catalog()["/PageMode"].isString());
        EXPECT_EQ(q.Catalog()["/Lang"].toString(), withInfo ? "u:ja" : "");
        EXPECT_EQ(q.Info()["/Title"].toString(), "u:Qt title") << "an empty title keeps Qt's";
        EXPECT_EQ(q.Info()["/Subject"].toString(), withInfo ? "u:Pascal unit documentation" : "");
        EXPECT_FALSE(q.Info()["/Author"].isString());
    }
    // A document that was given navigation before: the update reads through both
    // cross-reference sections, and an empty outline drops the earlier one.
    const std::string again =
        Write(dir, "again.pdf", tk::AddPdfNavigation(tk::AddPdfNavigation(pdf, FullNavigation()), nav));
    int status = -1;
    std::string check = Output("qpdf --check '" + again + "'", &status);
    EXPECT_EQ(status, 0) << check;
    Qpdf q = ReadQpdf(again);
    EXPECT_TRUE(q.json["outlines"].toArray().isEmpty());
    // nav has no title, so the one from the first update survives the second.
    EXPECT_EQ(q.Info()["/Title"].toString(), "u:" + FullNavigation().title);
    // The first update put one link on this page and the second brings none: the count shows that
    // it was neither dropped nor doubled.
    EXPECT_EQ(q.Object(q.Pages()[0].toObject()["object"])["/Annots"].toArray().size(), 1) << "links stay";
}

TEST(PdfNavigation, RefusesAPlaceOutsideTheDocument) {
    const QByteArray pdf = MakePdf(3);
    struct Case {
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*spoil)(tk::PdfNavigation&);
        const char* message;
    };
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // With three pages the valid indices are 0 to 2, so 3 is the first one past the end. Nested
    // entries and links are covered besides top-level entries.
    const Case cases[] = {
        {[](tk::PdfNavigation& n) { n.outline[1].dest.page = 3; }, "an outline entry goes to page index 3 of 3 pages"},
        {[](tk::PdfNavigation& n) { n.outline[0].children[1].dest.page = -1; },
         "an outline entry goes to page index -1 of 3 pages"},
        {[](tk::PdfNavigation& n) { n.links[0].page = 3; }, "a link is on page index 3 of 3 pages"},
        {[](tk::PdfNavigation& n) { n.links[1].dest.page = 7; }, "a link goes to page index 7 of 3 pages"},
        {[](tk::PdfNavigation& n) { n.outline[0].children[0].dest.y = kNaN; }, "an outline entry has no position"},
        {[](tk::PdfNavigation& n) { n.links[2].rect.setWidth(kNaN); }, "a link has no rectangle"},
        {[](tk::PdfNavigation& n) { n.language = QStringLiteral("j a"); }, "bad language tag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Fresh data for each case, so that only one field is wrong and the message can be traced
        // to it.
        tk::PdfNavigation nav = FullNavigation();
        c.spoil(nav);
        try {
            tk::AddPdfNavigation(pdf, nav);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test through gtest.
            ADD_FAILURE() << "accepted";
        } catch (const tk::Exception& e) {
            // Messages are in CP932: the Japanese prefix is converted, and the ASCII reason can be
            // appended as it is.
            EXPECT_EQ(e.Message(), tk::Utf8ToCp932("PDF に目次とリンクを追加できません: ") + c.message);
        }
    }
}

TEST(PdfNavigation, RefusesWhatIsNotAPdfOfQtsWriter) {
    testutil::TempDir dir;
    const QByteArray pdf = MakePdf(3);
    // The same document as qpdf writes it with object streams: a cross-reference stream.
    std::string compressed = dir.file("compressed.pdf");
    ASSERT_EQ(testutil::RunCommand(
                  "qpdf --object-streams=generate '" + Write(dir, "in.pdf", pdf) + "' '" + compressed + "'", nullptr),
              0);
    QByteArray badOffset = pdf;
    // The marker with its newline is 10 characters long, so this is the first digit of the offset.
    // The last occurrence is taken because a PDF is read from its end.
    qsizetype at = badOffset.lastIndexOf("startxref\n") + 10;
    // Swaps the digits up to the line end. They stand behind the table, so the offsets listed in
    // it remain right and only the pointer to the table is wrong.
    badOffset.replace(at, badOffset.indexOf('\n', at) - at, "77");
    QByteArray noPages = pdf;
    // Both names have the same length, so no object moves and the failure comes from the page tree
    // rather than from shifted offsets.
    noPages.replace("/Type /Pages", "/Type /Other");
    const std::pair<QByteArray, const char*> cases[] = {
        {QByteArray(), "no PDF header"},
        {QByteArray("hello, world\n"), "no PDF header"},
        {pdf.left(pdf.size() / 2), "no startxref at the end"},
        {badOffset, "no classic cross-reference table"},
        {noPages, "bad page tree"},
        {QByteArray::fromStdString(testutil::ReadFile(compressed)), "no classic cross-reference table"},
    };
    for (const auto& [bytes, reason] : cases) {
        SCOPED_TRACE(reason);
        try {
            // The navigation is the valid sample, which leaves the bytes as the only reason to
            // refuse.
            tk::AddPdfNavigation(bytes, FullNavigation());
            ADD_FAILURE() << "accepted";
        } catch (const tk::Exception& e) {
            EXPECT_EQ(e.Message(), tk::Utf8ToCp932("このプログラムが書いた PDF ではありません: ") + reason);
        }
    }
}

}  // namespace

namespace {

// Thousands of outline entries and links, as a long report has: they are packed and
// compressed (a few bytes each instead of a couple of hundred), and every one reads back.
TEST(PdfNavigation, ManyEntriesAndLinksArePackedSmallAndReadBack) {
    testutil::TempDir dir;
    const QByteArray pdf = MakePdf(3);
    tk::PdfNavigation nav;
    constexpr int kUnits = 300, kClasses = 10;
    for (int u = 0; u < kUnits; ++u) {
        // Units go round the three pages in turn, with their position moving down one point per
        // unit.
        tk::PdfOutlineEntry unit{QStringLiteral("Unit%1").arg(u), {u % 3, 10.0 + u}, {}};
        for (int c = 0; c < kClasses; ++c) {
            unit.children.push_back({QStringLiteral("TClass%1_%2").arg(u).arg(c), {(u + c) % 3, 20.0 + c}, {}});
            // Each class gets a link row 12 points high under the previous one, with the same
            // destination as its outline entry. A page ends up with 100 units of 10 links, or 1000
            // added links.
            nav.links.push_back({u % 3, QRectF(50, 10 + c * 12, 100, 12), {(u + c) % 3, 20.0 + c}});
        }
        nav.outline.push_back(unit);
    }
    const int entries = kUnits * (kClasses + 1), links = kUnits * kClasses;
    // PdfNavigationUpdate gives just the bytes to append, so their size can be measured without
    // the document.
    const QByteArray update = tk::PdfNavigationUpdate(pdf, nav);
    EXPECT_EQ(tk::AddPdfNavigation(pdf, nav), pdf + update);
    // 3300 entries and 3000 links allow fewer than 252000 bytes.
    EXPECT_LT(update.size(), 40 * (entries + links)) << update.size() << " bytes";

    const std::string file = Write(dir, "many.pdf", pdf + update);
    int status = -1;
    std::string check = Output("qpdf --check '" + file + "'", &status);
    EXPECT_EQ(status, 0) << check;
    Qpdf q = ReadQpdf(file);
    QStringList outline;
    FlattenOutline(q.json["outlines"].toArray(), 0, outline);
    ASSERT_EQ(outline.size(), entries);
    EXPECT_EQ(outline[0], QStringLiteral("0 Unit0 p1 /XYZ %1 closed").arg(q.PageHeight(0) - 10));
    // Unit 299, class 9: (299 + 9) % 3 is 2, hence p3, and 20 + 9 gives 29 points from the top.
    EXPECT_EQ(outline.back(), QStringLiteral("1 TClass299_9 p3 /XYZ %1 open").arg(q.PageHeight(2) - 29));
    qsizetype annots = 0;
    for (int page = 0; page < 3; ++page)
        annots += q.Object(q.Pages()[page].toObject()["object"])["/Annots"].toArray().size();
    EXPECT_EQ(annots, links + 1) << "and Qt's own link";
}

}  // namespace
