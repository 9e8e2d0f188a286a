#include "app/WindowContext.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include "app/CommentEditor.h"
#include "app/DemoDatabase.h"
#include "app/MainForm.h"
#include "app/Startup.h"
#include "store/UnitData.h"
#include "support/DeclTable.h"
#include "support/PgCluster.h"
#include "support/TestUtil.h"
#include "toolkit/dbwidgets/DBControls.h"
#include "toolkit/dbwidgets/DBDialogs.h"
#include "toolkit/dbwidgets/DBGrid.h"
#include "toolkit/dbwidgets/DBRichEdit.h"
#include "toolkit/text/Cp932.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/IdleHandler.h"
#include "widgets/IniSettings.h"
#include "widgets/MessageBoxes.h"
#include "widgets/OwnText.h"

// Readable failures.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using testutil::TempDir;
namespace fs = std::filesystem;

constexpr int kHour = 3600 * 1000;

class WindowContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSettingsFileOverride(dir.file("morvane.ini"));
        SetMessageDlgHandler([this](TMsgKind, const QString& text, TMsgButtons) {
            boxes.push_back(text.toStdString());
            return int(mrOk);
        });
        tk::SetConfirmHandler([this](const QString& text) {
            boxes.push_back(text.toStdString());
            return true;
        });
        // Rows become visits only when the test settles them.
        TWindowContext::SetVisitDwell(kHour);
    }
    void TearDown() override {
        if (MainForm) EndProgram();
        SetMessageDlgHandler(nullptr);
        tk::SetConfirmHandler(nullptr);
        SetCreateTableQuestion(nullptr);
        TMainForm::SetUnitFileDialog(nullptr);
        TWindowContext::SetTemporaryTable("");
        TWindowContext::SetVisitDwell(1000);
        SetSettingsFileOverride("");
    }
    void start(const QStringList& args = {}) {
        StartProgram(args);
        MainForm->show();
        QApplication::setActiveWindow(MainForm);
        RunIdle();
    }
    // Unit Alpha with the routine Hello; unit Stock with the class TItem and its members Create
    // (commented), Code, Count and Price.
    std::string fillStock(const std::string& name = "Stock.DB") {
        const std::string file = dir.file(name);
        testutil::FillDeclarations(
            *UnitData, file,
            {{"Alpha", "Unit", "Alpha", "", ""},
             {"Hello", "Procedure", "Alpha", "", "", "procedure Hello;"},
             {"Stock", "Unit", "Stock", "", ""},
             {"TItem", "Class", "Stock", "", "", "TItem = class"},
             {"Create", "Constructor", "Stock", "TItem", "Public", "constructor Create;", "Makes an item."},
             {"Code", "Property", "Stock", "TItem", "Public", "property Code: string;"},
             {"Count", "Property", "Stock", "TItem", "Public", "property Count: Integer;"},
             {"Price", "Property", "Stock", "TItem", "Public", "property Price: Currency;"}});
        RunIdle();
        return file;
    }
    TWindowContext* context() { return MainForm->Context; }
    QString status() { return context()->PositionLabel->text(); }
    // The NAME of the current member row.
    std::string member() { return UnitData->ClassMembers.FieldByName("NAME").AsString(); }
    int idOf(const std::string& name) {
        EXPECT_TRUE(UnitData->Declarations.Locate("NAME", {name}));
        return static_cast<int>(UnitData->Declarations.FieldByName("ID").AsInteger());
    }
    static void clickRow(tk::DBGrid* grid, const QString& text) {
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            const QModelIndex index = grid->model()->index(r, 0);
            if (index.data().toString() != text) continue;
            grid->scrollTo(index);
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
            RunIdle();
            return;
        }
        ADD_FAILURE() << grid->objectName().toStdString() << " has no row " << text.toStdString();
    }
    // Clicks through the three lists to a member.
    void goTo(const QString& unit, const QString& cls, const QString& name) {
        clickRow(MainForm->UnitsGrid, unit);
        clickRow(MainForm->ClassesGrid, cls);
        clickRow(MainForm->MembersGrid, name);
    }

    TempDir dir;
    std::vector<std::string> boxes;  // UTF-8
};

