#include "plugins/bandora/PrintedReportForm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "plugins/TestBatch.h"
#include "report/ReportDataBody.h"
#include "report/ReportTestData.h"
#include "store/DeclKinds.h"
#include "store/UnitData.h"
#include "support/TestUtil.h"
#include "toolkit/profile/Profile.h"
#include "toolkit/text/Cp932.h"
#include "widgets/Fonts.h"
#include "widgets/OwnText.h"

extern "C" void Report(TReportData* data, TReportCondition* condition);
extern "C" void ReportBatch(TReportData* data, TReportCondition* condition, TReportBatch* batch);

namespace {

// What the PDF reader tools make of a file: the page count and the title of its information,
// and each page's text with runs of white space made one space.
struct PdfInfo {
    int pages = -1;
    std::string title;
};
PdfInfo ReadPdfInfo(const std::string& file) {
    std::string out;
    EXPECT_EQ(testutil::RunCommand("pdfinfo '" + file + "'", &out), 0);
    PdfInfo info;
    std::smatch m;
    if (std::regex_search(out, m, std::regex(R"((^|\n)Pages:\s+(\d+))"))) info.pages = std::stoi(m[2]);
    if (std::regex_search(out, m, std::regex(R"((^|\n)Title:\s+([^\n]*))"))) info.title = m[2];
    return info;
}
QString Squeezed(const QString& text) { return text.simplified(); }
// The words of a text, sorted.
QStringList Words(const QString& text) {
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    words.sort();
    return words;
}
QStringList PdfPageTexts(const std::string& file) {
    std::string out;
    EXPECT_EQ(testutil::RunCommand("pdftotext -layout '" + file + "' -", &out), 0);
    QStringList pages = QString::fromUtf8(out).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty()) pages.removeLast();
    for (QString& p : pages) p = Squeezed(p);
    return pages;
}

// Zeta is imported before Alpha and Beta, so it comes first although it sorts last.
const std::vector<reporttest::Row>& Rows() {
    static const std::vector<reporttest::Row> rows = {
        {"Zeta", "Unit", "Zeta", "", ""},
        {"TZ", "Class", "Zeta", "", ""},
        {"Size", "Property", "Zeta", "TZ", "Published"},
        {"OnClick", "Property", "Zeta", "TZ", "Published"},
        {"Once", "Property", "Zeta", "TZ", "Public"},
        {"Create", "Constructor", "Zeta", "TZ", "Public"},
        {"FData", "Var", "Zeta", "TZ", "Private"},
        {"MaxSize", "Const", "Zeta", "", ""},
        {"Alpha", "Unit", "Alpha", "", ""},
        {"TA", "Class", "Alpha", "", ""},
        {"Beta", "Unit", "Beta", "", ""},
        {"Counter", "Var", "Beta", "", ""},
        {"Gamma", "Unit", "Gamma", "", ""},
        {"TG", "Class", "Gamma", "", ""},
    };
    return rows;
}

