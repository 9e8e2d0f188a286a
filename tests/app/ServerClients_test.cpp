// The window on a server table that another client shares: the other's posts reach the lists
// through the table's notification socket, a post over the other's change asks which version to
// keep, and a server restart in the middle of an edit keeps the edit until it can be posted.
#include "app/ServerWatch.h"

#include <poll.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/CommentEditor.h"
#include "app/MainForm.h"
#include "app/Startup.h"
#include "app/WindowContext.h"
#include "store/PostConflictForm.h"
#include "store/UnitData.h"
#include "support/DeclTable.h"
#include "support/PgCluster.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/dbwidgets/DBGrid.h"
#include "toolkit/dbwidgets/DBRichEdit.h"
#include "toolkit/text/Cp932.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/IdleHandler.h"
#include "widgets/IniSettings.h"
#include "widgets/MessageBoxes.h"

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using testutil::TempDir;

constexpr int kHour = 3600 * 1000;
constexpr int kPatience = 10000;  // ms a test waits for the server before it fails

const char* const kSeparator = "-------- サーバー上の変更 (ほかの人による) --------";

// Runs the event loop, waiting for events rather than sleeping, until `done` holds.
bool WaitFor(const std::function<bool()>& done, int ms = kPatience) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        RunIdle();
    }
    return true;
}

struct Box {
    TMsgKind kind;
    QString text;
};

class ServerClientsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSettingsFileOverride(dir.file("morvane.ini"));
        SetMessageDlgHandler([this](TMsgKind kind, const QString& text, TMsgButtons) {
            boxes.push_back({kind, text});
            return int(mrOk);
        });
        SetCreateTableQuestion([](QWidget*, const QString&) { return true; });
        TServerWatch::SetDiscardQuestion([this](QWidget*, const QString& text) {
            questions.push_back(text);
            return discard;
        });
        TPostConflictForm::SetModalRunner([this](TPostConflictForm* form) {
            ++asked;
            shownMine = form->MineText->toPlainText();
            shownTheirs = form->TheirsText->toPlainText();
            QPushButton* button = answer == TPostConflictForm::KeepMine     ? form->KeepMineButton
                                  : answer == TPostConflictForm::TakeTheirs ? form->TakeTheirsButton
                                  : answer == TPostConflictForm::KeepBoth   ? form->KeepBothButton
                                                                            : nullptr;
            form->show();
            if (button)
                QTest::mouseClick(button, Qt::LeftButton);
            else
                QTest::keyClick(form, Qt::Key_Escape);
            return form->result();
        });
    }
    void TearDown() override {
        other.reset();
        if (MainForm) EndProgram();
        SetMessageDlgHandler(nullptr);
        SetCreateTableQuestion(nullptr);
        TServerWatch::SetDiscardQuestion(nullptr);
        TPostConflictForm::SetModalRunner(nullptr);
        TMainForm::SetDatabaseDialog(nullptr);
        SetSettingsFileOverride("");
    }

    // The window on the table at `address` (Stock > TItem with Create, commented, Code and
    // Count), and a second client on it through a connection of its own. open: another table.
    void start(const std::string& address) {
        StartProgram({});
        MainForm->show();
        QApplication::setActiveWindow(MainForm);
        RunIdle();
        open(address);
    }
    void open(const std::string& address) {
        this->address = address;
        testutil::FillDeclarations(
            *UnitData, address,
            {{"Stock", "Unit", "Stock", "", ""},
             {"TItem", "Class", "Stock", "", "", "TItem = class"},
             {"Create", "Constructor", "Stock", "TItem", "Public", "constructor Create;", "Makes an item."},
             {"Code", "Property", "Stock", "TItem", "Public", "property Code: string;"},
             {"Count", "Property", "Stock", "TItem", "Public", "property Count: Integer;"}});
        RunIdle();
        other = std::make_unique<TUnitData>();
        other->OpenDatabase(address + "&application_name=b", false);
        clickRow(MainForm->UnitsGrid, "Stock");
        clickRow(MainForm->ClassesGrid, "TItem");
        MainForm->grab();  // painted: the lists have read their rows
    }
    // Only the notification socket may bring others' changes: the timers look no more.
    void socketOnly() {
        MainForm->ExternalChangeTimer->stop();
        MainForm->ServerWatch->FallbackTimer->setInterval(kHour);
        MainForm->ServerWatch->FallbackTimer->start();
    }
    static int rowOf(tk::DBGrid* grid, const QString& text) {
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, 0).data().toString() == text) return r;
        return -1;
    }
    static void clickRow(tk::DBGrid* grid, const QString& text) {
        const QModelIndex index = grid->model()->index(rowOf(grid, text), 0);
        ASSERT_TRUE(index.isValid()) << grid->objectName().toStdString() << " has no row " << text.toStdString();
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
        RunIdle();
    }
    std::string member() { return UnitData->ClassMembers.FieldByName("NAME").AsString(); }
    QString commentShown() { return MainForm->CommentArea->Editor()->toPlainText(); }
    void typeComment(const QString& text) {
        QWidget* editor = MainForm->CommentEditor();
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
    }
    // The other client sets a column of a row and posts it.
    void otherPosts(const std::string& name, const char* column, const std::string& value) {
        ASSERT_TRUE(other->Declarations.Locate("NAME", {name}));
        other->Declarations.Edit();
        other->Declarations.FieldByName(column).SetAsString(value);
        other->Declarations.Post();
    }
    // A column of a row as stored, read through a connection of its own.
    std::string stored(const std::string& name, const char* column) {
        TUnitData probe;
        probe.OpenDatabase(address + "&application_name=probe", true);
        if (!probe.Declarations.Locate("NAME", {name})) return "<no row>";
        return probe.Declarations.FieldByName(column).AsString();
    }
    QString state() {
        QLabel* label = MainForm->ServerWatch->StateLabel;
        return label->isVisibleTo(MainForm) ? label->text() : QString();
    }

    TempDir dir;
    std::string address;
    std::unique_ptr<TUnitData> other;
    std::vector<Box> boxes;
    std::vector<QString> questions;
    bool discard = false;
    TPostConflictForm::TAnswer answer = TPostConflictForm::NoAnswer;
    int asked = 0;
    QString shownMine, shownTheirs;
};

