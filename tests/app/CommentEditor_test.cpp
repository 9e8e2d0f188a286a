/*
 * Drives the comment editor through its toolbar buttons, size box, font box and ruler, then reads
 * the result back from the text document, the controls or the stored row. The fixture replaces the
 * static dialog and beep hooks, so a test sets the answer before the click that asks for it.
 * Buttons work only after UpdateEditorState has seen rich-text mode, an open database and the
 * focus in the editor or font box, which EditRich and Idle arrange. A change of mode reaches the
 * text when a row is next read, hence the moves to another row and back.
 */
#include "app/CommentEditor.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/CommentAreaFixture.h"
#include "store/UnitData.h"
#include "support/DeclTable.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/dbwidgets/DBRichEdit.h"
#include "toolkit/rtf/RtfPlain.h"
#include "toolkit/rtf/RtfReader.h"
#include "toolkit/rtf/RtfTextDocument.h"
#include "toolkit/rtf/RtfWriter.h"
#include "widgets/Fonts.h"
#include "widgets/OptionBox97.h"

namespace {

// The values are the numbers ButtonOfTag looks up, so they must match the tags the editor gives
// its buttons. Some tests pass the bare numbers instead.
enum Tag { SizeUp = 1, SizeDown = 2, Color = 4, Bold = 5, Unindent = 8, Indent = 9, Bullets = 10, Center = 12 };

using commenttest::CommentArea;
using commenttest::RichCommentArea;

// True only when every toolbar action, both boxes and the ruler are in the state asked for. A
// mixed state gives false for either value of `enabled`, so a false result does not mean the
// opposite state.
bool AllEnabled(TCommentEditor* ed, bool enabled) {
    for (QToolBar* bar : {ed->CharacterToolbar, ed->ParagraphToolbar})
        for (QAction* a : bar->actions())
            if (a->isEnabled() != enabled) return false;
    return ed->FontNameCombo->isEnabled() == enabled && ed->SizeBox->isEnabled() == enabled &&
           ed->Ruler->isEnabled() == enabled;
}

}  // namespace

TEST(CommentEditor, ModeAndEnablingFollowTheOptionAndTheFocus) {
    CommentArea a;
    // The fixture has not called UpdateEditorState yet, so this is the state the constructor
    // leaves: tools hidden and disabled, the size caption and list position both at 9.
    EXPECT_TRUE(a.ed->CharacterToolbar->isHidden());
    EXPECT_TRUE(a.ed->Ruler->isHidden());
    EXPECT_TRUE(AllEnabled(a.ed, false));
    EXPECT_EQ(a.ed->SizeBox->text(), "9");
    EXPECT_EQ(a.ed->SizeBox->ItemIndex(), 2);

    a.rich->setFocus();
    // The first argument turns rich-text mode off. That outweighs the focus: the tools stay hidden
    // and disabled although the editor has it.
    a.ed->UpdateEditorState(false, true, a.rich);
    EXPECT_TRUE(a.ed->CharacterToolbar->isHidden());
    EXPECT_TRUE(a.ed->ParagraphToolbar->isHidden());
    EXPECT_TRUE(a.ed->Ruler->isHidden());
    EXPECT_FALSE(a.formatMenu.menuAction()->isVisible());
    EXPECT_FALSE(a.formatMenu.menuAction()->isEnabled());
    EXPECT_EQ(a.ed->EditorFrame->BevelOuter(), bvNone);
    EXPECT_TRUE(a.rich->PlainText());
    EXPECT_TRUE(AllEnabled(a.ed, false));

    a.other->setFocus();  // the declaration text box: shown but disabled
    a.ed->UpdateEditorState(true, true, a.other);
    EXPECT_TRUE(a.ed->CharacterToolbar->isVisible());
    EXPECT_TRUE(a.ed->ParagraphToolbar->isVisible());
    EXPECT_TRUE(a.ed->Ruler->isVisible());
    EXPECT_EQ(a.ed->Ruler->height(), 13);
    EXPECT_TRUE(a.formatMenu.menuAction()->isVisible());
    EXPECT_EQ(a.ed->EditorFrame->BevelOuter(), bvLowered);
    EXPECT_FALSE(a.rich->PlainText());
    EXPECT_TRUE(AllEnabled(a.ed, false));
    EXPECT_FALSE(a.formatMenu.menuAction()->isEnabled());

    // The font box counts as part of the editor here. Otherwise moving the focus there to type a
    // name would disable the very box being used.
    for (QWidget* focus : {static_cast<QWidget*>(a.rich), static_cast<QWidget*>(a.ed->FontNameCombo)}) {
        a.ed->UpdateEditorState(true, true, focus);
        EXPECT_TRUE(AllEnabled(a.ed, true));
        EXPECT_TRUE(a.formatMenu.menuAction()->isEnabled());
    }
    a.ed->UpdateEditorState(true, false, a.rich);  // no database open
    EXPECT_TRUE(AllEnabled(a.ed, false));
}

