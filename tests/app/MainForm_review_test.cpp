/*
 * Checks the main window on its own: first the menus, labels, navigators and grid columns it has
 * once constructed, then that its Exit command ends a running event loop. The fixture redirects
 * the settings file and answers message boxes and confirmations before a test constructs the form.
 * create() is enough to inspect the design; showWindow() needs create() to have run and is used
 * where the window must be visible.
 */
#include "app/MainForm.h"

#include <QAction>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

#include "widgets/MessageBoxes.h"
#include "widgets/IdleHandler.h"
#include "widgets/ApplicationInfo.h"
#include "app/Help.h"
#include "widgets/IniSettings.h"
#include "store/UnitData.h"
#include "support/TestUtil.h"
#include "toolkit/dbwidgets/DBDialogs.h"
#include "toolkit/dbwidgets/DBGrid.h"

namespace {

using tk::NavigateBtn;

class MainFormReviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSettingsFileOverride(dir.file("morvane.ini"));
        SetMessageDlgHandler([this](TMsgKind, const QString& text, TMsgButtons) {
            boxes.push_back(text);
            return int(mrOk);
        });
        tk::SetConfirmHandler([](const QString&) { return true; });
    }
    void TearDown() override {
        // The form is destroyed while the replaced handlers and settings path still hold, so its
        // destructor cannot reach the real ones.
        form.reset();
        TMainForm::SetUnitFileDialog(nullptr);
        TMainForm::SetDatabaseDialog(nullptr);
        SetMessageDlgHandler(nullptr);
        tk::SetConfirmHandler(nullptr);
        SetSettingsFileOverride("");
    }
    // The main window alone, without the rest of the program.
    TMainForm* create() {
        // The fixture keeps ownership; the returned pointer is valid until TearDown or another
        // create(), which replaces the form.
        form = std::make_unique<TMainForm>();
        return form.get();
    }
    void showWindow() {
        form->show();
        QApplication::setActiveWindow(form.get());
        RunIdle();
    }
    // "caption|shortcut" for each entry of a menu, "-" for a separator.
    static QStringList Entries(QMenu* menu) {
        // An entry without a shortcut ends in a bare "|". QKeySequence's default text form is the
        // portable one, so "Ctrl+O" reads the same on every platform.
        QStringList out;
        for (QAction* a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text() + "|" + a->shortcut().toString());
        return out;
    }

    testutil::TempDir dir;
    QStringList boxes;
    std::unique_ptr<TMainForm> form;
};

QString U(const char* s) { return QString::fromUtf8(s); }

}  // namespace