// --- Others' changes ---------------------------------------------------------------------

// A row the other client adds above the current one, and a comment it changes on the current
// row, reach the window through the socket alone; the current row stays where the user put it.
TEST_F(ServerClientsTest, OthersPostsReachTheWindowThroughTheSocketAndTheCurrentRowStays) {
    MORVANE_REQUIRE_PG(cluster);
    std::string why;
    start(testutil::FreshTable(testutil::Backend::Server, dir.path().string(), &why));
    clickRow(MainForm->MembersGrid, "Count");
    ASSERT_EQ(member(), "Count");
    socketOnly();
    ASSERT_GE(MainForm->ServerWatch->WatchedSocket(), 0);
    tk::DBGrid* grid = MainForm->MembersGrid;
    ASSERT_EQ(grid->model()->rowCount(), 3);

    other->Declarations.Append();
    for (auto [column, value] : {std::pair{"NAME", "Alpha"},
                                 {"TYPE", "Property"},
                                 {"UNIT", "Stock"},
                                 {"CLASS", "TItem"},
                                 {"ACCESS", "Public"}})
        other->Declarations.FieldByName(column).SetAsString(value);
    other->Declarations.Post();
    otherPosts("Count", "COMMENT", "Counted by the other.");

    EXPECT_TRUE(WaitFor([&] { return grid->model()->rowCount() == 4 && commentShown() != ""; }))
        << grid->model()->rowCount() << " rows";
    EXPECT_EQ(member(), "Count");
    EXPECT_EQ(grid->currentIndex().row(), UnitData->ClassMembers.RecNo());
    EXPECT_EQ(grid->model()->index(grid->currentIndex().row(), 0).data().toString(), "Count");
    EXPECT_EQ(rowOf(grid, "Alpha"), 1);  // below the constructor, above the current row
    EXPECT_EQ(commentShown(), "Counted by the other.");
    EXPECT_TRUE(boxes.empty());

    // Arriving while the user edits, a change waits for the edit's end and does not disturb it;
    // the short timer then brings it.
    typeComment(" Mine.");
    other->Declarations.Append();
    for (auto [column, value] :
         {std::pair{"NAME", "Beta"}, {"TYPE", "Property"}, {"UNIT", "Stock"}, {"CLASS", "TItem"}, {"ACCESS", "Public"}})
        other->Declarations.FieldByName(column).SetAsString(value);
    other->Declarations.Post();
    ASSERT_TRUE(WaitFor([&] { return MainForm->ServerWatch->NoticePending(); }));
    EXPECT_EQ(grid->model()->rowCount(), 4);
    EXPECT_EQ(commentShown(), "Counted by the other. Mine.");
    EXPECT_EQ(UnitData->ClassMembers.State(), tk::DataSetState::Edit);
    clickRow(grid, "Code");
    EXPECT_EQ(member(), "Code");
    EXPECT_EQ(stored("Count", "COMMENT"), "Counted by the other. Mine.");
    MainForm->ServerWatch->FallbackTimer->setInterval(TServerWatch::kFallbackInterval);
    EXPECT_TRUE(WaitFor([&] { return grid->model()->rowCount() == 5; })) << grid->model()->rowCount() << " rows";
    EXPECT_FALSE(MainForm->ServerWatch->NoticePending());
    EXPECT_EQ(member(), "Code");
    EXPECT_TRUE(boxes.empty());
}

