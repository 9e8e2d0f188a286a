/*
 * Drives the grid with keys, mouse clicks and cursor moves, and checks that its selection, its
 * model and the table agree. Model rows and RecNo share one zero-based numbering, so they can be
 * compared directly. A cell edit goes from the cell editor into the current row, and is posted
 * when the cursor leaves that row. Other tests cover the column layout, the hooks, suspended
 * display, which rows are read from the table, and the search by typing. Key tests give the grid
 * the focus first, since focus decides where editors open and when a pending insert is dropped.
 */
#include "toolkit/dbwidgets/DBGrid.h"

#include <set>

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

#include "DbTestTable.h"
#include "toolkit/dbwidgets/DBDialogs.h"

using dbtest::ItemName;
using dbtest::ShowActive;
using dbtest::TestTable;

namespace {

// A window with the grid and a line edit to take the focus away from it.
struct GridWindow {
    QWidget window;
    tk::DBGrid* grid;
    QLineEdit* other;
    explicit GridWindow(tk::DataSource* source) {
        auto* layout = new QVBoxLayout(&window);
        grid = new tk::DBGrid;
        grid->setObjectName("UnitsGrid");
        other = new QLineEdit;
        layout->addWidget(grid);
        layout->addWidget(other);
        window.resize(420, 320);
        grid->SetColumns({{"NAME", 150}, {"KIND", -1}, {"CREATED", 0}});
        grid->SetDataSource(source);
    }
    // Scrolls the cell into view first, so that the point lies inside the viewport. The result is
    // in viewport coordinates, so events using it go to grid->viewport(), and it is out of date
    // once the grid scrolls again.
    QPoint CellCenter(int row, int column = 0) {
        grid->scrollTo(grid->model()->index(row, column));
        return grid->visualRect(grid->model()->index(row, column)).center();
    }
    // A row that is only partly in view counts as visible. Unlike CellCenter this does not scroll,
    // so it can test where the grid itself has scrolled to.
    bool RowVisible(int row) {
        const QRect r = grid->visualRect(grid->model()->index(row, 0));
        return r.isValid() && grid->viewport()->rect().intersects(r);
    }
};

// Answers each confirmation with a fixed value and records the question. The handler holds a
// pointer to this object, so the spy must stay where it was built until its destructor removes the
// handler. The destructor sets null and does not bring back an earlier handler, so spies should
// not overlap.
struct ConfirmSpy {
    std::vector<QString> asked;
    explicit ConfirmSpy(bool answer) {
        tk::SetConfirmHandler([this, answer](const QString& text) {
            asked.push_back(text);
            return answer;
        });
    }
    ~ConfirmSpy() { tk::SetConfirmHandler(nullptr); }
};

}  // namespace

TEST(DBGrid, ShowsRowsAndTitlesOfTheCursor) {
    TestTable t;
    GridWindow w(&t.source);
    ShowActive(w.window);
    ASSERT_EQ(w.grid->model()->rowCount(), 20);
    ASSERT_EQ(w.grid->model()->columnCount(), 3);
    EXPECT_EQ(w.grid->model()->headerData(0, Qt::Horizontal).toString(), "NAME");
    EXPECT_EQ(w.grid->model()->index(1, 0).data().toString(), QString::fromUtf8("項目ワン"));
    EXPECT_EQ(w.grid->model()->index(2, 1).data().toString(), "False");
    // A date cell shows the date; its tooltip and the edit text keep the time.
    EXPECT_EQ(w.grid->model()->index(0, 2).data().toString(), "2024-01-01");
    EXPECT_EQ(w.grid->model()->index(0, 2).data(Qt::ToolTipRole).toString(), "2024-01-01 12:00:00");
    EXPECT_EQ(w.grid->model()->index(0, 2).data(Qt::EditRole).toString(), "2024-01-01 12:00:00");
    EXPECT_EQ(w.grid->objectName(), "UnitsGrid");
}

