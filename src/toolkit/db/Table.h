#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/Export.h"
#include "toolkit/db/DataSource.h"
#include "toolkit/db/Field.h"

// Table cursors over a table store. A table file is an SQLite database that holds one table;
// a table can also live on a PostgreSQL server (see IsServerAddress). Several cursors on one
// table share one connection and see each other's posts. Every cursor keeps the ordered keys
// of the rows that pass its active index order, range, master link, filter expression and
// filter callback, and reads rows by position.
// All text is CP932 bytes; an empty string and an absent value are one value.
// Failures raise tk::Exception with a readable message.
namespace tk {

class Connection;  // internal: the shared connection of one table file or server table
struct TableImpl;  // internal state of a cursor

enum IndexOption : unsigned {
    ixPrimary = 1,  // the row key (the AutoInc column); no separate index is stored
    ixUnique = 2,
    ixCaseInsensitive = 4,  // comparisons and order ignore the case of ASCII letters
};

// A named index: fields separated by ";" ("UNIT;CLASS;NAME").
struct IndexDef {
    std::string name;
    std::string fields;
    unsigned options = 0;
};

enum FilterOption : unsigned {
    foCaseInsensitive = 1,  // filter comparisons ignore the case of ASCII letters
};

enum LocateOption : unsigned {
    loCaseInsensitive = 1,  // compare without regard to the case of ASCII letters
    loPartialKey = 2,       // a value matches every text that begins with it
};

// A cursor on one table file.
class TK_EXPORT Table {
public:
    Table();
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // --- Location and schema (set while closed) ---
    void SetDatabaseName(const std::string& folder);  // folder of the table file (CP932)
    const std::string& DatabaseName() const;
    void SetTableName(const std::string& fileName);  // table file name inside the folder
    const std::string& TableName() const;
    std::string FilePath() const;     // folder + file name as given (CP932)
    bool Exists() const;              // a regular file is at the path (through links)
    void SetReadOnly(bool readOnly);  // a read-only cursor refuses every change
    bool ReadOnly() const;

    // The expected columns and indexes. When set before Open, opening checks the file against
    // them; when left empty, Open takes them from the file.
    std::vector<FieldDef>& FieldDefs();
    std::vector<IndexDef>& IndexDefs();
    // Creates the table file from FieldDefs and IndexDefs when nothing at all is at the path;
    // never replaces or removes anything. The new file appears complete or not at all (it is
    // built under a temporary name beside it). A regular file already there, or one that
    // another creator puts there first, is left as it is and this returns normally: Open then
    // checks it. Anything else at the path (folder, fifo, device, a link that does not lead to
    // a regular file) fails with a message naming the path. The cursor stays closed.
    void CreateTable();
    // Adds a calculated text field (computed by Field::OnGetText). Set while closed.
    Field& AddCalculatedField(const std::string& name);

    // Fails with a message naming the file when it is missing, not a regular file, not the
    // expected table, or (for a writable cursor) cannot be written. A refused file is left
    // byte for byte as it was; nothing is written before the file is known to hold the table.
    void Open();
    void Close();  // posts nothing: a pending edit is cancelled; a range is cancelled
    void SetActive(bool active) { active ? Open() : Close(); }
    bool Active() const;
    DataSetState State() const;

    // --- Fields ---
    int FieldCount() const;
    Field& Fields(int index);
    Field* FindField(const std::string& name);    // nullptr when absent (names compared without case)
    Field& FieldByName(const std::string& name);  // fails "フィールド 'X' がありません"

