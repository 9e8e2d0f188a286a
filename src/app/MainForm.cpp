#include "app/MainForm.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AboutForm.h"
#include "app/CommentEditor.h"
#include "app/FindForm.h"
#include "app/Help.h"
#include "app/ReviewMenu.h"
#include "app/ServerWatch.h"
#include "app/ServerOpenForm.h"
#include "app/WindowContext.h"
#include "app/WindowLayout.h"
#include "parser/UnitParser.h"
#include "report/ReportForm.h"
#include "store/AbortForm.h"
#include "store/DeclarationFind.h"
#include "store/ImportOptionsForm.h"
#include "store/ImportSummaryForm.h"
#include "store/UnitData.h"
#include "store/UnitImport.h"
#include "toolkit/Exception.h"
#include "toolkit/dbwidgets/DBControls.h"
#include "toolkit/dbwidgets/DBGrid.h"
#include "toolkit/dbwidgets/DBRichEdit.h"
#include "toolkit/text/Cp932.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/IdleHandler.h"
#include "widgets/IniSettings.h"
#include "widgets/MessageBoxes.h"
#include "widgets/OwnText.h"
#include "widgets/Panel.h"
#include "widgets/SplitPanel.h"

TMainForm* MainForm = nullptr;

namespace {

constexpr int kTitleBarHeight = 22;
constexpr int kNavigatorHeight = kTitleBarHeight - 4;  // inside the two 1-pixel bevels and a margin
constexpr int kExternalChangeInterval = 2000;          // ms between looks for other processes' commits
// The largest split size or column width taken from the settings file, in pixels.
constexpr int kMaxStoredExtent = 32767;

QFont WindowFont() {
    QFont f(U("ＭＳ Ｐゴシック"));
    f.setPixelSize(12);
    return f;
}

std::string LocalToCp932(const QString& path) {
    const QByteArray local = QFile::encodeName(path);
    return tk::FileNameFromLocal(std::string_view(local.constData(), static_cast<size_t>(local.size())));
}

TMainForm::TUnitFileDialog& unitFileDialog() {
    static TMainForm::TUnitFileDialog dialog;
    return dialog;
}

TMainForm::TDatabaseDialog& databaseDialog() {
    static TMainForm::TDatabaseDialog dialog;
    return dialog;
}

// The unit file dialog: several existing unit files. The name box starts with the two patterns,
// showing what the dialog looks for.
bool RunUnitFileDialog(QWidget* parent, std::vector<std::string>& files) {
    QFileDialog dialog(parent, U("ユニット読込み"));
    dialog.setObjectName("UnitFileDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(U("Pascal Interface Files (*.pas *.int)"));
    dialog.setDefaultSuffix(QStringLiteral("pas"));
    dialog.selectFile(QStringLiteral("*.pas;*.int"));
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    files.clear();
    for (const QString& f : chosen) files.push_back(LocalToCp932(f));
    return true;
}

// The database dialog: a table file in an existing folder, with a read-only box that keeps its state
// from one use to the next. A file that does not exist is accepted after asking whether to
// create it.
bool RunDatabaseDialog(QWidget* parent, std::string& fileName, bool& readOnly) {
    static bool readOnlyState = false;
    static QString lastFolder;
    QString initial = QStringLiteral("UnitData.DB");
    for (;;) {
        QFileDialog dialog(parent, U("データベースを開く"), lastFolder);
        dialog.setObjectName("DatabaseDialog");
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(U("PARADOX Database (*.DB)"));
        dialog.setDefaultSuffix(QStringLiteral("DB"));
        dialog.selectFile(initial);
        auto* check = new QCheckBox(U("読み取り専用で開く(&R)"), &dialog);
        check->setChecked(readOnlyState);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(check, grid->rowCount(), 0, 1, grid->columnCount());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        readOnlyState = check->isChecked();
        const QString chosen = dialog.selectedFiles().front();
        const QFileInfo info(chosen);
        lastFolder = info.absolutePath();
        initial = info.fileName();
        if (!info.dir().exists()) {
            QMessageBox::warning(parent, ApplicationTitle(), U("フォルダ %1 がありません。").arg(info.absolutePath()));
            continue;
        }
        if (!info.exists() && !AskCreateTable(parent, info.fileName())) continue;
        fileName = LocalToCp932(chosen);
        readOnly = readOnlyState;
        return true;
    }
}

TPanel* MakePanel(QWidget* parent, const char* name, TPanelBevel outer = bvNone) {
    auto* p = new TPanel(parent);
    p->setObjectName(name);
    p->SetBevelOuter(outer);
    return p;
}

// A title bar: raised inner and lowered outer bevel, caption colours set by SetTitleBarActive.
TPanel* MakeTitleBar(QWidget* parent, const char* name) {
    auto* p = MakePanel(parent, name, bvLowered);
    p->SetBevelInner(bvRaised);
    p->setFixedHeight(kTitleBarHeight);
    auto* layout = new QHBoxLayout(p);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(4);
    return p;
}

void SetTextColor(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::WindowText, c);
    w->setPalette(pal);
}

bool Within(const QWidget* w, const QWidget* focus) { return focus && (focus == w || w->isAncestorOf(focus)); }

// The calculated display name is titled like the name it shows, also while the view is closed.
QString DesignedTitle(const std::string& field) {
    return tk::SameTextAscii(field, "DisplayName") ? QStringLiteral("NAME") : QString();
}

bool ViewHasField(tk::Table& view, const std::string& name) {
    for (const tk::FieldDef& d : view.FieldDefs())
        if (tk::SameTextAscii(d.name, name)) return true;
    return view.FindField(name) != nullptr;
}

}  // namespace

void TMainForm::SetUnitFileDialog(TUnitFileDialog dialog) { unitFileDialog() = std::move(dialog); }
void TMainForm::SetDatabaseDialog(TDatabaseDialog dialog) { databaseDialog() = std::move(dialog); }

QColor TMainForm::ActiveCaptionColor() { return QApplication::palette().color(QPalette::Active, QPalette::Highlight); }
QColor TMainForm::ActiveCaptionTextColor() {
    return QApplication::palette().color(QPalette::Active, QPalette::HighlightedText);
}
QColor TMainForm::InactiveCaptionColor() { return QApplication::palette().color(QPalette::Active, QPalette::Dark); }
QColor TMainForm::InactiveCaptionTextColor() {
    return QApplication::palette().color(QPalette::Active, QPalette::Window);
}
QColor TMainForm::GrayTextColor() { return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText); }
QColor TMainForm::WindowTextColor() { return QApplication::palette().color(QPalette::Active, QPalette::WindowText); }