// The row each list highlights is the row of its view.
void ExpectRowsInStep() {
    for (tk::DBGrid* grid : {MainForm->UnitsGrid, MainForm->ClassesGrid, MainForm->MembersGrid})
        EXPECT_EQ(grid->currentIndex().row(), grid->DataSet()->RecNo()) << grid->objectName().toStdString();
}

// --- Title ------------------------------------------------------------------------------------

TEST_F(WindowContextTest, TitleNamesTheTableAndSaysReadOnlyAndTemporary) {
    start();
    EXPECT_EQ(MainForm->windowTitle(), "Morvane");
    EXPECT_EQ(MainForm->windowFilePath(), "");

    const std::string file = fillStock();
    EXPECT_EQ(MainForm->windowTitle(), "Morvane - Stock.DB");
    EXPECT_EQ(MainForm->windowFilePath(), QString::fromStdString(file));

    UnitData->OpenDatabase(file, true);
    RunIdle();
    EXPECT_EQ(MainForm->windowTitle(), U("Morvane - Stock.DB (読み取り専用)"));

    // A name without the extension is shown as the file it opened.
    UnitData->OpenDatabase(dir.file("Notes"), false);
    RunIdle();
    EXPECT_EQ(MainForm->windowTitle(), "Morvane - Notes.DB");
    EXPECT_EQ(MainForm->windowFilePath(), QString::fromStdString(dir.file("Notes.DB")));

    MainForm->CloseDatabaseMenuClick();
    RunIdle();
    EXPECT_EQ(MainForm->windowTitle(), "Morvane");
    EXPECT_EQ(MainForm->windowFilePath(), "");
}

// The demo's table, made and named as the program's --demo does, says that it is temporary;
// another table opened afterwards does not.
TEST_F(WindowContextTest, DemoTableIsTitledTemporary) {
    const std::string demo = CreateDemoDatabase(QString::fromStdString(testutil::Fixture("../../samples")),
                                                QString::fromStdString(dir.path().string()));
    TWindowContext::SetTemporaryTable(demo);
    start({tk::ToQString(demo)});
    EXPECT_EQ(MainForm->windowTitle(), U("Morvane - UnitData.DB (一時テーブル)"));
    UnitData->OpenDatabase(dir.file("Mine.DB"), false);
    RunIdle();
    EXPECT_EQ(MainForm->windowTitle(), "Morvane - Mine.DB");
    EXPECT_EQ(boxes, std::vector<std::string>{});
}

// --- Status bar -------------------------------------------------------------------------------

TEST_F(WindowContextTest, StatusShowsEachListsRowAndCount) {
    start();
    EXPECT_EQ(status(), "");
    const std::string file = fillStock();
    // The first unit, Alpha: its own row in the class list, which lists its top-level rows (its
    // own and Hello).
    EXPECT_EQ(status(), U("ユニット 1 / 2  クラス 1 / 1  メンバ 1 / 2"));
    goTo("Stock", "TItem", "Count");
    ASSERT_EQ(member(), "Count");
    const int classRow = UnitData->ClassNames.RecNo() + 1, memberRow = UnitData->ClassMembers.RecNo() + 1;
    EXPECT_EQ(status(), U("ユニット 2 / 2  クラス %1 / 2  メンバ %2 / 4").arg(classRow).arg(memberRow));
    QTest::keyClick(MainForm->MembersGrid, Qt::Key_Home);
    RunIdle();
    EXPECT_EQ(status(), U("ユニット 2 / 2  クラス %1 / 2  メンバ 1 / 4").arg(classRow));

    // While the views' controls are disabled (an import) the label waits; it follows at the end.
    UnitData->DisableAllControls();
    UnitData->Units.First();
    RunIdle();
    EXPECT_EQ(status(), U("ユニット 2 / 2  クラス %1 / 2  メンバ 1 / 4").arg(classRow));
    UnitData->EnableAllControls();
    RunIdle();
    EXPECT_EQ(status(), U("ユニット 1 / 2  クラス 1 / 1  メンバ 1 / 2"));

    // Emptied with the table, filled again with the next.
    MainForm->CloseDatabaseMenuClick();
    RunIdle();
    EXPECT_EQ(status(), "");
    UnitData->OpenDatabase(dir.file("Empty.DB"), false);
    RunIdle();
    EXPECT_EQ(status(), U("ユニット 0 / 0  クラス 0 / 0  メンバ 0 / 0"));
    UnitData->OpenDatabase(file, false);
    RunIdle();
    EXPECT_EQ(status(), U("ユニット 1 / 2  クラス 1 / 1  メンバ 1 / 2"));
}

