/*
 * Writes a WinHelp project from the report data: two bitmaps, the project file, the RTF topics,
 * the contents and the ID map. The dialog, windowless and batch runs all end in WriteFiles, which
 * writes the small files whole, opens the three long ones, filters the shared views and lets
 * WriteProject walk them. The topic writers read the current rows of those views, so the order of
 * the walks matters. THelpOutputFile gathers bytes and throws when they can't be written. On
 * success and failure alike the views get their usual filters back and the files are closed.
 */
#include "helpproject/HelpProject.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>

#include "helpproject/HelpBitmaps.h"
#include "helpproject/HelpProjectOptionsForm.h"
#include "helpproject/HelpText.h"
#include "report/ReportDataBody.h"
#include "toolkit/Exception.h"
#include "toolkit/io/WriteAll.h"
#include "toolkit/text/Cp932.h"

using namespace helptext;

// --- Output files ------------------------------------------------------------------------

namespace {

using tk::WriteAll;

// Gathered bytes go to disk once they reach this size. A longer single text isn't split but goes
// out with the rest.
constexpr std::size_t kBufferSize = 64 * 1024;

}  // namespace

THelpOutputFile::THelpOutputFile() = default;
THelpOutputFile::~THelpOutputFile() { Abandon(); }

bool THelpOutputFile::IsOpen() const { return out_ != nullptr; }

// The reason is read before the file object is destroyed. Clearing both members leaves the object
// closed, so a later Abandon or the destructor doesn't try the failed write again.
void THelpOutputFile::Fail(const char* what) {
    const std::string reason = tk::FromQString(out_->errorString());
    buffer_.clear();
    out_.reset();
    throw tk::Exception(fileName_ + tk::Utf8ToCp932(what) + reason);
}

// Ends a file still open in this object first, then creates the new one or empties an existing
// one. The file is opened unbuffered because buffer_ does the gathering, so a failed write shows
// up at once.
void THelpOutputFile::Create(const std::string& fileName) {
    Abandon();
    fileName_ = fileName;
    const std::string local = tk::LocalFileName(fileName);
    out_ = std::make_unique<QFile>(QFile::decodeName(QByteArray(local.data(), static_cast<qsizetype>(local.size()))));
    if (!out_->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) Fail(" を作成できません: ");
}

// Success may only mean that the bytes are in the buffer. A failure to write them can surface in a
// later Write or in Close.
void THelpOutputFile::Write(const std::string& bytes) {
    if (!IsOpen()) throw tk::Exception(fileName_ + tk::Utf8ToCp932(" に書き込めません: ファイルが開いていません"));
    buffer_ += bytes;
    if (buffer_.size() >= kBufferSize) {
        if (!WriteAll(*out_, buffer_)) Fail(" に書き込めません: ");
        buffer_.clear();
    }
}

// Must be called for a file to count as written: the destructor goes through Abandon, which
// reports no failure. Calling it on a closed file does nothing.
void THelpOutputFile::Close() {
    if (!IsOpen()) return;
    if (!WriteAll(*out_, buffer_)) Fail(" に書き込めません: ");
    buffer_.clear();
    // Closing can fail too (a network folder reports a lost write only here).
    out_->close();
    if (out_->error() != QFileDevice::NoError) Fail(" に書き込めません: ");
    out_.reset();
}

// Never reports a failed write, as it serves the destructor and the clean-up after errors. It may
// be called repeatedly: without an open file it only empties the buffer.
void THelpOutputFile::Abandon() {
    // What was written so far stays in the file, as far as it can be written.
    if (IsOpen()) WriteAll(*out_, buffer_);
    buffer_.clear();
    out_.reset();
}

void WriteWholeFile(const std::string& fileName, const std::string& bytes) {
    THelpOutputFile file;
    file.Create(fileName);
    file.Write(bytes);
    file.Close();
}