// ---------------------------------------------------------------------------------------
// Construction

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName("MainForm");
    setWindowTitle(QStringLiteral("Morvane"));
    setFont(WindowFont());
    resize(844, 557);

    Settings = new TMyIni(this);
    Settings->setObjectName("Settings");
    ApplySettingsFile(*Settings);
    RecentDatabases = new TRecentHistory(this);
    RecentDatabases->setObjectName("RecentDatabases");
    RecentDatabases->SetMaxCount(5);
    RecentDatabases->SetSection("Database");
    RecentDatabases->SetIni(Settings);
    Parser = new TUnitParser(this);
    Parser->setObjectName("Parser");

    CreateMenus();
    CreateGridMenu();
    ReviewMenu = new TReviewMenu(this);  // review filters: the menu 表示 before ヘルプ
    ReviewMenu->AddMenu(HelpMenu->menuAction());

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    setStatusBar(StatusBar);
    ReviewMenu->AddStatusLabel(StatusBar);  // review filters: the table's totals

    // Four nested split panels; flat bars in the button face colour, window 1 primary.
    auto split = [](QWidget* parent, const char* name, TSplitType type, int width, int border) {
        auto* s = new TSplitPanel(parent);
        s->setObjectName(name);
        s->SetspBevelOuter(bvNone);
        s->SetspBevelInner(bvNone);
        s->SetspType(type);
        s->SetspWidth(width);
        s->SetspBorderWidth(border);
        s->SetspPrimary(spPrimaryWindow1);
        return s;
    };
    MainSplit = split(this, "MainSplit", spVertical, 4, 2);
    setCentralWidget(MainSplit);
    MainSplit->resize(844, 500);
    UpperSplit = split(MainSplit, "UpperSplit", spHorizontal, 4, 2);
    LowerSplit = split(MainSplit, "LowerSplit", spHorizontal, 4, 0);
    UpperSplit->setGeometry(0, 0, 844, 190);
    LowerSplit->setGeometry(0, 194, 844, 306);
    MainSplit->SetspWindow1(UpperSplit);
    MainSplit->SetspWindow2(LowerSplit);

    UnitsArea = MakePanel(UpperSplit, "UnitsArea");
    ClassesArea = MakePanel(UpperSplit, "ClassesArea");
    UnitsArea->setGeometry(0, 0, 330, 190);
    ClassesArea->setGeometry(334, 0, 510, 190);
    UpperSplit->SetspWindow1(UnitsArea);
    UpperSplit->SetspWindow2(ClassesArea);

    MembersArea = MakePanel(LowerSplit, "MembersArea");
    LowerRightSplit = split(LowerSplit, "LowerRightSplit", spVertical, 3, 0);
    MembersArea->setGeometry(0, 0, 440, 306);
    LowerRightSplit->setGeometry(444, 0, 400, 306);
    LowerSplit->SetspWindow1(MembersArea);
    LowerSplit->SetspWindow2(LowerRightSplit);

    ItemArea = MakePanel(LowerRightSplit, "ItemArea");
    CommentPanel = MakePanel(LowerRightSplit, "CommentPanel");
    ItemArea->setGeometry(0, 0, 400, 140);
    CommentPanel->setGeometry(0, 143, 400, 163);
    LowerRightSplit->SetspWindow1(ItemArea);
    LowerRightSplit->SetspWindow2(CommentPanel);

    CreateListArea(UnitsArea, UnitsTitleBar, UnitsLabel, "UnitsTitleBar", "UnitsLabel", "ユニット一覧(&U)", UnitsNavi,
                   "UnitsNavi", UnitsGrid, "UnitsGrid");
    CreateListArea(ClassesArea, ClassesTitleBar, ClassesLabel, "ClassesTitleBar", "ClassesLabel", "クラス一覧(&C)",
                   ClassesNavi, "ClassesNavi", ClassesGrid, "ClassesGrid");
    CreateListArea(MembersArea, MembersTitleBar, MembersLabel, "MembersTitleBar", "MembersLabel", "メンバ一覧(&M)",
                   MembersNavi, "MembersNavi", MembersGrid, "MembersGrid");

    using tk::NavigateBtn;
    UnitsNavi->SetVisibleButtons({NavigateBtn::First, NavigateBtn::Prior, NavigateBtn::Next, NavigateBtn::Last,
                                  NavigateBtn::Insert, NavigateBtn::Delete});
    UnitsNavi->SetHints({U("先頭へ"), U("前へ"), U("次へ"), U("最後へ"), U("ユニットの読込み"), U("ユニットを削除")});
    ClassesNavi->SetVisibleButtons(
        {NavigateBtn::First, NavigateBtn::Prior, NavigateBtn::Next, NavigateBtn::Last, NavigateBtn::Delete});
    ClassesNavi->SetHints({U("先頭へ"), U("前へ"), U("次へ"), U("最後へ"), U("クラスを削除")});
    MembersNavi->SetVisibleButtons(
        {NavigateBtn::First, NavigateBtn::Prior, NavigateBtn::Next, NavigateBtn::Last, NavigateBtn::Delete});
    MembersNavi->SetHints({U("先頭へ"), U("前へ"), U("次へ"), U("最後へ"), U("メンバを削除")});
    UnitsNavi->BeforeAction = [this](NavigateBtn b, bool& cancel) { UnitsNaviBeforeAction(b, cancel); };
    UnitsNavi->OnClick = [this](NavigateBtn) { UnitsNaviClick(); };
    ClassesNavi->OnClick = [this](NavigateBtn) { ClassesNaviClick(); };
    MembersNavi->OnClick = [this](NavigateBtn) { MembersNaviClick(); };

    // Window layout: date columns show whole dates, and the member list fits its area.
    const int dateWidth = DateColumnWidth(*UnitsGrid);
    const TMemberColumnWidths member = MemberColumnWidths(*MembersGrid, MembersArea->width());
    UnitsGrid->SetColumns({{"NAME", 200, {}}, {"CREATED", std::max(80, dateWidth), {}}});
    ClassesGrid->SetColumns(
        {{"DisplayName", 200, DesignedTitle("DisplayName")}, {"CREATED", std::max(83, dateWidth), {}}});
    MembersGrid->SetColumns({{"DisplayName", member.name, DesignedTitle("DisplayName")},
                             {"TYPE", member.type, {}},
                             {"ACCESS", member.access, {}},
                             {"MODIFIED", member.date, {}},
                             {"CREATED", member.date, {}}});
    ClassesGrid->SetReadOnly(true);
    MembersGrid->SetReadOnly(true);
    // The import owns the names and the dates: a keystroke in the lists finds a row instead of
    // renaming one (a renamed unit row would no longer reach its declarations) or starting an
    // edit of a time stamp that only the import and the comment area write.
    UnitsGrid->SetReadOnlyFields({"NAME", "CREATED", "MODIFIED"});
    ClassesGrid->SetReadOnlyFields({"NAME", "DisplayName", "CREATED", "MODIFIED"});
    MembersGrid->SetReadOnlyFields({"CREATED", "MODIFIED"});
    UnitsGrid->FindField = "NAME";
    ClassesGrid->FindField = "DisplayName";
    MembersGrid->FindField = "DisplayName";
    UnitsGrid->OnDblClick = [this] { ClassesGridDblClick(UnitsGrid); };
    ClassesGrid->OnDblClick = [this] { ClassesGridDblClick(ClassesGrid); };
    MembersGrid->OnDblClick = [this] { MembersGridDblClick(); };
    ClassesGrid->OnKeyPress = [this](QChar& key) { ClassesGridKeyPress(key); };

    CreateItemArea();
    CreateCommentArea();
    ReviewMenu->SetGrids(UnitsGrid, ClassesGrid, MembersGrid);  // review filters: counts and marks
    UnitsGrid->setFocus();
    Context = new TWindowContext(this);  // window context: title, position, back and forward
    ServerWatch = new TServerWatch(this);  // several clients: others' changes, a lost connection

    ExternalChangeTimer = new QTimer(this);
    ExternalChangeTimer->setObjectName("ExternalChangeTimer");
    ExternalChangeTimer->setInterval(kExternalChangeInterval);
    connect(ExternalChangeTimer, &QTimer::timeout, this, [this] { ExternalChangeTimerTimer(); });

    FormCreate();
    SetAreaMinimums(*this);  // window layout: no area shrinks out of use
}

