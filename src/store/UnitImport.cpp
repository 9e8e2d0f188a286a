#include "store/UnitImport.h"

#include <QElapsedTimer>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <unordered_set>

#include "parser/ParseQueue.h"
#include "parser/UnitParser.h"
#include "store/DeclKinds.h"
#include "store/UnitData.h"
#include "toolkit/Exception.h"
#include "toolkit/db/Table.h"
#include "toolkit/text/Cp932.h"
#include "widgets/IniSettings.h"

namespace {

constexpr const char* kSection = "ImportOption";
static_assert(TUnitImport::kMinDialect == static_cast<int>(TDialect::Standard) &&
              TUnitImport::kMaxDialect == static_cast<int>(TDialect::Modern));
static_assert(TUnitImport::kDefaultAccessLimit == alProtected);

// The value as the string column `column` stores it: cut to the column's size without
// splitting a double-byte character (a size of 0 or less sets no limit, as in the table).
// Records are matched and compared by these, so a long identifier finds its own row again at
// the next import.
std::string AsStored(const tk::Field& field, const std::string& value) {
    const int size = field.Size();
    return size <= 0 ? value : std::string(tk::CutCp932(value, static_cast<size_t>(size)));
}

// What rows are matched by: NAME, UNIT and CLASS as stored, without case.
std::string RowKey(const std::string& name, const std::string& unit, const std::string& cls) {
    return tk::LowerAscii(name) + '\0' + tk::LowerAscii(unit) + '\0' + tk::LowerAscii(cls);
}

// Ends an import whatever way it leaves: the flag, the views and the display updates.
class ImportScope {
public:
    explicit ImportScope(TUnitData* data) : data_(data) {
        data_->DisableAllControls();
        data_->Importing = true;
    }
    ~ImportScope() {
        data_->Importing = false;
        try {
            data_->RefreshViews();
        } catch (...) {
            // A refresh that fails must not hide the failure that brought us here.
        }
        data_->EnableAllControls();
    }

private:
    TUnitData* data_;
};

}  // namespace

TUnitImport::TUnitImport(TUnitData* data, TUnitParser* parser, TMyIni* ini, QObject* owner)
    : QObject(owner), data_(data), parser_(parser), ini_(ini) {}

TUnitImport::Result TUnitImport::Import(const std::vector<std::string>& files) {
    result_ = Result{};
    try {
        return ImportFiles(files, result_);
    } catch (...) {
        result_.stopped = true;
        throw;
    }
}

