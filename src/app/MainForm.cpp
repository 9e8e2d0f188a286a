#include "app/MainForm.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QCheckBox>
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
#include "widgets/MessageBoxes.h"
#include "widgets/IdleHandler.h"
#include "widgets/ApplicationInfo.h"
#include "app/Help.h"
#include "widgets/IniSettings.h"
#include "widgets/Panel.h"
#include "widgets/SplitPanel.h"
#include "parser/UnitParser.h"
#include "report/ReportForm.h"
#include "store/AbortForm.h"
#include "store/ImportOptionsForm.h"
#include "store/UnitData.h"
#include "store/UnitImport.h"
#include "toolkit/Exception.h"
#include "toolkit/dbwidgets/DBControls.h"
#include "toolkit/dbwidgets/DBGrid.h"
#include "toolkit/dbwidgets/DBRichEdit.h"
#include "toolkit/text/Cp932.h"

TMainForm* MainForm = nullptr;

namespace {

constexpr int kTitleBarHeight = 22;
constexpr int kNavigatorHeight = kTitleBarHeight - 4;  // inside the two 1-pixel bevels and a margin
constexpr int kExternalChangeInterval = 2000;          // ms between looks for other processes' commits
// The largest split size or column width taken from the settings file, in pixels.
constexpr int kMaxStoredExtent = 32767;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

QFont WindowFont() {
    QFont f(U("ＭＳ Ｐゴシック"));
    f.setPixelSize(12);
    return f;
}

std::string LocalToCp932(const QString& path) {
    const QByteArray local = QFile::encodeName(path);
    return tk::FileNameFromLocal(std::string_view(local.constData(), static_cast<size_t>(local.size())));
}

QString Cp932ToLocal(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(tk::LocalFileName(path))); }

TMainForm::TUnitFileDialog& unitFileDialog() {
    static TMainForm::TUnitFileDialog dialog;
    return dialog;
}

TMainForm::TDatabaseDialog& databaseDialog() {
    static TMainForm::TDatabaseDialog dialog;
    return dialog;
}

// OpenDialog1: several existing unit files.
bool RunOpenDialog1(QWidget* parent, std::vector<std::string>& files) {
    const QStringList chosen = QFileDialog::getOpenFileNames(
        parent, U("ユニット読込み"), QString(), U("Pascal Interface Files (*.pas *.int)"));
    if (chosen.isEmpty()) return false;
    files.clear();
    for (const QString& f : chosen) files.push_back(LocalToCp932(f));
    return true;
}