// Buttons stay enabled while the font box has the focus, but a click must not touch the comment.
// The bold click and the size box click give one beep each, and the dataset stays in Browse, so
// moving to another row has nothing to store.
TEST(CommentEditor, WithTheFocusInTheFontBoxButtonsOnlyBeep) {
    CommentArea a;
    a.EditRich();
    a.ed->FontNameCombo->setFocus();
    a.Idle();
    ASSERT_TRUE(AllEnabled(a.ed, true));
    a.Click(Bold);
    a.typedSize = "20";
    a.ed->SizeBoxClick(a.ed->SizeBox);
    EXPECT_EQ(a.beeps, 2);
    EXPECT_FALSE(a.rich->IsModified());
    EXPECT_EQ(a.data.ClassMembers.State(), tk::DataSetState::Browse);
}

TEST(CommentEditor, IndentsBulletsAndAlignment) {
    CommentArea a;
    a.EditRich();
    // The three values are the first-line, left and right indents in points, the left one counted
    // from the first line. Unindent takes 80 to 30 and the 30 to 0, as neither goes below zero;
    // Indent then adds 50 to both, giving 80 and 50.
    a.SetIndents({80, 30, 0});
    a.Click(Unindent);
    EXPECT_EQ(a.Indents(), (tk::RichEditIndents{30, 0, 0}));
    a.Click(Indent);
    EXPECT_EQ(a.Indents(), (tk::RichEditIndents{80, 50, 0}));
    // Markers: first line at 80 pt, the other lines 50 pt further in, right edge at the border.
    EXPECT_EQ(a.ed->Ruler->FirstLineMarker->x(), 80 * 4 / 3 + 1);
    // The left marker stands at the sum of both indents, 80 + 50 = 130 points. At 4/3 pixels a
    // point, in whole numbers, that is 520 / 3 = 173, plus 1 pixel: 174.
    EXPECT_EQ(a.ed->Ruler->LeftMarker->x(), 130 * 4 / 3 + 1);
    EXPECT_EQ(a.ed->Ruler->RightMarker->x(), a.ed->EditorPane->width() - 6);

    a.SetIndents({0, 0, 0});
    // Turning bullets on makes the paragraph a list item and raises its left indent from 0 to 10.
    // Turning them off must undo both, or the text would stay shifted without a bullet.
    a.Click(Bullets);
    QTextList* list = a.rich->document()->begin().textList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->format().style(), QTextListFormat::ListDisc);
    EXPECT_EQ(a.Indents().left, 10);
    EXPECT_TRUE(a.ed->ButtonOfTag(Bullets)->isChecked());
    a.Click(Bullets);
    EXPECT_EQ(a.rich->document()->begin().textList(), nullptr);
    EXPECT_EQ(a.Indents(), (tk::RichEditIndents{0, 0, 0}));
    EXPECT_FALSE(a.ed->ButtonOfTag(Bullets)->isChecked());

    a.Click(Center);
    EXPECT_EQ(a.Paragraph().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_TRUE(a.ed->ButtonOfTag(Center)->isChecked());
    EXPECT_FALSE(a.ed->ButtonOfTag(11)->isChecked());
}

