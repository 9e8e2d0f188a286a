#include "plugins/sample/SampleReport.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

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
    QFont f(QString::fromUtf8("ＭＳ Ｐゴシック"));
    f.setPixelSize(12);  // 9 points on a 96 dpi screen
    setFont(f);
    resize(668, 500);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setFixedHeight(33);
    layout->addWidget(Panel1);
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Close(&C)"), Panel1);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(4, 4, 90, 25);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    BitBtn4 = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Save (&S)"), Panel1);
    BitBtn4->setObjectName("BitBtn4");
    BitBtn4->setGeometry(98, 4, 90, 25);
    connect(BitBtn4, &QPushButton::clicked, this, [this] {
        try {
            BitBtn4Click();
        } catch (const tk::Exception& e) {
            ShowFailure(this, e);
        }
    });
    RichEdit1 = new QTextEdit(this);
    RichEdit1->setObjectName("RichEdit1");
    RichEdit1->setAcceptRichText(true);
    RichEdit1->setLineWrapMode(QTextEdit::NoWrap);
    layout->addWidget(RichEdit1);

    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName("SaveDialog1");
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setDefaultSuffix(QStringLiteral("rtf"));
    SaveDialog1->setNameFilter(QStringLiteral("Rich Text File (*.rtf)"));
    SaveDialog1->selectFile(QStringLiteral("*.rtf"));
    // Overwriting is confirmed by the dialog (its default).
}

void TSampleReport::AddLine(const std::string& text) {
    QTextCursor cursor(RichEdit1->document());
    cursor.movePosition(QTextCursor::End);
    if (!empty_) cursor.insertBlock();
    cursor.insertText(tk::ToQString(text));
    empty_ = false;
}

void TSampleReport::BitBtn4Click() {
    QString name;
    if (saveRunner()) {
        name = saveRunner()(SaveDialog1);
    } else if (SaveDialog1->exec() == QDialog::Accepted && !SaveDialog1->selectedFiles().isEmpty()) {
        name = SaveDialog1->selectedFiles().front();
    }
    if (name.isEmpty()) return;
    const QFileInfo info(name);
    if (info.suffix().isEmpty()) name += QStringLiteral(".rtf");
    if (!info.absoluteDir().exists())
        throw tk::Exception(tk::FromQString(QString::fromUtf8("フォルダがありません: ") + info.absolutePath()));
    SaveToFile(name);
}

void TSampleReport::SaveToFile(const QString& fileName) {
    const std::string rtf = tk::WriteRtf(tk::FromTextDocument(*RichEdit1->document()));
    QFile file(fileName);
    auto fail = [&] { throw tk::Exception(tk::FromQString(fileName + QStringLiteral(": ") + file.errorString())); };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) fail();
    if (!tk::WriteAll(file, rtf)) fail();
    file.close();
    if (file.error() != QFileDevice::NoError) fail();
}

int TSampleReport::ShowModal() { return modalRunner() ? modalRunner()(this) : exec(); }

// --- The listing -------------------------------------------------------------------------------

namespace {

std::string Text(tk::Table* view, const char* field) { return view->FieldByName(field).AsString(); }

void WriteClass(TSampleReport& form, TReportData* data, TReportCondition* condition) {
    tk::Table* classes = data->GetClassNames();
    form.AddLine("\t" + Text(classes, "TYPE") + "\t" + Text(classes, "NAME"));
    tk::Table* members = data->GetClassMembers();
    for (members->First(); !members->Eof(); members->Next())
        if (condition->AcceptRow(members))
            form.AddLine("\t\t" + Text(members, "TYPE") + "\t" + Text(members, "NAME"));
}

void WriteUnit(TSampleReport& form, TReportData* data, TReportCondition* condition) {
    tk::Table* units = data->GetUnits();
    form.AddLine(Text(units, "TYPE") + "\t" + Text(units, "NAME"));
    tk::Table* classes = data->GetClassNames();
    for (classes->First(); !classes->Eof(); classes->Next())
        // The condition is asked first, so a refused row is never compared.
        if (condition->AcceptRow(classes) && Text(classes, "TYPE") != "Unit") WriteClass(form, data, condition);
}

}  // namespace

void WriteSampleListing(TSampleReport& form, TReportData* data, TReportCondition* condition) {
    tk::Table* units = data->GetUnits();
    for (units->First(); !units->Eof(); units->Next())
        if (condition->AcceptRow(units)) WriteUnit(form, data, condition);
}