TUnitImport::Result TUnitImport::ImportFiles(const std::vector<std::string>& files, Result& result) {
    // The options are read, and checked, before anything is touched: a settings file that
    // cannot be read or holds a bad value stops the import before its first file, naming the
    // file, section and key (TSettingsError), rather than failing a unit that is not at fault.
    ini_->CheckReadable();
    int tabWidth = 0;
    if (ini_->ReadBool(kSection, "TabConversion", false))
        tabWidth = ini_->ReadInteger(kSection, "TabWidth", 8, kMinTabWidth, kMaxTabWidth);
    const bool commentFromBlankLine = ini_->ReadBool(kSection, "CommentFromBlankLine", false);
    const auto dialectSetting =
        static_cast<TDialect>(ini_->ReadInteger(kSection, "Dialect", kMinDialect, kMinDialect, kMaxDialect));
    filterOptions_ = FilterOptions{};
    CurrentFilterOptions();

    ImportScope scope(data_);
    parser_->SetTabWidth(tabWidth);
    parser_->SetCommentFromBlankLine(commentFromBlankLine);
    parser_->SetDialect(DialectOverride.value_or(dialectSetting));

    // The long wait and its callback (which points at this object) last only as long as the import.
    struct ResetBusyWait {
        tk::Table& decl;
        ~ResetBusyWait() {
            try {
                if (decl.Active()) decl.SetBusyWait(tk::Table::kDefaultBusyWait);
            } catch (...) {
            }
        }
    } resetBusyWait{data_->Declarations};
    // The import writes only its own columns (never a comment or a mark of a row that exists),
    // so on a server table its posts need not check that no one changed the row since it was
    // read: that saves a read before each edit, and a writer's pending comment then meets the
    // import's change as a conflict at its own post. The check is back however the import ends.
    struct RevisionCheckOff {
        tk::Table& decl;
        const bool was = decl.RevisionCheck();
        explicit RevisionCheckOff(tk::Table& t) : decl(t) { decl.SetRevisionCheck(false); }
        ~RevisionCheckOff() { decl.SetRevisionCheck(was); }
    } revisionCheckOff{data_->Declarations};

    firstStoreDone_ = firstStoreFailed_ = false;
    filesSettled_ = 0;
    recordsSoFar_ = fileRecords_ = 0;
    changedIds_.clear();
    // Files are read ahead on worker threads, with the options set on our parser; this thread
    // stores them one by one in list order, exactly as if it had read each itself.
    TParseQueue::Options parseOptions;
    parseOptions.TabWidth = parser_->TabWidth();
    parseOptions.CommentFromBlankLine = parser_->CommentFromBlankLine();
    parseOptions.Dialect = parser_->Dialect();
    TParseQueue queue(files, parseOptions, Jobs > 0 ? Jobs : TParseQueue::DefaultJobs());
    TParsedFile parsed;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        if (CancelRequested && CancelRequested()) {
            result.cancelled = result.stopped = true;
            return result;
        }
        try {
            parser_->SetFileName(file);  // "File not found." ends the whole import
            queue.Next(parsed);
            if (!parsed.Found) std::rethrow_exception(parsed.Failure);  // it was missing when it was read
        } catch (const tk::Exception& e) {
            FileOutcome& missing = result.outcomes.emplace_back();
            missing.file = file;
            missing.end = FileOutcome::End::Failed;
            missing.message = e.Message();
            ++result.failedFiles;
            throw;
        }
        ++result.files;
        bool failed = false, lost = false;
        std::string message;
        // A file whose store lost the connection to its server table is stored once more when
        // the server is back: what it had written went with its transaction.
        for (bool again = false;; again = true) {
            fileRecords_ = fileStored_ = 0;
            fileTransaction_ = tableError_ = false;
            unitChecked_ = unitRowsRead_ = false;
            fileKeys_.clear();
            unitRows_.clear();
            fileChangedIds_.clear();
            fileAppendedIds_.clear();
            fileToReview_.clear();
            fileDated_.clear();
            fileDate_ = parsed.FileDate;
            // The filter follows the settings file from one file to the next.
            CurrentFilterOptions();
            failed = lost = false;
            message.clear();
            try {
                struct Ahead {
                    const std::vector<TDeclarationRec>*& p;
                    ~Ahead() { p = nullptr; }
                } ahead{parsedRecords_ = &parsed.Records};
                for (const TDeclarationRec& rec : parsed.Records) StoreParsed(rec, parsed.FileDate);
                if (parsed.Failure) std::rethrow_exception(parsed.Failure);
            } catch (const tk::Exception& e) {
                if (firstStoreFailed_) throw;  // no table to store into: nothing more can be done
                failed = true;
                lost = dynamic_cast<const tk::ConnectionLostError*>(&e) != nullptr;
                message = e.Message();
            } catch (...) {
                SettleFile(failed, message);
                throw;
            }
            SettleFile(failed, message);
            // Also a commit cut off by the loss: whether it reached the server is unknown, and
            // storing the file again is harmless either way (its rows are found as they are).
            lost = lost || (failed && data_->Declarations.ConnectionLost());
            if (!lost || again || !WaitForConnection()) break;
        }
        result.records += fileRecords_;
        result.stored += fileStored_;
        result.changed += static_cast<long long>(fileChangedIds_.size());
        result.toReview += static_cast<long long>(fileToReview_.size());
        ++filesSettled_;
        TUnitImport::FileOutcome& outcome = result.outcomes.emplace_back();
        outcome.file = file;
        outcome.records = fileRecords_;
        outcome.stored = fileStored_;
        outcome.changed = static_cast<int>(fileChangedIds_.size());
        outcome.toReview = std::move(fileToReview_);
        fileToReview_.clear();
        if (failed) {
            outcome.message = message;
            // A cancel is the user's decision, not the file's fault: nobody is asked about it.
            if (CancelRequested && CancelRequested()) {
                outcome.end = FileOutcome::End::Cancelled;
                result.cancelled = true;
                result.stopped = i + 1 < files.size();
                return result;
            }
            outcome.end = FileOutcome::End::Failed;
            ++result.failedFiles;
            // A server that stays out of reach would fail every later file the same way.
            if (lost || !OnFileError || !OnFileError(file, message)) {
                result.stopped = i + 1 < files.size();
                return result;
            }
            continue;
        }
        if (OnFileDone) OnFileDone(file, fileRecords_);
    }
    return result;
}

