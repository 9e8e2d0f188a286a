#include "toolkit/dbwidgets/DBRichEdit.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "DbTestTable.h"
#include "toolkit/dbwidgets/DBControls.h"
#include "toolkit/rtf/RtfPlain.h"
#include "toolkit/rtf/RtfReader.h"
#include "toolkit/rtf/RtfTextDocument.h"

using dbtest::ShowActive;
using dbtest::Sjis;
using dbtest::TestTable;

namespace {

const char* const kRtf =
    "{\\rtf1\\ansi\\ansicpg932\\deff0{\\fonttbl{\\f0\\fcharset128 \\'82\\'6c\\'82\\'72 \\'82\\'6f\\'83\\'53\\'83\\'56"
    "\\'83\\'62\\'83\\'4e;}}\\pard\\fi-600\\li2200\\tx720\\tx1440\\fs20 plain \\b bold\\b0\\par}";

// The editor and a line edit to move the focus to, over the test table's NOTE.
struct Window {
    QWidget window;
    tk::DBRichEdit* rich = new tk::DBRichEdit;
    tk::DBEdit* other = new tk::DBEdit;
    explicit Window(tk::DataSource* source, bool plain) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(rich);
        layout->addWidget(other);
        rich->SetPlainText(plain);
        rich->SetDataField("NOTE");
        other->SetDataField("NAME");
        rich->SetDataSource(source);
        other->SetDataSource(source);
    }
};

void SetNote(TestTable& t, const std::string& bytes) {
    t.table.Edit();
    t.table.FieldByName("NOTE").SetAsString(bytes);
    t.table.Post();
}

}  // namespace

TEST(DBRichEdit, ModesDecideHowTheFieldIsRead) {
    TestTable t(4);
    SetNote(t, kRtf);
    t.table.Next();
    SetNote(t, Sjis("一行目\r\n二行目"));
    t.table.Next();
    SetNote(t, std::string("\x01\x02 binary", 9));
    t.table.First();

    Window w(&t.source, false);
    EXPECT_EQ(w.rich->toPlainText(), "plain bold");
    QTextCursor c(w.rich->document());
    c.setPosition(8);  // inside "bold"
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(c.charFormat().fontPointSize(), 10);

    t.table.Next();  // plain text reads as plain text in rich mode
    EXPECT_EQ(w.rich->toPlainText(), QString::fromUtf8("一行目\n二行目"));
    t.table.Next();  // neither RTF nor text
    const QString error = "(" + tk::ToQString(tk::StreamReadErrorMessage()) + ")";
    EXPECT_EQ(w.rich->toPlainText(), error);

    // The mode changes nothing shown until the next value is read.
    w.rich->SetPlainText(true);
    EXPECT_EQ(w.rich->toPlainText(), error);
    t.table.First();
    EXPECT_EQ(w.rich->toPlainText(), QString::fromLatin1(kRtf));  // RTF shows its source
    t.table.MoveTo(2);
    EXPECT_EQ(w.rich->toPlainText(), error);
    EXPECT_EQ(t.table.State(), tk::DataSetState::Browse);  // reading never edits
}

TEST(DBRichEdit, WritesOnlyWhatChangedAsTheModeSays) {
    TestTable t(3);
    SetNote(t, kRtf);
    t.table.Next();
    SetNote(t, "first line\r\nsecond");
    t.table.First();
    const long long rtfRow = t.CurrentId();

    Window w(&t.source, false);
    ShowActive(w.window);
    // Leaving the editor unchanged writes nothing and leaves the row alone.
    w.rich->setFocus();
    w.other->setFocus();
    EXPECT_EQ(t.table.State(), tk::DataSetState::Browse);
    EXPECT_EQ(t.Stored(rtfRow, "NOTE"), kRtf);

    // A plain comment edited in rich mode is stored as RTF when the row moves on.
    t.table.Next();
    const long long plainRow = t.CurrentId();
    w.rich->setFocus();
    w.rich->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.rich, "!");
    QTest::keyClick(w.rich, Qt::Key_Tab);  // Tab types a tab
    EXPECT_TRUE(w.rich->IsModified());
    EXPECT_EQ(t.table.State(), tk::DataSetState::Edit);
    t.table.Next();
    const std::string stored = t.Stored(plainRow, "NOTE");
    ASSERT_TRUE(tk::LooksLikeRtf(stored)) << stored;
    EXPECT_EQ(tk::RichToPlain(stored), "first line\r\nsecond!\t\r\n");
    // Text that had no size of its own is stored at the size it was shown in.
    const tk::RtfDocument doc = tk::ReadRtf(stored);
    ASSERT_FALSE(doc.paragraphs.empty());
    ASSERT_FALSE(doc.paragraphs[0].runs.empty());
    EXPECT_EQ(doc.paragraphs[0].runs[0].format.halfPoints, qRound(w.rich->DefaultPointSize() * 2));

    // In plain mode the same comment is written as plain text: its RTF source, edited.
    w.rich->SetPlainText(true);
    t.table.MoveTo(1);
    w.rich->setFocus();
    w.rich->moveCursor(QTextCursor::Start);
    QTest::keyClicks(w.rich, "x");
    w.other->setFocus();  // leaving the editor writes into the row
    EXPECT_EQ(t.table.FieldByName("NOTE").AsString(), "x" + stored);
    t.table.Post();
    EXPECT_EQ(t.Stored(plainRow, "NOTE"), "x" + stored);
}

TEST(DBRichEdit, IndentsAndTabsSurviveTheEditor) {
    TestTable t(2);
    SetNote(t, kRtf);
    Window w(&t.source, false);
    ShowActive(w.window);

    // \li110 \fi-30: the first line at 80 points, the others 30 further in.
    QTextBlock block = w.rich->document()->begin();
    EXPECT_EQ(tk::BlockIndents(block.blockFormat()), (tk::RichEditIndents{80, 30, 0}));
    ASSERT_EQ(block.blockFormat().tabPositions().size(), 2);

    w.rich->setFocus();
    w.rich->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.rich, "s");
    const long long id = t.CurrentId();
    t.table.Next();
    const tk::RtfDocument doc = tk::ReadRtf(t.Stored(id, "NOTE"));
    ASSERT_EQ(doc.paragraphs.size(), 1u);
    EXPECT_EQ(doc.paragraphs[0].leftIndent, 110);
    EXPECT_EQ(doc.paragraphs[0].firstIndent, -30);
    EXPECT_EQ(doc.paragraphs[0].tabs, (std::vector<int>{36, 72}));
    EXPECT_EQ(doc.paragraphs[0].Text(), "plain bolds");
}

TEST(DBRichEdit, ReadOnlyOrClosedSourceKeepsTheStoredValue) {
    TestTable t(2);
    SetNote(t, "kept");
    Window w(&t.source, true);
    t.source.AutoEdit = false;          // the editor may not start an edit
    QTest::keyClicks(w.rich, "typed");  // read-only: typing does nothing
    EXPECT_EQ(w.rich->toPlainText(), "kept");
    QTextCursor c(w.rich->document());
    c.insertText("forced ");  // a change made anyway goes back to the stored value
    EXPECT_EQ(w.rich->toPlainText(), "kept");
    EXPECT_FALSE(w.rich->IsModified());
    t.table.Close();
    EXPECT_EQ(w.rich->toPlainText(), "");
    EXPECT_TRUE(w.rich->isReadOnly());
}
