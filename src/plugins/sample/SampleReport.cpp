#include "plugins/sample/SampleReport.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "plugins/sample/ReplacingFile.h"
#include "report/RepDLL.h"
#include "toolkit/Exception.h"
#include "toolkit/dbwidgets/SaveFileDialog.h"
#include "toolkit/io/WriteAll.h"
#include "toolkit/rtf/RtfTextDocument.h"
#include "toolkit/rtf/RtfWriter.h"
#include "toolkit/text/Cp932.h"

TSampleReport* SampleReport = nullptr;

namespace {

TSampleReport::TSaveDialogRunner& saveRunner() {
    static TSampleReport::TSaveDialogRunner runner;
    return runner;
}

TSampleReport::TModalRunner& modalRunner() {
    static TSampleReport::TModalRunner runner;
    return runner;
}

// Exceptions must not cross Qt's event delivery unhandled; the program's application object
// shows them, but a plug-in cannot rely on running under it, so it shows its own box.
void ShowFailure(QWidget* parent, const tk::Exception& e) {
    QMessageBox::critical(parent, QStringLiteral("Sample Report"), tk::ToQString(e.Message()));
}

}  // namespace

void TSampleReport::SetSaveDialogRunner(TSaveDialogRunner runner) { saveRunner() = std::move(runner); }
void TSampleReport::SetModalRunner(TModalRunner runner) { modalRunner() = std::move(runner); }

TSampleReport::TSampleReport(QWidget* parent) : QDialog(parent) {
    setObjectName("SampleReport");
    setWindowTitle(QStringLiteral("Sample Report"));
    setFont(SampleListingFont());
    resize(668, 500);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ButtonBar = new QFrame(this);
    ButtonBar->setObjectName("ButtonBar");
    ButtonBar->setFrameShape(QFrame::NoFrame);
    ButtonBar->setFixedHeight(33);
    layout->addWidget(ButtonBar);
    CloseButton =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Close(&C)"), ButtonBar);
    CloseButton->setObjectName("CloseButton");
    CloseButton->setGeometry(4, 4, 90, 25);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    SaveButton =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Save (&S)"), ButtonBar);
    SaveButton->setObjectName("SaveButton");
    SaveButton->setGeometry(98, 4, 90, 25);
    connect(SaveButton, &QPushButton::clicked, this, [this] {
        try {
            SaveButtonClick();
        } catch (const tk::Exception& e) {
            ShowFailure(this, e);
        }
    });
    ListingEdit = new QTextEdit(this);
    ListingEdit->setObjectName("ListingEdit");
    ListingEdit->setAcceptRichText(true);
    ListingEdit->setLineWrapMode(QTextEdit::NoWrap);
    layout->addWidget(ListingEdit);
    // The listing is written into a document of its own, which the editor takes when the
    // window shows: a document without an editor is not laid out line by line as it grows.
    listingDocument_ = new QTextDocument(this);
    listingDocument_->setDefaultFont(SampleListingFont());
    listing_ = std::make_unique<TSampleListing>(*listingDocument_);

    // Overwriting is confirmed by the dialog; a name in a folder that does not exist and a
    // read-only file are refused by it.
    SaveDialog = new tk::SaveFileDialog(this);
    SaveDialog->setObjectName("SaveDialog");
    SaveDialog->setDefaultSuffix(QStringLiteral("rtf"));
    SaveDialog->setNameFilter(QStringLiteral("Rich Text File (*.rtf)"));
    SaveDialog->selectFile(QStringLiteral("*.rtf"));
}

void TSampleReport::AttachListing() {
    listing_->Finish();
    if (ListingEdit->document() != listingDocument_) ListingEdit->setDocument(listingDocument_);
}

void TSampleReport::ShowListingFromTop() {
    AttachListing();
    ListingEdit->moveCursor(QTextCursor::Start);
    ListingEdit->verticalScrollBar()->setValue(0);
    ListingEdit->horizontalScrollBar()->setValue(0);
}

void TSampleReport::SaveButtonClick() {
    QString name;
    if (saveRunner()) {
        name = saveRunner()(SaveDialog);
    } else if (SaveDialog->exec() == QDialog::Accepted && !SaveDialog->selectedFiles().isEmpty()) {
        name = SaveDialog->selectedFiles().front();
    }
    if (name.isEmpty()) return;
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".rtf");
    const QString problem = tk::SaveTargetProblem(name);
    if (!problem.isEmpty()) throw tk::Exception(tk::FromQString(problem));
    SaveToFile(name);
}

