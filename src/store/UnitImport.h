#pragma once
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QDateTime>
#include <QObject>

class TMyIni;
namespace tk {
class Field;
}
class TUnitData;
class TUnitParser;
struct TDeclarationRec;
enum class TDialect;

// Imports unit files into the declaration table: each record the parser emits is merged
// into the row with the same NAME, UNIT and CLASS (compared without case) or appended
// and kept only when the import filter admits it. What the user wrote (COMMENT,
// IMPORTANT) is never touched; a changed declaration empties MODIFIED. On a server table the
// import's cursor posts without the revision check (tk::Table::SetRevisionCheck), since it
// writes only its own columns; a user's comment edit pending over a row it changed meets the
// change as a conflict at that edit's post. The check is back when Import returns or throws.
//
// The program's import command and the batch tool both run this; they differ only in the
// hooks: how progress is shown and whether to go on after a failing file. Files are parsed
// ahead on worker threads (Jobs) with the options set on the given parser; they are stored,
// and every hook runs, on the thread that calls Import, file by file in the order given.
//
// How a failing file ends:
// - a parse error (or a failure of OnStepProgress, such as "Aborted") keeps what the file
//   stored before it: its transaction is committed;
// - a table error while storing (a full disk, a row ID at its maximum, a lock held too long)
//   rolls back everything that file stored (the store has mostly rolled its transaction back
//   by itself already; the import settles it the same way every time), and the file counts
//   no records;
// either way OnFileError hears the message (a table error names the table and gives SQLite's
// reason) and decides whether the next file is tried, and the views are left in browse state.
// "File not found." ends the whole import (LastResult names the file), and so does a cancel
// (CancelRequested), without a question for the file it cut short.
class TUnitImport : public QObject {
public:
    // `ini` is the application settings file (section "ImportOption"); none is owned. Import
    // sets the parser's options and its current file; the reading threads use parsers of
    // their own with the same options.
    TUnitImport(TUnitData* data, TUnitParser* parser, TMyIni* ini, QObject* owner = nullptr);

    // Called once per stored record, on the thread that runs Import; a failure it raises (the
    // progress window's "Aborted") ends the current file like a parse error.
    std::function<void()> OnStepProgress;
    // A file ended with `message`; return true to go on with the next file. Unset: stop.
    std::function<bool(const std::string& fileName, const std::string& message)> OnFileError;
    // A file was read to its end.
    std::function<void(const std::string& fileName, int records)> OnFileDone;
    // Asked before each file and when a file fails; true ends the whole import there (the user
    // cancelled): the failing file is not passed to OnFileError and later files are not read.
    // What was stored before stays, the file that was cut short included. Unset: never.
    std::function<bool()> CancelRequested;
    // Runs once per Import, just before the first record is stored. The batch tool opens (and
    // so creates) its table here, so that an import that stores nothing leaves no file behind.
    // A failure it raises ends the whole import and propagates.
    std::function<void()> BeforeFirstStore;
    // Called about every 100 ms while a write waits for another process's write lock (for up
    // to BusyWaitMs); it must not throw. The views are those of the table being written.
    std::function<void()> OnWaitForWriter;
    // How long a write waits for another process that holds the table's write lock.
    static constexpr int BusyWaitMs = 30000;
    // How long the import waits for a server table whose connection dropped in the middle of a
    // file (a server restart) to be reachable again, before that file fails and the import
    // stops. Once it is back, the file is stored again from its start, since its transaction
    // went with the connection. OnWaitForWriter and CancelRequested run while it waits.
    int ReconnectWaitMs = 30000;

    // How one started file ended.
    struct FileOutcome {
        enum class End { Read, Failed, Cancelled };
        std::string file;
        End end = End::Read;
        std::string message;  // the failure's message (Failed, Cancelled)
        int records = 0, stored = 0;
        // Existing rows whose declaration the file changed, MODIFIED emptied (each row once per
        // Import); of them, those with a comment, which now needs review: "CLASS.NAME" or NAME.
        int changed = 0;
        std::vector<std::string> toReview;
    };

    struct Result {
        int files = 0;                      // files started
        int failedFiles = 0;                // files that ended with a message (not the one cancelled)
        long long records = 0;              // records received from the parser, all files but those rolled back
        long long stored = 0;               // of them, those the table holds: all but the filter's refusals
        long long changed = 0;              // existing rows whose declaration changed
        long long toReview = 0;             // of them, those with a comment
        bool stopped = false;               // a failure or a cancel ended the import before the last file
        bool cancelled = false;             // CancelRequested ended it
        std::vector<FileOutcome> outcomes;  // one per file started, in order
    };

    // The range of [ImportOption] TabWidth, the options dialog's; a value outside it reads as
    // the nearest bound.
    static constexpr int kMinTabWidth = 2, kMaxTabWidth = 16;
    // The range of [ImportOption] Dialect, the values of TDialect (0 standard, also when the key
    // is missing; 1 modern); a value outside it reads as the nearest bound.
    static constexpr int kMinDialect = 0, kMaxDialect = 1;

    // The grammar the parser reads. Unset, [ImportOption] Dialect chooses it; set (the batch
    // tool's --dialect), it wins over the settings file, whose value is still read and checked.
    std::optional<TDialect> DialectOverride;

