// Find a declaration: the main window's GoToDeclaration and the find box.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "app/CommentEditor.h"
#include "app/FindForm.h"
#include "app/MainForm.h"
#include "app/Startup.h"
#include "store/DeclarationFind.h"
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
#include "widgets/IniSettings.h"
#include "widgets/MessageBoxes.h"
#include "widgets/OwnText.h"

namespace {

using testutil::DeclRow;

// Where the three lists stand: the unit, the class list's row, the member.
struct Place {
    std::string unit, classRow, member;
    bool operator==(const Place&) const = default;
};

}  // namespace

// Readable failures.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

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
            {U8("日本語変数"), "Var", "Alpha", "", "", U8("日本語変数: Integer;")},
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

    // The find box, opened through its menu entry.
    TFindForm* openBox() {
        MainForm->FindDeclarationAction->trigger();
        return MainForm->FindForm;
    }
    // Lets the typed query run (it runs when the window is next idle).
    static void settle(TFindForm* box) {
        auto* timer = box->findChild<QTimer*>("QueryTimer");
        for (int i = 0; i < 10 && timer->isActive(); ++i) QCoreApplication::processEvents();
    }
    void query(TFindForm* box, const QString& text) {
        box->FindEdit->setText(text);
        settle(box);
    }
    // Each result as "name|kind|class|unit".
    static QStringList shown(TFindForm* box) {
        QStringList out;
        QAbstractItemModel* m = box->ResultGrid->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(); ++c) cells << m->index(r, c).data().toString();
            out << cells.join('|');
        }
        return out;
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
    // Nothing moves under an import.
    UnitData->Importing = true;
    EXPECT_FALSE(MainForm->GoToDeclaration(idOf("Stock", "", "ItemCount")));
    EXPECT_EQ(where(), before);
    UnitData->Importing = false;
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

// --- The find box -----------------------------------------------------------------------

TEST_F(FindTest, FindMenuStandsBeforeHelpWithKeysNoOtherCommandUses) {
    QStringList bar;
    for (QAction* a : MainForm->menuBar()->actions()) bar << a->text();
    // After the menus the window always had, before ヘルプ.
    EXPECT_GT(bar.indexOf(U("検索(&S)")), bar.indexOf(U("書式(&T)")));
    EXPECT_EQ(bar.indexOf(U("ヘルプ(&H)")), bar.size() - 1);
    QStringList entries;
    for (QAction* a : MainForm->FindMenu->actions()) entries << a->text() + "|" + a->shortcut().toString();
    EXPECT_EQ(entries,
              (QStringList{U("宣言の検索(&F)...|Ctrl+Shift+F"), U("次を検索(&N)|F3"), U("前を検索(&P)|Shift+F3")}));
    // No other command of the window, its grid menu or its comment area has these keys.
    for (QAction* mine : MainForm->FindMenu->actions()) {
        int users = 0;
        for (QAction* a : MainForm->findChildren<QAction*>())
            if (a->shortcut() == mine->shortcut()) ++users;
        EXPECT_EQ(users, 1) << mine->shortcut().toString().toStdString();
    }
}

