// The main window's review tools: the menu 表示 and its filters, the counts in the lists and
// the totals in the status bar, the mark of rows that need review, the review stamp, and no
// stamp for a comment typed and undone.
#include <cstdlib>

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "app/CommentEditor.h"
#include "app/MainForm.h"
#include "app/ReviewMenu.h"
#include "app/Startup.h"
#include "report/ReportForm.h"
#include "store/UnitData.h"
#include "support/ReviewTable.h"
#include "support/TestUtil.h"
#include "toolkit/dbwidgets/DBControls.h"
#include "toolkit/dbwidgets/DBGrid.h"
#include "toolkit/dbwidgets/DBRichEdit.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/IdleHandler.h"
#include "widgets/MessageBoxes.h"

namespace {

constexpr const char* kOldStamp = "2024-05-01 09:30:00";  // the fixture's stamped rows

class ReviewWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSettingsFileOverride(dir.file("morvane.ini"));
        SetMessageDlgHandler([this](TMsgKind, const QString& text, TMsgButtons) {
            boxes << text;
            return int(mrOk);
        });
        StartProgram({});
        testutil::FillReviewTable(*UnitData, file());
        MainForm->show();
        QApplication::setActiveWindow(MainForm);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));  // the totals wait for it
        RunIdle();
        menu = MainForm->ReviewMenu;
    }
    void TearDown() override {
        EndProgram();
        SetMessageDlgHandler(nullptr);
        SetSettingsFileOverride("");
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    }
    std::string file() const { return dir.file("Review.DB"); }

    // The texts of the first column of a grid, "|"-separated.
    static QString Column0(tk::DBGrid* grid) {
        QStringList out;
        for (int r = 0; r < grid->model()->rowCount(); ++r) out << grid->model()->index(r, 0).data().toString();
        return out.join('|');
    }
    static int RowOf(tk::DBGrid* grid, const QString& text) {
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, 0).data().toString().startsWith(text)) return r;
        return -1;
    }
    static void ClickRow(tk::DBGrid* grid, const QString& text) {
        const int row = RowOf(grid, text);
        ASSERT_GE(row, 0) << text.toStdString();
        const QModelIndex index = grid->model()->index(row, 0);
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
        RunIdle();
    }
    void Choose(const char* unit, const char* entry, const char* member) {
        ClickRow(MainForm->UnitsGrid, unit);
        ClickRow(MainForm->ClassesGrid, entry);
        ClickRow(MainForm->MembersGrid, member);
    }
    // The colour of a row's indicator where the cursor's mark leaves it free.
    static QColor IndicatorColour(tk::DBGrid* grid, int row) {
        QHeaderView* h = grid->verticalHeader();
        const QImage img = h->grab().toImage();
        return img.pixelColor(2, h->sectionViewportPosition(row) + h->sectionSize(row) / 2);
    }
    std::string Stored(const char* unit, const char* name, const char* field) {
        tk::Table& d = UnitData->Declarations;
        EXPECT_TRUE(d.Locate("UNIT;NAME", {unit, name}, tk::loCaseInsensitive)) << name;
        return d.FieldByName(field).AsString();
    }
    void SetMode(TReviewMode mode) {
        menu->ModeActions[static_cast<int>(mode)]->trigger();
        RunIdle();
    }
    QString Totals() const { return menu->TotalsLabel->text(); }

    testutil::TempDir dir;
    QStringList boxes;
    TReviewMenu* menu = nullptr;
};

}  // namespace