class BandoraTest : public ::testing::Test {
protected:
    void SetUp() override {
        MapJapaneseFonts();
        testutil::FillDeclarations(data, dir.file("Store.DB"), Rows());
        SetText("Zeta", "", "DECLARATION", "unit Zeta;");
        SetText("Zeta", "", "COMMENT",
                "{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0\\fcharset128 MS PGothic;}}\\f0\\fs18 "
                "First paragraph\\par \\b Second\\b0  paragraph\\par}");
        SetText("TZ", "", "DECLARATION", "TZ = class(TObject)");
        std::string longComment;
        for (int i = 1; i <= 80; ++i) longComment += "note " + std::to_string(i) + "\r\n";
        SetText("Create", "TZ", "COMMENT", longComment);
        data.RefreshViews();
        TQRReport::SetInputRunner([this](const QString& caption, const QString& prompt, QString& value) {
            EXPECT_EQ(caption, U("レポートタイトル"));
            EXPECT_EQ(prompt, U("レポートタイトル"));
            proposed = value;
            if (answer.isNull()) return false;
            value = answer;
            return true;
        });
        tk::BandReport::SetPreviewRunner([this](tk::BandReport& r, tk::BandPreview* dialog) {
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(&r, &QRReport->Layout);
            ++previews;
            pages.clear();
            for (int i = 0; i < r.PageCount(); ++i) pages.push_back(r.PageTexts(i));
            r.ExportPdf(QString::fromStdString(dir.file("report.pdf")));
            // BANDORA_PNG=/tmp/page%1.png keeps the rendered pages for a look.
            if (const char* png = std::getenv("BANDORA_PNG"))
                for (int i = 0; i < r.PageCount(); ++i)
                    r.RenderPage(i, 120).save(QString::fromLocal8Bit(png).arg(i + 1));
        });
    }
    void TearDown() override {
        TQRReport::SetInputRunner(nullptr);
        tk::BandReport::SetPreviewRunner(nullptr);
    }
    // Stores `value` in `field` of the row NAME/CLASS.
    void SetText(const char* name, const char* cls, const char* field, const std::string& value) {
        tk::Table& d = data.Declarations;
        ASSERT_TRUE(d.Locate("NAME;CLASS", {name, cls}));
        d.Edit();
        d.FieldByName(field).SetAsString(value);
        d.Post();
    }
    void Run(TReportConditionBody& cond) {
        TReportDataBody body(data);
        Report(&body, &cond);
        EXPECT_EQ(QRReport, nullptr);
    }
    // The texts between `from` and the next of `ends` (exclusive) on a page.
    static QStringList Between(const QStringList& page, const QString& from, const QStringList& ends) {
        QStringList out;
        qsizetype i = page.indexOf(from);
        if (i < 0) return out;
        for (++i; i < page.size() && !ends.contains(page[i]); ++i) out << page[i];
        return out;
    }
    int PageWith(const QString& text) const {
        for (size_t i = 0; i < pages.size(); ++i)
            if (pages[i].contains(text)) return static_cast<int>(i);
        return -1;
    }

    testutil::TempDir dir;
    TUnitData data;
    QString answer = QStringLiteral("Pascal Units");
    QString proposed;
    int previews = 0;
    std::vector<QStringList> pages;
};

TEST_F(BandoraTest, DocumentHasTitlePageUnitPagesAndClassPages) {
    TReportConditionBody cond({"Zeta", "alpha", "Beta"}, AllDeclarationKinds, alPrivate);
    Run(cond);
    ASSERT_EQ(previews, 1);

    // Title page: title, then the accepted units in order of first import.
    ASSERT_GE(pages.size(), 6u);
    const QStringList& first = pages[0];
    EXPECT_TRUE(first.contains("Pascal Units"));
    EXPECT_EQ(Between(first, U("ユニット一覧"), {}), (QStringList{"Zeta", "Alpha", "Beta"}));
    // Every page: print time, title and its number in the header.
    static const QRegularExpression stamp("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d$");
    for (size_t i = 0; i < pages.size(); ++i) {
        ASSERT_GE(pages[i].size(), 3) << i;
        EXPECT_TRUE(stamp.match(pages[i][0]).hasMatch()) << pages[i][0].toStdString();
        EXPECT_EQ(pages[i][1], "Pascal Units");
        EXPECT_EQ(pages[i][2], QString::number(i + 1));
    }

    // Zeta's page: declaration, the rich comment as paragraphs, the class list and the
    // unit's other members.
    const QStringList& zeta = pages[1];
    EXPECT_EQ(Between(zeta, U("宣言"), {U("説明")}), QStringList{"unit Zeta;"});
    EXPECT_EQ(Between(zeta, U("説明"), {U("クラスリスト")}), (QStringList{"First paragraph", "Second paragraph"}));
    EXPECT_EQ(Between(zeta, U("クラスリスト"), {U("クラス以外のユニットメンバ")}), QStringList{"TZ"});
    EXPECT_TRUE(zeta.contains(U("Zeta ユニットのクラス以外のメンバを以下に示します。")));
    EXPECT_TRUE(zeta.contains("MaxSize (Const)"));

    // TZ's page: its unit, and the four groups; names beginning with On are events.
    const QStringList& tz = pages[2];
    EXPECT_EQ(tz[3], "TZ");
    EXPECT_EQ(Between(tz, U("ユニット"), {U("宣言")}), QStringList{"Zeta"});
    EXPECT_EQ(Between(tz, U("TZ クラスのプロパティを以下に示します。"), {U("Size")}), QStringList{});
    EXPECT_EQ(Between(tz, U("TZ クラスのプロパティを以下に示します。"), {U("宣言")}),
              (QStringList{"Size", "Published", "Size"}));
    EXPECT_EQ(Between(tz, U("TZ クラスのメソッドを以下に示します。"), {U("宣言")}),
              (QStringList{"Constructor", "Create", "Public", "Create"}));
    // Create's long comment continues on the next pages; the groups after it follow.
    int events = PageWith(U("TZ クラスのイベントを以下に示します。"));
    ASSERT_GT(events, 2);
    EXPECT_EQ(Between(pages[events], U("TZ クラスのイベントを以下に示します。"), {U("宣言")}),
              (QStringList{"Once", "Public", "OnClick", "Published", "Once"}));  // by access text first
    QStringList notes;
    for (const QStringList& p : pages)
        for (const QString& t : p)
            if (t.startsWith("note ")) notes << t;
    ASSERT_EQ(notes.size(), 80);
    EXPECT_EQ(notes.front(), "note 1");
    EXPECT_EQ(notes.back(), "note 80");
    EXPECT_GE(PageWith(U("TZ クラスのその他のメンバを以下に示します。")), events);

    // Alpha has only a class: no member list. Beta has no class: no class list.
    int alpha = -1;
    for (size_t i = 1; i < pages.size(); ++i)
        if (pages[i].size() > 3 && pages[i][3] == "Alpha") alpha = static_cast<int>(i);
    ASSERT_GT(alpha, events);
    EXPECT_TRUE(pages[alpha].contains(U("クラスリスト")));
    EXPECT_FALSE(pages[alpha].contains(U("クラス以外のユニットメンバ")));
    EXPECT_EQ(pages[alpha + 1][3], "TA");
    const QStringList& beta = pages[alpha + 2];
    EXPECT_EQ(beta[3], "Beta");
    EXPECT_FALSE(beta.contains(U("クラスリスト")));
    EXPECT_TRUE(beta.contains("Counter (Var)"));
    EXPECT_EQ(pages.size(), static_cast<size_t>(alpha + 3));
    // The excluded unit appears nowhere.
    EXPECT_EQ(PageWith("Gamma"), -1);
    EXPECT_EQ(PageWith("TG"), -1);

    EXPECT_EQ(ReadPdfInfo(dir.file("report.pdf")).pages, static_cast<int>(pages.size()));
}

