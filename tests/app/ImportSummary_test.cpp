/*
 * Drives the main window's import from its menu handler to the summary window, on unit files
 * written to a temporary directory. The fixture starts the program on a database there and answers
 * message boxes with Ignore, while import() makes the file dialog return a given list. Tests then
 * compare the stored rows with the summary's text. The progress window's clock callback lets a
 * test act in the middle of an import.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "app/MainForm.h"
#include "app/Startup.h"
#include "store/AbortForm.h"
#include "store/ImportSummaryForm.h"
#include "store/UnitData.h"
#include "support/TestUtil.h"
#include "toolkit/db/Table.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/IdleHandler.h"
#include "widgets/MessageBoxes.h"

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// A unit with `consts` constants and a routine Run<name>.
std::string UnitText(const std::string& name, int consts, const std::string& params = "") {
    std::string s = "unit " + name + ";\r\ninterface\r\nconst\r\n";
    // Each constant becomes one record, as do the unit and the routine, so 4 constants give 6
    // records and 2 give 4.
    for (int i = 0; i < consts; ++i) s += "  C" + std::to_string(i) + " = " + std::to_string(i) + ";\r\n";
    // Changing `params` alone keeps the routine's name but alters its declaration, which makes a
    // second import report a changed row.
    return s + "procedure Run" + name + params + ";\r\nimplementation\r\nend.\r\n";
}

// The window's import, with its progress window, question box and summary.
class ImportSummaryTest : public ::testing::Test {
protected:
    // The settings file and message handler are replaced before StartProgram, so they already
    // apply while the program starts.
    void SetUp() override {
        SetSettingsFileOverride(dir.file("morvane.ini"));
        SetMessageDlgHandler([this](TMsgKind, const QString& text, TMsgButtons) {
            questions.push_back(text);
            return int(mrIgnore);
        });
        StartProgram({});
        MainForm->show();
        QApplication::setActiveWindow(MainForm);
        UnitData->OpenDatabase(dir.file("UnitData.DB"), false);
        RunIdle();
    }
    void TearDown() override {
        // The clock goes first: a test's callback refers to locals of the test body, which no
        // longer exist here, even after a failed ASSERT.
        GetAbortForm()->SetClock(nullptr);
        EndProgram();
        TMainForm::SetUnitFileDialog(nullptr);
        SetMessageDlgHandler(nullptr);
        SetSettingsFileOverride("");
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = dir.file(name + ".pas");
        testutil::WriteFile(path, text);
        return path;
    }
    void import(const std::vector<std::string>& files) {
        // Captures the list by value because the dialog callback stays installed after this method
        // returns.
        TMainForm::SetUnitFileDialog([files](QWidget*, std::vector<std::string>& chosen) {
            chosen = files;
            return true;
        });
        MainForm->ImportMenuClick();
        RunIdle();
    }
    // Moves the table's cursor through every record and leaves it on the last, so locate again
    // before editing.
    int rowsOf(const std::string& unit) {
        int n = 0;
        tk::Table& d = UnitData->Declarations;
        for (int i = 0; i < d.RecordCount(); ++i) {
            d.MoveTo(i);
            n += d.FieldByName("UNIT").AsString() == unit;
        }
        return n;
    }
    // Returns an empty list when there is no summary window.
    QStringList summaryLines() {
        QStringList lines;
        TImportSummaryForm* s = ImportSummaryWindow();
        for (int i = 0; s && i < s->LineList->count(); ++i) lines << s->LineList->item(i)->text();
        return lines;
    }

    testutil::TempDir dir;
    std::vector<QString> questions;
};

// Cancel pressed during file 2 of 4 (as the count line shows) ends the whole import: no question,
// files 3 and 4 untouched, files 1 and 2 up to the cancel stored, and the summary says so.
TEST_F(ImportSummaryTest, CancelDuringTheSecondOfFourFilesEndsTheImport) {
    std::vector<std::string> files;
    for (int i = 1; i <= 4; ++i) files.push_back(write("U" + std::to_string(i), UnitText("U" + std::to_string(i), 4)));
    TAbortForm* progress = GetAbortForm();
    long long now = 0;
    int stepsInFile2 = 0;
    progress->SetClock([&] {
        // "1 / 4 " means one file is finished, so only steps of file 2 are counted. The third one
        // clicks Cancel from inside the running import; a further step would raise the count to 4
        // and fail the check below.
        if (progress->CountLabel->text().startsWith(QStringLiteral("1 / 4 ")) && ++stepsInFile2 == 3)
            QTest::mouseClick(progress->CancelBtn, Qt::LeftButton);
        return now += TAbortForm::RepaintIntervalMs;  // every step repaints
    });
    import(files);

    EXPECT_EQ(stepsInFile2, 3);
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(rowsOf("U1"), 6);  // the unit, four constants, the routine
    EXPECT_EQ(rowsOf("U2"), 3);
    EXPECT_EQ(rowsOf("U3") + rowsOf("U4"), 0);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(MainForm->isEnabled());
    TImportSummaryForm* summary = ImportSummaryWindow();
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->isVisible());
    EXPECT_EQ(summary->HeadingLabel->text(), U("取込を中止しました（4 ファイルのうち 2 ファイル目まで）。"));
    const QStringList lines = summaryLines();
    // Six records from U1 plus three from U2 make 9.
    EXPECT_TRUE(lines.contains(U("保存したレコード: 9（読み込んだレコード 9）"))) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QString::fromStdString(files[1]) + U(": 中止（それまでの 3 レコードは保存）")));
    EXPECT_TRUE(lines.contains(QString::fromStdString(files[3]) + U(": 読み込んでいません")));

    // The next import starts afresh: the cancel is forgotten, and the summary window is reused.
    progress->SetClock(nullptr);
    import({files[2]});
    EXPECT_EQ(rowsOf("U3"), 6);
    EXPECT_EQ(ImportSummaryWindow(), summary);
    EXPECT_EQ(summary->HeadingLabel->text(), U("取込を終えました。"));
}

// After an import with a failing file (Ignore) and a changed declaration whose comment the user
// wrote, the summary names both, and its copy button copies what it shows.
TEST_F(ImportSummaryTest, SummaryNamesFailuresAndRowsNeedingReview) {
    const std::string alpha = write("Alpha", UnitText("Alpha", 2));
    import({alpha});
    // Edit works on the current record, so the routine must be located first; its class is empty
    // because it is a top-level routine.
    ASSERT_TRUE(UnitData->Declarations.Locate("NAME;UNIT;CLASS", {"RunAlpha", "Alpha", ""}, tk::loCaseInsensitive));
    UnitData->Declarations.Edit();
    UnitData->Declarations.FieldByName("COMMENT").SetAsString("starts it");
    UnitData->Declarations.Post();

    const std::string broken = write("Broken", "unit Broken;\r\ninterface\r\nconst\r\n  A = 1;\r\n  = 3;\r\n");
    // Overwrites the same path; of the 4 records only RunAlpha differs, and its comment makes it
    // need review.
    write("Alpha", UnitText("Alpha", 2, "(A: Integer)"));
    import({broken, alpha});
    ASSERT_EQ(questions.size(), 1u);  // the failing file's question, answered Ignore
    TImportSummaryForm* summary = ImportSummaryWindow();
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->HeadingLabel->text(), U("取込を終えました。読み込めなかったファイルがあります。"));
    // Totals come first, then the files in import order. The 6 saved records are 2 from Broken and
    // 4 from Alpha.
    const QStringList expected = {
        U("読み込んだファイル: 1 / 2"),
        U("保存したレコード: 6（読み込んだレコード 6）"),
        U("宣言が変わった行: 1（コメントがあり要確認になった行 1）"),
        U("失敗したファイル: 1"),
        QString::fromStdString(broken) + U(": 失敗: Syntax Error near Line 5.（それまでの 2 レコードは保存）"),
        QString::fromStdString(alpha) + U(": 4 レコード、4 保存、宣言の変更 1、要確認 1"),
        U("    要確認: RunAlpha"),
    };
    EXPECT_EQ(summaryLines(), expected);

    // Emptied first, so the text compared below can only come from the button.
    QApplication::clipboard()->clear();
    QTest::mouseClick(summary->CopyButton, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), summary->HeadingLabel->text() + '\n' + expected.join('\n') + '\n');
}

}  // namespace
