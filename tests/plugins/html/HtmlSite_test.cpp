#include "plugins/html/HtmlSite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QProgressDialog>
#include <QXmlStreamReader>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plugins/TestBatch.h"
#include "report/ReportDataBody.h"
#include "store/DeclKinds.h"
#include "store/UnitData.h"
#include "support/TestUtil.h"
#include "toolkit/db/Table.h"
#include "toolkit/rtf/RtfWriter.h"
#include "toolkit/text/Cp932.h"

extern "C" void Report(TReportData* data, TReportCondition* condition);
extern "C" void ReportBatch(TReportData* data, TReportCondition* condition, TReportBatch* batch);

namespace fs = std::filesystem;

namespace {

std::string Cp(const char* utf8) { return tk::Utf8ToCp932(utf8); }

// Every file below a folder (relative path -> bytes).
using Tree = std::map<std::string, std::string>;
Tree ReadTree(const fs::path& dir) {
    Tree tree;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) tree[fs::relative(e.path(), dir).string()] = testutil::ReadFile(e.path());
    return tree;
}

// A page read by a strict XML parser: the ids it defines and the internal references it makes.
struct Page {
    std::set<std::string> ids;
    std::vector<std::string> refs;  // href and src values
    std::string error;
};
Page ParsePage(const std::string& bytes) {
    Page page;
    QXmlStreamReader r(QByteArray::fromStdString(bytes));
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        const QXmlStreamAttributes a = r.attributes();
        if (a.hasAttribute("id")) page.ids.insert(a.value("id").toString().toStdString());
        for (const char* name : {"href", "src"})
            if (a.hasAttribute(name)) page.refs.push_back(a.value(name).toString().toStdString());
    }
    if (r.hasError()) page.error = r.errorString().toStdString() + " at line " + std::to_string(r.lineNumber());
    return page;
}