TEST_F(BandoraTest, AccessLimitAndKindsNarrowTheDocument) {
    TReportConditionBody cond({"Zeta"}, dkClass | dkProperty, alPublished);
    Run(cond);
    ASSERT_EQ(previews, 1);
    int tz = PageWith(U("TZ クラスのプロパティを以下に示します。"));
    ASSERT_GT(tz, 0);
    EXPECT_EQ(Between(pages[tz], U("TZ クラスのプロパティを以下に示します。"), {U("宣言")}),
              (QStringList{"Size", "Published", "Size"}));
    EXPECT_EQ(PageWith("Once"), -1);    // public: beyond the limit
    EXPECT_EQ(PageWith("Create"), -1);  // routines not chosen
    EXPECT_EQ(PageWith(U("TZ クラスのメソッドを以下に示します。")), -1);
    EXPECT_EQ(PageWith(U("クラス以外のユニットメンバ")), -1);  // constants not chosen
    EXPECT_EQ(pages.size(), 3u);
}

TEST_F(BandoraTest, RowTheConditionCannotClassifyIsReportedAndPrinted) {
    data.Declarations.Append();
    data.Declarations.FieldByName("NAME").SetAsString("Odd");
    data.Declarations.FieldByName("TYPE").SetAsString("Label");
    data.Declarations.FieldByName("UNIT").SetAsString("Beta");
    data.Declarations.Post();
    data.RefreshViews();
    std::vector<std::string> messages;
    tk::Table::SetErrorHandler([&](const std::string& m) { messages.push_back(m); });
    TReportConditionBody cond({"Beta"}, AllDeclarationKinds, alPrivate);
    Run(cond);
    tk::Table::SetErrorHandler(nullptr);
    ASSERT_EQ(previews, 1);
    ASSERT_FALSE(messages.empty());
    for (const std::string& m : messages) EXPECT_EQ(m, "Unknown type");
    EXPECT_TRUE(pages[1].contains("Odd (Label)"));
    EXPECT_TRUE(pages[1].contains("Counter (Var)"));
}

