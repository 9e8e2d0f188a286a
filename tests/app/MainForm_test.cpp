#include "app/MainForm.h"

#include <filesystem>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <gtest/gtest.h>
#include <QAction>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/CommentEditor.h"
#include "app/Help.h"
#include "app/Startup.h"
#include "app/WindowContext.h"
#include "store/AbortForm.h"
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
#include "widgets/Panel.h"
#include "widgets/SplitPanel.h"

namespace {

using testutil::TempDir;
using tk::NavigateBtn;

struct Box {
    TMsgKind kind;
    QString text;
    TMsgButtons buttons;
    bool progressShown = false;  // the import's progress window was on the screen meanwhile
};

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSettingsFileOverride(dir.file("morvane.ini"));
        SetMessageDlgHandler([this](TMsgKind kind, const QString& text, TMsgButtons buttons) {
            boxes.push_back({kind, text, buttons, GetAbortForm()->isVisible()});
            return buttons == TMsgButtons::AbortIgnore ? answer : int(mrOk);
        });
        tk::SetConfirmHandler([](const QString&) { return true; });
        // A table named at the start that does not exist is created without asking.
        SetCreateTableQuestion([](QWidget*, const QString&) { return true; });
    }
    void TearDown() override {
        form.reset();
        if (MainForm) EndProgram();
        TMainForm::SetUnitFileDialog(nullptr);
        TMainForm::SetDatabaseDialog(nullptr);
        SetMessageDlgHandler(nullptr);
        tk::SetConfirmHandler(nullptr);
        SetCreateTableQuestion(nullptr);
        SetSettingsFileOverride("");
    }

    void start(const QStringList& args = {}) { StartProgram(args); }
    // The main window alone, without the rest of the program (no data module, no dialogs).
    TMainForm* create() {
        form = std::make_unique<TMainForm>();
        return form.get();
    }
    void showWindow(TMainForm* window = MainForm) {
        window->show();
        QApplication::setActiveWindow(window);
        RunIdle();
    }
    // "caption|shortcut" for each entry of a menu, "-" for a separator.
    static QStringList Entries(QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text() + "|" + a->shortcut().toString());
        return out;
    }
    std::string db(const std::string& name) { return dir.file(name); }
    // Opens a fresh table holding the fixture units through the import command.
    void openWithUnits(const std::vector<std::string>& units) {
        UnitData->OpenDatabase(db("UnitData.DB"), false);
        importUnits(units);
    }
    void importUnits(const std::vector<std::string>& units) {
        TMainForm::SetUnitFileDialog([units](QWidget*, std::vector<std::string>& files) {
            files.clear();
            for (const std::string& u : units) files.push_back(testutil::Fixture("app/" + u));
            return true;
        });
        MainForm->ImportMenuClick();
        RunIdle();  // the areas are enabled at the next idle update, as in the running program
    }
    int unitCount() { return UnitData->Units.RecordCount(); }
    bool hasRow(const std::string& unit, const std::string& name) {
        return UnitData->Declarations.Locate("UNIT;NAME", {unit, name}, tk::loCaseInsensitive);
    }
    // The settings file the window uses.
    std::unique_ptr<TMyIni> settings() {
        auto ini = std::make_unique<TMyIni>();
        ApplySettingsFile(*ini);
        return ini;
    }
    // Units Alpha, Gadget, Gamma, Logger, Stock; Stock holds TItem (members Create, with a
    // comment, and Code) and EOutOfStock (no members).
    void openStock(const std::string& name = "Stock.DB") {
        using testutil::DeclRow;
        std::vector<DeclRow> rows;
        for (const char* u : {"Alpha", "Gadget", "Gamma", "Logger", "Stock"}) rows.push_back({u, "Unit", u, "", ""});
        rows.push_back({"TItem", "Class", "Stock", "", "", "TItem = class"});
        rows.push_back({"EOutOfStock", "Class", "Stock", "", "", "EOutOfStock = class(Exception)"});
        rows.push_back({"Create", "Constructor", "Stock", "TItem", "Public", "constructor Create;", "Makes an item."});
        rows.push_back({"Code", "Property", "Stock", "TItem", "Public", "property Code: string;"});
        testutil::FillDeclarations(*UnitData, db(name), rows);
        RunIdle();
    }
    // The first row of the grid whose first column shows `text`, -1 when none.
    static int rowOf(tk::DBGrid* grid, const QString& text) {
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, 0).data().toString() == text) return r;
        return -1;
    }
    static void clickCell(tk::DBGrid* grid, int row, int column = 0) {
        const QModelIndex index = grid->model()->index(row, column);
        ASSERT_TRUE(index.isValid()) << grid->objectName().toStdString() << " row " << row;
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    }
    static void clickRow(tk::DBGrid* grid, const QString& text) { clickCell(grid, rowOf(grid, text)); }
    QString commentShown() { return MainForm->CommentArea->Editor()->toPlainText(); }
    // Types at the end of the comment editor.
    void typeComment(const QString& text) {
        QWidget* editor = MainForm->CommentEditor();
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
    }
    // A column of the row `name` as stored, read through a data module of its own.
    std::string stored(const std::string& file, const std::string& name, const std::string& column) {
        TUnitData probe;
        probe.OpenDatabase(db(file), false);
        if (!probe.Declarations.Locate("NAME", {name})) return "<no row>";
        return probe.Declarations.FieldByName(column).AsString();
    }
    QColor barColor(TPanel* bar) { return bar->Color(); }
    QColor labelColor(QLabel* label) { return label->palette().color(QPalette::Active, QPalette::WindowText); }

    TempDir dir;
    std::vector<Box> boxes;
    int answer = mrIgnore;
    std::unique_ptr<TMainForm> form;  // made by create()
};

// --- The window as designed ------------------------------------------------------------