// The size box keeps a list position apart from its caption. The buttons step from the position
// and stop at both ends, applying the end size again.
TEST(CommentEditor, SizeButtonsStepThroughTheListFromItsPosition) {
    CommentArea a;
    a.EditRich();
    TOptionBox97* box = a.ed->SizeBox;
    QMenu* list = box->DropDownMenu();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->actions().size(), 14);
    EXPECT_TRUE(box->DropdownCombo());

    box->ItemClick(list->actions()[13]);  // "48" from the list
    EXPECT_EQ(a.Size(), 48);
    a.Click(SizeUp);  // at the last position: 48 again
    EXPECT_EQ(box->ItemIndex(), 13);
    EXPECT_EQ(a.Size(), 48);
    EXPECT_EQ(box->text(), "48");
    box->ItemClick(list->actions()[0]);
    a.Click(SizeDown);  // at the first: 7 again
    EXPECT_EQ(box->ItemIndex(), 0);
    EXPECT_EQ(a.Size(), 7);

    box->ItemClick(list->actions()[2]);
    a.typedSize = "13";
    a.ed->SizeBoxClick(box);
    EXPECT_EQ(a.Size(), 13);
    EXPECT_EQ(box->text(), "13");
    EXPECT_EQ(box->ItemIndex(), 2);  // the typed size does not move the list position
    // The step starts from position 2, not from the typed 13, so the next entry is 10 and the text
    // gets smaller on a step up.
    a.Click(SizeUp);
    EXPECT_EQ(a.Size(), 10);
    EXPECT_EQ(box->text(), "10");

    // Text that is not a number throws before anything is applied, so the size stays 10. This path
    // raises an exception and does not beep.
    a.typedSize = "1x";
    EXPECT_THROW(a.ed->SizeBoxClick(box), tk::Exception);
    EXPECT_EQ(a.Size(), 10);
    EXPECT_EQ(a.beeps, 0);
}

TEST(CommentEditor, CharacterButtonsColourAndFontName) {
    CommentArea a;
    a.EditRich();
    // With the whole text selected, the formats go to existing characters and the cursor reports
    // them back.
    a.rich->selectAll();
    a.Click(Bold);
    EXPECT_EQ(a.rich->textCursor().charFormat().fontWeight(), QFont::Bold);
    EXPECT_TRUE(a.ed->ButtonOfTag(Bold)->isChecked());
    a.Click(Bold);
    EXPECT_EQ(a.rich->textCursor().charFormat().fontWeight(), QFont::Normal);
    EXPECT_FALSE(a.ed->ButtonOfTag(Bold)->isChecked());

    a.chosenColor = QColor(200, 0, 0);
    a.Click(Color);
    EXPECT_EQ(a.rich->textCursor().charFormat().foreground().color(), QColor(200, 0, 0));
    a.chosenColor.reset();  // cancelled: nothing changes
    a.Click(Color);
    EXPECT_EQ(a.rich->textCursor().charFormat().foreground().color(), QColor(200, 0, 0));

    // The name typed into the font box applies on Enter.
    a.ed->FontNameCombo->setFocus();
    a.ed->FontNameCombo->setEditText("Courier");
    // An editable combo box normally adds the typed text to its list on Enter. The count below
    // must still equal the number of installed families, so the name is applied without becoming
    // an entry.
    QTest::keyClick(a.ed->FontNameCombo, Qt::Key_Return);
    EXPECT_EQ(a.rich->textCursor().charFormat().fontFamilies().toStringList(), QStringList{"Courier"});
    EXPECT_EQ(a.ed->FontNameCombo->count(), QFontDatabase::families().size());  // nothing inserted

    // The dropped-down list is wide enough for the longest name.
    const QFontMetrics fm(a.ed->FontNameCombo->font());
    int widest = 0;
    for (const QString& n : QFontDatabase::families()) widest = std::max(widest, fm.horizontalAdvance(n));
    // The width must be greater than the longest name, not just equal, to leave space beside the
    // text. The list view takes it as its minimum, so it can be wider than the box itself.
    EXPECT_GT(a.ed->DroppedWidth(), widest);
    EXPECT_EQ(a.ed->FontNameCombo->view()->minimumWidth(), a.ed->DroppedWidth());
}

