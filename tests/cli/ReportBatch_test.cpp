// The shipped plug-ins run from the batch tool without a display: the printed report as a PDF,
// the sample report as an RTF listing, on the table of the repository's sample units.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/TestUtil.h"
#include "toolkit/rtf/RtfReader.h"
#include "toolkit/text/Cp932.h"

namespace fs = std::filesystem;

namespace {

const std::string kCli = "env -u DISPLAY -u QT_QPA_PLATFORM '" + testutil::BinPath("morvane-cli") + "'";

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// The PDF's title and, page by page, the first line of text below the page header: the title
// on the first page, then the unit or class that starts the page.
struct PdfOutline {
    std::string title;
    int pages = -1;
    std::vector<std::string> headings;
    std::string text;  // all of it, UTF-8
};
PdfOutline ReadPdf(const fs::path& file) {
    PdfOutline pdf;
    std::string info;
    EXPECT_EQ(testutil::RunCommand("pdfinfo " + Quote(file), &info), 0);
    std::smatch m;
    if (std::regex_search(info, m, std::regex(R"((^|\n)Title:\s+([^\n]*))"))) pdf.title = m[2];
    if (std::regex_search(info, m, std::regex(R"((^|\n)Pages:\s+(\d+))"))) pdf.pages = std::stoi(m[2]);
    EXPECT_EQ(testutil::RunCommand("pdftotext -layout " + Quote(file) + " -", &pdf.text), 0);
    size_t at = 0;
    while (at < pdf.text.size()) {
        size_t end = pdf.text.find('\f', at);
        if (end == std::string::npos) end = pdf.text.size();
        std::vector<std::string> lines;
        for (size_t l = at; l < end;) {
            size_t e = std::min(pdf.text.find('\n', l), end);
            std::string line = pdf.text.substr(l, e - l);
            line.erase(0, line.find_first_not_of(' '));
            if (!line.empty()) lines.push_back(line);
            l = e + 1;
        }
        if (lines.size() >= 2) pdf.headings.push_back(lines[1]);
        at = end + 1;
    }
    return pdf;
}

// The paragraphs of an RTF file read back through the codec (UTF-8).
std::vector<std::string> RtfLines(const fs::path& file) {
    std::vector<std::string> lines;
    for (const tk::RtfParagraph& p : tk::ReadRtf(testutil::ReadFile(file)).paragraphs)
        lines.push_back(p.Text().toStdString());
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ReportBatch : public ::testing::Test {
protected:
    void SetUp() override {
        table = dir.path() / "Samples.DB";
        std::string command = "'" + testutil::BinPath("morvane-cli") + "' import --db " + Quote(table) + " --ini " +
                              Quote(dir.path() / "none.ini");
        const fs::path samples = fs::weakly_canonical(testutil::Fixture("../../samples"));
        for (const char* unit : {"Inventory", "Logger", "MathUtil", "Shapes"})
            command += " " + Quote(samples / (std::string(unit) + ".pas"));
        std::string out, err;
        ASSERT_EQ(testutil::RunCommand(command, &out, &err), 0) << out << err;
    }
    int report(const std::string& options, std::string* err, const std::string& prefix = "") {
        std::string out;
        const int rc = testutil::RunCommand(prefix + kCli + " report --db " + Quote(table) + " " + options, &out, err);
        EXPECT_EQ(out, "") << options;
        return rc;
    }
    testutil::TempDir dir;
    fs::path table;
};

// Each kind writes its file; the condition and the title come from the options, the title by
// default from the table's name.
TEST_F(ReportBatch, EachShippedKindWritesItsFileWithoutADisplay) {
    struct Case {
        const char* kind;
        const char* file;
        std::string options;
        std::function<void(const fs::path&)> check;
    } cases[] = {
        {"Bandora Report", "units.pdf", "--units Shapes,logger --title 'サンプル'",
         [](const fs::path& f) {
             const PdfOutline pdf = ReadPdf(f);
             EXPECT_EQ(pdf.title, "サンプル");
             // A title page, then a page per unit and per class or interface, in order of import.
             EXPECT_EQ(pdf.headings, (std::vector<std::string>{"サンプル", "Logger", "TFileSink", "TLogger", "ILogSink",
                                                               "Shapes", "TCircle", "TRectangle", "TShape"}));
             EXPECT_EQ(pdf.pages, 9);
             for (const char* text : {"ユニット一覧", "procedure Changed; virtual;", "PenColor", "OnChange"})
                 EXPECT_NE(pdf.text.find(text), std::string::npos) << text;
             // A unit left out; no member beyond the access limit (protected) shows its access.
             for (const char* text : {"Inventory", "Private"})
                 EXPECT_EQ(pdf.text.find(text), std::string::npos) << text;
             EXPECT_NE(pdf.text.find("Protected"), std::string::npos);
             // The window's faces: the report's "ＭＳ Ｐゴシック" is mapped onto the IPA font, never
             // left to a fallback.
             std::string fonts;
             EXPECT_EQ(testutil::RunCommand("pdffonts " + Quote(f), &fonts), 0);
             EXPECT_NE(fonts.find("IPAPGothic"), std::string::npos) << fonts;
             EXPECT_EQ(fonts.find("DejaVu"), std::string::npos) << fonts;
         }},
        {"Bandora Report", "all.pdf", "",
         [](const fs::path& f) {
             const PdfOutline pdf = ReadPdf(f);
             EXPECT_EQ(pdf.title, "Samples");
             ASSERT_GE(pdf.headings.size(), 5u);
             EXPECT_EQ(pdf.headings[0], "Samples");
             EXPECT_EQ(pdf.headings[1], "Inventory");
             EXPECT_NE(pdf.text.find("MathUtil"), std::string::npos);
         }},
        {"Sample Report", "units.rtf", "--units Shapes,logger",
         [](const fs::path& f) {
             const std::vector<std::string> lines = RtfLines(f);
             ASSERT_FALSE(lines.empty());
             EXPECT_EQ(lines.front(), "Unit\tLogger");
             EXPECT_EQ(lines.back(), "\t\tProperty\tPenColor");
             for (const char* line :
                  {"Unit\tShapes", "\tInterface\tILogSink", "\tClass\tTShape", "\t\tProcedure\tChanged"})
                 EXPECT_TRUE(Has(lines, line)) << line;
             EXPECT_FALSE(Has(lines, "Unit\tInventory"));
             EXPECT_FALSE(Has(lines, "\t\tVar\tFOrigin"));
             EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("Unit\t", 0) == 0; }), 2);
         }},
        {"Sample Report", "all.rtf", "",
         [](const fs::path& f) {
             const std::vector<std::string> lines = RtfLines(f);
             for (const char* line : {"Unit\tInventory", "Unit\tLogger", "Unit\tMathUtil", "Unit\tShapes"})
                 EXPECT_TRUE(Has(lines, line)) << line;
         }},
    };
    for (const Case& c : cases) {
        const fs::path out = dir.path() / c.file;
        std::string err;
        ASSERT_EQ(report(std::string("--kind '") + c.kind + "' --out " + Quote(out) + " " + c.options, &err), 0)
            << c.kind << " " << c.options << "\n"
            << err;
        EXPECT_EQ(err, "");
        c.check(out);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "Samples.ini"));  // no settings written
}