TEST_F(BandoraTest, TitleIsProposedFromTheTableNameThenRemembered) {
    TReportConditionBody cond({"Beta"}, AllDeclarationKinds, alPrivate);
    const std::string ini = dir.file("Store.ini");

    answer = QString();  // cancelled: nothing shown, nothing written
    Run(cond);
    EXPECT_EQ(proposed, "Store");
    EXPECT_EQ(previews, 0);
    EXPECT_FALSE(std::filesystem::exists(ini));

    answer = U("設計書");
    Run(cond);
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(tk::GetPrivateProfileString("BandoraRep", "Title", "", 1024, ini), tk::Utf8ToCp932("設計書"));
    EXPECT_TRUE(pages[0].contains(U("設計書")));

    answer = QStringLiteral("Next");
    Run(cond);
    EXPECT_EQ(proposed, U("設計書"));
    EXPECT_EQ(tk::GetPrivateProfileString("BandoraRep", "Title", "", 1024, ini), "Next");
}

// A folder and a table name ending in a character whose second byte is 0x5C (表) are taken
// whole: the views open the table where it is, and the proposed title is the whole name.
TEST_F(BandoraTest, NamesEndingInABackslashTrailByteAreTakenWhole) {
    const std::string folder = dir.file(tk::Utf8ToCp932("資料表"));
    std::filesystem::create_directory(std::filesystem::u8path(tk::Cp932ToUtf8(folder)));
    testutil::FillDeclarations(data, folder + "/" + tk::Utf8ToCp932("表示.DB"), Rows());
    TReportConditionBody cond({"Beta"}, AllDeclarationKinds, alPrivate);
    answer = QString();
    Run(cond);
    EXPECT_EQ(proposed, U("表示"));
    answer = QStringLiteral("T");
    Run(cond);
    ASSERT_EQ(previews, 1);
    EXPECT_TRUE(pages.size() > 1 && pages[1].contains(QStringLiteral("Beta")));
}

TEST_F(BandoraTest, UnwritableSettingsEndTheCallBeforeAnythingIsShown) {
    // A folder can be neither read nor written as a settings file; the read, first, says so.
    std::filesystem::create_directory(dir.file("Store.ini"));
    TReportConditionBody cond({"Beta"}, AllDeclarationKinds, alPrivate);
    TReportDataBody body(data);
    try {
        Report(&body, &cond);
        FAIL() << "no failure";
    } catch (const tk::Exception& e) {
        EXPECT_EQ(e.Message(), dir.file("Store.ini") + tk::Utf8ToCp932(": 通常のファイルではありません (フォルダ)"));
    }
    EXPECT_EQ(previews, 0);
    EXPECT_EQ(QRReport, nullptr);
}

// The report's own views are read-only: none of them can hold an edit that closing the views
// at the end of the call could drop.
TEST_F(BandoraTest, TheReportsOwnViewsRefuseEveryChange) {
    int checked = 0;
    tk::BandReport::SetPreviewRunner([&](tk::BandReport&, tk::BandPreview*) {
        ASSERT_NE(QRReport, nullptr);
        for (tk::Table* view : {&QRReport->Units, &QRReport->Classes, &QRReport->UnitMembers, &QRReport->Properties,
                                &QRReport->Methods, &QRReport->Events, &QRReport->Others}) {
            ASSERT_TRUE(view->Active());
            EXPECT_THROW(view->Edit(), tk::Exception);
            EXPECT_THROW(view->Append(), tk::Exception);
            EXPECT_EQ(view->State(), tk::DataSetState::Browse);
            ++checked;
        }
    });
    TReportConditionBody cond({"Zeta"}, AllDeclarationKinds, alPrivate);
    Run(cond);
    EXPECT_EQ(checked, 7);
}

