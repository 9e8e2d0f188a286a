#include "toolkit/dbwidgets/FieldEditState.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "DbTestTable.h"
#include "toolkit/Exception.h"
#include "toolkit/dbwidgets/DBControls.h"
#include "toolkit/dbwidgets/DBDialogs.h"
#include "toolkit/dbwidgets/DBRichEdit.h"
#include "toolkit/text/Cp932.h"

using dbtest::ShowActive;
using dbtest::TestTable;

// The one-line, multi-line and rich-text controls go through the same edit cycle; each case
// runs for all three.
namespace {

QString Shown(const tk::DBEdit& c) { return c.text(); }
QString Shown(const tk::DBMemo& c) { return c.toPlainText(); }
QString Shown(const tk::DBRichEdit& c) { return c.toPlainText(); }

// The control over one field and a line edit to move the focus to, in an active window.
template <class Control>
struct Window {
    QWidget window;
    Control* control = new Control;
    QLineEdit* other = new QLineEdit;
    Window(tk::DataSource* source, const char* field) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(control);
        layout->addWidget(other);
        control->SetDataField(field);
        control->SetDataSource(source);
        ShowActive(window);
        control->setFocus();
    }
};

// Catches the errors the controls report instead of showing a box.
struct ErrorSpy {
    std::vector<std::string> errors;
    ErrorSpy() {
        tk::SetErrorReporter([this](const std::string& m) { errors.push_back(m); });
    }
    ~ErrorSpy() { tk::SetErrorReporter(nullptr); }
};

template <class Control>
class FieldEditState : public ::testing::Test {};

using Controls = ::testing::Types<tk::DBEdit, tk::DBMemo, tk::DBRichEdit>;
TYPED_TEST_SUITE(FieldEditState, Controls);

}  // namespace

TYPED_TEST(FieldEditState, EscapeThrowsTheChangeAwayAndLeavingThenWritesNothing) {
    TestTable t;
    Window<TypeParam> w(&t.source, "NAME");
    QTest::keyClicks(w.control, "xyz");
    EXPECT_TRUE(w.control->IsModified());
    EXPECT_EQ(t.table.State(), tk::DataSetState::Edit);
    QTest::keyClick(w.control, Qt::Key_Escape);
    EXPECT_EQ(Shown(*w.control), "Item00");
    EXPECT_FALSE(w.control->IsModified());
    w.other->setFocus();
    EXPECT_EQ(t.table.FieldByName("NAME").AsString(), "Item00");

    // The next change starts the cycle again and is written on focus out.
    w.control->setFocus();
    QTest::keyClicks(w.control, "!");
    EXPECT_TRUE(w.control->IsModified());
    w.other->setFocus();
    EXPECT_FALSE(w.control->IsModified());
    EXPECT_EQ(t.table.FieldByName("NAME").AsString(), tk::FromQString(Shown(*w.control)));
    EXPECT_NE(t.table.FieldByName("NAME").AsString(), "Item00");
}

TYPED_TEST(FieldEditState, AWriteTheFieldRefusesStaysPending) {
    TestTable t;
    ErrorSpy spy;
    Window<TypeParam> w(&t.source, "CREATED");
    const std::string stored = t.table.FieldByName("CREATED").AsString();
    QTest::keyClicks(w.control, "x");  // no date and time any more
    w.other->setFocus();
    ASSERT_EQ(spy.errors.size(), 1u);
    EXPECT_NE(spy.errors[0].find(tk::Utf8ToCp932("' は正しい日付と時刻ではありません")), std::string::npos)
        << tk::Cp932ToUtf8(spy.errors[0]);
    EXPECT_TRUE(w.control->IsModified());
    EXPECT_NE(Shown(*w.control), tk::ToQString(stored));
    EXPECT_EQ(t.table.FieldByName("CREATED").AsString(), stored);
    // The post tries the write again and fails with it.
    EXPECT_THROW(t.table.Post(), tk::Exception);
    EXPECT_EQ(t.table.State(), tk::DataSetState::Edit);
    // Thrown away, the change no longer stands in the way.
    w.control->setFocus();
    QTest::keyClick(w.control, Qt::Key_Escape);
    EXPECT_EQ(Shown(*w.control), tk::ToQString(stored));
    t.table.Post();
    EXPECT_EQ(t.table.State(), tk::DataSetState::Browse);
}
