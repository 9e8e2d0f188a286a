#include "report/ReportDataBody.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include "report/ReportTestData.h"
#include "store/DeclKinds.h"
#include "store/UnitData.h"
#include "support/TestUtil.h"
#include "toolkit/text/Cp932.h"

namespace {

struct AcceptCase {
    const char *unit, *type, *access;
    int kinds, limit;
    const char* expected;  // "yes", "no", or the failure message
};

// Units included: "Alpha" and "Beta".
const AcceptCase kCases[] = {
    // The unit decides first: an excluded unit never reaches the TYPE test.
    {"Gamma", "Nonsense", "", 0xFF, 4, "no"},
    {"alpha", "Const", "", 0xFF, 4, "yes"},
    {"BETA", "Const", "", 0xFF, 4, "yes"},
    // The unit's own row passes whatever the kinds.
    {"Alpha", "Unit", "", 0, 0, "yes"},
    {"Alpha", "UNIT", "", 0, 0, "yes"},
    {"Alpha", "Const", "", 0, 4, "no"},
    {"Alpha", "Const", "", 0xFF, 0, "yes"},
    {"Alpha", "ResourceString", "", 0x01, 0, "yes"},
    {"Alpha", "ThreadVar", "", 0x20, 0, "yes"},
    {"Alpha", "ThreadVar", "", 0x1F, 0, "no"},
    {"Alpha", "Constructor", "Public", 0x04, 2, "yes"},
    {"Alpha", "Destructor", "Public", 0x3B, 4, "no"},
    {"Alpha", "Type", "", 0x10, 0, "yes"},
    {"Alpha", "Class", "", 0x02, 0, "yes"},
    {"Alpha", "Property", "Published", 0x08, 1, "yes"},
    {"Alpha", "Property", "Published", 0x08, 0, "no"},
    // Access levels.
    {"Alpha", "Function", "Automated", 0x04, 0, "yes"},
    {"Alpha", "Function", "Interface", 0x04, 0, "yes"},
    {"Alpha", "Function", "DispInterface", 0x04, 0, "yes"},
    {"Alpha", "Function", "Public", 0x04, 1, "no"},
    {"Alpha", "Function", "Public", 0x04, 2, "yes"},
    {"Alpha", "Function", "Protected", 0x04, 2, "no"},
    {"Alpha", "Function", "protected", 0x04, 3, "yes"},
    {"Alpha", "Var", "Private", 0x20, 3, "no"},
    {"Alpha", "Var", "PRIVATE", 0x20, 4, "yes"},
    // Words the kind table leaves out: interfaces go with classes, mappings with routines.
    {"Alpha", "Interface", "", 0x02, 0, "yes"},
    {"Alpha", "DispInterface", "", 0xFD, 4, "no"},
    {"Alpha", "MethodMapping", "Public", 0x04, 2, "yes"},
    {"Alpha", "MethodMapping", "Public", 0xFB, 4, "no"},
    // Words nobody knows.
    {"Alpha", "Label", "", 0xFF, 4, "Unknown type"},
    {"Alpha", "Function", "Strict", 0xFF, 4, "Unknown access"},
    // A refused kind is decided before the access word is read.
    {"Alpha", "Function", "Strict", 0x00, 4, "no"},
};

TEST(ReportConditionBody, AcceptsRowsByUnitKindAndAccess) {
    for (const AcceptCase& c : kCases) {
        TReportConditionBody cond({"Alpha", "Beta"}, static_cast<std::uint8_t>(c.kinds),
                                  static_cast<std::uint8_t>(c.limit));
        std::string got;
        try {
            got = cond.AcceptWords(c.unit, c.type, c.access) ? "yes" : "no";
        } catch (const tk::Exception& e) {
            got = e.Message();
        }
        EXPECT_EQ(got, c.expected) << c.unit << " " << c.type << " " << c.access << " kinds " << c.kinds << " limit "
                                   << c.limit;
    }
}

// Unit names are compared without the case of single-byte letters only: "Uア" (55 83 41) is not
// "Uヂ" (55 83 61), whose trail byte is the other case of the same letter.
TEST(ReportConditionBody, UnitNamesKeepDoubleByteCharactersWhole) {
    TReportConditionBody cond({"U\x83\x41"}, 0xFF, 4);
    EXPECT_TRUE(cond.AcceptWords("u\x83\x41", "Unit", ""));
    EXPECT_FALSE(cond.AcceptWords("U\x83\x61", "Unit", ""));
}

TEST(ReportConditionBody, ReadsTheCurrentRowOfAnyView) {
    testutil::TempDir dir;
    TUnitData data;
    testutil::FillDeclarations(data, dir.file("Store.DB"), reporttest::TwoUnits());
    TReportConditionBody cond({"Alpha"}, AllDeclarationKinds, alProtected);
    std::vector<std::string> accepted;
    tk::Table& d = data.Declarations;
    for (d.First(); !d.Eof(); d.Next())
        if (cond.AcceptRow(&d)) accepted.push_back(d.FieldByName("NAME").AsString());
    std::sort(accepted.begin(), accepted.end());
    EXPECT_EQ(accepted, (std::vector<std::string>{"Alpha", "Create", "Go", "IThing", "MaxSize", "Size", "TFoo"}));

    // Inside a filter callback the candidate row is the current one.
    data.ClassNames.SetOnFilterRecord([&](tk::Table& t) { return cond.AcceptRow(&t); });
    data.ClassNames.SetFiltered(true);
    data.Units.First();  // Alpha
    std::vector<std::string> classes;
    for (data.ClassNames.First(); !data.ClassNames.Eof(); data.ClassNames.Next())
        classes.push_back(data.ClassNames.FieldByName("NAME").AsString());
    EXPECT_EQ(classes.size(), 3u);
    data.Units.Next();  // Beta: refused as a whole
    EXPECT_TRUE(data.ClassNames.IsEmpty());
    data.ClassNames.SetFiltered(false);
    data.ClassNames.SetOnFilterRecord(nullptr);
}

TEST(ReportConditionBody, KeepsItsOwnCopyOfTheUnits) {
    std::vector<std::string> units{"Alpha"};
    TReportConditionBody cond(units, 5, 2);
    units.push_back("Beta");
    EXPECT_EQ(cond.GetUnitNames(), std::vector<std::string>{"Alpha"});
    EXPECT_EQ(cond.GetKinds(), 5);
    EXPECT_EQ(cond.GetAccessLimit(), 2);
}

TEST(ReportIniFile, SettingsFileNameFollowsTheTableName) {
    EXPECT_EQ(ChangeFileExt("/a/b/UnitData.DB", ".ini"), "/a/b/UnitData.ini");
    EXPECT_EQ(ChangeFileExt("/a/b/UnitData", ".ini"), "/a/b/UnitData.ini");
    EXPECT_EQ(ChangeFileExt("/a.d/UnitData", ".ini"), "/a.d/UnitData.ini");
    EXPECT_EQ(ChangeFileExt("C:\\x.y\\T.db", ".ini"), "C:\\x.y\\T.ini");
}

TEST(ReportIniFile, ReadsIntegersInDecimalAndHexadecimal) {
    struct {
        const char* text;
        bool ok;
        int value;
    } cases[] = {{"42", true, 42},   {"-7", true, -7},          {"0x1F", true, 31},
                 {"0X1f", true, 31}, {"$10", true, 16},         {"$FFFFFFFF", true, -1},
                 {"", false, 0},     {"12a", false, 0},         {"0x", false, 0},
                 {"1.5", false, 0},  {"99999999999", false, 0}, {"2147483647", true, 2147483647}};
    for (const auto& c : cases) {
        int v = 0;
        EXPECT_EQ(ParseIniInteger(c.text, &v), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(ReportDataBody, GivesTheTableItsViewsItsSettingsAndPlainText) {
    testutil::TempDir dir;
    TUnitData data;
    const std::string given = dir.file("Store");  // opened without extension
    testutil::FillDeclarations(data, given, reporttest::TwoUnits());
    TReportDataBody body(data);
    EXPECT_EQ(body.GetDatabaseName(), given);
    EXPECT_EQ(body.GetDeclarations(), &data.Declarations);
    EXPECT_EQ(body.GetUnits(), &data.Units);
    EXPECT_EQ(body.GetClassNames(), &data.ClassNames);
    EXPECT_EQ(body.GetClassMembers(), &data.ClassMembers);

    TReportIniFile* ini = body.GetIniFile();
    EXPECT_FALSE(std::filesystem::exists(given + ".ini"));  // nothing touched before use
    EXPECT_EQ(ini->ReadString("Sample", "Key", "none"), "none");
    ini->WriteString("Sample", "Key", "value");
    ini->WriteString("Sample", "Number", "$20");
    EXPECT_TRUE(std::filesystem::exists(given + ".ini"));
    EXPECT_EQ(ini->ReadString("sample", "KEY", "none"), "value");
    EXPECT_EQ(ini->ReadInteger("Sample", "Number", 0), 32);
    EXPECT_EQ(ini->ReadInteger("Sample", "Key", 9), 9);

    EXPECT_EQ(body.RichToPlain(""), "");
    EXPECT_EQ(body.RichToPlain("one\r\ntwo"), "one\r\ntwo\r\n");
    EXPECT_EQ(body.RichToPlain("{\\rtf1\\ansi {\\b bold} text\\par second\\par}"), "bold text\r\nsecond\r\n");
}

// A settings write that fails names the file and says why; nothing is claimed written.
TEST(ReportIniFile, WriteFailureNamesTheFile) {
    testutil::TempDir dir;
    struct Case {
        std::string path;
        rlim_t sizeLimit;
        const char* reason;
    } cases[] = {
        {dir.file("missing/folder/Store.ini"), RLIM_INFINITY, "No such file or directory"},
        // A disk that is full: the value does not fit.
        {dir.file("Store.ini"), 64, "File too large"},
    };
    for (const Case& c : cases) {
        TReportIniFileBody ini(c.path);
        std::string message = "no failure";
        {
            testutil::FileSizeLimit limit(c.sizeLimit);
            try {
                ini.WriteString("S", "K", std::string(100, 'V'));
            } catch (const tk::Exception& e) {
                message = tk::Cp932ToUtf8(e.Message());
            }
        }
        EXPECT_EQ(message, c.path + " に書き込めません: " + c.reason);
        EXPECT_EQ(ini.ReadString("S", "K", "none"), "none");
    }
}

}  // namespace

namespace {

// A fifo or a device where the report's settings file belongs fails the read at once, naming
// it, instead of blocking or growing without end; the alarm turns a block into a failure.
TEST(ReportIniFile, APathThatIsNoSettingsFileFailsTheReadByName) {
    testutil::TempDir dir;
    const std::string fifo = dir.file("Fifo.ini"), zero = dir.file("Zero.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", zero);
    alarm(20);
    for (const auto& [path, reason] : {std::pair{fifo, "通常のファイルではありません (名前付きパイプ)"},
                                       {zero, "通常のファイルではありません (デバイス)"}}) {
        TReportIniFileBody ini(path);
        std::string message = "no failure";
        try {
            ini.ReadInteger("Bandora", "Title", 0);
        } catch (const tk::Exception& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, path + ": " + tk::Utf8ToCp932(reason));
    }
    alarm(0);
    EXPECT_EQ(TReportIniFileBody(dir.file("Missing.ini")).ReadString("S", "K", "none"), "none");
}

}  // namespace
