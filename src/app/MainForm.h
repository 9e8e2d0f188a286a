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
class TMyIni;
class TPanel;
class TRecentHistory;
class TSplitPanel;
class TUnitData;
class TUnitParser;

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

    // --- Handlers, by their design names ---
    void FormCreate();
    void FormShow();
    void FormHide();
    void OpenDatabaseO1Click();
    void History4Click(QAction* item);
    void CloseDatabaseC1Click();
    void Open1Click();
    void S1Click();
    void Exit1Click();
    void CommentAsRichText1Click();
    void AutoLoadLastDataClick();
    void N4Click();
    void ChangeFontClick();
    void Contents1Click();
    void About1Click();
    void GridMenuPopup();
    void LastL1Click(QAction* entry);
    void UnitsPanelClick();
    void ClassesPanelClick();
    void MembersPanelClick();
    void EditorPanelClick();
    void UnitsNaviClick();
    void ClassesNaviClick();
    void MembersNaviClick();
    void UnitsNaviBeforeAction(tk::NavigateBtn button, bool& cancel);
    void ClassesGridDblClick(tk::DBGrid* grid);
    void MembersGridDblClick();
    void ClassesGridKeyPress(QChar& key);
    // Looks for commits of other processes to the open table (run by ExternalChangeTimer).
    void ExternalChangeTimerTimer();

    void UpdateHistoryMenu();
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

    // --- Components and controls, by their design names ---
    TMyIni* MyIni1;
    TRecentHistory* RecentHistory1;
    TUnitParser* UnitParser1;

    QMenu* File1;
    QAction* OpenDatabaseO1;
    QMenu* RecentDatabase1;
    QAction* History[5];
    QAction* CloseDatabaseC1;
    QAction* Open1;
    QAction* S1;
    QAction* Exit1;
    QMenu* Option1;
    QAction* CommentAsRichText1;
    QAction* AutoLoadLastData;
    QAction* N4;
    QMenu* Format1;
    QAction* FontF1;
    QMenu* Help1;
    QAction* Contents1;
    QAction* About1;

    QMenu* GridMenu;
    QAction* AddNewUnit1;  // tag 1
    QAction* Delete1;      // tag 2
    QAction* N1;           // separator below Delete
    QAction* ToggleVisible1;  // tag 3
    QAction* N2;
    QAction* First1;  // tag 4
    QAction* Prior1;  // tag 5
    QAction* Next1;   // tag 6
    QAction* Last1;   // tag 7

    QStatusBar* StatusBar1;
    QTimer* ExternalChangeTimer;  // every 2 s: ExternalChangeTimerTimer
    TSplitPanel* SplitPanel1;
    TSplitPanel* SplitPanel4;
    TSplitPanel* SplitPanel6;
    TSplitPanel* SplitPanel9;
    TPanel* Panel10;
    TPanel* Panel2;
    TPanel* Panel4;
    TPanel* Panel14;
    TPanel* Panel1;

    TPanel* UnitsPanel;
    QLabel* UnitsLabel;
    tk::DBNavigator* UnitsNavi;
    tk::DBGrid* UnitsGrid;
    TPanel* ClassesPanel;
    QLabel* ClassesLabel;
    tk::DBNavigator* ClassesNavi;
    tk::DBGrid* ClassesGrid;
    TPanel* MembersPanel;
    QLabel* MembersLabel;
    tk::DBNavigator* MembersNavi;
    tk::DBGrid* MembersGrid;

    TPanel* EditorPanel;
    QLabel* EditorLabel;
    tk::DBText* DBText1;
    TPanel* Panel3;  // the strip with the importance box
    tk::DBCheckBox* DBCheckBox1;
    tk::DBMemo* DBMemo1;

    // Comment area (built by CreateCommentArea): the rich-text editor with its toolbars and
    // ruler; its own parts (Panel6, Panel8, DBRichEdit1...) are members of CommentArea.
    TCommentEditor* CommentArea = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateMenus();
    void CreateGridMenu();
    void CreateListArea(TPanel* area, TPanel*& titleBar, QLabel*& label, const char* titleName,
                        const char* labelName, const char* caption, tk::DBNavigator*& navi, const char* naviName,
                        tk::DBGrid*& grid, const char* gridName);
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
