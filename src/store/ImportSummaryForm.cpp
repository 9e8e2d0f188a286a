/*
 * Turns the result of an import into readable lines and shows them in one reusable window. Heading
 * and Lines build the text from the file list and the result alone, and SetResult puts it into the
 * widgets. The copy functions read the widgets back rather than the result, so the clipboard gets
 * what the window shows. ShowImportSummary keeps the window in a static QPointer, which the
 * failure variant and ImportSummaryWindow share.
 */
#include "store/ImportSummaryForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "toolkit/text/Cp932.h"

namespace {

using End = TUnitImport::FileOutcome::End;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Grouped the English way whatever the user's locale is: 12345 becomes 12,345.
QString Count(long long n) { return QLocale(QLocale::English).toString(n); }

// "(the N records before it are stored)" after a file that ended early, when it stored any.
QString KeptBefore(int stored) {
    return stored > 0 ? U("（それまでの %1 レコードは保存）").arg(Count(stored)) : QString();
}

// A QPointer turns null by itself when the window is deleted, for example together with its
// parent, so no dangling pointer is left here.
QPointer<TImportSummaryForm>& summaryWindow() {
    static QPointer<TImportSummaryForm> window;
    return window;
}

}  // namespace

TImportSummaryForm::TImportSummaryForm(QWidget* parent) : QDialog(parent) {
    setObjectName("ImportSummaryForm");
    setWindowTitle(U("ユニット取込の結果"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    QFont f(U("ＭＳ Ｐゴシック"));
    f.setPixelSize(12);
    setFont(f);
    resize(560, 340);

    HeadingLabel = new QLabel(this);
    HeadingLabel->setObjectName("HeadingLabel");
    HeadingLabel->setWordWrap(true);
    LineList = new QListWidget(this);
    LineList->setObjectName("LineList");
    LineList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Long lines (full paths, messages) scroll rather than lose their ends.
    LineList->setTextElideMode(Qt::ElideNone);
    LineList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    CopyButton = new QPushButton(U("コピー(&C)"), this);
    CopyButton->setObjectName("CopyButton");
    CloseButton = new QPushButton(U("閉じる"), this);
    CloseButton->setObjectName("CloseButton");
    CloseButton->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CopyButton);
    buttons->addStretch(1);
    buttons->addWidget(CloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(HeadingLabel);
    layout->addWidget(LineList, 1);
    layout->addLayout(buttons);

    connect(CopyButton, &QPushButton::clicked, this, [this] { CopyAll(); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::close);
    // Ctrl+C anywhere in the window; the list would otherwise copy only its current line.
    auto* copy = new QAction(this);
    copy->setObjectName("CopyAction");
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WindowShortcut);
    connect(copy, &QAction::triggered, this, [this] { CopySelection(); });
    addAction(copy);
}

QString TImportSummaryForm::Heading(const std::vector<std::string>& files, const TUnitImport::Result& result) {
    // The first case that applies wins: an import cancelled after a file had failed is reported as
    // cancelled, and the failure shows only in the lines.
    if (result.cancelled)
        return U("取込を中止しました（%1 ファイルのうち %2 ファイル目まで）。")
            .arg(Count(static_cast<long long>(files.size())), Count(result.files));
    if (result.stopped) return U("エラーのため取込を途中で終えました。");
    if (result.failedFiles > 0) return U("取込を終えました。読み込めなかったファイルがあります。");
    return U("取込を終えました。");
}

QStringList TImportSummaryForm::Lines(const std::vector<std::string>& files, const TUnitImport::Result& result) {
    QStringList lines;
    long long read = 0;
    // Counts only the outcomes that ended as Read, since failed and cancelled files have an
    // outcome too. With three files given, one read and one failed, the line says 1 / 3.
    for (const TUnitImport::FileOutcome& o : result.outcomes) read += o.end == End::Read;
    lines << U("読み込んだファイル: %1 / %2").arg(Count(read), Count(static_cast<long long>(files.size())))
          << U("保存したレコード: %1（読み込んだレコード %2）").arg(Count(result.stored), Count(result.records))
          << U("宣言が変わった行: %1（コメントがあり要確認になった行 %2）")
                 .arg(Count(result.changed), Count(result.toReview))
          << U("失敗したファイル: %1").arg(Count(result.failedFiles));

    int named = 0;
    for (const TUnitImport::FileOutcome& o : result.outcomes) {
        const QString file = tk::ToQString(o.file);
        switch (o.end) {
        case End::Read: {
            // One arg call with several texts replaces all places in one pass, so a %2 inside a
            // file path stays as it is. The later parts are formatted on their own and then
            // appended for the same reason.
            QString line = U("%1: %2 レコード、%3 保存").arg(file, Count(o.records), Count(o.stored));
            if (o.changed > 0) line += U("、宣言の変更 %1").arg(Count(o.changed));
            if (!o.toReview.empty()) line += U("、要確認 %1").arg(Count(static_cast<long long>(o.toReview.size())));
            lines << line;
            break;
        }
        case End::Failed: lines << U("%1: 失敗: %2").arg(file, tk::ToQString(o.message)) + KeptBefore(o.stored); break;
        case End::Cancelled: lines << U("%1: 中止").arg(file) + KeptBefore(o.stored); break;
        }
        // Stands after the switch, so rows are named for failed and cancelled files as well. The
        // count runs over all files, and the break leaves only this inner loop: later files still
        // get their own line.
        for (const std::string& row : o.toReview) {
            if (named == kMaxReviewLines) break;
            ++named;
            lines << U("    要確認: %1").arg(tk::ToQString(row));
        }
    }
    // With 1200 rows to review and 1000 named above, this line says 200.
    if (result.toReview > named) lines << U("    ほかに要確認の行 %1").arg(Count(result.toReview - named));
    // Takes the outcomes as matching the first entries of files one for one: with five files and
    // three outcomes, files[3] and files[4] are listed as not read.
    for (size_t i = result.outcomes.size(); i < files.size(); ++i)
        lines << U("%1: 読み込んでいません").arg(tk::ToQString(files[i]));
    return lines;
}

void TImportSummaryForm::SetResult(const std::vector<std::string>& files, const TUnitImport::Result& result) {
    HeadingLabel->setText(Heading(files, result));
    LineList->clear();
    LineList->addItems(Lines(files, result));
}

QString TImportSummaryForm::Text() const {
    QStringList all{HeadingLabel->text()};
    for (int i = 0; i < LineList->count(); ++i) all << LineList->item(i)->text();
    return all.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString TImportSummaryForm::SelectedText() const {
    QStringList chosen;
    // In the list's order, whatever order the lines were selected in.
    for (int i = 0; i < LineList->count(); ++i)
        if (LineList->item(i)->isSelected()) chosen << LineList->item(i)->text();
    // Without a selection the text has no line break either, and CopySelection takes the empty
    // string as the sign to copy everything.
    return chosen.isEmpty() ? QString() : chosen.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void TImportSummaryForm::CopyAll() { QApplication::clipboard()->setText(Text()); }

void TImportSummaryForm::CopySelection() {
    const QString selected = SelectedText();
    QApplication::clipboard()->setText(selected.isEmpty() ? Text() : selected);
}

TImportSummaryForm* ShowImportSummary(const std::vector<std::string>& files, const TUnitImport::Result& result,
                                      QWidget* parent) {
    QPointer<TImportSummaryForm>& window = summaryWindow();
    // Closing only hides the window, so it is used again while the parent stays the same. For
    // another parent the old window is deleted first, which keeps it to one; deleting null does
    // nothing.
    if (!window || window->parentWidget() != parent) {
        delete window.data();
        window = new TImportSummaryForm(parent);
    }
    window->SetResult(files, result);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

TImportSummaryForm* ShowImportSummaryAfterFailure(const std::vector<std::string>& files,
                                                  const TUnitImport::Result& result, QWidget* parent) {
    if (!result.outcomes.empty()) return ShowImportSummary(files, result, parent);
    // The window is only hidden here: ImportSummaryWindow still returns it, and a later import can
    // fill it again.
    if (summaryWindow()) summaryWindow()->close();
    return nullptr;
}

TImportSummaryForm* ImportSummaryWindow() { return summaryWindow(); }