// Each click on the colour button records the colour its dialog starts from. The first is
// cancelled, so the second starts from black again; the second gives green, which the third must
// start from.
TEST(CommentEditor, ColourDialogStartsFromTheSelectionsColour) {
    CommentArea a;
    a.EditRich();
    a.rich->selectAll();
    a.chosenColor.reset();
    a.Click(Color);  // text without a colour of its own: black, not the dialog's white
    a.chosenColor = QColor(0, 120, 0);
    a.Click(Color);
    a.chosenColor.reset();
    a.Click(Color);  // now the colour just given
    ASSERT_EQ(a.colorDialogStarts.size(), 3u);
    EXPECT_EQ(a.colorDialogStarts[0], QColor(0, 0, 0));
    EXPECT_EQ(a.colorDialogStarts[1], QColor(0, 0, 0));
    EXPECT_EQ(a.colorDialogStarts[2], QColor(0, 120, 0));

    // The real dialog shows that colour, so OK without a choice gives it back.
    std::optional<QColor> shown;
    // The dialog call below does not return until the dialog closes, so the timer is set first and
    // fires inside the dialog's own event loop. `shown` stays empty if no colour dialog is found,
    // which fails the last check.
    QTimer::singleShot(0, [&] {
        if (auto* d = qobject_cast<QColorDialog*>(QApplication::activeModalWidget())) {
            shown = d->currentColor();
            d->accept();
        }
    });
    // savedColor is the function the fixture put aside before installing its own, so this opens
    // the real dialog.
    EXPECT_EQ(a.savedColor(&a.window, QColor(0, 120, 0)), QColor(0, 120, 0));
    EXPECT_EQ(shown, QColor(0, 120, 0));
}

// The dialog is given flags telling which attributes are the same across the selection, and only
// flagged attributes are applied afterwards. The mixed sizes leave sizeSelected false, so the 30
// set by the fake dialog must not reach the text.
TEST(CommentEditor, FontDialogStartsFromTheSelectionAndKeepsWhatWasNotChosen) {
    CommentArea a;
    a.EditRich();
    QTextCursor c = a.rich->textCursor();
    c.setPosition(0);
    c.setPosition(5, QTextCursor::KeepAnchor);  // "plain" at 12 pt, " comment" at 9
    QTextCharFormat big;
    big.setFontPointSize(12);
    c.mergeCharFormat(big);
    a.rich->selectAll();

    TFontChoice seen;
    // `seen` is copied before the choice is altered, so the checks below see what the editor
    // passed in. Setting styleSelected marks the style as chosen; nameSelected is left as it came,
    // already true.
    TCommentEditor::ChooseFont = [&](QWidget*, TFontChoice& choice) {
        seen = choice;
        choice.font.setFamily("Courier");
        choice.font.setPointSize(30);  // not chosen: the mixed sizes stay
        choice.font.setItalic(true);
        choice.styleSelected = true;
        return true;
    };
    a.ed->ChangeFontClick();
    EXPECT_TRUE(seen.nameSelected);
    EXPECT_FALSE(seen.sizeSelected);
    EXPECT_TRUE(seen.styleSelected);
    // With mixed sizes the dialog still needs one to show, and gets that of the start of the
    // selection.
    EXPECT_EQ(seen.font.pointSize(), 12);
    QTextCursor probe(a.rich->document());
    // A cursor reports the format of the character before it: position 2 lies inside "plain",
    // position 9 inside " comment".
    probe.setPosition(2);
    EXPECT_EQ(probe.charFormat().fontPointSize(), 12);
    EXPECT_TRUE(probe.charFormat().fontItalic());
    EXPECT_EQ(probe.charFormat().fontFamilies().toStringList(), QStringList{"Courier"});
    probe.setPosition(9);
    EXPECT_NE(probe.charFormat().fontPointSize(), 12);
    EXPECT_TRUE(probe.charFormat().fontItalic());

    // Not in rich-text mode: the menu is off and so is the dialog.
    bool asked = false;
    // The assignment is also the return value, so a call would both be noticed and count as
    // accepted.
    TCommentEditor::ChooseFont = [&](QWidget*, TFontChoice&) { return asked = true; };
    a.ed->UpdateEditorState(false, true, a.rich);
    a.ed->ChangeFontClick();
    EXPECT_FALSE(asked);
}