TEST_F(FindTest, CtrlShiftFOpensTheBoxBesideTheWindowFromEveryArea) {
    QWidget* areas[] = {MainForm->UnitsGrid, MainForm->MembersGrid, MainForm->DeclarationMemo,
                        MainForm->CommentEditor()};
    for (QWidget* area : areas) {
        SCOPED_TRACE(area->objectName().toStdString());
        if (MainForm->FindForm) MainForm->FindForm->hide();
        QApplication::setActiveWindow(MainForm);
        area->setFocus();
        RunIdle();
        QTest::keyClick(area, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_NE(MainForm->FindForm, nullptr);
        EXPECT_TRUE(MainForm->FindForm->isVisible());
    }
    // Not modal: the window stays usable while the box is open.
    EXPECT_FALSE(MainForm->FindForm->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(FindTest, TypingListsBeginningsFirstThenOtherPlacesWithKindClassAndUnit) {
    TFindForm* box = openBox();
    struct Case {
        QString query;
        QStringList results;
        QString status;
    } cases[] = {
        {"item", {"ItemCount|Function||Stock", "TItem|Class||Stock"}, U("2 件 (前方一致 1 件)")},
        {"CO", {"Code|Property|TItem|Stock", "ItemCount|Function||Stock"}, U("2 件 (前方一致 1 件)")},
        {"create", {"Create|Constructor|TItem|Stock"}, U("1 件 (前方一致 1 件)")},
        {U("語変"), {U("日本語変数|Var||Alpha")}, U("1 件 (前方一致 0 件)")},
        {"\\", {}, U("該当する宣言はありません。")},  // the trail byte of 表 is no character
        {"zz", {}, U("該当する宣言はありません。")},
        {"", {}, QString()},
        {U("\u00e9"), {}, U("CP932 にない文字を含む名前はありません。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        query(box, c.query);
        EXPECT_EQ(shown(box), c.results);
        EXPECT_EQ(box->StatusLabel->text(), c.status);
    }
    // The query runs once the keys stop: a key typed after another replaces its query.
    box->FindEdit->clear();
    settle(box);
    QTest::keyClicks(box->FindEdit, "cod");
    EXPECT_TRUE(shown(box).isEmpty());
    settle(box);
    EXPECT_EQ(shown(box), (QStringList{"Code|Property|TItem|Stock"}));
}

TEST_F(FindTest, EnterDoubleClickAndF3GoToTheResults) {
    TFindForm* box = openBox();
    query(box, "co");
    // Enter in the query goes to the selected (first) result.
    QTest::keyClick(box->FindEdit, Qt::Key_Return);
    EXPECT_EQ(where(), (Place{"Stock", "TItem", "Code"}));
    // Down moves through the results while the query keeps the focus; Enter goes there.
    QTest::keyClick(box->FindEdit, Qt::Key_Down);
    QTest::keyClick(box->FindEdit, Qt::Key_Return);
    EXPECT_EQ(where(), (Place{"Stock", "Stock", "ItemCount"}));
    // F3 and Shift+F3 from the main window go round the list.
    MainForm->FindNextAction->trigger();
    EXPECT_EQ(where(), (Place{"Stock", "TItem", "Code"}));
    MainForm->FindPreviousAction->trigger();
    EXPECT_EQ(where(), (Place{"Stock", "Stock", "ItemCount"}));
    MainForm->FindNextAction->trigger();
    MainForm->FindNextAction->trigger();
    EXPECT_EQ(where(), (Place{"Stock", "Stock", "ItemCount"}));
    // After a new query F3 goes to its first result, not the one after it.
    query(box, U("表"));
    MainForm->FindNextAction->trigger();
    EXPECT_EQ(where(), (Place{"Alpha", "Alpha", U8("表示")}));
    // A double click on a result.
    query(box, "create");
    const QModelIndex first = box->ResultGrid->model()->index(0, 1);
    // A double click is a press and a release, then the double click.
    const QPoint at = box->ResultGrid->visualRect(first).center();
    QTest::mouseClick(box->ResultGrid->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(where(), (Place{"Alpha", "Alpha", U8("表示")}));  // a click only selects
    QTest::mouseDClick(box->ResultGrid->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(where(), (Place{"Stock", "TItem", "Create"}));
    // The keys work in the box as well; Escape closes it, as does its close button.
    query(box, "co");
    QTest::keyClick(box->FindEdit, Qt::Key_F3);
    EXPECT_EQ(where(), (Place{"Stock", "TItem", "Code"}));
    QTest::keyClick(box->ResultGrid, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(where(), (Place{"Stock", "Stock", "ItemCount"}));
    QTest::keyClick(box->FindEdit, Qt::Key_Escape);
    EXPECT_FALSE(box->isVisible());
    MainForm->FindDeclarationAction->trigger();
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(box->FindEdit->selectedText(), "co");  // the query stays, selected for typing over
    QTest::mouseClick(box->CloseButton, Qt::LeftButton);
    EXPECT_FALSE(box->isVisible());
}

TEST_F(FindTest, F3WithoutResultsOpensTheBox) {
    MainForm->FindNextAction->trigger();
    ASSERT_NE(MainForm->FindForm, nullptr);
    EXPECT_TRUE(MainForm->FindForm->isVisible());
    EXPECT_EQ(shown(MainForm->FindForm), QStringList());
}

TEST_F(FindTest, ClosingOrReplacingTheTableClearsTheResults) {
    TFindForm* box = openBox();
    query(box, "co");
    ASSERT_EQ(shown(box).size(), 2);
    UnitData->SetTablesActive(false);
    EXPECT_EQ(shown(box), QStringList());
    EXPECT_EQ(box->StatusLabel->text(), U("データベースが開いていません。"));
    MainForm->FindNextAction->trigger();  // nothing to go to, and no stale row either
    EXPECT_FALSE(MainForm->GoToDeclaration(1));

    // Another table, where the same names have other IDs: the query finds its rows.
    testutil::FillDeclarations(*UnitData, dir.file("Other.DB"),
                               {{"Other", "Unit", "Other", "", ""},
                                {"Pad1", "Var", "Other", "", ""},
                                {"Pad2", "Var", "Other", "", ""},
                                {"Code", "Var", "Other", "", ""}});
    settle(box);
    EXPECT_EQ(shown(box), (QStringList{"Code|Var||Other"}));
    QTest::keyClick(box->FindEdit, Qt::Key_Return);
    EXPECT_EQ(where(), (Place{"Other", "Other", "Code"}));
}

TEST_F(FindTest, AResultWhoseRowWasDeletedIsToldAndMovesNothing) {
    TFindForm* box = openBox();
    query(box, "co");
    ASSERT_TRUE(box->GoToResult(1));  // ItemCount
    const Place before = where();
    // Code goes (its class is deleted in the class list, with its members).
    ASSERT_TRUE(UnitData->Declarations.Locate("UNIT;CLASS;NAME", {"Stock", "TItem", "Code"}));
    UnitData->Declarations.Delete();
    EXPECT_TRUE(box->Finder()->Outdated());
    EXPECT_FALSE(box->GoToResult(0));
    EXPECT_EQ(where(), before);
    EXPECT_EQ(box->StatusLabel->text(), U("この宣言はもうありません。"));
    EXPECT_EQ(shown(box).front(), U("(削除された宣言)|||"));
    // Finding again lists what is there now.
    box->RunQuery();
    EXPECT_EQ(shown(box), (QStringList{"ItemCount|Function||Stock"}));
}

TEST_F(FindTest, JapaneseNamesImportedWithTheModernGrammarAreFound) {
    const std::string unit = dir.file("Kanji.pas");
    testutil::WriteFile(unit, U8("unit Kanji;\r\ninterface\r\nvar\r\n  日本語変数: Integer;\r\n  表計算: Integer;\r\n"
                                 "procedure ＡＢＣ;\r\nimplementation\r\nend.\r\n"));
    MainForm->Settings->WriteInteger("ImportOption", "Dialect", 1);
    TMainForm::SetUnitFileDialog([unit](QWidget*, std::vector<std::string>& files) {
        files = {unit};
        return true;
    });
    MainForm->ImportMenuClick();
    TMainForm::SetUnitFileDialog(nullptr);
    ASSERT_TRUE(boxes.empty()) << boxes.front().toStdString();

    TFindForm* box = openBox();
    struct Case {
        QString query;
        QStringList results;
    } cases[] = {
        {U("日本"), {U("日本語変数|Var||Alpha"), U("日本語変数|Var||Kanji")}},
        {U("計"), {U("表計算|Var||Kanji")}},
        {"\\", {}},
        {U("ａｂｃ"), {U("ＡＢＣ|Procedure||Kanji")}},  // full-width letters fold among themselves
        {"abc", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        query(box, c.query);
        EXPECT_EQ(shown(box), c.results);
    }
    query(box, U("計"));
    QTest::keyClick(box->FindEdit, Qt::Key_Return);
    EXPECT_EQ(where(), (Place{"Kanji", "Kanji", U8("表計算")}));
}

TEST_F(FindTest, AResultTheNarrowedListsDoNotShowIsToldSo) {
    TFindForm* box = openBox();
    query(box, "co");
    ASSERT_TRUE(box->GoToResult(1));  // ItemCount
    // The member list without Code: the lists go as far as its class.
    UnitData->ClassMembers.SetOnFilterRecord([](tk::Table& t) { return t.FieldByName("NAME").AsString() != "Code"; });
    UnitData->ClassMembers.SetFiltered(true);
    EXPECT_TRUE(box->GoToResult(0));
    EXPECT_EQ(where().classRow, "TItem");
    EXPECT_EQ(box->StatusLabel->text(), U("一覧に表示されていない宣言です。表示できるところまで移動しました。"));
    // The unit list without Stock: nothing moves.
    UnitData->Units.SetOnFilterRecord([](tk::Table& t) { return t.FieldByName("NAME").AsString() != "Stock"; });
    UnitData->Units.SetFiltered(true);
    const Place before = where();
    EXPECT_FALSE(box->GoToResult(0));
    EXPECT_EQ(where(), before);
    EXPECT_EQ(box->StatusLabel->text(), U("一覧に表示されていない宣言です。"));
    UnitData->Units.SetFiltered(false);
    UnitData->ClassMembers.SetFiltered(false);
}

TEST_F(FindTest, FindsInATableOpenedReadOnly) {
    UnitData->OpenDatabase(dir.file("Find.DB"), true);
    TFindForm* box = openBox();
    query(box, "count");
    EXPECT_EQ(shown(box), (QStringList{"ItemCount|Function||Stock"}));
    QTest::keyClick(box->FindEdit, Qt::Key_Return);
    EXPECT_EQ(where(), (Place{"Stock", "Stock", "ItemCount"}));
}