void TUnitImport::StoreFileDates() {
    if (fileDated_.empty()) return;
    data_->Declarations.SetDateTimeOfRows("CREATED", fileDate_, fileDated_);
    fileDated_.clear();
}

// Tries the dropped connection again every half second for at most ReconnectWaitMs; true when
// it is back. A cancel, or a server that now wants a password, ends the wait.
bool TUnitImport::WaitForConnection() {
    tk::Table& decl = data_->Declarations;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (CancelRequested && CancelRequested()) return false;
        try {
            if (decl.Reconnect()) return true;
        } catch (const tk::Exception&) {
            return false;
        }
        if (waited.elapsed() >= ReconnectWaitMs) return false;
        for (int i = 0; i < 5; ++i) {
            if (OnWaitForWriter) OnWaitForWriter();
            QThread::msleep(100);
        }
    }
}

void TUnitImport::BeginFileStore() {
    if (fileTransaction_) return;
    if (!firstStoreDone_) {
        firstStoreDone_ = true;
        if (BeforeFirstStore) {
            try {
                BeforeFirstStore();
            } catch (...) {
                firstStoreFailed_ = true;
                throw;
            }
        }
    }
    tk::Table& decl = data_->Declarations;
    decl.SetBusyWait(BusyWaitMs, [this] {
        if (OnWaitForWriter) OnWaitForWriter();
    });
    try {
        decl.StartTransaction();
    } catch (...) {
        tableError_ = true;
        throw;
    }
    fileTransaction_ = true;
    // The columns stay while the table is open, which it is for the whole file.
    columns_ = Columns{&decl.FieldByName("ID"),      &decl.FieldByName("NAME"),     &decl.FieldByName("TYPE"),
                       &decl.FieldByName("UNIT"),    &decl.FieldByName("CLASS"),    &decl.FieldByName("ACCESS"),
                       &decl.FieldByName("CREATED"), &decl.FieldByName("MODIFIED"), &decl.FieldByName("DECLARATION"),
                       &decl.FieldByName("COMMENT"), &decl.FieldByName("IMPORTANT")};
}

void TUnitImport::SettleFile(bool& failed, std::string& message) {
    tk::Table& decl = data_->Declarations;
    if (decl.State() == tk::DataSetState::Edit || decl.State() == tk::DataSetState::Insert) decl.Cancel();
    if (!fileTransaction_) return;
    fileTransaction_ = false;
    if (!tableError_) {
        try {
            StoreFileDates();
            decl.Commit();
            return;
        } catch (const tk::Exception& e) {
            // The commit itself failed (a full disk shows here first under a write-ahead log):
            // the file has failed in the table after all, whatever else it reported.
            tableError_ = failed = true;
            message = e.Message();
        }
    }
    // A failure here means the connection is unusable; it ends the import.
    decl.Rollback();
    recordsSoFar_ -= fileRecords_;
    fileRecords_ = fileStored_ = 0;  // none of them is kept
    for (long long id : fileChangedIds_) changedIds_.erase(id);
    fileChangedIds_.clear();
    fileToReview_.clear();
}

void TUnitImport::UnitParser1Declaration(TUnitParser* sender, const TDeclarationRec& rec) {
    StoreParsed(rec, sender->FileDate());
}

void TUnitImport::StoreParsed(const TDeclarationRec& rec, const QDateTime& fileDate) {
    ++fileRecords_;
    ++recordsSoFar_;
    BeginFileStore();
    try {
        StoreRecord(rec, fileDate);
    } catch (...) {
        tableError_ = true;
        throw;
    }
    if (OnStepProgress) OnStepProgress();
}