    // Imports `files` in order. The import options are read first: a settings file that cannot
    // be read, or a value in it that is no integer, raises TSettingsError before any file is
    // started or anything is stored. Each file's posts form one transaction, begun before its first
    // record; how a failing file ends is told above. "File not found." (or any failure outside
    // parsing and storing, and a failure to settle a transaction) ends the whole import and
    // propagates. On every way out Importing is cleared, the views are refreshed and display
    // updates resume.
    Result Import(const std::vector<std::string>& files);
    // What the last Import did, also when it ended by propagating a failure: stopped is then set,
    // and a file not found is its last outcome (Failed, with the message).
    const Result& LastResult() const { return result_; }

    // How many threads read files ahead of the thread that stores them: 0 (the default) one per
    // core; 1 none, each file is read when its turn comes. The records, their order and every
    // outcome are the same whatever the number.
    int Jobs = 0;

    // Stores one record through the Declarations view (the parser's OnDeclaration).
    void UnitParser1Declaration(TUnitParser* sender, const TDeclarationRec& rec);
    // Whether a new row of that type and access (as stored) may be kept, by the import options
    // as read before the current file's first record. A refused record is never stored.
    bool ImportFilter(const std::string& type, const std::string& access);

    // Records received in the current file (0 once a table error has rolled the file back).
    int FileRecords() const { return fileRecords_; }
    // Of them, those the table holds: appended, updated or already as they were; a new row that
    // the import filter refuses is not stored.
    int FileStored() const { return fileStored_; }
    // Files settled so far in this Import, and the records received from them and the current file.
    int FilesSettled() const { return filesSettled_; }
    long long RecordsSoFar() const { return recordsSoFar_; }
    // The import options' access limit when "Access" is not stored: down to protected members.
    static constexpr int kDefaultAccessLimit = 3;

private:
    Result ImportFiles(const std::vector<std::string>& files, Result& result);
    Result result_;
    // The import options as last read, with the identity of the settings file they came from.
    struct FilterOptions {
        bool valid = false;
        bool exists = false;
        unsigned long long device = 0, inode = 0, size = 0;
        long long mtimeSec = 0, mtimeNsec = 0;
        int kinds = 0, limit = 0;
    };
    const FilterOptions& CurrentFilterOptions();
    void ReadFilterValues(FilterOptions& o) const;
    // Opens the file's transaction before its first record (and runs BeforeFirstStore once).
    void BeginFileStore();
    // Ends the file's pending row and transaction: committed, or rolled back after a table
    // error. A commit that fails makes the file fail with that table error.
    void SettleFile(bool& failed, std::string& message);
    // Counts, stores and reports one record of the current file (UnitParser1Declaration's work).
    void StoreParsed(const TDeclarationRec& rec, const QDateTime& fileDate);
    // Merges one record into the table.
    void StoreRecord(const TDeclarationRec& rec, const QDateTime& fileDate);
    void NoteChanged();

    TUnitData* data_;
    TUnitParser* parser_;
    TMyIni* ini_;
    int fileRecords_ = 0;
    int fileStored_ = 0;
    int filesSettled_ = 0;
    long long recordsSoFar_ = 0;
    // The current file's changed rows (their IDs, and those needing review); the IDs of rows
    // changed by earlier files of this Import, so that each row counts once.
    std::vector<long long> fileChangedIds_;
    std::vector<std::string> fileToReview_;
    std::unordered_set<long long> changedIds_;
    std::unordered_set<long long> fileAppendedIds_;  // rows the current file appended
    bool firstStoreDone_ = false;                    // BeforeFirstStore has run in this Import
    bool firstStoreFailed_ = false;                  // ... and failed: nothing can be stored
    bool fileTransaction_ = false;                   // the current file's transaction is open
    bool tableError_ = false;                        // the current file failed inside the table
    // Rows of the current file that only take its time (CREATED): written together as it ends.
    std::vector<long long> fileDated_;
    QDateTime fileDate_;
    void StoreFileDates();
    FilterOptions filterOptions_;
    // The current file's unit (as stored) and whether its rows were read when the file began;
    // then the keys (NAME, UNIT, CLASS without case) of the rows appended since.
    bool unitChecked_ = false, unitRowsRead_ = false;
    std::string fileUnit_;
    std::unordered_set<std::string> fileKeys_;
    // The unit's rows as read when the file began (one query), by key, so that a record the
    // table holds as it is costs no look-up, nor one the table does not hold. A row the file
    // writes is noted here as written; a key several rows share is looked up as before.
    struct KnownRow {
        std::string type, access, declaration;
        bool sameCreated = false;  // CREATED holds the file's date
        bool shared = false;
        long long id = 0;
    };
    std::unordered_map<std::string, KnownRow> unitRows_;
    bool ReadUnitRows(const std::string& unit, const QDateTime& fileDate);
    // The records of the file being stored, when all of them are known before the first is
    // stored (read ahead), else nullptr.
    const std::vector<TDeclarationRec>* parsedRecords_ = nullptr;
    long long SurelyNewRows() const;
    bool WaitForConnection();
    // The Declarations view's columns, looked up once per file.
    struct Columns {
        tk::Field *id, *name, *type, *unit, *cls, *access, *created, *modified, *declaration, *comment, *important;
    } columns_{};
};