// An output that cannot be written fails with status 1 and the file and reason on stderr, and
// leaves nothing under its name; a write that fails part-way (here at the file size limit)
// leaves an older file intact and no temporary file behind.
TEST_F(ReportBatch, AnOutputThatCannotBeWrittenFailsAndLeavesNoPartOfIt) {
    fs::create_directory(dir.path() / "folder");
    testutil::WriteFile(dir.path() / "old.pdf", "old bytes");
    testutil::WriteFile(dir.path() / "old.rtf", "old bytes");
    struct Case {
        const char* kind;
        fs::path out;
        const char* prefix;  // of the command line: a file size limit
        std::string message;
    } cases[] = {
        {"Bandora Report", dir.path() / "missing" / "x.pdf", "",
         (dir.path() / "missing" / "x.pdf").string() + " に書き込めません: No such file or directory"},
        {"Sample Report", dir.path() / "missing" / "x.rtf", "",
         (dir.path() / "missing" / "x.rtf").string() + ": No such file or directory"},
        {"Bandora Report", dir.path() / "folder", "",
         (dir.path() / "folder").string() + " に書き込めません: Is a directory"},
        // Files may grow to 4 KiB or 512 bytes: the PDF and the RTF are larger.
        {"Bandora Report", dir.path() / "old.pdf", "ulimit -f 8; exec ",
         (dir.path() / "old.pdf").string() + " に書き込めません: "},
        {"Sample Report", dir.path() / "old.rtf", "ulimit -f 1; exec ", (dir.path() / "old.rtf").string() + ": "},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(report(std::string("--kind '") + c.kind + "' --out " + Quote(c.out), &err, c.prefix), 1) << c.out;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    EXPECT_EQ(testutil::ReadFile(dir.path() / "old.pdf"), "old bytes");
    EXPECT_EQ(testutil::ReadFile(dir.path() / "old.rtf"), "old bytes");
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "folder"));
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

}  // namespace
