#pragma once
#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include "toolkit/db/Table.h"
#include "widgets/Panel.h"

class QAction;
class QActionGroup;
class QComboBox;
class QKeyEvent;
class QMainWindow;
class QMenu;
class QTextBlockFormat;
class QTextCharFormat;
class QTextCursor;
class QToolBar;
class TCommentRuler;
class TOptionBox97;
class TUnitData;
namespace tk {
class DBRichEdit;
}

// What the font dialog starts from and gives back. The three flags say on the way in whether
// the name, size and style are the same throughout the selection (the dialog shows them
// selected), and on the way out whether the user chose them; what was not chosen is kept.
struct TFontChoice {
    QFont font;
    QColor color;
    int charset = 128;
    bool nameSelected = false;
    bool sizeSelected = false;
    bool styleSelected = false;
};

// The comment area of the main window: the data-aware rich-text editor with its two dockable
// toolbars ("Character Style", "Paragraph Style") and the ruler (TCommentRuler).
// It fills the panel it is given. Everything acts on the editor's selection: character
// attributes of the selected text, paragraph attributes of the selected paragraphs.
//
// Towards the main window:
//  - UpdateEditorState from the idle update: shows the toolbars, the ruler and the format menu
//    in rich-text mode, and enables them while a database is open and the editor or the font
//    name box is the active control;
//  - SetFormatMenu: the "書式(&T)" menu that follows the mode;
//  - ChangeFontClick: the font dialog (the menu's Ctrl+F item);
//  - FillFontNames once when the window is created;
//  - Editor() and FontNameBox() for focus, label buddies and the title bar.
class TCommentEditor : public QWidget {
    Q_OBJECT
public:
    // Binds the editor to COMMENT of the members view and fills `parent` (adding itself to the
    // parent's layout, or giving it one). The data module must outlive the comment area.
    TCommentEditor(QWidget* parent, TUnitData* data);
    // The same over COMMENT of any source (tests, other hosts).
    TCommentEditor(QWidget* parent, tk::DataSource* source);
    ~TCommentEditor() override;

    // richText: the option's check mark; databaseOpen: the Declarations view is active;
    // activeControl: the main window's focus widget.
    void UpdateEditorState(bool richText, bool databaseOpen, QWidget* activeControl);
    void SetFormatMenu(QMenu* menu);  // not owned
    // The font dialog over the selection; does nothing while the controls are disabled.
    void ChangeFontClick();
    void FillFontNames();
    tk::DBRichEdit* Editor() const { return RichEditor; }
    QComboBox* FontNameBox() const { return FontNameCombo; }

    // The button (or the size box's list action) with that tag, nullptr when none.
    QAction* ButtonOfTag(int tag) const;
    QAction* FontButton() const { return fontButton_; }
    int DroppedWidth() const { return droppedWidth_; }  // of the font name list

    // Handlers of the parts' events.
    void ToolbarButtonClick(QObject* sender);
    void SizeBoxClick(QObject* sender);  // throws for a size that is not an integer
    void FontNameComboClick();
    bool FontNameComboKeyPress(QKeyEvent* key);  // true: the key was used
    void EditorEnter(QObject* sender);
    void EditorSelectionChange();
    void CharacterToolbarRecreated();
    // One row for both toolbars where they fit, else a row each (run when the dock is resized).
    void ArrangeToolbars();
    void RulerResize();

    // Dialogs and the beep go through these, so that tests can answer or count them.
    static std::function<void()> Beep;
    // The colour dialog, starting from `initial`; no value when cancelled.
    static std::function<std::optional<QColor>(QWidget* parent, const QColor& initial)> ChooseColor;
    static std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& prompt)> InputBox;
    static std::function<bool(QWidget* parent, TFontChoice& choice)> ChooseFont;

    // The layout: the frame (lowered in rich-text mode) around the toolbar dock, whose central
    // pane holds the ruler above the editor.
    TPanel* EditorFrame = nullptr;
    QMainWindow* ToolbarDock = nullptr;    // holds the toolbars along its top
    QToolBar* CharacterToolbar = nullptr;  // "Character Style"
    QToolBar* ParagraphToolbar = nullptr;  // "Paragraph Style"
    QComboBox* FontNameCombo = nullptr;
    TOptionBox97* SizeBox = nullptr;
    TPanel* EditorPane = nullptr;  // the ruler above the editor
    TCommentRuler* Ruler = nullptr;
    tk::DBRichEdit* RichEditor = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TCommentRuler;  // sets the selected paragraphs' indents and tab stops

    void Build(tk::DataSource* source);
    QToolBar* MakeToolbar(const QString& title, const char* name);
    QAction* AddButton(QToolBar* bar, const char* name, int tag, const QString& hint, int picture, bool toggle);
    bool ActiveIsRichEdit() const;
    QTextCursor Selection() const;
    QTextCharFormat SelectionFormat() const;
    QTextBlockFormat ParagraphFormat() const;
    qreal SelectionSize() const;
    QString SelectionFontName() const;
    void MergeChars(const QTextCharFormat& modifier);
    void MergeParagraphs(const QTextBlockFormat& modifier);
    // Sets the given indents (points, as the ruler counts them) of every selected paragraph.
    void SetIndents(std::optional<int> first, std::optional<int> left, std::optional<int> right);
    void SetFontSize(qreal points);
    void SetFontName(const QString& name);

    QAction* fontButton_ = nullptr;
    QAction* sizeBoxAction_ = nullptr;
    QActionGroup* alignGroup_ = nullptr;
    std::vector<QAction*> buttons_;  // every button with a tag
    QPointer<QMenu> formatMenu_;
    bool active_ = false;  // the controls are enabled (last UpdateEditorState)
    int droppedWidth_ = 0;
    bool toolbarBreakPlaced_ = false;  // the paragraph toolbar's row break is ArrangeToolbars'
};
