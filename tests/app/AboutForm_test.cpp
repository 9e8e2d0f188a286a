/*
 * Builds the about form and checks its fixed texts and fonts, a version text equal to the test
 * program's own, and that a key or a click closes it.
 */
#include "app/AboutForm.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QTest>

#include "widgets/Panel.h"

namespace {

// This test program carries a version block (tests/app/tests.cmake) with FileVersion 2.3.4.5.
TEST(AboutForm, ShowsTheExecutablesFileVersion) {
    TAboutForm form;
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.ProductName->text(), QStringLiteral("Morvane"));
    EXPECT_TRUE(form.ProductName->font().bold() && form.ProductName->font().italic());
    EXPECT_EQ(form.ProductName->font().pixelSize(), 19);
    EXPECT_EQ(form.BoxPanel->BevelWidth(), 2);
    form.show();
    EXPECT_EQ(form.Version->text(), QStringLiteral("2.3.4.5"));
    form.close();
}

// Each input hides the form, so it is shown again before the next. The label and panel are clicked
// directly because a child receives the mouse event first.
TEST(AboutForm, ClickOrKeyCloses) {
    TAboutForm form;
    form.show();
    QTest::keyClick(&form, Qt::Key_Space);
    EXPECT_FALSE(form.isVisible());
    form.show();
    QTest::mouseClick(form.CopyrightLabel, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    form.show();
    QTest::mouseClick(form.BoxPanel, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
}

}  // namespace