// The size box, tag 15, is hidden when the character toolbar is narrower than 50 pixels and comes
// back at exactly 50. Activating the layout applies the new width at once instead of at a later
// event.
TEST(CommentEditor, SizeBoxNeedsFiftyPixelsOfToolbar) {
    CommentArea a;
    a.EditRich();
    QAction* box = a.ed->ButtonOfTag(15);
    ASSERT_NE(box, nullptr);
    QToolBar* bar = a.ed->CharacterToolbar;
    EXPECT_TRUE(box->isVisible());
    bar->setMaximumWidth(49);  // squeezed, as a narrow dock leaves it
    a.ed->ToolbarDock->layout()->activate();
    EXPECT_EQ(bar->width(), 49);
    EXPECT_FALSE(box->isVisible());
    bar->setMaximumWidth(50);
    a.ed->ToolbarDock->layout()->activate();
    EXPECT_EQ(bar->width(), 50);
    EXPECT_TRUE(box->isVisible());
}

// Follows one comment through both modes. A row that was only looked at must keep its text and an
// empty MODIFIED field; a row changed in rich-text mode is stored as RTF once the dataset moves
// on.
TEST(CommentEditor, CommentsAreStoredOnlyWhenChangedAndAsTheModeSays) {
    CommentArea a;
    // Plain-text mode shows an RTF comment as its source.
    a.data.ClassMembers.Locate("NAME", {"Stop"});
    a.data.ClassMembers.Edit();
    a.data.ClassMembers.FieldByName("COMMENT").SetAsString("{\\rtf1\\ansi {\\b stop}\\par}");
    a.data.ClassMembers.Post();
    a.ed->UpdateEditorState(false, true, a.rich);
    // The row is left and entered again so that its comment is read in the mode just set.
    a.data.ClassMembers.Locate("NAME", {"Run"});
    a.data.ClassMembers.Locate("NAME", {"Stop"});
    EXPECT_EQ(a.rich->toPlainText(), "{\\rtf1\\ansi {\\b stop}\\par}");

    // Rich-text mode: the plain comment shows as plain text; looking at it writes nothing.
    a.EditRich();
    EXPECT_EQ(a.rich->toPlainText(), "plain comment");
    a.other->setFocus();
    a.data.ClassMembers.Locate("NAME", {"Stop"});
    // StoredComment opens a second table on the same data, so it sees what was written and not
    // what the editor still holds.
    EXPECT_EQ(a.StoredComment("Run"), "plain comment");
    a.data.ClassMembers.Locate("NAME", {"Run"});
    EXPECT_TRUE(a.data.ClassMembers.FieldByName("MODIFIED").IsNull());

    // Edited there, it is stored as RTF when the row moves on.
    a.rich->setFocus();
    a.rich->selectAll();
    // The state is refreshed after the focus returns from the other box; Click asserts that its
    // button is enabled.
    a.Idle();
    a.Click(Bold);
    // Moving to another row is what posts the edit.
    a.data.ClassMembers.Locate("NAME", {"Stop"});
    const std::string stored = a.StoredComment("Run");
    ASSERT_TRUE(tk::LooksLikeRtf(stored)) << stored;
    const tk::RtfDocument doc = tk::ReadRtf(stored);
    ASSERT_EQ(doc.paragraphs.size(), 1u);
    // One run shows that the bold covers the whole comment; a partly bold text would be split into
    // several.
    ASSERT_EQ(doc.paragraphs[0].runs.size(), 1u);
    EXPECT_EQ(doc.paragraphs[0].runs[0].text, "plain comment");
    EXPECT_TRUE(doc.paragraphs[0].runs[0].format.bold);
    a.data.ClassMembers.Locate("NAME", {"Run"});
    EXPECT_FALSE(a.data.ClassMembers.FieldByName("MODIFIED").IsNull());
    EXPECT_EQ(a.rich->toPlainText(), "plain comment");
    // Coming back reads the stored RTF, so the text shows without its markup and the bold survives
    // the round trip.
    EXPECT_EQ(a.rich->textCursor().charFormat().fontWeight(), QFont::Bold);
}

