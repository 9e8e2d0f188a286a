#include "store/ImportOptionsForm.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QSpinBox>
#include <QTabWidget>

#include "store/ConditionForm.h"
#include "support/TestUtil.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/FormPanel.h"
#include "widgets/IniSettings.h"

namespace {

class ImportOptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSettingsFileOverride(dir.file("morvane.ini"));
        ConditionForm = new TConditionForm();
        form = new TImportOptionForm();
        ApplySettingsFile(ini);
    }
    void TearDown() override {
        TImportOptionForm::SetModalRunner(nullptr);
        delete form;
        delete ConditionForm;
        ConditionForm = nullptr;
        SetSettingsFileOverride("");
    }
    // Runs the dialog; `act` plays the user while it is shown and returns the button's result.
    bool run(std::function<int(TImportOptionForm*)> act) {
        TImportOptionForm::SetModalRunner([this, act](TImportOptionForm* f) {
            hostedWhileShown = f->ConditionPanel->HostedForm() == ConditionForm;
            return act(f);
        });
        return form->Execute();
    }
    std::string value(const char* key) { return ini.ReadString("ImportOption", key, "<none>"); }

    testutil::TempDir dir;
    TImportOptionForm* form = nullptr;
    TMyIni ini;
    bool hostedWhileShown = false;
};

TEST_F(ImportOptionTest, PagesAndTabWidthRange) {
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("ユニット取込オプション"));
    ASSERT_EQ(form->Pages->count(), 2);
    EXPECT_EQ(form->Pages->tabText(0), QString::fromUtf8("条件"));
    EXPECT_EQ(form->Pages->tabText(1), QString::fromUtf8("体裁"));
    EXPECT_EQ(form->Pages->currentIndex(), 0);
    EXPECT_EQ(form->TabWidthEdit->minimum(), 2);
    EXPECT_EQ(form->TabWidthEdit->maximum(), 16);
    EXPECT_TRUE(form->CommentAfterBlankLineCheck->isHidden());
}

TEST_F(ImportOptionTest, CancelWritesNothing) {
    EXPECT_FALSE(run([](TImportOptionForm* f) {
        f->TabConversionCheck->setChecked(true);
        return int(QDialog::Rejected);
    }));
    EXPECT_TRUE(hostedWhileShown);
    EXPECT_EQ(form->ConditionPanel->HostedForm(), nullptr);
    for (const char* key : {"Type", "Access", "TabConversion", "TabWidth"}) EXPECT_EQ(value(key), "<none>") << key;
}

TEST_F(ImportOptionTest, OkWithoutASectionWritesTheShownDefaults) {
    EXPECT_TRUE(run([](TImportOptionForm* f) {
        EXPECT_EQ(ConditionForm->Kinds() & 63, 63);
        EXPECT_EQ(ConditionForm->Limit(), 4);
        EXPECT_FALSE(f->TabConversionCheck->isChecked());
        EXPECT_EQ(f->TabWidthEdit->value(), 8);
        return int(QDialog::Accepted);
    }));
    // An absent "Type" reads as -1 and goes back as -256 plus the kinds: all six still admitted.
    const int type = std::stoi(value("Type"));
    EXPECT_EQ(type & ~0xFF, -256);
    EXPECT_EQ(type & 63, 63);
    EXPECT_EQ(value("Access"), "4");
    EXPECT_EQ(value("TabConversion"), "0");
    EXPECT_EQ(value("TabWidth"), "8");
}

TEST_F(ImportOptionTest, OkKeepsTheHighBitsOfTypeAndSavesTheChanges) {
    ini.WriteInteger("ImportOption", "Type", 0x1200 | 0x3F);
    ini.WriteInteger("ImportOption", "Access", 0x100 | 2);
    ini.WriteBool("ImportOption", "TabConversion", true);
    ini.WriteInteger("ImportOption", "TabWidth", 4);
    EXPECT_TRUE(run([](TImportOptionForm* f) {
        EXPECT_EQ(ConditionForm->Limit(), 2);  // low 8 bits only
        EXPECT_TRUE(f->TabConversionCheck->isChecked());
        EXPECT_EQ(f->TabWidthEdit->value(), 4);
        ConditionForm->ClassCheck->click();
        ConditionForm->AccessLimitItems->button(3)->click();
        f->TabConversionCheck->setChecked(false);
        f->TabWidthEdit->setValue(12);
        return int(QDialog::Accepted);
    }));
    EXPECT_EQ(value("Type"), std::to_string(0x1200 | (0x3F & ~dkClass)));
    EXPECT_EQ(value("Access"), "3");
    EXPECT_EQ(value("TabConversion"), "0");
    EXPECT_EQ(value("TabWidth"), "12");
}

TEST_F(ImportOptionTest, PanelIsGivenBackWhenTheRunFails) {
    EXPECT_THROW(run([](TImportOptionForm*) -> int { throw std::runtime_error("gone"); }), std::runtime_error);
    EXPECT_EQ(form->ConditionPanel->HostedForm(), nullptr);
    EXPECT_EQ(value("Type"), "<none>");
}

}  // namespace

// Values beyond their range show as the nearest bound; a value that is no integer stops the
// dialog before it opens, naming file, section and key.
TEST_F(ImportOptionTest, OutOfRangeValuesShowAsTheNearestBound) {
    struct {
        const char *type, *access, *tabWidth;
        int kinds, limit, width;
    } cases[] = {
        {"99999999999", "255", "100000000", 0xFF & 63, 4, 16},
        {"-99999999999", "-1", "-2147483648", 0, 4, 2},
        {"63", "2147483647", "2147483647", 63, 4, 16},
    };
    for (const auto& c : cases) {
        ini.WriteString("ImportOption", "Type", c.type);
        ini.WriteString("ImportOption", "Access", c.access);
        ini.WriteString("ImportOption", "TabWidth", c.tabWidth);
        EXPECT_FALSE(run([&](TImportOptionForm* f) {
            EXPECT_EQ(ConditionForm->Kinds() & 63, c.kinds) << c.type;
            EXPECT_EQ(ConditionForm->Limit(), c.limit) << c.access;
            EXPECT_TRUE(ConditionForm->AccessLimitItems->button(c.limit)->isChecked()) << c.access;
            EXPECT_EQ(f->TabWidthEdit->value(), c.width) << c.tabWidth;
            return int(QDialog::Rejected);
        }));
    }
    ini.WriteString("ImportOption", "TabWidth", "wide");
    bool shown = false;
    try {
        run([&](TImportOptionForm*) {
            shown = true;
            return int(QDialog::Rejected);
        });
        ADD_FAILURE() << "no error";
    } catch (const TSettingsError& e) {
        EXPECT_EQ(e.Message(),
                  dir.file("morvane.ini") + " [ImportOption] TabWidth: 'wide' is not a valid integer value");
    }
    EXPECT_FALSE(shown);
}
