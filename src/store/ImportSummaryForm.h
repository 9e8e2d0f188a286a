#pragma once
#include <string>
#include <vector>

#include <QDialog>
#include <QStringList>

#include "store/UnitImport.h"

class QLabel;
class QListWidget;
class QPushButton;

// What an import of the main window did, shown when it ends: a heading (how the import ended)
// and a list of lines, the totals first (files read, records stored, rows whose declaration
// changed and of them those now needing review, files that failed), then one line per file
// with its counts or its message, the rows needing review beneath it, and the files left
// unread after a cancel or a stop. The window is not modal: the user may keep it beside the
// lists while looking at the rows it names. The lines are copied as plain text by the copy
// button (all of them) and by Ctrl+C (the selected ones, or all when none is selected).
class TImportSummaryForm : public QDialog {
    Q_OBJECT
public:
    explicit TImportSummaryForm(QWidget* parent = nullptr);

    // Fills the window with the outcome of importing `files` (the list given to the import).
    void SetResult(const std::vector<std::string>& files, const TUnitImport::Result& result);

    // The heading and the lines for an outcome, as SetResult shows them.
    static QString Heading(const std::vector<std::string>& files, const TUnitImport::Result& result);
    static QStringList Lines(const std::vector<std::string>& files, const TUnitImport::Result& result);
    // At most this many rows needing review are named; a line tells how many more there are.
    static constexpr int kMaxReviewLines = 1000;

    // What a copy puts on the clipboard: the heading and every line, or only the selected lines.
    QString Text() const;
    QString SelectedText() const;
    void CopyAll();
    void CopySelection();  // Ctrl+C: the selected lines, or all of them when none is selected

    QLabel* HeadingLabel;
    QListWidget* LineList;
    QPushButton* CopyButton;
    QPushButton* CloseButton;
};

// Shows the summary of an import in the one summary window of `parent` (made on first use and
// reused by later imports), raised and active. Returns the window.
TImportSummaryForm* ShowImportSummary(const std::vector<std::string>& files, const TUnitImport::Result& result,
                                      QWidget* parent);
// The same for an import that ended by propagating a failure (Import's LastResult): shown when
// the import got to a file; otherwise the summary window of an earlier import is closed, since
// it would be taken for this one's. Returns the window shown, or nullptr.
TImportSummaryForm* ShowImportSummaryAfterFailure(const std::vector<std::string>& files,
                                                  const TUnitImport::Result& result, QWidget* parent);
// The summary window last shown, or nullptr when there is none (never shown, or closed with
// its parent).
TImportSummaryForm* ImportSummaryWindow();