TEST_F(MainFormTest, MenusCaptionsShortcutsAndHintsAsDesigned) {
    TMainForm* f = create();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Morvane"));

    QStringList bar;
    for (QAction* a : f->menuBar()->actions()) bar << a->text();
    EXPECT_EQ(bar, (QStringList{U("ファイル(&F)"), U("オプション(&V)"), U("書式(&T)"), U("検索(&S)"),
                                U("表示(&D)"), U("ヘルプ(&H)")}));
    EXPECT_EQ(Entries(f->FileMenu),
              (QStringList{U("データベースを開く(&O)...|Ctrl+O"),
                           U("サーバーのデータベースを開く(&S)...|Ctrl+Shift+O"), U("最近開いたデータベース(&L)|"),
                           U("データベースを閉じる(&C)|"), "-", U("ユニット読込み(&A)...|Ctrl+A"),
                           U("レポート(&R)...|"), "-", U("終了(&X)|")}));
    EXPECT_EQ(Entries(f->OptionMenu), (QStringList{U("コメントにリッチテキストを使う|"),
                                                   U("起動時に直前のデータベースを開く|"), U("ユニット取り込み...|")}));
    EXPECT_TRUE(f->CommentAsRichText->isCheckable() && !f->CommentAsRichText->isChecked());
    EXPECT_TRUE(f->AutoLoadLastData->isCheckable() && !f->AutoLoadLastData->isChecked());
    EXPECT_EQ(Entries(f->FormatMenu), (QStringList{U("フォント(&F)...|Ctrl+F")}));
    EXPECT_EQ(Entries(f->HelpMenu), (QStringList{U("目次(&C)...|F1"), U("バージョン情報(&A)...|")}));
    ASSERT_EQ(f->RecentDatabaseMenu->actions().size(), 5);
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(f->RecentDatabaseActions[n]->objectName(), QStringLiteral("RecentDatabase%1").arg(n));
        EXPECT_EQ(f->RecentDatabaseActions[n]->text(), QStringLiteral("History"));
        EXPECT_FALSE(f->RecentDatabaseActions[n]->isVisible());
    }
    EXPECT_EQ(Entries(f->GridMenu),
              (QStringList{"Add New Unit(&A)|Ins", "Delete(&D)|Del", "-", "Toggle Visible(&T)|Ctrl+T", "-",
                           "First(&F)|Home", "Prior(&P)|Up", "Next(&N)|Down", "Last(&L)|End"}));

    EXPECT_EQ(f->UnitsLabel->text(), U("ユニット一覧(&U)"));
    EXPECT_EQ(f->ClassesLabel->text(), U("クラス一覧(&C)"));
    EXPECT_EQ(f->MembersLabel->text(), U("メンバ一覧(&M)"));
    EXPECT_EQ(f->ItemLabel->text(), U("アイテム(&I) :"));
    EXPECT_EQ(f->UnitsLabel->buddy(), f->UnitsGrid);
    EXPECT_EQ(f->ItemLabel->buddy(), f->CommentEditor());

    struct Navi {
        tk::DBNavigator* navi;
        std::vector<NavigateBtn> buttons;
        QStringList hints;
    } navis[] = {
        {f->UnitsNavi,
         {NavigateBtn::First, NavigateBtn::Prior, NavigateBtn::Next, NavigateBtn::Last, NavigateBtn::Insert,
          NavigateBtn::Delete},
         {U("先頭へ"), U("前へ"), U("次へ"), U("最後へ"), U("ユニットの読込み"), U("ユニットを削除")}},
        {f->ClassesNavi,
         {NavigateBtn::First, NavigateBtn::Prior, NavigateBtn::Next, NavigateBtn::Last, NavigateBtn::Delete},
         {U("先頭へ"), U("前へ"), U("次へ"), U("最後へ"), U("クラスを削除")}},
        {f->MembersNavi,
         {NavigateBtn::First, NavigateBtn::Prior, NavigateBtn::Next, NavigateBtn::Last, NavigateBtn::Delete},
         {U("先頭へ"), U("前へ"), U("次へ"), U("最後へ"), U("メンバを削除")}},
    };
    for (const Navi& n : navis) {
        SCOPED_TRACE(n.navi->objectName().toStdString());
        EXPECT_EQ(n.navi->VisibleButtons(), n.buttons);
        QStringList hints;
        for (NavigateBtn b : n.buttons) hints << n.navi->Hint(b);
        EXPECT_EQ(hints, n.hints);
        // Square buttons: a navigator is as wide as the buttons it shows times its height.
        EXPECT_EQ(n.navi->width(), static_cast<int>(n.buttons.size()) * n.navi->height());
    }

    // Field and width of each column; "*" where the design leaves the toolkit's default width.
    auto columns = [](tk::DBGrid* g, int designed) {
        QStringList out;
        int i = 0;
        for (const tk::DBGridColumn& c : g->Columns())
            out << QString::fromStdString(c.fieldName) + " " +
                       (i++ < designed ? QStringLiteral("*") : QString::number(c.width));
        return out.join(',').toStdString();
    };
    EXPECT_EQ(columns(f->UnitsGrid, 0), "NAME 200,CREATED 80");
    EXPECT_EQ(columns(f->ClassesGrid, 0), "DisplayName 200,CREATED 83");
    // The member list's dates are as wide as a whole date, at least as designed (70, 71).
    const int date = f->MembersGrid->Columns()[3].width;
    EXPECT_GE(date, 71);
    EXPECT_EQ(columns(f->MembersGrid, 3),
              "DisplayName *,TYPE *,ACCESS *,MODIFIED " + std::to_string(date) + ",CREATED " + std::to_string(date));
}

// --- Start-up --------------------------------------------------------------------------

TEST_F(MainFormTest, OpensASingleDbArgumentBeforeTheWindowShows) {
    struct Case {
        QStringList args;
        bool opens;
    } cases[] = {
        {{QString::fromStdString(db("Units.DB"))}, true},
        {{QString::fromStdString(db("Units.db"))}, true},
        {{QString::fromStdString(db("Units.Db"))}, true},
        {{QString::fromStdString(db("a.DB")), QString::fromStdString(db("b.DB"))}, false},
        {{QString::fromStdString(db("notes.txt"))}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        start(c.args);
        ASSERT_NE(UnitData, nullptr);
        EXPECT_FALSE(MainForm->isVisible());
        EXPECT_EQ(UnitData->Declarations.Active(), c.opens) << c.args.join(' ').toStdString();
        if (c.opens) EXPECT_EQ(UnitData->DatabaseFileName, c.args.front().toStdString());
        // A table named on the command line is not a recent one.
        EXPECT_EQ(MainForm->RecentDatabases->Count(), 0);
        EXPECT_EQ(ApplicationTitle(), QStringLiteral("Morvane"));
        EXPECT_EQ(HelpFile(), QStringLiteral("Morvane.hlp"));
        EndProgram();
    }
}

TEST_F(MainFormTest, FailingStartTableIsShownAndTheProgramGoesOn) {
    start({QString::fromStdString(dir.file("missing-folder/Units.DB"))});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TMsgKind::Error);
    EXPECT_FALSE(UnitData->Declarations.Active());
    showWindow();
    EXPECT_FALSE(MainForm->ImportAction->isEnabled());
}

TEST_F(MainFormTest, DefaultHandlerShowsTheMessageAndCarriesOn) {
    const std::string message = tk::Utf8ToCp932("ファイルがありません");
    EXPECT_FALSE(Guarded([&] { throw tk::Exception(message); }));
    EXPECT_FALSE(Guarded([] { throw std::runtime_error("plain failure"); }));
    EXPECT_TRUE(Guarded([] {}));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].kind, TMsgKind::Error);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("ファイルがありません"));
    EXPECT_EQ(boxes[1].text, QStringLiteral("plain failure"));
}

// --- Idle update: the three states ----------------------------------------------------------