// OpenDialog2: a table file in an existing folder, with a read-only box that keeps its state
// from one use to the next. A file that does not exist is accepted after asking whether to
// create it.
bool RunOpenDialog2(QWidget* parent, std::string& fileName, bool& readOnly) {
    static bool readOnlyState = false;
    static QString lastFolder;
    QString initial = QStringLiteral("UnitData.DB");
    for (;;) {
        QFileDialog dialog(parent, U("データベースを開く"), lastFolder);
        dialog.setObjectName("OpenDialog2");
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
        if (!info.exists() &&
            QMessageBox::question(parent, ApplicationTitle(),
                                  U("%1 はありません。\n作成しますか?").arg(info.fileName())) != QMessageBox::Yes)
            continue;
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
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) pal.setColor(group, QPalette::WindowText, c);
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

    MyIni1 = new TMyIni(this);
    MyIni1->setObjectName("MyIni1");
    ApplySettingsFile(*MyIni1);
    RecentHistory1 = new TRecentHistory(this);
    RecentHistory1->setObjectName("RecentHistory1");
    RecentHistory1->SetMaxCount(5);
    RecentHistory1->SetSection("Database");
    RecentHistory1->SetIni(MyIni1);
    UnitParser1 = new TUnitParser(this);
    UnitParser1->setObjectName("UnitParser1");

    CreateMenus();
    CreateGridMenu();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    setStatusBar(StatusBar1);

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
    SplitPanel1 = split(this, "SplitPanel1", spVertical, 4, 2);
    setCentralWidget(SplitPanel1);
    SplitPanel1->resize(844, 500);
    SplitPanel4 = split(SplitPanel1, "SplitPanel4", spHorizontal, 4, 2);
    SplitPanel6 = split(SplitPanel1, "SplitPanel6", spHorizontal, 4, 0);
    SplitPanel4->setGeometry(0, 0, 844, 190);
    SplitPanel6->setGeometry(0, 194, 844, 306);
    SplitPanel1->SetspWindow1(SplitPanel4);
    SplitPanel1->SetspWindow2(SplitPanel6);

    Panel10 = MakePanel(SplitPanel4, "Panel10");
    Panel2 = MakePanel(SplitPanel4, "Panel2");
    Panel10->setGeometry(0, 0, 330, 190);
    Panel2->setGeometry(334, 0, 510, 190);
    SplitPanel4->SetspWindow1(Panel10);
    SplitPanel4->SetspWindow2(Panel2);

    Panel4 = MakePanel(SplitPanel6, "Panel4");
    SplitPanel9 = split(SplitPanel6, "SplitPanel9", spVertical, 3, 0);
    Panel4->setGeometry(0, 0, 440, 306);
    SplitPanel9->setGeometry(444, 0, 400, 306);
    SplitPanel6->SetspWindow1(Panel4);
    SplitPanel6->SetspWindow2(SplitPanel9);

    Panel14 = MakePanel(SplitPanel9, "Panel14");
    Panel1 = MakePanel(SplitPanel9, "Panel1");
    Panel14->setGeometry(0, 0, 400, 140);
    Panel1->setGeometry(0, 143, 400, 163);
    SplitPanel9->SetspWindow1(Panel14);
    SplitPanel9->SetspWindow2(Panel1);

    CreateListArea(Panel10, UnitsPanel, UnitsLabel, "UnitsPanel", "UnitsLabel", "ユニット一覧(&U)", UnitsNavi,
                   "UnitsNavi", UnitsGrid, "UnitsGrid");
    CreateListArea(Panel2, ClassesPanel, ClassesLabel, "ClassesPanel", "ClassesLabel", "クラス一覧(&C)", ClassesNavi,
                   "ClassesNavi", ClassesGrid, "ClassesGrid");
    CreateListArea(Panel4, MembersPanel, MembersLabel, "MembersPanel", "MembersLabel", "メンバ一覧(&M)", MembersNavi,
                   "MembersNavi", MembersGrid, "MembersGrid");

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

    UnitsGrid->SetColumns({{"NAME", 200, {}}, {"CREATED", 80, {}}});
    ClassesGrid->SetColumns({{"DisplayName", 200, DesignedTitle("DisplayName")}, {"CREATED", 83, {}}});
    MembersGrid->SetColumns({{"DisplayName", -1, DesignedTitle("DisplayName")}, {"TYPE", -1, {}}, {"ACCESS", -1, {}}, {"MODIFIED", 70, {}},
                             {"CREATED", 71, {}}});
    ClassesGrid->SetReadOnly(true);
    MembersGrid->SetReadOnly(true);
    // The import owns the names: a keystroke in the lists finds a row instead of renaming one
    // (a renamed unit row would no longer reach its declarations).
    UnitsGrid->SetReadOnlyFields({"NAME"});
    ClassesGrid->SetReadOnlyFields({"NAME", "DisplayName"});
    UnitsGrid->FindField = "NAME";
    ClassesGrid->FindField = "DisplayName";
    MembersGrid->FindField = "DisplayName";
    UnitsGrid->OnDblClick = [this] { ClassesGridDblClick(UnitsGrid); };
    ClassesGrid->OnDblClick = [this] { ClassesGridDblClick(ClassesGrid); };
    MembersGrid->OnDblClick = [this] { MembersGridDblClick(); };
    ClassesGrid->OnKeyPress = [this](QChar& key) { ClassesGridKeyPress(key); };

    CreateItemArea();
    CreateCommentArea();
    UnitsGrid->setFocus();

    ExternalChangeTimer = new QTimer(this);
    ExternalChangeTimer->setObjectName("ExternalChangeTimer");
    ExternalChangeTimer->setInterval(kExternalChangeInterval);
    connect(ExternalChangeTimer, &QTimer::timeout, this, [this] { ExternalChangeTimerTimer(); });

    FormCreate();
}

