// The main window's layout at its designed size and below it: the member list without a
// horizontal scroll bar, whole dates, every comment toolbar button on view, and areas that
// stay usable however small the window or the sizes restored from the settings file.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>

#include "app/CommentEditor.h"
#include "app/DemoDatabase.h"
#include "app/MainForm.h"
#include "app/Startup.h"
#include "store/UnitData.h"
#include "support/TestUtil.h"
#include "toolkit/dbwidgets/DBControls.h"
#include "toolkit/dbwidgets/DBGrid.h"
#include "toolkit/dbwidgets/DBRichEdit.h"
#include "toolkit/text/Cp932.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/IdleHandler.h"
#include "widgets/IniSettings.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Panel.h"

namespace {

constexpr int kDesignedWidth = 844, kDesignedHeight = 557;

// The program over a table made from the sample units, in rich-text mode, with whatever the
// test wrote into the settings file beforehand.
class WindowLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSettingsFileOverride(dir.file("morvane.ini"));
        SetMessageDlgHandler([this](TMsgKind, const QString& text, TMsgButtons) {
            boxes << text;
            return int(mrOk);
        });
    }
    void TearDown() override {
        if (MainForm) EndProgram();
        SetMessageDlgHandler(nullptr);
        SetSettingsFileOverride("");
    }
    void writeSetting(const std::string& section, const std::string& key, int value) {
        TMyIni ini;
        ApplySettingsFile(ini);
        ini.WriteInteger(section, key, value);
    }
    void start() {
        const std::string table = CreateDemoDatabase(QString::fromStdString(testutil::Fixture("../../samples")),
                                                     QString::fromStdString(dir.path().string()));
        StartProgram({tk::ToQString(table)});
        MainForm->CommentAsRichText->setChecked(true);
        MainForm->show();
        settle();
        ASSERT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
        ASSERT_EQ(MainForm->size(), QSize(kDesignedWidth, kDesignedHeight));
    }
    // Lays everything out as the running program would before its next paint.
    static void settle() {
        RunIdle();
        QApplication::processEvents();
        RunIdle();
    }
    // Saves a picture of the window into $MORVANE_SHOTS, when set, for looking at.
    static void shot(const char* name) {
        if (const char* folder = std::getenv("MORVANE_SHOTS"))
            MainForm->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name));
    }

    // What a cell of the grid shows: its text as the style would shorten it to fit.
    static QString shownText(tk::DBGrid* grid, int row, int column) {
        const QString text = grid->model()->index(row, column).data().toString();
        const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
        const int room = grid->columnWidth(column) - (grid->showGrid() ? 1 : 0) - 2 * margin;
        return grid->fontMetrics().elidedText(text, Qt::ElideRight, room);
    }
    static int columnOf(tk::DBGrid* grid, const char* field) {
        const std::vector<tk::DBGridColumn> columns = grid->Columns();
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].fieldName == field) return grid->horizontalHeader()->logicalIndex(int(i));
        return -1;
    }
    // Every date of the grid's rows is shown whole, and its tooltip holds the full stamp.
    static void expectWholeDates(tk::DBGrid* grid) {
        for (const char* field : {"CREATED", "MODIFIED"}) {
            const int column = columnOf(grid, field);
            if (column < 0) continue;
            for (int row = 0; row < grid->model()->rowCount(); ++row) {
                const QModelIndex index = grid->model()->index(row, column);
                const QString text = index.data().toString();
                EXPECT_EQ(shownText(grid, row, column).toStdString(), text.toStdString())
                    << grid->objectName().toStdString() << " " << field;
                const QString tip = index.data(Qt::ToolTipRole).toString();
                if (!text.isEmpty()) EXPECT_TRUE(tip.startsWith(text + QLatin1Char(' '))) << tip.toStdString();
            }
        }
    }
    static void expectNoHorizontalScrollBar(tk::DBGrid* grid, const std::string& where) {
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible()) << where;
        EXPECT_LE(grid->horizontalHeader()->length(), grid->viewport()->width()) << where;
    }
    // Each area still does its work: a list shows its title bar whole and two rows, the item
    // area two lines of the declaration, the comment area its toolbars and two lines.
    static void expectUsableAreas(const std::string& when) {
        TMainForm* f = MainForm;
        for (TPanel* bar : {f->UnitsTitleBar, f->ClassesTitleBar, f->MembersTitleBar})
            EXPECT_GE(bar->width(), bar->minimumSizeHint().width()) << when << " " << bar->objectName().toStdString();
        for (tk::DBGrid* grid : {f->UnitsGrid, f->ClassesGrid, f->MembersGrid})
            EXPECT_GE(grid->viewport()->height(), 2 * grid->verticalHeader()->defaultSectionSize())
                << when << " " << grid->objectName().toStdString();
        const int line = f->DeclarationMemo->fontMetrics().lineSpacing();
        EXPECT_GE(f->DeclarationMemo->viewport()->height(), 2 * line) << when;
        EXPECT_GE(f->CommentArea->Editor()->viewport()->height(), 2 * line) << when;
        EXPECT_GE(f->ItemArea->width(), 200) << when;
    }
    // No button of either comment toolbar sits behind the extension arrows.
    static void expectEveryToolbarButton(const std::string& when) {
        for (QToolBar* bar : {MainForm->CommentArea->CharacterToolbar, MainForm->CommentArea->ParagraphToolbar}) {
            ASSERT_TRUE(bar->isVisible()) << when;
            int lastRight = -1;
            for (QAction* a : bar->actions()) {
                QWidget* w = bar->widgetForAction(a);
                ASSERT_NE(w, nullptr);
                EXPECT_TRUE(w->isVisible()) << when << " " << a->objectName().toStdString();
                EXPECT_GT(w->x(), lastRight) << when << " " << a->objectName().toStdString();  // in their order
                EXPECT_LE(w->geometry().right(), bar->width()) << when << " " << a->objectName().toStdString();
                lastRight = w->geometry().right();
            }
            for (QWidget* ext : bar->findChildren<QWidget*>(QStringLiteral("qt_toolbar_ext_button")))
                EXPECT_FALSE(ext->isVisible()) << when << " " << bar->objectName().toStdString();
        }
    }

    testutil::TempDir dir;
    QStringList boxes;
};

