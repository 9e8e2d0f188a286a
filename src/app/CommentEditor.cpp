/*
 * Builds a rich-text pane for the COMMENT field of a data source, with two dockable toolbars and a
 * ruler around the editor, and turns clicks into format changes. A command reads the format at the
 * start of the selection and merges a change into the selected text; EditorSelectionChange then
 * copies the resulting format back to the buttons, boxes and ruler. Caret moves, selection changes
 * and ruler resizes use that same refresh. UpdateEditorState decides what is shown and enabled,
 * and the active_ flag it leaves behind gates the font dialog. Dialogs and the beep go through
 * replaceable std::function members.
 */
#include "app/CommentEditor.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QActionGroup>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "app/CommentRuler.h"
#include "store/UnitData.h"
#include "toolkit/Exception.h"
#include "toolkit/dbwidgets/DBDialogs.h"
#include "toolkit/dbwidgets/DBRichEdit.h"
#include "toolkit/rtf/RtfTextDocument.h"
#include "toolkit/text/Cp932.h"
#include "widgets/OptionBox97.h"
#include "widgets/OwnText.h"

namespace {

// Name of the dynamic Qt property that holds a control's command number. AddButton and the size
// box set it; ToolbarButtonClick and ButtonOfTag read it back.
constexpr const char* kTag = "Tag";
// A button's number also selects its drawing in Picture, so the values must stay distinct and must
// not use 0, which is the font picture.
constexpr int kTagSizeUp = 1, kTagSizeDown = 2, kTagColor = 4, kTagBold = 5, kTagItalic = 6, kTagUnderline = 7,
              kTagUnindent = 8, kTagIndent = 9, kTagBullets = 10, kTagLeft = 11, kTagCenter = 12, kTagRight = 13,
              kTagStrikeOut = 14, kTagSizeBox = 15;
// A picture only, not a command: the font button is added with tag -1 and has its own handler.
constexpr int kPictureFont = 0;
constexpr int kIndentStep = 50;     // points per indent or unindent
constexpr int kBulletMinLeft = 10;  // points between a bullet and its text
constexpr int kMinSizeBoxToolbarWidth = 50;
// Narrow enough for the whole "Character Style" toolbar to fit the comment area of the designed
// window; the dropped-down list is as wide as the names need.
constexpr int kFontNameBoxWidth = 104;

// Only disc, circle and square lists count. A numbered paragraph therefore shows the bullets
// button up, and pressing the button turns it into a disc list.
bool IsBullet(const QTextBlock& block) {
    QTextList* list = block.textList();
    if (!list) return false;
    const QTextListFormat::Style s = list->format().style();
    return s == QTextListFormat::ListDisc || s == QTextListFormat::ListCircle || s == QTextListFormat::ListSquare;
}

// The small pictures of the toolbar buttons, drawn rather than loaded.
QIcon Picture(int kind) {
    // The canvas matches the 16 x 16 icon size that MakeToolbar sets, so the drawings are shown
    // without scaling.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor ink(0, 0, 0);
    p.setPen(ink);
    auto letter = [&](const QString& s, bool bold, bool italic, QRect r = QRect(0, 0, 16, 16), int px = 12) {
        QFont f(QStringLiteral("DejaVu Serif"));
        f.setPixelSize(px);
        f.setBold(bold);
        f.setItalic(italic);
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, s);
    };
    // Each pair is the first and last x of one horizontal stroke. With the defaults, four pairs
    // are drawn at y = 3, 6, 9 and 12.
    auto lines = [&](const std::vector<std::pair<int, int>>& spans, int top = 3, int step = 3) {
        for (size_t i = 0; i < spans.size(); ++i)
            p.drawLine(spans[i].first, top + int(i) * step, spans[i].second, top + int(i) * step);
    };
    switch (kind) {
    case kPictureFont:
        letter(QStringLiteral("A"), true, false, QRect(0, 0, 10, 14), 13);
        letter(QStringLiteral("a"), false, false, QRect(8, 4, 8, 12), 10);
        break;
    case kTagSizeUp:
    case kTagSizeDown: {
        letter(QStringLiteral("A"), true, false, QRect(0, 2, 11, 14), kind == kTagSizeUp ? 13 : 10);
        QPainterPath tri;
        // Growing has the base at y = 7 and the tip above it at 3; shrinking has the base at 4 and
        // the tip below it at 8.
        if (kind == kTagSizeUp) {
            tri.moveTo(11, 7);
            tri.lineTo(16, 7);
            tri.lineTo(13.5, 3);
        } else {
            tri.moveTo(11, 4);
            tri.lineTo(16, 4);
            tri.lineTo(13.5, 8);
        }
        p.fillPath(tri, ink);
        break;
    }
    case kTagColor:
        letter(QStringLiteral("A"), true, false, QRect(0, -1, 16, 13), 12);
        p.fillRect(2, 12, 12, 3, QColor(220, 0, 0));
        break;
    case kTagBold: letter(QStringLiteral("B"), true, false); break;
    case kTagItalic: letter(QStringLiteral("I"), true, true); break;
    case kTagUnderline:
        letter(QStringLiteral("U"), true, false, QRect(0, -1, 16, 14));
        p.drawLine(3, 14, 12, 14);
        break;
    case kTagStrikeOut:
        letter(QStringLiteral("S"), true, false);
        p.drawLine(2, 8, 13, 8);
        break;
    case kTagLeft: lines({{1, 14}, {1, 9}, {1, 14}, {1, 9}}); break;
    case kTagCenter: lines({{1, 14}, {4, 11}, {1, 14}, {4, 11}}); break;
    case kTagRight: lines({{1, 14}, {6, 14}, {1, 14}, {6, 14}}); break;
    case kTagUnindent:
    case kTagIndent: {
        // The two middle strokes start at x = 7, which leaves x = 1 to 5 free for the arrow drawn
        // next.
        lines({{1, 14}, {7, 14}, {7, 14}, {1, 14}});
        QPainterPath tri;
        if (kind == kTagIndent) {
            tri.moveTo(1, 5);
            tri.lineTo(5, 7.5);
            tri.lineTo(1, 10);
        } else {
            tri.moveTo(5, 5);
            tri.lineTo(1, 7.5);
            tri.lineTo(5, 10);
        }
        p.fillPath(tri, ink);
        break;
    }
    case kTagBullets:
        // Each stroke runs through the middle row of its square: for i = 2 the square covers y =
        // 11 to 13 and the stroke lies at 12.
        for (int i = 0; i < 3; ++i) {
            p.fillRect(1, 3 + i * 4, 3, 3, ink);
            p.drawLine(6, 4 + i * 4, 14, 4 + i * 4);
        }
        break;
    default: break;
    }
    return QIcon(pm);
}

}  // namespace