TMainForm::~TMainForm() {
    SetIdleHandler(nullptr);
    // The end of the program hides the window first, which saves the layout.
    if (isVisible()) hide();
    if (MainForm == this) MainForm = nullptr;
}

void TMainForm::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu");
    auto item = [this](QMenu* menu, const char* name, const char* caption, const QKeySequence& key = {}) {
        QAction* a = menu->addAction(U(caption));
        a->setObjectName(name);
        if (!key.isEmpty()) a->setShortcut(key);
        return a;
    };
    auto menu = [bar](const char* name, const char* caption) {
        QMenu* m = bar->addMenu(U(caption));
        m->setObjectName(name);
        return m;
    };

    FileMenu = menu("FileMenu", "ファイル(&F)");
    OpenDatabaseAction =
        item(FileMenu, "OpenDatabaseAction", "データベースを開く(&O)...", QKeySequence(Qt::CTRL | Qt::Key_O));
    // Server tables.
    OpenServerDatabaseAction = item(FileMenu, "OpenServerDatabaseAction", "サーバーのデータベースを開く(&S)...",
                                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    RecentDatabaseMenu = FileMenu->addMenu(U("最近開いたデータベース(&L)"));
    RecentDatabaseMenu->setObjectName("RecentDatabaseMenu");
    for (int n = 0; n < 5; ++n) {
        RecentDatabaseActions[n] = RecentDatabaseMenu->addAction(QStringLiteral("History"));
        RecentDatabaseActions[n]->setObjectName(QStringLiteral("RecentDatabase%1").arg(n));
        RecentDatabaseActions[n]->setVisible(false);
        QAction* a = RecentDatabaseActions[n];
        connect(a, &QAction::triggered, this, [this, a] { Guarded([&] { RecentDatabaseClick(a); }); });
    }
    CloseDatabaseAction = item(FileMenu, "CloseDatabaseAction", "データベースを閉じる(&C)");
    FileMenu->addSeparator()->setObjectName("ImportSeparator");
    ImportAction = item(FileMenu, "ImportAction", "ユニット読込み(&A)...", QKeySequence(Qt::CTRL | Qt::Key_A));
    ReportAction = item(FileMenu, "ReportAction", "レポート(&R)...");
    FileMenu->addSeparator()->setObjectName("ExitSeparator");
    ExitAction = item(FileMenu, "ExitAction", "終了(&X)");

    OptionMenu = menu("OptionMenu", "オプション(&V)");
    CommentAsRichText = item(OptionMenu, "CommentAsRichText", "コメントにリッチテキストを使う");
    CommentAsRichText->setCheckable(true);
    AutoLoadLastData = item(OptionMenu, "AutoLoadLastData", "起動時に直前のデータベースを開く");
    AutoLoadLastData->setCheckable(true);
    ImportOptionsAction = item(OptionMenu, "ImportOptionsAction", "ユニット取り込み...");

    FormatMenu = menu("FormatMenu", "書式(&T)");
    FontAction = item(FormatMenu, "FontAction", "フォント(&F)...", QKeySequence(Qt::CTRL | Qt::Key_F));

    // Find a declaration.
    FindMenu = menu("FindMenu", "検索(&S)");
    FindDeclarationAction = item(FindMenu, "FindDeclarationAction", "宣言の検索(&F)...",
                                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    FindNextAction = item(FindMenu, "FindNextAction", "次を検索(&N)", QKeySequence(Qt::Key_F3));
    FindPreviousAction = item(FindMenu, "FindPreviousAction", "前を検索(&P)", QKeySequence(Qt::SHIFT | Qt::Key_F3));

    HelpMenu = menu("HelpMenu", "ヘルプ(&H)");
    HelpContentsAction = item(HelpMenu, "HelpContentsAction", "目次(&C)...", QKeySequence(Qt::Key_F1));
    AboutAction = item(HelpMenu, "AboutAction", "バージョン情報(&A)...");

    auto bind = [this](QAction* a, void (TMainForm::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
    };
    bind(OpenDatabaseAction, &TMainForm::OpenDatabaseMenuClick);
    bind(OpenServerDatabaseAction, &TMainForm::OpenServerDatabaseMenuClick);  // server tables
    bind(CloseDatabaseAction, &TMainForm::CloseDatabaseMenuClick);
    bind(ImportAction, &TMainForm::ImportMenuClick);
    bind(ReportAction, &TMainForm::ReportMenuClick);
    bind(ExitAction, &TMainForm::ExitMenuClick);
    // The check items flip themselves when chosen from the menu; the handlers flip when
    // called directly, so the menu path undoes the action's own flip first.
    connect(CommentAsRichText, &QAction::triggered, this, [this] {
        CommentAsRichText->setChecked(!CommentAsRichText->isChecked());
        Guarded([this] { CommentAsRichTextClick(); });
    });
    connect(AutoLoadLastData, &QAction::triggered, this, [this] {
        AutoLoadLastData->setChecked(!AutoLoadLastData->isChecked());
        Guarded([this] { AutoLoadLastDataClick(); });
    });
    bind(ImportOptionsAction, &TMainForm::ImportOptionsMenuClick);
    bind(FontAction, &TMainForm::ChangeFontClick);
    bind(HelpContentsAction, &TMainForm::HelpContentsMenuClick);
    bind(AboutAction, &TMainForm::AboutMenuClick);
    bind(FindDeclarationAction, &TMainForm::FindDeclarationMenuClick);
    bind(FindNextAction, &TMainForm::FindNextMenuClick);
    bind(FindPreviousAction, &TMainForm::FindPreviousMenuClick);
}

void TMainForm::CreateGridMenu() {
    GridMenu = new QMenu(this);
    GridMenu->setObjectName("GridMenu");
    auto entry = [this](const char* name, const char* caption, int tag, const QKeySequence& key) {
        QAction* a = GridMenu->addAction(U(caption));
        a->setObjectName(name);
        a->setData(tag);
        a->setShortcut(key);
        // The keys are handled by the grids' key filter (they must win over the grid's own
        // handling even while the entry is hidden), never as window shortcuts.
        a->setShortcutContext(Qt::WidgetShortcut);
        connect(a, &QAction::triggered, this, [this, a] { Guarded([&] { GridMenuEntryClick(a); }); });
        return a;
    };
    AddNewUnitAction = entry("AddNewUnitAction", "Add New Unit(&A)", 1, QKeySequence(Qt::Key_Insert));
    DeleteAction = entry("DeleteAction", "Delete(&D)", 2, QKeySequence(Qt::Key_Delete));
    UnitsOnlySeparator = GridMenu->addSeparator();
    UnitsOnlySeparator->setObjectName("UnitsOnlySeparator");
    ToggleVisibleAction = entry("ToggleVisibleAction", "Toggle Visible(&T)", 3, QKeySequence(Qt::CTRL | Qt::Key_T));
    NavigationSeparator = GridMenu->addSeparator();
    NavigationSeparator->setObjectName("NavigationSeparator");
    FirstAction = entry("FirstAction", "First(&F)", 4, QKeySequence(Qt::Key_Home));
    PriorAction = entry("PriorAction", "Prior(&P)", 5, QKeySequence(Qt::Key_Up));
    NextAction = entry("NextAction", "Next(&N)", 6, QKeySequence(Qt::Key_Down));
    LastAction = entry("LastAction", "Last(&L)", 7, QKeySequence(Qt::Key_End));
    connect(GridMenu, &QMenu::aboutToShow, this, [this] { Guarded([this] { GridMenuPopup(); }); });
}

void TMainForm::CreateListArea(TPanel* area, TPanel*& titleBar, QLabel*& label, const char* titleName,
                               const char* labelName, const char* caption, tk::DBNavigator*& navi, const char* naviName,
                               tk::DBGrid*& grid, const char* gridName) {
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    titleBar = MakeTitleBar(area, titleName);
    label = new QLabel(U(caption), titleBar);
    label->setObjectName(labelName);
    navi = new tk::DBNavigator(titleBar);
    navi->setObjectName(naviName);
    navi->SetFlat(true);
    auto* bar = static_cast<QHBoxLayout*>(titleBar->layout());
    bar->addSpacing(2);
    bar->addWidget(label);
    bar->addStretch(1);
    bar->addWidget(navi);
    grid = new tk::DBGrid(area);
    grid->setObjectName(gridName);
    grid->ConfirmDelete = true;
    grid->SetPopupMenu(GridMenu);
    grid->installEventFilter(this);
    label->setBuddy(grid);
    titleBar->installEventFilter(this);
    label->installEventFilter(this);
    layout->addWidget(titleBar);
    layout->addWidget(grid, 1);
}

void TMainForm::CreateItemArea() {
    auto* layout = new QVBoxLayout(ItemArea);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ItemTitleBar = MakeTitleBar(ItemArea, "ItemTitleBar");
    ItemLabel = new QLabel(U("アイテム(&I) :"), ItemTitleBar);
    ItemLabel->setObjectName("ItemLabel");
    ItemNameText = new tk::DBText(ItemTitleBar);
    ItemNameText->setObjectName("ItemNameText");
    auto* bar = static_cast<QHBoxLayout*>(ItemTitleBar->layout());
    bar->addSpacing(2);
    bar->addWidget(ItemLabel);
    bar->addWidget(ItemNameText, 1);

    ImportanceStrip = MakePanel(ItemArea, "ImportanceStrip");
    ImportanceStrip->setFixedHeight(28);
    ImportantCheckBox = new tk::DBCheckBox(ImportanceStrip);
    ImportantCheckBox->setObjectName("ImportantCheckBox");
    ImportantCheckBox->setText(U("重要"));
    ImportantCheckBox->SetValueChecked(QStringLiteral("True"));
    ImportantCheckBox->SetValueUnchecked(QStringLiteral("False"));
    auto* strip = new QHBoxLayout(ImportanceStrip);
    strip->setContentsMargins(6, 2, 2, 2);
    strip->addWidget(ImportantCheckBox);
    ReviewMenu->AddButton(strip, ImportanceStrip);  // review filters: 確認済み
    strip->addStretch(1);

    DeclarationMemo = new tk::DBMemo(ItemArea);
    DeclarationMemo->setObjectName("DeclarationMemo");
    DeclarationMemo->setLineWrapMode(QPlainTextEdit::NoWrap);

    layout->addWidget(ItemTitleBar);
    layout->addWidget(ImportanceStrip);
    layout->addWidget(DeclarationMemo, 1);
    for (QWidget* w : std::initializer_list<QWidget*>{ItemArea, ImportanceStrip, ItemTitleBar, ItemLabel, ItemNameText})
        w->installEventFilter(this);
}

// The comment area: CommentPanel > EditorFrame > (toolbars, EditorPane > ruler, editor). Everything else
// reaches it through CommentEditor, BindCommentArea and UpdateEditorState.
void TMainForm::CreateCommentArea() {
    CommentArea = new TCommentEditor(CommentPanel, static_cast<tk::DataSource*>(nullptr));
    CommentArea->SetFormatMenu(FormatMenu);
    ItemLabel->setBuddy(CommentEditor());
}

void TMainForm::BindCommentArea() {
    if (!CommentArea) return;
    tk::DBRichEdit* editor = CommentArea->Editor();
    editor->SetDataSource(data_ ? &data_->ClassMembersSource : nullptr);
    editor->SetDataField("COMMENT");
}

QWidget* TMainForm::CommentEditor() const { return CommentArea ? CommentArea->Editor() : nullptr; }

void TMainForm::SetDataModule(TUnitData* data) {
    data_ = data;
    UnitsNavi->SetDataSource(data ? &data->UnitsSource : nullptr);
    ClassesNavi->SetDataSource(data ? &data->ClassNamesSource : nullptr);
    MembersNavi->SetDataSource(data ? &data->ClassMembersSource : nullptr);
    UnitsGrid->SetDataSource(data ? &data->UnitsSource : nullptr);
    ClassesGrid->SetDataSource(data ? &data->ClassNamesSource : nullptr);
    MembersGrid->SetDataSource(data ? &data->ClassMembersSource : nullptr);
    tk::DataSource* members = data ? &data->ClassMembersSource : nullptr;
    ItemNameText->SetDataSource(members);
    ItemNameText->SetDataField("DisplayName");
    ImportantCheckBox->SetDataSource(members);
    ImportantCheckBox->SetDataField("IMPORTANT");
    DeclarationMemo->SetDataSource(members);
    DeclarationMemo->SetDataField("DECLARATION");
    BindCommentArea();
    ReviewMenu->SetCommentEditor(CommentArea ? CommentArea->Editor() : nullptr);  // review filters
    ReviewMenu->Bind(data);
    if (data) {
        data->WaitCursorHook = [](bool busy) {
            if (busy)
                QApplication::setOverrideCursor(Qt::WaitCursor);
            else
                QApplication::restoreOverrideCursor();
        };
    }
}

void TMainForm::FormCreate() {
    // Square buttons: each navigator is as wide as its buttons times its height.
    UnitsNavi->setFixedSize(6 * kNavigatorHeight, kNavigatorHeight);
    ClassesNavi->setFixedSize(5 * kNavigatorHeight, kNavigatorHeight);
    MembersNavi->setFixedSize(5 * kNavigatorHeight, kNavigatorHeight);
    if (CommentArea) CommentArea->FillFontNames();
    SetIdleHandler([this] { IdleUpdate(); });
    UpdateRecentDatabaseMenu();
    ExternalChangeTimer->start();
}

// ---------------------------------------------------------------------------------------
// Events

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    auto* grid = qobject_cast<tk::DBGrid*>(watched);
    if (grid && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (QAction* entry = GridShortcutEntry(key)) {
            event->accept();
            if (event->type() == QEvent::KeyPress) Guarded([&] { GridMenuEntryClick(entry); });
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == UnitsTitleBar || watched == UnitsLabel)
            UnitsTitleBarClick();
        else if (watched == ClassesTitleBar || watched == ClassesLabel)
            ClassesTitleBarClick();
        else if (watched == MembersTitleBar || watched == MembersLabel)
            MembersTitleBarClick();
        else if (watched == ItemArea || watched == ImportanceStrip || watched == ItemTitleBar || watched == ItemLabel ||
                 watched == ItemNameText)
            ItemAreaClick();
    }
    return QMainWindow::eventFilter(watched, event);
}

QAction* TMainForm::GridShortcutEntry(const QKeyEvent* key) const {
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const QKeySequence pressed(QKeyCombination(mods, static_cast<Qt::Key>(key->key())));
    for (QAction* a :
         {AddNewUnitAction, DeleteAction, ToggleVisibleAction, FirstAction, PriorAction, NextAction, LastAction})
        if (a->shortcut() == pressed) return a;
    return nullptr;
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) Guarded([this] { FormShow(); });
}

