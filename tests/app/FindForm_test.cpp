// Find a declaration: the main window's GoToDeclaration and the find box.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QTest>

#include "app/CommentEditor.h"
#include "app/MainForm.h"
#include "app/Startup.h"
#include "store/UnitData.h"
#include "support/DeclTable.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/dbwidgets/DBControls.h"
#include "toolkit/dbwidgets/DBDialogs.h"
#include "toolkit/dbwidgets/DBGrid.h"
#include "toolkit/dbwidgets/DBRichEdit.h"
#include "toolkit/text/Cp932.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/IdleHandler.h"
#include "widgets/MessageBoxes.h"
#include "widgets/OwnText.h"

namespace {

using testutil::DeclRow;

// Where the three lists stand: the unit, the class list's row, the member.
struct Place {
    std::string unit, classRow, member;
    bool operator==(const Place&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Place& p) {
    return os << "{" << p.unit << ", " << p.classRow << ", " << p.member << "}";
}

class FindTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSettingsFileOverride(dir.file("morvane.ini"));
        SetMessageDlgHandler([this](TMsgKind, const QString& text, TMsgButtons) {
            boxes.push_back(text);
            return int(mrOk);
        });
        tk::SetConfirmHandler([](const QString&) { return true; });
        StartProgram({});
        MainForm->show();
        QApplication::setActiveWindow(MainForm);
        fill("Find.DB");
    }
    void TearDown() override {
        if (MainForm) EndProgram();
        SetMessageDlgHandler(nullptr);
        tk::SetConfirmHandler(nullptr);
        SetSettingsFileOverride("");
    }

    // Units Alpha and Stock; Stock holds the class TItem (Create, Code), a routine and a
    // variable outside classes; Alpha holds Japanese names, one with 0x5C as its trail byte.
    void fill(const std::string& name) {
        std::vector<DeclRow> rows = {
            {"Alpha", "Unit", "Alpha", "", ""},
            {"Stock", "Unit", "Stock", "", ""},
            {"TItem", "Class", "Stock", "", "", "TItem = class"},
            {"Create", "Constructor", "Stock", "TItem", "Public", "constructor Create;"},
            {"Code", "Property", "Stock", "TItem", "Public", "property Code: string;"},
            {"ItemCount", "Function", "Stock", "", "", "function ItemCount: Integer;"},
            {U8("日本語変数"), "Variable", "Alpha", "", "", U8("日本語変数: Integer;")},
            {U8("表示"), "Procedure", "Alpha", "", "", U8("procedure 表示;")},
        };
        testutil::FillDeclarations(*UnitData, dir.file(name), rows);
        RunIdle();
    }
    static std::string U8(const char* utf8) { return tk::Utf8ToCp932(utf8); }

    int idOf(const std::string& unit, const std::string& cls, const std::string& name) {
        if (!UnitData->Declarations.Locate("UNIT;CLASS;NAME", {unit, cls, name})) return -1;
        return static_cast<int>(UnitData->Declarations.FieldByName("ID").AsInteger());
    }
    static Place where() {
        auto text = [](tk::Table& t, const char* f) {
            return t.IsEmpty() ? std::string() : t.FieldByName(f).AsString();
        };
        return {text(UnitData->Units, "NAME"), text(UnitData->ClassNames, "NAME"),
                text(UnitData->ClassMembers, "NAME")};
    }

    testutil::TempDir dir;
    std::vector<QString> boxes;
};

}  // namespace

// --- GoToDeclaration --------------------------------------------------------------------

TEST_F(FindTest, GoToDeclarationPutsTheListsAndTheItemAreaOnTheRow) {
    struct Case {
        std::string unit, cls, name;
        Place expected;  // the unit, the class list's row (the unit's own row outside classes), the member
    } cases[] = {
        {"Stock", "TItem", "Code", {"Stock", "TItem", "Code"}},
        {"Stock", "", "ItemCount", {"Stock", "Stock", "ItemCount"}},
        {"Stock", "", "TItem", {"Stock", "Stock", "TItem"}},  // a class: its own declaration
        {"Alpha", "", "Alpha", {"Alpha", "Alpha", "Alpha"}},  // a unit: its own row
        {"Alpha", "", U8("表示"), {"Alpha", "Alpha", U8("表示")}},
        {"Stock", "TItem", "Create", {"Stock", "TItem", "Create"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = idOf(c.unit, c.cls, c.name);
        ASSERT_GT(id, 0);
        ASSERT_TRUE(MainForm->GoToDeclaration(id));
        EXPECT_EQ(where(), c.expected);
        EXPECT_EQ(UnitData->ClassMembers.FieldByName("ID").AsInteger(), id);
        RunIdle();
        // The grids show the rows the lists stand on, the item area the row's declaration.
        EXPECT_EQ(MainForm->UnitsGrid->currentIndex().row(), UnitData->Units.RecNo());
        EXPECT_EQ(MainForm->ClassesGrid->currentIndex().row(), UnitData->ClassNames.RecNo());
        EXPECT_EQ(MainForm->MembersGrid->currentIndex().row(), UnitData->ClassMembers.RecNo());
        EXPECT_EQ(MainForm->DeclarationMemo->toPlainText(),
                  tk::ToQString(UnitData->ClassMembers.FieldByName("DECLARATION").AsString()));
    }
}

TEST_F(FindTest, GoToDeclarationOfAnUnknownIdMovesNothing) {
    ASSERT_TRUE(MainForm->GoToDeclaration(idOf("Stock", "TItem", "Create")));
    const Place before = where();
    for (int id : {0, -1, 9999}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(MainForm->GoToDeclaration(id));
        EXPECT_EQ(where(), before);
    }
    // Without a table nothing is there to go to.
    UnitData->SetTablesActive(false);
    EXPECT_FALSE(MainForm->GoToDeclaration(1));
}

TEST_F(FindTest, GoToDeclarationPostsThePendingEditFirst) {
    const int code = idOf("Stock", "TItem", "Code");
    const int count = idOf("Stock", "", "ItemCount");
    ASSERT_TRUE(MainForm->GoToDeclaration(code));
    RunIdle();
    MainForm->CommentEditor()->setFocus();
    QTest::keyClicks(MainForm->CommentEditor(), "typed");
    ASSERT_TRUE(MainForm->GoToDeclaration(count));
    EXPECT_EQ(UnitData->DeclarationValue(code, "COMMENT"), "typed");
    EXPECT_EQ(where(), (Place{"Stock", "Stock", "ItemCount"}));

    // A post that is refused keeps the edit and every list where it was.
    UnitData->ClassMembers.BeforePost = [](tk::Table&) { throw tk::Exception("refused"); };
    RunIdle();
    MainForm->CommentEditor()->setFocus();
    QTest::keyClicks(MainForm->CommentEditor(), "more");
    EXPECT_THROW(MainForm->GoToDeclaration(code), tk::Exception);
    EXPECT_EQ(where(), (Place{"Stock", "Stock", "ItemCount"}));
    EXPECT_EQ(UnitData->ClassMembers.State(), tk::DataSetState::Edit);
    UnitData->ClassMembers.BeforePost = [](tk::Table& t) { UnitData->ClassMembersBeforePost(t); };
}