// A look at the comment area in rich-text mode with formatted Japanese text, grabbed into a
// PNG. Run on demand: app_CommentEditor_test --gtest_also_run_disabled_tests --gtest_filter=*Look*
// (MORVANE_SHOT=path.png).

TEST(CommentEditor, UnindentAndBulletsWithSmallAndNegativeIndents) {
    RichCommentArea a;
    struct Case {
        tk::RichEditIndents in, unindented;
    };
    // Each indent is treated by itself: above 50 it loses 50, otherwise it becomes 0. So 51 gives
    // 1, 50 gives 0, and -20 is raised to 0 instead of falling to -70. The right indent stays.
    const Case cases[] = {
        {{40, -20, 0}, {0, 0, 0}},    // both at most 50
        {{120, 60, 5}, {70, 10, 5}},  // both above
        {{51, 50, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        a.SetIndents(c.in);
        a.Click(8);
        EXPECT_EQ(a.Indents(), c.unindented) << c.in.first << "/" << c.in.left;
    }
    // Bullets on raise a left indent below 10 to 10 and keep a larger one.
    a.SetIndents({20, -5, 0});
    a.Click(10);
    EXPECT_EQ(a.Indents(), (tk::RichEditIndents{20, 10, 0}));
    // Turning bullets off sets the left indent to 0 and does not bring back the earlier -5.
    a.Click(10);
    EXPECT_EQ(a.Indents(), (tk::RichEditIndents{20, 0, 0}));
    a.SetIndents({0, 25, 0});
    a.Click(10);
    EXPECT_EQ(a.Indents().left, 25);
}

TEST(CommentEditor, RefreshShowsTheFontNameAsTextAndHint) {
    RichCommentArea a;
    QTextCursor c = a.rich->textCursor();
    c.select(QTextCursor::Document);
    QTextCharFormat f;
    f.setFontFamilies(QStringList{"Courier"});
    f.setFontPointSize(11);
    c.mergeCharFormat(f);
    a.rich->setTextCursor(c);
    // Called directly, so the boxes are refreshed from the selection without waiting for a signal.
    a.ed->EditorSelectionChange();
    EXPECT_EQ(a.ed->FontNameCombo->currentText(), "Courier");
    EXPECT_EQ(a.ed->FontNameCombo->toolTip(), "Courier");
    EXPECT_EQ(a.ed->SizeBox->text(), "11");
    // The position stays at the entry for 9 although 11 is shown, so the size buttons would step
    // from 9.
    EXPECT_EQ(a.ed->SizeBox->ItemIndex(), 2);  // the refresh sets the caption only
}

TEST(CommentEditor, DefaultTabStopsAreWhereTheRulerDrawsThem) {
    RichCommentArea a;
    a.rich->setPlainText(QStringLiteral("\tX\tY"));
    QTextCursor c(a.rich->document());
    // Positions are measured from here so that the document's margin does not count.
    const int start = a.rich->cursorRect(c).x();
    c.setPosition(1);  // after the first tab: 36 points = 48 pixels in
    EXPECT_EQ(a.rich->cursorRect(c).x() - start, 48);
    c.setPosition(3);  // after the second: the next half inch
    EXPECT_EQ(a.rich->cursorRect(c).x() - start, 96);
}

// Covers selections whose paragraphs differ. New values are worked out once, from the first
// paragraph, and only the indents that the control governs are written to all of them.
TEST(CommentEditor, ParagraphButtonsAndMarkersSetOnlyTheirIndentsOfEveryParagraph) {
    RichCommentArea a;
    a.rich->setPlainText(QStringLiteral("one\ntwo"));
    QTextDocument* doc = a.rich->document();
    // Writes through a cursor of its own and so leaves the editor's selection alone. `both` must
    // follow, to select the two paragraphs and bring the ruler up to date.
    auto set = [&](int block, const tk::RichEditIndents& in) {
        QTextBlockFormat f;
        tk::SetBlockIndents(f, in);
        QTextCursor(doc->findBlockByNumber(block)).mergeBlockFormat(f);
    };
    auto indents = [&](int block) { return tk::BlockIndents(doc->findBlockByNumber(block).blockFormat()); };
    auto both = [&] {
        a.rich->selectAll();
        a.ed->EditorSelectionChange();
    };
    // The values come from the first paragraph and go to every selected one; what a
    // button or marker does not set stays each paragraph's own.
    set(0, {0, 0, 0});
    set(1, {100, 20, 30});
    both();
    a.Click(9);  // indent: 50 and 50 from the first paragraph, right indents untouched
    EXPECT_EQ(indents(0), (tk::RichEditIndents{50, 50, 0}));
    // The second paragraph takes the first one's 0 + 50 for both values, not its own 100 + 50 and
    // 20 + 50.
    EXPECT_EQ(indents(1), (tk::RichEditIndents{50, 50, 30}));

    set(0, {30, 0, 0});
    set(1, {100, 20, 30});
    both();
    // The marker starts at 30 * 4 / 3 + 1 = 41, since the left indent is 0. The drag ends at 61;
    // less the 1 pixel offset that is 60 pixels or 45 points, and taking off the first-line indent
    // of 30 leaves 15.
    a.DragMarker(a.ed->Ruler->LeftMarker, 20);  // L = 41 + 20: (60*3)/4 - 30 = 15
    EXPECT_EQ(indents(0), (tk::RichEditIndents{30, 15, 0}));
    EXPECT_EQ(indents(1), (tk::RichEditIndents{100, 15, 30}));
    a.DragMarker(a.ed->Ruler->FirstLineMarker, 20);  // L = 41 + 20: (60*3)/4 = 45
    // The left indent keeps its 15 because it is relative to the first line, so the other lines
    // move along with it.
    EXPECT_EQ(indents(0), (tk::RichEditIndents{45, 15, 0}));
    EXPECT_EQ(indents(1), (tk::RichEditIndents{45, 15, 30}));
    // With no right indent the marker stands at W - 6, where the same formula gives (1*3)/4 = 0.
    // Four pixels further in, 15 / 4 is cut to 3 points.
    a.DragMarker(a.ed->Ruler->RightMarker, -4);  // L = W - 10: (5*3)/4 = 3
    EXPECT_EQ(indents(0), (tk::RichEditIndents{45, 15, 3}));
    EXPECT_EQ(indents(1), (tk::RichEditIndents{45, 15, 3}));

    set(1, {100, 20, 30});
    both();
    a.Click(10);  // on: the first paragraph's left indent 15 is not below 10, nothing moves
    EXPECT_EQ(indents(1), (tk::RichEditIndents{100, 20, 30}));
    a.Click(10);  // off: left indents 0
    // Turning off writes the 0 to both paragraphs, although turning on had left their indents
    // alone. First-line and right indents stay as they were.
    EXPECT_EQ(indents(0), (tk::RichEditIndents{45, 0, 3}));
    EXPECT_EQ(indents(1), (tk::RichEditIndents{100, 0, 30}));
}

// Disabled because it makes a picture for a person to look at; its own checks only cover grabbing
// and saving the image.
TEST(CommentEditorLook, DISABLED_GrabRichText) {
    MapJapaneseFonts();
    CommentArea a;
    QFont font(QString::fromUtf8("ＭＳ Ｐゴシック"));
    font.setPixelSize(12);
    a.window.setFont(font);

    // Sizes are in half points: the default 20 is 10 points, and the heading's 28 is 14.
    auto run = [](const char* text, bool bold = false, std::optional<std::uint32_t> color = {}, int half = 20) {
        tk::RtfRun r;
        r.text = QString::fromUtf8(text);
        r.format.fontName = QString::fromUtf8("ＭＳ Ｐゴシック");
        r.format.halfPoints = half;
        r.format.bold = bold;
        r.format.color = color;
        return r;
    };
    tk::RtfDocument doc;
    // The reference points into doc.paragraphs, so callers finish with it before adding the next
    // paragraph, which may move the elements.
    auto para = [&](std::vector<tk::RtfRun> runs) -> tk::RtfParagraph& {
        tk::RtfParagraph p;
        p.runs = std::move(runs);
        doc.paragraphs.push_back(p);
        return doc.paragraphs.back();
    };
    para({run("ファイルを開く", true, {}, 28)});
    para({run("指定した名前のファイルを開き、"), run("読み取り専用", true, 0xC00000u), run("で共有します。")});
    for (const char* item : {"名前が空のときは例外", "既に開いていれば何もしない", "日付は更新しない"}) {
        tk::RtfParagraph& p = para({run(item)});
        p.bullet = true;
        tk::SetRichEditIndents(p, {0, 10, 0});
    }
    tk::SetRichEditIndents(para({run("字下げした段落です。二行目以降も同じ位置から始まり、右端で折り返されます。"
                                     "長い説明はこのように続けて書けます。")}),
                           {40, 0, 0});
    tk::RtfParagraph& tabbed = para({run("引数\tFileName\t開くファイルの名前", false, 0x0000A0u)});
    tabbed.tabs = {48, 144};
    doc.paragraphs[1].tabs = {48, 144};  // the ruler shows the stops of the selected paragraph
    // The fixture left the table on "Run", so the document goes into that row. EditRich below
    // leaves the row and returns, which loads it as rich text.
    a.data.ClassMembers.Edit();
    a.data.ClassMembers.FieldByName("COMMENT").SetAsString(tk::WriteRtf(doc));
    a.data.ClassMembers.Post();

    a.window.resize(620, 300);
    a.EditRich();
    // The selection (the red words) stays visible with the focus in the font name box.
    QTextCursor c(a.rich->document()->findBlockByNumber(1));
    // The first run of this paragraph is 15 characters long and the red one 6, so the offsets
    // select exactly the red words. They must change if the text does.
    c.setPosition(c.position() + 15);
    c.setPosition(c.position() + 6, QTextCursor::KeepAnchor);
    a.rich->setTextCursor(c);
    a.ed->FontNameCombo->setFocus();
    a.Idle();
    // Pending layout and paint work is finished first, so that the grab shows the final state.
    a.window.layout()->activate();
    QApplication::processEvents();

    const char* env = std::getenv("MORVANE_SHOT");
    // Without the environment variable the picture goes to a fixed path under /tmp.
    const QString path = QString::fromLocal8Bit(env ? env : "/tmp/comment-editor.png");
    const QImage image = a.window.grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(path));
}