void TMainForm::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) Guarded([this] { FormHide(); });
    QMainWindow::hideEvent(event);
}

// Closing the main window ends the program even while other windows of it are still open
// (the help window, for one), which would otherwise keep the event loop running.
// A pending edit is posted first; when that fails the error is shown and the window, the
// program and the table stay open, so that nothing typed is lost.
void TMainForm::closeEvent(QCloseEvent* event) {
    // Several clients: an edit that cannot reach the server is discarded only when the user says so.
    bool settled = false;
    if (!Guarded([&] { settled = SettlePendingEdits(); }) || !settled) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) QCoreApplication::exit(0);
}

// ---------------------------------------------------------------------------------------
// Databases

void TMainForm::UpdateRecentDatabaseMenu() {
    const int count = RecentDatabases->Count();
    for (int n = 0; n < 5; ++n) {
        const bool shown = n < count;
        RecentDatabaseActions[n]->setVisible(shown);
        RecentDatabaseActions[n]->setEnabled(shown);
        if (shown) {
            // Server tables are shown by table name and host; the data holds the address.
            const std::string path = RecentDatabases->Item(n);
            RecentDatabaseActions[n]->setText(QStringLiteral("&%1 : ").arg(n + 1) + RecentDatabaseCaption(path));
            RecentDatabaseActions[n]->setData(tk::ToQString(path));
        }
    }
}

