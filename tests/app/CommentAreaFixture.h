#pragma once
// The comment area in a test window, shared by the comment editor's tests.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAction>
#include <QColor>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/CommentEditor.h"
#include "app/CommentRuler.h"
#include "store/UnitData.h"
#include "support/DeclTable.h"
#include "support/TestUtil.h"
#include "toolkit/db/Table.h"
#include "toolkit/dbwidgets/DBRichEdit.h"
#include "toolkit/rtf/RtfTextDocument.h"
#include "widgets/Panel.h"

namespace commenttest {

// The comment area in a window over a declaration table with one class and two members, the
// beep counted and the dialogs answered by the test.
struct CommentArea {
    testutil::TempDir dir;
    TUnitData data;
    QWidget window;
    QLineEdit* other = new QLineEdit;  // stands for the declaration text box
    TPanel* panel1 = new TPanel;
    QMenu formatMenu{QString::fromUtf8("書式(&T)")};
    TCommentEditor* ed = nullptr;
    tk::DBRichEdit* rich = nullptr;
    int beeps = 0;
    std::optional<QString> typedSize;
    std::optional<QColor> chosenColor;
    std::vector<QColor> colorDialogStarts;  // the colour each dialog started from
    std::function<void()> savedBeep = TCommentEditor::Beep;
    decltype(TCommentEditor::InputBox) savedInput = TCommentEditor::InputBox;
    decltype(TCommentEditor::ChooseColor) savedColor = TCommentEditor::ChooseColor;
    decltype(TCommentEditor::ChooseFont) savedFont = TCommentEditor::ChooseFont;

    CommentArea() {
        testutil::FillDeclarations(data, dir.file("Store"),
                                   {{"Alpha", "Unit", "Alpha", "", "", "", ""},
                                    {"TFoo", "Class", "Alpha", "", "", "", ""},
                                    {"Run", "Procedure", "Alpha", "TFoo", "Public", "", "plain comment"},
                                    {"Stop", "Procedure", "Alpha", "TFoo", "Public", "", ""}});
        EXPECT_TRUE(data.ClassNames.Locate("NAME", {"TFoo"}));
        EXPECT_TRUE(data.ClassMembers.Locate("NAME", {"Run"}));

        TCommentEditor::Beep = [this] { ++beeps; };
        TCommentEditor::InputBox = [this](QWidget*, const QString& title, const QString& prompt) {
            EXPECT_EQ(title, "Input font size:");
            EXPECT_EQ(prompt, "Font Size");
            return typedSize;
        };
        TCommentEditor::ChooseColor = [this](QWidget*, const QColor& initial) {
            colorDialogStarts.push_back(initial);
            return chosenColor;
        };

        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(other);
        layout->addWidget(panel1, 1);
        ed = new TCommentEditor(panel1, &data);
        ed->SetFormatMenu(&formatMenu);
        ed->FillFontNames();
        rich = ed->Editor();
        window.resize(640, 360);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    ~CommentArea() {
        TCommentEditor::Beep = savedBeep;
        TCommentEditor::InputBox = savedInput;
        TCommentEditor::ChooseColor = savedColor;
        TCommentEditor::ChooseFont = savedFont;
    }

    // Rich-text mode with the focus in the editor, as the idle update leaves it.
    void EditRich() {
        ed->UpdateEditorState(true, true, window.focusWidget());  // reads the next row as RTF
        data.ClassMembers.Locate("NAME", {"Stop"});
        data.ClassMembers.Locate("NAME", {"Run"});
        rich->setFocus();
        Idle();
    }
    void Idle() { ed->UpdateEditorState(true, true, window.focusWidget()); }
    void Click(int tag) {
        QAction* a = ed->ButtonOfTag(tag);
        ASSERT_TRUE(a && a->isEnabled()) << tag;
        a->trigger();
    }
    QTextBlockFormat Paragraph() const { return rich->document()->begin().blockFormat(); }
    tk::RichEditIndents Indents() const { return tk::BlockIndents(Paragraph()); }
    void SetIndents(const tk::RichEditIndents& in) {
        QTextBlockFormat f;
        tk::SetBlockIndents(f, in);
        rich->textCursor().mergeBlockFormat(f);
        ed->EditorSelectionChange();
    }
    qreal Size() const { return rich->textCursor().charFormat().fontPointSize(); }
    std::vector<int> Tabs() const {
        std::vector<int> t;
        for (const QTextOption::Tab& tab : Paragraph().tabPositions()) t.push_back(tk::PixelsToPoints(tab.position));
        return t;
    }
    void SetTabs(const std::vector<int>& points) {
        QList<QTextOption::Tab> list;
        for (int p : points) list.append(QTextOption::Tab(tk::PointsToPixels(p), QTextOption::LeftTab));
        QTextBlockFormat f;
        f.setTabPositions(list);
        rich->textCursor().mergeBlockFormat(f);
        ed->EditorSelectionChange();
    }
    // A full click on the tab area (hover, press, release) at (x, y).
    void TabClick(int x, int y = 5) {
        TPaintBox* area = ed->Ruler->TabArea;
        ed->Ruler->TabAreaMouseMove(area, x, y);
        ed->Ruler->TabAreaMouseDown(area, Qt::LeftButton, x, y);
        ed->Ruler->TabAreaMouseUp(area, Qt::LeftButton, x, y);
    }
    // Drags a marker with the pointer moving to x = d relative to it (which moves it by d,
    // within the limits), and releases it.
    void DragMarker(TPaintBox* marker, int d) {
        ed->Ruler->MarkerMouseDown(marker, Qt::LeftButton, 2, 2);
        ed->Ruler->MarkerMouseMove(marker, d, 2);
        ed->Ruler->MarkerMouseUp(marker, Qt::LeftButton, 0, 2);
    }
    std::string StoredComment(const char* name) {
        tk::Table t;
        t.SetDatabaseName(data.ClassMembers.DatabaseName());
        t.SetTableName(data.ClassMembers.TableName());
        t.Open();
        EXPECT_TRUE(t.Locate("NAME", {name}));
        return t.FieldByName("COMMENT").AsString();
    }
};

// The same in rich-text mode with the focus in the editor.
struct RichCommentArea : CommentArea {
    RichCommentArea() { EditRich(); }
};

}  // namespace commenttest
