// The main window's find box, import feedback and context at their edges: a table changed
// under the results, an import ended by a failure, and the like.
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "app/FindForm.h"
#include "app/MainForm.h"
#include "app/ReviewMenu.h"
#include "app/Startup.h"
#include "app/WindowContext.h"
#include "store/DeclarationFind.h"
#include "store/ImportSummaryForm.h"
#include "store/UnitData.h"
#include "support/DeclTable.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/db/Table.h"
#include "toolkit/dbwidgets/DBDialogs.h"
#include "toolkit/text/Cp932.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/IdleHandler.h"
#include "widgets/MessageBoxes.h"

// Readable failures.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

class Review18EdgesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSettingsFileOverride(dir.file("morvane.ini"));
        SetMessageDlgHandler([this](TMsgKind, const QString& text, TMsgButtons) {
            boxes.push_back(text);
            return int(mrIgnore);
        });
        tk::SetConfirmHandler([](const QString&) { return true; });
        StartProgram({});
        MainForm->show();
        QApplication::setActiveWindow(MainForm);
    }
    void TearDown() override {
        if (MainForm) EndProgram();
        TMainForm::SetUnitFileDialog(nullptr);
        SetMessageDlgHandler(nullptr);
        tk::SetConfirmHandler(nullptr);
        SetSettingsFileOverride("");
    }

    // Unit Stock: the class TItem with Create and Code, a function ItemCount outside it.
    void fillStock() {
        testutil::FillDeclarations(*UnitData, dir.file("Edges.DB"),
                                   {{"Stock", "Unit", "Stock", "", ""},
                                    {"TItem", "Class", "Stock", "", "", "TItem = class"},
                                    {"Create", "Constructor", "Stock", "TItem", "Public", "constructor Create;"},
                                    {"Code", "Property", "Stock", "TItem", "Public", "property Code: string;"},
                                    {"ItemCount", "Function", "Stock", "", "", "function ItemCount: Integer;"}});
        RunIdle();
    }
    static std::string member() {
        tk::Table& m = UnitData->ClassMembers;
        return m.IsEmpty() ? std::string() : m.FieldByName("NAME").AsString();
    }
    TFindForm* query(const QString& text) {
        MainForm->FindDeclarationAction->trigger();
        TFindForm* box = MainForm->FindForm;
        box->FindEdit->setText(text);
        box->RunQuery();
        return box;
    }

    std::string unit(const std::string& name) {
        const std::string path = dir.file(name + ".pas");
        testutil::WriteFile(path, "unit " + name + ";\r\ninterface\r\nconst\r\n  C1 = 1;\r\nprocedure Run" + name +
                                      ";\r\nimplementation\r\nend.\r\n");
        return path;
    }
    // The import of the menu entry, as the user starts it: failures reach the default handler.
    void import(const std::vector<std::string>& files) {
        TMainForm::SetUnitFileDialog([files](QWidget*, std::vector<std::string>& chosen) {
            chosen = files;
            return true;
        });
        MainForm->ImportAction->trigger();
        RunIdle();
    }
    static QStringList summaryLines() {
        QStringList lines;
        TImportSummaryForm* s = ImportSummaryWindow();
        for (int i = 0; s && i < s->LineList->count(); ++i) lines << s->LineList->item(i)->text();
        return lines;
    }

    testutil::TempDir dir;
    std::vector<QString> boxes;
};

// --- Find -------------------------------------------------------------------------------

// F3 from the main window after a row was added under the results: the results are found again,
// the step goes on after the row last gone to, and the new row is reached.
TEST_F(Review18EdgesTest, F3AfterTheTableChangedReachesRowsAddedSince) {
    fillStock();
    TFindForm* box = query("co");
    ASSERT_TRUE(box->GoToResult(0));
    ASSERT_EQ(member(), "Code");

    tk::Table& d = UnitData->Declarations;
    d.Append();
    d.FieldByName("NAME").SetAsString("Cobalt");
    d.FieldByName("TYPE").SetAsString("Var");
    d.FieldByName("UNIT").SetAsString("Stock");
    d.Post();
    RunIdle();

    // Now Cobalt, Code (beginning with "co"), then ItemCount.
    std::vector<std::string> visited;
    for (int i = 0; i < 3; ++i) {
        MainForm->FindNextAction->trigger();
        visited.push_back(member());
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"ItemCount", "Cobalt", "Code"}));
    EXPECT_EQ(box->Finder()->Count(), 3);

    // Coming back to the box after a change finds again too; F3 then still goes on from Code.
    ASSERT_TRUE(UnitData->Declarations.Locate("NAME", {"Cobalt"}));
    UnitData->Declarations.Delete();
    RunIdle();
    QApplication::setActiveWindow(box);
    RunIdle();
    EXPECT_EQ(box->Finder()->Count(), 2);
    MainForm->FindNextAction->trigger();
    EXPECT_EQ(member(), "ItemCount");
}

