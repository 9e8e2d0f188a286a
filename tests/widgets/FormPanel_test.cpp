/*
 * Tests how a panel takes a foreign window in as its child and gives it back. SetForm, or
 * SetFormCaption by window title, reparents the form, fits it inside the panel's frame and, if its
 * menu bar asks for merging, moves the menus into the owner window. SetForm(nullptr), another form
 * or the panel's destruction undoes this. The panel does not own the form, so the tests look at
 * its parent, window state and menu bar after release.
 */
#include "widgets/FormPanel.h"

#include <gtest/gtest.h>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

namespace {

// A null bar gives an empty list, so a failed qobject_cast ends in a mismatch and not in a crash.
QStringList MenuTitles(QMenuBar* bar) {
    QStringList titles;
    if (bar)
        for (QAction* a : bar->actions()) titles << a->text();
    return titles;
}

// A hostable form with a menu bar holding one menu.
QMainWindow* NewMenuForm(const QString& caption, const QString& menuTitle, bool autoMerge) {
    // Without a parent the form belongs to the caller, who deletes it once the panel has given it
    // back. The bar belongs to the form from setMenuBar on.
    auto* form = new QMainWindow;
    form->setWindowTitle(caption);
    auto* bar = new QMenuBar;
    bar->addMenu(menuTitle);
    bar->setProperty(TFormPanel::AutoMergeProperty, autoMerge);
    form->setMenuBar(bar);
    return form;
}

// Window that owns the panel: setCentralWidget takes it over, so panel is deleted with owner. It
// is shown because a hosted form is visible only if its ancestors are.
struct HostWindow {
    QMainWindow owner;
    TFormPanel* panel;
    HostWindow() {
        owner.setObjectName("ImportOptionForm");
        panel = new TFormPanel(&owner);
        panel->setObjectName("FormPanel1");
        owner.setCentralWidget(panel);
        owner.resize(300, 200);
        owner.show();
    }
};

TEST(FormPanel, HostsAFormAndGivesItBackAsItWas) {
    HostWindow host;
    QWidget form(nullptr, Qt::Dialog);
    form.setWindowTitle("Condition");
    // Kept from before hosting, since becoming a child changes the window flags that must come
    // back.
    const Qt::WindowFlags flags = form.windowFlags();

    host.panel->SetForm(&form);
    EXPECT_EQ(host.panel->HostedForm(), &form);
    EXPECT_EQ(form.parentWidget(), host.panel);
    EXPECT_FALSE(form.isWindow());
    EXPECT_TRUE(form.isVisible());
    // The default raised outer bevel is one pixel wide.
    EXPECT_EQ(form.geometry(), host.panel->rect().adjusted(1, 1, -1, -1));
    EXPECT_EQ(host.panel->FormCaption(), "Condition");

    host.panel->SetBorderWidth(3);  // fits again on framing changes and on every resize
    EXPECT_EQ(form.geometry(), host.panel->rect().adjusted(4, 4, -4, -4));
    host.owner.resize(400, 260);
    EXPECT_EQ(form.geometry(), host.panel->rect().adjusted(4, 4, -4, -4));
    // The cover used during the switch is gone.
    EXPECT_EQ(host.panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);

    host.panel->SetForm(nullptr);
    EXPECT_EQ(host.panel->HostedForm(), nullptr);
    EXPECT_EQ(form.parentWidget(), nullptr);
    EXPECT_TRUE(form.isWindow());
    EXPECT_EQ(form.windowFlags(), flags);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(host.panel->FormCaption().isEmpty());
}

TEST(FormPanel, FormFitsInsideEveryFrame) {
    TFormPanel panel;
    panel.resize(300, 200);
    panel.SetBorderStyle(bsSingle);
    panel.SetBorderWidth(1);
    panel.SetBevelInner(bvLowered);
    panel.SetBevelWidth(2);
    QWidget form;
    panel.SetForm(&form);
    // b = 1 (border) + 1 (single) + 2 (inner) + 2 (outer, raised by default) = 6
    EXPECT_EQ(form.geometry(), QRect(6, 6, 288, 188));
    panel.SetForm(nullptr);
}

TEST(FormPanel, TakingAnotherFormReleasesTheFirst) {
    HostWindow host;
    QWidget keeper;
    // Qt::Window makes this a window in spite of its parent, so the release has to restore both,
    // not just clear the parent.
    auto* first = new QWidget(&keeper, Qt::Window);
    QWidget second;
    host.panel->SetForm(first);
    host.panel->SetForm(&second);
    EXPECT_EQ(first->parentWidget(), &keeper);
    EXPECT_TRUE(first->isWindow());
    EXPECT_EQ(second.parentWidget(), host.panel);
}

TEST(FormPanel, MergesAnAutoMergingMenuAndTakesItOutAgain) {
    HostWindow host;
    host.owner.menuBar()->addMenu("File");
    QMainWindow* form = NewMenuForm("Options", "Edit", true);
    QWidget* formMenu = form->menuWidget();

    host.panel->SetForm(form);
    EXPECT_EQ(MenuTitles(host.owner.menuBar()), QStringList({"File", "Edit"}));
    EXPECT_FALSE(formMenu->isVisible());  // the form shows no menu of its own while hosted

    host.panel->SetForm(nullptr);
    // The released form is hidden itself, so isVisible() would be false in any case; isHidden()
    // tells whether the bar was left hidden.
    EXPECT_FALSE(formMenu->isHidden());
    EXPECT_EQ(MenuTitles(host.owner.menuBar()), QStringList({"File"}));
    EXPECT_EQ(form->menuWidget(), formMenu);
    EXPECT_EQ(MenuTitles(form->menuBar()), QStringList({"Edit"}));
    delete form;
}

TEST(FormPanel, AutoMergingMenuBecomesTheMenuOfAnOwnerWithout) {
    HostWindow host;
    // menuWidget() only looks; menuBar() would create an empty bar and give the owner the very
    // menu it should lack.
    ASSERT_EQ(host.owner.menuWidget(), nullptr);
    QMainWindow* form = NewMenuForm("Options", "Edit", true);
    QWidget* formMenu = form->menuWidget();

    host.panel->SetForm(form);
    ASSERT_NE(host.owner.menuWidget(), nullptr);
    EXPECT_EQ(MenuTitles(qobject_cast<QMenuBar*>(host.owner.menuWidget())), QStringList({"Edit"}));
    host.panel->SetForm(nullptr);
    EXPECT_EQ(host.owner.menuWidget(), nullptr);
    EXPECT_EQ(form->menuWidget(), formMenu);
    delete form;
}

TEST(FormPanel, MenuThatDoesNotMergeStaysWithItsForm) {
    HostWindow host;
    host.owner.menuBar()->addMenu("File");
    QMainWindow* form = NewMenuForm("Options", "Edit", false);
    QWidget* formMenu = form->menuWidget();
    host.panel->SetForm(form);
    EXPECT_EQ(MenuTitles(host.owner.menuBar()), QStringList({"File"}));
    host.panel->SetForm(nullptr);
    EXPECT_EQ(form->menuWidget(), formMenu);
    delete form;
}

TEST(FormPanel, FormDestroyedElsewhereCountsAsNone) {
    HostWindow host;
    auto* form = new QWidget;
    host.panel->SetForm(form);
    delete form;
    // A stale pointer kept here would make the SetForm(nullptr) below touch a deleted widget.
    EXPECT_EQ(host.panel->HostedForm(), nullptr);
    host.panel->SetForm(nullptr);  // nothing left to give back
}

TEST(FormPanel, DestroyingThePanelGivesTheFormBack) {
    QWidget form;
    {
        // form is on the stack and outlives the panel; left as a child it would be deleted by the
        // panel's destructor, which is invalid for a stack object.
        TFormPanel panel;
        panel.SetForm(&form);
        EXPECT_EQ(form.parentWidget(), &panel);
    }
    EXPECT_EQ(form.parentWidget(), nullptr);
    EXPECT_TRUE(form.isWindow());
}

TEST(FormPanel, ClosingTheHostWindowGivesTheFormBackWithItsMenu) {
    QMainWindow* form = NewMenuForm("Options", "Edit", true);
    QWidget* formMenu = form->menuWidget();
    {
        HostWindow host;  // no menu of its own: the form's menu becomes the host's
        host.panel->SetForm(form);
        ASSERT_NE(host.owner.menuWidget(), nullptr);
    }
    // Read after the host is gone: the borrowed bar must have left the owner before the owner
    // deleted its children, or formMenu would dangle.
    EXPECT_TRUE(form->isWindow());
    EXPECT_EQ(form->menuWidget(), formMenu);
    EXPECT_EQ(MenuTitles(form->menuBar()), QStringList({"Edit"}));
    delete form;
}

TEST(FormPanel, CaptionFindsTheFormAndRetriesAtTheFirstPaint) {
    TFormPanel panel;
    panel.resize(100, 80);
    // No window has this title yet, so the caption is kept as pending and FormCaption() returns
    // the text asked for.
    panel.SetFormCaption("Later Form");
    EXPECT_EQ(panel.HostedForm(), nullptr);
    EXPECT_TRUE(panel.CaptionPending());
    EXPECT_EQ(panel.FormCaption(), "Later Form");

    QWidget later;
    later.setWindowTitle("Later Form");
    // grab() renders the panel without showing it, which delivers the paint event that triggers
    // the second search.
    panel.grab();  // the first paint
    EXPECT_FALSE(panel.CaptionPending());
    EXPECT_EQ(panel.HostedForm(), &later);

    // After the first paint a caption without a form hosts nothing and is not retried.
    panel.SetFormCaption("No Such Form");
    // The failed search still releases the form hosted until now.
    EXPECT_EQ(panel.HostedForm(), nullptr);
    EXPECT_FALSE(panel.CaptionPending());
    EXPECT_EQ(later.parentWidget(), nullptr);
    panel.SetFormCaption("Later Form");
    EXPECT_EQ(panel.HostedForm(), &later);
    panel.SetFormCaption(QString());
    EXPECT_EQ(panel.HostedForm(), nullptr);
}

TEST(FormPanel, ThePanelsOwnWindowIsNeverHosted) {
    QWidget owner;
    owner.setWindowTitle("Import Options");
    auto* panel = new TFormPanel(&owner);
    panel->resize(100, 80);
    QWidget other;  // a form of the same caption elsewhere is the one found
    other.setWindowTitle("Import Options");
    owner.show();
    // Both windows have this title. The owner is passed over, as hosting it would make a window
    // the child of its own descendant.
    panel->SetFormCaption("Import Options");
    EXPECT_EQ(panel->HostedForm(), &other);
    EXPECT_EQ(owner.parentWidget(), nullptr);

    panel->SetForm(&owner);  // asked directly: counts as none
    EXPECT_EQ(panel->HostedForm(), nullptr);
    EXPECT_EQ(owner.parentWidget(), nullptr);
    EXPECT_TRUE(owner.isWindow());
    EXPECT_EQ(other.parentWidget(), nullptr);  // the form hosted before was given back
    panel->SetForm(panel);
    EXPECT_EQ(panel->HostedForm(), nullptr);
}

}  // namespace
