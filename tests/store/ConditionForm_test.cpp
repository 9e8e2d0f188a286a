/*
 * Checks the form that chooses declaration kinds and an access limit, both on its own and hosted
 * in a dialog's panel. Kinds is a bit set shown by six check boxes, and Limit is a number shown by
 * five radio buttons whose ids are the limits 0 to 4. Values set by code must reach the controls,
 * and clicks must reach the values. A host sets both values before showing the form and can still
 * read them after taking it out of the panel.
 */
#include "store/ConditionForm.h"

#include <gtest/gtest.h>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QRadioButton>
#include <QTest>

#include "widgets/Fonts.h"
#include "widgets/FormPanel.h"

namespace {

TEST(ConditionForm, ControlsAndInitialState) {
    MapJapaneseFonts();
    TConditionForm form;
    EXPECT_EQ(form.objectName(), "ConditionForm");
    EXPECT_EQ(form.windowTitle(), "Condition");
    EXPECT_EQ(form.font().family(), QString::fromUtf8("ＭＳ Ｐゴシック"));
    EXPECT_EQ(form.font().pixelSize(), 12);
    // The form keeps the Japanese family name it asked for; QFontInfo tells which font really
    // serves it, and that depends on the mapping made before the form was created.
    EXPECT_EQ(QFontInfo(form.font()).family(), "IPAPGothic");  // through the font mapping

    EXPECT_EQ(form.KindGroup->title(), "Type");
    struct Box {
        QCheckBox* box;
        const char* name;
        const char* caption;
    } boxes[] = {
        {form.ConstCheck, "ConstCheck", "Const"},
        {form.ClassCheck, "ClassCheck", "Class"},
        {form.FuncProcCheck, "FuncProcCheck", "Proc/Func"},
        {form.PropertyCheck, "PropertyCheck", "Property"},
        {form.TypeCheck, "TypeCheck", "Type"},
        {form.VarCheck, "VarCheck", "Var"},
    };
    for (const Box& b : boxes) {
        EXPECT_EQ(b.box->objectName(), b.name);
        EXPECT_EQ(b.box->text(), b.caption);
        EXPECT_EQ(b.box->parentWidget(), form.KindGroup);
        EXPECT_TRUE(b.box->isChecked());
    }
    EXPECT_EQ(form.AccessLimit->title(), "Access Limit");
    const char* items[] = {"Interface", "Published", "Public", "Protected", "Private"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(form.AccessLimitItems->button(i)->text(), items[i]);
    EXPECT_EQ(form.AccessLimitItems->checkedId(), 3);
    // The controls and the values differ at first: all boxes are checked and item 3 is selected,
    // yet both values are 0. A host must therefore set them rather than rely on what is shown.
    EXPECT_EQ(form.Kinds(), 0);  // nothing until a host sets it or the user clicks
    EXPECT_EQ(form.Limit(), 0);
}

TEST(ConditionForm, SetKindsChecksTheBoxesOfItsBits) {
    TConditionForm form;
    // 5 is 1 (Const) plus 4 (Proc/Func).
    form.SetKinds(5);
    EXPECT_EQ(form.Kinds(), 5);
    EXPECT_TRUE(form.ConstCheck->isChecked());
    EXPECT_TRUE(form.FuncProcCheck->isChecked());
    for (QCheckBox* b : {form.ClassCheck, form.PropertyCheck, form.TypeCheck, form.VarCheck})
        EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
    form.SetKinds(63);
    EXPECT_EQ(form.Kinds(), 63);
    for (QCheckBox* b : form.findChildren<QCheckBox*>()) EXPECT_TRUE(b->isChecked());
    form.SetKinds(0);
    EXPECT_EQ(form.Kinds(), 0);
    // Bits beyond the six are dropped when a box changes and recomputes the set.
    form.SetKinds(64 + 16);
    // Of 80, bit 64 has no box. SetKinds(0) had cleared the boxes, so 16 checks Type, and that
    // change rebuilds the set as 16.
    EXPECT_EQ(form.Kinds(), dkType);
}

// Hosted in a form panel of a dialog, as the import options and the report dialog use it.
TEST(ConditionForm, ClicksInAHostDialogSetKindsAndLimit) {
    MapJapaneseFonts();
    QDialog dialog;
    auto* panel = new TFormPanel(&dialog);
    panel->setObjectName("ConditionPanel");
    panel->setGeometry(8, 8, 251, 166);
    TConditionForm form;
    form.SetKinds(63);
    form.SetLimit(alPrivate);
    panel->SetForm(&form);
    dialog.show();
    ASSERT_TRUE(form.isVisible());
    EXPECT_EQ(form.parentWidget(), panel);

    // Each click toggles one bit of the running value: 63 - 2 = 61, - 32 = 29, - 1 = 28, + 2 = 30,
    // - 16 = 14, + 32 = 46.
    struct Step {
        QCheckBox* box;
        int kindsAfter;
    } steps[] = {
        {form.ClassCheck, 61}, {form.VarCheck, 29},  {form.ConstCheck, 28},
        {form.ClassCheck, 30}, {form.TypeCheck, 14}, {form.VarCheck, 46},
    };
    for (const Step& s : steps) {
        // The click goes near the left edge, onto the check mark, because the middle of a wide box
        // can lie beyond its caption, where Qt ignores clicks.
        QTest::mouseClick(s.box, Qt::LeftButton, {}, QPoint(6, s.box->height() / 2));
        EXPECT_EQ(form.Kinds(), s.kindsAfter) << s.box->objectName().toStdString();
    }
    EXPECT_EQ(form.Limit(), alPrivate);
    QAbstractButton* published = form.AccessLimitItems->button(alPublished);
    QTest::mouseClick(published, Qt::LeftButton, {}, QPoint(6, published->height() / 2));
    EXPECT_EQ(form.Limit(), alPublished);

    // Taking the form out of the panel makes it a top-level window again and must not reset its
    // values.
    panel->SetForm(nullptr);
    EXPECT_TRUE(form.isWindow());
    EXPECT_EQ(form.Kinds(), 46);  // the host reads the values after the dialog closed
    EXPECT_EQ(form.Limit(), alPublished);
}

TEST(ConditionForm, SetLimitSelectsTheItem) {
    TConditionForm form;
    form.SetLimit(alPublic);
    EXPECT_EQ(form.Limit(), alPublic);
    EXPECT_EQ(form.AccessLimitItems->checkedId(), 2);
    // Public was selected before, so the group has to drop that selection too: checkedId gives -1
    // only when no button is checked.
    form.SetLimit(7);  // admits everything; no item stands for it
    EXPECT_EQ(form.Limit(), 7);
    EXPECT_EQ(form.AccessLimitItems->checkedId(), -1);
}

}  // namespace