TMainForm::~TMainForm() {
    SetIdleHandler(nullptr);
    // The end of the program hides the window first, which saves the layout.
    if (isVisible()) hide();
    if (MainForm == this) MainForm = nullptr;
}

void TMainForm::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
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

    File1 = menu("File1", "ファイル(&F)");
    OpenDatabaseO1 = item(File1, "OpenDatabaseO1", "データベースを開く(&O)...", QKeySequence(Qt::CTRL | Qt::Key_O));
    RecentDatabase1 = File1->addMenu(U("最近開いたデータベース(&L)"));
    RecentDatabase1->setObjectName("RecentDatabase1");
    for (int n = 0; n < 5; ++n) {
        History[n] = RecentDatabase1->addAction(QStringLiteral("History"));
        History[n]->setObjectName(QStringLiteral("History%1").arg(n));
        History[n]->setVisible(false);
        QAction* a = History[n];
        connect(a, &QAction::triggered, this, [this, a] { Guarded([&] { History4Click(a); }); });
    }
    CloseDatabaseC1 = item(File1, "CloseDatabaseC1", "データベースを閉じる(&C)");
    File1->addSeparator()->setObjectName("N3");
    Open1 = item(File1, "Open1", "ユニット読込み(&A)...", QKeySequence(Qt::CTRL | Qt::Key_A));
    S1 = item(File1, "S1", "レポート(&R)...");
    File1->addSeparator()->setObjectName("N5");
    Exit1 = item(File1, "Exit1", "終了(&X)");

    Option1 = menu("Option1", "オプション(&V)");
    CommentAsRichText1 = item(Option1, "CommentAsRichText1", "コメントにリッチテキストを使う");
    CommentAsRichText1->setCheckable(true);
    AutoLoadLastData = item(Option1, "AutoLoadLastData", "起動時に直前のデータベースを開く");
    AutoLoadLastData->setCheckable(true);
    N4 = item(Option1, "N4", "ユニット取り込み...");

    Format1 = menu("Format1", "書式(&T)");
    FontF1 = item(Format1, "FontF1", "フォント(&F)...", QKeySequence(Qt::CTRL | Qt::Key_F));

    Help1 = menu("Help1", "ヘルプ(&H)");
    Contents1 = item(Help1, "Contents1", "目次(&C)...", QKeySequence(Qt::Key_F1));
    About1 = item(Help1, "About1", "バージョン情報(&A)...");

    auto bind = [this](QAction* a, void (TMainForm::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
    };
    bind(OpenDatabaseO1, &TMainForm::OpenDatabaseO1Click);
    bind(CloseDatabaseC1, &TMainForm::CloseDatabaseC1Click);
    bind(Open1, &TMainForm::Open1Click);
    bind(S1, &TMainForm::S1Click);
    bind(Exit1, &TMainForm::Exit1Click);
    // The check items flip themselves when chosen from the menu; the handlers flip when
    // called directly, so the menu path undoes the action's own flip first.
    connect(CommentAsRichText1, &QAction::triggered, this, [this] {
        CommentAsRichText1->setChecked(!CommentAsRichText1->isChecked());
        Guarded([this] { CommentAsRichText1Click(); });
    });
    connect(AutoLoadLastData, &QAction::triggered, this, [this] {
        AutoLoadLastData->setChecked(!AutoLoadLastData->isChecked());
        Guarded([this] { AutoLoadLastDataClick(); });
    });
    bind(N4, &TMainForm::N4Click);
    bind(FontF1, &TMainForm::ChangeFontClick);
    bind(Contents1, &TMainForm::Contents1Click);
    bind(About1, &TMainForm::About1Click);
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
        connect(a, &QAction::triggered, this, [this, a] { Guarded([&] { LastL1Click(a); }); });
        return a;
    };
    AddNewUnit1 = entry("AddNewUnit1", "Add New Unit(&A)", 1, QKeySequence(Qt::Key_Insert));
    Delete1 = entry("Delete1", "Delete(&D)", 2, QKeySequence(Qt::Key_Delete));
    N1 = GridMenu->addSeparator();
    N1->setObjectName("N1");
    ToggleVisible1 = entry("ToggleVisible1", "Toggle Visible(&T)", 3, QKeySequence(Qt::CTRL | Qt::Key_T));
    N2 = GridMenu->addSeparator();
    N2->setObjectName("N2");
    First1 = entry("First1", "First(&F)", 4, QKeySequence(Qt::Key_Home));
    Prior1 = entry("Prior1", "Prior(&P)", 5, QKeySequence(Qt::Key_Up));
    Next1 = entry("Next1", "Next(&N)", 6, QKeySequence(Qt::Key_Down));
    Last1 = entry("Last1", "Last(&L)", 7, QKeySequence(Qt::Key_End));
    connect(GridMenu, &QMenu::aboutToShow, this, [this] { Guarded([this] { GridMenuPopup(); }); });
}

