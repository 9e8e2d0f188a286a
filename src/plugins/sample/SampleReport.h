#pragma once
#include <functional>
#include <memory>
#include <string>

#include <QDialog>
#include <QFont>
#include <QString>

class QFileDialog;
class QFrame;
class QPushButton;
class QTextCursor;
class QTextDocument;
class QTextEdit;
class TReportBatch;
class TReportCondition;
class TReportData;

// The listing's face: the window's font, and the default font of the listing's document.
QFont SampleListingFont();

// The listing being written into a rich-text document, one paragraph per line. The lines
// form one edit of the document, without undo steps: it is laid out (and a window showing it
// updated) once, when Finish ends the edit, rather than after every line.
class TSampleListing {
public:
    explicit TSampleListing(QTextDocument& document);
    ~TSampleListing();
    TSampleListing(const TSampleListing&) = delete;
    TSampleListing& operator=(const TSampleListing&) = delete;
    // Appends one paragraph (CP932 text; TABs kept).
    void AddLine(const std::string& text);
    // Ends the edit the lines since the last Finish make; the document then takes undo steps
    // again. Lines added afterwards start a new edit.
    void Finish();

private:
    QTextDocument& document_;
    std::unique_ptr<QTextCursor> cursor_;  // at the end, inside the open edit
    bool undo_ = true;                     // the document's undo setting before the edit
    bool empty_ = true;                    // no line added yet
};

// A listing document as the bytes of an RTF file.
std::string SampleRtf(const QTextDocument& document);
// Writes `rtf` to `fileName`, replacing what it held; fails with "<file>: <system's reason>".
void WriteSampleRtfFile(const QString& fileName, const std::string& rtf);

// The sample report's window: the listing as rich text, which the user may edit and save
// as an RTF file.
class TSampleReport : public QDialog {
    Q_OBJECT
public:
    explicit TSampleReport(QWidget* parent = nullptr);

    // Appends one paragraph (CP932 text; TABs kept).
    void AddLine(const std::string& text) { listing_->AddLine(text); }
    TSampleListing& Listing() { return *listing_; }
    // The listing's document. Lines go there, not into the editor, until the listing is
    // attached: the editor then shows that document (Save and ShowModal attach it).
    QTextDocument* ListingDocument() const { return listingDocument_; }
    void AttachListing();
    // Attaches the listing and puts the cursor and the view at its first line; ShowModal does
    // this before the window shows.
    void ShowListingFromTop();
    // Asks for a file name and saves the content there as RTF. Cancelling does nothing; a
    // file that cannot be written fails with the system's message and the window stays. The
    // dialog refuses a name in a folder that does not exist and a read-only file, and stays
    // open; a name from a replaced dialog is checked the same way and fails with that text.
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
    QTextDocument* listingDocument_;
    std::unique_ptr<TSampleListing> listing_;  // into listingDocument_
};

// The window of the report being run; null outside a run.
extern TSampleReport* SampleReport;

// Writes the listing: each accepted unit, its accepted classes and interfaces (one TAB) and
// their accepted members (two TABs), each as TYPE, TAB, NAME. `progress`, when given, is told
// the rows of the unit view walked so far and their count.
void WriteSampleListing(TSampleListing& listing, TReportData* data, TReportCondition* condition,
                        const std::function<void(int done, int total)>& progress = {});

// The listing written as an RTF file to the batch object's output path with no window: the
// bytes the window's Save writes for the same table. The file appears only once it is
// complete; one that cannot be written fails with "<file>: <reason>".
void WriteSampleReport(TReportData* data, TReportCondition* condition, TReportBatch& batch);
