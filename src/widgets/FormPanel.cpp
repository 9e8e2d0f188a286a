#include "widgets/FormPanel.h"

#include <memory>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPaintEvent>

namespace {

bool AutoMerges(const QMenuBar* menu) { return menu && menu->property(TFormPanel::AutoMergeProperty).toBool(); }

}  // namespace

TFormPanel::TFormPanel(QWidget* parent) : TPanel(parent) {}

// The panel gives its form back without the switch cover: no children may be made while the
// window around it is being taken down.
TFormPanel::~TFormPanel() { ReleaseForm(false); }

QWidget* TFormPanel::OwnerForm() const { return window(); }

void TFormPanel::ReleaseForm(bool ownerGoing) {
    for (const auto& c : ancestorWatch_) disconnect(c);
    ancestorWatch_.clear();
    // A window that is going takes its own menu with it; only a live one is tidied.
    if (!ownerGoing) {
        if (ownMenuBar_) {
            delete ownMenuBar_;  // the owner's layout lets go of a menu bar that leaves it
        } else if (mergedInto_ && savedMenu_) {
            for (QAction* a : savedMenu_->actions()) mergedInto_->removeAction(a);
        }
    }
    ownMenuBar_ = nullptr;
    mergedInto_ = nullptr;

    QWidget* form = form_;
    if (!form) return;
    form->hide();
    form->setProperty("HostedByFormPanel", false);
    form->setParent(savedParent_, savedFlags_);
    if (savedMenu_) savedMenu_->setVisible(savedMenuVisible_);
    savedMenu_ = nullptr;
    savedParent_ = nullptr;
}

void TFormPanel::SetForm(QWidget* form) {
    // A plain cover hides the area while one form leaves and the next one arrives.
    auto cover = std::make_unique<QWidget>(this);
    cover->setAutoFillBackground(true);
    cover->setGeometry(rect());
    cover->show();

    ReleaseForm(false);
    // The panel itself and the windows around it cannot go inside it: that would make the
    // widget tree a cycle. Such a form counts as none.
    if (form && (form == this || form->isAncestorOf(this))) form = nullptr;
    form_ = form;
    if (!form_) {
        caption_.clear();
        return;
    }

    savedParent_ = form->parentWidget();
    savedFlags_ = form->windowFlags();
    auto* mw = qobject_cast<QMainWindow*>(form);
    savedMenu_ = mw ? qobject_cast<QMenuBar*>(mw->menuWidget()) : nullptr;
    // The menu bar stays with its form, hidden while the form is hosted.
    savedMenuVisible_ = savedMenu_ && !savedMenu_->isHidden();
    if (savedMenu_) savedMenu_->hide();

    form->setParent(this, Qt::Widget);
    form->setProperty("HostedByFormPanel", true);

    if (AutoMerges(savedMenu_)) {
        if (auto* owner = qobject_cast<QMainWindow*>(OwnerForm())) {
            QMenuBar* ownerMenu = qobject_cast<QMenuBar*>(owner->menuWidget());
            if (!owner->menuWidget()) {
                // The owner shows the form's menu as its own: a bar of ours holding its items.
                ownMenuBar_ = ownerMenu = new QMenuBar;
                ownerMenu->setObjectName("HostedFormMenu");
                owner->setMenuWidget(ownerMenu);
            }
            if (ownerMenu) {
                for (QAction* a : savedMenu_->actions())
                    if (!ownerMenu->actions().contains(a)) ownerMenu->addAction(a);
                mergedInto_ = ownerMenu;
            }
        }
    }

    // A window is told of its end before its children go; the form leaves then, while the
    // widgets around it still stand.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        ancestorWatch_.push_back(connect(w, &QObject::destroyed, this, [this] { ReleaseForm(true); }));

    FitForm();
    form->show();
}

void TFormPanel::FitForm() {
    if (!form_) return;
    int b = BorderWidth() + (BorderStyle() == bsSingle ? 1 : 0);
    if (BevelInner() != bvNone) b += BevelWidth();
    if (BevelOuter() != bvNone) b += BevelWidth();
    form_->setGeometry(b, b, width() - 2 * b, height() - 2 * b);
}

void TFormPanel::resizeEvent(QResizeEvent* e) {
    TPanel::resizeEvent(e);
    FitForm();
}

QString TFormPanel::FormCaption() const { return form_ ? form_->windowTitle() : caption_; }

void TFormPanel::SetFormCaption(const QString& caption) {
    caption_ = caption;
    QWidget* found = nullptr;
    if (!caption.isEmpty()) {
        // Forms are the top-level windows and the forms other panels host at the moment.
        for (QWidget* w : QApplication::allWidgets()) {
            if (w == this || (!w->isWindow() && !w->property("HostedByFormPanel").toBool())) continue;
            if (w->isAncestorOf(this)) continue;  // the panel's own window cannot be hosted
            if (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip) continue;
            if (w->windowTitle() == caption) found = w;
        }
    }
    SetForm(found);
    caption_ = caption;  // SetForm(nullptr) clears it; the caption stays stored for a retry
    pending_ = !found && !caption.isEmpty() && !painted_;
}

void TFormPanel::paintEvent(QPaintEvent* e) {
    painted_ = true;
    if (pending_) {
        pending_ = false;
        SetFormCaption(caption_);
    }
    TPanel::paintEvent(e);
}