// The batch run writes the window's document as a PDF: the same pages with the same texts,
// titled by the option or else by the table's name (never by the settings, which it neither
// reads nor writes), with no title box, no preview and no widget, telling its progress page
// by page as it lays out and as it writes the file.
TEST_F(BandoraTest, BatchWritesTheWindowsDocumentAsAPdfWithoutAnyWindowOrSettings) {
    const std::string ini = dir.file("Store.ini");
    struct Case {
        std::vector<std::string> units;
        std::uint8_t kinds;
        std::uint8_t limit;
        const char* titleOption;  // null: none given
        const char* remembered;   // the title in the settings, or null
        const char* title;        // the title printed
        int units_;
        QStringList present, absent;
    } cases[] = {
        {{"Zeta", "alpha", "Beta"},
         AllDeclarationKinds,
         alPrivate,
         "設計書",
         nullptr,
         "設計書",
         3,
         {"Zeta", "Alpha", "Beta", "TZ", "Create", "note 80", "Counter (Var)", "MaxSize (Const)"},
         {"Gamma", "TG"}},
        {{"Beta"},
         AllDeclarationKinds,
         alPrivate,
         nullptr,
         "Remembered",
         "Store",
         1,
         {"Beta", "Counter (Var)"},
         {"Remembered", "Zeta", "TZ"}},
        {{"Zeta"},
         dkClass | dkProperty,
         alPublished,
         "Narrow",
         nullptr,
         "Narrow",
         1,
         {"TZ", "Size"},
         {"Once", "Create", "MaxSize"}},
    };
    int run = 0;
    for (const Case& c : cases) {
        std::filesystem::remove(ini);
        if (c.remembered) tk::WritePrivateProfileString("BandoraRep", "Title", c.remembered, ini);
        const std::string settings = std::filesystem::exists(ini) ? testutil::ReadFile(ini) : "(none)";
        TReportDataBody body(data);
        TReportConditionBody cond(c.units, c.kinds, c.limit);
        plugintest::TestBatch batch;
        batch.out = dir.file("batch" + std::to_string(run++) + ".pdf");
        if (c.titleOption) batch.options["title"] = tk::Utf8ToCp932(c.titleOption);
        ReportBatch(&body, &cond, &batch);
        EXPECT_EQ(QRReport, nullptr);
        EXPECT_EQ(previews, 0);
        EXPECT_TRUE(proposed.isNull());  // no title box
        EXPECT_EQ(std::filesystem::exists(ini) ? testutil::ReadFile(ini) : "(none)", settings);
        EXPECT_EQ(batch.widgets, 0);

        const PdfInfo info = ReadPdfInfo(batch.out);
        EXPECT_EQ(info.title, c.title);
        const int count = info.pages;
        const QStringList texts = PdfPageTexts(batch.out);
        ASSERT_EQ(texts.size(), count);
        using P = std::tuple<std::string, int, int>;
        std::vector<P> progress;
        for (int page = 1; page < count; ++page) progress.push_back({"layout", page, 0});
        progress.push_back({"layout", count, count});
        // Then the pages written so far, as the file grows (how often is the engine's choice).
        ASSERT_GT(batch.progress.size(), progress.size());
        std::vector<P> written(batch.progress.begin() + progress.size(), batch.progress.end());
        batch.progress.resize(progress.size());
        EXPECT_EQ(batch.progress, progress);
        EXPECT_EQ(written.back(), P("pdf", count, count));
        for (size_t i = 0; i < written.size(); ++i) {
            EXPECT_EQ(std::get<0>(written[i]), "pdf");
            EXPECT_EQ(std::get<2>(written[i]), count);
            if (i > 0) EXPECT_GT(std::get<1>(written[i]), std::get<1>(written[i - 1]));
        }

        // The window run under the same title: page by page, the PDF holds the words it lays
        // out, no more and no fewer (the reader may order a page's lines differently). A text
        // crossing a page break leaves no line of the other page in the PDF's text.
        answer = U(c.title);
        Run(cond);
        ASSERT_EQ(previews, 1);
        previews = 0;
        proposed = QString();
        ASSERT_EQ(pages.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(texts[i].startsWith(pages[i][0] + " ")) << texts[i].toStdString();  // the print time
            QStringList laidOut = pages[i];
            laidOut.removeFirst();
            EXPECT_EQ(Words(texts[i].mid(pages[i][0].size() + 1)).join(" ").toStdString(),
                      Words(laidOut.join(" ")).join(" ").toStdString())
                << "page " << i + 1;
        }
        const QString all = texts.join(QLatin1Char(' '));
        EXPECT_TRUE(texts[0].contains(U(c.title)));
        for (const QString& t : c.present) EXPECT_TRUE(all.contains(t)) << t.toStdString();
        for (const QString& t : c.absent) EXPECT_FALSE(all.contains(t)) << t.toStdString();
    }
}