TEST_F(MainFormTest, IdleUpdateFollowsTheTableStateAndTheFocus) {
    start();
    showWindow();
    TMainForm* f = MainForm;
    auto areasEnabled = [f] {
        return f->UnitsArea->isEnabled() && f->ClassesArea->isEnabled() && f->MembersArea->isEnabled() &&
               f->ItemArea->isEnabled() && f->CommentPanel->isEnabled();
    };

    // No table.
    EXPECT_FALSE(f->ImportAction->isEnabled());
    EXPECT_FALSE(f->ReportAction->isEnabled());
    EXPECT_FALSE(f->CloseDatabaseAction->isEnabled());
    EXPECT_FALSE(f->UnitsArea->isEnabled() || f->ClassesArea->isEnabled() || f->MembersArea->isEnabled() ||
                 f->ItemArea->isEnabled() || f->CommentPanel->isEnabled());
    EXPECT_EQ(f->TextColor(), TMainForm::GrayTextColor());
    for (auto [bar, label] : {std::pair{f->UnitsTitleBar, f->UnitsLabel},
                              {f->ClassesTitleBar, f->ClassesLabel},
                              {f->MembersTitleBar, f->MembersLabel},
                              {f->ItemTitleBar, f->ItemLabel}}) {
        EXPECT_EQ(barColor(bar), TMainForm::InactiveCaptionColor());
        EXPECT_EQ(labelColor(label), TMainForm::GrayTextColor());
    }

    // An open table: everything enabled, the focused list's bar active.
    openWithUnits({"Alpha.pas"});
    f->ClassesGrid->setFocus();
    RunIdle();
    EXPECT_TRUE(f->ImportAction->isEnabled() && f->ReportAction->isEnabled() && f->CloseDatabaseAction->isEnabled());
    EXPECT_TRUE(areasEnabled());
    EXPECT_EQ(f->TextColor(), TMainForm::WindowTextColor());
    EXPECT_EQ(barColor(f->ClassesTitleBar), TMainForm::ActiveCaptionColor());
    EXPECT_EQ(labelColor(f->ClassesLabel), TMainForm::ActiveCaptionTextColor());
    for (auto [bar, label] : {std::pair{f->UnitsTitleBar, f->UnitsLabel},
                              {f->MembersTitleBar, f->MembersLabel},
                              {f->ItemTitleBar, f->ItemLabel}}) {
        EXPECT_EQ(barColor(bar), TMainForm::InactiveCaptionColor());
        EXPECT_EQ(labelColor(label), TMainForm::InactiveCaptionTextColor());
    }
    f->DeclarationMemo->setFocus();
    RunIdle();
    EXPECT_EQ(barColor(f->ItemTitleBar), TMainForm::ActiveCaptionColor());
    EXPECT_EQ(barColor(f->ClassesTitleBar), TMainForm::InactiveCaptionColor());
    EXPECT_TRUE(f->UnitsNavi->Button(NavigateBtn::Delete)->isEnabled());

    // Read-only: the areas stay enabled, nothing can be changed.
    UnitData->OpenDatabase(db("UnitData.DB"), true);
    RunIdle();
    EXPECT_TRUE(areasEnabled());
    EXPECT_TRUE(f->ImportAction->isEnabled());
    EXPECT_FALSE(f->UnitsNavi->Button(NavigateBtn::Delete)->isEnabled());
    EXPECT_TRUE(f->DeclarationMemo->isReadOnly());

    // Closing returns to the first state at the next idle update.
    f->CloseDatabaseMenuClick();
    RunIdle();
    EXPECT_FALSE(f->ImportAction->isEnabled());
    EXPECT_EQ(f->TextColor(), TMainForm::GrayTextColor());
    EXPECT_EQ(labelColor(f->ItemLabel), TMainForm::GrayTextColor());
}

// --- Databases and the recent list ----------------------------------------------------------

TEST_F(MainFormTest, RecentListKeepsTheFiveLatestTables) {
    start();
    showWindow();
    std::vector<std::string> names;
    for (int i = 1; i <= 6; ++i) names.push_back(db("T" + std::to_string(i) + ".DB"));
    std::string next;
    bool readOnly = false;
    TMainForm::SetDatabaseDialog([&](QWidget*, std::string& file, bool& ro) {
        file = next;
        ro = readOnly;
        return true;
    });
    for (const std::string& n : names) {
        next = n;
        MainForm->OpenDatabaseMenuClick();
    }
    EXPECT_EQ(UnitData->DatabaseFileName, names[5]);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(MainForm->RecentDatabaseActions[i]->isVisible());
        EXPECT_EQ(MainForm->RecentDatabaseActions[i]->text(),
                  QStringLiteral("&%1 : ").arg(i + 1) + QString::fromStdString(names[5 - i]));
    }

    // Opening one again moves it to the top without a second entry; the recent item does the same.
    next = names[3];
    MainForm->OpenDatabaseMenuClick();
    EXPECT_EQ(MainForm->RecentDatabaseActions[0]->text(), QStringLiteral("&1 : ") + QString::fromStdString(names[3]));
    EXPECT_EQ(MainForm->RecentDatabases->Count(), 5);
    MainForm->RecentDatabaseClick(MainForm->RecentDatabaseActions[4]);
    EXPECT_EQ(UnitData->DatabaseFileName, names[1]);
    EXPECT_FALSE(UnitData->Declarations.ReadOnly());
    EXPECT_EQ(MainForm->RecentDatabaseActions[0]->text(), QStringLiteral("&1 : ") + QString::fromStdString(names[1]));

    // The read-only box reaches the table; a cancelled dialog changes nothing.
    next = names[0];
    readOnly = true;
    MainForm->OpenDatabaseMenuClick();
    EXPECT_TRUE(UnitData->Declarations.ReadOnly());
    TMainForm::SetDatabaseDialog([](QWidget*, std::string&, bool&) { return false; });
    MainForm->OpenDatabaseMenuClick();
    EXPECT_EQ(UnitData->DatabaseFileName, names[0]);

    // A table that fails to open is not added.
    TMainForm::SetDatabaseDialog([&](QWidget*, std::string& file, bool& ro) {
        file = dir.file("no-such-folder/X.DB");
        ro = false;
        return true;
    });
    EXPECT_THROW(MainForm->OpenDatabaseMenuClick(), tk::Exception);
    EXPECT_EQ(MainForm->RecentDatabaseActions[0]->text(), QStringLiteral("&1 : ") + QString::fromStdString(names[0]));
}

// --- Import through the navigator -------------------------------------------------------------

