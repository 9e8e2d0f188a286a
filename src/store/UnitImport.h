#pragma once
#include <functional>
#include <string>
#include <vector>

#include <QObject>

class TMyIni;
class TUnitData;
class TUnitParser;
struct TDeclarationRec;

// Imports unit files into the declaration table: each record the parser emits is merged
// into the row with the same NAME, UNIT and CLASS (compared without case) or appended
// and kept only when the import filter admits it. What the user wrote (COMMENT,
// IMPORTANT) is never touched; a changed declaration empties MODIFIED.
//
// The program's import command and the batch tool both run this; they differ only in the
// hooks: how progress is shown and whether to go on after a failing file.
class TUnitImport : public QObject {
public:
    // `ini` is the application settings file (section "ImportOption"); none is owned.
    TUnitImport(TUnitData* data, TUnitParser* parser, TMyIni* ini, QObject* owner = nullptr);

    // Called once per stored record; a failure it raises (the progress window's "Aborted")
    // ends the current file like a parse error.
    std::function<void()> OnStepProgress;
    // A file ended with `message`; return true to go on with the next file. Unset: stop.
    std::function<bool(const std::string& fileName, const std::string& message)> OnFileError;
    // A file was read to its end.
    std::function<void(const std::string& fileName, int records)> OnFileDone;

    struct Result {
        int files = 0;         // files started
        int failedFiles = 0;   // files that ended with a message
        long long records = 0; // records received from the parser, all files
        bool stopped = false;  // a failure ended the import before the last file
    };

    // Imports `files` in order. Each file's posts form one transaction, committed also when
    // the file fails, so what was stored before an error stays stored. "File not found."
    // (or any failure outside parsing) ends the whole import and propagates. On every way
    // out Importing is cleared, the views are refreshed and display updates resume.
    Result Import(const std::vector<std::string>& files);

    // Stores one record through the Declarations view (the parser's OnDeclaration).
    void UnitParser1Declaration(TUnitParser* sender, const TDeclarationRec& rec);
    // Whether the new row on the Declarations view may stay, by the import options read now.
    bool ImportFilter();

    // Records received in the current file.
    int FileRecords() const { return fileRecords_; }

private:
    // The import options as last read, with the identity of the settings file they came from.
    struct FilterOptions {
        bool valid = false;
        bool exists = false;
        unsigned long long device = 0, inode = 0, size = 0;
        long long mtimeSec = 0, mtimeNsec = 0;
        int kinds = 0, limit = 0;
    };
    const FilterOptions& CurrentFilterOptions();

    TUnitData* data_;
    TUnitParser* parser_;
    TMyIni* ini_;
    int fileRecords_ = 0;
    FilterOptions filterOptions_;
};