void TMainForm::CreateListArea(TPanel* area, TPanel*& titleBar, QLabel*& label, const char* titleName,
                               const char* labelName, const char* caption, tk::DBNavigator*& navi,
                               const char* naviName, tk::DBGrid*& grid, const char* gridName) {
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
    auto* layout = new QVBoxLayout(Panel14);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    EditorPanel = MakeTitleBar(Panel14, "EditorPanel");
    EditorLabel = new QLabel(U("アイテム(&I) :"), EditorPanel);
    EditorLabel->setObjectName("EditorLabel");
    DBText1 = new tk::DBText(EditorPanel);
    DBText1->setObjectName("DBText1");
    auto* bar = static_cast<QHBoxLayout*>(EditorPanel->layout());
    bar->addSpacing(2);
    bar->addWidget(EditorLabel);
    bar->addWidget(DBText1, 1);

    Panel3 = MakePanel(Panel14, "Panel3");
    Panel3->setFixedHeight(28);
    DBCheckBox1 = new tk::DBCheckBox(Panel3);
    DBCheckBox1->setObjectName("DBCheckBox1");
    DBCheckBox1->setText(U("重要"));
    DBCheckBox1->SetValueChecked(QStringLiteral("True"));
    DBCheckBox1->SetValueUnchecked(QStringLiteral("False"));
    auto* strip = new QHBoxLayout(Panel3);
    strip->setContentsMargins(6, 2, 2, 2);
    strip->addWidget(DBCheckBox1);
    strip->addStretch(1);

    DBMemo1 = new tk::DBMemo(Panel14);
    DBMemo1->setObjectName("DBMemo1");
    DBMemo1->setLineWrapMode(QPlainTextEdit::NoWrap);

    layout->addWidget(EditorPanel);
    layout->addWidget(Panel3);
    layout->addWidget(DBMemo1, 1);
    for (QWidget* w : std::initializer_list<QWidget*>{Panel14, Panel3, EditorPanel, EditorLabel, DBText1})
        w->installEventFilter(this);
}

// The comment area: Panel1 > Panel6 > (toolbars, Panel8 > ruler, editor). Everything else
// reaches it through CommentEditor, BindCommentArea and UpdateEditorState.
void TMainForm::CreateCommentArea() {
    CommentArea = new TCommentEditor(Panel1, static_cast<tk::DataSource*>(nullptr));
    CommentArea->SetFormatMenu(Format1);
    EditorLabel->setBuddy(CommentEditor());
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
    DBText1->SetDataSource(members);
    DBText1->SetDataField("DisplayName");
    DBCheckBox1->SetDataSource(members);
    DBCheckBox1->SetDataField("IMPORTANT");
    DBMemo1->SetDataSource(members);
    DBMemo1->SetDataField("DECLARATION");
    BindCommentArea();
    if (data) {
        data->WaitCursorHook = [](bool busy) {
            if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
            else QApplication::restoreOverrideCursor();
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
    UpdateHistoryMenu();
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
            if (event->type() == QEvent::KeyPress) Guarded([&] { LastL1Click(entry); });
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == UnitsPanel || watched == UnitsLabel) UnitsPanelClick();
        else if (watched == ClassesPanel || watched == ClassesLabel) ClassesPanelClick();
        else if (watched == MembersPanel || watched == MembersLabel) MembersPanelClick();
        else if (watched == Panel14 || watched == Panel3 || watched == EditorPanel || watched == EditorLabel ||
                 watched == DBText1)
            EditorPanelClick();
    }
    return QMainWindow::eventFilter(watched, event);
}