// Folder keeps its trailing separator, so the bitmap names can be appended directly, and is empty
// for a bare file name. The last dot is sought in the file part alone, so a dot in a folder name
// cuts nothing: my.app.hpj gives the base name my.app.
THelpFileNames THelpFileNames::Of(const std::string& projectFile) {
    THelpFileNames n;
    const auto sep = tk::LastPathSeparator(projectFile);
    n.Folder = sep == std::string::npos ? std::string() : projectFile.substr(0, sep + 1);
    const std::string file = sep == std::string::npos ? projectFile : projectFile.substr(sep + 1);
    const auto dot = file.find_last_of('.');
    n.BaseName = dot == std::string::npos ? file : file.substr(0, dot);
    n.Project = ChangeFileExt(projectFile, ".hpj");
    n.Topics = ChangeFileExt(projectFile, ".rtf");
    n.Contents = ChangeFileExt(projectFile, ".cnt");
    n.Map = ChangeFileExt(projectFile, ".hh");
    n.KeyBitmap = n.Folder + "Key.bmp";
    n.RunningBitmap = n.Folder + "Running.bmp";
    return n;
}

// --- The report kind ---------------------------------------------------------------------

TMorvaneHelpFile::TMorvaneHelpFile(TMorvanes* list) : TMorvane(list) {
    name_ = "Help File Project (*.hpj)";
    description_ = std::string("Module\t(Internal)\r\nVersion\t1.0.0.0\r\nAuthor\t") + kMaker + "\r\n\t" + kNotice +
                   "\r\n\r\nOutput WinHelp Project (.hpj file)";
}

TMorvaneHelpFile::~TMorvaneHelpFile() = default;

// Prefers the form set on this object, then the global one. Failing both, it creates its own once
// and keeps it for later runs.
THRHelpForm* TMorvaneHelpFile::Dialog() {
    if (Form) return Form;
    if (HRHelpForm) return HRHelpForm;
    if (!ownForm_) ownForm_ = std::make_unique<THRHelpForm>();
    return ownForm_.get();
}

void TMorvaneHelpFile::Run(TReportData* data, TReportCondition* condition) {
    data_ = data;
    condition_ = condition;
    THRHelpForm* form = Dialog();
    TReportIniFile* ini = data->GetIniFile();
    const std::string database = data->GetDatabaseName();
    const THelpFileNames dbNames = THelpFileNames::Of(database);
    // Without a stored setting, the project lies beside the database under the same base name,
    // which also serves as the title.
    form->SetProjectFileText(ini->ReadString(kSection, "ProjectFile", ChangeFileExt(database, ".hpj")));
    form->SetHelpTitleText(ini->ReadString(kSection, "HelpTitle", dbNames.BaseName));
    // The box's present state is the default, so a missing setting leaves it as it is.
    form->EncodeCheck->setChecked(ini->ReadInteger(kSection, "Encode", form->EncodeCheck->isChecked() ? 1 : 0) != 0);
    if (form->ShowModal() != QDialog::Accepted) return;

    // Stored only after the dialog is accepted, and before writing, so the choices survive a run
    // that fails.
    ini->WriteString(kSection, "ProjectFile", form->ProjectFileText());
    ini->WriteString(kSection, "HelpTitle", form->HelpTitleText());
    ini->WriteString(kSection, "Encode", form->EncodeCheck->isChecked() ? "1" : "0");
    WriteFiles(form->ProjectFileText(), form->HelpTitleText(), form->EncodeCheck->isChecked(), form->KeyBitmap(),
               form->RunningBitmap());
}

// Uses the built-in bitmaps and neither reads nor stores settings. data_ and condition_ must be
// set before WriteFiles, which works through them.
void TMorvaneHelpFile::RunWithoutWindow(TReportData* data, TReportCondition* condition, const std::string& projectFile,
                                        const std::string& title, bool encode) {
    data_ = data;
    condition_ = condition;
    WriteFiles(projectFile, title, encode, helpbitmaps::KeyBitmap(), helpbitmaps::RunningBitmap());
}

void TMorvaneHelpFile::RunBatch(TReportData* data, TReportCondition* condition, TReportBatch* batch) {
    const std::string title = batch->GetOption("title", THelpFileNames::Of(data->GetDatabaseName()).BaseName);
    // Clears batch_ on every way out, exceptions included, so that a later run doesn't report
    // progress to a batch that has ended.
    struct Detach {
        TReportBatch*& batch;
        ~Detach() { batch = nullptr; }
    } detach{batch_};
    batch_ = batch;
    // Only the exact value "no" turns the encoding off. A missing option counts as "yes".
    RunWithoutWindow(data, condition, batch->GetOutputPath(), title, batch->GetOption("encode", "yes") != "no");
}