    // --- Order and restrictions ---
    // Active index by name; empty or the primary index's name = the row key order.
    void SetIndexName(const std::string& name);
    const std::string& IndexName() const;
    // Range on the leading fields of the active index (start and end per field, inclusive;
    // case-insensitive when the index is). Moves to the first row of the range.
    void SetRange(const std::vector<std::string>& start, const std::vector<std::string>& end);
    void CancelRange();
    bool HasRange() const;
    // Master link: this cursor shows only the rows whose leading index fields equal the named
    // fields ("UNIT;CLASS") of the master's current row, and follows the master as it moves.
    void SetMasterSource(DataSource* master);
    DataSource* MasterSource() const;
    // A change re-links and moves to the first row. A pending edit of this cursor is posted (or
    // dropped when unmodified) when the master moves to other linked values, and kept otherwise.
    void SetMasterFields(const std::string& fields);
    const std::string& MasterFields() const;
    // Filter expression: NAME = 'x', <>, AND, OR, NOT, parentheses, 'abc*' = begins with.
    // Applies while Filtered is true. A malformed expression fails when set.
    void SetFilter(const std::string& expression);
    const std::string& Filter() const;
    void SetFilterOptions(unsigned options);  // FilterOption bits
    void SetFiltered(bool filtered);
    bool Filtered() const;
    // Per-row filter, also applied while Filtered is true. The candidate row is the current row
    // while it runs. If it throws, the failure is reported through SetErrorHandler's handler
    // and the row passes. Setting or clearing it re-reads the rows.
    void SetOnFilterRecord(std::function<bool(Table&)> filter);
    // Re-reads the rows, keeping the current row where it still qualifies.
    void Refresh();

    // --- Navigation ---
    void First();
    void Last();
    void Next();   // at the last row: stays there and Eof() becomes true
    void Prior();  // at the first row: stays there and Bof() becomes true
    bool Eof() const;
    bool Bof() const;
    bool IsEmpty() const;
    int RecordCount() const;
    int RecNo() const;          // 0-based position of the current row, -1 when empty
    void MoveTo(int position);  // 0-based; clamped to the rows present
    // Locates the first row (in this cursor's order) whose `fields` ("NAME;UNIT;CLASS") equal
    // `values`; moves there and returns true, or stays and returns false.
    bool Locate(const std::string& fields, const std::vector<std::string>& values, unsigned options = 0);
    // Whether the table holds a row whose `fields` equal `values`, compared as Locate compares
    // them (loCaseInsensitive: letters without case; no partial keys), whatever this cursor's
    // range, master link or filter. Nothing moves and no row is read beyond those fields.
    bool Exists(const std::string& fields, const std::vector<std::string>& values, unsigned options = 0);
    // Locate on the leading fields of the active index, with its case rule.
    bool FindKey(const std::vector<std::string>& values);
    // Runs `visit` once for every row that Exists would find for `fields` and `values`, in no
    // set order, reading them all in one query: for comparing many rows at once (an import
    // comparing the rows of a unit with its file). While `visit` runs, the fields read that
    // row, as in a filter callback; nothing moves, and no event is sent.
    void ForEachRow(const std::string& fields, const std::vector<std::string>& values, unsigned options,
                    const std::function<void(Table&)>& visit);

    // --- Reading by position (grids): no move, no events ---
    const Record& RowAt(int position) const;               // values of row `position`
    std::string TextAt(int position, Field& field) const;  // AsString of that field on that row
    long long KeyAt(int position) const;                   // row key (ID) of row `position`

