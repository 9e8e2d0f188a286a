/*
 * Drives the report dialog with no user present: a callback stands in for the modal loop, receives
 * the open form, acts on its widgets and returns the dialog result. Fake report kinds record what
 * a run hands them, so each test can compare the choices made in the dialog with what reached the
 * kind. Settings go to an ini file in a temporary folder, which the tests read back or fill before
 * opening. The condition form is a global shared by the tests, while the table data, kinds and
 * dialog are built anew for each.
 */
#include "report/ReportForm.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolButton>

#include "report/ReportKinds.h"
#include "report/ReportTestData.h"
#include "store/ConditionForm.h"
#include "store/UnitData.h"
#include "support/TestUtil.h"
#include "toolkit/profile/Profile.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/FormPanel.h"

namespace {

// A kind that records each run: the units, kinds and limit it was given, and whether the
// members view had its display updates off while it ran.
class TFakeKind : public TMorvane {
public:
    // Passing the list to the base class registers the kind, and the list then owns it. The order
    // of construction is therefore the order of the entries in KindBox.
    TFakeKind(TMorvanes* list, const std::string& name, const std::string& description, bool fail = false)
        : TMorvane(list), fail_(fail) {
        name_ = name;
        description_ = description;
    }
    void Run(TReportData* data, TReportCondition* condition) override {
        ++runs;
        units = condition->GetUnitNames();
        kinds = condition->GetKinds();
        limit = condition->GetAccessLimit();
        // Sampled during the run because the dialog turns the updates back on before Execute
        // returns or throws.
        membersQuiet = data->GetClassMembers()->ControlsDisabled();
        // Thrown only after everything is recorded, so a failing run can be examined like a
        // successful one.
        if (fail_) throw tk::Exception("report failed");
    }
    int runs = 0;
    std::vector<std::string> units;
    // -1 tells a kind that never ran from one that was given 0.
    int kinds = -1, limit = -1;
    bool membersQuiet = false;

private:
    bool fail_;
};

// Texts in display order, so comparing the result checks the sorting as well as the content.
std::vector<std::string> Entries(QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
}

class ReportFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ini = dir.file("morvane.ini");
        SetSettingsFileOverride(ini);
        // Created once and kept for later tests, so its kinds and limit may still hold what an
        // earlier test set.
        if (!ConditionForm) ConditionForm = new TConditionForm();
        testutil::FillDeclarations(data, dir.file("Store.DB"), reporttest::TwoUnits());
        first = new TFakeKind(&kinds, "First", "one\r\n");
        second = new TFakeKind(&kinds, "Second", "two\r\n");
        failing = new TFakeKind(&kinds, "Failing", "three\r\n", true);
        form = std::make_unique<TReportForm>(&data);
        form->KindList = &kinds;
    }
    void TearDown() override {
        // The runner is static and its lambda captures locals of the test by reference; left in
        // place, it would outlive them.
        TReportForm::SetModalRunner(nullptr);
        // The form holds pointers to data and kinds, so it goes first.
        form.reset();
        SetSettingsFileOverride("");
    }
    std::string Setting(const char* section, const char* key) {
        // The default "(none)" makes a missing key show up as a mismatch in the comparison.
        return tk::GetPrivateProfileString(section, key, "(none)", 256, ini);
    }
    // Runs the dialog; `press` acts as the user and gives the dialog's result.
    bool Run(std::function<int(TReportForm*)> press) {
        TReportForm::SetModalRunner(std::move(press));
        return form->Execute();
    }

    testutil::TempDir dir;
    std::string ini;
    TUnitData data;
    TMorvanes kinds;
    TFakeKind *first, *second, *failing;
    std::unique_ptr<TReportForm> form;
};

