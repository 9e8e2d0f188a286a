#include "helpproject/HelpProject.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <sstream>

#include "helpproject/HelpBitmaps.h"
#include "helpproject/HelpProjectOptionsForm.h"
#include "helpproject/HelpText.h"
#include "report/ReportDataBody.h"
#include "report/ReportForm.h"
#include "store/ConditionForm.h"
#include "store/UnitData.h"
#include "support/DeclTable.h"
#include "support/TestUtil.h"
#include "toolkit/dbwidgets/SaveFileDialog.h"
#include "toolkit/text/Cp932.h"
#include "widgets/ApplicationInfo.h"

namespace {

namespace fs = std::filesystem;
using helptext::J;

using Row = testutil::DeclRow;

// IDs follow the order of the rows: Alpha is 1, TFoo 2, Caption 3 ...
const std::vector<Row>& AlphaRows() {
    static const std::vector<Row> rows = {
        {"Alpha", "Unit", "Alpha", "", "", "unit Alpha;", "The unit.", false},
        {"TFoo", "Class", "Alpha", "", "", "TFoo = class(TObject)", "A foo.", false},
        {"Caption", "Property", "Alpha", "TFoo", "Published", "property Caption: string\r\n  read FCaption;",
         "The caption.", false},
        {"Color", "Property", "Alpha", "TFoo", "Public", "property Color: Integer;", "", true},
        {"OnClick", "Property", "Alpha", "TFoo", "Published", "property OnClick: TNotifyEvent;", "", true},
        {"Create", "Constructor", "Alpha", "TFoo", "Public", "constructor Create;", "", false},
        {"FSize", "Var", "Alpha", "TFoo", "Private", "FSize: Integer;", "", false},
        {"MaxSize", "Const", "Alpha", "", "", "MaxSize = 10;",
         "{\\rtf1\\ansi\\ansicpg932 \\'8f\\'e3\\'8c\\'c0\\par Second}", false},
        {"MinSize", "Const", "Alpha", "", "", "MinSize = 1;", "plain {\\b x}", false},
        {"TCount", "Type", "Alpha", "", "", "TCount = Integer;", "", false},
        {"IBar.Go", "MethodMapping", "Alpha", "TFoo", "Public", "procedure IBar.Go = DoGo;", "", false},
        {"Beta", "Unit", "Beta", "", "", "unit Beta;", "", false},
        {"TBar", "Class", "Beta", "", "", "TBar = class", "", false},
    };
    return rows;
}

// Runs the help project over one unit of `data`, every kind and access level, without
// encoding, writing the project `project` (its files beside it).
void RunHelpProject(TUnitData& data, const std::string& project, const std::string& unit) {
    TMorvanes kinds;
    auto* kind = new TMorvaneHelpFile(&kinds);
    THRHelpForm form;
    kind->Form = &form;
    THRHelpForm::SetModalRunner([&](THRHelpForm* f) {
        f->SetProjectFileText(project);
        f->EncodeCheck->setChecked(false);
        return int(QDialog::Accepted);
    });
    TReportDataBody body(data);
    TReportConditionBody cond({unit}, 0xFF, 4);
    try {
        kind->Run(&body, &cond);
    } catch (...) {
        THRHelpForm::SetModalRunner(nullptr);
        throw;
    }
    THRHelpForm::SetModalRunner(nullptr);
}

std::string Utf8Lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return J(s.c_str());
}

// A report data object whose rich-text reader fails; everything else is the program's.
class FailingRichData final : public TReportData {
public:
    explicit FailingRichData(TReportDataBody& body) : b(body) {}
    std::string GetDatabaseName() override { return b.GetDatabaseName(); }
    tk::Table* GetDeclarations() override { return b.GetDeclarations(); }
    tk::Table* GetUnits() override { return b.GetUnits(); }
    tk::Table* GetClassNames() override { return b.GetClassNames(); }
    tk::Table* GetClassMembers() override { return b.GetClassMembers(); }
    TReportIniFile* GetIniFile() override { return b.GetIniFile(); }
    std::string RichToPlain(const std::string&) override { throw tk::Exception("bad rich text"); }

private:
    TReportDataBody& b;
};

