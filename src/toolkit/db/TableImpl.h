#pragma once
// The state of one cursor and what the parts of the table engine share about it: the cursor
// (Table.cpp), its fields (Field.cpp) and its data sources (DataSource.cpp). Internal to
// toolkit/db.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "toolkit/Exception.h"
#include "toolkit/db/FilterExpr.h"
#include "toolkit/db/KeyList.h"
#include "toolkit/db/Table.h"
#include "toolkit/text/Cp932.h"

namespace tk {

class Connection;
class Statement;

// What a cursor tells its data sources (DataSource::Send).
enum Event { evDataSetChanged, evRecordMoved, evRecordChanged, evStateChanged, evActiveChanged, evUpdateRecord };

inline bool IsTextType(FieldType t) {
    return t == FieldType::String || t == FieldType::Memo || t == FieldType::FmtMemo || t == FieldType::DateTime;
}

// The active index, resolved to the record columns it orders by.
struct IndexInfo {
    std::string name;
    std::vector<int> cols;  // record columns
    bool primary = true;
    bool nocase = false;
};

// What a detail cursor observes on its master's data source.
struct MasterLink : DataObserver {
    TableImpl* detail;
    explicit MasterLink(TableImpl* d) : detail(d) {}
    void DataSetChanged() override;
    void RecordMoved() override;
    void ActiveChanged() override;
};

// The state of one cursor.
struct TableImpl {
    Table* self;
    std::string folder = "";
    std::string file = "";
    bool readOnly = false;
    std::vector<FieldDef> fieldDefs;
    std::vector<IndexDef> indexDefs;
    std::vector<std::unique_ptr<Field>> dataFields;  // stable across reopening by name
    std::vector<std::unique_ptr<Field>> calcFields;
    std::vector<Field*> fields;  // data fields in column order, then calculated
    int autoIncCol = -1;

    std::shared_ptr<Connection> conn;
    DataSetState state = DataSetState::Inactive;

    std::string indexName;
    IndexInfo idx;

    bool hasRange = false;
    std::string rangeLo, rangeHi;  // keys of the range bounds
    std::vector<std::string> rangeLoValues, rangeHiValues;

    DataSource* master = nullptr;
    std::string masterFields;
    std::vector<std::string> masterValues;
    bool masterCaptured = false;
    MasterLink link{this};

    std::string filterText;
    std::unique_ptr<FilterNode> filterAst;
    unsigned filterOptions = 0;
    bool filtered = false;
    std::function<bool(Table&)> filterFn;

    KeyList list;
    std::uint64_t listGen = 0;
    bool dirty = true;
    bool gotoFirst = true;

    long pos = -1;
    long long curId = 0;
    std::string curKey;
    bool bof = true, eof = true;
    Record cur;
    std::uint64_t curGen = 0;
    std::uint64_t curTx = 0;  // the transaction `cur` was read in (Connection::TransactionSerial)
    Record buf;
    std::vector<bool> modified;
    const Record* overrideRec = nullptr;

    bool revisionCheck = true;            // Post compares the row's revision (Table::SetRevisionCheck)
    std::string revCol;                   // the store's revision column, quoted; empty for a table file
    long long curRev = 0;                 // the revision `cur` was read at
    long long bufRev = 0;                 // the revision the edit buffer is based on
    const Record* conflictRec = nullptr;  // the stored row, while OnPostConflict runs
    std::unordered_map<long long, Record> rowCache;
    std::uint64_t rowCacheGen = 0;
    Record emptyRow;             // what RowAt gives for a row it cannot read while the connection is lost
    long long pendingSkips = 0;  // auto-increment values to use up on the server (SkipAutoIncValue)
    void UseUpSkippedKeys();
    void BindTakeKeys(Statement& st, long long count) const;  // parameters 1-3 of kTakeKeys
    // Keys taken ahead for the appends of the transaction `keysAheadTx` (ReserveAutoIncValues),
    // in ascending order; ignored once that transaction is over.
    std::deque<long long> keysAhead;
    std::uint64_t keysAheadTx = 0;
    bool HasKeyAhead();

    int busyWait = Table::kDefaultBusyWait;
    std::function<void()> onBusyWait;
    bool busyWaitSet = false;
    std::uint64_t externalSeen = 0;

    std::vector<DataSource*> sources;
    int disableCount = 0;
    bool pendingData = false, pendingState = false;

    explicit TableImpl(Table* t) : self(t) {}
    // The state of a cursor, for the other parts of this folder that work on its file.
    static const TableImpl& Of(const Table& table) { return *table.d; }

    // ---- helpers ----
    std::string Path() const;
    std::string LocalPath() const;
    void CheckActive() const {
        if (state == DataSetState::Inactive) throw Exception(Utf8ToCp932("閉じたデータセットにはこの操作はできません"));
    }
    void CheckWritable() const {
        if (readOnly) throw Exception(Utf8ToCp932("読み取り専用のデータセットは変更できません"));
    }