TEST(DBGrid, SelectionMovesTheCursorAndTheCursorMovesTheSelection) {
    TestTable t;
    GridWindow w(&t.source);
    ShowActive(w.window);
    w.grid->setFocus();

    QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, w.CellCenter(5));
    EXPECT_EQ(t.table.RecNo(), 5);
    EXPECT_EQ(w.grid->IndicatorRow(), 5);

    // Now the other direction: the table moves by itself, and the grid has to select the row and
    // scroll to it.
    t.table.MoveTo(17);
    EXPECT_EQ(w.grid->currentIndex().row(), 17);
    EXPECT_TRUE(w.grid->selectionModel()->isRowSelected(17, {}));
    EXPECT_TRUE(w.RowVisible(17));

    // Each key starts from the row the one before it reached. How far a page goes depends on the
    // row height and the viewport, so negative values stand for a bound: -1 for above the last
    // row, 19, and -2 for more than one row below the top.
    struct {
        Qt::Key key;
        int expected;
    } keys[] = {
        {Qt::Key_Home, 0}, {Qt::Key_Down, 1},    {Qt::Key_Down, 2}, {Qt::Key_Up, 1},
        {Qt::Key_End, 19}, {Qt::Key_PageUp, -1}, {Qt::Key_Home, 0}, {Qt::Key_PageDown, -2},
    };
    for (const auto& k : keys) {
        QTest::keyClick(w.grid, k.key);
        if (k.expected >= 0) {
            EXPECT_EQ(t.table.RecNo(), k.expected) << k.key;
        } else if (k.expected == -1) {
            EXPECT_LT(t.table.RecNo(), 19) << "PgUp";
        } else {
            EXPECT_GT(t.table.RecNo(), 1) << "PgDn";
        }
        EXPECT_EQ(w.grid->currentIndex().row(), t.table.RecNo());
    }
}

TEST(DBGrid, SelectionStaysVisibleWithoutFocus) {
    TestTable t;
    GridWindow w(&t.source);
    const QPalette& p = w.grid->palette();
    // Qt paints with the Inactive colours when the window is not active; equal colours keep the
    // selected row as clear as before.
    EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Highlight), p.color(QPalette::Active, QPalette::Highlight));
}

TEST(DBGrid, CellEditGoesIntoTheRowAndIsPostedWhenTheRowChanges) {
    TestTable t;
    GridWindow w(&t.source);
    ShowActive(w.window);
    w.grid->setFocus();
    t.table.MoveTo(3);
    const long long id = t.CurrentId();

    QTest::keyClick(w.grid, 'R');  // typing opens the cell editor with that key
    // The editor is a child of the grid that took the focus, and it already holds the "R"; the
    // keys sent below complete it to "Renamed". The two ASSERTs stop the test if no editor opened,
    // as the text would then go to the wrong widget.
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, w.grid);
    ASSERT_TRUE(w.grid->isAncestorOf(editor));
    EXPECT_EQ(t.table.State(), tk::DataSetState::Edit);
    EXPECT_EQ(w.grid->IndicatorState(), tk::DataSetState::Edit);
    QTest::keyClicks(editor, "enamed");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();  // the delegate commits Return through the event queue
    EXPECT_EQ(t.table.FieldByName("NAME").AsString(), "Renamed");
    EXPECT_EQ(t.StoredName(id), ItemName(3)) << "not posted before the row changes";

    // Moving to the next row is what posts the edit.
    QTest::keyClick(w.grid, Qt::Key_Down);
    EXPECT_EQ(t.table.State(), tk::DataSetState::Browse);
    EXPECT_EQ(t.StoredName(id), "Renamed");
    EXPECT_EQ(w.grid->model()->index(3, 0).data().toString(), "Renamed");
    EXPECT_EQ(t.table.RecNo(), 4);
}

TEST(DBGrid, ReadOnlyGridOpensNoEditor) {
    TestTable t;
    GridWindow w(&t.source);
    w.grid->SetReadOnly(true);
    ShowActive(w.window);
    w.grid->setFocus();
    // Typing would open an editor and Insert would start a new row; here the focus stays on the
    // grid and the table stays in Browse.
    QTest::keyClick(w.grid, Qt::Key_R);
    QTest::keyClick(w.grid, Qt::Key_Insert);
    EXPECT_EQ(QApplication::focusWidget(), w.grid);
    EXPECT_EQ(t.table.State(), tk::DataSetState::Browse);
    EXPECT_FALSE(w.grid->model()->flags(w.grid->model()->index(0, 0)) & Qt::ItemIsEditable);
}