void TUnitImport::StoreRecord(const TDeclarationRec& rec, const QDateTime& fileDate) {
    tk::Table& decl = data_->Declarations;
    const Columns& f = columns_;
    const std::string name = AsStored(*f.name, rec.Name), unit = AsStored(*f.unit, rec.Unit),
                      cls = AsStored(*f.cls, rec.Class), type = AsStored(*f.type, rec.Type),
                      access = AsStored(*f.access, rec.Access);
    // The rows of the file's unit are read once, at its first record: a record whose key none
    // of them has, nor any row this file has appended since, is new, and the table need not be
    // searched for it. (Inside the file's transaction the import is the only writer of its unit.)
    if (!unitChecked_) {
        unitChecked_ = true;
        fileUnit_ = unit;
        unitRowsRead_ = ReadUnitRows(unit, fileDate);
        // On a server table the new rows' IDs are taken in one go, so that appending them
        // does not wait for the server row by row.
        if (unitRowsRead_ && parsedRecords_) decl.ReserveAutoIncValues(SurelyNewRows());
    }
    std::string key;
    bool mayExist = true;
    KnownRow* known = nullptr;
    if (unitRowsRead_ && unit == fileUnit_) {
        key = RowKey(name, unit, cls);
        auto it = unitRows_.find(key);
        if (it == unitRows_.end()) {
            mayExist = fileKeys_.count(key) > 0;
        } else if (!it->second.shared) {
            known = &it->second;
            // A row that already holds what this record would write is left as it is (see below).
            if (known->type == type && known->access == access && known->declaration == rec.Declaration) {
                // Only the file's time is new (a file touched, or checked out afresh): such rows
                // take it together as the file ends, in one statement on a server table.
                if (!known->sameCreated) {
                    fileDated_.push_back(known->id);
                    known->sameCreated = true;
                }
                ++fileStored_;
                return;
            }
        }
    }
    if (mayExist && decl.Locate("NAME;UNIT;CLASS", {name, unit, cls}, tk::loCaseInsensitive)) {
        // Empty and absent are one value in the store, so plain text comparison suffices.
        const bool changed = f.type->AsString() != type || f.access->AsString() != access ||
                             f.declaration->AsString() != rec.Declaration;
        // A row that already holds what this record would write is left as it is: writing
        // the same values again would change no byte of it.
        if (!changed && f.created->HoldsDateTime(fileDate)) {
            ++fileStored_;
            return;
        }
        decl.Edit();
        f.created->SetAsDateTime(fileDate);
        if (changed) {
            f.type->SetAsString(rec.Type);
            f.access->SetAsString(rec.Access);
            f.declaration->SetAsString(rec.Declaration);
            f.modified->Clear();
        }
        decl.Post();
        ++fileStored_;
        if (known) *known = KnownRow{type, access, rec.Declaration, true, false, known->id};
        if (changed) NoteChanged();
    } else {
        if (known) unitRows_.erase(key);  // gone since the file began: the row appended now is new
        // A new row that the filter refuses is not stored at all, but it uses up its ID as
        // the row appended and deleted again would, so every later row keeps the ID it has
        // always had. A record without a name goes the long way, to be refused by the post.
        if (!name.empty() && !ImportFilter(type, access)) {
            decl.SkipAutoIncValue();
            return;
        }
        decl.Append();
        f.name->SetAsString(rec.Name);
        f.type->SetAsString(rec.Type);
        f.unit->SetAsString(rec.Unit);
        f.cls->SetAsString(rec.Class);
        f.access->SetAsString(rec.Access);
        f.created->SetAsDateTime(fileDate);
        f.declaration->SetAsString(rec.Declaration);
        f.comment->SetAsString(rec.Comment);
        f.important->SetAsBoolean(false);
        decl.Post();
        ++fileStored_;
        if (!key.empty()) fileKeys_.insert(key);
        fileAppendedIds_.insert(f.id->AsInteger());
    }
}

// How many records of the file will be stored as new rows, or refused by the filter, for
// certain: those of the file's unit with a name whose key no row of the unit had, each key
// once (see StoreRecord). Each of them takes an ID, and so may others.
long long TUnitImport::SurelyNewRows() const {
    const Columns& f = columns_;
    std::unordered_set<std::string> seen;
    long long n = 0;
    for (const TDeclarationRec& rec : *parsedRecords_) {
        const std::string name = AsStored(*f.name, rec.Name), unit = AsStored(*f.unit, rec.Unit);
        if (name.empty() || unit != fileUnit_) continue;
        const std::string key = RowKey(name, unit, AsStored(*f.cls, rec.Class));
        if (!unitRows_.count(key) && seen.insert(key).second) ++n;
    }
    return n;
}