TEST_F(MainFormTest, InsertButtonImportsAndIgnoreGoesOnAfterAFailingFile) {
    start({QString::fromStdString(db("UnitData.DB"))});
    showWindow();
    int dialogRuns = 0;
    TMainForm::SetUnitFileDialog([&](QWidget*, std::vector<std::string>& files) {
        ++dialogRuns;
        files = {testutil::Fixture("app/Alpha.pas"), testutil::Fixture("app/Broken.pas"),
                 testutil::Fixture("app/Gamma.pas")};
        return true;
    });
    answer = mrIgnore;
    int stepsAfterBox = 0, stepsAfterBoxShown = 0;
    long long now = 0;
    GetAbortForm()->SetClock([&] {
        if (!boxes.empty()) {
            ++stepsAfterBox;
            stepsAfterBoxShown += GetAbortForm()->isVisible() && !MainForm->isEnabled();
        }
        return now += TAbortForm::RepaintIntervalMs;
    });
    MainForm->UnitsNavi->Button(NavigateBtn::Insert)->click();
    EXPECT_EQ(dialogRuns, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].buttons, TMsgButtons::AbortIgnore);
    // The file on the first line, the parser's message as it is; the progress window, which
    // stays on top of everything, is out of the way while the box is open, and back afterwards.
    EXPECT_EQ(boxes[0].text.toStdString(), testutil::Fixture("app/Broken.pas") + "\nSyntax Error near Line 6.");
    EXPECT_FALSE(boxes[0].progressShown);
    EXPECT_GT(stepsAfterBox, 0);  // Gamma's records, with the progress window shown again
    EXPECT_EQ(stepsAfterBoxShown, stepsAfterBox);
    GetAbortForm()->SetClock(nullptr);
    EXPECT_TRUE(hasRow("Broken", "V"));  // stored before the error
    EXPECT_TRUE(hasRow("Gamma", "G"));
    EXPECT_EQ(unitCount(), 3);
    EXPECT_EQ(UnitData->Units.State(), tk::DataSetState::Browse);  // no empty inserted row
    EXPECT_FALSE(UnitData->Importing);
    EXPECT_FALSE(GetAbortForm()->isVisible());
    EXPECT_TRUE(MainForm->isEnabled());

    // The Ins key in the unit list runs the same command.
    MainForm->UnitsGrid->setFocus();
    QTest::keyClick(MainForm->UnitsGrid, Qt::Key_Insert);
    EXPECT_EQ(dialogRuns, 2);
    EXPECT_EQ(UnitData->Units.State(), tk::DataSetState::Browse);
    EXPECT_EQ(unitCount(), 3);
}

// The unit file dialog itself: several existing files, the name box starting with the patterns.
TEST_F(MainFormTest, UnitFileDialogStartsWithBothPatternsInTheNameBox) {
    start({QString::fromStdString(db("UnitData.DB"))});
    showWindow();
    QString name, filter, suffix;
    bool seen = false, existingFiles = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        seen = true;
        if (auto* edit = d->findChild<QLineEdit*>("fileNameEdit")) name = edit->text();
        filter = d->selectedNameFilter();
        suffix = d->defaultSuffix();
        existingFiles = d->fileMode() == QFileDialog::ExistingFiles;
        d->reject();
    });
    MainForm->ImportMenuClick();
    ASSERT_TRUE(seen);
    EXPECT_EQ(name, QStringLiteral("*.pas;*.int"));
    EXPECT_EQ(filter, QStringLiteral("Pascal Interface Files (*.pas *.int)"));
    EXPECT_EQ(suffix, QStringLiteral("pas"));
    EXPECT_TRUE(existingFiles);
    EXPECT_EQ(unitCount(), 0);  // cancelled: nothing imported
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainFormTest, AbortStopsTheImportAndCancelEndsItWithoutABox) {
    start({QString::fromStdString(db("UnitData.DB"))});
    showWindow();
    answer = mrAbort;
    importUnits({"Broken.pas", "Gamma.pas"});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(hasRow("Broken", "V"));
    EXPECT_FALSE(hasRow("Gamma", "G"));

    // Cancel pressed while the first record is stored ends the whole import without a box.
    boxes.clear();
    QMetaObject::invokeMethod(GetAbortForm()->CancelBtn, "click", Qt::QueuedConnection);
    importUnits({"Gamma.pas", "Alpha.pas"});
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(hasRow("Alpha", "TBase"));
    EXPECT_FALSE(GetAbortForm()->isVisible());
    EXPECT_TRUE(MainForm->isEnabled());

    // A missing file ends the whole import and reaches the caller (the default handler).
    TMainForm::SetUnitFileDialog([&](QWidget*, std::vector<std::string>& files) {
        files = {dir.file("gone.pas")};
        return true;
    });
    try {
        MainForm->ImportMenuClick();
        ADD_FAILURE() << "no failure";
    } catch (const tk::Exception& e) {
        EXPECT_EQ(e.Message(), "File not found.");
    }
    EXPECT_FALSE(UnitData->Importing);
    EXPECT_FALSE(GetAbortForm()->isVisible());
}

// --- Browsing -------------------------------------------------------------------------------

TEST_F(MainFormTest, DoubleClickRoundTripBetweenClassesAndMembers) {
    start();
    showWindow();
    openWithUnits({"Alpha.pas"});
    TUnitData& d = *UnitData;
    ASSERT_TRUE(d.ClassNames.Locate("NAME", {"TDerived"}));
    EXPECT_EQ(d.ClassMembers.RecordCount(), 1);  // Count; the private FCount is below the default limit

    // The class's own row appears among the unit's top-level declarations.
    MainForm->ClassesGridDblClick(MainForm->ClassesGrid);
    EXPECT_EQ(d.ClassNames.FieldByName("TYPE").AsString(), "Unit");
    EXPECT_EQ(d.ClassMembers.FieldByName("NAME").AsString(), "TDerived");
    EXPECT_EQ(MainForm->ItemNameText->text().contains(QStringLiteral("TDerived")), true);

    // Double-clicking that row brings the class back with its members.
    MainForm->MembersGridDblClick();
    EXPECT_EQ(d.ClassNames.FieldByName("NAME").AsString(), "TDerived");
    EXPECT_EQ(d.ClassMembers.FieldByName("NAME").AsString(), "Count");

    // A unit's own row, from the unit list.
    MainForm->ClassesGridDblClick(MainForm->UnitsGrid);
    EXPECT_EQ(d.ClassMembers.FieldByName("NAME").AsString(), "Alpha");
    EXPECT_EQ(d.ClassMembers.FieldByName("TYPE").AsString(), "Unit");

    // A member that is no class: nothing changes.
    ASSERT_TRUE(d.ClassMembers.Locate("NAME", {"Hello"}));
    MainForm->MembersGridDblClick();
    EXPECT_EQ(d.ClassNames.FieldByName("TYPE").AsString(), "Unit");
    EXPECT_EQ(d.ClassMembers.FieldByName("NAME").AsString(), "Hello");
}