// A query that found nothing finds the row added since: F3 goes to it.
TEST_F(Review18EdgesTest, F3AfterAnEmptyResultFindsTheRowAddedSince) {
    fillStock();
    TFindForm* box = query("cob");
    ASSERT_EQ(box->Finder()->Count(), 0);
    tk::Table& d = UnitData->Declarations;
    d.Append();
    d.FieldByName("NAME").SetAsString("Cobalt");
    d.FieldByName("TYPE").SetAsString("Var");
    d.FieldByName("UNIT").SetAsString("Stock");
    d.Post();
    RunIdle();
    EXPECT_TRUE(box->Finder()->Outdated());
    MainForm->FindNextAction->trigger();
    EXPECT_EQ(member(), "Cobalt");
}

// F3 while the pending edit cannot be posted moves nothing; once it can, F3 goes to the result
// it could not reach, not to the one after it.
TEST_F(Review18EdgesTest, F3ThatCouldNotLeaveAnEditGoesToTheSameResultNextTime) {
    fillStock();
    TFindForm* box = query("co");  // Code, ItemCount
    ASSERT_TRUE(box->GoToResult(1));
    RunIdle();
    UnitData->ClassMembers.BeforePost = [](tk::Table&) { throw tk::Exception("refused"); };
    MainForm->CommentEditor()->setFocus();
    QTest::keyClicks(MainForm->CommentEditor(), "typed");
    boxes.clear();
    MainForm->FindNextAction->trigger();  // to Code: the post is refused
    EXPECT_EQ(boxes, (std::vector<QString>{"refused"}));
    EXPECT_EQ(member(), "ItemCount");

    UnitData->ClassMembers.BeforePost = [](tk::Table& t) { UnitData->ClassMembersBeforePost(t); };
    MainForm->FindNextAction->trigger();
    EXPECT_EQ(member(), "Code");
    EXPECT_EQ(UnitData->DeclarationValue(box->Finder()->KeyAt(1), "COMMENT"), "typed");
}

// The same under a review filter, going to a row the filter does not list.
TEST_F(Review18EdgesTest, GoingToAHiddenRowUnderAFilterKeepsARefusedEdit) {
    fillStock();
    MainForm->ReviewMenu->ModeActions[2]->trigger();  // no comment: every row
    RunIdle();
    ASSERT_TRUE(MainForm->GoToDeclaration(4));  // Code
    RunIdle();
    const std::string before = UnitData->ClassMembers.FieldByName("NAME").AsString();
    UnitData->ClassMembers.BeforePost = [](tk::Table&) { throw tk::Exception("refused"); };
    MainForm->CommentEditor()->setFocus();
    QTest::keyClicks(MainForm->CommentEditor(), "typed");
    MainForm->ReviewMenu->ModeActions[1]->trigger();  // needs review: no row
    RunIdle();
    ASSERT_EQ(UnitData->ClassMembers.State(), tk::DataSetState::Edit) << boxes.size();
    EXPECT_THROW(MainForm->GoToDeclaration(5), tk::Exception);  // ItemCount
    EXPECT_EQ(UnitData->ClassMembers.State(), tk::DataSetState::Edit);
    EXPECT_EQ(UnitData->ClassMembers.FieldByName("NAME").AsString(), before);
    UnitData->ClassMembers.BeforePost = [](tk::Table& t) { UnitData->ClassMembersBeforePost(t); };
}

// --- Context ------------------------------------------------------------------------------