// --- seams -----------------------------------------------------------------------------------

std::function<void()> TCommentEditor::Beep = [] { QApplication::beep(); };

// An empty result means the dialog was cancelled, and the caller then leaves the text alone.
std::function<std::optional<QColor>(QWidget*, const QColor&)> TCommentEditor::ChooseColor = [](QWidget* parent,
                                                                                               const QColor& initial) {
    std::optional<QColor> chosen;
    QColorDialog dialog(initial, parent);
    if (dialog.exec() == QDialog::Accepted) chosen = dialog.selectedColor();
    return chosen;
};

// Cancel gives no value, while OK on an empty field gives an empty string, so the caller can tell
// the two apart.
std::function<std::optional<QString>(QWidget*, const QString&, const QString&)> TCommentEditor::InputBox =
    [](QWidget* parent, const QString& title, const QString& prompt) {
        std::optional<QString> text;
        bool ok = false;
        QString s = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, QString(), &ok);
        if (ok) text = s;
        return text;
    };

// The choice is both input and output, and it is left unchanged on Cancel. Colour and charset come
// back as they went in, because only the font and the three flags are written here.
std::function<bool(QWidget*, TFontChoice&)> TCommentEditor::ChooseFont = [](QWidget* parent, TFontChoice& choice) {
    // Qt's dialog always has a face, a size and a style chosen, and no colour.
    QFontDialog dialog(choice.font, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    choice.font = dialog.selectedFont();
    choice.nameSelected = choice.sizeSelected = choice.styleSelected = true;
    return true;
};

// --- construction ----------------------------------------------------------------------------

TCommentEditor::TCommentEditor(QWidget* parent, TUnitData* data) : QWidget(parent) {
    // Without unit data the editor is built on a null source.
    Build(data ? &data->ClassMembersSource : nullptr);
}

TCommentEditor::TCommentEditor(QWidget* parent, tk::DataSource* source) : QWidget(parent) { Build(source); }

// Deleting a child by hand also takes it out of its parent's child list, so Qt does not delete it
// a second time.
TCommentEditor::~TCommentEditor() {
    // The editor detaches from its source when it goes; make sure it goes before anything else.
    delete RichEditor;
}

// The bar can be dragged, floated and docked on any side, but it has no context menu and takes no
// keyboard focus. The focus has to stay in the editor because ToolbarButtonClick refuses to work
// without it.
QToolBar* TCommentEditor::MakeToolbar(const QString& title, const char* name) {
    auto* bar = new QToolBar(title, ToolbarDock);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setIconSize(QSize(16, 16));
    bar->setMovable(true);
    bar->setFloatable(true);
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    bar->setFocusPolicy(Qt::NoFocus);
    return bar;
}

// Adds a disabled button. With a tag of 0 or more the button is listed in buttons_ and runs
// ToolbarButtonClick; with a negative tag it gets neither, and the caller connects it.
QAction* TCommentEditor::AddButton(QToolBar* bar, const char* name, int tag, const QString& hint, int picture,
                                   bool toggle) {
    QAction* a = bar->addAction(Picture(picture), hint);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(hint);
    a->setCheckable(toggle);
    a->setEnabled(false);
    if (tag >= 0) {
        a->setProperty(kTag, tag);
        buttons_.push_back(a);
        // Connected to triggered, not toggled: setChecked in EditorSelectionChange raises toggled
        // only, so refreshing a button never runs its command.
        connect(a, &QAction::triggered, this, [this, a] { tk::RunReported([&] { ToolbarButtonClick(a); }); });
    }
    // The bar's own focus policy does not reach the tool button it creates for the action, so that
    // button is set separately.
    if (QWidget* w = bar->widgetForAction(a)) w->setFocusPolicy(Qt::NoFocus);
    return a;
}

// Builds from the outside in: frame, inner main window with the toolbars, then ruler and editor as
// its central widget. Everything starts in the plain-text state, with the toolbars hidden and
// disabled, until UpdateEditorState is called.
void TCommentEditor::Build(tk::DataSource* source) {
    setObjectName(QStringLiteral("CommentEditor"));
    // The host gets a borderless vertical layout only if it has none; an existing layout is kept
    // and the editor is added to it.
    if (QWidget* host = parentWidget()) {
        QLayout* hostLayout = host->layout();
        if (!hostLayout) {
            hostLayout = new QVBoxLayout(host);
            hostLayout->setContentsMargins(0, 0, 0, 0);
            hostLayout->setSpacing(0);
        }
        hostLayout->addWidget(this);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    EditorFrame = new TPanel(this);
    EditorFrame->setObjectName(QStringLiteral("EditorFrame"));
    EditorFrame->SetBevelOuter(bvNone);
    outer->addWidget(EditorFrame);
    auto* frameLayout = new QVBoxLayout(EditorFrame);
    frameLayout->setContentsMargins(0, 0, 0, 0);

    // The toolbars dock along the top of a main window of their own; they can be floated.
    ToolbarDock = new QMainWindow(EditorFrame);
    ToolbarDock->setWindowFlags(Qt::Widget);  // a main window is a window of its own unless told
    ToolbarDock->setObjectName(QStringLiteral("ToolbarDock"));
    ToolbarDock->setContextMenuPolicy(Qt::PreventContextMenu);
    ToolbarDock->setDockOptions(QMainWindow::AnimatedDocks);
    frameLayout->addWidget(ToolbarDock);

    // "Character Style"
    CharacterToolbar = MakeToolbar(QStringLiteral("Character Style"), "CharacterToolbar");
    fontButton_ = AddButton(CharacterToolbar, "FontButton", -1, U("フォント"), kPictureFont, false);
    connect(fontButton_, &QAction::triggered, this, [this] { tk::RunReported([this] { ChangeFontClick(); }); });
    CharacterToolbar->addSeparator();
    FontNameCombo = new QComboBox;
    FontNameCombo->setObjectName(QStringLiteral("FontNameCombo"));
    FontNameCombo->setEditable(true);
    FontNameCombo->setInsertPolicy(QComboBox::NoInsert);
    FontNameCombo->setToolTip(U("フォント名"));
    FontNameCombo->setFixedWidth(kFontNameBoxWidth);
    FontNameCombo->setEnabled(false);
    FontNameCombo->installEventFilter(this);
    // An editable combo box has an inner line edit, and a key press can be delivered to either
    // widget, so both are watched.
    if (FontNameCombo->lineEdit()) FontNameCombo->lineEdit()->installEventFilter(this);
    // Only a pick by the user raises activated. The setEditText call in EditorSelectionChange does
    // not, so showing a font name does not apply it.
    connect(FontNameCombo, &QComboBox::activated, this, [this] { tk::RunReported([this] { FontNameComboClick(); }); });
    CharacterToolbar->addWidget(FontNameCombo);

    SizeBox = new TOptionBox97;
    SizeBox->setObjectName(QStringLiteral("SizeBox"));
    // With a tag of its own, the box can be the sender of ToolbarButtonClick when an item is
    // picked, just like a button. A plain click goes to SizeBoxClick, which asks for a size
    // instead.
    SizeBox->setProperty(kTag, kTagSizeBox);
    SizeBox->setToolTip(U("フォントサイズ"));
    SizeBox->setFocusPolicy(Qt::NoFocus);
    SizeBox->SetItems({"7", "8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "26", "30", "48"});
    // Index 2 is the entry "9".
    SizeBox->SetItemIndex(2);
    SizeBox->SetDropdownCombo(true);
    SizeBox->SetOnClick([this](QObject* s) { tk::RunReported([&] { SizeBoxClick(s); }); });
    SizeBox->SetOnItemSelected([this](QObject* s) { tk::RunReported([&] { ToolbarButtonClick(s); }); });
    SizeBox->Loaded();
    SizeBox->setMinimumWidth(44);
    SizeBox->setEnabled(false);
    // The action that wraps the widget is kept, because a toolbar shows or hides an added widget
    // through its action and not through the widget itself.
    sizeBoxAction_ = CharacterToolbar->addWidget(SizeBox);

    AddButton(CharacterToolbar, "SizeUpButton", kTagSizeUp, U("フォントサイズ拡大"), kTagSizeUp, false);
    AddButton(CharacterToolbar, "SizeDownButton", kTagSizeDown, U("フォントサイズ縮小"), kTagSizeDown, false);
    CharacterToolbar->addSeparator();
    AddButton(CharacterToolbar, "ColorButton", kTagColor, U("文字色"), kTagColor, false);
    CharacterToolbar->addSeparator();
    AddButton(CharacterToolbar, "BoldButton", kTagBold, U("太文字"), kTagBold, true);
    AddButton(CharacterToolbar, "ItalicButton", kTagItalic, U("斜文字"), kTagItalic, true);
    AddButton(CharacterToolbar, "UnderlineButton", kTagUnderline, U("下線"), kTagUnderline, true);
    AddButton(CharacterToolbar, "StrikeOutButton", kTagStrikeOut, U("取消し線"), kTagStrikeOut, true);

    // "Paragraph Style", docked right of the first
    ParagraphToolbar = MakeToolbar(QStringLiteral("Paragraph Style"), "ParagraphToolbar");
    alignGroup_ = new QActionGroup(this);
    // The optional form lets all three buttons be up, which is how a justified paragraph is shown.
    // It also lets a click release the pressed button; the refresh after the command sets it
    // again.
    alignGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    alignGroup_->addAction(AddButton(ParagraphToolbar, "LeftButton", kTagLeft, U("左寄せ"), kTagLeft, true));
    alignGroup_->addAction(AddButton(ParagraphToolbar, "CenterButton", kTagCenter, U("中央寄せ"), kTagCenter, true));
    alignGroup_->addAction(AddButton(ParagraphToolbar, "RightButton", kTagRight, U("右寄せ"), kTagRight, true));
    ParagraphToolbar->addSeparator();
    AddButton(ParagraphToolbar, "UnindentButton", kTagUnindent, U("アンインデント"), kTagUnindent, false);
    AddButton(ParagraphToolbar, "IndentButton", kTagIndent, U("インデント"), kTagIndent, false);
    AddButton(ParagraphToolbar, "BulletsButton", kTagBullets, U("箇条書き"), kTagBullets, true);

    ToolbarDock->addToolBar(Qt::TopToolBarArea, CharacterToolbar);
    ToolbarDock->addToolBar(Qt::TopToolBarArea, ParagraphToolbar);
    // Hidden explicitly, which is the state that UpdateEditorState later compares against.
    CharacterToolbar->hide();
    ParagraphToolbar->hide();
    for (QToolBar* bar : {CharacterToolbar, ParagraphToolbar})
        for (QAction* a : bar->actions()) a->setEnabled(false);
    CharacterToolbar->installEventFilter(this);
    ToolbarDock->installEventFilter(this);  // ArrangeToolbars at every resize
    connect(CharacterToolbar, &QToolBar::topLevelChanged, this, [this] { CharacterToolbarRecreated(); });

    // Below the toolbars: the ruler over the editor.
    EditorPane = new TPanel;
    EditorPane->setObjectName(QStringLiteral("EditorPane"));
    EditorPane->SetBevelOuter(bvNone);
    ToolbarDock->setCentralWidget(EditorPane);
    auto* panel8Layout = new QVBoxLayout(EditorPane);
    panel8Layout->setContentsMargins(0, 0, 0, 0);
    panel8Layout->setSpacing(0);

    Ruler = new TCommentRuler(this, EditorPane);
    Ruler->installEventFilter(this);
    panel8Layout->addWidget(Ruler);

    RichEditor = new tk::DBRichEdit(EditorPane);
    RichEditor->setObjectName(QStringLiteral("RichEditor"));
    // Matches the hidden toolbars: the pane starts in plain-text mode.
    RichEditor->SetPlainText(true);
    RichEditor->SetDataField("COMMENT");
    RichEditor->SetDataSource(source);
    RichEditor->installEventFilter(this);
    panel8Layout->addWidget(RichEditor, 1);
    // A caret move without a selection raises this signal, and a change of the selected range
    // raises the next one. One action can raise both, so EditorSelectionChange has to bear being
    // run twice in a row.
    connect(RichEditor, &QTextEdit::cursorPositionChanged, this,
            [this] { tk::RunReported([this] { EditorSelectionChange(); }); });
    connect(RichEditor, &QTextEdit::selectionChanged, this,
            [this] { tk::RunReported([this] { EditorSelectionChange(); }); });
    Ruler->PlaceTabArea();
}

// Watches the children for focus, resizing and keys. Events are passed on after handling, except
// for a Return or Enter in the font box that has applied a font.
bool TCommentEditor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && (watched == RichEditor || watched == FontNameCombo)) {
        tk::RunReported([&] { EditorEnter(watched); });
    } else if (event->type() == QEvent::Resize && watched == Ruler) {
        // The tab area is placed for the new width before the indents are shown on it.
        Ruler->PlaceTabArea();
        tk::RunReported([this] { RulerResize(); });
    } else if (event->type() == QEvent::Resize && watched == CharacterToolbar) {
        CharacterToolbarRecreated();
    } else if (event->type() == QEvent::Resize && watched == ToolbarDock) {
        ArrangeToolbars();
    } else if (event->type() == QEvent::KeyPress && FontNameCombo &&
               (watched == FontNameCombo || watched == FontNameCombo->lineEdit())) {
        bool used = false;
        tk::RunReported([&] { used = FontNameComboKeyPress(static_cast<QKeyEvent*>(event)); });
        // Swallows the key, so that the combo box or a dialog's default button does not act on it
        // too.
        if (used) return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The two toolbars share a row where they fit side by side; where they do not, the paragraph
// toolbar takes a row of its own rather than hiding buttons behind the extension arrows. Only a
// break placed here is taken away again: one the user made by dragging stays.
void TCommentEditor::ArrangeToolbars() {
    auto dockedAtTop = [this](QToolBar* bar) {
        return !bar->isFloating() && ToolbarDock->toolBarArea(bar) == Qt::TopToolBarArea;
    };
    // A toolbar that floats or is docked at another side does not share the top row, so there is
    // nothing to arrange.
    if (!dockedAtTop(CharacterToolbar) || !dockedAtTop(ParagraphToolbar)) return;
    // Preferred widths decide, not current ones. With hints of 400 and 250, a dock 600 wide gets a
    // break because 650 does not fit, and widening it to 700 takes that break away.
    const bool twoRows =
        CharacterToolbar->sizeHint().width() + ParagraphToolbar->sizeHint().width() > ToolbarDock->width();
    const bool broken = ToolbarDock->toolBarBreak(ParagraphToolbar);
    if (twoRows && !broken) {
        ToolbarDock->insertToolBarBreak(ParagraphToolbar);
        toolbarBreakPlaced_ = true;
    } else if (!twoRows && broken && toolbarBreakPlaced_) {
        ToolbarDock->removeToolBarBreak(ParagraphToolbar);
        toolbarBreakPlaced_ = false;
    }
}

// Finds a tagged button by a linear search. The size box is not in buttons_, so its tag is
// answered with its toolbar action; an unknown tag gives null.
QAction* TCommentEditor::ButtonOfTag(int tag) const {
    for (QAction* a : buttons_)
        if (a->property(kTag).toInt() == tag) return a;
    return tag == kTagSizeBox ? sizeBoxAction_ : nullptr;
}

void TCommentEditor::SetFormatMenu(QMenu* menu) { formatMenu_ = menu; }

// Refills the list with the installed families. Clearing and filling disturb the text in the box,
// so the closing refresh puts the selection's font name back.
void TCommentEditor::FillFontNames() {
    FontNameCombo->clear();
    const QStringList names = QFontDatabase::families();
    FontNameCombo->addItems(names);
    // The dropped-down list is as wide as the widest name with two spaces, plus a scroll bar.
    const QFontMetrics fm(FontNameCombo->font());
    int widest = 0;
    for (const QString& n : names) widest = std::max(widest, fm.horizontalAdvance(n + QStringLiteral("  ")));
    droppedWidth_ = widest + FontNameCombo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FontNameCombo);
    FontNameCombo->view()->setMinimumWidth(droppedWidth_);
    EditorSelectionChange();
}

// --- state -----------------------------------------------------------------------------------

void TCommentEditor::UpdateEditorState(bool richText, bool databaseOpen, QWidget* activeControl) {
    const bool rich = richText;
    // The two are equal exactly when the visibility is wrong: hidden while rich text is wanted, or
    // shown while it is not. isHidden is used since isVisible is also false while a parent window
    // is not shown yet.
    if (CharacterToolbar->isHidden() == rich) CharacterToolbar->setVisible(rich);
    if (ParagraphToolbar->isHidden() == rich) ParagraphToolbar->setVisible(rich);
    if (rich) ArrangeToolbars();
    if (formatMenu_) formatMenu_->menuAction()->setVisible(rich);
    if (Ruler->isHidden() == rich) Ruler->setVisible(rich);
    const TPanelBevel bevel = rich ? bvLowered : bvNone;
    if (EditorFrame->BevelOuter() != bevel) {
        EditorFrame->SetBevelOuter(bevel);
        // The margin keeps the contents clear of the bevel, and drops to 0 with it so that plain
        // text uses the whole frame.
        const int m = rich ? EditorFrame->BevelWidth() : 0;
        EditorFrame->layout()->setContentsMargins(m, m, m, m);
    }
    RichEditor->SetPlainText(!rich);

    // The font box counts as the editor, together with its inner widgets, or clicking into it
    // would disable it at once.
    const bool onEditor = activeControl && (activeControl == RichEditor || activeControl == FontNameCombo ||
                                            FontNameCombo->isAncestorOf(activeControl));
    // A read-only table: nothing that changes the text (the editor then is read-only itself).
    const bool active = databaseOpen && onEditor && rich && !RichEditor->isReadOnly();
    // Kept for ChangeFontClick, which can also be called without going through an enabled button.
    active_ = active;
    for (QAction* a : CharacterToolbar->actions()) a->setEnabled(active);
    for (QAction* a : ParagraphToolbar->actions()) a->setEnabled(active);
    FontNameCombo->setEnabled(active);
    SizeBox->setEnabled(active);
    Ruler->setEnabled(active);
    if (formatMenu_) {
        formatMenu_->menuAction()->setEnabled(active);
        formatMenu_->setEnabled(active);
        // Its items too: a shortcut of an enabled item would act through a disabled menu.
        for (QAction* a : formatMenu_->actions()) a->setEnabled(active);
    }
}

bool TCommentEditor::ActiveIsRichEdit() const {
    // Asks for the window's own focus widget, not the application's, so the answer holds even
    // while another window is active. Any DBRichEdit in the window counts, not just RichEditor.
    QWidget* active = window()->focusWidget();
    return qobject_cast<tk::DBRichEdit*>(active) != nullptr;
}

// --- selection access ------------------------------------------------------------------------

QTextCursor TCommentEditor::Selection() const { return RichEditor->textCursor(); }

// A selection is represented by its first character. A cursor reports the format of the character
// before it, hence the + 1: for a selection from 5 to 9 the cursor goes to 6 and reads the
// character at 5.
QTextCharFormat TCommentEditor::SelectionFormat() const {
    const QTextCursor sel = Selection();
    if (!sel.hasSelection()) return sel.charFormat();  // includes a pending insertion format
    QTextCursor first(RichEditor->document());
    first.setPosition(sel.selectionStart() + 1);
    return first.charFormat();
}

// Where several paragraphs are selected, the first one speaks for all.
QTextBlockFormat TCommentEditor::ParagraphFormat() const {
    const QTextCursor sel = Selection();
    return RichEditor->document()->findBlock(sel.selectionStart()).blockFormat();
}

// Text without a size of its own is shown at the editor's default size, so the fallback must be
// that size and not 0.
qreal TCommentEditor::SelectionSize() const {
    const QTextCharFormat f = SelectionFormat();
    return f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : RichEditor->DefaultPointSize();
}

// Only the first name of a family list is used; text without any takes the document's default
// family.
QString TCommentEditor::SelectionFontName() const {
    const QStringList families = SelectionFormat().fontFamilies().toStringList();
    return families.isEmpty() ? RichEditor->document()->defaultFont().family() : families.front();
}

void TCommentEditor::MergeChars(const QTextCharFormat& modifier) {
    // With no selection this sets the format of what is typed next.
    RichEditor->mergeCurrentCharFormat(modifier);
}

// The cursor is a copy, but its edits go to the shared document, so it need not be handed back to
// the editor.
void TCommentEditor::MergeParagraphs(const QTextBlockFormat& modifier) {
    QTextCursor sel = Selection();
    sel.mergeBlockFormat(modifier);
}

void TCommentEditor::SetIndents(std::optional<int> first, std::optional<int> left, std::optional<int> right) {
    // Each selected paragraph keeps the indents that are not set.
    const QTextCursor sel = Selection();
    QTextDocument* doc = RichEditor->document();
    // The paragraph that holds the end of the selection is included, even if the selection stops
    // at its very start.
    const QTextBlock last = doc->findBlock(sel.selectionEnd());
    QTextCursor edit(doc);
    // An edit block belongs to the document, so the changes made below through other cursors fall
    // into it and are undone in one step.
    edit.beginEditBlock();
    for (QTextBlock b = doc->findBlock(sel.selectionStart()); b.isValid(); b = b.next()) {
        tk::RichEditIndents in = tk::BlockIndents(b.blockFormat());
        if (first) in.first = *first;
        if (left) in.left = *left;
        if (right) in.right = *right;
        // The format holds just the indents, and merging it leaves alignment and list membership
        // as they were.
        QTextBlockFormat f;
        tk::SetBlockIndents(f, in);
        QTextCursor(b).mergeBlockFormat(f);
        if (b == last) break;
    }
    edit.endEditBlock();
}

void TCommentEditor::SetFontSize(qreal points) {
    // Callers may pass any number: 0 or 2000 changes nothing, while 1 and 1638 are still applied.
    if (points < 1 || points > 1638) return;  // sizes a paragraph cannot hold are ignored
    QTextCharFormat f;
    f.setFontPointSize(points);
    MergeChars(f);
}

void TCommentEditor::SetFontName(const QString& name) {
    QTextCharFormat f;
    f.setFontFamilies(QStringList{name});
    MergeChars(f);
}

// --- handlers --------------------------------------------------------------------------------

void TCommentEditor::EditorEnter(QObject* sender) {
    // The font box reports here too when it gets the focus, but a refresh then is not wanted and
    // it is left as it is.
    if (sender == RichEditor) EditorSelectionChange();
}

// Copies the format at the start of the selection to every control. It only reads the document, so
// it can be called after any change without starting another.
void TCommentEditor::EditorSelectionChange() {
    const QTextCharFormat cf = SelectionFormat();
    auto check = [this](int tag, bool down) {
        if (QAction* a = ButtonOfTag(tag)) a->setChecked(down);
    };
    // Weights from DemiBold up count as bold. ToolbarButtonClick and ChangeFontClick use the same
    // limit, so the button, its toggle and the dialog agree.
    check(kTagBold, cf.fontWeight() >= QFont::DemiBold);
    check(kTagItalic, cf.fontItalic());
    check(kTagUnderline, cf.fontUnderline());
    check(kTagStrikeOut, cf.fontStrikeOut());

    // The box shows whole points: text of 10.5 points appears as 11, while the text itself keeps
    // 10.5.
    SizeBox->setText(QString::number(qRound(SelectionSize())));
    const QString name = SelectionFontName();
    FontNameCombo->setEditText(name);
    FontNameCombo->setToolTip(name);

    const QTextCursor sel = Selection();
    const QTextBlock block = RichEditor->document()->findBlock(sel.selectionStart());
    check(kTagBullets, IsBullet(block));
    const Qt::Alignment align = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    check(kTagCenter, (align & Qt::AlignHCenter) != 0);
    check(kTagRight, (align & Qt::AlignRight) != 0);
    // Left is the case where nothing else is set, so a paragraph without an explicit alignment
    // shows it too. A justified one presses none of the three.
    check(kTagLeft, !(align & (Qt::AlignHCenter | Qt::AlignRight | Qt::AlignJustify)));

    Ruler->ShowIndents(tk::BlockIndents(block.blockFormat()), EditorPane->width());
}

// Runs the command whose number the sender carries. Toggles take their new state from the first
// selected character and not from the button, which Qt has already switched by the time this runs.
void TCommentEditor::ToolbarButtonClick(QObject* sender) {
    // The font box enables the buttons as well, but a command is refused while the focus is there.
    if (!ActiveIsRichEdit()) {
        Beep();
        return;
    }
    const int tag = sender->property(kTag).toInt();
    const QTextCharFormat cf = SelectionFormat();
    switch (tag) {
    case kTagSizeUp:
    case kTagSizeDown: {
        // Steps through the box's list and falls through to apply the entry reached. From index 2
        // ("9") growing gives index 3 and 10 points; at either end the index stays and the same
        // size is applied again.
        const int i = SizeBox->ItemIndex();
        const int last = int(SizeBox->Items().size()) - 1;
        if (tag == kTagSizeUp && i < last) SizeBox->SetItemIndex(i + 1);
        if (tag == kTagSizeDown && i > 0) SizeBox->SetItemIndex(i - 1);
        [[fallthrough]];
    }
    case kTagSizeBox: {
        // An index outside the list leaves the size alone.
        const int i = SizeBox->ItemIndex();
        if (i >= 0 && i < SizeBox->Items().size()) SetFontSize(SizeBox->Items()[i].toInt());
        break;
    }
    case kTagColor: {
        // Starts from the selection's colour, so that OK without a choice changes nothing visible;
        // text without a colour of its own is black.
        const QColor current = cf.hasProperty(QTextFormat::ForegroundBrush) ? cf.foreground().color() : QColor(0, 0, 0);
        const std::optional<QColor> color = ChooseColor(window(), current);
        if (!color) return;
        QTextCharFormat f;
        f.setForeground(*color);
        MergeChars(f);
        break;
    }
    case kTagBold: {
        QTextCharFormat f;
        // A selection that starts bold becomes normal throughout, even if later parts were not
        // bold, and the other way round.
        f.setFontWeight(cf.fontWeight() >= QFont::DemiBold ? QFont::Normal : QFont::Bold);
        MergeChars(f);
        break;
    }
    case kTagItalic: {
        QTextCharFormat f;
        f.setFontItalic(!cf.fontItalic());
        MergeChars(f);
        break;
    }
    case kTagUnderline: {
        QTextCharFormat f;
        f.setFontUnderline(!cf.fontUnderline());
        MergeChars(f);
        break;
    }
    case kTagStrikeOut: {
        QTextCharFormat f;
        f.setFontStrikeOut(!cf.fontStrikeOut());
        MergeChars(f);
        break;
    }
    case kTagUnindent:
    case kTagIndent: {
        // The first paragraph's indents are changed and then given to all the selected paragraphs,
        // so differing left and first indents become equal. The right indent is not passed and
        // stays each paragraph's own.
        tk::RichEditIndents in = tk::BlockIndents(ParagraphFormat());
        if (tag == kTagUnindent) {
            // Never goes below 0: a left indent of 120 becomes 70, and one of 30 becomes 0.
            in.left = in.left <= kIndentStep ? 0 : in.left - kIndentStep;
            in.first = in.first <= kIndentStep ? 0 : in.first - kIndentStep;
        } else {
            in.left += kIndentStep;
            in.first += kIndentStep;
        }
        SetIndents(in.first, in.left, std::nullopt);
        break;
    }
    case kTagBullets: {
        QTextCursor sel = Selection();
        QTextDocument* doc = RichEditor->document();
        // The first paragraph decides for the whole selection whether bullets are put on or taken
        // off.
        const bool on = !IsBullet(doc->findBlock(sel.selectionStart()));
        // Read before the list is made, so that the test below sees the paragraph's own indent.
        const tk::RichEditIndents in = tk::BlockIndents(ParagraphFormat());
        // SetIndents opens an edit block of its own inside this one. They nest, so list and
        // indents are undone together.
        sel.beginEditBlock();
        if (on) {
            QTextListFormat lf;
            lf.setStyle(QTextListFormat::ListDisc);
            lf.setIndent(1);
            sel.createList(lf);
            // Makes room for the bullet only where it is lacking: a left indent of 0 is raised to
            // 10, while one of 50 stays. The first paragraph is tested, but the new value goes to
            // every selected one.
            if (in.left < kBulletMinLeft) SetIndents(std::nullopt, kBulletMinLeft, std::nullopt);
        } else {
            // Out of the list without the list's indent being added to the paragraphs.
            const QTextBlock last = doc->findBlock(sel.selectionEnd());
            for (QTextBlock b = doc->findBlock(sel.selectionStart()); b.isValid(); b = b.next()) {
                if (b.textList()) {
                    QTextCursor c(b);
                    QTextBlockFormat f = b.blockFormat();
                    // Clearing the object index takes the paragraph out of its list. The format
                    // must then be set, not merged, since a merge would not remove a property that
                    // the new format lacks.
                    f.setObjectIndex(-1);
                    c.setBlockFormat(f);
                }
                if (b == last) break;
            }
            // The left indent returns to 0 for every selected paragraph, whatever it was before
            // the bullets.
            SetIndents(std::nullopt, 0, std::nullopt);
        }
        sel.endEditBlock();
        break;
    }
    case kTagLeft:
    case kTagCenter:
    case kTagRight: {
        QTextBlockFormat f;
        f.setAlignment(tag == kTagLeft ? Qt::AlignLeft : tag == kTagCenter ? Qt::AlignHCenter : Qt::AlignRight);
        MergeParagraphs(f);
        break;
    }
    default: break;
    }
    // Brings the buttons back in line with the text, including a toggle that Qt switched on the
    // click but the command decided differently.
    EditorSelectionChange();
}

// Asks for a size as free text, so that sizes outside the box's list can be set.
void TCommentEditor::SizeBoxClick(QObject*) {
    if (!ActiveIsRichEdit()) {
        Beep();
        return;
    }
    const std::optional<QString> text =
        InputBox(window(), QStringLiteral("Input font size:"), QStringLiteral("Font Size"));
    if (!text) return;
    bool ok = false;
    // Whole numbers only: " 12 " is taken as 12, while an empty text or "12.5" fails and raises
    // the exception below, which leaves to the tk::RunReported call that ran this handler.
    const int size = text->trimmed().toInt(&ok);
    if (!ok) throw tk::Exception("'" + tk::FromQString(*text) + tk::Utf8ToCp932("' は正しい整数ではありません"));
    SetFontSize(size);
    // Shows the size the text really has. After an entry of 2000, which SetFontSize ignores, the
    // old size appears again.
    SizeBox->setText(QString::number(qRound(SelectionSize())));
}

// Applies the name as it stands in the box, typed or picked, without checking that such a font is
// installed. An empty box changes nothing.
void TCommentEditor::FontNameComboClick() {
    const QString name = FontNameCombo->currentText();
    if (!name.isEmpty()) SetFontName(name);
}

// Returns true if the key was used. Both the main Return key and the keypad's Enter apply the
// name; other keys go on to the box for editing.
bool TCommentEditor::FontNameComboKeyPress(QKeyEvent* key) {
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    FontNameComboClick();
    return true;
}

// Fills a font choice from the first selected character, notes which attributes are uniform over
// the selection, asks the user, and merges the answer in a single step.
void TCommentEditor::ChangeFontClick() {
    if (!active_) return;  // plain-text mode, or neither the editor nor the font box is in use
    const QTextCursor sel = Selection();
    const QTextCharFormat cf = SelectionFormat();

    TFontChoice choice;
    // Starts from the document's font, so that attributes not set below keep the values the editor
    // uses for unformatted text.
    choice.font = RichEditor->document()->defaultFont();
    choice.font.setFamily(SelectionFontName());
    choice.font.setPointSizeF(SelectionSize());
    choice.font.setBold(cf.fontWeight() >= QFont::DemiBold);
    choice.font.setItalic(cf.fontItalic());
    choice.font.setUnderline(cf.fontUnderline());
    choice.font.setStrikeOut(cf.fontStrikeOut());
    choice.font.setFixedPitch(cf.fontFixedPitch());
    choice.color = cf.hasProperty(QTextFormat::ForegroundBrush) ? cf.foreground().color()
                                                                : RichEditor->palette().color(QPalette::Text);
    // Carried along so that the charset is still on the text after the merge; text without one
    // gets 128.
    choice.charset = cf.hasProperty(tk::kRtfCharsetProperty) ? cf.intProperty(tk::kRtfCharsetProperty) : 128;

    // Which attributes are the same throughout the selection.
    choice.nameSelected = choice.sizeSelected = choice.styleSelected = true;
    if (sel.hasSelection()) {
        const QString name = SelectionFontName();
        const qreal size = SelectionSize();
        const QTextDocument* doc = RichEditor->document();
        const int from = sel.selectionStart(), to = sel.selectionEnd();
        // The walk goes by fragments, which are runs of equal format, so each run is compared once
        // rather than each character. The end is exclusive: a paragraph that starts at it is not
        // looked at.
        for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment frag = it.fragment();
                // Skips runs that only touch the selection. For a selection from 5 to 10, a run
                // covering 0 to 5 ends too early and one starting at 10 begins too late.
                if (!frag.isValid() || frag.position() + frag.length() <= from || frag.position() >= to) continue;
                const QTextCharFormat f = frag.charFormat();
                const QStringList fam = f.fontFamilies().toStringList();
                const QString fname = fam.isEmpty() ? doc->defaultFont().family() : fam.front();
                const qreal fsize =
                    f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : RichEditor->DefaultPointSize();
                if (fname != name) choice.nameSelected = false;
                if (fsize != size) choice.sizeSelected = false;
                // Compared with the font filled in above, so the first character's style is the
                // measure. One difference in weight, slant, underline or strike-out marks the
                // style as mixed.
                if ((f.fontWeight() >= QFont::DemiBold) != choice.font.bold() ||
                    f.fontItalic() != choice.font.italic() || f.fontUnderline() != choice.font.underline() ||
                    f.fontStrikeOut() != choice.font.strikeOut())
                    choice.styleSelected = false;
            }
        }
    }
    // The three flags may come back changed, and the answer counts, not the scan. The default
    // dialog sets them all, so after OK its name, size and style replace even mixed ones.
    if (!ChooseFont(window(), choice)) return;

    QTextCharFormat f;
    f.setProperty(tk::kRtfCharsetProperty, choice.charset);
    // Colour and charset are written whatever the flags say, so a selection of several colours
    // takes the one in the choice.
    f.setForeground(choice.color);
    if (choice.nameSelected) {
        f.setFontFamilies(QStringList{choice.font.family()});
        f.setFontFixedPitch(choice.font.fixedPitch());
    }
    // A font sized in pixels reports -1 points, which must not reach the text.
    if (choice.sizeSelected && choice.font.pointSizeF() >= 1) f.setFontPointSize(choice.font.pointSizeF());
    if (choice.styleSelected) {
        f.setFontWeight(choice.font.bold() ? QFont::Bold : QFont::Normal);
        f.setFontItalic(choice.font.italic());
        f.setFontStrikeOut(choice.font.strikeOut());
        f.setFontUnderline(choice.font.underline());
    }
    MergeChars(f);
    EditorSelectionChange();
}

// Hides the size box while the toolbar is narrower than 50 pixels, as it can be when docked at a
// side, and shows it again from 50 on. Runs at each resize of the toolbar and when it is floated
// or docked.
void TCommentEditor::CharacterToolbarRecreated() {
    if (sizeBoxAction_) sizeBoxAction_->setVisible(CharacterToolbar->width() >= kMinSizeBoxToolbarWidth);
}

// The ruler shows the indents for the pane's width, so a new width needs them shown again; the
// full refresh does that as its last step.
void TCommentEditor::RulerResize() { EditorSelectionChange(); }