TEST_F(MainFormTest, QuestionMarkShowsTheAncestorWhenStored) {
    start();
    showWindow();
    openWithUnits({"Alpha.pas"});
    MainForm->ClassesGrid->setFocus();
    ASSERT_TRUE(UnitData->ClassNames.Locate("NAME", {"TDerived"}));
    QTest::keyClicks(MainForm->ClassesGrid, QStringLiteral("?"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TMsgKind::Information);
    EXPECT_EQ(boxes[0].text, QStringLiteral("TBase"));

    // TObject is not in the table: no box, and the key is consumed all the same.
    ASSERT_TRUE(UnitData->ClassNames.Locate("NAME", {"TBase"}));
    QChar key = QLatin1Char('?');
    MainForm->ClassesGridKeyPress(key);
    EXPECT_TRUE(key.isNull());
    EXPECT_EQ(boxes.size(), 1u);
    QChar other = QLatin1Char('x');
    MainForm->ClassesGridKeyPress(other);
    EXPECT_EQ(other, QLatin1Char('x'));
}

TEST_F(MainFormTest, GridMenuKeysPressTheNavigatorOfTheFocusedGrid) {
    start();
    showWindow();
    openWithUnits({"Alpha.pas", "Gamma.pas"});
    UnitData->Units.First();
    MainForm->UnitsGrid->setFocus();
    QTest::keyClick(MainForm->UnitsGrid, Qt::Key_End);
    EXPECT_EQ(UnitData->Units.FieldByName("NAME").AsString(), "Gamma");
    QTest::keyClick(MainForm->UnitsGrid, Qt::Key_Up);
    EXPECT_EQ(UnitData->Units.FieldByName("NAME").AsString(), "Alpha");
    EXPECT_EQ(MainForm->focusWidget(), MainForm->UnitsGrid);  // the navigator gave the focus back

    MainForm->GridMenuPopup();
    EXPECT_TRUE(MainForm->AddNewUnitAction->isVisible());
    MainForm->MembersGrid->setFocus();
    MainForm->GridMenuPopup();
    EXPECT_FALSE(MainForm->AddNewUnitAction->isVisible());
    EXPECT_FALSE(MainForm->ToggleVisibleAction->isVisible());
    EXPECT_TRUE(MainForm->DeleteAction->isVisible());

    // Del in the member list deletes through the navigator (confirmation answered OK).
    const int before = UnitData->ClassMembers.RecordCount();
    QTest::keyClick(MainForm->MembersGrid, Qt::Key_Delete);
    EXPECT_EQ(UnitData->ClassMembers.RecordCount(), before - 1);

    MainForm->DeclarationMemo->setFocus();
    try {
        MainForm->GridMenuEntryClick(MainForm->FirstAction);
        ADD_FAILURE() << "no failure";
    } catch (const tk::Exception& e) {
        EXPECT_EQ(e.Message(), "???");
    }
}

// --- Options, help --------------------------------------------------------------------------

TEST_F(MainFormTest, RichTextWarningOnlyWhenSwitchedOnAndHelpShowsContents) {
    start();
    showWindow();
    MainForm->CommentAsRichTextClick();
    EXPECT_TRUE(MainForm->CommentAsRichText->isChecked());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TMsgKind::Warning);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("リッチテキストに対応していないレポート形式もあります。"));
    MainForm->CommentAsRichText->trigger();  // the menu path flips once as well
    EXPECT_FALSE(MainForm->CommentAsRichText->isChecked());
    EXPECT_EQ(boxes.size(), 1u);
    RunIdle();
    EXPECT_FALSE(MainForm->FormatMenu->menuAction()->isVisible());
    EXPECT_FALSE(MainForm->FontAction->isEnabled());

    MainForm->HelpContentsMenuClick();
    QWidget* help = HelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    auto* browser = help->findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->toPlainText().contains(QString::fromUtf8("目次")));
    help->close();
}