TEST_F(ReviewWindowTest, TheMenuNarrowsTheListsAndShowsCountsAndTotals) {
    // The menu stands before ヘルプ; its four entries are exclusive, すべて chosen.
    const QList<QAction*> bar = MainForm->menuBar()->actions();
    const qsizetype at = bar.indexOf(menu->ViewMenu->menuAction());
    ASSERT_GE(at, 0);
    EXPECT_EQ(bar.at(at + 1), MainForm->HelpMenu->menuAction());
    EXPECT_TRUE(menu->ModeActions[0]->isChecked());
    EXPECT_EQ(Totals(), QString::fromUtf8("要確認 2 ・ 未記述 4 ・ 重要 2"));

    struct Case {
        TReviewMode mode;
        const char *units, *alphaEntries, *label;
    } cases[] = {
        {TReviewMode::NeedsReview, "Alpha  (2)", "TFoo  (1)|<Alpha>  (1)",
         "表示: 要確認 ｜ 要確認 2 ・ 未記述 4 ・ 重要 2"},
        {TReviewMode::NoComment, "Alpha  (3)|Gamma  (1)", "TFoo  (1)|<Alpha>  (2)",
         "表示: 未記述 ｜ 要確認 2 ・ 未記述 4 ・ 重要 2"},
        {TReviewMode::Important, "Alpha  (2)", "TBar  (1)|<Alpha>  (1)",
         "表示: 重要 ｜ 要確認 2 ・ 未記述 4 ・ 重要 2"},
        // すべて: the specified columns as they are, the names without counts.
        {TReviewMode::All, "Alpha|Beta|Gamma", "TBar|TFoo|<Alpha>", "要確認 2 ・ 未記述 4 ・ 重要 2"},
    };
    for (int reopen = 0; reopen < 2; ++reopen) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (reopen ? ", reopened" : ""));
            SetMode(c.mode);
            if (reopen) {
                MainForm->CloseDatabaseAction->trigger();
                RunIdle();
                EXPECT_EQ(Totals(), "");
                UnitData->OpenDatabase(file(), false);
                RunIdle();
            }
            EXPECT_TRUE(menu->ModeActions[static_cast<int>(c.mode)]->isChecked());
            EXPECT_EQ(Column0(MainForm->UnitsGrid), QString::fromUtf8(c.units));
            ClickRow(MainForm->UnitsGrid, "Alpha");
            EXPECT_EQ(Column0(MainForm->ClassesGrid), QString::fromUtf8(c.alphaEntries));
            EXPECT_EQ(Totals(), QString::fromUtf8(c.label));
            EXPECT_EQ(MainForm->UnitsGrid->model()->columnCount(), 2);
            EXPECT_EQ(MainForm->MembersGrid->model()->columnCount(), 5);
            // The grids and the item area stand on the same member.
            EXPECT_EQ(MainForm->ItemNameText->text().toStdString(),
                      UnitData->ClassMembers.FieldByName("DisplayName").AsString());
        }
    }
}

// Rows that need review carry the mark in every list, in すべて as under a filter.
TEST_F(ReviewWindowTest, RowsThatNeedReviewAreMarkedInTheRowIndicator) {
    tk::DBGrid* units = MainForm->UnitsGrid;
    const QColor mark = units->RowMarkColor;
    EXPECT_EQ(IndicatorColour(units, 0), mark);  // Alpha's own comment
    EXPECT_NE(IndicatorColour(units, 1), mark);  // Beta: stamped
    EXPECT_NE(IndicatorColour(units, 2), mark);  // Gamma: no comment
    EXPECT_FALSE(units->model()->headerData(0, Qt::Vertical, Qt::ToolTipRole).toString().isEmpty());
    EXPECT_TRUE(units->model()->headerData(1, Qt::Vertical, Qt::ToolTipRole).isNull());

    ClickRow(units, "Alpha");
    ClickRow(MainForm->ClassesGrid, "TFoo");
    tk::DBGrid* members = MainForm->MembersGrid;
    ASSERT_EQ(Column0(members), "FCount|Run|Stop");
    EXPECT_NE(IndicatorColour(members, 0), mark);
    EXPECT_EQ(IndicatorColour(members, 1), mark);
    EXPECT_NE(IndicatorColour(members, 2), mark);

    // Marked as reviewed, the row loses its mark.
    ClickRow(members, "Run");
    menu->ReviewedButton->click();
    RunIdle();
    EXPECT_NE(IndicatorColour(members, 1), mark);
}