    // --- Changing rows ---
    void Edit();    // current row into Edit state
    void Append();  // new empty row into Insert state (Insert is the same: order is the index's)
    void Insert() { Append(); }
    void Post();  // writes the edit buffer; BeforePost may refuse by throwing
    void Cancel();
    void Delete();  // deletes the current row; a row already deleted elsewhere is no error
    // Uses up the value the auto-increment column would give the next appended row, as
    // appending a row and deleting it again would, without touching any row or index: for a
    // row that is dropped before it is stored, so that the rows after it get the IDs they
    // would have had. Nothing to do for a table without such a column. On a server table the
    // values are used up together, before this cursor's next append or at its Commit (or Close);
    // a Rollback forgets those not used up yet.
    void SkipAutoIncValue();
    // Inside a transaction on a server table: takes now, in one round trip, the values of the
    // auto-increment column that this cursor's next `count` appends or skipped values (above)
    // of the transaction will use, so that those appends need not wait for the server: they
    // are sent ahead, and a failure among them is reported by the next statement that waits
    // for the server (a read, an edit, Commit at the latest, which then fails with the
    // transaction rolled back). Values still unused when the transaction ends are used up, as
    // skipped ones are: ask for no more than will surely be appended or skipped. Nothing to do
    // on a table file, outside a transaction or for a table without such a column.
    void ReserveAutoIncValues(long long count);
    // Stores `value` in DateTime field `name` of every row whose key is in `keys` (a row gone
    // meanwhile is skipped), in one statement where the store allows it, whatever changed beside
    // it (no revision check); nothing moves and no row is read; the cursors re-read lazily.
    // Outside Edit and Insert state. For the import, which gives each row it finds unchanged the
    // time of its file: on a server table one statement instead of one round trip per row.
    void SetDateTimeOfRows(const std::string& name, const QDateTime& value, const std::vector<long long>& keys);
    // In Edit or Insert state: every stored column of this cursor but the AutoInc key takes
    // the value of the column of that name in row `position` of `source`, exactly as stored
    // there (texts byte for byte, absent values absent): for copying rows between tables.
    void CopyValuesFrom(Table& source, int position);
    bool Modified() const;   // the edit buffer differs from the stored row
    void CheckBrowseMode();  // posts a modified edit, cancels an unmodified one
    void UpdateRecord();     // asks the attached controls to write pending edits now

    std::function<void(Table&)> BeforePost, AfterPost, BeforeDelete, AfterDelete, BeforeEdit, BeforeInsert, OnNewRecord,
        AfterScroll;

    // --- Transactions on the shared connection (counted: only the outermost Commit commits;
    // Rollback undoes the whole outermost transaction at once). A writable cursor's transaction
    // takes the write lock at its start, waiting for another process's writer (SetBusyWait).
    // When a statement fails in a way that makes the store roll the transaction back (a full
    // disk), that failure is the one reported; the transaction is then over: InTransaction()
    // is false, every cursor re-reads its rows, and Commit and Rollback just settle the count.
    // A Commit that fails itself reports why, once. ---
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;

    // For reading many rows in a row (a printed report): while one lives, the cursors on this
    // cursor's file read one snapshot of it, and their statements no longer each take and drop
    // the file's lock and look for a journal. It ends when it goes, or before that as soon as
    // anything on the file is to be written or a transaction starts, so nothing ever waits for
    // it. Nested ones end with the outermost. On a cursor that is not open, or inside a
    // transaction, it does nothing.
    class TK_EXPORT ReadTransaction {
    public:
        explicit ReadTransaction(const Table& table);
        ~ReadTransaction();
        ReadTransaction(const ReadTransaction&) = delete;
        ReadTransaction& operator=(const ReadTransaction&) = delete;

    private:
        std::shared_ptr<Connection> conn_;
    };

    // How long a write waits for another process's write lock before failing, and a
    // callback run (on the waiting thread, about every 100 ms) while it waits. It applies to
    // the connection that the cursors of this file share, while this cursor is open, and is
    // kept for later opens; closing the cursor puts the connection back to the default
    // (kDefaultBusyWait, no callback). A callback that throws ends the wait with its exception.
    static constexpr int kDefaultBusyWait = 2000;
    void SetBusyWait(int milliseconds, std::function<void()> onWait = nullptr);

    // Whether another process has committed to this table file since this cursor last
    // looked. When it has, every cursor on the file re-reads its rows lazily, keeping its
    // current row where it still qualifies; this cursor's controls get a DataSetChanged now
    // when it is browsing. Never posts or cancels an edit: a cursor being edited keeps its
    // buffer and re-reads after the post or cancel.
    bool CheckExternalChanges();