void TMorvaneHelpFile::WriteFiles(const std::string& projectFile, const std::string& title, bool encode,
                                  const std::string& keyBitmap, const std::string& runningBitmap) {
    TReportData* data = data_;
    ProjectFile = projectFile;
    HelpTitle = title;
    Encode = encode;

    const THelpFileNames names = THelpFileNames::Of(ProjectFile);
    // These three files are complete before the views are touched. They stay on disk if a later
    // step fails.
    WriteWholeFile(names.KeyBitmap, keyBitmap);
    WriteWholeFile(names.RunningBitmap, runningBitmap);
    WriteWholeFile(names.Project, ProjectFileText(HelpTitle, names.BaseName));

    // Covers failures outside the try block as well: if the map file can't be created, the topic
    // and contents files are already open and get closed here.
    struct FilesGuard {
        TMorvaneHelpFile* self;
        ~FilesGuard() {
            self->topicFile_.Abandon();
            self->contentsFile_.Abandon();
            self->mapFile_.Abandon();
        }
    } filesGuard{this};
    topicFile_.Create(names.Topics);
    contentsFile_.Create(names.Contents);
    mapFile_.Create(names.Map);

    units_ = data->GetUnits();
    classNames_ = data->GetClassNames();
    classMembers_ = data->GetClassMembers();
    try {
        // The callback holds this object's pointer and reads condition_, so RestoreViews has to
        // take it off the shared views when the run ends.
        auto filter = [this](tk::Table& view) { return condition_->AcceptRow(&view); };
        units_->SetOnFilterRecord(filter);
        classNames_->SetOnFilterRecord(filter);
        classMembers_->SetOnFilterRecord(filter);
        units_->SetFilter("");
        // The class view keeps its standing filter during the run. The condition's row test comes
        // on top of it.
        classNames_->SetFilter(kClassNamesFilter);
        classMembers_->SetFilter("");
        units_->SetFiltered(true);
        classNames_->SetFiltered(true);
        classMembers_->SetFiltered(true);
        WriteProject(names);
        // Closed explicitly inside the try block, so that a write failing this late still restores
        // the views and reaches the caller.
        topicFile_.Close();
        contentsFile_.Close();
        mapFile_.Close();
    } catch (...) {
        RestoreViews();
        throw;
    }
    RestoreViews();
}

// Puts the shared views back for their other users: units and members unfiltered, classes with
// their standing filter switched on. After a good run the files are already closed and Abandon
// changes nothing.
void TMorvaneHelpFile::RestoreViews() {
    topicFile_.Abandon();
    contentsFile_.Abandon();
    mapFile_.Abandon();
    units_->SetFiltered(false);
    classMembers_->SetFiltered(false);
    units_->SetOnFilterRecord(nullptr);
    classNames_->SetOnFilterRecord(nullptr);
    classMembers_->SetOnFilterRecord(nullptr);
    units_->SetFilter("");
    classNames_->SetFilter(kClassNamesFilter);
    classMembers_->SetFilter("");
    classNames_->SetFiltered(true);
}

// For each unit that passes the filter, writes its own topic, then the topics of its classes with
// their members, then those of its remaining declarations. The RTF start and end texts must
// enclose all of them.
void TMorvaneHelpFile::WriteProject(const THelpFileNames& names) {
    WriteTopicText(DocumentStart());
    const std::string helpFile = names.BaseName + ".hlp";
    contentsFile_.Write(ContentsHeader(helpFile, HelpTitle));

    tk::Table& units = *units_;
    int unitIndex = 0;
    for (units.First(); !units.Eof(); units.Next(), ++unitIndex) {
        // Class and declaration topics share this counter within a unit. The units form a browse
        // sequence of their own, group 0, numbered by unitIndex.
        TopicCounter = 0;
        WriteTopicText(BrowseFootnote(0, unitIndex));
        WriteUnitTopic();
        const std::string name = units.FieldByName("NAME").AsString();
        // In a contents file a line without "=" is a heading, and one with "=" is a page that
        // opens a topic.
        contentsFile_.Write("2 " + name + J(" ユニット") + "\r\n");
        contentsFile_.Write("3 " + name + J(" ユニット = ") + ContextString(units.FieldByName("ID").AsInteger()) +
                            ">main\r\n");
        MapLine(units);
        for (classNames_->First(); !classNames_->Eof(); classNames_->Next()) WriteClassTopic();
        // Runs with the class view at its end after the loop above, and with the member filter
        // that WriteClassTopic left empty.
        for (classMembers_->First(); !classMembers_->Eof(); classMembers_->Next()) WriteDeclarationTopic();
        // The total is the number of units the condition names, and the count starts at 1. Outside
        // a batch run batch_ is null and nothing is reported.
        if (batch_) batch_->Progress("units", unitIndex + 1, static_cast<int>(condition_->GetUnitNames().size()));
    }
    WriteTopicText(kDocumentEnd);
}