TEST(DBGrid, PendingInsertIsCancelledWhenTheGridLosesTheFocus) {
    TestTable t;
    GridWindow w(&t.source);
    ShowActive(w.window);
    w.grid->setFocus();

    // The pending row is added at the end: 20 rows become 21, and the indicator stands on row 20,
    // the last one counting from zero.
    QTest::keyClick(w.grid, Qt::Key_Insert);
    ASSERT_EQ(t.table.State(), tk::DataSetState::Insert);
    EXPECT_EQ(w.grid->model()->rowCount(), 21);
    EXPECT_EQ(w.grid->IndicatorRow(), 20);
    EXPECT_EQ(w.grid->IndicatorState(), tk::DataSetState::Insert);

    // Nothing was typed into the new row, so losing the focus cancels it and the count returns to
    // 20.
    w.other->setFocus();
    EXPECT_EQ(t.table.State(), tk::DataSetState::Browse);
    EXPECT_EQ(t.table.RecordCount(), 20);
    EXPECT_EQ(w.grid->model()->rowCount(), 20);

    // A new row that something was typed into is kept, and posted when the row changes.
    w.grid->setFocus();
    QTest::keyClick(w.grid, Qt::Key_Insert);
    // The key opens the cell editor and Return writes "z" into the new row. That makes the
    // difference to the case above: the same loss of focus now leaves the insert pending.
    QTest::keyClick(w.grid, Qt::Key_Z);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    w.other->setFocus();
    EXPECT_EQ(t.table.State(), tk::DataSetState::Insert);
    w.grid->setFocus();
    // Home moves to another row, which posts the insert and makes it the 21st record.
    QTest::keyClick(w.grid, Qt::Key_Home);
    EXPECT_EQ(t.table.RecordCount(), 21);
    EXPECT_EQ(w.grid->model()->rowCount(), 21);
}

TEST(DBGrid, DeleteAsksFirst) {
    struct Case {
        bool answer;
        bool readOnly;
        Qt::KeyboardModifiers mods;
        int questions;
        int rowsAfter;
    } cases[] = {
        {false, false, Qt::ControlModifier, 1, 20},
        {true, false, Qt::ControlModifier, 1, 19},
        {true, false, Qt::NoModifier, 1, 19},
        {true, true, Qt::ControlModifier, 0, 20},
    };
    for (const Case& c : cases) {
        TestTable t;
        GridWindow w(&t.source);
        w.grid->SetReadOnly(c.readOnly);
        ShowActive(w.window);
        w.grid->setFocus();
        t.table.MoveTo(4);
        const long long id = t.CurrentId();
        // Installed before the key is sent, because the question is asked and answered while
        // keyClick runs.
        ConfirmSpy spy(c.answer);
        QTest::keyClick(w.grid, Qt::Key_Delete, c.mods);
        // This has to be an ASSERT, since the next line reads asked[0]. A read-only grid asks
        // nothing, so the answer prepared for that case is never used.
        ASSERT_EQ(static_cast<int>(spy.asked.size()), c.questions);
        if (c.questions) EXPECT_EQ(spy.asked[0], tk::DeleteRecordQuestion());
        EXPECT_EQ(t.table.RecordCount(), c.rowsAfter);
        EXPECT_EQ(w.grid->model()->rowCount(), c.rowsAfter);
        // StoredName gives "<missing>" for an id without a record. That shows the row at the
        // cursor was the one deleted, which the counts alone would not.
        EXPECT_EQ(t.StoredName(id) == "<missing>", c.rowsAfter == 19);
    }
}

TEST(DBGrid, ColumnsInShownOrderWithWidthsAndBack) {
    TestTable t;
    GridWindow w(&t.source);
    ShowActive(w.window);
    auto cols = w.grid->Columns();
    ASSERT_EQ(cols.size(), 3u);
    EXPECT_EQ(cols[0].fieldName, "NAME");
    EXPECT_EQ(cols[0].width, 150);
    EXPECT_GT(cols[1].width, 0) << "-1 means a width of the grid's choosing";
    EXPECT_GT(cols[2].width, 0) << "0 as well";

    w.grid->horizontalHeader()->moveSection(0, 2);  // the user drags NAME to the end
    // moveSection counts positions on screen, but resizeSection takes the logical index, which
    // dragging does not change. Section 0 is therefore still NAME, now shown last, and it is NAME
    // that gets the width 90.
    w.grid->horizontalHeader()->resizeSection(0, 90);
    cols = w.grid->Columns();
    EXPECT_EQ(cols[0].fieldName, "KIND");
    EXPECT_EQ(cols[1].fieldName, "CREATED");
    EXPECT_EQ(cols[2].fieldName, "NAME");
    EXPECT_EQ(cols[2].width, 90);

    // What was saved comes back in that order with those widths, also across a close and open.
    GridWindow restored(&t.source);
    restored.grid->SetColumns(cols);
    // The reopen comes after SetColumns, so the layout must outlive the table being closed and not
    // fall back to the default columns.
    t.table.Close();
    t.table.Open();
    auto again = restored.grid->Columns();
    ASSERT_EQ(again.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(again[i].fieldName, cols[i].fieldName);
        EXPECT_EQ(again[i].width, cols[i].width);
    }
    // In the restored grid KIND is column 0 of the model itself, not just a header section moved
    // to the front.
    EXPECT_EQ(restored.grid->model()->headerData(0, Qt::Horizontal).toString(), "KIND");

    // An empty list shows every field, the calculated one included.
    restored.grid->SetColumns({});
    EXPECT_EQ(restored.grid->model()->columnCount(), t.table.FieldCount());
    // The calculated field is the last one, hence the index FieldCount() - 1.
    EXPECT_EQ(restored.grid->model()->index(1, t.table.FieldCount() - 1).data().toString(),
              QString::fromUtf8("<項目ワン>"));
}

