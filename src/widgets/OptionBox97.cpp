/*
 * Runs a tool button whose list is a popup menu, either built from strings or adopted from an
 * assigned menu. Properties set early are just stored; Setup, reached through Loaded or the first
 * polish, settles which menu is used, redirects clicks if asked and applies the index. From then
 * on clicks lead to PopupList, and a chosen entry goes through ApplyChoice, which sets caption and
 * index, before OnItemSelected is reported. The position of an entry travels as a property on its
 * QAction.
 */
#include "widgets/OptionBox97.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionToolButton>

#include "toolkit/Exception.h"

namespace {

constexpr const char* kEntryTag = "OptionBoxTag";

}  // namespace

// QMenu::popup returns at once, so the click that opened the list is finished before an entry is
// chosen.
std::function<void(QMenu*, const QPoint&)> TOptionBox97::PopupMenu = [](QMenu* menu, const QPoint& at) {
    menu->popup(at);
};

TOptionBox97::TOptionBox97(QWidget* parent) : QToolButton(parent) {
    ownMenu_ = new QMenu(this);
    ownMenu_->setObjectName("OptionBoxMenu");
    connect(this, &QToolButton::clicked, this, [this] { HandleClick(); });
}

TOptionBox97::~TOptionBox97() { delete ownMenu_; }

void TOptionBox97::SetItems(const QStringList& items) {
    items_ = items;
    // Before Setup the texts are just kept, as Setup builds the menu from them. Adopted entries
    // are not rebuilt from texts.
    if (setUp_ && adopted_.empty()) BuildMenu();
}

void TOptionBox97::SetChangeCaptionOnSelect(bool v) {
    if (v == changeCaptionOnSelect_) return;
    changeCaptionOnSelect_ = v;
    // Setting the same index again brings the caption up to date; when captions are switched off,
    // the current text stays.
    SetItemIndex(itemIndex_);
}

void TOptionBox97::SetDropDownMenu(QMenu* menu) {
    dropDownMenu_ = menu;
    SetItemIndex(itemIndex_);
}

void TOptionBox97::SetDropdownCombo(bool v) {
    dropdownCombo_ = v;
    setPopupMode(v ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
    update();
    updateGeometry();
}

bool TOptionBox97::HasList() const { return dropDownMenu_ && !dropDownMenu_->actions().isEmpty(); }

bool TOptionBox97::ShowsArrow() const { return HasList() && (dropdownArrow_ || dropdownCombo_); }

void TOptionBox97::SetItemIndex(int i) {
    // While loading or setting up, the index is stored unchecked because the list may not exist
    // yet; Setup checks it at its end. With captions off there is no lookup and no bounds check
    // either.
    if (!loading_ && !settingUp_ && changeCaptionOnSelect_) {
        if (i == -1) {
            setText(QString());
        } else {
            const QList<QAction*> entries = dropDownMenu_ ? dropDownMenu_->actions() : QList<QAction*>();
            // Thrown before itemIndex_ is assigned, so the old index survives. With three entries,
            // 0 to 2 are accepted and 3 throws.
            if (i < 0 || i >= entries.size()) throw tk::Exception("ItemIndex out of bounds");
            setText(entries[i]->text());
        }
    }
    itemIndex_ = i;
}

void TOptionBox97::Loaded() {
    if (setUp_) return;
    Setup();
}

void TOptionBox97::Setup() {
    settingUp_ = true;
    if (dropDownMenu_) {
        AdoptMenu();
    } else {
        dropDownMenu_ = ownMenu_;
        BuildMenu();
    }
    if (dropDownOnClick_) {
        // The user's handler moves to savedClick_ so that DropDown can call it first and then open
        // the list.
        savedClick_ = onClick_;
        onClick_ = [this](QObject*) { DropDown(); };
        redirected_ = true;
    }
    if (!HasList()) dropDownMenu_ = nullptr;
    settingUp_ = false;
    loading_ = false;
    setUp_ = true;
    update();
    updateGeometry();
    // Has to come after the flags are cleared, or SetItemIndex would skip the caption and the
    // bounds check for an index stored during loading.
    SetItemIndex(itemIndex_);
}

void TOptionBox97::AdoptMenu() {
    items_.clear();
    const QList<QAction*> entries = dropDownMenu_->actions();
    for (int i = 0; i < entries.size(); ++i) {
        QAction* a = entries[i];
        a->setProperty(kEntryTag, i);
        adopted_.push_back(a);
        items_ << a->text();
        // Connected after the entry's own handlers, so it reports the choice last.
        connect(a, &QAction::triggered, this, [this, a] { AdoptedTriggered(a); });
    }
    // A choice made in the menu is applied before the entry's own handlers run.
    dropDownMenu_->installEventFilter(this);
    // The QPointer turns null here, which makes BuildMenu return early and the destructor's delete
    // harmless.
    delete ownMenu_;
}

void TOptionBox97::ApplyChoice(QAction* entry) {
    if (changeCaptionOnSelect_) setText(entry->text());
    itemIndex_ = entry->property(kEntryTag).toInt();
}

void TOptionBox97::AdoptedTriggered(QAction* entry) {
    // A choice already applied ahead is not applied again, so an index or caption that the entry's
    // own handlers set meanwhile is kept.
    if (applied_ != entry) ApplyChoice(entry);  // triggered other than through the menu
    applied_ = nullptr;
    if (onItemSelected_) onItemSelected_(this);
}

// Sees the release or Enter key before the menu does and applies the choice early. The event still
// goes on to the menu, which then triggers the entry. Disabled entries, submenus and untagged
// entries are passed over because they are no choice from the list.
bool TOptionBox97::eventFilter(QObject* watched, QEvent* e) {
    auto* menu = qobject_cast<QMenu*>(watched);
    if (menu && menu == dropDownMenu_ && !adopted_.empty()) {
        QAction* chosen = nullptr;
        if (e->type() == QEvent::MouseButtonRelease)
            chosen = menu->actionAt(static_cast<QMouseEvent*>(e)->position().toPoint());
        else if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) chosen = menu->activeAction();
        }
        if (chosen && chosen->isEnabled() && !chosen->menu() && chosen->property(kEntryTag).isValid()) {
            ApplyChoice(chosen);
            applied_ = chosen;
        }
    }
    return QToolButton::eventFilter(watched, e);
}

