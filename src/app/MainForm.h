#pragma once
#include <functional>
#include <string>
#include <vector>

#include <QColor>
#include <QMainWindow>

#include "toolkit/dbwidgets/DBNavigator.h"

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QTimer;
class TCommentEditor;
class TFindForm;
class TMyIni;
class TPanel;
class TRecentHistory;
class TReviewMenu;
class TServerWatch;
class TSplitPanel;
class TUnitData;
class TUnitParser;
class TWindowContext;

namespace tk {
class DBCheckBox;
class DBGrid;
class DBMemo;
class DBText;
}  // namespace tk

// The browsing window: open and close a declaration table, import units, start a report,
// browse units, then the classes of a unit, then the members of a class in three linked
// grids, and edit the current member's importance, declaration and comment. Enabled states
// and title-bar colours follow the table's state at idle time (IdleUpdate), not the commands.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Binds the window's data-aware controls to the data module (the window is created
    // before it). Call once; `data` must outlive the window or be unbound with nullptr.
    void SetDataModule(TUnitData* data);
    TUnitData* DataModule() const { return data_; }

    // --- Replaceable dialogs (tests answer them instead of a real dialog) ---
    // The unit file dialog: true with the chosen files (CP932), false when cancelled.
    using TUnitFileDialog = std::function<bool(QWidget* parent, std::vector<std::string>& files)>;
    // The database dialog: true with the chosen file (CP932) and the read-only box's state.
    using TDatabaseDialog = std::function<bool(QWidget* parent, std::string& fileName, bool& readOnly)>;
    static void SetUnitFileDialog(TUnitFileDialog dialog);
    static void SetDatabaseDialog(TDatabaseDialog dialog);

    // --- Handlers, each named after what it answers: the window, a menu entry, an area, a control ---
    // The last steps of construction: navigator sizes, font list, idle hook, recent list, change watch.
    void FormCreate();
    // Restores placement, split sizes and columns; at the first show also the options and the last table.
    void FormShow();
    // Saves what FormShow restores.
    void FormHide();
    void OpenDatabaseMenuClick();
    // Server tables: the address dialog, then the open (app/ServerOpenForm.cpp).
    void OpenServerDatabaseMenuClick();
    void RecentDatabaseClick(QAction* item);
    void CloseDatabaseMenuClick();
    void ImportMenuClick();
    void ReportMenuClick();
    void ExitMenuClick();
    void CommentAsRichTextClick();
    void AutoLoadLastDataClick();
    void ImportOptionsMenuClick();
    void ChangeFontClick();
    void HelpContentsMenuClick();
    void AboutMenuClick();
    void GridMenuPopup();
    void GridMenuEntryClick(QAction* entry);
    void UnitsTitleBarClick();
    void ClassesTitleBarClick();
    void MembersTitleBarClick();
    void ItemAreaClick();
    void UnitsNaviClick();
    void ClassesNaviClick();
    void MembersNaviClick();
    void UnitsNaviBeforeAction(tk::NavigateBtn button, bool& cancel);
    void ClassesGridDblClick(tk::DBGrid* grid);
    void MembersGridDblClick();
    void ClassesGridKeyPress(QChar& key);
    // Looks for commits of other processes to the open table (run by ExternalChangeTimer).
    void ExternalChangeTimerTimer();
    // Whether a look for other processes' commits may run now (see ExternalChangeTimerTimer).
    bool MayLookForExternalChanges() const;
    // Find a declaration: puts Units, ClassNames, ClassMembers and so the item area on the row
    // with that ID, posting pending edits first (see PositionOnDeclaration). False, with nothing
    // moved, for an ID that no row of the open table has.
    bool GoToDeclaration(int id);
    // Find a declaration: the find box, and its next and previous result.
    void FindDeclarationMenuClick();
    void FindNextMenuClick();
    void FindPreviousMenuClick();

    void UpdateRecentDatabaseMenu();
    void IdleUpdate();
    void SetTitleBarActive(TPanel* titleBar, bool active);
    // The comment area's mode, toolbars and menu (run first by IdleUpdate).
    void UpdateEditorState();
    // The widget of the comment area that takes the focus.
    QWidget* CommentEditor() const;

    void RestoreGridColumns(tk::DBGrid* grid);
    void SaveGridColumns(tk::DBGrid* grid);

    bool FirstShowDone() const { return firstShowDone_; }

    // The window's text colour as IdleUpdate set it last.
    QColor TextColor() const { return textColor_; }
    // Caption colours of the title bars.
    static QColor ActiveCaptionColor();
    static QColor ActiveCaptionTextColor();
    static QColor InactiveCaptionColor();
    static QColor InactiveCaptionTextColor();
    static QColor GrayTextColor();
    static QColor WindowTextColor();

    // --- Components and controls ---
    TMyIni* Settings;
    TRecentHistory* RecentDatabases;
    TUnitParser* Parser;

    QMenu* FileMenu;
    QAction* OpenDatabaseAction;
    QAction* OpenServerDatabaseAction;  // server tables: after the file open entry, Ctrl+Shift+O
    QMenu* RecentDatabaseMenu;
    QAction* RecentDatabaseActions[5];  // "&n : path", shown for the entries the list holds; the path is their data
    QAction* CloseDatabaseAction;
    QAction* ImportAction;
    QAction* ReportAction;
    QAction* ExitAction;
    QMenu* OptionMenu;
    QAction* CommentAsRichText;
    QAction* AutoLoadLastData;
    QAction* ImportOptionsAction;
    QMenu* FormatMenu;
    QAction* FontAction;
    QMenu* HelpMenu;
    QAction* HelpContentsAction;
    QAction* AboutAction;
    // Find a declaration: the 検索 menu (before ヘルプ) and its box, made when first used.
    QMenu* FindMenu;
    QAction* FindDeclarationAction;  // Ctrl+Shift+F
    QAction* FindNextAction;         // F3
    QAction* FindPreviousAction;     // Shift+F3
    TFindForm* FindForm = nullptr;

    QMenu* GridMenu;
    // The grid menu's entries; each carries its tag as data (GridMenuEntryClick reads it).
    QAction* AddNewUnitAction;     // tag 1
    QAction* DeleteAction;         // tag 2
    QAction* UnitsOnlySeparator;   // below Delete; shown, like the next entry, for the unit list only
    QAction* ToggleVisibleAction;  // tag 3
    QAction* NavigationSeparator;
    QAction* FirstAction;  // tag 4
    QAction* PriorAction;  // tag 5
    QAction* NextAction;   // tag 6
    QAction* LastAction;   // tag 7

    QStatusBar* StatusBar;
    QTimer* ExternalChangeTimer;  // every 2 s: ExternalChangeTimerTimer
    // The window's areas in four nested split panels: MainSplit holds UpperSplit (UnitsArea |
    // ClassesArea) above LowerSplit (MembersArea | LowerRightSplit, which holds ItemArea above
    // CommentPanel). Their sizes are kept in [MainForm] as Upr, UprLeft, LowLeft and LowRight.
    TSplitPanel* MainSplit;
    TSplitPanel* UpperSplit;
    TSplitPanel* LowerSplit;
    TSplitPanel* LowerRightSplit;
    TPanel* UnitsArea;
    TPanel* ClassesArea;
    TPanel* MembersArea;
    TPanel* ItemArea;      // the current member: name, importance and declaration
    TPanel* CommentPanel;  // holds CommentArea

    // Each list area: a title bar with its label and navigator above the grid.
    TPanel* UnitsTitleBar;
    QLabel* UnitsLabel;
    tk::DBNavigator* UnitsNavi;
    tk::DBGrid* UnitsGrid;
    TPanel* ClassesTitleBar;
    QLabel* ClassesLabel;
    tk::DBNavigator* ClassesNavi;
    tk::DBGrid* ClassesGrid;
    TPanel* MembersTitleBar;
    QLabel* MembersLabel;
    tk::DBNavigator* MembersNavi;
    tk::DBGrid* MembersGrid;

    // The item area: a title bar with the member's name, the importance strip, the declaration.
    TPanel* ItemTitleBar;
    QLabel* ItemLabel;
    tk::DBText* ItemNameText;           // DisplayName of the current member
    TPanel* ImportanceStrip;            // the strip with the importance box
    tk::DBCheckBox* ImportantCheckBox;  // IMPORTANT
    tk::DBMemo* DeclarationMemo;        // DECLARATION

    // Comment area (built by CreateCommentArea): the rich-text editor with its toolbars and
    // ruler; its own parts (EditorFrame, EditorPane, RichEditor...) are members of CommentArea.
    TCommentEditor* CommentArea = nullptr;
    // The title, the position label, back and forward (owned by the window).
    TWindowContext* Context = nullptr;
    // Review filters, the totals, the marks and the review stamp (owned by the window).
    TReviewMenu* ReviewMenu = nullptr;
    // Several clients on a server table: others' changes, a lost connection (owned by the window).
    TServerWatch* ServerWatch = nullptr;

    // Posts the pending edits; when the server cannot be reached, asks whether to discard them.
    // False when the user keeps them: the command that needed them posted stops there.
    bool SettlePendingEdits();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateMenus();
    void CreateGridMenu();
    void CreateListArea(TPanel* area, TPanel*& titleBar, QLabel*& label, const char* titleName, const char* labelName,
                        const char* caption, tk::DBNavigator*& navi, const char* naviName, tk::DBGrid*& grid,
                        const char* gridName);
    void CreateItemArea();
    void CreateCommentArea();
    void BindCommentArea();
    tk::DBNavigator* NavigatorOf(QWidget* control) const;
    QAction* GridShortcutEntry(const QKeyEvent* key) const;
    bool DatabaseOpen() const;
    void PostPendingEdits();

    TUnitData* data_ = nullptr;
    bool firstShowDone_ = false;
    QColor textColor_;
    int titleBarState_[4] = {-1, -1, -1, -1};
};

// The main window of the running program (created by StartProgram).
extern TMainForm* MainForm;