class HelpRun : public ::testing::Test {
protected:
    void SetUp() override {
        testutil::FillDeclarations(data, database(), AlphaRows());
        kind->Form = &form;
        form.EncodeCheck->setChecked(false);
        THRHelpForm::SetModalRunner([this](THRHelpForm* f) {
            seenProject = f->ProjectFileText();
            seenTitle = f->HelpTitleText();
            seenEncode = f->EncodeCheck->isChecked();
            if (!project.empty()) f->SetProjectFileText(project);
            if (!title.empty()) f->SetHelpTitleText(title);
            f->EncodeCheck->setChecked(encode);
            return answer;
        });
    }
    void TearDown() override { THRHelpForm::SetModalRunner(nullptr); }

    std::string database() const { return dir.file("UnitData.DB"); }
    void Run(const std::vector<std::string>& units = {"Alpha"}, int kinds = 0xFF, int limit = 4) {
        TReportDataBody body(data);
        TReportConditionBody cond(units, static_cast<std::uint8_t>(kinds), static_cast<std::uint8_t>(limit));
        // As the report dialog runs a kind: display updates of the members view suspended.
        data.ClassMembers.DisableControls();
        try {
            kind->Run(&body, &cond);
        } catch (...) {
            data.ClassMembers.EnableControls();
            throw;
        }
        data.ClassMembers.EnableControls();
    }
    std::string Out(const std::string& name) const { return testutil::ReadFile(dir.path() / name); }
    // The topic file after the document start.
    std::string Topics() const {
        const std::string all = Out("units.rtf");
        const std::string start = helptext::DocumentStart();
        EXPECT_EQ(all.substr(0, start.size()), start);
        return all.substr(std::min(start.size(), all.size()));
    }
    void ExpectNormalViews() {
        EXPECT_FALSE(data.Units.Filtered());
        EXPECT_EQ(data.Units.Filter(), "");
        EXPECT_TRUE(data.ClassNames.Filtered());
        EXPECT_EQ(data.ClassNames.Filter(), TMorvaneHelpFile::kClassNamesFilter);
        EXPECT_FALSE(data.ClassMembers.Filtered());
        EXPECT_EQ(data.ClassMembers.Filter(), "");
        // No row filter left behind: the unit the report left out is listed again.
        EXPECT_EQ(data.Units.RecordCount(), 2);
    }

    testutil::TempDir dir;
    TUnitData data;
    TMorvanes kinds;
    TMorvaneHelpFile* kind = new TMorvaneHelpFile(&kinds);
    THRHelpForm form;
    std::string project = dir.file("units");
    std::string title = "Units";
    bool encode = false;
    int answer = QDialog::Accepted;
    std::string seenProject, seenTitle;
    bool seenEncode = false;
};

TEST_F(HelpRun, WritesProjectTopicsContentsMapAndMarks) {
    Run();
    EXPECT_EQ(Out("units.hpj"), helptext::ProjectFileText("Units", "units"));
    EXPECT_EQ(Topics(), testutil::ReadFile(testutil::Fixture("helpproject/Alpha.topics")));
    EXPECT_EQ(Out("units.cnt"), testutil::ReadFile(testutil::Fixture("helpproject/Alpha.cnt")));
    EXPECT_EQ(Out("units.hh"), testutil::ReadFile(testutil::Fixture("helpproject/Alpha.hh")));
    EXPECT_EQ(Out("Key.bmp"), helpbitmaps::KeyBitmap());
    EXPECT_EQ(Out("Running.bmp"), helpbitmaps::RunningBitmap());
    ExpectNormalViews();
}