QAction* TMainForm::GridShortcutEntry(const QKeyEvent* key) const {
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const QKeySequence pressed(QKeyCombination(mods, static_cast<Qt::Key>(key->key())));
    for (QAction* a : {AddNewUnit1, Delete1, ToggleVisible1, First1, Prior1, Next1, Last1})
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
    if (!Guarded([this] { PostPendingEdits(); })) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) QCoreApplication::exit(0);
}

// ---------------------------------------------------------------------------------------
// Databases

void TMainForm::UpdateHistoryMenu() {
    const int count = RecentHistory1->Count();
    for (int n = 0; n < 5; ++n) {
        const bool shown = n < count;
        History[n]->setVisible(shown);
        History[n]->setEnabled(shown);
        if (shown) History[n]->setText(QStringLiteral("&%1 : ").arg(n + 1) + tk::ToQString(RecentHistory1->Item(n)));
    }
}

void TMainForm::OpenDatabaseO1Click() {
    // Before the dialog: a post that fails leaves everything as it was, the dialog unshown.
    PostPendingEdits();
    std::string fileName;
    bool readOnly = false;
    const bool chosen = databaseDialog() ? databaseDialog()(this, fileName, readOnly)
                                         : RunOpenDialog2(this, fileName, readOnly);
    if (!chosen) return;
    data_->OpenDatabase(fileName, readOnly);
    ExternalChangeTimer->start();
    RecentHistory1->Add(fileName);
    UpdateHistoryMenu();
}

void TMainForm::History4Click(QAction* item) {
    // The caption is "&n : path"; the path starts at its sixth character.
    const std::string path = tk::FromQString(item->text().mid(5));
    data_->OpenDatabase(path, false);  // posts the pending edit first
    ExternalChangeTimer->start();
    RecentHistory1->Add(path);
    UpdateHistoryMenu();
}

// Closing posts the pending edit first; a failing post keeps the table open.
void TMainForm::CloseDatabaseC1Click() { data_->SetTablesActive(false); }

// The item area and the comment editor write what they hold first, so a close never drops
// what was typed. A failing post throws with everything open.
void TMainForm::PostPendingEdits() {
    if (data_) data_->PostPendingEdits();
}

bool TMainForm::DatabaseOpen() const { return data_ && data_->Declarations.Active(); }

// Commits of other processes (an import from the command line, another window on the same
// file) reach the lists while the window is idle: no view is being edited, no import runs and
// no dialog is open, so that neither a pending edit nor the user's current row is disturbed.
// A failing look is shown once; the watch resumes with the next table opened here.
void TMainForm::ExternalChangeTimerTimer() {
    if (!DatabaseOpen() || data_->Importing || QApplication::activeModalWidget()) return;
    const tk::Table* views[] = {&data_->Units, &data_->ClassNames, &data_->ClassMembers, &data_->Declarations};
    for (const tk::Table* view : views) {
        const tk::DataSetState state = view->State();
        if (state == tk::DataSetState::Edit || state == tk::DataSetState::Insert || view->ControlsDisabled()) return;
    }
    // Masters first, so that each list follows its master's row before it shows itself again.
    const bool looked = Guarded([this] {
        for (tk::Table* view : {&data_->Units, &data_->ClassNames, &data_->ClassMembers, &data_->Declarations})
            if (view->Active()) view->CheckExternalChanges();
    });
    if (!looked) ExternalChangeTimer->stop();
}

// ---------------------------------------------------------------------------------------
// Import, report, options, help

void TMainForm::Open1Click() {
    std::vector<std::string> files;
    const bool chosen = unitFileDialog() ? unitFileDialog()(this, files) : RunOpenDialog1(this, files);
    if (!chosen || files.empty()) return;

    TAbortForm* progress = GetAbortForm();
    progress->Message = "Parsing unit files ...";
    progress->show();
    struct HideProgress {
        TAbortForm* form;
        ~HideProgress() { form->hide(); }
    } hideProgress{progress};

    TUnitImport import(data_, UnitParser1, MyIni1);
    import.OnStepProgress = [progress] { progress->StepProgress(); };
    import.OnWaitForWriter = [progress] { progress->ShowWaiting(); };
    import.OnFileError = [](const std::string&, const std::string& message) {
        QApplication::beep();
        return MessageDlg(TMsgKind::Error, tk::ToQString(message), TMsgButtons::AbortIgnore) == mrIgnore;
    };
    // "File not found." leaves Import and reaches the default handler; Import has already
    // cleared the import state by then.
    import.Import(files);
}