TEST_F(WindowLayoutTest, DesignedSizeShowsEveryListWholeWithWholeDates) {
    start();
    shot("designed.png");
    TUnitData& data = *UnitData;
    ASSERT_GE(data.Units.RecordCount(), 4);
    // Every class of every sample unit, and each unit's own declarations.
    int lists = 0;
    for (data.Units.First(); !data.Units.Eof(); data.Units.Next()) {
        settle();
        for (data.ClassNames.First(); !data.ClassNames.Eof(); data.ClassNames.Next()) {
            settle();
            const std::string where =
                data.Units.FieldByName("NAME").AsString() + "/" + data.ClassNames.FieldByName("NAME").AsString();
            expectNoHorizontalScrollBar(MainForm->MembersGrid, where);
            expectWholeDates(MainForm->MembersGrid);
            ++lists;
        }
        expectWholeDates(MainForm->ClassesGrid);
    }
    EXPECT_GE(lists, 8);
    expectWholeDates(MainForm->UnitsGrid);
    for (tk::DBGrid* grid : {MainForm->UnitsGrid, MainForm->ClassesGrid})
        expectNoHorizontalScrollBar(grid, grid->objectName().toStdString());
}

TEST_F(WindowLayoutTest, CommentToolbarsShowEveryButtonInOneRowOrTwo) {
    start();
    QToolBar* character = MainForm->CommentArea->CharacterToolbar;
    QToolBar* paragraph = MainForm->CommentArea->ParagraphToolbar;
    expectEveryToolbarButton("designed size");
    EXPECT_GT(paragraph->y(), character->y());  // a row of its own at the designed size

    // Wide enough for both side by side: one row, as the dock was designed; and back.
    MainForm->resize(1400, kDesignedHeight);
    settle();
    expectEveryToolbarButton("wide");
    EXPECT_EQ(paragraph->y(), character->y());
    EXPECT_GT(paragraph->x(), character->x());
    MainForm->resize(kDesignedWidth, kDesignedHeight);
    settle();
    expectEveryToolbarButton("designed size again");
    EXPECT_GT(paragraph->y(), character->y());
}

TEST_F(WindowLayoutTest, DateColumnsSavedTooNarrowShowWholeDatesOtherWidthsStay) {
    // Widths as an older run saved them: 70 and 71 for the member list's dates; the user's
    // own name column width.
    writeSetting("MembersGrid", "Width0", 150);
    writeSetting("MembersGrid", "Width3", 70);
    writeSetting("MembersGrid", "Width4", 71);
    writeSetting("UnitsGrid", "Width1", 20);
    start();
    EXPECT_EQ(MainForm->MembersGrid->columnWidth(0), 150);
    expectWholeDates(MainForm->MembersGrid);
    expectWholeDates(MainForm->UnitsGrid);
}

TEST_F(WindowLayoutTest, ShrinkingTheWindowKeepsEveryAreaUsable) {
    start();
    expectUsableAreas("designed size");
    auto areas = [] {
        std::vector<QRect> out;
        for (QWidget* w : std::vector<QWidget*>{MainForm->UnitsArea, MainForm->ClassesArea, MainForm->MembersArea,
                                                MainForm->ItemArea, MainForm->CommentPanel})
            out.push_back(w->geometry());
        return out;
    };
    const std::vector<QRect> designed = areas();
    for (const QSize to : {QSize(300, 200), QSize(kDesignedWidth, 200), QSize(300, kDesignedHeight)}) {
        MainForm->resize(to);
        settle();
        // The window stops at its minimum, which lies below the designed size.
        const QSize smallest = MainForm->minimumSize();
        EXPECT_LT(smallest.width(), kDesignedWidth);
        EXPECT_LT(smallest.height(), kDesignedHeight);
        EXPECT_EQ(MainForm->size(), to.expandedTo(smallest));
        expectUsableAreas("shrunk");
        shot("shrunk.png");
        MainForm->resize(kDesignedWidth, kDesignedHeight);
        settle();
        expectUsableAreas("grown again");
        EXPECT_EQ(areas(), designed) << "every area back at its size after " << to.width() << "x" << to.height();
    }
}

TEST_F(WindowLayoutTest, SplitSizesRestoredOutOfRangeTakeTheMinimums) {
    // 20 px, as a window shrunk by an older run saved them; and the largest size read.
    for (const int stored : {20, 0, 32767}) {
        for (const char* key : {"Upr", "UprLeft", "LowLeft", "LowRight"}) writeSetting("MainForm", key, stored);
        start();
        expectUsableAreas("restored " + std::to_string(stored));
        EndProgram();
    }
}

}  // namespace