void TOptionBox97::BuildMenu() {
    // Null once a menu has been adopted.
    if (!ownMenu_) return;
    ownMenu_->clear();
    for (int i = 0; i < items_.size(); ++i) {
        QAction* a = ownMenu_->addAction(items_[i]);
        a->setProperty(kEntryTag, i);
        connect(a, &QAction::triggered, this, [this, a] { ItemClick(a); });
    }
    // The list follows Items: an empty list shows no arrow, a filled one brings it back.
    dropDownMenu_ = ownMenu_->actions().isEmpty() ? nullptr : ownMenu_.data();
    update();
    updateGeometry();
}

void TOptionBox97::ItemClick(QAction* entry) {
    if (!entry || !entry->property(kEntryTag).isValid()) return;
    for (auto& a : adopted_) {
        if (a == entry) {
            // An adopted entry: its own handlers run, then the choice is reported.
            ApplyChoice(entry);
            // Marks the choice as applied, so that AdoptedTriggered, which trigger() reaches after
            // the entry's own handlers, just reports it.
            applied_ = entry;
            entry->trigger();
            return;
        }
    }
    ApplyChoice(entry);
    if (onItemSelected_) onItemSelected_(this);
}

void TOptionBox97::PopupList() {
    if (!HasList()) return;
    PopupMenu(dropDownMenu_, mapToGlobal(QPoint(0, height())));
}

void TOptionBox97::DropDown() {
    if (savedClick_) savedClick_(this);
    PopupList();
}

void TOptionBox97::HandleClick() {
    if (onClick_) onClick_(this);
    // A button with a plain arrow drops its list down on a click as well; DropDown has
    // already done so when DropDownOnClick redirected the click.
    if (!dropdownCombo_ && dropdownArrow_ && !redirected_) PopupList();
}

// Relies on initStyleOption to switch on the menu part; the style then says where that part lies.
bool TOptionBox97::OverArrowPart(const QPoint& pos) const {
    if (!dropdownCombo_ || !HasList()) return false;
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    QRect r = style()->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButtonMenu, this);
    return r.isValid() && r.contains(pos);
}

void TOptionBox97::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && OverArrowPart(e->position().toPoint())) {
        // Returning without the base class keeps the button from being pressed, so no click
        // follows and the click handler is not called.
        PopupList();
        return;
    }
    QToolButton::mousePressEvent(e);
}

void TOptionBox97::initStyleOption(QStyleOptionToolButton* option) const {
    QToolButton::initStyleOption(option);
    // The arrow follows the list, not a menu set on the button: the list pops up through
    // PopupMenu rather than through the button's own blocking menu handling.
    option->features &= ~(QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::MenuButtonPopup);
    option->subControls &= ~QStyle::SC_ToolButtonMenu;
    if (HasList()) {
        if (dropdownCombo_) {
            option->features |= QStyleOptionToolButton::MenuButtonPopup;
            option->subControls |= QStyle::SC_ToolButtonMenu;
        } else if (dropdownArrow_) {
            option->features |= QStyleOptionToolButton::HasMenu;
        }
    }
}

bool TOptionBox97::event(QEvent* e) {
    // Covers a creator that never called Loaded; setUp_ keeps a later polish from running Setup
    // twice.
    if (e->type() == QEvent::Polish && !setUp_) Setup();
    return QToolButton::event(e);
}