TEST_F(HelpRun, TheConditionDecidesWhatAppears) {
    const std::string unitA[] = {"2 Alpha ユニット", "3 Alpha ユニット = HELPC_00001>main"};
    const std::string decls[] = {"2 MaxSize 定数 = HELPC_00008>main", "2 MinSize 定数 = HELPC_00009>main",
                                 "2 TCount 型 = HELPC_00010>main"};
    struct Case {
        std::vector<std::string> units;
        int kinds, limit;
        std::vector<std::string> contents;  // after the five header lines
        int mapLines;                       // one per unit, class, member and declaration topic
    } cases[] = {
        // Published members only: the public property and the constructor drop out.
        {{"Alpha"},
         0xFF,
         1,
         {unitA[0], unitA[1], "3 TFoo オブジェクト", "4 TFoo オブジェクト = HELPC_00002>main", "4 プロパティ",
          "5 Caption プロパティ = HELPC_00003>main", "4 イベント", "5 OnClick プロパティ = HELPC_00005>main", decls[0],
          decls[1], decls[2]},
         7},
        // Without classes the class topics go, the unit-level declarations stay.
        {{"Alpha"}, 0xFD, 4, {unitA[0], unitA[1], decls[0], decls[1], decls[2]}, 4},
        // No kinds: the unit rows alone; a second unit in name order.
        {{"Alpha", "Beta"}, 0, 4, {unitA[0], unitA[1], "2 Beta ユニット", "3 Beta ユニット = HELPC_00012>main"}, 2},
    };
    for (const Case& c : cases) {
        Run(c.units, c.kinds, c.limit);
        const std::string header = helptext::ContentsHeader("units.hlp", "Units");
        EXPECT_EQ(Out("units.cnt"), header + Utf8Lines(c.contents)) << c.kinds << " " << c.limit;
        const std::string map = Out("units.hh");
        EXPECT_EQ(std::count(map.begin(), map.end(), '\n'), c.mapLines) << c.kinds << " " << c.limit;
        ExpectNormalViews();
    }
}

TEST_F(HelpRun, EncodeEscapesTheTopicFileOnly) {
    encode = true;
    Run();
    const std::string topics = Topics();
    for (unsigned char c : topics) ASSERT_FALSE(tk::IsLeadByte(c)) << "raw double-byte character in the topic file";
    EXPECT_NE(topics.find("${\\footnote $ TCount \\'8C\\'5E}"), std::string::npos);
    EXPECT_NE(topics.find("\\'8F\\'E3\\'8C\\'C0\\par\r\nSecond\\par\r\n"), std::string::npos);
    // Contents and map keep raw CP932.
    EXPECT_EQ(Out("units.cnt"), testutil::ReadFile(testutil::Fixture("helpproject/Alpha.cnt")));
    EXPECT_EQ(Out("units.hh"), testutil::ReadFile(testutil::Fixture("helpproject/Alpha.hh")));
}

TEST_F(HelpRun, OptionsAreRememberedInTheDatabaseSettings) {
    form.EncodeCheck->setChecked(true);  // as after program start
    project.clear();
    title.clear();
    Run();
    EXPECT_EQ(seenProject, dir.file("UnitData.hpj"));
    EXPECT_EQ(seenTitle, "UnitData");
    EXPECT_TRUE(seenEncode);
    EXPECT_TRUE(fs::exists(dir.path() / "UnitData.hpj"));

    project = dir.file("other.hpj");
    title = J("題名");
    encode = false;
    Run();
    TReportIniFileBody ini(dir.file("UnitData.ini"));
    EXPECT_EQ(ini.ReadString("MorvaneWinHelpProject", "ProjectFile", "-"), project);
    EXPECT_EQ(ini.ReadString("MorvaneWinHelpProject", "HelpTitle", "-"), title);
    EXPECT_EQ(ini.ReadString("MorvaneWinHelpProject", "Encode", "-"), "0");

    // A new dialog, as after a restart: the settings win over its checked box.
    THRHelpForm fresh;
    kind->Form = &fresh;
    const std::string saved = project;
    project.clear();
    title.clear();
    Run();
    EXPECT_EQ(seenProject, saved);
    EXPECT_EQ(seenTitle, J("題名"));
    EXPECT_FALSE(seenEncode);
}

TEST_F(HelpRun, CancelWritesNothing) {
    answer = QDialog::Rejected;
    Run();
    for (const char* name :
         {"units.hpj", "units.rtf", "units.cnt", "units.hh", "Key.bmp", "Running.bmp", "UnitData.ini"})
        EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
}