void TMainForm::OpenDatabaseMenuClick() {
    // Before the dialog: a post that fails leaves everything as it was, the dialog unshown.
    if (!SettlePendingEdits()) return;  // several clients: kept, as the user chose
    std::string fileName;
    bool readOnly = false;
    const bool chosen =
        databaseDialog() ? databaseDialog()(this, fileName, readOnly) : RunDatabaseDialog(this, fileName, readOnly);
    if (!chosen) return;
    data_->OpenDatabase(fileName, readOnly);
    ExternalChangeTimer->start();
    RecentDatabases->Add(fileName);
    UpdateRecentDatabaseMenu();
}

void TMainForm::RecentDatabaseClick(QAction* item) {
    if (!SettlePendingEdits()) return;  // several clients: kept, as the user chose
    // The entry's data holds the path; else the caption "&n : path" does, from its sixth character.
    const std::string path = tk::FromQString(item->data().isValid() ? item->data().toString() : item->text().mid(5));
    if (tk::IsServerAddress(path)) {  // server tables: the password and the missing table are asked
        if (!OpenServerTable(this, data_, path, false)) return;
    } else {
        data_->OpenDatabase(path, false);  // posts the pending edit first
    }
    ExternalChangeTimer->start();
    RecentDatabases->Add(path);
    UpdateRecentDatabaseMenu();
}