// A notice that the window's connection reads along with the answer to a statement of its own
// leaves nothing on the socket; the window still shows the change, without the fallback timer.
TEST_F(ServerClientsTest, ANoticeReadAlongWithTheWindowsOwnStatementStillArrives) {
    MORVANE_REQUIRE_PG(cluster);
    std::string why;
    start(testutil::FreshTable(testutil::Backend::Server, dir.path().string(), &why));
    clickRow(MainForm->MembersGrid, "Count");
    socketOnly();
    const int socket = MainForm->ServerWatch->WatchedSocket();
    ASSERT_GE(socket, 0);
    otherPosts("Count", "COMMENT", "Read along.");
    pollfd p{socket, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, kPatience), 0);  // the notice is on the socket, the loop has not run
    EXPECT_FALSE(UnitData->Declarations.Exists("NAME", {"NoSuchName"}));  // reads it off the socket
    p.revents = 0;
    ASSERT_EQ(::poll(&p, 1, 0), 0) << "the statement left the notice on the socket";
    EXPECT_TRUE(WaitFor([&] { return commentShown() == "Read along."; }, 5000)) << commentShown().toStdString();
    EXPECT_EQ(member(), "Count");
    EXPECT_TRUE(boxes.empty());
}

// --- Two writers on one row ------------------------------------------------------------

