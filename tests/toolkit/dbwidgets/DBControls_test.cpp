/*
 * Exercises the data-bound edit, memo, check box and label against a small test table. Tests
 * either move the cursor and read the widgets, or send key and mouse events and read the table. An
 * edit passes through three places: the widget, the current row as FieldByName shows it, and the
 * stored record as Stored and StoredName show it. The checks fix when text moves from one to the
 * next. Tests that depend on the focus show the window active first.
 */
#include "toolkit/dbwidgets/DBControls.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "DbTestTable.h"

using dbtest::ItemName;
using dbtest::ShowActive;
using dbtest::Sjis;
using dbtest::TestTable;

namespace {

// The editors of one row, bound to the test table, in an active window.
struct EditorWindow {
    QWidget window;
    // These are created without a parent; adding them to the layout hands them to window, which
    // deletes them. The pointers are valid for as long as this struct lives.
    tk::DBEdit* edit = new tk::DBEdit;
    tk::DBMemo* memo = new tk::DBMemo;
    tk::DBCheckBox* check = new tk::DBCheckBox;
    tk::DBText* text = new tk::DBText;
    explicit EditorWindow(tk::DataSource* source) {
        auto* layout = new QVBoxLayout(&window);
        for (QWidget* w : std::initializer_list<QWidget*>{edit, memo, check, text}) layout->addWidget(w);
        check->setText(QString::fromUtf8("重要"));
        edit->SetDataField("NAME");
        memo->SetDataField("NOTE");
        check->SetDataField("FLAG");
        text->SetDataField("LABEL");
        edit->SetDataSource(source);
        memo->SetDataSource(source);
        check->SetDataSource(source);
        text->SetDataSource(source);
    }
};

// Types text that has no key of its own (Japanese), one character per key event.
void TypeText(QWidget* w, const QString& text) {
    // sendEvent delivers at once, so the widget has handled every character when this returns.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

}  // namespace

TEST(DBControls, ShowTheCurrentRowAndFollowIt) {
    TestTable t;
    EditorWindow w(&t.source);
    EXPECT_EQ(w.edit->text(), "Item00");
    EXPECT_TRUE(w.check->isChecked());  // FLAG of row 0
    EXPECT_EQ(w.text->text(), "<Item00>");
    // No events are processed between the move and the checks, so the controls have to update
    // inside the call to Next.
    t.table.Next();
    EXPECT_EQ(w.edit->text(), QString::fromUtf8("項目ワン"));
    EXPECT_EQ(w.memo->toPlainText(), QString::fromUtf8("一行目\n二行目"));
    EXPECT_FALSE(w.check->isChecked());
    EXPECT_EQ(w.text->text(), QString::fromUtf8("<項目ワン>"));
    t.table.Close();
    EXPECT_EQ(w.edit->text(), "");
    EXPECT_TRUE(w.edit->isReadOnly());
}

TEST(DBControls, EditsGoIntoTheRowAndArePostedWhenTheRowMoves) {
    TestTable t;
    EditorWindow w(&t.source);
    ShowActive(w.window);
    t.table.MoveTo(1);
    // Kept because the cursor leaves this row later, while the stored record is still looked up by
    // id.
    const long long id = t.CurrentId();

    w.edit->setFocus();
    // With everything selected, the typed text replaces the old name instead of being added to it.
    w.edit->selectAll();
    TypeText(w.edit, QString::fromUtf8("新しい名前"));
    EXPECT_EQ(t.table.State(), tk::DataSetState::Edit);
    w.memo->setFocus();  // leaving the line writes it into the row
    EXPECT_EQ(t.table.FieldByName("NAME").AsString(), Sjis("新しい名前"));
    // Losing the focus changed the current row only; the stored record keeps the old name until
    // the post.
    EXPECT_EQ(t.StoredName(id), ItemName(1));

    // Ctrl+End puts the caret after the second line, so Return and "third" make a third one. The
    // screen text breaks lines with \n, the stored text with \r\n.
    QTest::keyClick(w.memo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(w.memo, Qt::Key_Return);
    QTest::keyClicks(w.memo, "third");
    // Aims at the left edge, where the indicator is drawn, because the layout can make the widget
    // wider than its clickable part.
    QTest::mouseClick(w.check, Qt::LeftButton, {}, QPoint(8, w.check->height() / 2));
    EXPECT_TRUE(w.check->isChecked());
    EXPECT_TRUE(t.table.FieldByName("FLAG").AsBoolean());

    t.table.Next();  // the memo's pending text is written before the post
    EXPECT_EQ(t.table.State(), tk::DataSetState::Browse);
    EXPECT_EQ(t.StoredName(id), Sjis("新しい名前"));
    EXPECT_EQ(t.Stored(id, "NOTE"), Sjis("一行目\r\n二行目\r\nthird"));
    EXPECT_EQ(t.Stored(id, "FLAG"), "True");
    EXPECT_EQ(w.edit->text(), "Item02");
}

TEST(DBControls, EscapeRestoresTheStoredText) {
    TestTable t;
    EditorWindow w(&t.source);
    ShowActive(w.window);
    w.edit->setFocus();
    QTest::keyClicks(w.edit, "xyz");
    EXPECT_TRUE(w.edit->IsModified());
    QTest::keyClick(w.edit, Qt::Key_Escape);
    EXPECT_EQ(w.edit->text(), "Item00");
    EXPECT_FALSE(w.edit->IsModified());
}

TEST(DBControls, ReadOnlyWhenNothingMayChange) {
    struct Case {
        const char* what;
        bool autoEdit, tableReadOnly, fieldReadOnly;
        bool expectReadOnly;
    } cases[] = {
        {"writable", true, false, false, false},
        {"source does not edit by itself", false, false, false, true},
        {"read-only cursor", true, true, false, true},
        {"read-only field", true, false, true, true},
    };
    for (const Case& c : cases) {
        TestTable t;
        t.source.AutoEdit = c.autoEdit;
        // The read-only mode of the cursor is set while the table is closed and is in force after
        // the reopen. The field flags follow, before any control is bound.
        if (c.tableReadOnly) {
            t.table.Close();
            t.table.SetReadOnly(true);
            t.table.Open();
        }
        t.table.FieldByName("NAME").SetReadOnly(c.fieldReadOnly);
        t.table.FieldByName("NOTE").SetReadOnly(c.fieldReadOnly);
        t.table.FieldByName("FLAG").SetReadOnly(c.fieldReadOnly);
        EditorWindow w(&t.source);
        EXPECT_EQ(w.edit->isReadOnly(), c.expectReadOnly) << c.what;
        EXPECT_EQ(w.memo->isReadOnly(), c.expectReadOnly) << c.what;
        EXPECT_EQ(w.check->ReadOnly(), c.expectReadOnly) << c.what;
        const bool before = w.check->isChecked();
        w.check->click();
        // An unchanged box means the click was refused. For "writable" the box flips and the table
        // leaves Browse, so both comparisons give false, as expected.
        EXPECT_EQ(w.check->isChecked() == before, c.expectReadOnly) << c.what;
        EXPECT_EQ(t.table.State() == tk::DataSetState::Browse, c.expectReadOnly) << c.what;
    }
    // A calculated field is never written.
    TestTable t;
    tk::DBEdit label;
    label.SetDataField("LABEL");
    label.SetDataSource(&t.source);
    EXPECT_TRUE(label.isReadOnly());
}

TEST(DBControls, CheckBoxOnATextFieldUsesTheCheckedAndUncheckedValues) {
    TestTable t;
    tk::DBCheckBox box;
    box.SetValueChecked("True;Yes");
    box.SetValueUnchecked("False");
    box.SetDataField("KIND");  // "False" on even rows, "true" on odd ones
    box.SetDataSource(&t.source);
    EXPECT_FALSE(box.isChecked());
    t.table.Next();
    EXPECT_TRUE(box.isChecked()) << "compared without case";
    // Row 1 starts checked, so the first click writes "False". The second writes "True", the first
    // entry of the checked list, not the "true" that was there before.
    box.click();
    EXPECT_EQ(t.table.FieldByName("KIND").AsString(), "False");
    box.click();
    EXPECT_EQ(t.table.FieldByName("KIND").AsString(), "True");
}

TEST(DBControls, KeepWhatTheyShowWhileControlsAreDisabled) {
    TestTable t;
    EditorWindow w(&t.source);
    t.table.DisableControls();
    t.table.MoveTo(1);
    EXPECT_EQ(w.edit->text(), "Item00");
    EXPECT_EQ(w.text->text(), "<Item00>");
    // The move to row 1 was held back until here; enabling brings the controls to the current row
    // in one step.
    t.table.EnableControls();
    EXPECT_EQ(w.edit->text(), QString::fromUtf8("項目ワン"));
    EXPECT_EQ(w.text->text(), QString::fromUtf8("<項目ワン>"));
}

TEST(DBControls, MemoLineEnds) {
    // \r\n counts as one line break, not two, and a lone \r or \n counts as one as well.
    EXPECT_EQ(tk::MemoToScreen("a\r\nb\rc\nd"), "a\nb\nc\nd");
    EXPECT_EQ(tk::MemoFromScreen("a\nb"), "a\r\nb");
}
