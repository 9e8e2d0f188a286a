#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolBar>

#include "app/CommentEditor.h"
#include "app/MainForm.h"
#include "app/Startup.h"
#include "store/UnitData.h"
#include "support/DeclTable.h"
#include "support/TestUtil.h"
#include "toolkit/dbwidgets/DBControls.h"
#include "toolkit/dbwidgets/DBDialogs.h"
#include "toolkit/dbwidgets/DBGrid.h"
#include "toolkit/dbwidgets/DBRichEdit.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/IdleHandler.h"
#include "widgets/MessageBoxes.h"

namespace {

using testutil::TempDir;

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
    }
    void TearDown() override {
        if (MainForm) EndProgram();
        SetMessageDlgHandler(nullptr);
        tk::SetConfirmHandler(nullptr);
        SetSettingsFileOverride("");
    }
    void start(const QStringList& args = {}) {
        StartProgram(args);
        MainForm->show();
        QApplication::setActiveWindow(MainForm);
        RunIdle();
    }
    // Units Alpha and Stock; Stock holds TItem with the members Create (commented) and Code.
    std::string fillStock(const std::string& name = "Stock.DB") {
        using testutil::DeclRow;
        const std::string file = dir.file(name);
        testutil::FillDeclarations(
            *UnitData, file,
            {{"Alpha", "Unit", "Alpha", "", ""},
             {"Stock", "Unit", "Stock", "", ""},
             {"TItem", "Class", "Stock", "", "", "TItem = class"},
             {"Create", "Constructor", "Stock", "TItem", "Public", "constructor Create;", "Makes an item."},
             {"Code", "Property", "Stock", "TItem", "Public", "property Code: string;"}});
        RunIdle();
        return file;
    }

    TempDir dir;
    std::vector<std::string> boxes;  // UTF-8
};

// The row each list highlights is the row of its view.
void ExpectRowsInStep() {
    for (tk::DBGrid* grid : {MainForm->UnitsGrid, MainForm->ClassesGrid, MainForm->MembersGrid})
        EXPECT_EQ(grid->currentIndex().row(), grid->DataSet()->RecNo()) << grid->objectName().toStdString();
}

TEST_F(WindowContextTest, ReadOnlyTableTakesNoTyping) {
    start();
    const std::string file = fillStock();
    UnitData->OpenDatabase(file, true);
    RunIdle();
    ASSERT_TRUE(UnitData->Units.Locate("NAME", {"Stock"}));
    ASSERT_TRUE(UnitData->ClassNames.Locate("NAME", {"TItem"}));
    ASSERT_TRUE(UnitData->ClassMembers.Locate("NAME", {"Create"}));
    RunIdle();

    auto typeInto = [](QWidget* w, const QString& text) {
        w->setFocus();
        RunIdle();
        QTest::keyClicks(w, text);
        RunIdle();
    };
    auto clickMember = [](const QString& name) {
        tk::DBGrid* grid = MainForm->MembersGrid;
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            const QModelIndex index = grid->model()->index(r, 0);
            if (index.data().toString() != name) continue;
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
            RunIdle();
            return;
        }
        ADD_FAILURE() << "no row " << name.toStdString();
    };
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
    for (tk::DBGrid* grid : {MainForm->UnitsGrid, MainForm->ClassesGrid, MainForm->MembersGrid}) {
        grid->setFocus();
        RunIdle();
        QTest::keyClick(grid, Qt::Key_F2);
        QTest::keyClicks(grid->focusWidget(), "q");
        QTest::keyClick(grid->focusWidget(), Qt::Key_Return);
        QTest::keyClick(grid, Qt::Key_Delete);
        RunIdle();
    }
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
    EXPECT_EQ(UnitData->Declarations.RecordCount(), 5);
    TUnitData probe;
    probe.OpenDatabase(file, true);
    ASSERT_TRUE(probe.Declarations.Locate("NAME", {"Create"}));
    EXPECT_EQ(probe.Declarations.FieldByName("COMMENT").AsString(), "Makes an item.");
    EXPECT_EQ(probe.Declarations.FieldByName("DECLARATION").AsString(), "constructor Create;");
    EXPECT_FALSE(probe.Declarations.FieldByName("IMPORTANT").AsBoolean());
}

}  // namespace