TEST_F(MainFormReviewTest, MenusCaptionsShortcutsAndHintsAsDesigned) {
    TMainForm* f = create();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Morvane"));
    EXPECT_EQ(f->size(), QSize(844, 557));

    QStringList bar;
    for (QAction* a : f->menuBar()->actions()) bar << a->text();
    EXPECT_EQ(bar, (QStringList{U("ファイル(&F)"), U("オプション(&V)"), U("書式(&T)"), U("ヘルプ(&H)")}));
    EXPECT_EQ(Entries(f->File1),
              (QStringList{U("データベースを開く(&O)...|Ctrl+O"), U("最近開いたデータベース(&L)|"),
                           U("データベースを閉じる(&C)|"), "-", U("ユニット読込み(&A)...|Ctrl+A"), U("レポート(&R)...|"),
                           "-", U("終了(&X)|")}));
    EXPECT_EQ(Entries(f->Option1), (QStringList{U("コメントにリッチテキストを使う|"),
                                                U("起動時に直前のデータベースを開く|"), U("ユニット取り込み...|")}));
    EXPECT_TRUE(f->CommentAsRichText1->isCheckable() && !f->CommentAsRichText1->isChecked());
    EXPECT_TRUE(f->AutoLoadLastData->isCheckable() && !f->AutoLoadLastData->isChecked());
    EXPECT_EQ(Entries(f->Format1), (QStringList{U("フォント(&F)...|Ctrl+F")}));
    EXPECT_EQ(Entries(f->Help1), (QStringList{U("目次(&C)...|F1"), U("バージョン情報(&A)...|")}));
    // ASSERT rather than EXPECT, since the loop below goes through five history entries.
    ASSERT_EQ(f->RecentDatabase1->actions().size(), 5);
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(f->History[n]->objectName(), QStringLiteral("History%1").arg(n));
        EXPECT_EQ(f->History[n]->text(), QStringLiteral("History"));
        // QAction's visibility is its own flag, so this holds a meaning although the window was
        // never shown.
        EXPECT_FALSE(f->History[n]->isVisible());
    }
    EXPECT_EQ(Entries(f->GridMenu),
              (QStringList{"Add New Unit(&A)|Ins", "Delete(&D)|Del", "-", "Toggle Visible(&T)|Ctrl+T", "-",
                           "First(&F)|Home", "Prior(&P)|Up", "Next(&N)|Down", "Last(&L)|End"}));

    EXPECT_EQ(f->UnitsLabel->text(), U("ユニット一覧(&U)"));
    EXPECT_EQ(f->ClassesLabel->text(), U("クラス一覧(&C)"));
    EXPECT_EQ(f->MembersLabel->text(), U("メンバ一覧(&M)"));
    EXPECT_EQ(f->EditorLabel->text(), U("アイテム(&I) :"));
    // The buddy receives the focus when the label's mnemonic is pressed, here Alt+U for the unit
    // grid.
    EXPECT_EQ(f->UnitsLabel->buddy(), f->UnitsGrid);
    EXPECT_EQ(f->EditorLabel->buddy(), f->CommentEditor());

    struct Navi {
        tk::DBNavigator* navi;
        std::vector<NavigateBtn> buttons;
        // Runs parallel to `buttons`: hint i belongs to button i, so a new button needs a hint at
        // the same place.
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
        // Buttons must be square: the unit navigator, with six of them, is six times as wide as it
        // is high.
        EXPECT_EQ(n.navi->width(), static_cast<int>(n.buttons.size()) * n.navi->height());
    }

    // Field and width of each column; "*" where the design leaves the toolkit's default width.
    auto columns = [](tk::DBGrid* g, int designed) {
        // `designed` counts the leading columns whose width is not compared. With 3, columns 0 to
        // 2 print "*" and the remaining ones their width; with 0 every width is checked.
        QStringList out;
        int i = 0;
        for (const tk::DBGridColumn& c : g->Columns())
            out << QString::fromStdString(c.fieldName) + " " + (i++ < designed ? QStringLiteral("*") : QString::number(c.width));
        return out.join(',').toStdString();
    };
    EXPECT_EQ(columns(f->UnitsGrid, 0), "NAME 200,CREATED 80");
    EXPECT_EQ(columns(f->ClassesGrid, 0), "DisplayName 200,CREATED 83");
    EXPECT_EQ(columns(f->MembersGrid, 3), "DisplayName *,TYPE *,ACCESS *,MODIFIED 70,CREATED 71");
}

TEST_F(MainFormReviewTest, ExitEndsTheProgramWhileTheHelpWindowIsOpen) {
    create();
    showWindow();
    form->Contents1Click();
    // With this window still open, Qt's quitting on the last closed window does not apply, so the
    // exit has to end the program by itself.
    ASSERT_TRUE(HelpWindow() && HelpWindow()->isVisible());
    QEventLoop loop;
    // Queued so that Exit1Click runs inside loop.exec(); a quit issued before the loop starts
    // would not end it.
    QMetaObject::invokeMethod(
        form.get(),
        [&] {
            form->Exit1Click();
            // Runs only when closing the main window left the loop running.
            QMetaObject::invokeMethod(&loop, [&] { loop.exit(1); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    // 0 is the code of a normal quit. The queued fallback yields 1, turning what would be an
    // endless wait into a failure.
    EXPECT_EQ(loop.exec(), 0);
    EXPECT_FALSE(form->isVisible());
    // TearDown destroys only the main window, so the help window is closed here and does not stay
    // open for later tests.
    HelpWindow()->close();
}
