/*
 * Exercises a drop-down button that keeps an item index, a caption and a list built from its items
 * or taken from an assigned menu. Most tests configure a box, call Loaded so the stored settings
 * take effect, then drive it by setters, simulated clicks or triggered menu actions and check
 * caption, index and reports. Popups go through a replaceable static hook, which some tests swap
 * for a recorder so that no real menu opens. Tests that depend on where a click lands resize and
 * show the box first.
 */
#include "widgets/OptionBox97.h"

#include <gtest/gtest.h>
#include <QMenu>
#include <QStyleOptionToolButton>
#include <QTest>

#include "toolkit/Exception.h"

namespace {

// Exposes the look the button would paint with.
struct ProbeBox : TOptionBox97 {
    using TOptionBox97::TOptionBox97;
    // Fills a style option through initStyleOption, which is protected in QToolButton, so the
    // probe has to derive from the box to reach it. The flags are computed afresh on each call and
    // therefore follow the current list.
    QStyleOptionToolButton::ToolButtonFeatures Features() const {
        QStyleOptionToolButton opt;
        initStyleOption(&opt);
        return opt.features;
    }
};

// Records the popups instead of showing them.
struct PopupRecorder {
    std::vector<std::pair<QMenu*, QPoint>> shown;
    // Initialised before the constructor body runs, so it holds the previous hook by the time that
    // body replaces it.
    std::function<void(QMenu*, const QPoint&)> saved = TOptionBox97::PopupMenu;
    PopupRecorder() {
        // The hook is static and captures this recorder, so the recorder must stay in place while
        // installed. Tests declare it before the box, which makes it outlive the box.
        TOptionBox97::PopupMenu = [this](QMenu* m, const QPoint& at) { shown.emplace_back(m, at); };
    }
    ~PopupRecorder() { TOptionBox97::PopupMenu = saved; }
};

TEST(OptionBox97, CaptionFollowsItemIndex) {
    TOptionBox97 box;
    box.SetItems({"7", "8", "9"});
    box.SetItemIndex(2);  // while loading only stored
    EXPECT_EQ(box.text(), "");
    box.Loaded();
    EXPECT_EQ(box.text(), "9");
    EXPECT_EQ(box.ItemIndex(), 2);

    // With three items the accepted range is -1 to 2. Both 5 and -2 throw, and the failed call
    // leaves index 2 and caption "9" as they were.
    try {
        box.SetItemIndex(5);
        FAIL() << "no error";
    } catch (const tk::Exception& e) {
        EXPECT_EQ(e.Message(), "ItemIndex out of bounds");
    }
    EXPECT_EQ(box.ItemIndex(), 2);
    EXPECT_EQ(box.text(), "9");
    EXPECT_THROW(box.SetItemIndex(-2), tk::Exception);

    // -1 means nothing is selected: it is accepted and empties the caption.
    box.SetItemIndex(-1);
    EXPECT_EQ(box.text(), "");
    box.SetItemIndex(0);
    EXPECT_EQ(box.text(), "7");

    // Without caption changes the index is stored as it comes.
    box.SetChangeCaptionOnSelect(false);
    box.SetItemIndex(1);
    EXPECT_EQ(box.text(), "7");
    box.SetChangeCaptionOnSelect(true);  // a change applies the caption again
    EXPECT_EQ(box.text(), "8");
}

TEST(OptionBox97, EmptyListShowsNoArrow) {
    ProbeBox box;
    box.SetDropdownCombo(true);
    box.Loaded();
    EXPECT_EQ(box.DropDownMenu(), nullptr);
    EXPECT_FALSE(box.ShowsArrow());
    EXPECT_FALSE(box.Features() & (QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::MenuButtonPopup));
    EXPECT_THROW(box.SetItemIndex(0), tk::Exception);  // no list at all

    box.SetItems({"10"});  // the list follows Items
    EXPECT_TRUE(box.Features() & QStyleOptionToolButton::MenuButtonPopup);
    box.SetItems({});
    EXPECT_FALSE(box.Features() & QStyleOptionToolButton::MenuButtonPopup);

    // Without the dropdown combo setting a non-empty list yields only the HasMenu flag, not the
    // separate arrow part.
    ProbeBox plain;
    plain.SetItems({"a"});
    plain.Loaded();
    EXPECT_TRUE(plain.Features() & QStyleOptionToolButton::HasMenu);
    EXPECT_FALSE(plain.Features() & QStyleOptionToolButton::MenuButtonPopup);
}

TEST(OptionBox97, ArrowPartDropsTheListAndAChoiceIsReported) {
    PopupRecorder popups;
    TOptionBox97 box;
    box.setObjectName("OptionBox971");
    box.SetDropdownCombo(true);
    box.SetItems({"7", "8", "9", "10"});
    box.SetItemIndex(2);
    int mainClicks = 0;
    std::vector<int> selected;
    box.SetOnClick([&](QObject*) { ++mainClicks; });
    box.SetOnItemSelected([&](QObject* sender) {
        EXPECT_EQ(sender, &box);
        selected.push_back(box.ItemIndex());
    });
    box.Loaded();
    box.resize(60, 22);
    box.show();

    // The box is 60 by 22, so x = 10 falls in the main part and x = 55 in the arrow strip at the
    // right edge.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(10, 11));  // main part: a plain click
    EXPECT_EQ(mainClicks, 1);
    EXPECT_TRUE(popups.shown.empty());

    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(55, 11));  // arrow part
    // Must be an ASSERT, because the lines below index the first recorded popup.
    ASSERT_EQ(popups.shown.size(), 1u);
    EXPECT_EQ(mainClicks, 1);
    QMenu* list = popups.shown[0].first;
    EXPECT_EQ(list, box.DropDownMenu());
    // The list opens at the box's lower left corner: y = 22 is its height.
    EXPECT_EQ(popups.shown[0].second, box.mapToGlobal(QPoint(0, 22)));