TEST_F(MainFormTest, ExitEndsTheProgramWhileTheHelpWindowIsOpen) {
    create();
    showWindow(form.get());
    form->HelpContentsMenuClick();
    ASSERT_TRUE(HelpWindow() && HelpWindow()->isVisible());
    QEventLoop loop;
    QMetaObject::invokeMethod(
        form.get(),
        [&] {
            form->ExitMenuClick();
            // Runs only when closing the main window left the loop running.
            QMetaObject::invokeMethod(
                &loop, [&] { loop.exit(1); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    EXPECT_EQ(loop.exec(), 0);
    EXPECT_FALSE(form->isVisible());
    HelpWindow()->close();
}

// --- Layout and options persistence -----------------------------------------------------------

TEST_F(MainFormTest, ColumnsSplitsAndOptionsComeBackAfterARestart) {
    start();
    showWindow();
    MainForm->MembersGrid->horizontalHeader()->moveSection(4, 0);  // CREATED to the front
    MainForm->UnitsGrid->horizontalHeader()->resizeSection(0, 150);
    MainForm->UnitsArea->resize(250, MainForm->UnitsArea->height());
    MainForm->UpperSplit->Realign();
    MainForm->AutoLoadLastDataClick();
    EndProgram();

    auto ini = settings();
    EXPECT_EQ(ini->ReadString("MembersGrid", "Name0", ""), "CREATED");
    EXPECT_EQ(ini->ReadString("MembersGrid", "Name1", ""), "DisplayName");
    EXPECT_EQ(ini->ReadString("UnitsGrid", "Width0", ""), "150");
    EXPECT_EQ(ini->ReadString("MainForm", "UprLeft", ""), "250");
    EXPECT_EQ(ini->ReadString("Options", "AutoLoadLastData", ""), "1");
    EXPECT_EQ(ini->ReadString("Options", "CommentAsRichText", ""), "0");
    EXPECT_EQ(ini->ReadString("MembersGrid", "Name5", "none"), "none");  // only the designed positions

    start();
    showWindow();
    const std::vector<tk::DBGridColumn> cols = MainForm->MembersGrid->Columns();
    ASSERT_EQ(cols.size(), 5u);
    EXPECT_EQ(cols[0].fieldName, "CREATED");
    EXPECT_EQ(std::to_string(cols[0].width), ini->ReadString("MembersGrid", "Width0", ""));
    EXPECT_EQ(cols[1].fieldName, "DisplayName");
    EXPECT_EQ(MainForm->UnitsGrid->Columns()[0].width, 150);
    EXPECT_EQ(MainForm->UnitsArea->width(), 250);
    EXPECT_TRUE(MainForm->AutoLoadLastData->isChecked());
    EXPECT_TRUE(MainForm->FirstShowDone());
}

TEST_F(MainFormTest, ReopensTheLatestTableUnlessOneWasNamed) {
    {
        auto ini = settings();
        ini->WriteBool("Options", "AutoLoadLastData", true);
        TRecentHistory history;
        history.SetIni(ini.get());
        history.SetSection("Database");
        history.SetMaxCount(5);
        for (const char* n : {"Old.DB", "Mid.DB", "Last.DB"}) history.Add(db(n));
    }
    start();
    showWindow();
    EXPECT_EQ(UnitData->DatabaseFileName, db("Last.DB"));
    EXPECT_TRUE(UnitData->Declarations.Active());
    EXPECT_EQ(MainForm->RecentDatabases->Count(), 3);
    EndProgram();

    start({QString::fromStdString(db("Named.DB"))});
    showWindow();
    EXPECT_EQ(UnitData->DatabaseFileName, db("Named.DB"));
    EndProgram();

    // A second show in the same run restores the layout but reopens nothing.
    start();
    showWindow();
    UnitData->SetTablesActive(false);
    MainForm->hide();
    MainForm->show();
    EXPECT_FALSE(UnitData->Declarations.Active());
}

TEST_F(MainFormTest, NothingReopenedWithAnEmptyRecentList) {
    settings()->WriteBool("Options", "AutoLoadLastData", true);
    start();
    showWindow();
    EXPECT_FALSE(UnitData->Declarations.Active());
    EXPECT_TRUE(MainForm->AutoLoadLastData->isChecked());
}

TEST_F(MainFormTest, BadStoredValueIsShownAndTheOptionsAreTriedAgain) {
    auto ini = settings();
    ini->WriteString("MainForm", "Upr", "tall");
    ini->WriteBool("Options", "AutoLoadLastData", true);
    start();
    showWindow();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TMsgKind::Error);
    EXPECT_FALSE(MainForm->FirstShowDone());
    EXPECT_FALSE(MainForm->AutoLoadLastData->isChecked());

    MainForm->hide();  // writes the current layout and options back
    ini->WriteString("MainForm", "Upr", "150");
    ini->WriteBool("Options", "AutoLoadLastData", true);
    MainForm->show();
    EXPECT_TRUE(MainForm->FirstShowDone());
    EXPECT_TRUE(MainForm->AutoLoadLastData->isChecked());
    EXPECT_EQ(MainForm->UpperSplit->height(), 150);
}

}  // namespace

namespace {

// The comment area follows the option at the idle update: in rich-text mode with the focus in
// the editor its toolbars and the format menu are enabled, and an edited comment is stored as RTF.
TEST_F(MainFormTest, CommentAreaFollowsTheRichTextOption) {
    start();
    showWindow();
    openWithUnits({"Alpha.pas"});
    TUnitData& d = *UnitData;
    MainForm->CommentAsRichTextClick();
    QWidget* editor = MainForm->CommentEditor();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    RunIdle();
    ASSERT_EQ(MainForm->focusWidget(), editor);
    EXPECT_TRUE(MainForm->FormatMenu->menuAction()->isVisible());
    EXPECT_TRUE(MainForm->FontAction->isEnabled());
    EXPECT_TRUE(MainForm->CommentArea->CharacterToolbar->isVisibleTo(MainForm));

    d.ClassNames.Last();  // the unit's own row: the members list holds its top-level declarations
    ASSERT_TRUE(d.ClassMembers.Locate("NAME", {"Hello"}));
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("rich words"));
    MainForm->UnitsGrid->setFocus();  // leaving the editor writes the comment back
    d.ClassMembers.CheckBrowseMode();
    ASSERT_TRUE(d.ClassMembers.Locate("NAME", {"Hello"}));
    const std::string stored = d.ClassMembers.FieldByName("COMMENT").AsString();
    EXPECT_EQ(stored.rfind("{\\rtf", 0), 0u) << stored;
    EXPECT_NE(stored.find("rich words"), std::string::npos);

    // Back in plain mode the toolbars go and the stored RTF shows as its source.
    MainForm->CommentAsRichTextClick();
    RunIdle();
    EXPECT_FALSE(MainForm->CommentArea->CharacterToolbar->isVisibleTo(MainForm));
    EXPECT_FALSE(MainForm->FontAction->isEnabled());
}

}  // namespace

namespace {

// --- What the user wrote is kept -------------------------------------------------------------

// A class with members, one without, then the first again: the first member is shown with its
// own declaration and comment, and what is typed into the comment goes into that row only.
TEST_F(MainFormTest, MemberAfterAnEmptyClassShowsAndKeepsItsOwnComment) {
    for (const QString& typed : {QString(), QStringLiteral(" Typed.")}) {
        SCOPED_TRACE(typed.toStdString());
        start();
        showWindow();
        openStock();
        TMainForm* f = MainForm;
        clickRow(f->UnitsGrid, "Stock");
        clickRow(f->ClassesGrid, "TItem");
        ASSERT_EQ(UnitData->ClassMembers.RecordCount(), 2);
        clickRow(f->ClassesGrid, "EOutOfStock");
        ASSERT_EQ(UnitData->ClassMembers.RecordCount(), 0);
        clickRow(f->ClassesGrid, "TItem");

        EXPECT_EQ(f->MembersGrid->IndicatorRow(), 0);
        EXPECT_EQ(f->MembersGrid->model()->index(0, 0).data().toString(), "Create");
        EXPECT_EQ(f->ItemNameText->text(), "Create");
        EXPECT_EQ(f->DeclarationMemo->toPlainText(), "constructor Create;");
        EXPECT_EQ(commentShown(), "Makes an item.");

        if (!typed.isEmpty()) typeComment(typed);
        clickRow(f->MembersGrid, "Code");
        EXPECT_EQ(UnitData->ClassMembers.FieldByName("NAME").AsString(), "Code");
        EXPECT_EQ(stored("Stock.DB", "Create", "COMMENT"), "Makes an item." + typed.toStdString());
        EXPECT_EQ(stored("Stock.DB", "Create", "DECLARATION"), "constructor Create;");
        EXPECT_EQ(stored("Stock.DB", "Code", "COMMENT"), "");
        EXPECT_TRUE(boxes.empty());
        EndProgram();
        std::filesystem::remove(db("Stock.DB"));
    }
}

// Every way of closing the table posts the pending edit of the item area and the comment; a
// post that fails is shown and leaves the program, the table and the edit as they were, so
// that trying again after the cause is gone stores it.
TEST_F(MainFormTest, PendingEditIsPostedByEveryClosePathOrKeptWhenThePostFails) {
    enum class Path { Exit, WindowClose, CloseDatabase, RecentList, OpenDialog };
    const struct {
        Path path;
        const char* name;
    } cases[] = {{Path::Exit, "Exit"},
                 {Path::WindowClose, "window close"},
                 {Path::CloseDatabase, "close database"},
                 {Path::RecentList, "recent list"},
                 {Path::OpenDialog, "open dialog"}};
    TMainForm::SetDatabaseDialog([this](QWidget*, std::string& file, bool& ro) {
        file = db("Other.DB");
        ro = false;
        return true;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        showWindow();
        TMainForm* f = MainForm;
        f->RecentDatabases->Add(db("Other.DB"));
        f->UpdateRecentDatabaseMenu();
        openStock();
        clickRow(f->UnitsGrid, "Stock");
        clickRow(f->ClassesGrid, "TItem");
        ASSERT_EQ(UnitData->ClassMembers.FieldByName("NAME").AsString(), "Create");
        f->ImportantCheckBox->click();
        typeComment(" Kept.");
        ASSERT_EQ(UnitData->ClassMembers.State(), tk::DataSetState::Edit);

        auto run = [&] {
            switch (c.path) {
            case Path::Exit: f->ExitAction->trigger(); break;
            case Path::WindowClose: f->close(); break;
            case Path::CloseDatabase: f->CloseDatabaseAction->trigger(); break;
            case Path::RecentList: f->RecentDatabaseActions[0]->trigger(); break;
            case Path::OpenDialog: f->OpenDatabaseAction->trigger(); break;
            }
        };

        // The post fails (a full disk, a refused rule): shown, and nothing closes.
        const auto rule = UnitData->ClassMembers.BeforePost;
        UnitData->ClassMembers.BeforePost = [](tk::Table&) { throw tk::Exception("refused by the disk"); };
        run();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, TMsgKind::Error);
        EXPECT_EQ(boxes[0].text, QStringLiteral("refused by the disk"));
        EXPECT_TRUE(f->isVisible());
        EXPECT_TRUE(UnitData->Declarations.Active());
        EXPECT_EQ(UnitData->DatabaseFileName, db("Stock.DB"));
        EXPECT_EQ(UnitData->ClassMembers.State(), tk::DataSetState::Edit);
        EXPECT_TRUE(f->ImportantCheckBox->isChecked());
        EXPECT_EQ(commentShown(), "Makes an item. Kept.");
        EXPECT_EQ(stored("Stock.DB", "Create", "COMMENT"), "Makes an item.");

        // The cause is gone: the same command posts, then closes.
        UnitData->ClassMembers.BeforePost = rule;
        boxes.clear();
        run();
        EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
        const bool closesWindow = c.path == Path::Exit || c.path == Path::WindowClose;
        EXPECT_EQ(f->isVisible(), !closesWindow);
        if (!closesWindow)
            EXPECT_NE(UnitData->DatabaseFileName + (UnitData->Declarations.Active() ? "" : "-"), db("Stock.DB"));
        EndProgram();
        EXPECT_EQ(stored("Stock.DB", "Create", "COMMENT"), "Makes an item. Kept.");
        EXPECT_EQ(stored("Stock.DB", "Create", "IMPORTANT"), "True");
        std::filesystem::remove(db("Stock.DB"));
    }
}

// The names in the unit list cannot be edited; typed letters find a unit instead, extended
// while typed quickly, started anew after a pause, without regard to case.
TEST_F(MainFormTest, TypingInTheUnitListFindsAUnitAndRenamesNothing) {
    start();
    showWindow();
    openStock();
    TMainForm* f = MainForm;
    qint64 now = 1000;
    f->UnitsGrid->FindClock = [&now] { return now; };
    clickRow(f->UnitsGrid, "Alpha");
    const struct {
        const char* keys;
        qint64 pause;
        const char* unit;
    } steps[] = {
        {"g", 0, "Gadget"},    {"A", 1, "Gadget"},   {"m", 1, "Gamma"},    {"x", 1, "Gamma"},
        {"l", 5000, "Logger"}, {"s", 5000, "Stock"}, {"a", 5000, "Alpha"},
    };
    for (const auto& step : steps) {
        now += step.pause;
        QTest::keyClicks(f->UnitsGrid, QString::fromLatin1(step.keys));
        EXPECT_EQ(UnitData->Units.FieldByName("NAME").AsString(), step.unit) << "after " << step.keys;
        EXPECT_EQ(f->UnitsGrid->IndicatorRow(), UnitData->Units.RecNo());
        EXPECT_EQ(UnitData->Units.State(), tk::DataSetState::Browse) << "after " << step.keys;
    }
    // Neither the edit key nor a click on the selected name opens an editor on it.
    QTest::keyClick(f->UnitsGrid, Qt::Key_F2);
    clickRow(f->UnitsGrid, "Alpha");
    QTest::keyClick(f->UnitsGrid, Qt::Key_Down);
    EXPECT_EQ(UnitData->Units.State(), tk::DataSetState::Browse);
    EXPECT_EQ(f->focusWidget(), f->UnitsGrid);
    EXPECT_EQ(UnitData->Units.RecordCount(), 5);
    for (const char* u : {"Alpha", "Gadget", "Gamma", "Logger", "Stock"}) EXPECT_TRUE(hasRow(u, u)) << u;

    // The read-only lists find by their shown names; '?' still names the ancestor.
    clickRow(f->UnitsGrid, "Stock");
    clickRow(f->ClassesGrid, "TItem");
    QTest::keyClicks(f->ClassesGrid, QStringLiteral("e"));
    EXPECT_EQ(UnitData->ClassNames.FieldByName("NAME").AsString(), "EOutOfStock");
    QTest::keyClicks(f->ClassesGrid, QStringLiteral("?"));
    EXPECT_TRUE(boxes.empty());  // no ancestor of it is stored, and '?' found nothing
    EXPECT_EQ(UnitData->ClassNames.FieldByName("NAME").AsString(), "EOutOfStock");
    clickRow(f->ClassesGrid, "TItem");
    now += 5000;
    QTest::keyClicks(f->MembersGrid, QStringLiteral("co"));
    EXPECT_EQ(UnitData->ClassMembers.FieldByName("NAME").AsString(), "Code");
}

// The dates are the import's: a key typed in a date column of the unit list (a space, a digit,
// the edit key, a double click) opens no editor and stores nothing, letters find a unit by its
// name instead, and Up and Down move through the list as ever.
TEST_F(MainFormTest, TypingInADateColumnEditsNothing) {
    start();
    showWindow();
    openStock();
    TMainForm* f = MainForm;
    qint64 now = 1000;
    f->UnitsGrid->FindClock = [&now] { return now; };
    clickRow(f->UnitsGrid, "Gadget");
    const std::string created = stored("Stock.DB", "Gadget", "CREATED");
    QTest::keyClick(f->UnitsGrid, Qt::Key_Right);  // to CREATED
    ASSERT_EQ(f->UnitsGrid->currentIndex().column(), 1);
    for (const auto& press : {std::pair{Qt::Key_Space, " "}, {Qt::Key_2, "2"}, {Qt::Key_F2, ""}}) {
        QTest::keyClick(f->UnitsGrid, press.first);
        QTest::mouseDClick(f->UnitsGrid->viewport(), Qt::LeftButton, {},
                           f->UnitsGrid->visualRect(f->UnitsGrid->currentIndex()).center());
        EXPECT_EQ(QApplication::focusWidget(), f->UnitsGrid) << press.second;
        EXPECT_EQ(UnitData->Units.State(), tk::DataSetState::Browse) << press.second;
    }
    EXPECT_FALSE(f->UnitsGrid->model()->flags(f->UnitsGrid->currentIndex()) & Qt::ItemIsEditable);
    now += 5000;
    QTest::keyClicks(f->UnitsGrid, QStringLiteral("st"));
    EXPECT_EQ(UnitData->Units.FieldByName("NAME").AsString(), "Stock");
    QTest::keyClick(f->UnitsGrid, Qt::Key_Up);
    EXPECT_EQ(UnitData->Units.FieldByName("NAME").AsString(), "Logger");
    QTest::keyClick(f->UnitsGrid, Qt::Key_Down);
    EXPECT_EQ(UnitData->Units.FieldByName("NAME").AsString(), "Stock");
    EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    EXPECT_EQ(stored("Stock.DB", "Gadget", "CREATED"), created);
}

}  // namespace

namespace {

// --- Paths that are no table, other processes --------------------------------------------------

// The latest recent table is something that is no file: the window starts, the error names
// the path once, the thing at the path stays what it was, and the window goes on working.
TEST_F(MainFormTest, ReopeningARecentPathThatIsNoTableReportsItAndLeavesItAlone) {
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        fs::file_type type;
    } cases[] = {{"Piped.DB", fs::file_type::fifo},
                 {"Folder.DB", fs::file_type::directory},
                 {"Dangling.DB", fs::file_type::symlink}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = db(c.name);
        switch (c.type) {
        case fs::file_type::fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
        case fs::file_type::directory: fs::create_directory(path); break;
        default: fs::create_symlink(db("nowhere.DB"), path); break;
        }
        {
            auto ini = settings();
            ini->WriteBool("Options", "AutoLoadLastData", true);
            TRecentHistory history;
            history.SetIni(ini.get());
            history.SetSection("Database");
            history.SetMaxCount(5);
            history.Add(path);
        }
        boxes.clear();
        start();
        showWindow();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, TMsgKind::Error);
        EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(path))) << boxes[0].text.toStdString();
        EXPECT_EQ(fs::symlink_status(path).type(), c.type);
        EXPECT_FALSE(fs::exists(db("nowhere.DB")));
        EXPECT_FALSE(UnitData->Declarations.Active());
        EXPECT_TRUE(MainForm->FirstShowDone());

        MainForm->hide();
        MainForm->show();
        EXPECT_EQ(boxes.size(), 1u) << "reported once";
        openStock();
        EXPECT_TRUE(MainForm->ImportAction->isEnabled());
        EndProgram();
        EXPECT_EQ(fs::symlink_status(path).type(), c.type);
    }
}