// Both clients change Create's comment; the window posts second. Esc on the question keeps the
// typed text and the row; keeping both stores both and shows them in the comment area.
TEST_F(ServerClientsTest, SecondPostAsksAndEscKeepsTheEditAndBothShowsBoth) {
    MORVANE_REQUIRE_PG(cluster);
    std::string why;
    start(testutil::FreshTable(testutil::Backend::Server, dir.path().string(), &why));
    clickRow(MainForm->MembersGrid, "Create");
    ASSERT_EQ(member(), "Create");
    typeComment(" Mine.");
    otherPosts("Create", "COMMENT", "Theirs.");

    answer = TPostConflictForm::NoAnswer;
    clickRow(MainForm->MembersGrid, "Code");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(shownMine, "Makes an item. Mine.");
    EXPECT_EQ(shownTheirs, "Theirs.");
    ASSERT_EQ(boxes.size(), 1u);  // the post's failure: nothing was saved
    EXPECT_EQ(member(), "Create");
    EXPECT_EQ(UnitData->ClassMembers.State(), tk::DataSetState::Edit);
    EXPECT_EQ(commentShown(), "Makes an item. Mine.");
    EXPECT_EQ(stored("Create", "COMMENT"), "Theirs.");

    answer = TPostConflictForm::KeepBoth;
    ASSERT_TRUE(Guarded([] { UnitData->PostPendingEdits(); }));
    RunIdle();
    EXPECT_EQ(asked, 2);
    const std::string both = tk::Utf8ToCp932(std::string("Makes an item. Mine.\r\n") + kSeparator + "\r\nTheirs.");
    EXPECT_EQ(stored("Create", "COMMENT"), both);
    EXPECT_EQ(member(), "Create");
    EXPECT_EQ(commentShown(), tk::ToQString(both).replace("\r\n", "\n"));
    EXPECT_EQ(boxes.size(), 1u);
}

// --- A server restart in the middle of an edit --------------------------------------------

// A lost connection found by a look is said once, however many looks and tries follow; the
// status bar tells the state, and that the connection is back.
TEST_F(ServerClientsTest, LostConnectionIsSaidOnceAndShownUntilItIsBack) {
    MORVANE_REQUIRE_PG(shared);
    testutil::PgCluster own;
    start(own.Address("restarted"));
    clickRow(MainForm->MembersGrid, "Count");
    other.reset();

    own.Stop();
    EXPECT_TRUE(WaitFor([&] { return MainForm->ServerWatch->Lost(); }));
    EXPECT_EQ(state(), TServerWatch::LostText());
    for (int i = 0; i < 3; ++i) {
        MainForm->ExternalChangeTimerTimer();
        EXPECT_FALSE(MainForm->ServerWatch->TryReconnect());
        RunIdle();
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TMsgKind::Warning);
    EXPECT_TRUE(boxes[0].text.startsWith(QString::fromUtf8("サーバーとの接続が切れました。")))
        << boxes[0].text.toStdString();
    // The lists keep the rows read before.
    EXPECT_EQ(MainForm->MembersGrid->model()->rowCount(), 3);
    EXPECT_EQ(member(), "Count");

    own.Start();
    EXPECT_TRUE(MainForm->ServerWatch->TryReconnect());
    RunIdle();
    EXPECT_FALSE(MainForm->ServerWatch->Lost());
    EXPECT_EQ(state(), TServerWatch::BackText());
    EXPECT_GE(MainForm->ServerWatch->WatchedSocket(), 0);
    EXPECT_EQ(boxes.size(), 1u);
    clickRow(MainForm->MembersGrid, "Code");
    EXPECT_EQ(member(), "Code");

    // The socket of the new connection is watched: another client's post arrives through it.
    socketOnly();
    TUnitData second;
    second.OpenDatabase(address + "&application_name=second", false);
    ASSERT_TRUE(second.Declarations.Locate("NAME", {"Code"}));
    second.Declarations.Edit();
    second.Declarations.FieldByName("COMMENT").SetAsString("After the restart.");
    second.Declarations.Post();
    EXPECT_TRUE(WaitFor([&] { return commentShown() == "After the restart."; })) << commentShown().toStdString();
    EXPECT_EQ(boxes.size(), 1u);
}