// --- Back and forward -------------------------------------------------------------------------

TEST_F(WindowContextTest, BackAndForwardReturnThroughTheRowsVisited) {
    start();
    fillStock();
    context()->SettleVisit();  // Hello, the first row shown
    goTo("Stock", "TItem", "Create");
    // A row that stays current starts the dwell; settling it is what the timer does.
    EXPECT_TRUE(context()->VisitTimer->isActive());
    EXPECT_EQ(context()->VisitTimer->interval(), kHour);
    context()->SettleVisit();
    // Rows passed with the arrow key, an idle pass after each, are not visits; the last one,
    // once it stays, is.
    MainForm->MembersGrid->setFocus();
    while (member() != "Price") {
        QTest::keyClick(MainForm->MembersGrid, Qt::Key_Down);
        RunIdle();
    }
    context()->SettleVisit();
    EXPECT_EQ(context()->History().Visits(), (std::vector<int>{idOf("Hello"), idOf("Create"), idOf("Price")}));

    struct Step {
        const char* how;
        std::string member;
    } steps[] = {{"alt-left", "Create"},      {"alt-left", "Hello"},     {"alt-left", "Hello"}, {"alt-right", "Create"},
                 {"forward-button", "Price"}, {"back-button", "Create"}, {"alt-right", "Price"}};
    for (const Step& s : steps) {
        const std::string how = s.how;
        if (how == "alt-left")
            QTest::keyClick(MainForm->MembersGrid, Qt::Key_Left, Qt::AltModifier);
        else if (how == "alt-right")
            QTest::keyClick(MainForm->CommentEditor(), Qt::Key_Right, Qt::AltModifier);
        else if (how == "back-button")
            QTest::mouseClick(MainForm->UnitsGrid->viewport(), Qt::BackButton);
        else
            QTest::mouseClick(MainForm->CommentArea->Editor()->viewport(), Qt::ForwardButton);
        RunIdle();
        EXPECT_EQ(member(), s.member) << "after " << how;
        ExpectRowsInStep();
    }

    // The row left by going back counts even before it has stayed: forward returns to it.
    clickRow(MainForm->MembersGrid, "Code");
    QTest::keyClick(MainForm->MembersGrid, Qt::Key_Left, Qt::AltModifier);
    RunIdle();
    EXPECT_EQ(member(), "Price");
    QTest::keyClick(MainForm->MembersGrid, Qt::Key_Right, Qt::AltModifier);
    RunIdle();
    EXPECT_EQ(member(), "Code");
    EXPECT_EQ(boxes, std::vector<std::string>{});
}

TEST_F(WindowContextTest, VisitsSkipDeletedRowsAndBelongToOneTable) {
    start();
    const std::string file = fillStock();
    for (const char* name : {"Create", "Code", "Count"}) {
        goTo("Stock", "TItem", name);
        context()->SettleVisit();
    }
    // Code goes: back from Count skips it.
    clickRow(MainForm->MembersGrid, "Code");
    QTest::keyClick(MainForm->MembersGrid, Qt::Key_Delete);
    RunIdle();
    ASSERT_FALSE(UnitData->Declarations.Locate("NAME", {"Code"}));
    clickRow(MainForm->MembersGrid, "Count");
    EXPECT_TRUE(context()->GoBack());
    EXPECT_EQ(member(), "Create");
    EXPECT_EQ(context()->History().Visits(), (std::vector<int>{idOf("Create"), idOf("Count")}));

    // Closing forgets the visits, and so does opening another table.
    MainForm->CloseDatabaseMenuClick();
    RunIdle();
    EXPECT_TRUE(context()->History().Visits().empty());
    UnitData->OpenDatabase(file, false);
    RunIdle();
    goTo("Stock", "TItem", "Price");
    context()->SettleVisit();
    EXPECT_EQ(context()->History().Visits().size(), 1u);
    UnitData->OpenDatabase(dir.file("Other.DB"), false);
    RunIdle();
    EXPECT_TRUE(context()->History().Visits().empty());
    EXPECT_FALSE(context()->GoBack());
}