// Units another process imports reach the unit list at the next look while the window is idle;
// the user's current unit stays current. A pending edit, or an open dialog, defers the look.
TEST_F(MainFormTest, CommitsOfAnotherProcessReachTheListsWhenIdle) {
    start();
    showWindow();
    openWithUnits({"Alpha.pas", "Gamma.pas"});
    TMainForm* f = MainForm;
    EXPECT_TRUE(f->ExternalChangeTimer->isActive());
    EXPECT_EQ(f->ExternalChangeTimer->interval(), 2000);
    auto importElsewhere = [this](const char* unit) {
        std::string out, err;
        const int status =
            testutil::RunCommand(testutil::BinPath("morvane-cli") + " import --db '" + db("UnitData.DB") + "' --ini '" +
                                     dir.file("cli.ini") + "' '" + testutil::Fixture(std::string("app/") + unit) + "'",
                                 &out, &err);
        ASSERT_EQ(status, 0) << out << err;
    };
    auto shownUnits = [f] {
        QStringList names;
        for (int r = 0; r < f->UnitsGrid->model()->rowCount(); ++r)
            names << f->UnitsGrid->model()->index(r, 0).data().toString();
        return names.join(',').toStdString();
    };
    clickRow(f->UnitsGrid, "Gamma");

    importElsewhere("Beta.pas");
    EXPECT_EQ(shownUnits(), "Alpha,Gamma") << "not seen before the look";
    f->ExternalChangeTimerTimer();
    EXPECT_EQ(shownUnits(), "Alpha,Beta,Gamma");
    EXPECT_EQ(UnitData->Units.FieldByName("NAME").AsString(), "Gamma");
    EXPECT_EQ(f->UnitsGrid->IndicatorRow(), 2);
    f->ExternalChangeTimerTimer();  // nothing new: nothing moves
    EXPECT_EQ(f->UnitsGrid->IndicatorRow(), 2);

    // An edit of Gamma's constant is pending: the look waits and the edit stays as typed.
    clickRow(f->ClassesGrid, "<Gamma>");
    ASSERT_EQ(UnitData->ClassMembers.FieldByName("NAME").AsString(), "G");
    f->DeclarationMemo->setFocus();
    QTest::keyClick(f->DeclarationMemo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(f->DeclarationMemo, " // edited");
    ASSERT_EQ(UnitData->ClassMembers.State(), tk::DataSetState::Edit);
    const QString typed = f->DeclarationMemo->toPlainText();
    importElsewhere("Delta.pas");
    f->ExternalChangeTimerTimer();
    EXPECT_EQ(UnitData->ClassMembers.State(), tk::DataSetState::Edit);
    EXPECT_EQ(f->DeclarationMemo->toPlainText(), typed);
    EXPECT_TRUE(f->DeclarationMemo->IsModified());
    EXPECT_EQ(shownUnits(), "Alpha,Beta,Gamma");

    // Posted, but a dialog is open: still no look. Closed: the new unit shows.
    UnitData->PostPendingEdits();
    QDialog dialog(f);
    dialog.setModal(true);
    dialog.show();
    f->ExternalChangeTimerTimer();
    EXPECT_EQ(shownUnits(), "Alpha,Beta,Gamma");
    dialog.hide();
    f->ExternalChangeTimerTimer();
    EXPECT_EQ(shownUnits(), "Alpha,Beta,Delta,Gamma");
    EXPECT_EQ(UnitData->Units.FieldByName("NAME").AsString(), "Gamma");
    EXPECT_EQ(f->UnitsGrid->IndicatorRow(), 3);
    EXPECT_EQ(UnitData->ClassMembers.FieldByName("NAME").AsString(), "G");
    EXPECT_EQ(f->DeclarationMemo->toPlainText(), typed);
    EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
}

}  // namespace