// --- Building blocks over the current row -----------------------------------------------

void TMorvaneHelpFile::WriteTopicText(const std::string& text) {
    topicFile_.Write(Encode ? EncodeDoubleBytes(text) : text);
}

namespace {
std::string Text(tk::Table& view, const char* field) { return view.FieldByName(field).AsString(); }
long long Id(tk::Table& view) { return view.FieldByName("ID").AsInteger(); }
}  // namespace

std::string TMorvaneHelpFile::TopicHeader(tk::Table& view) {
    const std::string title = Text(view, "NAME") + " " + TranslateType(Text(view, "TYPE"));
    return TopicFootnotes(Id(view), title, Text(view, "NAME")) + TopicHeading(title);
}

// A comment that begins with "{\rtf" is reduced to plain text first, otherwise its control words
// would be taken for text. An empty comment simply fails the test.
std::string TMorvaneHelpFile::CommentParagraphs(tk::Table& view) {
    std::string comment = Text(view, "COMMENT");
    if (comment.compare(0, 5, "{\\rtf") == 0) comment = data_->RichToPlain(comment);
    return TextParagraphs(comment);
}

// The helptext:: prefix is needed here and in the next two methods: inside the class the plain
// name finds the member, which hides the function of the same name.
std::string TMorvaneHelpFile::RowLink(tk::Table& view) { return helptext::RowLink(Text(view, "NAME"), Id(view)); }

std::string TMorvaneHelpFile::DeclarationBlock(tk::Table& view) {
    return helptext::DeclarationBlock(Text(view, "DECLARATION"));
}

void TMorvaneHelpFile::MapLine(tk::Table& view) {
    mapFile_.Write(helptext::MapLine(Id(view), Text(view, "NAME"), Text(view, "TYPE")));
}

// --- Unit and unit-level declaration topics ---------------------------------------------

void TMorvaneHelpFile::WriteUnitTopic() {
    // Opens with the unit's comment, then lists links to its declarations under headings by type.
    WriteTopicText(TopicHeader(*units_) + CommentParagraphs(*units_) + "\\par\r\n");
    std::string previous;
    // Moves the class view to its last row before the members are read, as WriteProject's
    // declaration loop also reads them with that view at its end.
    classNames_->Last();
    for (classMembers_->First(); !classMembers_->Eof(); classMembers_->Next()) {
        const std::string type = Text(*classMembers_, "TYPE");
        if (type == "Unit") continue;
        // A heading is written whenever the type changes from one row to the next, so the rows
        // must come grouped by type: Const, Type, Const would give three headings.
        if (type != previous) {
            previous = type;
            WriteTopicText(SubHeading(TranslateType(type)));
        }
        WriteTopicText(RowLink(*classMembers_));
    }
    WriteTopicText("\\page\r\n");
}

// Gives a topic to the current member row unless it is private, a unit or a class-like type. Units
// and classes get theirs from WriteUnitTopic and WriteClassTopic.
void TMorvaneHelpFile::WriteDeclarationTopic() {
    tk::Table& d = *classMembers_;
    const std::string type = Text(d, "TYPE");
    if (Text(d, "ACCESS") == "Private" || type == "Unit" || type == "Class" || type == "Interface" ||
        type == "DispInterface")
        return;
    contentsFile_.Write("2 " + Text(d, "NAME") + " " + TranslateType(type) + " = " + ContextString(Id(d)) +
                        ">main\r\n");
    // Carries on the numbering of the unit's class topics: after three classes, numbered 0 to 2,
    // the first declaration gets 3.
    WriteTopicText(BrowseFootnote(Id(*units_), TopicCounter));
    ++TopicCounter;
    WriteTopicText(TopicHeader(d) + LinkBar("") + SubHeading(J("ユニット")) + RowLink(*units_) + SubHeading(J("宣言")) +
                   DeclarationBlock(d) + SubHeading(J("説明")) + CommentParagraphs(d) + "\\page\r\n");
    MapLine(d);
}