// --- A table named on the command line --------------------------------------------------------

TEST_F(WindowContextTest, MissingCommandLineTableIsCreatedOnlyWhenTheUserSaysSo) {
    const std::string last = dir.file("Last.DB");
    {
        TUnitData existing;
        existing.OpenDatabase(last, false);
    }
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        // The last table would be reopened if no table had been named.
        {
            TMyIni ini;
            ApplySettingsFile(ini);
            ini.WriteBool("Options", "AutoLoadLastData", true);
            TRecentHistory history;
            history.SetIni(&ini);
            history.SetSection("Database");
            history.SetMaxCount(5);
            history.Add(last);
        }
        std::vector<QString> asked;
        SetCreateTableQuestion([&](QWidget*, const QString& name) {
            asked.push_back(name);
            return yes;
        });
        const std::string named = dir.file("New.DB");
        start({tk::ToQString(named)});
        EXPECT_EQ(asked, std::vector<QString>{"New.DB"});
        EXPECT_EQ(fs::exists(named), yes);
        EXPECT_EQ(UnitData->Declarations.Active(), yes);
        EXPECT_EQ(MainForm->windowTitle(), yes ? "Morvane - New.DB" : "Morvane");
        EndProgram();
        fs::remove(named);
    }

    // An existing table is not asked about; one in a folder that does not exist fails as before.
    int asked = 0;
    SetCreateTableQuestion([&](QWidget*, const QString&) { return ++asked, true; });
    start({tk::ToQString(last)});
    EXPECT_TRUE(UnitData->Declarations.Active());
    EndProgram();
    start({tk::ToQString(dir.file("missing-folder/New.DB"))});
    EXPECT_FALSE(UnitData->Declarations.Active());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(fs::exists(dir.file("missing-folder")));
}

// --- Read-only --------------------------------------------------------------------------------