// Names whose characters end in 0x5C, the byte of a backslash: the title shows the whole name.
TEST_F(Review18EdgesTest, TitleShowsNamesWithBackslashTrailBytesWhole) {
    for (const char* name : {"表示.DB", "ソース.DB", "十.DB"}) {
        SCOPED_TRACE(name);
        const std::string file = dir.file("") + tk::Utf8ToCp932(name);
        UnitData->OpenDatabase(file, false);
        RunIdle();
        ASSERT_TRUE(UnitData->Declarations.Active());
        EXPECT_TRUE(MainForm->windowTitle().endsWith(U(" - ") + U(name))) << MainForm->windowTitle().toStdString();
        EXPECT_EQ(TWindowContext::TitleFor("Morvane", file, true, false),
                  U("Morvane - %1 (読み取り専用)").arg(U(name)));
    }
    // An open that fails (a fifo there) keeps the table open, and the title with it.
    const QString title = MainForm->windowTitle();
    ASSERT_EQ(mkfifo(dir.file("Pipe.DB").c_str(), 0600), 0);
    EXPECT_THROW(UnitData->OpenDatabase(dir.file("Pipe.DB"), true), tk::Exception);
    RunIdle();
    EXPECT_TRUE(UnitData->Declarations.Active());
    EXPECT_EQ(MainForm->windowTitle(), title);
}

// A table reopened read-only while the comment editor holds the focus takes nothing in it: no
// paste (Ctrl+V), no drop.
TEST_F(Review18EdgesTest, TableReopenedReadOnlyTakesNoPasteOrDropInTheComment) {
    fillStock();
    const std::string file = UnitData->DatabaseFileName;
    ASSERT_TRUE(MainForm->GoToDeclaration(2));  // TItem
    auto* editor = qobject_cast<QTextEdit*>(MainForm->CommentEditor());
    ASSERT_TRUE(editor);
    editor->setFocus();
    RunIdle();
    ASSERT_FALSE(editor->isReadOnly());

    UnitData->OpenDatabase(file, true);
    ASSERT_TRUE(MainForm->GoToDeclaration(2));
    editor->setFocus();
    RunIdle();
    const QString before = editor->toPlainText();
    QApplication::clipboard()->setText("pasted");
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    QMimeData mime;
    mime.setText("dropped");
    const QPoint at = editor->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &drop);
    RunIdle();
    EXPECT_EQ(editor->toPlainText(), before);
    EXPECT_EQ(UnitData->ClassMembers.State(), tk::DataSetState::Browse);
    EXPECT_EQ(boxes, std::vector<QString>{});
}

// --- Import feedback ----------------------------------------------------------------------

// A file not found ends the import with the default handler's box; the summary of this import
// follows (the file before it stored, the missing one named with the message, the rest unread)
// instead of the last import's summary staying on the screen as if it were this one's.
TEST_F(Review18EdgesTest, ImportEndedByAMissingFileShowsItsOwnSummary) {
    UnitData->OpenDatabase(dir.file("Import.DB"), false);
    RunIdle();
    import({unit("First")});
    ASSERT_NE(ImportSummaryWindow(), nullptr);
    ASSERT_EQ(ImportSummaryWindow()->HeadingLabel->text(), U("取込を終えました。"));

    const std::string missing = dir.file("Gone.pas");
    const std::string before = unit("Before"), after = unit("After");
    boxes.clear();
    import({before, missing, after});
    EXPECT_EQ(boxes, (std::vector<QString>{"File not found."}));
    TImportSummaryForm* summary = ImportSummaryWindow();
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->isVisible());
    EXPECT_EQ(summary->HeadingLabel->text(), U("エラーのため取込を途中で終えました。"));
    const QStringList lines = summaryLines();
    const QString all = lines.join('\n');
    EXPECT_TRUE(lines.contains(U("読み込んだファイル: 1 / 3"))) << all.toStdString();
    EXPECT_TRUE(lines.contains(U("失敗したファイル: 1"))) << all.toStdString();
    EXPECT_TRUE(lines.contains(QString::fromStdString(missing) + U(": 失敗: File not found."))) << all.toStdString();
    EXPECT_TRUE(lines.contains(QString::fromStdString(after) + U(": 読み込んでいません"))) << all.toStdString();
    EXPECT_TRUE(UnitData->Declarations.Locate("NAME", {"RunBefore"}));
    EXPECT_FALSE(UnitData->Declarations.Locate("NAME", {"RunAfter"}));

    // A failure before the first file (a settings value that is no integer) leaves no summary of
    // an earlier import on the screen.
    testutil::WriteFile(dir.file("morvane.ini"), "[ImportOption]\r\nTabConversion=yes\r\n");
    boxes.clear();
    import({after});
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(ImportSummaryWindow() && ImportSummaryWindow()->isVisible());
    EXPECT_FALSE(UnitData->Declarations.Locate("NAME", {"RunAfter"}));
}

}  // namespace
