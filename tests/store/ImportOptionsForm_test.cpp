#include "store/ImportOptionsForm.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <filesystem>

#include "parser/UnitParser.h"
#include "store/ConditionForm.h"
#include "store/UnitData.h"
#include "store/UnitImport.h"
#include "support/TestUtil.h"
#include "toolkit/text/Cp932.h"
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
    // A stored `text` that is no integer stops the dialog before it opens, naming file,
    // section and key.
    void ExpectRefused(const char* key, const char* text) {
        ini.WriteString("ImportOption", key, text);
        bool shown = false;
        try {
            run([&](TImportOptionForm*) {
                shown = true;
                return int(QDialog::Rejected);
            });
            ADD_FAILURE() << "no error";
        } catch (const TSettingsError& e) {
            EXPECT_EQ(e.Message(), dir.file("morvane.ini") + " [ImportOption] " + key + ": '" + text +
                                       tk::Utf8ToCp932("' は正しい整数ではありません"));
        }
        EXPECT_FALSE(shown);
    }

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
    for (const char* key : {"Type", "Access", "TabConversion", "TabWidth", "Dialect"})
        EXPECT_EQ(value(key), "<none>") << key;
}

TEST_F(ImportOptionTest, OkWithoutASectionWritesTheShownDefaults) {
    EXPECT_TRUE(run([](TImportOptionForm* f) {
        EXPECT_EQ(ConditionForm->Kinds() & 63, 63);
        EXPECT_EQ(ConditionForm->Limit(), 3);  // what the import keeps: down to protected
        EXPECT_FALSE(f->TabConversionCheck->isChecked());
        EXPECT_EQ(f->TabWidthEdit->value(), 8);
        EXPECT_EQ(f->DialectCombo->currentIndex(), 0);
        return int(QDialog::Accepted);
    }));
    // An absent "Type" reads as -1 and goes back as -256 plus the kinds: all six still admitted.
    const int type = std::stoi(value("Type"));
    EXPECT_EQ(type & ~0xFF, -256);
    EXPECT_EQ(type & 63, 63);
    EXPECT_EQ(value("Access"), "3");
    EXPECT_EQ(value("TabConversion"), "0");
    EXPECT_EQ(value("TabWidth"), "8");
    EXPECT_EQ(value("Dialect"), "0");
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

// The grammar choice sits on the format page, wide enough for its longer entry and inside the
// page whatever the font.
TEST_F(ImportOptionTest, DialectChoiceOnTheFormatPage) {
    EXPECT_EQ(form->DialectLabel->text(), QString::fromUtf8("構文"));
    EXPECT_EQ(form->DialectLabel->buddy(), form->DialectCombo);
    ASSERT_EQ(form->DialectCombo->count(), 2);
    EXPECT_EQ(form->DialectCombo->itemText(0), QString::fromUtf8("標準"));
    EXPECT_EQ(form->DialectCombo->itemText(1), QString::fromUtf8("拡張 (Delphi 2009 以降 / Free Pascal)"));
    EXPECT_EQ(form->DialectCombo->parentWidget(), form->FormatPage);
    EXPECT_GE(form->DialectCombo->width(), form->DialectCombo->sizeHint().width());
    form->Pages->setCurrentWidget(form->FormatPage);
    form->show();
    const QRect page = form->FormatPage->rect();
    for (QWidget* w : std::initializer_list<QWidget*>{form->DialectLabel, form->DialectCombo, form->TabWidthEdit}) {
        EXPECT_TRUE(page.contains(w->geometry())) << w->objectName().toStdString();
    }
    // Below the tab width line and the hidden comment option, not over them.
    EXPECT_GE(form->DialectLabel->y(), form->CommentAfterBlankLineCheck->geometry().bottom());
    EXPECT_GT(form->DialectCombo->y(), form->DialectLabel->geometry().bottom());
    EXPECT_TRUE(QRect(QPoint(0, 0), form->size()).contains(form->CancelButton->geometry()));
    form->hide();
}

// "Dialect" is the entry's index: loaded (beyond 0..1 as the nearest bound, as the import
// reads it), and saved on OK; a value that is no integer stops the dialog before it opens.
TEST_F(ImportOptionTest, DialectLoadsAndSaves) {
    struct {
        const char* stored;  // nullptr: no key
        int shown, picked;
        const char* written;
    } cases[] = {
        {nullptr, 0, 1, "1"}, {"1", 1, 0, "0"}, {"0", 0, 0, "0"}, {"7", 1, 1, "1"}, {"-1", 0, 1, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "no key");
        std::filesystem::remove(dir.file("morvane.ini"));
        if (c.stored) ini.WriteString("ImportOption", "Dialect", c.stored);
        EXPECT_TRUE(run([&](TImportOptionForm* f) {
            EXPECT_EQ(f->DialectCombo->currentIndex(), c.shown);
            f->DialectCombo->setCurrentIndex(c.picked);
            return int(QDialog::Accepted);
        }));
        EXPECT_EQ(value("Dialect"), c.written);
    }
    // Cancel leaves the stored value as it was.
    EXPECT_FALSE(run([](TImportOptionForm* f) {
        f->DialectCombo->setCurrentIndex(0);
        return int(QDialog::Rejected);
    }));
    EXPECT_EQ(value("Dialect"), "1");

    ExpectRefused("Dialect", "modern");
}

// The dialog shows the access limit the import applies: its own default when nothing is
// stored, the stored value otherwise. OK without a change leaves the import keeping what it
// kept; Cancel writes nothing.
TEST_F(ImportOptionTest, TheAccessLimitShownIsTheOneTheImportApplies) {
    struct {
        const char* stored;  // nullptr: no key
        int shown;
        bool ok;
        const char* written;  // "<none>": not written
    } cases[] = {
        {nullptr, 3, true, "3"}, {nullptr, 3, false, "<none>"}, {"4", 4, true, "4"},
        {"1", 1, false, "1"},    {"0", 0, true, "0"},
    };
    testutil::WriteFile(dir.file("alpha.pas"),
                        "unit Alpha;\r\ninterface\r\ntype\r\n  TFoo = class\r\n  private\r\n    FA: Integer;\r\n"
                        "  protected\r\n    FB: Integer;\r\n  public\r\n    FC: Integer;\r\n  published\r\n"
                        "    property P: Integer read FA;\r\n  end;\r\nimplementation\r\nend.\r\n");
    // The rows an import keeps of that unit, into a table of its own.
    auto kept = [&](const std::string& table) {
        TUnitData data;
        data.OpenDatabase(dir.file(table), false);
        TUnitParser parser;
        TUnitImport(&data, &parser, &ini).Import({dir.file("alpha.pas")});
        return data.Declarations.RecordCount();
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "no key") + (c.ok ? " OK" : " Cancel"));
        std::filesystem::remove(dir.file("morvane.ini"));
        if (c.stored) ini.WriteString("ImportOption", "Access", c.stored);
        const int before = kept("before" + std::to_string(n) + ".DB");
        EXPECT_EQ(run([&](TImportOptionForm*) {
                      EXPECT_EQ(ConditionForm->Limit(), c.shown);
                      EXPECT_TRUE(ConditionForm->AccessLimitItems->button(c.shown)->isChecked());
                      return int(c.ok ? QDialog::Accepted : QDialog::Rejected);
                  }),
                  c.ok);
        EXPECT_EQ(value("Access"), c.written);
        EXPECT_EQ(kept("after" + std::to_string(n++) + ".DB"), before);
    }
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
    ExpectRefused("TabWidth", "wide");
}