// Every control takes the keys, and nothing changes: no row, no box, and the lists keep
// showing the rows their views are on.
TEST_F(WindowContextTest, ReadOnlyTableTakesNoTyping) {
    start();
    const std::string file = fillStock();
    UnitData->OpenDatabase(file, true);
    RunIdle();
    EXPECT_EQ(MainForm->windowTitle(), U("Morvane - Stock.DB (読み取り専用)"));
    int importDialogs = 0;
    TMainForm::SetUnitFileDialog([&](QWidget*, std::vector<std::string>&) { return ++importDialogs, false; });
    goTo("Stock", "TItem", "Create");

    auto typeInto = [](QWidget* w, const QString& text) {
        w->setFocus();
        RunIdle();
        QTest::keyClicks(w, text);
        RunIdle();
    };
    auto clickMember = [](const QString& name) { clickRow(MainForm->MembersGrid, name); };
    typeInto(MainForm->DeclarationMemo, "xyz");
    clickMember("Code");
    ExpectRowsInStep();
    clickMember("Create");
    typeInto(MainForm->CommentEditor(), "xyz");
    clickMember("Code");
    ExpectRowsInStep();
    clickMember("Create");
    MainForm->ImportantCheckBox->setFocus();
    QTest::keyClick(MainForm->ImportantCheckBox, Qt::Key_Space);
    RunIdle();
    // Nor is a comment marked reviewed.
    auto* reviewed = MainForm->findChild<QPushButton*>("ReviewedButton");
    ASSERT_TRUE(reviewed);
    EXPECT_FALSE(reviewed->isEnabled());
    QTest::keyClick(MainForm->MembersGrid, Qt::Key_Return, Qt::ControlModifier);
    RunIdle();
    for (tk::DBGrid* grid : {MainForm->UnitsGrid, MainForm->ClassesGrid, MainForm->MembersGrid}) {
        grid->setFocus();
        RunIdle();
        QTest::keyClick(grid, Qt::Key_F2);
        QTest::keyClicks(grid->focusWidget(), "q");
        QTest::keyClick(grid->focusWidget(), Qt::Key_Return);
        QTest::keyClick(grid, Qt::Key_Delete);
        QTest::keyClick(grid, Qt::Key_Insert);
        RunIdle();
        // The grid menu offers neither.
        emit MainForm->GridMenu->aboutToShow();
        EXPECT_FALSE(MainForm->DeleteAction->isEnabled());
        EXPECT_FALSE(MainForm->AddNewUnitAction->isEnabled());
    }
    EXPECT_EQ(importDialogs, 0);
    MainForm->CommentAsRichText->setChecked(true);
    MainForm->CommentEditor()->setFocus();
    RunIdle();
    MainForm->CommentArea->Editor()->selectAll();
    for (const char* name : {"BoldButton", "ItalicButton", "SizeUpButton", "IndentButton", "BulletsButton"}) {
        QAction* button = MainForm->CommentArea->findChild<QAction*>(name);
        ASSERT_TRUE(button) << name;
        EXPECT_FALSE(button->isEnabled()) << name;
        button->trigger();
    }
    RunIdle();
    MainForm->UnitsGrid->setFocus();
    RunIdle();

    EXPECT_EQ(boxes, std::vector<std::string>{});
    for (tk::Table* view : {&UnitData->Units, &UnitData->ClassNames, &UnitData->ClassMembers})
        EXPECT_EQ(view->State(), tk::DataSetState::Browse);
    ExpectRowsInStep();
    EXPECT_EQ(UnitData->Declarations.RecordCount(), 8);
    TUnitData probe;
    probe.OpenDatabase(file, true);
    ASSERT_TRUE(probe.Declarations.Locate("NAME", {"Create"}));
    EXPECT_EQ(probe.Declarations.FieldByName("COMMENT").AsString(), "Makes an item.");
    EXPECT_EQ(probe.Declarations.FieldByName("DECLARATION").AsString(), "constructor Create;");
    EXPECT_FALSE(probe.Declarations.FieldByName("IMPORTANT").AsBoolean());
    EXPECT_EQ(probe.Declarations.FieldByName("MODIFIED").AsString(), "");
}

// A table on a server is titled by its table name, not by the tail of its address.
TEST_F(WindowContextTest, ServerTableIsTitledByItsTableName) {
    MORVANE_REQUIRE_PG(cluster);
    start();
    const std::string address = cluster->Address("titled");
    UnitData->OpenDatabase(address, false);
    RunIdle();
    EXPECT_EQ(MainForm->windowTitle(), QStringLiteral("Morvane - titled"));
    UnitData->OpenDatabase(address, true);
    RunIdle();
    EXPECT_EQ(MainForm->windowTitle(), U("Morvane - titled (読み取り専用)"));
}

// The import on a read-only table says once that it cannot, before asking for files.
TEST_F(WindowContextTest, ImportIntoAReadOnlyTableIsRefusedOnce) {
    start();
    const std::string file = fillStock();
    UnitData->OpenDatabase(file, true);
    RunIdle();
    int importDialogs = 0;
    TMainForm::SetUnitFileDialog([&](QWidget*, std::vector<std::string>& files) {
        ++importDialogs;
        files = {dir.file("A.pas"), dir.file("B.pas")};
        return true;
    });
    MainForm->ImportAction->trigger();
    RunIdle();
    EXPECT_EQ(importDialogs, 0);
    EXPECT_EQ(boxes, std::vector<std::string>{"読み取り専用で開いたテーブルには取り込めません。"});
    EXPECT_EQ(UnitData->Declarations.RecordCount(), 8);
}

// The grid menu offers add and delete again on a writable table.
TEST_F(WindowContextTest, WritableTableKeepsTheGridMenusAddAndDelete) {
    start();
    fillStock();
    MainForm->UnitsGrid->setFocus();
    emit MainForm->GridMenu->aboutToShow();
    EXPECT_TRUE(MainForm->DeleteAction->isEnabled());
    EXPECT_TRUE(MainForm->AddNewUnitAction->isEnabled());
}

}  // namespace