// Closing posts the pending edit first; a failing post keeps the table open.
void TMainForm::CloseDatabaseMenuClick() {
    if (!SettlePendingEdits()) return;  // several clients: kept, as the user chose
    data_->SetTablesActive(false);
}

// The item area and the comment editor write what they hold first, so a close never drops
// what was typed. A failing post throws with everything open.
void TMainForm::PostPendingEdits() {
    // Several clients: edits the user keeps rather than discard (the server is out of reach)
    // stop the command that needed them posted.
    if (!SettlePendingEdits())
        throw tk::Exception(tk::Utf8ToCp932("編集中の変更を保存できないため、中止しました。"
                                            "変更はウィンドウに残っています。"));
}

bool TMainForm::SettlePendingEdits() {
    if (ServerWatch) return ServerWatch->SettlePendingEdits();
    if (data_) data_->PostPendingEdits();
    return true;
}

bool TMainForm::DatabaseOpen() const { return data_ && data_->Declarations.Active(); }

// Commits of other processes (an import from the command line, another window on the same
// file) reach the lists while the window is idle: no view is being edited, no import runs and
// no dialog is open, so that neither a pending edit nor the user's current row is disturbed.
// A failing look is shown once; the watch resumes with the next table opened here.
bool TMainForm::MayLookForExternalChanges() const {
    if (!DatabaseOpen() || data_->Importing || QApplication::activeModalWidget()) return false;
    if (ServerWatch && ServerWatch->Lost()) return false;  // several clients: the watch reconnects first
    const tk::Table* views[] = {&data_->Units, &data_->ClassNames, &data_->ClassMembers, &data_->Declarations};
    for (const tk::Table* view : views) {
        const tk::DataSetState state = view->State();
        if (state == tk::DataSetState::Edit || state == tk::DataSetState::Insert || view->ControlsDisabled())
            return false;
    }
    return true;
}

void TMainForm::ExternalChangeTimerTimer() {
    if (!MayLookForExternalChanges()) return;
    // Masters first, so that each list follows its master's row before it shows itself again.
    const bool looked = Guarded([this] {
        try {
            for (tk::Table* view : {&data_->Units, &data_->ClassNames, &data_->ClassMembers, &data_->Declarations})
                if (view->Active()) view->CheckExternalChanges();
        } catch (const tk::ConnectionLostError& e) {
            if (!ServerWatch) throw;
            ServerWatch->LookFailed(e.Message());  // several clients: said once, then reconnecting
        }
    });
    if (!looked) ExternalChangeTimer->stop();
    // Several clients: a look that found the server gone (a restart) says so, once.
    if (ServerWatch && data_->Declarations.ConnectionLost()) ServerWatch->LookFailed(std::string());
}

// Find a declaration: the lists move as the user's own moves do, after the pending edits.
bool TMainForm::GoToDeclaration(int id) {
    if (data_) ReviewMenu->Reveal(id);  // review filters: the row is listed, also when it does not match
    return data_ && PositionOnDeclaration(*data_, id);
}

void TMainForm::FindDeclarationMenuClick() {
    if (!FindForm) FindForm = new TFindForm(this);
    FindForm->Execute();
}

void TMainForm::FindNextMenuClick() {
    if (!FindForm) FindForm = new TFindForm(this);
    FindForm->FindNext();
}

void TMainForm::FindPreviousMenuClick() {
    if (!FindForm) FindForm = new TFindForm(this);
    FindForm->FindPrevious();
}

// ---------------------------------------------------------------------------------------
// Import, report, options, help

void TMainForm::ImportMenuClick() {
    // A table opened read-only takes no import: one message, not a failing file after file.
    if (data_->Declarations.ReadOnly()) {
        MessageDlg(TMsgKind::Error, U("読み取り専用で開いたテーブルには取り込めません。"));
        return;
    }
    std::vector<std::string> files;
    const bool chosen = unitFileDialog() ? unitFileDialog()(this, files) : RunUnitFileDialog(this, files);
    if (!chosen || files.empty()) return;

    TAbortForm* progress = GetAbortForm();
    progress->Message = "Parsing unit files ...";
    progress->SetCounts(0, static_cast<int>(files.size()), 0);  // import feedback: the count line
    progress->show();
    struct HideProgress {
        TAbortForm* form;
        ~HideProgress() { form->hide(); }
    } hideProgress{progress};

    TUnitImport importer(data_, Parser, Settings);
    // Import feedback: the counts, and Cancel ends the whole import without a question.
    importer.OnStepProgress = [progress, &importer, total = static_cast<int>(files.size())] {
        progress->SetCounts(importer.FilesSettled(), total, importer.RecordsSoFar());
        progress->StepProgress();
    };
    importer.CancelRequested = [progress] { return progress->Cancelled; };
    importer.OnWaitForWriter = [progress] { progress->ShowWaiting(); };
    // The box names the file on its first line, above the message as the parser gave it, and
    // opens with the progress window out of its way.
    importer.OnFileError = [progress](const std::string& file, const std::string& message) {
        QApplication::beep();
        const QString text = tk::ToQString(file) + QLatin1Char('\n') + tk::ToQString(message);
        return progress->AskAside([&] { return MessageDlg(TMsgKind::Error, text, TMsgButtons::AbortIgnore); }) ==
               mrIgnore;
    };
    // "File not found." leaves Import and reaches the default handler; Import has already
    // cleared the import state by then.
    TUnitImport::Result result;
    try {
        result = importer.Import(files);
    } catch (...) {
        // Import feedback: the summary also after such a failure (what was stored, the file
        // not found, those left unread), below the failure's box; none before the first file.
        progress->hide();
        ShowImportSummaryAfterFailure(files, importer.LastResult(), this);
        throw;
    }
    // Import feedback: the summary, once the progress window is gone.
    progress->hide();
    ShowImportSummary(files, result, this);
}

void TMainForm::ReportMenuClick() {
    // Review filters: a report reads the views without them, and may set filters of its own.
    ReviewMenu->SuspendForReport();
    struct Resume {
        TReviewMenu* menu;
        ~Resume() { menu->ResumeAfterReport(); }
    } resume{ReviewMenu};
    if (ReportForm) ReportForm->Execute();
}

void TMainForm::ExitMenuClick() { close(); }

void TMainForm::CommentAsRichTextClick() {
    CommentAsRichText->setChecked(!CommentAsRichText->isChecked());
    if (CommentAsRichText->isChecked())
        MessageDlg(TMsgKind::Warning, U("リッチテキストに対応していないレポート形式もあります。"));
}

