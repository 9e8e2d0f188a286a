#pragma once
#include <memory>
#include <string>

#include "report/ReportKinds.h"

class QFile;
class THRHelpForm;

// One text output file of a help project run: created empty (replacing a file of that name),
// written in binary. Every failure to create, write, flush or close it is raised as a
// tk::Exception naming the file and giving the system's reason.
class THelpOutputFile {
public:
    THelpOutputFile();
    ~THelpOutputFile();
    void Create(const std::string& fileName);  // CP932 path
    void Write(const std::string& bytes);
    // Writes out what is still buffered and closes the file; a failure is raised, so a run
    // never ends as a success with an incomplete file.
    void Close();
    // Writes out what it can and closes without a word, when the run is failing already.
    void Abandon();
    bool IsOpen() const;

private:
    [[noreturn]] void Fail(const char* what);
    std::unique_ptr<QFile> out_;
    std::string buffer_;  // written out in large pieces
    std::string fileName_;
};

// Writes one file in one piece (replacing it); fails naming the file and the reason.
void WriteWholeFile(const std::string& fileName, const std::string& bytes);

// The output file names of a project path (CP932): all in the folder of the project path.
struct THelpFileNames {
    std::string Folder;    // with its separator; empty = the current folder
    std::string BaseName;  // file name without folder and extension
    std::string Project, Topics, Contents, Map, KeyBitmap, RunningBitmap;
    static THelpFileNames Of(const std::string& projectFile);
};

// The built-in report kind: a help project (project file, topic file, contents, context map
// and the two mark bitmaps) from the rows the condition accepts. Appended last to the list of
// report kinds.
class TMorvaneHelpFile : public TMorvane {
public:
    explicit TMorvaneHelpFile(TMorvanes* list);
    ~TMorvaneHelpFile() override;

    void Run(TReportData* data, TReportCondition* condition) override;
    // The same run with the dialog's answers given: the project file (the other files beside
    // it), the title and the encode box, with the standard mark bitmaps. Shows no window and
    // reads or writes no settings.
    void RunWithoutWindow(TReportData* data, TReportCondition* condition, const std::string& projectFile,
                          const std::string& title, bool encode);
    // RunWithoutWindow with the batch's output path as the project file, its option "title"
    // (by default the table file's base name) and "encode" ("yes" unless "no").
    bool HasBatch() const override { return true; }
    void RunBatch(TReportData* data, TReportCondition* condition, TReportBatch* batch) override;

    // The options dialog of the runs; null: the program's HRHelpForm (or one of the kind's own
    // when the program has none).
    THRHelpForm* Form = nullptr;

    static constexpr const char* kSection = "MorvaneWinHelpProject";
    static constexpr const char* kClassNamesFilter =
        "(TYPE='Class') OR (TYPE='Unit') OR (TYPE='Interface') OR (TYPE='DispInterface')";

private:
    THRHelpForm* Dialog();
    TReportBatch* batch_ = nullptr;  // the batch run's progress; null in the window's run
    // Writes every file of the project (after the dialog, or without it).
    void WriteFiles(const std::string& projectFile, const std::string& title, bool encode, const std::string& keyBitmap,
                    const std::string& runningBitmap);
    // The topics, contents and map lines of every unit, with the views filtered.
    void WriteProject(const THelpFileNames& names);
    // Drops the text files still open (after a failure) and puts the views' filters back to
    // their normal state.
    void RestoreViews();

    // Topic routines over the current rows of the views.
    void WriteTopicText(const std::string& text);
    void WriteUnitTopic();
    void WriteClassTopic();
    void WriteDeclarationTopic();
    void WriteMemberTopic();
    std::string GroupLinks();
    void WriteMemberList(long long listNumber, const std::string& label);
    void MapLine(tk::Table& view);
    std::string TopicHeader(tk::Table& view);
    std::string CommentParagraphs(tk::Table& view);
    std::string RowLink(tk::Table& view);
    std::string DeclarationBlock(tk::Table& view);

    bool Encode = false;
    THelpOutputFile topicFile_, contentsFile_, mapFile_;
    TReportData* data_ = nullptr;
    TReportCondition* condition_ = nullptr;
    tk::Table* units_ = nullptr;
    tk::Table* classNames_ = nullptr;
    tk::Table* classMembers_ = nullptr;
    std::string ProjectFile;
    std::string HelpTitle;
    int TopicCounter = 0;
    int MemberCounter = 0;
    std::unique_ptr<THRHelpForm> ownForm_;
};