void TMainForm::S1Click() {
    if (ReportForm) ReportForm->Execute();
}

void TMainForm::Exit1Click() { close(); }

void TMainForm::CommentAsRichText1Click() {
    CommentAsRichText1->setChecked(!CommentAsRichText1->isChecked());
    if (CommentAsRichText1->isChecked())
        MessageDlg(TMsgKind::Warning, U("リッチテキストに対応していないレポート形式もあります。"));
}

void TMainForm::AutoLoadLastDataClick() { AutoLoadLastData->setChecked(!AutoLoadLastData->isChecked()); }

void TMainForm::N4Click() {
    if (ImportOptionForm) ImportOptionForm->Execute();
}

void TMainForm::ChangeFontClick() {
    if (CommentArea) CommentArea->ChangeFontClick();
}

void TMainForm::Contents1Click() { ShowHelp(HelpFile(), THelpCommand::Contents); }

void TMainForm::About1Click() {
    if (AboutForm) AboutForm->exec();
}

// ---------------------------------------------------------------------------------------
// Grids and navigators

void TMainForm::GridMenuPopup() {
    const bool units = Within(UnitsGrid, focusWidget());
    AddNewUnit1->setVisible(units);
    N1->setVisible(units);
    ToggleVisible1->setVisible(units);
}

// While a cell is edited the focus is on the cell editor inside the grid; it counts as the grid.
tk::DBNavigator* TMainForm::NavigatorOf(QWidget* control) const {
    if (Within(UnitsGrid, control)) return UnitsNavi;
    if (Within(ClassesGrid, control)) return ClassesNavi;
    if (Within(MembersGrid, control)) return MembersNavi;
    return nullptr;
}

void TMainForm::LastL1Click(QAction* entry) {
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
    navi->BtnClick(button);
}

void TMainForm::UnitsPanelClick() { UnitsGrid->setFocus(); }
void TMainForm::ClassesPanelClick() { ClassesGrid->setFocus(); }
void TMainForm::MembersPanelClick() { MembersGrid->setFocus(); }
void TMainForm::EditorPanelClick() {
    if (QWidget* editor = CommentEditor()) editor->setFocus();
}
void TMainForm::UnitsNaviClick() { UnitsGrid->setFocus(); }
void TMainForm::ClassesNaviClick() { ClassesGrid->setFocus(); }
void TMainForm::MembersNaviClick() { MembersGrid->setFocus(); }

void TMainForm::UnitsNaviBeforeAction(tk::NavigateBtn button, bool& cancel) {
    if (button != tk::NavigateBtn::Insert) return;
    // The navigator's own insert would leave an empty row; the import replaces it.
    cancel = true;
    Open1Click();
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
    if (CommentArea) CommentArea->UpdateEditorState(CommentAsRichText1->isChecked(), DatabaseOpen(), focusWidget());
}

void TMainForm::IdleUpdate() {
    UpdateEditorState();
    const bool open = DatabaseOpen();
    Open1->setEnabled(open);
    S1->setEnabled(open);
    CloseDatabaseC1->setEnabled(open);
    for (TPanel* area : {Panel10, Panel2, Panel4, Panel14, Panel1}) area->setEnabled(open);

    const QColor text = open ? WindowTextColor() : GrayTextColor();
    if (text != textColor_) {
        textColor_ = text;
        QPalette pal = SplitPanel1->palette();
        pal.setColor(QPalette::WindowText, text);
        pal.setColor(QPalette::Text, text);
        SplitPanel1->setPalette(pal);
        StatusBar1->setPalette(pal);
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
        bar(0, UnitsPanel, Within(UnitsGrid, focus));
        bar(1, ClassesPanel, Within(ClassesGrid, focus));
        bar(2, MembersPanel, Within(MembersGrid, focus));
        bar(3, EditorPanel,
            focus && (focus == DBCheckBox1 || Within(DBMemo1, focus) || Within(CommentEditor(), focus) ||
                      (CommentArea && Within(CommentArea->FontNameBox(), focus))));
    } else {
        bar(0, UnitsPanel, false);
        bar(1, ClassesPanel, false);
        bar(2, MembersPanel, false);
        bar(3, EditorPanel, false);
    }
}