// A PDF that cannot be written fails naming the file and the reason, and no part of it is left
// under the file's name.
TEST_F(BandoraTest, BatchOutputThatCannotBeWrittenFailsAndLeavesNoPartOfIt) {
    TReportDataBody body(data);
    TReportConditionBody cond({"Zeta"}, AllDeclarationKinds, alPrivate);
    plugintest::ExpectUnwritableOutputsRefused(dir, tk::Utf8ToCp932(" に書き込めません: "),
                                               [&](plugintest::TestBatch& batch) {
                                                   ReportBatch(&body, &cond, &batch);
                                                   EXPECT_EQ(QRReport, nullptr);
                                               });
    EXPECT_EQ(previews, 0);
}

// A word of a PDF page as pdftotext -bbox places it: points from the page's top left.
struct PdfWord {
    QString text;
    QRectF box;
};
std::vector<std::vector<PdfWord>> PdfWords(const std::string& file) {
    std::string out;
    EXPECT_EQ(testutil::RunCommand("pdftotext -bbox '" + file + "' -", &out), 0);
    std::vector<std::vector<PdfWord>> pages;
    static const QRegularExpression tag(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = tag.globalMatch(QString::fromUtf8(out)); it.hasNext();) {
        QRegularExpressionMatch m = it.next();
        if (m.captured(0) == "<page ") {
            pages.emplace_back();
        } else if (!pages.empty()) {
            pages.back().push_back(
                {m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                       QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
        }
    }
    return pages;
}

// The navigation of a written PDF as qpdf reads it: the outline ("depth title"), each entry's
// and each link's place (page from 0, height from the page's top), and the catalog and info.
struct PdfPlace {
    int page = -1;
    double top = 0;
    bool operator==(const PdfPlace& o) const { return page == o.page && std::abs(top - o.top) < 0.01; }
};
struct ReadNavigation {
    QStringList outline;
    std::vector<PdfPlace> entries;
    struct Link {
        int page;
        QRectF rect;  // from the page's top left
        PdfPlace dest;
    };
    std::vector<Link> links;
    QJsonObject catalog, info;
};
ReadNavigation ReadPdfNavigation(const std::string& file) {
    std::string out;
    EXPECT_EQ(testutil::RunCommand("qpdf --json '" + file + "'", &out), 0);
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    const QJsonObject objects = json["qpdf"].toArray()[1].toObject();
    auto object = [&](const QJsonValue& ref) -> QJsonValue {
        return objects["obj:" + ref.toString()].toObject()["value"];
    };
    const QJsonArray pages = json["pages"].toArray();
    std::vector<double> heights;
    for (const QJsonValue& p : pages) {
        QJsonArray box = object(p["object"])["/MediaBox"].toArray();
        heights.push_back(box[3].toDouble() - box[1].toDouble());
    }
    auto place = [&](const QJsonArray& dest) {
        PdfPlace at;
        for (qsizetype i = 0; i < pages.size(); ++i)
            if (pages[i]["object"] == dest[0]) at.page = static_cast<int>(i);
        EXPECT_EQ(dest[1].toString(), "/XYZ");
        if (at.page >= 0) at.top = heights[at.page] - dest[3].toDouble();
        return at;
    };
    ReadNavigation nav;
    std::function<void(const QJsonArray&, int)> walk = [&](const QJsonArray& entries, int depth) {
        for (const QJsonValue& e : entries) {
            nav.outline << QStringLiteral("%1 %2").arg(depth).arg(e["title"].toString());
            nav.entries.push_back(place(e["dest"].toArray()));
            walk(e["kids"].toArray(), depth + 1);
        }
    };
    walk(json["outlines"].toArray(), 0);
    for (qsizetype i = 0; i < pages.size(); ++i)
        for (const QJsonValue& ref : object(pages[i]["object"])["/Annots"].toArray()) {
            const QJsonValue annot = object(ref);
            EXPECT_EQ(annot["/Subtype"].toString(), "/Link");
            QJsonArray r = annot["/Rect"].toArray();
            const double h = heights[i];
            nav.links.push_back(
                {static_cast<int>(i),
                 QRectF(QPointF(r[0].toDouble(), h - r[3].toDouble()), QPointF(r[2].toDouble(), h - r[1].toDouble())),
                 place(annot["/Dest"].toArray())});
        }
    const QJsonObject trailer = objects["trailer"].toObject()["value"].toObject();
    nav.catalog = object(trailer["/Root"]).toObject();
    nav.info = object(trailer["/Info"]).toObject();
    return nav;
}

// The batch's PDF and the preview's PDF save both lead a reader around the document: the
// outline holds the units, under each its other members and its classes, under each class its
// members, each pointing at the top of its heading; the unit list of the title page and the
// class and member lists link to the same places; the information names the subject and the
// language. The settings keep no user name, so there is no author.
TEST_F(BandoraTest, ThePdfHasAnOutlineAndLinksToEachUnitClassAndMember) {
    TReportConditionBody cond({"Zeta", "alpha", "Beta"}, AllDeclarationKinds, alPrivate);
    TReportDataBody body(data);
    plugintest::TestBatch batch;
    batch.out = dir.file("batch.pdf");
    ReportBatch(&body, &cond, &batch);
    Run(cond);
    ASSERT_EQ(previews, 1);
    const QStringList outline = {"0 Zeta",    "1 MaxSize", "1 TZ",    "2 Size", "2 Create", "2 Once",
                                 "2 OnClick", "2 FData",   "0 Alpha", "1 TA",   "0 Beta",   "1 Counter"};
    for (const std::string& file : {batch.out, dir.file("report.pdf")}) {
        SCOPED_TRACE(file);
        std::string check;
        EXPECT_EQ(testutil::RunCommand("qpdf --check '" + file + "'", &check), 0) << check;
        const ReadNavigation nav = ReadPdfNavigation(file);
        const std::vector<std::vector<PdfWord>> words = PdfWords(file);
        ASSERT_EQ(nav.outline, outline);
        // Each entry points just above its heading: the name is the first word below the
        // destination on its page, less than 6 points lower.
        std::map<QString, PdfPlace> entryOf;
        for (size_t i = 0; i < nav.entries.size(); ++i) {
            const QString title = nav.outline[i].section(' ', 1);
            const PdfPlace at = nav.entries[i];
            ASSERT_GE(at.page, 0) << title.toStdString();
            entryOf[title] = at;
            const PdfWord* below = nullptr;
            for (const PdfWord& w : words[at.page])
                if (w.box.top() >= at.top - 0.5 &&
                    (!below || w.box.top() < below->box.top() ||
                     (w.box.top() == below->box.top() && w.box.left() < below->box.left())))
                    below = &w;
            ASSERT_NE(below, nullptr) << title.toStdString();
            EXPECT_EQ(below->text, title);
            EXPECT_LT(below->box.top() - at.top, 6) << title.toStdString();
        }
        EXPECT_EQ(entryOf["Zeta"].page, 1);
        EXPECT_EQ(entryOf["TZ"].page, 2);
        // Each link covers one name of a list, on the page of its list, and goes where the
        // outline entry of that name goes.
        QStringList linked;
        for (const ReadNavigation::Link& link : nav.links) {
            QStringList inside;
            for (const PdfWord& w : words[link.page])
                if (link.rect.contains(w.box.center())) inside << w.text;
            ASSERT_EQ(inside.size(), 1) << link.page << ": " << inside.join(' ').toStdString();
            EXPECT_TRUE(entryOf.count(inside[0])) << inside[0].toStdString();
            EXPECT_EQ(link.dest, entryOf[inside[0]]) << inside[0].toStdString();
            linked << QStringLiteral("p%1 %2").arg(link.page).arg(inside[0]);
        }
        const int events = entryOf["Once"].page, others = entryOf["FData"].page;
        EXPECT_GT(events, 2);
        const int alpha = entryOf["Alpha"].page, beta = entryOf["Beta"].page;
        EXPECT_EQ(linked,
                  (QStringList{"p0 Zeta", "p0 Alpha", "p0 Beta", "p1 TZ", "p1 MaxSize", "p2 Size", "p2 Create",
                               QStringLiteral("p%1 Once").arg(events), QStringLiteral("p%1 OnClick").arg(events),
                               QStringLiteral("p%1 FData").arg(others), QStringLiteral("p%1 TA").arg(alpha),
                               QStringLiteral("p%1 Counter").arg(beta)}));
        EXPECT_EQ(nav.catalog["/Lang"].toString(), "u:ja");
        EXPECT_EQ(nav.info["/Subject"].toString(), "u:Pascal unit documentation");
        EXPECT_EQ(nav.info["/Title"].toString(), file == batch.out ? "u:Store" : "u:Pascal Units");
        EXPECT_FALSE(nav.info.contains("/Author"));
    }
}

}  // namespace
