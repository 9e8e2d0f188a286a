#pragma once
#include <functional>
#include <vector>

#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QToolButton>

class QAction;

// A toolbar button with a caption and a drop-down list of text items (the comment editor's
// font size box is one). The list is a popup menu: the button's own, built from `Items`, or
// an assigned menu whose entries it adopts. Choosing an entry can show its text as the
// caption, records its position in `ItemIndex` and reports `OnItemSelected`.
//
// The creator sets the properties and then calls `Loaded()`, as a window loader would; if it
// does not, the button sets itself up when it is first polished.

class TOptionBox97 : public QToolButton {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* sender)>;

    explicit TOptionBox97(QWidget* parent = nullptr);
    ~TOptionBox97() override;

    QStringList Items() const { return items_; }
    void SetItems(const QStringList& items);
    bool DropDownOnClick() const { return dropDownOnClick_; }
    void SetDropDownOnClick(bool v) { dropDownOnClick_ = v; }
    bool ChangeCaptionOnSelect() const { return changeCaptionOnSelect_; }
    void SetChangeCaptionOnSelect(bool v);
    int ItemIndex() const { return itemIndex_; }
    // Applies the caption of entry `i` (empty for -1); throws tk::Exception "ItemIndex out of
    // bounds" and keeps the old index when the list has no entry `i`.
    void SetItemIndex(int i);
    QMenu* DropDownMenu() const { return dropDownMenu_; }
    void SetDropDownMenu(QMenu* menu);

    // The button look: a drop-down arrow on the button, or a separate arrow part beside it
    // (then the main part clicks as a plain button and the arrow part drops the list down).
    bool DropdownArrow() const { return dropdownArrow_; }
    void SetDropdownArrow(bool v) {
        dropdownArrow_ = v;
        update();
        updateGeometry();
    }
    bool DropdownCombo() const { return dropdownCombo_; }
    void SetDropdownCombo(bool v);
    // True when the button shows an arrow (or arrow part) at the moment.
    bool ShowsArrow() const;

    TNotifyEvent OnClick() const { return onClick_; }
    void SetOnClick(TNotifyEvent handler) { onClick_ = std::move(handler); }
    TNotifyEvent OnItemSelected() const { return onItemSelected_; }
    void SetOnItemSelected(TNotifyEvent handler) { onItemSelected_ = std::move(handler); }

    // Ends loading: adopts or builds the list and applies the caption.
    void Loaded();
    bool IsSetUp() const { return setUp_; }

    // An entry of the list was chosen.
    void ItemClick(QAction* entry);
    // Calls the click handler saved by DropDownOnClick, then pops the list up below the button.
    void DropDown();

    // Shows a menu at a global position without blocking; tests may replace it.
    static std::function<void(QMenu*, const QPoint&)> PopupMenu;

protected:
    void initStyleOption(QStyleOptionToolButton* option) const override;
    void mousePressEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Setup();
    void AdoptMenu();
    void BuildMenu();
    void PopupList();
    void HandleClick();
    void ApplyChoice(QAction* entry);
    void AdoptedTriggered(QAction* entry);
    bool HasList() const;
    bool OverArrowPart(const QPoint& pos) const;

    QStringList items_;
    bool dropDownOnClick_ = false;
    bool changeCaptionOnSelect_ = true;
    int itemIndex_ = -1;
    QPointer<QMenu> dropDownMenu_;
    QPointer<QMenu> ownMenu_;
    bool dropdownArrow_ = true;
    bool dropdownCombo_ = false;
    TNotifyEvent onClick_;
    TNotifyEvent onItemSelected_;
    TNotifyEvent savedClick_;  // the user's handler while DropDownOnClick redirects clicks

    // Adopted entries keep their own triggered handlers. A choice made in the menu is applied
    // (caption, index) before they run and reported by OnItemSelected after them.
    std::vector<QPointer<QAction>> adopted_;
    QAction* applied_ = nullptr;  // the adopted entry whose choice was applied ahead
    bool redirected_ = false;     // clicks go to DropDown
    bool loading_ = true;
    bool settingUp_ = false;
    bool setUp_ = false;
};