    // The quoted column list and the insert statement of the open table, made once at Open:
    // every row read and every row appended uses them.
    const std::string& ColumnList() const { return columnList; }
    std::string columnList, insertSql, insertSkippingSql;
    std::string insertAheadSql;   // an append with a key taken ahead, its revision the first
    std::string tbl, key;         // the table and its row key as the store spells them
    std::vector<int> shadowCols;  // columns whose lowered bytes the store keeps beside them
    void BuildStatements(const Connection& c);
    int ColumnOf(const std::string& name) const;
    static void ReadValue(const Statement& st, int sc, const FieldDef& def, Value& v);
    void BindValue(Statement& st, int i, int col, const Value& v) const;
    std::string ValueText(int col, const Value& v) const;
    std::string KeyPart(int col, const Value& v) const;
    std::string KeyPartText(int col, const std::string& s) const;

    // Sort key of a row under the active index, over its first `n` fields (all when n < 0).
    std::string MakeKey(const Record& r, long n = -1) const;
    std::string KeyOfValues(const std::vector<std::string>& values) const;
    std::string OrderBy() const;

    // Offset of the first double-byte character in `s`, or its size.
    static size_t FirstDoubleByte(const std::string& s);

    // WHERE terms for range and master link (a superset: rows are checked again in memory).
    struct Where {
        std::string sql;
        std::vector<std::pair<int, std::string>> binds;  // column, value
    };
    Where Restriction() const;
    void BindWhere(Statement& st, const Where& w, int first = 1) const;
    // What Locate and Exists share: the columns of "A;B" checked against the values (`what`
    // names the caller in the message); the SQL terms that narrow to the candidates (partial
    // text keys are left to the check); whether a candidate's value is the one asked for.
    std::vector<int> LocatedColumns(const char* what, const std::string& fields,
                                    const std::vector<std::string>& values) const;
    std::string ColumnTerm(const FieldDef& def) const;  // the column as SQL (the row key for AutoInc)
    // Appends "column op ?" comparing text column `col` with `v` without case, as the store can;
    // nothing when it cannot narrow by it (the check in memory decides then).
    void CaseTerm(Where& w, int col, const char* op, const std::string& v) const;
    void AddEqualTerms(Where& w, const std::vector<int>& cols, const std::vector<std::string>& values, bool ci,
                       bool partial) const;
    bool ValueMatches(int col, const Value& v, const std::string& want, bool ci, bool partial) const;
    bool HasFilter() const { return filtered && (filterAst || filterFn); }

    // Whether a row (full values) passes range, master link and filters.
    bool Qualifies(const Record& r);
    bool PassesFilter(const Record& r);
    void ResolveIndex();
    void ResolveFilter();

    // ---- fetching ----
    // Reads row `id` (and its revision, where the store keeps one); false when it is gone.
    bool Fetch(long long id, Record& r, long long* rev = nullptr);
    // Whether the connection to the store is down: reads that only refresh what a cursor shows
    // then keep what it has rather than fail.
    bool Lost() const;
    Record EmptyRecord() const { return Record(fieldDefs.size()); }

    // No current row. The remembered row id and generation go with it: a list that fills
    // again with the same first row must fetch that row, not trust an emptied buffer.
    void ClearCurrent();

    // The master's current values of the linked fields.
    std::vector<std::string> MasterValuesNow() const;
    void CaptureMaster();

    // Re-reads the ordered keys; keeps the current row where it still qualifies, else takes
    // the row that now stands where it stood.
    void Rebuild();
    void SetPos(long p);

    // Brings the key list and the current row up to date (never while a row is being edited).
    // While the connection is lost it keeps what it has: the rows are read again once it is back.
    void EnsureFresh();
    // The row update of Post: writes the modified fields of the buffer over row `id`, and where
    // `checkRev`, only while the row is at revision `rev`. False when no row was written; the
    // row's new revision in *newRev.
    bool UpdateRow(long long id, bool checkRev, long long rev, long long* newRev);
    // Why a post was refused: the row changed in the store since the edit began (names the row).
    std::string ConflictMessage() const;
    const Record& CurrentRecord();

    // ---- notification ----
    void Notify(Event ev, Field* f = nullptr);

    // The master moved, changed or re-read its rows. Only a move to other linked values
    // ends this cursor's pending edit (posted, or dropped when unmodified); otherwise an edit
    // stays as it is and the rows are re-read after it.
    void MasterChanged();
    void Moved();
    void Require(DataSetState s1, DataSetState s2) const {
        if (state != s1 && state != s2)
            throw Exception(Utf8ToCp932("データセットが編集モードでも挿入モードでもありません"));
    }
};

// While one lives, the cursor's fields read `r` instead of the current row (a filter's
// candidate, a row by position, a row ForEachRow visits, the stored row of a conflict); the row
// read before comes back however the scope ends.
class RecordOverride {
public:
    RecordOverride(TableImpl& d, const Record* r) : d_(d), saved_(d.overrideRec) { d.overrideRec = r; }
    ~RecordOverride() { d_.overrideRec = saved_; }
    RecordOverride(const RecordOverride&) = delete;
    RecordOverride& operator=(const RecordOverride&) = delete;
    void Set(const Record* r) { d_.overrideRec = r; }

private:
    TableImpl& d_;
    const Record* saved_;
};

}  // namespace tk