    // --- Several clients on one server table (a table file has none of this: a write there
    // holds the file's lock, and the file is never out of reach) ---
    // What Post does when the row changed in the store since this cursor read it (another
    // client posted it, or an import updated it). The handler compares the edit buffer (the
    // fields) with the row as stored now (ConflictValue) and chooses:
    // - KeepMine: the modified fields are written over the stored row;
    // - TakeTheirs: the edit is dropped, and the row shows what is stored;
    // - ShowBoth: the handler has set the fields to what is to be written (both texts), which
    //   is then written over the stored row.
    // Without a handler Post fails with ConflictError; when the handler throws, with its
    // exception. Either way nothing is written and the edit stays pending as it was.
    enum class ConflictChoice { KeepMine, TakeTheirs, ShowBoth };
    std::function<ConflictChoice(Table&)> OnPostConflict;
    // While OnPostConflict runs: the value of field `name` as stored now (AsString's form).
    std::string ConflictValue(const std::string& name) const;
    // Whether Post checks that the row is unchanged since it was read (the default). A cursor
    // that writes only columns no one else writes (the import's declaration columns, never a
    // comment or a mark) turns it off: its posts write their modified columns whatever changed
    // beside them.
    void SetRevisionCheck(bool check);
    bool RevisionCheck() const;

    // The connection to a server table dropped and is not back yet. Meanwhile statements fail
    // with ConnectionLostError (each first tries to connect again), a pending edit stays
    // pending, and the rows read before stay readable by position, so that the grids keep
    // showing them.
    bool ConnectionLost() const;
    // Tries to connect again now, when the connection is lost; true when connected. Every
    // cursor on the table then re-reads its rows lazily. Always true for a table file.
    bool Reconnect();
    // A socket that becomes readable when another client may have changed the server table
    // (CheckExternalChanges then tells); -1 for a table file, or while not connected.
    int ChangeNotifySocket() const;
    // Whether a change by another client has arrived that CheckExternalChanges has not yet told
    // this cursor of, including one the connection read along with the answer to a statement of
    // its own (that leaves nothing to read on the socket). Asks the store nothing; like
    // CheckExternalChanges, it lets every cursor on the table re-read lazily.
    bool ExternalChangesWaiting();

    // --- Controls ---
    void DisableControls();  // nested
    void EnableControls();   // the last one sends one DataSetChanged to every source
    bool ControlsDisabled() const;

    // How failures inside a filter callback are shown (a message box in the program).
    // Default: written to standard error.
    static void SetErrorHandler(std::function<void(const std::string& message)> handler);

private:
    friend class Field;
    friend class DataSource;
    friend struct TableImpl;
    std::unique_ptr<TableImpl> d;
};

// The table file a name opens (CP932): ".DB" is added unless the name has that extension in
// any letter case ("X." becomes "X.DB"). The program and the report plug-ins name tables so.
// A server address is left as it is.
TK_EXPORT std::string DeclarationTableFile(const std::string& name);

// Whether a table name is the address of a table on a PostgreSQL server
// ("postgresql://[user@]host[:port]/database?table=NAME", also "postgres://") rather than a
// file. Such an address goes wherever a table file's name goes: split into folder and file
// name at its last "/", the two join again to the same address.
TK_EXPORT bool IsServerAddress(const std::string& name);

// The name a server table goes by on screen and as a default title: its `table` parameter
// (the rest of the address, host and options, says nothing a title needs); the address itself
// when it names no valid table.
TK_EXPORT std::string ServerTableName(const std::string& address);

// A password for server tables, given by the user for this run of the program only: kept in
// memory, never written to any file, and offered to the server when it asks for one on the
// same server, database and user as `address` (any table there), as UTF-8 like every other
// text the server gets. An empty password forgets it.
TK_EXPORT void SetSessionPassword(const std::string& address, const std::string& password);

}  // namespace tk