namespace {

// Stored extremes give a usable window: the placement keeps the default place, split sizes
// and column widths are taken as the nearest bound, split sizes then held to the areas'
// minimums. A value that is no integer is shown with its file, section and key.
TEST_F(MainFormTest, StoredExtremesGiveAUsableWindowAndABadValueIsNamed) {
    start();
    showWindow();
    const QRect defaultPlace = MainForm->geometry();
    EndProgram();
    auto ini = settings();
    ini->WriteInteger("MainForm", "Left", INT_MIN);
    ini->WriteInteger("MainForm", "Top", INT_MIN);
    ini->WriteInteger("MainForm", "Right", INT_MAX);
    ini->WriteInteger("MainForm", "Bottom", INT_MAX);
    ini->WriteString("MainForm", "UprLeft", "-99999999999");
    ini->WriteString("UnitsGrid", "Width0", "99999999999");
    start();
    showWindow();
    EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    EXPECT_EQ(MainForm->geometry().topLeft(), defaultPlace.topLeft());
    EXPECT_EQ(MainForm->size(), defaultPlace.size());
    EXPECT_EQ(MainForm->UnitsArea->width(), MainForm->UpperSplit->spMinSize1());
    EXPECT_EQ(MainForm->UnitsGrid->Columns()[0].width, 32767);
    EndProgram();

    ini->WriteString("MainForm", "Left", "abc");
    start();
    showWindow();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.toStdString(),
              ini->SettingsFilePath() + " [MainForm] Left: 'abc' は正しい整数ではありません");
}

}  // namespace

namespace {

// A settings path holding a fifo (or a link to a device) starts the program on the defaults
// with one box naming the file, however many reads and writes follow.
TEST_F(MainFormTest, ASettingsFileThatIsNoRegularFileIsToldOnceAtStartUp) {
    for (const auto& [kind, named] : {std::pair{"fifo", "名前付きパイプ"}, {"device", "デバイス"}}) {
        SCOPED_TRACE(kind);
        const std::string path = dir.file(std::string(kind) + ".ini");
        if (std::string(kind) == "fifo")
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else
            std::filesystem::create_symlink("/dev/zero", path);
        SetSettingsFileOverride(path);
        boxes.clear();
        alarm(20);
        start();
        showWindow();
        MainForm->hide();
        MainForm->show();
        EndProgram();
        alarm(0);
        ASSERT_EQ(boxes.size(), 2u);  // the read, and the first write at the close
        EXPECT_EQ(boxes[0].text.toStdString(),
                  path + ": 通常のファイルではありません (" + named + ")。設定は読み込みません");
        EXPECT_NE(boxes[1].text.toStdString().find(path), std::string::npos);
    }
}

}  // namespace