// One query for the rows of the unit; false (nothing read) when the view does not show every
// row, since Locate finds only what the view shows.
bool TUnitImport::ReadUnitRows(const std::string& unit, const QDateTime& fileDate) {
    tk::Table& decl = data_->Declarations;
    unitRows_.clear();
    if (decl.HasRange() || decl.Filtered() || decl.MasterSource()) return false;
    const Columns& f = columns_;
    decl.ForEachRow("UNIT", {unit}, tk::loCaseInsensitive, [&](tk::Table&) {
        const std::string key = tk::LowerAscii(f.name->AsString()) + '\0' + tk::LowerAscii(f.unit->AsString()) + '\0' +
                                tk::LowerAscii(f.cls->AsString());
        auto [it, added] = unitRows_.try_emplace(key);
        if (!added) {
            it->second.shared = true;
            return;
        }
        it->second = KnownRow{f.type->AsString(),
                              f.access->AsString(),
                              f.declaration->AsString(),
                              f.created->HoldsDateTime(fileDate),
                              false,
                              f.id->AsInteger()};
    });
    return true;
}

// The current row's declaration has just changed: count the row once per import, and note it
// for review when it carries a comment written for the declaration it had.
void TUnitImport::NoteChanged() {
    const Columns& f = columns_;
    const long long id = f.id->AsInteger();
    // A row this file appended is new, whatever a later record of the same key wrote into it.
    if (fileAppendedIds_.count(id) || !changedIds_.insert(id).second) return;
    fileChangedIds_.push_back(id);
    if (f.comment->IsNull()) return;
    const std::string cls = f.cls->AsString();
    fileToReview_.push_back(cls.empty() ? f.name->AsString() : cls + '.' + f.name->AsString());
}

bool TUnitImport::ImportFilter(const std::string& type, const std::string& access) {
    if (!filterOptions_.valid) CurrentFilterOptions();
    const FilterOptions& o = filterOptions_;
    return AdmitDeclaration(type, access, static_cast<TDeclarationKinds>(o.kinds), static_cast<std::uint8_t>(o.limit));
}

// The filter follows the settings file from file to file: this runs before each unit file is
// stored. The values are reread only when the settings file is not the one last read: every
// write replaces it (new inode) and changes its time stamp, so a change is never missed.
const TUnitImport::FilterOptions& TUnitImport::CurrentFilterOptions() {
    FilterOptions now;
    struct stat st {};
    const std::string path = tk::LocalFileName(ini_->SettingsFilePath());
    if (::stat(path.c_str(), &st) == 0) {
        now.exists = true;
        now.device = st.st_dev;
        now.inode = st.st_ino;
        now.size = static_cast<unsigned long long>(st.st_size);
        now.mtimeSec = st.st_mtim.tv_sec;
        now.mtimeNsec = st.st_mtim.tv_nsec;
    }
    FilterOptions& c = filterOptions_;
    if (c.valid && c.exists == now.exists && c.device == now.device && c.inode == now.inode && c.size == now.size &&
        c.mtimeSec == now.mtimeSec && c.mtimeNsec == now.mtimeNsec)
        return c;
    if (!c.valid) {
        // The first read, before the first file: a bad value stops the import.
        ReadFilterValues(now);
    } else {
        // A value spoilt while the import runs keeps the values read last; the file was
        // checked at the start, and the import is not stopped halfway for it.
        try {
            ReadFilterValues(now);
        } catch (const tk::Exception&) {
            now.kinds = c.kinds;
            now.limit = c.limit;
        }
    }
    now.valid = true;
    c = now;
    return c;
}

void TUnitImport::ReadFilterValues(FilterOptions& o) const {
    // Only the low 8 bits count; an access limit above the last level admits what it does.
    o.kinds = ini_->ReadInteger(kSection, "Type", -1, INT_MIN, INT_MAX) & 0xFF;
    o.limit = std::min(ini_->ReadInteger(kSection, "Access", kDefaultAccessLimit, INT_MIN, INT_MAX) & 0xFF,
                       static_cast<int>(alPrivate));
}