void TMainForm::AutoLoadLastDataClick() { AutoLoadLastData->setChecked(!AutoLoadLastData->isChecked()); }

void TMainForm::ImportOptionsMenuClick() {
    if (ImportOptionForm) ImportOptionForm->Execute();
}

void TMainForm::ChangeFontClick() {
    if (CommentArea) CommentArea->ChangeFontClick();
}

void TMainForm::HelpContentsMenuClick() { ShowHelp(HelpFile(), THelpCommand::Contents); }

void TMainForm::AboutMenuClick() {
    if (AboutForm) AboutForm->exec();
}

// ---------------------------------------------------------------------------------------
// Grids and navigators

void TMainForm::GridMenuPopup() {
    const bool units = Within(UnitsGrid, focusWidget());
    AddNewUnitAction->setVisible(units);
    UnitsOnlySeparator->setVisible(units);
    ToggleVisibleAction->setVisible(units);
    // Window context: a read-only table takes no new unit and no delete.
    const bool changeable = !data_ || !data_->Declarations.ReadOnly();
    AddNewUnitAction->setEnabled(changeable);
    DeleteAction->setEnabled(changeable);
}

// While a cell is edited the focus is on the cell editor inside the grid; it counts as the grid.
tk::DBNavigator* TMainForm::NavigatorOf(QWidget* control) const {
    if (Within(UnitsGrid, control)) return UnitsNavi;
    if (Within(ClassesGrid, control)) return ClassesNavi;
    if (Within(MembersGrid, control)) return MembersNavi;
    return nullptr;
}

void TMainForm::GridMenuEntryClick(QAction* entry) {
    tk::DBNavigator* navi = NavigatorOf(focusWidget());
    if (!navi) throw tk::Exception("???");
    using tk::NavigateBtn;
    NavigateBtn button;
    switch (entry->data().toInt()) {
    case 1: button = NavigateBtn::Insert; break;
    case 2: button = NavigateBtn::Delete; break;
    case 4: button = NavigateBtn::First; break;
    case 5: button = NavigateBtn::Prior; break;
    case 6: button = NavigateBtn::Next; break;
    case 7: button = NavigateBtn::Last; break;
    default: return;
    }
    // Only a button the navigator shows can be pressed: the read-only lists have no Insert,
    // and inserting an empty row there could never be posted.
    const std::vector<NavigateBtn> shown = navi->VisibleButtons();
    if (std::find(shown.begin(), shown.end(), button) == shown.end()) return;
    // Window context: nor can a read-only table be added to or deleted from.
    if ((button == NavigateBtn::Insert || button == NavigateBtn::Delete) && data_ && data_->Declarations.ReadOnly())
        return;
    navi->BtnClick(button);
}

void TMainForm::UnitsTitleBarClick() { UnitsGrid->setFocus(); }
void TMainForm::ClassesTitleBarClick() { ClassesGrid->setFocus(); }
void TMainForm::MembersTitleBarClick() { MembersGrid->setFocus(); }
void TMainForm::ItemAreaClick() {
    if (QWidget* editor = CommentEditor()) editor->setFocus();
}
void TMainForm::UnitsNaviClick() { UnitsGrid->setFocus(); }
void TMainForm::ClassesNaviClick() { ClassesGrid->setFocus(); }
void TMainForm::MembersNaviClick() { MembersGrid->setFocus(); }

void TMainForm::UnitsNaviBeforeAction(tk::NavigateBtn button, bool& cancel) {
    if (button != tk::NavigateBtn::Insert) return;
    // The navigator's own insert would leave an empty row; the import replaces it.
    cancel = true;
    ImportMenuClick();
}

void TMainForm::ClassesGridDblClick(tk::DBGrid* grid) {
    if (!data_ || !data_->ClassNames.Active()) return;
    tk::Table* view = grid->DataSet();
    // An empty list has no row to show.
    if (!view || !view->Active() || view->IsEmpty()) return;
    const std::string id = view->FieldByName("ID").AsString();
    data_->ClassNames.Last();
    data_->ClassMembers.Locate("ID", {id}, tk::loCaseInsensitive);
}

void TMainForm::MembersGridDblClick() {
    if (!data_ || !data_->ClassNames.Active() || data_->ClassNames.IsEmpty() || data_->ClassMembers.IsEmpty()) return;
    if (data_->ClassNames.FieldByName("TYPE").AsString() != "Unit") return;
    const std::string id = data_->ClassMembers.FieldByName("ID").AsString();
    data_->ClassNames.Locate("ID", {id}, tk::loCaseInsensitive);
}

void TMainForm::ClassesGridKeyPress(QChar& key) {
    if (key != QLatin1Char('?')) return;
    key = QChar();
    if (!data_ || !data_->ClassNames.Active() || data_->ClassNames.IsEmpty()) return;
    const int id = static_cast<int>(data_->ClassNames.FieldByName("ID").AsInteger());
    const int ancestor = data_->FindAncestor(id);
    if (ancestor < 0) return;
    MessageDlg(TMsgKind::Information, tk::ToQString(data_->DeclarationValue(ancestor, "NAME")));
}

// ---------------------------------------------------------------------------------------
// Idle update

void TMainForm::UpdateEditorState() {
    if (CommentArea) CommentArea->UpdateEditorState(CommentAsRichText->isChecked(), DatabaseOpen(), focusWidget());
}