// The watch follows the open table: none for a table file, the new table's socket when
// another server table opens, and others' posts there arrive through it.
TEST_F(ServerClientsTest, WatchFollowsTheOpenTable) {
    MORVANE_REQUIRE_PG(cluster);
    std::string why;
    start(testutil::FreshTable(testutil::Backend::Server, dir.path().string(), &why));
    TServerWatch* watch = MainForm->ServerWatch;
    EXPECT_GE(watch->WatchedSocket(), 0);
    EXPECT_TRUE(watch->FallbackTimer->isActive());

    UnitData->OpenDatabase(dir.file("Local.DB"), false);
    RunIdle();
    EXPECT_EQ(watch->WatchedSocket(), -1);
    EXPECT_FALSE(watch->FallbackTimer->isActive());

    other.reset();
    open(testutil::FreshTable(testutil::Backend::Server, dir.path().string(), &why));
    clickRow(MainForm->MembersGrid, "Create");
    socketOnly();
    ASSERT_GE(watch->WatchedSocket(), 0);
    otherPosts("Create", "COMMENT", "On the second table.");
    EXPECT_TRUE(WaitFor([&] { return commentShown() == "On the second table."; })) << commentShown().toStdString();
    EXPECT_TRUE(boxes.empty());
}

// An edit whose post fails because the server is gone stays in the window: every way of
// closing the table or the window asks, and staying keeps the edit; once the server is back
// the edit is posted. Discarding it is what the user says, never what happens unasked.
TEST_F(ServerClientsTest, EditDuringARestartIsKeptAskedAboutAndPostedAfterTheReconnect) {
    MORVANE_REQUIRE_PG(shared);
    testutil::PgCluster own;
    start(own.Address("edited"));
    other.reset();
    int openDialogs = 0;
    TMainForm::SetDatabaseDialog([&](QWidget*, std::string& file, bool& ro) {
        ++openDialogs;
        file = dir.file("Other.DB");
        ro = false;
        return true;
    });
    TMainForm* f = MainForm;
    f->RecentDatabases->Add(dir.file("Other.DB"));
    f->UpdateRecentDatabaseMenu();
    clickRow(f->MembersGrid, "Create");
    typeComment(" Kept.");
    ASSERT_EQ(UnitData->ClassMembers.State(), tk::DataSetState::Edit);

    own.Stop();
    clickRow(f->MembersGrid, "Code");  // the post fails: said by the failing command, once
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(member(), "Create");
    EXPECT_EQ(commentShown(), "Makes an item. Kept.");
    EXPECT_EQ(state(), TServerWatch::LostText());
    MainForm->ExternalChangeTimerTimer();
    RunIdle();
    EXPECT_EQ(boxes.size(), 1u);

    const struct {
        const char* name;
        std::function<void()> run;
    } paths[] = {
        {"exit", [f] { f->ExitAction->trigger(); }},
        {"window close", [f] { f->close(); }},
        {"close database", [f] { f->CloseDatabaseAction->trigger(); }},
        {"recent list", [f] { f->RecentDatabaseActions[0]->trigger(); }},
        {"open dialog", [f] { f->OpenDatabaseAction->trigger(); }},
    };
    discard = false;
    for (const auto& p : paths) {
        SCOPED_TRACE(p.name);
        questions.clear();
        p.run();
        RunIdle();
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_TRUE(
            questions[0].startsWith(QString::fromUtf8("サーバーに接続できないため、編集中の変更を保存できません。")))
            << questions[0].toStdString();
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(UnitData->DatabaseFileName, address);
        EXPECT_EQ(UnitData->ClassMembers.State(), tk::DataSetState::Edit);
        EXPECT_EQ(commentShown(), "Makes an item. Kept.");
    }
    EXPECT_EQ(openDialogs, 0);
    EXPECT_EQ(boxes.size(), 1u);

    own.Start();
    ASSERT_TRUE(f->ServerWatch->TryReconnect());
    RunIdle();
    EXPECT_TRUE(state().startsWith(TServerWatch::BackText())) << state().toStdString();
    clickRow(f->MembersGrid, "Code");
    EXPECT_EQ(member(), "Code");
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(stored("Create", "COMMENT"), "Makes an item. Kept.");

    // Discarded when the user says so: the window closes, and the server keeps what it had.
    typeComment("Dropped.");
    own.Stop();
    discard = true;
    questions.clear();
    f->close();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_FALSE(f->isVisible());
    EndProgram();
    own.Start();
    EXPECT_EQ(stored("Code", "COMMENT"), "");
}

}  // namespace