// The stamp, by the button and by Ctrl+Enter: MODIFIED is now, the comment as it was; under a
// filter the row stays where it is while the counts go down.
TEST_F(ReviewWindowTest, MarkingReviewedStampsWithoutChangingTheComment) {
    SetMode(TReviewMode::NeedsReview);
    Choose("Alpha", "TFoo", "Run");
    ASSERT_TRUE(menu->ReviewedButton->isEnabled());
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    menu->ReviewedButton->click();
    RunIdle();
    EXPECT_GE(QDateTime::fromString(QString::fromStdString(Stored("Alpha", "Run", "MODIFIED")), "yyyy-MM-dd hh:mm:ss"),
              before);
    EXPECT_EQ(Stored("Alpha", "Run", "COMMENT"), "Runs.");
    EXPECT_EQ(UnitData->ClassMembers.FieldByName("NAME").AsString(), "Run");
    EXPECT_TRUE(Totals().endsWith(QString::fromUtf8("要確認 1 ・ 未記述 4 ・ 重要 2")));
    EXPECT_EQ(Column0(MainForm->UnitsGrid), "Alpha  (1)");

    // Ctrl+Enter from the comment editor, in rich-text mode too: nothing is typed.
    MainForm->CommentAsRichText->setChecked(true);
    RunIdle();
    ClickRow(MainForm->ClassesGrid, "<Alpha>");
    ClickRow(MainForm->MembersGrid, "<Alpha>");
    QWidget* editor = MainForm->CommentEditor();
    editor->setFocus();
    RunIdle();
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    RunIdle();
    EXPECT_FALSE(Stored("Alpha", "Alpha", "MODIFIED").empty());
    EXPECT_EQ(Stored("Alpha", "Alpha", "COMMENT"), "Alpha unit.");
    EXPECT_EQ(MainForm->CommentArea->Editor()->toPlainText(), "Alpha unit.");
    EXPECT_TRUE(Totals().endsWith(QString::fromUtf8("要確認 0 ・ 未記述 4 ・ 重要 2")));
}

TEST_F(ReviewWindowTest, TheStampNeedsARowWithACommentOnAWritableTable) {
    auto enabled = [&] {
        RunIdle();
        EXPECT_EQ(menu->ReviewedButton->isEnabled(), menu->ReviewedAction->isEnabled());
        return menu->ReviewedButton->isEnabled();
    };
    Choose("Alpha", "TFoo", "Stop");
    EXPECT_TRUE(enabled());
    ClickRow(MainForm->MembersGrid, "FCount");  // no comment
    EXPECT_FALSE(enabled());
    // A comment typed into the empty one counts before it is written.
    QWidget* editor = MainForm->CommentEditor();
    editor->setFocus();
    QTest::keyClicks(editor, "New.");
    EXPECT_TRUE(enabled());
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(enabled());
    ClickRow(MainForm->MembersGrid, "Stop");
    UnitData->OpenDatabase(file(), true);  // read-only
    Choose("Alpha", "TFoo", "Stop");
    EXPECT_FALSE(enabled());
    QTest::keyClick(MainForm->MembersGrid, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(Stored("Alpha", "Stop", "MODIFIED"), kOldStamp);
    UnitData->SetTablesActive(false);  // no row at all
    EXPECT_FALSE(enabled());
}

// A comment typed and undone, then left for another row, is not written and not stamped, in
// plain and rich text, also when the typed text was written once on the way (the focus left
// the editor and came back).
TEST_F(ReviewWindowTest, ACommentTypedAndUndoneIsNoEdit) {
    struct Case {
        bool rich, focusOutBetween;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rich ? "rich" : "plain") + (c.focusOutBetween ? ", written on the way" : ""));
        MainForm->CommentAsRichText->setChecked(c.rich);
        RunIdle();
        Choose("Alpha", "TFoo", "Stop");
        tk::DBRichEdit* editor = MainForm->CommentArea->Editor();
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor, "xy");
        if (c.focusOutBetween) {
            MainForm->MembersGrid->setFocus();  // written into the row, not yet posted
            RunIdle();
            editor->setFocus();
        }
        for (int i = 0; i < 8 && editor->toPlainText() != "Stops."; ++i)
            QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(editor->toPlainText(), "Stops.");
        ClickRow(MainForm->MembersGrid, "Run");
        EXPECT_EQ(UnitData->ClassMembers.FieldByName("NAME").AsString(), "Run");
        EXPECT_EQ(Stored("Alpha", "Stop", "MODIFIED"), kOldStamp);
        EXPECT_EQ(Stored("Alpha", "Stop", "COMMENT"), "Stops.");
    }
    // A real change is written and stamped.
    Choose("Alpha", "TFoo", "Stop");
    QWidget* editor = MainForm->CommentEditor();
    editor->setFocus();
    QTest::keyClicks(editor, "!");
    ClickRow(MainForm->MembersGrid, "Run");
    EXPECT_NE(Stored("Alpha", "Stop", "MODIFIED"), kOldStamp);
}

