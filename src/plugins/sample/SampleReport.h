#pragma once
#include <functional>
#include <string>

#include <QDialog>
#include <QString>

class QFileDialog;
class QFrame;
class QPushButton;
class QTextEdit;
class TReportCondition;
class TReportData;

// The sample report's window: the listing as rich text, which the user may edit and save
// as an RTF file.
class TSampleReport : public QDialog {
    Q_OBJECT
public:
    explicit TSampleReport(QWidget* parent = nullptr);

    // Appends one paragraph (CP932 text; TABs kept).
    void AddLine(const std::string& text);
    // Asks for a file name and saves the content there as RTF. Cancelling does nothing; a
    // file that cannot be written fails with the system's message and the window stays.
    void SaveButtonClick();
    // Saves the content as RTF to `fileName`.
    void SaveToFile(const QString& fileName);

    // How the save dialog is run; tests replace it. Returns the chosen name, or empty when
    // cancelled. nullptr restores the real dialog.
    using TSaveDialogRunner = std::function<QString(QFileDialog* dialog)>;
    static void SetSaveDialogRunner(TSaveDialogRunner runner);
    // How the window is shown modally; tests replace it. nullptr restores exec().
    using TModalRunner = std::function<int(TSampleReport* form)>;
    static void SetModalRunner(TModalRunner runner);
    int ShowModal();

    QFrame* ButtonBar;
    QPushButton* CloseButton;
    QPushButton* SaveButton;
    QTextEdit* ListingEdit;
    QFileDialog* SaveDialog;

private:
    bool empty_ = true;
};

// The window of the report being run; null outside a run.
extern TSampleReport* SampleReport;

// Writes the listing: each accepted unit, its accepted classes and interfaces (one TAB) and
// their accepted members (two TABs), each as TYPE, TAB, NAME.
void WriteSampleListing(TSampleReport& form, TReportData* data, TReportCondition* condition);
