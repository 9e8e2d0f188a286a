/*
 * Checks the text an import summary shows, first through the form's static Heading and Lines,
 * which need no window, then through a shown form with its list, buttons and clipboard. Outcome
 * makes the record of one file and ResultOf adds such records up into a result. The tests hand
 * that result over together with the full list of files asked for, which may be longer than the
 * outcomes. The gap between the two is what the form has to report as files not read.
 */
#include "store/ImportSummaryForm.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

using End = TUnitImport::FileOutcome::End;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The defaults describe a file with no changed declaration, nothing to review and no message, so a
// plainly read file needs only its two numbers.
TUnitImport::FileOutcome Outcome(const char* file, End end, int records, int stored, int changed = 0,
                                 std::vector<std::string> toReview = {}, const char* message = "") {
    TUnitImport::FileOutcome o;
    o.file = file;
    o.end = end;
    o.records = records;
    o.stored = stored;
    o.changed = changed;
    o.toReview = std::move(toReview);
    o.message = message;
    return o;
}

// Totals as the import adds them up from its outcomes.
TUnitImport::Result ResultOf(std::vector<TUnitImport::FileOutcome> outcomes, bool stopped = false,
                             bool cancelled = false) {
    TUnitImport::Result r;
    for (const auto& o : outcomes) {
        // Counts outcomes, not files asked for: 2 in the stopped and cancelled cases, whose texts
        // still say "/ 4" from the file list.
        ++r.files;
        // The comparison adds 1 or 0. A cancelled file is not a failed one, so the cancelled case
        // has 2 outcomes, 0 failures and yet only 1 file read.
        r.failedFiles += o.end == End::Failed;
        r.records += o.records;
        r.stored += o.stored;
        r.changed += o.changed;
        r.toReview += static_cast<long long>(o.toReview.size());
    }
    // Moved only after the loop, which still reads the outcomes.
    r.outcomes = std::move(outcomes);
    r.stopped = stopped;
    r.cancelled = cancelled;
    return r;
}