// A row the window goes to by its ID (a find result, a visit) is listed under a filter that it
// does not match, with its unit and class, until the filter is chosen again.
TEST_F(ReviewWindowTest, GoingToARowTheFilterHidesListsIt) {
    SetMode(TReviewMode::NeedsReview);
    ASSERT_TRUE(UnitData->Declarations.Locate("UNIT;NAME", {"Beta", "Size"}));
    const int id = static_cast<int>(UnitData->Declarations.FieldByName("ID").AsInteger());
    ASSERT_EQ(Column0(MainForm->UnitsGrid), "Alpha  (2)");
    ASSERT_TRUE(MainForm->GoToDeclaration(id));
    RunIdle();
    EXPECT_EQ(Column0(MainForm->UnitsGrid), "Alpha  (2)|Beta  (0)");
    EXPECT_EQ(UnitData->ClassNames.FieldByName("NAME").AsString(), "TQux");
    EXPECT_EQ(Column0(MainForm->MembersGrid), "Size");
    EXPECT_EQ(MainForm->ItemNameText->text(), "Size");
    SetMode(TReviewMode::NeedsReview);
    EXPECT_EQ(Column0(MainForm->UnitsGrid), "Alpha  (2)");
    EXPECT_EQ(UnitData->ClassMembers.FieldByName("NAME").AsString(), "Run");  // TFoo's, the first entry
    EXPECT_EQ(MainForm->ItemNameText->text(), "Run");
}

// An import under a filter: the new unit and its rows come in as far as they match, and the
// counts and totals include them.
TEST_F(ReviewWindowTest, AnImportUnderAFilterIsFilteredAndCounted) {
    SetMode(TReviewMode::NoComment);
    ASSERT_EQ(Column0(MainForm->UnitsGrid), "Alpha  (3)|Gamma  (1)");
    TMainForm::SetUnitFileDialog([](QWidget*, std::vector<std::string>& files) {
        files = {testutil::Fixture("app/Delta.pas")};  // its unit row and procedure D, no comments
        return true;
    });
    MainForm->ImportMenuClick();
    TMainForm::SetUnitFileDialog(nullptr);
    RunIdle();
    EXPECT_TRUE(menu->ModeActions[static_cast<int>(TReviewMode::NoComment)]->isChecked());
    EXPECT_EQ(Column0(MainForm->UnitsGrid), "Alpha  (3)|Delta  (2)|Gamma  (1)");
    EXPECT_TRUE(Totals().endsWith(QString::fromUtf8("要確認 2 ・ 未記述 6 ・ 重要 2")));
    ClickRow(MainForm->UnitsGrid, "Delta");
    EXPECT_EQ(Column0(MainForm->ClassesGrid), "<Delta>  (2)");
}

// The report dialog, and the report it runs, see every unit; the filter comes back after.
TEST_F(ReviewWindowTest, AReportReadsTheViewsWithoutTheFilter) {
    SetMode(TReviewMode::NeedsReview);
    int offered = -1;
    TReportForm::SetModalRunner([&](TReportForm* form) {
        offered = form->DstList->count();
        return int(QDialog::Rejected);
    });
    MainForm->ReportMenuClick();
    TReportForm::SetModalRunner(nullptr);
    EXPECT_EQ(offered, 3);
    RunIdle();
    EXPECT_EQ(Column0(MainForm->UnitsGrid), "Alpha  (2)");
    EXPECT_TRUE(menu->ModeActions[static_cast<int>(TReviewMode::NeedsReview)]->isChecked());
}

// The window in each filter, grabbed into PNG files. Run on demand:
//   app_ReviewFilter_test --gtest_also_run_disabled_tests --gtest_filter='*Grab*'
//   (MORVANE_SHOT_DIR=folder, default: the temporary folder)
TEST_F(ReviewWindowTest, DISABLED_GrabTheWindowInEachFilter) {
    const char* folder = std::getenv("MORVANE_SHOT_DIR");
    const QString dirName = folder ? QString::fromLocal8Bit(folder) : QDir::tempPath();
    MainForm->resize(844, 557);
    ClickRow(MainForm->UnitsGrid, "Alpha");
    ClickRow(MainForm->ClassesGrid, "TFoo");
    const char* names[] = {"all", "needs-review", "no-comment", "important"};
    for (int i = 0; i < 4; ++i) {
        SetMode(static_cast<TReviewMode>(i));
        QCoreApplication::processEvents();  // the status bar lays its labels out again
        MainForm->repaint();
        const QString path = dirName + QStringLiteral("/review-%1.png").arg(QString::fromLatin1(names[i]));
        EXPECT_TRUE(MainForm->grab().save(path)) << path.toStdString();
    }
}