void TSampleReport::SaveToFile(const QString& fileName) {
    AttachListing();
    WriteSampleRtfFile(fileName, SampleRtf(*ListingEdit->document()));
}

int TSampleReport::ShowModal() {
    ShowListingFromTop();
    return modalRunner() ? modalRunner()(this) : exec();
}

// --- The listing -------------------------------------------------------------------------------

// In points, so that the saved RTF carries the size (a pixel size gives a document no size of
// its own, and other readers then take their default).
QFont SampleListingFont() {
    QFont f(QString::fromUtf8("ＭＳ Ｐゴシック"));
    f.setPointSize(9);
    return f;
}

TSampleListing::TSampleListing(QTextDocument& document) : document_(document) {}
TSampleListing::~TSampleListing() { Finish(); }

void TSampleListing::AddLine(const std::string& text) {
    if (!cursor_) {
        undo_ = document_.isUndoRedoEnabled();
        document_.setUndoRedoEnabled(false);
        cursor_ = std::make_unique<QTextCursor>(&document_);
        cursor_->movePosition(QTextCursor::End);
        cursor_->beginEditBlock();
    }
    if (!empty_) cursor_->insertBlock();
    cursor_->insertText(tk::ToQString(text));
    empty_ = false;
}

void TSampleListing::Finish() {
    if (!cursor_) return;
    cursor_->endEditBlock();
    cursor_.reset();
    document_.setUndoRedoEnabled(undo_);
}

std::string SampleRtf(const QTextDocument& document) { return tk::WriteRtf(tk::FromTextDocument(document)); }

void WriteSampleRtfFile(const QString& fileName, const std::string& rtf) {
    QFile file(fileName);
    auto fail = [&] { throw tk::Exception(tk::FromQString(fileName + QStringLiteral(": ") + file.errorString())); };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) fail();
    if (!tk::WriteAll(file, rtf)) fail();
    file.close();
    if (file.error() != QFileDevice::NoError) fail();
}

namespace {

std::string Text(tk::Table* view, const char* field) { return view->FieldByName(field).AsString(); }

void WriteClass(TSampleListing& listing, TReportData* data, TReportCondition* condition) {
    tk::Table* classes = data->GetClassNames();
    listing.AddLine("\t" + Text(classes, "TYPE") + "\t" + Text(classes, "NAME"));
    tk::Table* members = data->GetClassMembers();
    for (members->First(); !members->Eof(); members->Next())
        if (condition->AcceptRow(members))
            listing.AddLine("\t\t" + Text(members, "TYPE") + "\t" + Text(members, "NAME"));
}

void WriteUnit(TSampleListing& listing, TReportData* data, TReportCondition* condition) {
    tk::Table* units = data->GetUnits();
    listing.AddLine(Text(units, "TYPE") + "\t" + Text(units, "NAME"));
    tk::Table* classes = data->GetClassNames();
    for (classes->First(); !classes->Eof(); classes->Next())
        // The condition is asked first, so a refused row is never compared.
        if (condition->AcceptRow(classes) && Text(classes, "TYPE") != "Unit") WriteClass(listing, data, condition);
}

}  // namespace

void WriteSampleListing(TSampleListing& listing, TReportData* data, TReportCondition* condition,
                        const std::function<void(int done, int total)>& progress) {
    tk::Table* units = data->GetUnits();
    const int total = progress ? units->RecordCount() : 0;
    int done = 0;
    if (progress) progress(done, total);
    for (units->First(); !units->Eof(); units->Next()) {
        if (condition->AcceptRow(units)) WriteUnit(listing, data, condition);
        if (progress) progress(++done, total);
    }
}

void WriteSampleReport(TReportData* data, TReportCondition* condition, TReportBatch& batch) {
    // The file is made first, so that a target that cannot be written fails before the walk.
    TReplacingFile file(QFile::decodeName(QByteArray::fromStdString(tk::LocalFileName(batch.GetOutputPath()))),
                        [](const std::string& target, const std::string& reason) { return target + ": " + reason; });
    // The window's document, without the window: the same default font gives the same bytes.
    QTextDocument document;
    document.setDefaultFont(SampleListingFont());
    TSampleListing listing(document);
    WriteSampleListing(listing, data, condition, [&](int done, int total) { batch.Progress("listing", done, total); });
    listing.Finish();
    const std::string rtf = SampleRtf(document);
    file.Write([&](const QString& name) { WriteSampleRtfFile(name, rtf); });
    file.Commit();
    batch.Progress("rtf", 1, 1);
}