TEST(DBGrid, HooksForDoubleClickKeysAndPopup) {
    TestTable t;
    GridWindow w(&t.source);
    ShowActive(w.window);
    w.grid->setFocus();
    int doubleClicks = 0, signals_ = 0;
    QString typed;
    w.grid->OnDblClick = [&] { ++doubleClicks; };
    QObject::connect(w.grid, &tk::DBGrid::DblClick, [&] { ++signals_; });
    // The key comes by reference, so the hook can change it; setting it to a null character
    // consumes it.
    w.grid->OnKeyPress = [&](QChar& key) {
        typed += key;
        if (key == QLatin1Char('?')) key = QChar();
    };
    // One double click runs the callback and emits the signal, once each, and also moves the
    // cursor to the clicked row.
    QTest::mouseDClick(w.grid->viewport(), Qt::LeftButton, {}, w.CellCenter(2));
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_EQ(signals_, 1);
    EXPECT_EQ(t.table.RecNo(), 2);
    QTest::keyClick(w.grid, '?');
    EXPECT_EQ(typed, "?");
    EXPECT_EQ(t.table.State(), tk::DataSetState::Browse) << "a consumed key opens no editor";
    QTest::keyClick(w.grid, 'x');
    EXPECT_EQ(typed, "?x");
    EXPECT_EQ(t.table.State(), tk::DataSetState::Edit) << "other keys go on to the grid";

    QMenu menu;
    menu.addAction("First(&F)");
    w.grid->SetPopupMenu(&menu);
    QContextMenuEvent event(QContextMenuEvent::Mouse, w.CellCenter(0),
                            w.grid->viewport()->mapToGlobal(w.CellCenter(0)));
    QApplication::sendEvent(w.grid->viewport(), &event);
    // sendEvent has already returned here, so the grid must open the menu without waiting for it
    // to close.
    EXPECT_TRUE(menu.isVisible());
    menu.close();
}

TEST(DBGrid, SuspendedDisplayReadsNothingAndRefreshesOnceOnResume) {
    TestTable t;
    GridWindow w(&t.source);
    ShowActive(w.window);
    // Painting once makes the grid read its visible rows before the hook below is set, so reads
    // records only what comes later.
    w.grid->grab();
    std::vector<int> reads;
    w.grid->Model()->OnRowRead = [&](int row) { reads.push_back(row); };
    int removals = 0;
    QObject::connect(w.grid->model(), &QAbstractItemModel::rowsRemoved, [&] { ++removals; });

    t.table.DisableControls();
    t.table.MoveTo(10);
    // Five of the 20 rows go, leaving 15, and Last then stands on row 14. Until the controls are
    // enabled the grid goes on reporting 20 rows with row 0 current.
    for (int i = 0; i < 5; ++i) t.table.Delete();
    t.table.Last();
    w.grid->grab();  // a repaint while suspended shows what was read before
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(w.grid->model()->rowCount(), 20);
    EXPECT_EQ(w.grid->currentIndex().row(), 0);

    t.table.EnableControls();
    EXPECT_EQ(w.grid->model()->rowCount(), 15);
    // The five deletions reach the views as a single removal, not as one signal for each.
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(w.grid->currentIndex().row(), 14);
    EXPECT_TRUE(w.RowVisible(14));
}