TEST_F(HelpRun, FileNamesFollowTheProjectPath) {
    struct Case {
        std::string typed;   // relative to the temporary folder; "@" = the current folder
        std::string folder;  // where the files go
        std::string base;
    } cases[] = {
        {"sub/units", "sub", "units"},
        {"sub/units.txt", "sub", "units"},
        {"sub/my.help.hpj", "sub", "my.help"},
        {"@units.txt", "cur", "units"},
    };
    fs::create_directories(dir.path() / "sub");
    fs::create_directories(dir.path() / "cur");
    const QString oldCurrent = QDir::currentPath();
    for (const Case& c : cases) {
        if (c.typed[0] == '@') {
            QDir::setCurrent(QString::fromStdString((dir.path() / "cur").string()));
            project = c.typed.substr(1);
        } else {
            project = dir.file(c.typed);
        }
        Run();
        QDir::setCurrent(oldCurrent);
        const fs::path folder = dir.path() / c.folder;
        for (const char* ext : {".hpj", ".rtf", ".cnt", ".hh"})
            EXPECT_TRUE(fs::exists(folder / (c.base + ext))) << c.typed << ext;
        EXPECT_TRUE(fs::exists(folder / "Key.bmp")) << c.typed;
        EXPECT_TRUE(fs::exists(folder / "Running.bmp")) << c.typed;
        EXPECT_EQ(testutil::ReadFile(folder / (c.base + ".hpj")), helptext::ProjectFileText("Units", c.base));
        EXPECT_EQ(testutil::ReadFile(folder / (c.base + ".cnt")).substr(0, c.base.size() + 12),
                  ":Base " + c.base + ".hlp\r\n");
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
}

TEST_F(HelpRun, AFailureClosesTheFilesAndRestoresTheViews) {
    // A missing folder: nothing is written and the views are not touched.
    project = dir.file("missing/units");
    try {
        Run();
        ADD_FAILURE() << "no failure";
    } catch (const tk::Exception& e) {
        EXPECT_NE(e.Message().find("Key.bmp"), std::string::npos) << e.Message();
    }
    ExpectNormalViews();

    // The rich-text reader fails in the middle of the topics.
    project = dir.file("units");
    TReportDataBody body(data);
    FailingRichData failing(body);
    TReportConditionBody cond({"Alpha"}, 0xFF, 4);
    try {
        kind->Run(&failing, &cond);
        ADD_FAILURE() << "no failure";
    } catch (const tk::Exception& e) {
        EXPECT_EQ(e.Message(), "bad rich text");
    }
    ExpectNormalViews();
    // What was written before the failure is in the files: the class topics came first.
    const std::string topics = Topics();
    EXPECT_NE(topics.find("${\\footnote $ OnClick "), std::string::npos);
    EXPECT_EQ(topics.find("MaxSize = 10;"), std::string::npos);
    EXPECT_NE(Out("units.cnt").find("2 MaxSize"), std::string::npos);
}

// Each output file that cannot be written fails the run with the file's name and the system's
// reason; a link to a device stays that link, and the views are back to normal.
TEST_F(HelpRun, AFileThatCannotBeWrittenFailsTheRunNamingFileAndReason) {
    struct Case {
        const char* file;
        rlim_t sizeLimit;  // RLIM_INFINITY: `file` is a link to a full device instead
        const char* reason;
    } cases[] = {
        {"Key.bmp", RLIM_INFINITY, "No space left on device"},
        {"Running.bmp", RLIM_INFINITY, "No space left on device"},
        {"units.hpj", RLIM_INFINITY, "No space left on device"},
        {"units.rtf", RLIM_INFINITY, "No space left on device"},
        {"units.cnt", RLIM_INFINITY, "No space left on device"},
        {"units.hh", RLIM_INFINITY, "No space left on device"},
        // A disk that fills up in the middle of the largest file.
        {"units.rtf", 2048, "File too large"},
    };
    const std::string device = testutil::FullDevice(dir);
    for (const Case& c : cases) {
        const std::string path = dir.file(c.file);
        fs::remove(path);
        if (c.sizeLimit == RLIM_INFINITY) fs::create_symlink(device, path);
        std::string message = "no failure";
        try {
            testutil::FileSizeLimit limit(c.sizeLimit);
            Run();
        } catch (const tk::Exception& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, path + tk::Utf8ToCp932(" に書き込めません: ") + c.reason) << c.file;
        if (c.sizeLimit == RLIM_INFINITY) {
            EXPECT_TRUE(fs::is_symlink(path)) << c.file;
            EXPECT_EQ(fs::read_symlink(path), device) << c.file;
        }
        ExpectNormalViews();
        fs::remove(path);
    }
    EXPECT_EQ(fs::status(device).type(), fs::file_type::character);
}

// The report dialog over a small table, with the built-in kind among its kinds and the help
// project's options answered with the project "units" in the test's folder.
class HelpReportDialog : public ::testing::Test {
protected:
    void SetUp() override {
        SetSettingsFileOverride(dir.file("morvane.ini"));
        if (!ConditionForm) ConditionForm = new TConditionForm();
        testutil::FillDeclarations(data, dir.file("UnitData.DB"), AlphaRows());
        auto* kind = new TMorvaneHelpFile(&kinds);
        kind->Form = &options;
        THRHelpForm::SetModalRunner([this](THRHelpForm* f) {
            f->SetProjectFileText(dir.file("units"));
            return int(QDialog::Accepted);
        });
        report.KindList = &kinds;
    }
    void TearDown() override {
        TReportForm::SetModalRunner(nullptr);
        THRHelpForm::SetModalRunner(nullptr);
        SetSettingsFileOverride("");
    }
    testutil::TempDir dir;
    TUnitData data;
    TMorvanes kinds;
    THRHelpForm options;
    TReportForm report{&data};
};

// The report dialog passes a failed run on: it never returns as if the report had run.
TEST_F(HelpReportDialog, AFailedRunIsNoSuccess) {
    fs::create_symlink(testutil::FullDevice(dir), dir.path() / "units.hh");
    TReportForm::SetModalRunner([](TReportForm*) { return int(QDialog::Accepted); });
    std::string message = "no failure";
    try {
        report.Execute();
    } catch (const tk::Exception& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, dir.file("units.hh") + tk::Utf8ToCp932(" に書き込めません: No space left on device"));
    // Display updates are back on after the failure.
    EXPECT_FALSE(data.ClassMembers.ControlsDisabled());
}

TEST_F(HelpRun, ARowTheConditionCannotClassifyIsShownAndTakesPart) {
    testutil::FillDeclarations(data, database(), {{"Lbl", "Label", "Alpha", "", "", "Lbl: ;", "", false}});  // ID 14
    std::vector<std::string> messages;
    tk::Table::SetErrorHandler([&](const std::string& m) { messages.push_back(m); });
    Run();
    tk::Table::SetErrorHandler(nullptr);
    EXPECT_FALSE(messages.empty());
    for (const std::string& m : messages) EXPECT_EQ(m, "Unknown type");
    // An unknown kind keeps its own word in the title and the contents.
    EXPECT_NE(Out("units.cnt").find("\r\n2 Lbl Label = HELPC_00014>main\r\n"), std::string::npos);
    EXPECT_NE(Topics().find("${\\footnote $ Lbl Label}"), std::string::npos);
}

TEST(HelpRunLinks, ManyMembersGetAJumpLinkInsteadOfAPopup) {
    struct Case {
        int properties;
        const char* link;
        int tableRows;
    } cases[] = {
        {30, "\\ul \\tabプロパティ\\ul0{\\v HELPC_20002}", 10},
        {31, "\\uldb \\tabプロパティ\\uldb0{\\v HELPC_20002}", 11},
    };
    for (const Case& c : cases) {
        testutil::TempDir dir;
        std::vector<std::string> names;
        std::vector<Row> rows = {{"U", "Unit", "U", "", "", "", "", false},
                                 {"TBig", "Class", "U", "", "", "", "", false}};
        for (int i = 0; i < c.properties; ++i) names.push_back("P" + std::to_string(100 + i));
        for (const std::string& n : names)
            rows.push_back({n.c_str(), "Property", "U", "TBig", "Published", "", "", false});
        TUnitData data;
        testutil::FillDeclarations(data, dir.file("Big.DB"), rows);
        RunHelpProject(data, dir.file("big"), "U");
        const std::string topics = testutil::ReadFile(dir.path() / "big.rtf");
        EXPECT_NE(topics.find(J(c.link)), std::string::npos) << c.properties;
        const std::string rowStart = "\\li7170\\fi-7020";
        int n = 0;
        for (auto at = topics.find(rowStart); at != std::string::npos; at = topics.find(rowStart, at + 1)) ++n;
        EXPECT_EQ(n, c.tableRows) << c.properties;
        // Member topics are numbered across the class in view order.
        EXPECT_NE(topics.find("+{\\footnote + ID.20002:" + helptext::Digits5(c.properties - 1) + "}"),
                  std::string::npos);
    }
}

// Classes whose member lists empty and fill again as the groups are filtered: methods only,
// a single member, an interface with events only, a class without members, and a class
// whose middle group (methods) is empty. Every member is written with its own row: no
// context string, map line or contents line of a blank record.
TEST(HelpRunShapes, ClassesWithEmptyGroupsWriteEveryMemberWithItsName) {
    testutil::TempDir dir;
    const std::vector<Row> rows = {
        {"Shapes", "Unit", "Shapes", "", "", "unit Shapes;", "", false},         // 1
        {"TMethods", "Class", "Shapes", "", "", "TMethods = class", "", false},  // 2
        {"Go", "Procedure", "Shapes", "TMethods", "Public", "procedure Go;", "", false},
        {"Get", "Function", "Shapes", "TMethods", "Public", "function Get: Integer;", "", false},
        {"TOne", "Class", "Shapes", "", "", "TOne = class", "", false},  // 5
        {"Caption", "Property", "Shapes", "TOne", "Published", "property Caption;", "", false},
        {"IEvents", "Interface", "Shapes", "", "", "IEvents = interface", "", false},  // 7
        {"OnChange", "Property", "Shapes", "IEvents", "", "property OnChange;", "", false},
        {"OnClose", "Property", "Shapes", "IEvents", "", "property OnClose;", "", false},
        {"TEmpty", "Class", "Shapes", "", "", "TEmpty = class", "", false},  // 10
        {"TGap", "Class", "Shapes", "", "", "TGap = class", "", false},      // 11
        {"Size", "Property", "Shapes", "TGap", "Published", "property Size;", "", false},
        {"OnSize", "Property", "Shapes", "TGap", "Published", "property OnSize;", "", false},
        {"Limit", "Const", "Shapes", "", "", "Limit = 1;", "", false},  // 14
    };
    TUnitData data;
    testutil::FillDeclarations(data, dir.file("Shapes.DB"), rows);
    RunHelpProject(data, dir.file("shapes"), "Shapes");

    const std::string topics = testutil::ReadFile(dir.path() / "shapes.rtf");
    const std::string contents = testutil::ReadFile(dir.path() / "shapes.cnt");
    const std::string map = testutil::ReadFile(dir.path() / "shapes.hh");
    for (const std::string* out : {&topics, &contents, &map})
        EXPECT_EQ(out->find("HELPC_00000"), std::string::npos) << *out;
    // A contents line "<level> <name> ..." always has a name.
    std::istringstream lines(contents);
    for (std::string line; std::getline(lines, line);)
        EXPECT_FALSE(line.size() >= 2 && line[0] >= '1' && line[0] <= '9' && line[1] == ' ' &&
                     (line.size() == 2 || line[2] == ' ' || line[2] == '\r'))
            << line;
    // One map line per row, each with the row's own ID, name and type.
    long long id = 0;
    for (const Row& r : rows) {
        ++id;
        const std::string line = helptext::MapLine(id, r.name, r.type);
        EXPECT_NE(map.find(line), std::string::npos) << line;
        if (!r.cls.empty())
            EXPECT_NE(contents.find("5 " + r.name + " " + helptext::TranslateType(r.type) + " = " +
                                    helptext::ContextString(id) + ">main\r\n"),
                      std::string::npos)
                << r.name;
    }
    EXPECT_EQ(std::count(map.begin(), map.end(), '\n'), static_cast<long>(rows.size()));
}

TEST_F(HelpReportDialog, TheReportDialogRunsTheBuiltInKind) {
    TReportForm::SetModalRunner([](TReportForm* f) {
        EXPECT_EQ(f->KindBox->itemText(0).toStdString(), "Help File Project (*.hpj)");
        f->KindBox->setCurrentIndex(0);
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(report.Execute());
    // Both units were included (every unit is, when the dialog opens).
    const std::string contents = testutil::ReadFile(dir.path() / "units.cnt");
    EXPECT_NE(contents.find(J("3 TBar オブジェクト\r\n")), std::string::npos);
    EXPECT_NE(contents.find(J("5 Caption プロパティ")), std::string::npos);
    EXPECT_TRUE(fs::exists(dir.path() / "units.hpj"));
}

// The browse button's own dialog refuses a name in a folder that does not exist and a read-only
// project file (its owner's write bit off, which does not stop the superuser) and stays open;
// a name it accepts replaces the project path, with the extension added.
TEST(HRHelpForm, BrowseDialogRefusesAMissingFolderAndAReadOnlyFile) {
    testutil::TempDir dir;
    const std::string locked = dir.file("locked.hpj");
    testutil::WriteFile(locked, "kept");
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    THRHelpForm form;
    form.SetProjectFileText("old.hpj");
    std::vector<QString> refusals;
    tk::SaveFileDialog::SetRefusalHandler([&](QWidget*, const QString& text) { refusals.push_back(text); });
    std::vector<bool> openAfter;
    bool seen = false;
    // A box the dialog opens by itself (its overwrite question) is closed and counted, so that
    // a name let through shows as a failure rather than a wait.
    int boxes = 0;
    auto closeBoxes = [&] {
        QTimer::singleShot(0, &form, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++boxes;
                box->reject();
            }
        });
    };
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        seen = true;
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Help File Project Name"));
        EXPECT_EQ(d->defaultSuffix(), QStringLiteral("hpj"));
        d->setDirectory(QString::fromStdString(dir.path().string()));
        for (const char* name : {"none/units.hpj", "locked.hpj", "units"}) {  // as typed into the name box
            d->selectFile(QString::fromUtf8(name));
            closeBoxes();
            QMetaObject::invokeMethod(d, "accept");
            openAfter.push_back(d->isVisible());
            if (openAfter.back()) EXPECT_EQ(form.ProjectFileText(), "old.hpj");
        }
        if (d->isVisible()) d->reject();
    });
    form.BrowseButtonClick();
    tk::SaveFileDialog::SetRefusalHandler(nullptr);
    ASSERT_TRUE(seen);
    EXPECT_EQ(boxes, 0);
    EXPECT_EQ(openAfter, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(refusals,
              (std::vector<QString>{
                  QString::fromUtf8("フォルダ %1 がありません。").arg(QString::fromStdString(dir.file("none"))),
                  QString::fromUtf8("%1 は読み込み専用です。").arg(QString::fromStdString(locked))}));
    EXPECT_EQ(form.ProjectFileText(), dir.file("units.hpj"));
    EXPECT_EQ(testutil::ReadFile(locked), "kept");
}