    // The recorder never opens the menu, so triggering the action stands in for the user's choice.
    // Entry 3 is "10".
    list->actions()[3]->trigger();
    EXPECT_EQ(box.text(), "10");
    EXPECT_EQ(box.ItemIndex(), 3);
    EXPECT_EQ(selected, std::vector<int>({3}));
}

TEST(OptionBox97, DropDownOnClickCallsTheSavedHandlerFirst) {
    PopupRecorder popups;
    TOptionBox97 box;
    box.SetItems({"a", "b"});
    box.SetDropDownOnClick(true);
    std::vector<std::string> order;
    box.SetOnClick([&](QObject*) { order.push_back("click"); });
    box.Loaded();
    box.resize(40, 20);
    box.show();
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(order, std::vector<std::string>({"click"}));
    EXPECT_EQ(popups.shown.size(), 1u);  // exactly one popup per click
}

TEST(OptionBox97, AdoptsAnAssignedMenu) {
    PopupRecorder popups;
    QMenu menu;
    QAction* small = menu.addAction("Small");
    QAction* large = menu.addAction("Large");
    TOptionBox97 box;
    box.SetItems({"ignored"});
    box.SetDropDownMenu(&menu);
    // A start value that is no valid index, so a handler that never ran cannot pass for one that
    // saw index 1.
    int indexSeenByEntryHandler = -9;
    std::vector<std::string> order;
    QObject::connect(large, &QAction::triggered, [&] {
        indexSeenByEntryHandler = box.ItemIndex();
        order.push_back("entry");
    });
    box.SetOnItemSelected([&](QObject*) { order.push_back("selected"); });
    box.Loaded();
    // The assigned menu wins over the items set earlier: its captions replace "ignored".
    EXPECT_EQ(box.Items(), QStringList({"Small", "Large"}));
    EXPECT_EQ(box.DropDownMenu(), &menu);

    // Choose through the menu as a user would.
    box.resize(40, 20);
    box.show();
    box.DropDown();
    ASSERT_EQ(popups.shown.size(), 1u);
    // DropDown only reached the recorder, so the menu is opened directly here to receive a real
    // click at the entry's position.
    menu.popup(QPoint(0, 0));
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(large).center());
    EXPECT_EQ(box.text(), "Large");
    EXPECT_EQ(box.ItemIndex(), 1);
    EXPECT_EQ(indexSeenByEntryHandler, 1);  // the entry's own handler sees the choice applied
    EXPECT_EQ(order, std::vector<std::string>({"entry", "selected"}));

    // An entry triggered another way is applied and reported as well.
    small->trigger();
    EXPECT_EQ(box.text(), "Small");
    EXPECT_EQ(box.ItemIndex(), 0);
    EXPECT_EQ(order.back(), "selected");
}

TEST(OptionBox97, ChoiceWithoutCaptionChangeStillSetsTheIndex) {
    TOptionBox97 box;
    box.SetItems({"7", "8", "9"});
    box.SetChangeCaptionOnSelect(false);
    box.setText("size");
    int reports = 0;
    box.SetOnItemSelected([&](QObject* s) {
        EXPECT_EQ(s, &box);
        ++reports;
    });
    box.Loaded();
    box.DropDownMenu()->actions()[1]->trigger();
    EXPECT_EQ(box.text(), "size");
    EXPECT_EQ(box.ItemIndex(), 1);
    EXPECT_EQ(reports, 1);
    box.SetItemIndex(9);  // no caption to apply: stored as it comes
    EXPECT_EQ(box.ItemIndex(), 9);
}

TEST(OptionBox97, AssigningAnotherMenuAppliesItsCaption) {
    TOptionBox97 box;
    box.SetItems({"7", "8"});
    box.SetItemIndex(1);
    box.Loaded();
    EXPECT_EQ(box.text(), "8");
    QMenu other;
    other.addAction("x");
    other.addAction("y");
    box.SetDropDownMenu(&other);
    // The index stays 1 across the assignment, so the caption comes from the second entry of the
    // new menu.
    EXPECT_EQ(box.text(), "y");
    // Both menus are declared after the box and so are destroyed before it.
    QMenu shorter;
    shorter.addAction("z");
    EXPECT_THROW(box.SetDropDownMenu(&shorter), tk::Exception);  // entry 1 is missing
    EXPECT_EQ(box.ItemIndex(), 1);
}

TEST(OptionBox97, DropDownOnClickWithoutAListOnlyCallsTheHandler) {
    PopupRecorder popups;
    TOptionBox97 box;
    box.SetDropDownOnClick(true);
    int clicks = 0;
    box.SetOnClick([&](QObject*) { ++clicks; });
    box.Loaded();
    EXPECT_EQ(box.DropDownMenu(), nullptr);
    box.resize(40, 20);
    box.show();
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(popups.shown.empty());
}

TEST(OptionBox97, AnEmptyAssignedMenuLeavesNoList) {
    QMenu empty;
    TOptionBox97 box;
    box.SetItems({"a"});
    // The empty menu replaces the item "a" too, so there is no fallback to the earlier list.
    box.SetDropDownMenu(&empty);
    box.Loaded();
    EXPECT_EQ(box.DropDownMenu(), nullptr);
    EXPECT_TRUE(box.Items().isEmpty());  // the adopted menu's (no) captions
    EXPECT_FALSE(box.ShowsArrow());
}

}  // namespace