// Each way an import ends, its heading and lines: totals, then each file, its rows needing
// review beneath it, and the files not read.
TEST(ImportSummary, HeadingAndLinesForEachEnding) {
    // Shared by all cases. The last two have outcomes for a.pas and b.pas only, so c.pas and d.pas
    // must be listed as not read.
    const std::vector<std::string> files = {"/u/a.pas", "/u/b.pas", "/u/c.pas", "/u/d.pas"};
    struct {
        const char* name;
        TUnitImport::Result result;
        QString heading;
        // In the first case the totals are 1200 + 5 + 0 + 2 = 1,207 records, 1100 + 5 + 0 + 1 =
        // 1,106 stored and 3 + 1 = 4 changed. A total of zero is still shown, while a file's own
        // line leaves out zero changes and reviews, and a failed file with nothing stored has no
        // note on records kept.
        QStringList lines;
    } cases[] = {
        {"all read",
         ResultOf({Outcome("/u/a.pas", End::Read, 1200, 1100, 3, {"TFoo.Run", "Limit"}),
                   Outcome("/u/b.pas", End::Read, 5, 5), Outcome("/u/c.pas", End::Read, 0, 0),
                   Outcome("/u/d.pas", End::Read, 2, 1, 1)}),
         U("取込を終えました。"),
         {U("読み込んだファイル: 4 / 4"), U("保存したレコード: 1,106（読み込んだレコード 1,207）"),
          U("宣言が変わった行: 4（コメントがあり要確認になった行 2）"), U("失敗したファイル: 0"),
          U("/u/a.pas: 1,200 レコード、1,100 保存、宣言の変更 3、要確認 2"), U("    要確認: TFoo.Run"),
          U("    要確認: Limit"), U("/u/b.pas: 5 レコード、5 保存"), U("/u/c.pas: 0 レコード、0 保存"),
          U("/u/d.pas: 2 レコード、1 保存、宣言の変更 1")}},
        {"a failure ignored",
         ResultOf({Outcome("/u/a.pas", End::Failed, 2, 2, 0, {}, "Syntax Error near Line 14."),
                   Outcome("/u/b.pas", End::Failed, 0, 0, 0, {}, "File End."), Outcome("/u/c.pas", End::Read, 3, 3),
                   Outcome("/u/d.pas", End::Read, 3, 3)}),
         U("取込を終えました。読み込めなかったファイルがあります。"),
         {U("読み込んだファイル: 2 / 4"), U("保存したレコード: 8（読み込んだレコード 8）"),
          U("宣言が変わった行: 0（コメントがあり要確認になった行 0）"), U("失敗したファイル: 2"),
          U("/u/a.pas: 失敗: Syntax Error near Line 14.（それまでの 2 レコードは保存）"),
          U("/u/b.pas: 失敗: File End."), U("/u/c.pas: 3 レコード、3 保存"), U("/u/d.pas: 3 レコード、3 保存")}},
        {"stopped by Abort",
         ResultOf({Outcome("/u/a.pas", End::Read, 3, 3), Outcome("/u/b.pas", End::Failed, 1, 1, 0, {}, "File End.")},
                  true),
         U("エラーのため取込を途中で終えました。"),
         {U("読み込んだファイル: 1 / 4"), U("保存したレコード: 4（読み込んだレコード 4）"),
          U("宣言が変わった行: 0（コメントがあり要確認になった行 0）"), U("失敗したファイル: 1"),
          U("/u/a.pas: 3 レコード、3 保存"), U("/u/b.pas: 失敗: File End.（それまでの 1 レコードは保存）"),
          U("/u/c.pas: 読み込んでいません"), U("/u/d.pas: 読み込んでいません")}},
        {"cancelled in file 2",
         ResultOf({Outcome("/u/a.pas", End::Read, 3, 3), Outcome("/u/b.pas", End::Cancelled, 2, 2, 0, {}, "Aborted")},
                  true, true),
         U("取込を中止しました（4 ファイルのうち 2 ファイル目まで）。"),
         {U("読み込んだファイル: 1 / 4"), U("保存したレコード: 5（読み込んだレコード 5）"),
          U("宣言が変わった行: 0（コメントがあり要確認になった行 0）"), U("失敗したファイル: 0"),
          U("/u/a.pas: 3 レコード、3 保存"), U("/u/b.pas: 中止（それまでの 2 レコードは保存）"),
          U("/u/c.pas: 読み込んでいません"), U("/u/d.pas: 読み込んでいません")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TImportSummaryForm::Heading(files, c.result), c.heading);
        EXPECT_EQ(TImportSummaryForm::Lines(files, c.result), c.lines);
    }
}

// A long list of rows needing review is cut, and a line tells how many more there are.
TEST(ImportSummary, RowsNeedingReviewBeyondTheLimitAreCounted) {
    std::vector<std::string> rows;
    for (int i = 0; i < TImportSummaryForm::kMaxReviewLines + 5; ++i) rows.push_back("R" + std::to_string(i));
    const std::vector<std::string> files = {"/u/a.pas", "/u/b.pas"};
    // The first file gets kMaxReviewLines + 3 rows and the second the last 2. The limit spans the
    // whole list: counted per file, the second file's rows would still be shown and only 3 be left
    // over instead of 5.
    const auto result = ResultOf({Outcome("/u/a.pas", End::Read, 1000, 1000, 1000, {rows.begin(), rows.end() - 2}),
                                  Outcome("/u/b.pas", End::Read, 2, 2, 2, {rows.end() - 2, rows.end()})});
    const QStringList lines = TImportSummaryForm::Lines(files, result);
    // The colon keeps the files' own lines, which give a bare count, out of this match.
    EXPECT_EQ(lines.filter(U("    要確認: ")).size(), TImportSummaryForm::kMaxReviewLines);
    EXPECT_EQ(lines.last(), U("    ほかに要確認の行 5"));
    // The file's own line keeps its full count even though none of its rows fit under the limit.
    EXPECT_TRUE(lines.contains(U("/u/b.pas: 2 レコード、2 保存、宣言の変更 2、要確認 2")));
}

// The copy button copies every line, heading first; Ctrl+C the selected lines in the list's
// order, or every line when none is selected. A second result replaces the first.
TEST(ImportSummary, CopyButtonAndCtrlCCopyPlainText) {
    TImportSummaryForm form;
    const std::vector<std::string> files = {"/u/a.pas", "/u/b.pas"};
    form.SetResult(files, ResultOf({Outcome("/u/a.pas", End::Read, 9, 9)}));
    // Differs from the first result in every file line, so a leftover or appended line would show
    // in the copied text and in the row count below.
    form.SetResult(files, ResultOf({Outcome("/u/a.pas", End::Read, 3, 3), Outcome("/u/b.pas", End::Read, 4, 4, 1)}));
    form.show();
    QApplication::setActiveWindow(&form);
    // The heading and six lines, each ended by a line feed, the last one too.
    const QString all =
        U("取込を終えました。\n読み込んだファイル: 2 / 2\n保存したレコード: 7（読み込んだレコード 7）\n"
          "宣言が変わった行: 1（コメントがあり要確認になった行 0）\n失敗したファイル: 0\n"
          "/u/a.pas: 3 レコード、3 保存\n/u/b.pas: 4 レコード、4 保存、宣言の変更 1\n");
    QClipboard* clipboard = QApplication::clipboard();

    // A marker put in before each copy, so that text left by an earlier one cannot pass for a new
    // copy.
    clipboard->setText("x");
    QTest::mouseClick(form.CopyButton, Qt::LeftButton);
    EXPECT_EQ(clipboard->text(), all);

    clipboard->setText("x");
    // Relies on no row being selected yet; taking the focus must not select one.
    form.LineList->setFocus();
    QTest::keyClick(form.LineList, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), all);

    // Four totals and two files; the heading is not a row. It must hold before going on, as item()
    // gives null for a row that does not exist.
    ASSERT_EQ(form.LineList->count(), 6);
    // Selected from the bottom up, so copying in the order of selection would put b.pas first and
    // fail.
    form.LineList->item(5)->setSelected(true);
    form.LineList->item(1)->setSelected(true);
    clipboard->setText("x");
    QTest::keyClick(form.LineList, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(),
              U("保存したレコード: 7（読み込んだレコード 7）\n/u/b.pas: 4 レコード、4 保存、宣言の変更 1\n"));
    // With the focus on a button the shortcut still copies.
    form.CloseButton->setFocus();
    // Rows 1 and 5 are still selected, so the same two lines are expected, now with the key sent
    // to the button and not to the list.
    clipboard->setText("x");
    QTest::keyClick(form.CloseButton, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), form.SelectedText());
}

}  // namespace