// Over a large table the grid reads only the rows it shows, wherever it is scrolled to.
TEST(DBGrid, ReadsOnlyTheRowsInView) {
    // Declared before the table so that it is destroyed after it, when the files are no longer in
    // use.
    testutil::TempDir dir;
    const int kRows = 200000;
    dbtest::CreateTable(dir.path().string(), "Big.DB", kRows);
    tk::Table table;
    table.SetDatabaseName(dir.path().string());
    table.SetTableName("Big.DB");
    table.Open();
    tk::DataSource source(&table);
    // Starts without a source so that the read hook is in place before the first row can be read.
    GridWindow w(nullptr);
    std::set<int> reads;
    w.grid->Model()->OnRowRead = [&](int row) { reads.insert(row); };
    w.grid->SetDataSource(&source);
    ShowActive(w.window);
    w.grid->grab();
    ASSERT_EQ(w.grid->model()->rowCount(), kRows);

    // The set is sorted, so its first and last entries bound all rows read. rowAt gives -1 below
    // the last row, in which case the end of the table is the limit. A failed ASSERT leaves only
    // the lambda, so the later positions are still checked.
    auto expectOnlyVisible = [&](const char* where) {
        const int first = w.grid->rowAt(0);
        int last = w.grid->rowAt(w.grid->viewport()->height() - 1);
        if (last < 0) last = kRows - 1;
        ASSERT_FALSE(reads.empty()) << where;
        EXPECT_GE(*reads.begin(), first) << where;
        EXPECT_LE(*reads.rbegin(), last) << where;
        EXPECT_LE(static_cast<int>(reads.size()), last - first + 1) << where;
    };
    expectOnlyVisible("top");

    // Forgets the rows read at the top, so that only reads caused by the jump count. The grab
    // forces the paint that does the reading.
    reads.clear();
    table.Last();
    w.grid->grab();
    expectOnlyVisible("after Last");
    EXPECT_EQ(w.grid->currentIndex().row(), kRows - 1);

    reads.clear();
    table.MoveTo(123456);
    w.grid->grab();
    expectOnlyVisible("middle");
    EXPECT_TRUE(w.RowVisible(123456));
}

// A key that cannot edit its cell finds the first row whose text begins with what was typed:
// in FindField's column, or the current cell's column without one; a pause starts anew.
TEST(DBGrid, KeysThatCannotEditFindRowsAndEditableCellsStillEdit) {
    TestTable t;
    GridWindow w(&t.source);
    ShowActive(w.window);
    w.grid->setFocus();
    // The name is given in lower case and still matches the field NAME. Only that column refuses
    // edits; KIND stays editable.
    w.grid->SetReadOnlyFields({"name"});
    qint64 now = 0;
    // The search takes its time from this variable, so the test makes a pause by adding to now
    // instead of waiting. One more than Qt's keyboard input interval is enough to end a search.
    w.grid->FindClock = [&now] { return now; };
    const qint64 pause = QApplication::keyboardInputInterval() + 1;

    // "item" alone would match row 0, "Item00"; the added "1" rules out the names beginning with
    // "Item0", so the first match is "Item10" on row 10.
    QTest::keyClicks(w.grid, "item1");
    EXPECT_EQ(t.table.RecNo(), 10);
    EXPECT_EQ(w.grid->FindPrefix(), "item1");
    EXPECT_EQ(t.table.State(), tk::DataSetState::Browse);
    QTest::keyClicks(w.grid, "z");  // no row begins with "item1z": the cursor stays
    EXPECT_EQ(t.table.RecNo(), 10);
    now += pause;
    // This character has no key of its own, so the event carries it as text. The pause has dropped
    // "item1z", so it becomes the whole prefix.
    QKeyEvent kanji(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("項"));
    QApplication::sendEvent(w.grid, &kanji);
    EXPECT_EQ(t.table.RecNo(), 1);
    EXPECT_EQ(w.grid->FindPrefix(), QString::fromUtf8("項"));

    // KIND is editable: a key there edits the cell, as before.
    QTest::keyClick(w.grid, Qt::Key_Right);
    QTest::keyClick(w.grid, 'x');
    EXPECT_EQ(t.table.State(), tk::DataSetState::Edit);
    // The first Escape closes the cell editor, the second cancels the edit of the row. The
    // searches below need the table back in Browse.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(w.grid, Qt::Key_Escape);
    ASSERT_EQ(t.table.State(), tk::DataSetState::Browse);

    // In a read-only grid FindField decides the column, whichever cell is current.
    w.grid->SetReadOnly(true);
    // The current cell is still in KIND, yet the text is looked up in NAME, again without regard
    // to case.
    w.grid->FindField = "NAME";
    now += pause;
    QTest::keyClicks(w.grid, "ITEM05");
    EXPECT_EQ(t.table.RecNo(), 5);
    w.grid->FindField.clear();
    now += pause;
    // The cursor is on row 5, an odd row that matches "T" as well. Landing on row 1 shows that the
    // search begins at the top of the table, not at the cursor.
    QTest::keyClicks(w.grid, "T");  // KIND, the current cell's column: "true" first on row 1
    EXPECT_EQ(t.table.RecNo(), 1);
    EXPECT_EQ(w.grid->currentIndex().row(), 1);
}