void TMainForm::SetTitleBarActive(TPanel* titleBar, bool active) {
    titleBar->SetColor(active ? ActiveCaptionColor() : InactiveCaptionColor());
    const QColor text = active ? ActiveCaptionTextColor() : DatabaseOpen() ? InactiveCaptionTextColor() : GrayTextColor();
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
        const std::string field = MyIni1->ReadString(section, "Name" + n, columns[i].fieldName);
        // A name that is no field of the view keeps the column's field.
        if (field != columns[i].fieldName && (!view || ViewHasField(*view, field))) {
            columns[i].fieldName = field;
            columns[i].title = DesignedTitle(field);
        }
        columns[i].width = MyIni1->ReadInteger(section, "Width" + n, columns[i].width, 0, kMaxStoredExtent);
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
            MyIni1->WriteInteger(section, "Width" + n, columns[i].width);
            MyIni1->WriteString(section, "Name" + n, columns[i].fieldName);
        } catch (...) {
            // One column that cannot be saved must not keep the others from being saved.
        }
    }
}

void TMainForm::FormShow() {
    // Without a stored placement the window stays where the system put it.
    if (!MyIni1->ReadString("MainForm", "Left", "").empty()) MyIni1->LoadWindowPlacement("MainForm", this);

    // Sizes beyond 0 .. kMaxStoredExtent are taken as the nearest bound; the split panels
    // then fit them into the window.
    auto size = [this](const char* key, int current) {
        return MyIni1->ReadInteger("MainForm", key, current, 0, kMaxStoredExtent);
    };
    SplitPanel4->resize(SplitPanel4->width(), size("Upr", SplitPanel4->height()));
    SplitPanel1->Realign();
    Panel10->resize(size("UprLeft", Panel10->width()), Panel10->height());
    SplitPanel4->Realign();
    Panel4->resize(size("LowLeft", Panel4->width()), Panel4->height());
    SplitPanel6->Realign();
    Panel14->resize(Panel14->width(), size("LowRight", Panel14->height()));
    SplitPanel9->Realign();

    RestoreGridColumns(UnitsGrid);
    RestoreGridColumns(ClassesGrid);
    RestoreGridColumns(MembersGrid);

    if (firstShowDone_) return;
    CommentAsRichText1->setChecked(MyIni1->ReadBool("Options", "CommentAsRichText", CommentAsRichText1->isChecked()));
    AutoLoadLastData->setChecked(MyIni1->ReadBool("Options", "AutoLoadLastData", AutoLoadLastData->isChecked()));
    const bool reopen =
        AutoLoadLastData->isChecked() && data_ && data_->DatabaseFileName.empty() && History[0]->isVisible();
    // Done before the reopen: a table that cannot be opened is reported once, not at every show.
    firstShowDone_ = true;
    if (reopen) {
        data_->OpenDatabase(RecentHistory1->Item(0), false);
        ExternalChangeTimer->start();
    }
}

void TMainForm::FormHide() {
    MyIni1->SaveWindowPlacement("MainForm", this);
    MyIni1->WriteInteger("MainForm", "Upr", SplitPanel4->height());
    MyIni1->WriteInteger("MainForm", "UprLeft", Panel10->width());
    MyIni1->WriteInteger("MainForm", "LowLeft", Panel4->width());
    MyIni1->WriteInteger("MainForm", "LowRight", Panel14->height());
    SaveGridColumns(UnitsGrid);
    SaveGridColumns(ClassesGrid);
    SaveGridColumns(MembersGrid);
    MyIni1->WriteBool("Options", "CommentAsRichText", CommentAsRichText1->isChecked());
    MyIni1->WriteBool("Options", "AutoLoadLastData", AutoLoadLastData->isChecked());
}
