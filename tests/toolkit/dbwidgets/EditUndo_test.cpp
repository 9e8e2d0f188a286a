// A change typed and undone again is no change: the text controls write nothing, or put back
// the bytes they showed, so that the row posts as it was stored.
#include <QLineEdit>
#include <QTextCursor>
#include <QVBoxLayout>

#include "DbTestTable.h"
#include "toolkit/dbwidgets/DBControls.h"
#include "toolkit/dbwidgets/DBRichEdit.h"

using dbtest::ShowActive;
using dbtest::TestTable;

namespace {

QString Shown(const tk::DBEdit& c) { return c.text(); }
QString Shown(const tk::DBMemo& c) { return c.toPlainText(); }
QString Shown(const tk::DBRichEdit& c) { return c.toPlainText(); }

// The control over NOTE (row 1 holds a two-line plain note) and a line edit to take the focus.
template <class Control>
struct Window {
    QWidget window;
    Control* control = new Control;
    QLineEdit* other = new QLineEdit;
    Window(tk::DataSource* source, [[maybe_unused]] bool rich) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(control);
        layout->addWidget(other);
        if constexpr (std::is_same_v<Control, tk::DBRichEdit>) control->SetPlainText(!rich);
        control->SetDataField(std::is_same_v<Control, tk::DBEdit> ? "NAME" : "NOTE");
        control->SetDataSource(source);
        ShowActive(window);
        control->setFocus();
    }
    // Types at the end, then undoes until the text is as it was (a bounded number of steps).
    void TypeAndUndo(const QString& before) {
        control->setFocus();
        QTest::keyClick(control, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(control, "xy");
        ASSERT_NE(Shown(*control), before);
        for (int i = 0; i < 8 && Shown(*control) != before; ++i)
            QTest::keyClick(control, Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(Shown(*control), before);
    }
};

template <class Control>
class EditUndo : public ::testing::Test {};

// The rich-text editor in rich mode reads a plain note and would write it back as RTF.
struct RichMode {};
template <class T>
struct ControlOf {
    using Type = T;
    static constexpr bool rich = false;
};
template <>
struct ControlOf<RichMode> {
    using Type = tk::DBRichEdit;
    static constexpr bool rich = true;
};

using Controls = ::testing::Types<tk::DBEdit, tk::DBMemo, tk::DBRichEdit, RichMode>;
TYPED_TEST_SUITE(EditUndo, Controls);

}  // namespace

TYPED_TEST(EditUndo, TypedAndUndoneWritesNothingAndThePostIsNoChange) {
    using Control = typename ControlOf<TypeParam>::Type;
    TestTable t;
    t.table.Next();  // row 1: Japanese name, two-line note
    const long long id = t.CurrentId();
    const char* field = std::is_same_v<Control, tk::DBEdit> ? "NAME" : "NOTE";
    const std::string stored = t.table.FieldByName(field).AsString();
    Window<Control> w(&t.source, ControlOf<TypeParam>::rich);
    const QString shown = Shown(*w.control);

    // Typed, undone, then left: nothing is written, so the row has nothing to post.
    w.TypeAndUndo(shown);
    w.other->setFocus();
    EXPECT_FALSE(w.control->IsModified());
    EXPECT_FALSE(t.table.Modified());
    EXPECT_EQ(t.table.FieldByName(field).AsString(), stored);

    // Typed and written (the focus left), then undone and left again: the bytes first shown
    // come back into the row, not a new rendering of them.
    w.control->setFocus();
    QTest::keyClick(w.control, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(w.control, "!");
    w.other->setFocus();
    ASSERT_NE(t.table.FieldByName(field).AsString(), stored);
    w.control->setFocus();
    for (int i = 0; i < 8 && Shown(*w.control) != shown; ++i)
        QTest::keyClick(w.control, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(Shown(*w.control), shown);
    w.other->setFocus();
    EXPECT_EQ(t.table.FieldByName(field).AsString(), stored);
    t.table.Post();
    EXPECT_EQ(t.Stored(id, field), stored);

    // A real change is still written.
    w.control->setFocus();
    QTest::keyClicks(w.control, "z");
    w.other->setFocus();
    EXPECT_NE(t.table.FieldByName(field).AsString(), stored);
}