void TMainForm::IdleUpdate() {
    UpdateEditorState();
    if (Context) Context->IdleUpdate();  // window context: title, position, visits
    if (ServerWatch) ServerWatch->IdleUpdate();  // several clients: the socket, the connection's state
    // Several clients: the totals read the table, so they wait while the server is out of reach;
    // a loss they find is the watch's to report, once.
    if (!ServerWatch || !ServerWatch->Lost()) {
        try {
            ReviewMenu->IdleUpdate();  // review filters: the stamp's state, totals, counts
        } catch (const tk::ConnectionLostError& e) {
            if (!ServerWatch) throw;
            ServerWatch->LookFailed(e.Message());
        }
    }
    const bool open = DatabaseOpen();
    ImportAction->setEnabled(open);
    ReportAction->setEnabled(open);
    CloseDatabaseAction->setEnabled(open);
    for (TPanel* area : {UnitsArea, ClassesArea, MembersArea, ItemArea, CommentPanel}) area->setEnabled(open);

    const QColor text = open ? WindowTextColor() : GrayTextColor();
    if (text != textColor_) {
        textColor_ = text;
        QPalette pal = MainSplit->palette();
        pal.setColor(QPalette::WindowText, text);
        pal.setColor(QPalette::Text, text);
        MainSplit->setPalette(pal);
        StatusBar->setPalette(pal);
    }
    QWidget* focus = focusWidget();
    // The state of each bar is remembered so that an idle pass without a change repaints nothing.
    auto bar = [&](int index, TPanel* titleBar, bool active) {
        const int state = (active ? 1 : 0) | (open ? 2 : 0);
        if (titleBarState_[index] == state) return;
        titleBarState_[index] = state;
        SetTitleBarActive(titleBar, active);
    };
    if (open) {
        bar(0, UnitsTitleBar, Within(UnitsGrid, focus));
        bar(1, ClassesTitleBar, Within(ClassesGrid, focus));
        bar(2, MembersTitleBar, Within(MembersGrid, focus));
        bar(3, ItemTitleBar,
            focus && (focus == ImportantCheckBox || Within(DeclarationMemo, focus) || Within(CommentEditor(), focus) ||
                      (CommentArea && Within(CommentArea->FontNameBox(), focus))));
    } else {
        bar(0, UnitsTitleBar, false);
        bar(1, ClassesTitleBar, false);
        bar(2, MembersTitleBar, false);
        bar(3, ItemTitleBar, false);
    }
}

void TMainForm::SetTitleBarActive(TPanel* titleBar, bool active) {
    titleBar->SetColor(active ? ActiveCaptionColor() : InactiveCaptionColor());
    const QColor text = active           ? ActiveCaptionTextColor()
                        : DatabaseOpen() ? InactiveCaptionTextColor()
                                         : GrayTextColor();
    SetTextColor(titleBar, text);
    for (QWidget* child : titleBar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (qobject_cast<QLabel*>(child)) SetTextColor(child, text);
}

// ---------------------------------------------------------------------------------------
// Layout and options

void TMainForm::RestoreGridColumns(tk::DBGrid* grid) {
    const std::string section = grid->objectName().toStdString();
    std::vector<tk::DBGridColumn> columns = grid->Columns();
    const std::vector<tk::DBGridColumn> before = columns;
    tk::Table* view = grid->DataSet();
    for (size_t i = 0; i < columns.size(); ++i) {
        const std::string n = std::to_string(i);
        const std::string field = Settings->ReadString(section, "Name" + n, columns[i].fieldName);
        // A name that is no field of the view keeps the column's field.
        if (field != columns[i].fieldName && (!view || ViewHasField(*view, field))) {
            columns[i].fieldName = field;
            columns[i].title = DesignedTitle(field);
        }
        columns[i].width = Settings->ReadInteger(section, "Width" + n, columns[i].width, 0, kMaxStoredExtent);
        // Window layout: a date column narrower than a date (older runs saved 70) shows it whole.
        if (view && IsDateField(*view, columns[i].fieldName))
            columns[i].width = std::max(columns[i].width, DateColumnWidth(*grid));
    }
    bool same = true;
    for (size_t i = 0; same && i < columns.size(); ++i)
        same = columns[i].fieldName == before[i].fieldName && columns[i].width == before[i].width;
    if (!same) grid->SetColumns(columns);
}

void TMainForm::SaveGridColumns(tk::DBGrid* grid) {
    const std::string section = grid->objectName().toStdString();
    const std::vector<tk::DBGridColumn> columns = grid->Columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        const std::string n = std::to_string(i);
        try {
            Settings->WriteInteger(section, "Width" + n, columns[i].width);
            Settings->WriteString(section, "Name" + n, columns[i].fieldName);
        } catch (...) {
            // One column that cannot be saved must not keep the others from being saved.
        }
    }
}

void TMainForm::FormShow() {
    // Without a stored placement the window stays where the system put it.
    if (!Settings->ReadString("MainForm", "Left", "").empty()) Settings->LoadWindowPlacement("MainForm", this);

    // Sizes beyond 0 .. kMaxStoredExtent are taken as the nearest bound; the split panels
    // then fit them into the window.
    auto size = [this](const char* key, int current) {
        return Settings->ReadInteger("MainForm", key, current, 0, kMaxStoredExtent);
    };
    UpperSplit->resize(UpperSplit->width(), size("Upr", UpperSplit->height()));
    MainSplit->Realign();
    UnitsArea->resize(size("UprLeft", UnitsArea->width()), UnitsArea->height());
    UpperSplit->Realign();
    MembersArea->resize(size("LowLeft", MembersArea->width()), MembersArea->height());
    LowerSplit->Realign();
    ItemArea->resize(ItemArea->width(), size("LowRight", ItemArea->height()));
    LowerRightSplit->Realign();

    RestoreGridColumns(UnitsGrid);
    RestoreGridColumns(ClassesGrid);
    RestoreGridColumns(MembersGrid);

    if (firstShowDone_) return;
    CommentAsRichText->setChecked(Settings->ReadBool("Options", "CommentAsRichText", CommentAsRichText->isChecked()));
    AutoLoadLastData->setChecked(Settings->ReadBool("Options", "AutoLoadLastData", AutoLoadLastData->isChecked()));
    const bool reopen = AutoLoadLastData->isChecked() && data_ && data_->DatabaseFileName.empty() &&
                        RecentDatabaseActions[0]->isVisible();
    // Done before the reopen: a table that cannot be opened is reported once, not at every show.
    firstShowDone_ = true;
    if (reopen) {
        const std::string last = RecentDatabases->Item(0);
        if (tk::IsServerAddress(last)) {  // server tables: the password and the missing table are asked
            if (!OpenServerTable(this, data_, last, false)) return;
        } else {
            data_->OpenDatabase(last, false);
        }
        ExternalChangeTimer->start();
    }
}

void TMainForm::FormHide() {
    Settings->SaveWindowPlacement("MainForm", this);
    Settings->WriteInteger("MainForm", "Upr", UpperSplit->height());
    Settings->WriteInteger("MainForm", "UprLeft", UnitsArea->width());
    Settings->WriteInteger("MainForm", "LowLeft", MembersArea->width());
    Settings->WriteInteger("MainForm", "LowRight", ItemArea->height());
    SaveGridColumns(UnitsGrid);
    SaveGridColumns(ClassesGrid);
    SaveGridColumns(MembersGrid);
    Settings->WriteBool("Options", "CommentAsRichText", CommentAsRichText->isChecked());
    Settings->WriteBool("Options", "AutoLoadLastData", AutoLoadLastData->isChecked());
}