TEST(HRHelpForm, BrowseReplacesTheProjectPathOnlyWhenConfirmed) {
    THRHelpForm form;
    form.SetProjectFileText("old.hpj");
    std::string answer;
    THRHelpForm::SetSaveDialog([&](THRHelpForm*) { return answer; });
    form.BrowseButtonClick();
    EXPECT_EQ(form.ProjectFileText(), "old.hpj");
    answer = J("/tmp/新しい.hpj");
    form.BrowseButtonClick();
    EXPECT_EQ(form.ProjectFileText(), answer);
    THRHelpForm::SetSaveDialog(nullptr);
}

// Names whose characters end in 0x5C, the byte of a backslash: the base name (the default help
// title, the help file the project names) is the whole name, not what follows that byte.
TEST(HelpFileNames, NamesWithBackslashTrailBytesKeepTheirBaseName) {
    const struct {
        const char *path, *folder, *base;  // UTF-8
    } cases[] = {
        {"/tmp/表示.hpj", "/tmp/", "表示"},
        {"ソース.hpj", "", "ソース"},
        {"a\\十\\能.hpj", "a\\十\\", "能"},
    };
    for (const auto& c : cases) {
        const THelpFileNames n = THelpFileNames::Of(tk::Utf8ToCp932(c.path));
        EXPECT_EQ(tk::Cp932ToUtf8(n.BaseName), c.base) << c.path;
        EXPECT_EQ(tk::Cp932ToUtf8(n.Folder), c.folder) << c.path;
    }
}

}  // namespace