TEST_F(ReportFormTest, OpensWithEveryUnitIncludedAndTheDefaults) {
    bool seen = false;
    EXPECT_FALSE(Run([&](TReportForm* f) {
        // Without this flag, a dialog that returned false without calling the runner would pass
        // with the inner checks skipped.
        seen = true;
        EXPECT_EQ(Entries(f->DstList), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
        EXPECT_EQ(f->SrcList->count(), 0);
        EXPECT_FALSE(f->IncludeBtn->isEnabled());
        EXPECT_FALSE(f->IncAllBtn->isEnabled());
        EXPECT_TRUE(f->ExcludeBtn->isEnabled());
        EXPECT_TRUE(f->ExAllBtn->isEnabled());
        EXPECT_EQ(f->KindBox->count(), 3);
        EXPECT_EQ(f->KindBox->currentIndex(), 0);
        EXPECT_EQ(ConditionForm->Kinds() & AllDeclarationKinds, AllDeclarationKinds);  // all six on
        EXPECT_EQ(ConditionForm->Limit(), alProtected);
        EXPECT_EQ(f->ConditionPanel->HostedForm(), ConditionForm);
        return int(QDialog::Rejected);
    }));
    EXPECT_TRUE(seen);
    EXPECT_EQ(form->ConditionPanel->HostedForm(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(ini));  // Cancel writes nothing
    EXPECT_EQ(first->runs + second->runs + failing->runs, 0);
}

TEST_F(ReportFormTest, MovingUnitsKeepsListsSortedAndMovesTheSelectionOn) {
    Run([&](TReportForm* f) {
        f->ExcAllBtnClick();  // "<<"
        EXPECT_EQ(Entries(f->SrcList), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
        EXPECT_FALSE(f->ExcludeBtn->isEnabled());
        EXPECT_FALSE(f->ExAllBtn->isEnabled());
        // ">" with two entries selected: the entry now at the first one's place is selected.
        f->SrcList->clearSelection();
        f->SrcList->item(0)->setSelected(true);
        f->SrcList->item(2)->setSelected(true);
        f->IncludeBtnClick();
        EXPECT_EQ(Entries(f->SrcList), std::vector<std::string>{"Beta"});
        EXPECT_EQ(Entries(f->DstList), (std::vector<std::string>{"Alpha", "Gamma"}));
        // Alpha left position 0 and Beta moved up into it, so the selection is there and ">" could
        // be pressed again.
        EXPECT_EQ(f->GetFirstSelection(f->SrcList), 0);
        // Double click moves the current entry only.
        f->DstList->setCurrentRow(1);
        f->DstListDblClick();
        EXPECT_EQ(Entries(f->SrcList), (std::vector<std::string>{"Beta", "Gamma"}));
        f->IncAllBtnClick();  // ">>"
        EXPECT_EQ(Entries(f->DstList), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
        EXPECT_FALSE(f->IncludeBtn->isEnabled());
        f->ExcAllBtnClick();
        return int(QDialog::Accepted);  // OK with nothing included runs nothing
    });
    EXPECT_EQ(first->runs, 0);
    EXPECT_FALSE(std::filesystem::exists(ini));
}

TEST_F(ReportFormTest, RunRemembersTheChoicesAndQuietsTheMembersView) {
    EXPECT_TRUE(Run([&](TReportForm* f) {
        f->KindBox->setCurrentIndex(1);
        ConditionForm->SetKinds(dkClass | dkProcFunc);
        ConditionForm->SetLimit(alPublic);
        f->DstList->item(1)->setSelected(true);  // Beta out
        f->ExcludeBtnClick();
        return int(QDialog::Accepted);
    }));
    EXPECT_EQ(second->runs, 1);
    EXPECT_EQ(second->units, (std::vector<std::string>{"Alpha", "Gamma"}));
    EXPECT_EQ(second->kinds, dkClass | dkProcFunc);
    EXPECT_EQ(second->limit, alPublic);
    EXPECT_TRUE(second->membersQuiet);
    EXPECT_FALSE(data.ClassMembers.ControlsDisabled());
    EXPECT_EQ(Setting("Report", "Name"), "Second");
    // The kinds are stored as the decimal value of the bit set: class 2 plus routines 4 gives 6.
    EXPECT_EQ(Setting("ReportCondition", "Type"), "6");
    EXPECT_EQ(Setting("ReportCondition", "Access"), "2");

    // The next opening comes back to these choices, and every unit is included again.
    Run([&](TReportForm* f) {
        EXPECT_EQ(f->KindBox->currentIndex(), 1);
        EXPECT_EQ(ConditionForm->Kinds(), dkClass | dkProcFunc);
        EXPECT_EQ(ConditionForm->Limit(), alPublic);
        EXPECT_EQ(f->DstList->count(), 3);
        return int(QDialog::Rejected);
    });
}

TEST_F(ReportFormTest, FailingReportStillRestoresTheViewAndKeepsTheSettings) {
    try {
        // The kind's exception has to come out of Execute to the caller, with the cleanup checked
        // below done on the way.
        Run([&](TReportForm* f) {
            f->KindBox->setCurrentIndex(2);
            return int(QDialog::Accepted);
        });
        FAIL() << "no failure";
    } catch (const tk::Exception& e) {
        EXPECT_EQ(e.Message(), "report failed");
    }
    EXPECT_EQ(failing->runs, 1);
    EXPECT_TRUE(failing->membersQuiet);
    EXPECT_FALSE(data.ClassMembers.ControlsDisabled());
    // The choice is stored even though the run threw.
    EXPECT_EQ(Setting("Report", "Name"), "Failing");
    EXPECT_EQ(form->ConditionPanel->HostedForm(), nullptr);
}

TEST_F(ReportFormTest, SavedNameSelectsTheLastMatchingKind) {
    // Added after the form was built, so index 3 can be found only if the box is filled from
    // KindList later than that. The list frees the kind.
    new TFakeKind(&kinds, "First", "again\r\n");  // index 3, same name as index 0
    tk::WritePrivateProfileString("Report", "Name", "First", ini);
    Run([&](TReportForm* f) {
        EXPECT_EQ(f->KindBox->currentIndex(), 3);
        return int(QDialog::Rejected);
    });
    tk::WritePrivateProfileString("Report", "Name", "Nothing like it", ini);
    Run([&](TReportForm* f) {
        // The same form stood at index 3 before; an unknown name goes back to the first kind
        // instead of keeping that.
        EXPECT_EQ(f->KindBox->currentIndex(), 0);
        return int(QDialog::Rejected);
    });
}

TEST_F(ReportFormTest, VersionPageShowsTheSelectedKind) {
    Run([&](TReportForm* f) {
        f->Pages->setCurrentIndex(2);
        // The description ends in "\r\n", but the memo gives its line ends back as "\n".
        EXPECT_EQ(f->VersionMemo->toPlainText(), QStringLiteral("one\n"));
        f->KindBox->setCurrentIndex(1);
        // Changing the kind while the page is showing must refresh the text without a page switch.
        EXPECT_EQ(f->VersionMemo->toPlainText(), QStringLiteral("two\n"));
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(form->Pages->currentIndex(), 2);  // the page stays for the next opening
}

}  // namespace