// The search index: the JSON inside its one call, a string literal for JSON.parse.
QJsonObject ReadIndex(const std::string& script) {
    const std::string head = "morvaneSearch.setIndex(JSON.parse('", tail = "'));\n";
    EXPECT_EQ(script.rfind(head, 0), 0u);
    EXPECT_GE(script.size(), head.size() + tail.size());
    EXPECT_EQ(script.substr(script.size() - tail.size()), tail);
    std::string json;
    for (size_t i = head.size(); i + tail.size() < script.size(); ++i) {
        EXPECT_NE(script[i], '\'') << "unescaped quote at " << i;
        EXPECT_NE(script[i], '\n') << "line end inside the literal at " << i;
        if (script[i] == '\\') ++i;
        json += script[i];
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc.object();
}

// What a written site holds.
struct Site {
    Tree files;
    std::set<long long> indexIds;
    QJsonObject index;

    explicit Site(const fs::path& dir) : files(ReadTree(dir)) {
        index = ReadIndex(files["search-index.js"]);
        for (const QJsonValue& e : index["entries"].toArray())
            indexIds.insert(static_cast<long long>(e.toArray()[5].toDouble()));
    }
    // Whether row `id` is a declaration on some page.
    bool OnAPage(long long id) const {
        const std::string anchor = "id=\"d" + std::to_string(id) + "\"";
        for (const auto& [name, bytes] : files)
            if (name.size() > 5 && name.substr(name.size() - 5) == ".html" && bytes.find(anchor) != std::string::npos)
                return true;
        return false;
    }
    const std::string& File(const std::string& name) const {
        static const std::string none;
        auto it = files.find(name);
        return it == files.end() ? none : it->second;
    }
    // The declaration element of row `id` on `page`, as text.
    std::string Decl(const std::string& page, long long id) const {
        const std::string& bytes = File(page);
        const size_t at = bytes.find("<section class=\"decl\" id=\"d" + std::to_string(id) + "\"");
        if (at == std::string::npos) return {};
        return bytes.substr(at, bytes.find("</section>", at) - at);
    }
};

const char* const kHier =
    "unit Hier;\n"
    "interface\n"
    "uses\n"
    "  Classes, Shapes;\n"
    "type\n"
    "  { 外にある祖先を持つクラス }\n"
    "  TBase = class(TComponent)\n"
    "  private\n"
    "    FSecret: Integer;\n"
    "  public\n"
    "    procedure Run;\n"
    "  end;\n"
    "  TMid = class(TBase)\n"
    "  public\n"
    "    function Depth: Integer;\n"
    "  end;\n"
    "  TLeaf = class(TMid)\n"
    "  published\n"
    "    property Where: TPointF read FWhere;\n"
    "  end;\n"
    "implementation\n"
    "end.\n";

// The rich comment of TMid: each formatting the site must keep.
std::string RichComment() {
    tk::RtfDocument doc;
    tk::RtfCharFormat plain, bold, red, italicUnderline, big;
    bold.bold = true;
    red.color = 0xC00000;
    italicUnderline.italic = italicUnderline.underline = true;
    big.halfPoints = 48;
    tk::RtfParagraph first;
    tk::AppendRun(first, QString::fromUtf8("太字"), bold);
    tk::AppendRun(first, QString::fromUtf8("と赤"), red);
    tk::AppendRun(first, QString::fromUtf8("と斜体下線"), italicUnderline);
    tk::AppendRun(first, QString::fromUtf8("と大"), big);
    tk::AppendRun(first, QString::fromUtf8("の段落です。本文が続きます。"), plain);
    tk::RtfParagraph bullet;
    bullet.bullet = true;
    bullet.leftIndent = 18;
    bullet.firstIndent = -18;
    tk::AppendRun(bullet, QString::fromUtf8("箇条書き"), plain);
    tk::RtfParagraph centered;
    centered.align = tk::RtfAlign::Center;
    tk::AppendRun(centered, QString::fromUtf8("中央"), plain);
    tk::RtfParagraph tabbed;
    tabbed.tabs = {72, 144};
    tabbed.leftIndent = 24;
    tk::AppendRun(tabbed, QString::fromUtf8("左\t中\t右"), plain);
    doc.paragraphs = {first, bullet, centered, tabbed};
    return tk::WriteRtf(doc);
}

class HtmlSite : public ::testing::Test {
protected:
    // One table for every test: the samples and Hier imported through the batch tool with
    // every kind and access stored, then a few rows changed as a user would.
    static void SetUpTestSuite() {
        tables = new testutil::TempDir;
        const fs::path dir = tables->path();
        std::string source = Cp(kHier), crlf;
        for (char c : source) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        testutil::WriteFile(dir / "Hier.pas", crlf);
        testutil::WriteFile(dir / "all.ini", "[ImportOption]\r\nType=63\r\nAccess=4\r\n");
        std::string command = "'" + testutil::BinPath("morvane-cli") + "' import --db '" + (dir / "Docs.DB").string() +
                              "' --ini '" + (dir / "all.ini").string() + "' '" + (dir / "Hier.pas").string() + "'";
        for (const char* unit : {"Inventory", "Logger", "MathUtil", "Shapes"})
            command += std::string(" '") + MORVANE_SAMPLES + "/" + unit + ".pas'";
        std::string out, err;
        ASSERT_EQ(testutil::RunCommand(command, &out, &err), 0) << out << err;

        tk::Table t;
        t.SetDatabaseName(dir.string() + "/");
        t.SetTableName("Docs.DB");
        t.Open();
        const QDateTime now = QDateTime::currentDateTime();
        auto edit = [&](const char* name, const std::function<void()>& change) {
            ASSERT_TRUE(t.Locate("NAME", {name})) << name;
            t.Edit();
            change();
            t.Post();
        };
        edit("TMid", [&] {
            t.FieldByName("COMMENT").SetAsString(RichComment());
            t.FieldByName("MODIFIED").SetAsDateTime(now);
        });
        edit("Run", [&] {
            t.FieldByName("COMMENT").SetAsString(Cp("一行目\r\n<二行目> & \"引用\"\r\n"));
            t.FieldByName("IMPORTANT").SetAsBoolean(true);
            t.FieldByName("MODIFIED").SetAsDateTime(now);
        });
        t.Append();  // a name the parser would not take, as a user may still store it
        t.FieldByName("NAME").SetAsString(Cp("日本語定数"));
        t.FieldByName("TYPE").SetAsString("Const");
        t.FieldByName("UNIT").SetAsString("Hier");
        t.FieldByName("DECLARATION").SetAsString(Cp("日本語定数 = 'A&B<C>';"));
        t.FieldByName("COMMENT").SetAsString(Cp("日本の定数。二文目。"));
        t.Post();
        for (t.First(); !t.Eof(); t.Next())
            ids[t.FieldByName("NAME").AsString()].push_back(t.FieldByName("ID").AsInteger());
        t.Close();
    }
    static void TearDownTestSuite() {
        delete tables;
        tables = nullptr;
        ids.clear();
    }
    void TearDown() override {
        htmlsite::SetFileWriteHook(nullptr);
        htmlsite::SetFolderRunner(nullptr);
        htmlsite::SetInputRunner(nullptr);
    }

    static std::string Table() { return tables->file("Docs.DB"); }
    // The ID of the one row named `name`.
    static long long Id(const std::string& utf8Name) {
        const auto& found = ids[Cp(utf8Name.c_str())];
        EXPECT_EQ(found.size(), 1u) << utf8Name;
        return found.empty() ? -1 : found.front();
    }
    static std::string ClassPage(const char* name) { return "class-" + std::to_string(Id(name)) + ".html"; }
    static std::string UnitPage(const char* name) { return "unit-" + std::to_string(Id(name)) + ".html"; }

    // Runs the batch entry on the table with a condition; failures propagate.
    void Write(const std::string& out, std::vector<std::string> units = kAllUnits,
               std::uint8_t kinds = AllDeclarationKinds, std::uint8_t access = alProtected,
               plugintest::TestBatch* batchOut = nullptr) {
        TUnitData data;
        data.OpenDatabase(Table(), true);
        TReportDataBody body(data);
        TReportConditionBody condition(units, kinds, access);
        plugintest::TestBatch batch;
        batch.out = out;
        ReportBatch(&body, &condition, &batch);
        if (batchOut) *batchOut = batch;
    }

    static inline const std::vector<std::string> kAllUnits = {"Hier", "Inventory", "Logger", "MathUtil", "Shapes"};
    static testutil::TempDir* tables;
    static std::map<std::string, std::vector<long long>> ids;
    testutil::TempDir dir;
};

testutil::TempDir* HtmlSite::tables = nullptr;
std::map<std::string, std::vector<long long>> HtmlSite::ids;

// Every page parses strictly, carries the search box, the result list, the language and the
// phone-width viewport, uses only files of the site, and every link and index entry leads to
// a file and an id that exist.
TEST_F(HtmlSite, PagesAreWellFormedAndEveryLinkAndIndexEntryResolves) {
    plugintest::TestBatch batch;
    Write(dir.file("site"), kAllUnits, AllDeclarationKinds, alPrivate, &batch);
    const Site site(dir.path() / "site");
    std::map<std::string, Page> pages;
    for (const auto& [name, bytes] : site.files)
        if (name.size() > 5 && name.substr(name.size() - 5) == ".html") pages[name] = ParsePage(bytes);
    // index, hierarchy, 5 units and 11 classes and interfaces
    EXPECT_EQ(pages.size(), 18u);
    for (const char* asset : {"style.css", "search.js", "search-index.js"})
        EXPECT_TRUE(site.files.count(asset)) << asset;
    EXPECT_NE(site.File("style.css").find("@media print"), std::string::npos);
    for (const auto& [name, page] : pages) {
        EXPECT_EQ(page.error, "") << name;
        const std::string& bytes = site.File(name);
        for (const char* must :
             {"<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"ja\"", "<meta charset=\"utf-8\"/>",
              "name=\"viewport\" content=\"width=device-width", "<input type=\"search\" id=\"search\"",
              "<ol id=\"search-results\"></ol>", "<script src=\"search.js\""})
            EXPECT_NE(bytes.find(must), std::string::npos) << name << ": " << must;
        for (const std::string& ref : page.refs) {
            const size_t hash = ref.find('#');
            const std::string file = hash == std::string::npos ? ref : ref.substr(0, hash);
            EXPECT_EQ(ref.find(':'), std::string::npos) << name << " refers outside: " << ref;
            EXPECT_EQ(file.find('/'), std::string::npos) << name << ": " << ref;
            const std::string target = file.empty() ? name : file;
            ASSERT_TRUE(site.files.count(target)) << name << " -> " << ref;
            if (hash != std::string::npos && pages.count(target))
                EXPECT_TRUE(pages[target].ids.count(ref.substr(hash + 1))) << name << " -> " << ref;
        }
    }
    // One entry per declaration on the pages, each leading to its anchor.
    const QJsonArray entries = site.index["entries"].toArray();
    const QJsonArray indexPages = site.index["pages"].toArray();
    size_t declarations = 0;
    for (const auto& [name, page] : pages)
        for (const std::string& id : page.ids) declarations += id.size() > 1 && id[0] == 'd';
    EXPECT_EQ(static_cast<size_t>(entries.size()), declarations);
    for (const QJsonValue& v : entries) {
        const QJsonArray e = v.toArray();
        const std::string page = indexPages[e[4].toInt()].toString().toStdString();
        EXPECT_TRUE(pages[page].ids.count("d" + std::to_string(e[5].toInt())))
            << page << " " << e[0].toString().toStdString();
    }
    // The Japanese name in the index and on its page, as UTF-8, its text escaped.
    const long long jp = Id("日本語定数");
    EXPECT_TRUE(site.indexIds.count(jp));
    EXPECT_NE(site.Decl(UnitPage("Hier"), jp).find("日本語定数 = <span class=\"st\">'A&amp;B&lt;C&gt;'</span>;"),
              std::string::npos);
    // The batch entry reported its progress up to the end.
    ASSERT_FALSE(batch.progress.empty());
    EXPECT_EQ(std::get<1>(batch.progress.back()), std::get<2>(batch.progress.back()));
    EXPECT_GT(std::get<2>(batch.progress.back()), 18);
}

// Units left out, kinds unchecked and rows beyond the access limit are on no page and not in
// the index; what the condition admits is on both.
TEST_F(HtmlSite, TheConditionDecidesWhatIsOnThePagesAndInTheIndex) {
    struct Case {
        std::vector<std::string> units;
        std::uint8_t kinds;
        std::uint8_t access;
        std::vector<const char*> absent, present;
    } cases[] = {
        {{"Hier", "Inventory", "MathUtil", "Shapes"},
         AllDeclarationKinds,
         alProtected,
         {"Logger", "TLogger", "ILogSink", "MinLevel"},
         {"Shapes", "TShape", "Gcd"}},
        {kAllUnits, AllDeclarationKinds & ~dkProperty, alProtected, {"PenColor", "Where"}, {"MoveBy", "TShape"}},
        {kAllUnits, AllDeclarationKinds & ~dkVar, alProtected, {"DefaultInventory"}, {"TItemCode"}},
        // A class left out takes its members with it.
        {kAllUnits,
         AllDeclarationKinds & ~dkClass,
         alProtected,
         {"TShape", "MoveBy", "TLeaf"},
         {"TShapeKind", "Distance"}},
        {kAllUnits, AllDeclarationKinds, alPublic, {"Changed", "FSecret", "DoStockChange"}, {"MoveBy", "PenColor"}},
        {kAllUnits, AllDeclarationKinds, alProtected, {"FSecret"}, {"Changed"}},
        {kAllUnits, AllDeclarationKinds, alPrivate, {}, {"FSecret", "日本語定数"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path out = dir.path() / ("site" + std::to_string(n++));
        Write(out.string(), c.units, c.kinds, c.access);
        const Site site(out);
        for (const char* name : c.absent) {
            EXPECT_FALSE(site.OnAPage(Id(name))) << n << ": " << name;
            EXPECT_FALSE(site.indexIds.count(Id(name))) << n << ": " << name;
        }
        for (const char* name : c.present) {
            EXPECT_TRUE(site.OnAPage(Id(name))) << n << ": " << name;
            EXPECT_TRUE(site.indexIds.count(Id(name))) << n << ": " << name;
        }
    }
}

// 重要 for IMPORTANT rows, 要確認 for a comment whose declaration changed since (MODIFIED
// empty), 未記述 for no comment.
TEST_F(HtmlSite, BadgesMarkTheRightRows) {
    Write(dir.file("site"), kAllUnits, AllDeclarationKinds, alPrivate);
    const Site site(dir.path() / "site");
    struct Case {
        const char* name;
        std::string page;
        bool important, review, undocumented;
    } cases[] = {
        {"Run", ClassPage("TBase"), true, false, false},      // marked, comment written after the import
        {"TShape", ClassPage("TShape"), false, true, false},  // imported comment, MODIFIED empty
        {"TLeaf", ClassPage("TLeaf"), false, false, true},   {"TMid", ClassPage("TMid"), false, false, false},
        {"FSecret", ClassPage("TBase"), false, false, true},
    };
    for (const Case& c : cases) {
        const std::string decl = site.Decl(c.page, Id(c.name));
        ASSERT_NE(decl, "") << c.name;
        EXPECT_EQ(decl.find("<span class=\"badge important\">重要</span>") != std::string::npos, c.important) << c.name;
        EXPECT_EQ(decl.find("<span class=\"badge review\">要確認</span>") != std::string::npos, c.review) << c.name;
        EXPECT_EQ(decl.find("<span class=\"badge undocumented\">未記述</span>") != std::string::npos, c.undocumented)
            << c.name;
    }
}

// A rich comment keeps its formatting; a plain one is escaped and keeps its line breaks; the
// index page gives each unit's first sentence.
TEST_F(HtmlSite, CommentsKeepTheirFormattingAndLines) {
    Write(dir.file("site"));
    const Site site(dir.path() / "site");
    const std::string rich = site.Decl(ClassPage("TMid"), Id("TMid"));
    for (const char* must : {
             "<span style=\"font-weight:bold;\">太字</span>",
             "<span style=\"color:#c00000;\">と赤</span>",
             "<span style=\"font-style:italic;text-decoration:underline;\">と斜体下線</span>",
             "<span style=\"font-size:2em;\">と大</span>",
             "<ul class=\"bullets\"><li style=\"margin-left:18pt;\">箇条書き</li></ul>",
             "<p style=\"text-align:center;\">中央</p>",
             "<p style=\"margin-left:24pt;\"><span class=\"tab\" style=\"min-width:48pt\">左</span>"
             "<span class=\"tab\" style=\"min-width:72pt\">中</span>右</p>",
         })
        EXPECT_NE(rich.find(must), std::string::npos) << must << "\n" << rich;
    const std::string plain = site.Decl(ClassPage("TBase"), Id("Run"));
    EXPECT_NE(plain.find("<p class=\"plain\">一行目<br/>&lt;二行目&gt; &amp; &quot;引用&quot;</p>"), std::string::npos)
        << plain;
    // The first sentence of each unit's comment on the index page.
    const std::string shapesComment = site.Decl(UnitPage("Shapes"), Id("Shapes"));
    EXPECT_NE(shapesComment.find("図形ユニット"), std::string::npos);
    EXPECT_NE(site.File("index.html").find("<td>図形ユニット</td>"), std::string::npos);
}

// Identifiers of the table's types, classes and units link to their pages; keywords are
// highlighted; a class page shows its ancestors as far as the table knows them, then the
// name its last one derives from; the hierarchy nests the same chain.
TEST_F(HtmlSite, DeclarationsLinkTheTablesNamesAndClassesShowTheirAncestors) {
    Write(dir.file("site"));
    const Site site(dir.path() / "site");
    const std::string leaf = site.File(ClassPage("TLeaf"));
    EXPECT_NE(leaf.find("TLeaf = <span class=\"kw\">class</span>(<a class=\"id\" href=\"" + ClassPage("TMid") +
                        "\">TMid</a>)"),
              std::string::npos);
    EXPECT_NE(leaf.find("<a class=\"id\" href=\"" + UnitPage("Shapes") + "#d" + std::to_string(Id("TPointF")) +
                        "\">TPointF</a>"),
              std::string::npos);
    EXPECT_NE(
        leaf.find("<ol class=\"chain\"><li><a href=\"" + ClassPage("TMid") + "\">TMid</a></li><li><a href=\"" +
                  ClassPage("TBase") + "\">TBase</a></li><li><span class=\"external\">TComponent</span></li></ol>"),
        std::string::npos);
    const std::string uses = site.Decl(UnitPage("Hier"), Id("Hier"));
    EXPECT_NE(uses.find("Classes, <a class=\"id\" href=\"" + UnitPage("Shapes") + "\">Shapes</a>"), std::string::npos)
        << uses;
    EXPECT_NE(site.File(ClassPage("TCircle"))
                  .find("<ol class=\"chain\"><li><a href=\"" + ClassPage("TShape") +
                        "\">TShape</a></li><li><span class=\"external\">TPersistent</span>"),
              std::string::npos);
    EXPECT_NE(site.File("hierarchy.html")
                  .find("<li><span class=\"external\">TComponent</span><ul><li><a href=\"" + ClassPage("TBase") +
                        "\">TBase</a><ul><li><a href=\"" + ClassPage("TMid") + "\">TMid</a><ul><li><a href=\"" +
                        ClassPage("TLeaf") + "\">TLeaf</a></li>"),
              std::string::npos);
}

// The same table gives the same bytes, whatever the folder; the loaded library writes what
// the compiled-in writer writes; the title comes from the option, else the table's name.
TEST_F(HtmlSite, TheSameTableGivesTheSameBytes) {
    Write(dir.file("a"));
    Write(dir.file("b"));
    const Tree a = ReadTree(dir.path() / "a");
    EXPECT_EQ(a, ReadTree(dir.path() / "b"));
    EXPECT_NE(a.at("index.html").find("<h1>Docs</h1>"), std::string::npos);

    QLibrary library(QString::fromStdString(testutil::BinPath(std::string("Html") + LOADLIB_SUFFIX)));
    auto entry = reinterpret_cast<TReportBatchProc>(library.resolve(kReportBatchEntryName));
    ASSERT_NE(entry, nullptr) << library.errorString().toStdString();
    TUnitData data;
    data.OpenDatabase(Table(), true);
    TReportDataBody body(data);
    TReportConditionBody condition(kAllUnits, AllDeclarationKinds, alProtected);
    plugintest::TestBatch batch;
    batch.out = dir.file("lib");
    entry(&body, &condition, &batch);
    EXPECT_EQ(ReadTree(dir.path() / "lib"), a);
    batch.out = dir.file("titled");
    batch.options["title"] = Cp("仕様 & <書>");
    entry(&body, &condition, &batch);
    EXPECT_NE(testutil::ReadFile(dir.path() / "titled" / "index.html").find("<h1>仕様 &amp; &lt;書&gt;</h1>"),
              std::string::npos);
}

// An old site is replaced whole; a run that fails (refused at once, or half-way: a file that
// cannot be written, a disk that fills up) leaves the target as it was and nothing beside it.
TEST_F(HtmlSite, AFailedRunLeavesTheOldSiteAndNoTemporaryFolder) {
    const fs::path site = dir.path() / "site";
    Write(site.string());
    testutil::WriteFile(site / "stale.html", "left from an older table");
    Write(site.string(), {"Shapes"});  // a site written before is replaced whole
    EXPECT_FALSE(fs::exists(site / "stale.html"));
    const Tree old = ReadTree(site);
    EXPECT_FALSE(old.count(UnitPage("Hier")));

    testutil::WriteFile(dir.path() / "file", "a file");
    fs::create_directory(dir.path() / "other");
    testutil::WriteFile(dir.path() / "other" / "mine.txt", "someone's");
    struct Case {
        std::string target;
        std::function<void()> arrange;
        std::string message;  // UTF-8, begins the failure's message
        rlim_t sizeLimit = RLIM_INFINITY;
    } cases[] = {
        {site.string(),
         [] {
             htmlsite::SetFileWriteHook([n = 0](const std::string& path) mutable {
                 if (++n == 4) throw tk::Exception(path + ": injected");
             });
         },
         ""},
        {site.string(), [] {}, (site / "style.css").string() + " に書き込めません: File too large", 4096},
        {dir.file("file"), [] {}, dir.file("file") + " はフォルダではありません"},
        {dir.file("missing/site"), [] {}, dir.file("missing") + " というフォルダがありません"},
        {dir.file("other"), [] {}, dir.file("other") + " は空でなく"},
    };
    for (Case& c : cases) {
        c.arrange();
        std::string message = "no failure";
        {
            testutil::FileSizeLimit limit(c.sizeLimit);
            try {
                Write(c.target, kAllUnits);
            } catch (const tk::Exception& e) {
                message = tk::Cp932ToUtf8(e.Message());
            }
        }
        htmlsite::SetFileWriteHook(nullptr);
        EXPECT_NE(message, "no failure") << c.target;
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        EXPECT_EQ(ReadTree(site), old) << c.target;
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << "left: " << e.path();
    }
    EXPECT_EQ(testutil::ReadFile(dir.path() / "file"), "a file");
    EXPECT_EQ(ReadTree(dir.path() / "other"), (Tree{{"mine.txt", "someone's"}}));
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

// A disk that fills up while the new site is written: the old site stays, the half-written
// folder goes, and the message names the file and the reason.
TEST_F(HtmlSite, ADiskThatFillsUpKeepsTheOldSite) {
    testutil::SmallFileSystem disk(dir.path() / "mnt", "128k");
    if (!disk.Mounted()) GTEST_SKIP() << "no small file system: " << disk.Reason();
    const fs::path site = disk.path() / "site";
    Write(site.string(), {"MathUtil"});
    const Tree old = ReadTree(site);
    std::string message = "no failure";
    try {
        Write(site.string());
    } catch (const tk::Exception& e) {
        message = tk::Cp932ToUtf8(e.Message());
    }
    EXPECT_EQ(message.rfind(site.string() + "/", 0), 0u) << message;
    EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
    EXPECT_EQ(ReadTree(site), old);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(disk.path())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"site"});
}

// A run killed half-way leaves the old site as it was; its unfinished folder is a hidden
// sibling, and the next run replaces the site beside it.
TEST_F(HtmlSite, ARunKilledHalfWayLeavesTheOldSite) {
    const fs::path site = dir.path() / "site";
    Write(site.string(), {"Shapes"});
    const Tree old = ReadTree(site);
    // The child only writes: the table is read before it starts.
    TReportConditionBody condition(kAllUnits, AllDeclarationKinds, alProtected);
    const htmlsite::TableRows rows = htmlsite::ReadTable(Table(), &condition);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        htmlsite::SetFileWriteHook([n = 0](const std::string&) mutable {
            if (++n == 5) ::kill(::getpid(), SIGKILL);
        });
        try {
            htmlsite::WriteSite(rows, "Docs", site.string(), nullptr);
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(ReadTree(site), old);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    ASSERT_EQ(left.size(), 2u);
    Write(site.string());
    EXPECT_TRUE(fs::exists(site / UnitPage("Hier")));
}

// The window run asks for the folder and the title, preset to the table's name; cancelling
// either dialog or the progress writes nothing and keeps an old site.
TEST_F(HtmlSite, TheWindowRunAsksForFolderAndTitleAndCanBeCancelled) {
    TUnitData data;
    data.OpenDatabase(Table(), true);
    TReportDataBody body(data);
    TReportConditionBody condition(kAllUnits, AllDeclarationKinds, alProtected);
    const QString folder = QString::fromStdString(dir.file("site"));
    QString proposedTitle, startFolder;
    auto answer = [&](const QString& chosen, bool titleOk, const QString& title) {
        htmlsite::SetFolderRunner([&, chosen](const QString&, const QString& start) {
            startFolder = start;
            return chosen;
        });
        htmlsite::SetInputRunner([&, titleOk, title](const QString&, const QString&, QString& value) {
            proposedTitle = value;
            value = title;
            return titleOk;
        });
    };
    answer(QString(), true, "x");
    Report(&body, &condition);
    EXPECT_FALSE(fs::exists(dir.file("site")));
    answer(folder, false, "x");
    Report(&body, &condition);
    EXPECT_FALSE(fs::exists(dir.file("site")));
    EXPECT_EQ(proposedTitle, QStringLiteral("Docs"));
    EXPECT_EQ(startFolder.toStdString(), tables->path().string() + "/");

    answer(folder, true, QString::fromUtf8("窓から"));
    Report(&body, &condition);
    const Tree old = ReadTree(dir.path() / "site");
    EXPECT_NE(old.at("index.html").find("<h1>窓から</h1>"), std::string::npos);

    // Cancel pressed while the pages are written.
    int written = 0;
    htmlsite::SetFileWriteHook([&](const std::string&) {
        if (++written != 3) return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<QProgressDialog*>(w); progress && progress->isVisible())
                progress->cancel();
    });
    answer(folder, true, QString::fromUtf8("取り消す"));
    Report(&body, &condition);
    EXPECT_GE(written, 3);
    EXPECT_LT(written, static_cast<int>(old.size()));
    EXPECT_EQ(ReadTree(dir.path() / "site"), old);
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << "left: " << e.path();
}

// The title proposed for a table whose name has characters ending in 0x5C (a backslash's byte)
// is the whole name.
// A table on a server is titled by its table name, not by the tail of its address.
TEST(HtmlSiteTitle, AServerTableIsTitledByItsTableName) {
    EXPECT_EQ(htmlsite::DefaultTitle("postgresql://writer@dbhost:5433/morvane?sslmode=require&table=units"), "units");
    EXPECT_EQ(htmlsite::DefaultTitle("postgres://dbhost/morvane?table=Team_1"), "Team_1");
    // No valid table: the address as it is, never a piece of it.
    EXPECT_EQ(htmlsite::DefaultTitle("postgresql://dbhost/morvane"), "postgresql://dbhost/morvane");
}

TEST(HtmlSiteTitle, NamesWithBackslashTrailBytesAreWhole) {
    for (const char* name : {"表示", "ソース", "十能"}) {
        const std::string cp932 = tk::Utf8ToCp932(name);
        EXPECT_EQ(htmlsite::DefaultTitle("/tmp/" + cp932 + ".DB"), cp932) << name;
        EXPECT_EQ(htmlsite::DefaultTitle(cp932 + ".DB"), cp932) << name;
    }
}

}  // namespace
