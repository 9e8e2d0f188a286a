#include "plugins/sample/SampleReport.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "plugins/bandora/ReplacingFile.h"
#include "report/RepDLL.h"
#include "toolkit/Exception.h"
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
    listing_ = std::make_unique<TSampleListing>(*ListingEdit->document());

    SaveDialog = new QFileDialog(this);
    SaveDialog->setObjectName("SaveDialog");
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    SaveDialog->setDefaultSuffix(QStringLiteral("rtf"));
    SaveDialog->setNameFilter(QStringLiteral("Rich Text File (*.rtf)"));
    SaveDialog->selectFile(QStringLiteral("*.rtf"));
    // Overwriting is confirmed by the dialog (its default).
}

void TSampleReport::SaveButtonClick() {
    QString name;
    if (saveRunner()) {
        name = saveRunner()(SaveDialog);
    } else if (SaveDialog->exec() == QDialog::Accepted && !SaveDialog->selectedFiles().isEmpty()) {
        name = SaveDialog->selectedFiles().front();
    }
    if (name.isEmpty()) return;
    const QFileInfo info(name);
    if (info.suffix().isEmpty()) name += QStringLiteral(".rtf");
    if (!info.absoluteDir().exists())
        throw tk::Exception(tk::FromQString(QString::fromUtf8("フォルダがありません: ") + info.absolutePath()));
    SaveToFile(name);
}

void TSampleReport::SaveToFile(const QString& fileName) {
    WriteSampleRtfFile(fileName, SampleRtf(*ListingEdit->document()));
}

int TSampleReport::ShowModal() { return modalRunner() ? modalRunner()(this) : exec(); }

// --- The listing -------------------------------------------------------------------------------

QFont SampleListingFont() {
    QFont f(QString::fromUtf8("ＭＳ Ｐゴシック"));
    f.setPixelSize(12);  // 9 points on a 96 dpi screen
    return f;
}

void TSampleListing::AddLine(const std::string& text) {
    QTextCursor cursor(&document_);
    cursor.movePosition(QTextCursor::End);
    if (!empty_) cursor.insertBlock();
    cursor.insertText(tk::ToQString(text));
    empty_ = false;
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
    const std::string rtf = SampleRtf(document);
    file.Write([&](const QString& name) { WriteSampleRtfFile(name, rtf); });
    file.Commit();
    batch.Progress("rtf", 1, 1);
}
