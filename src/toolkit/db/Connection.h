#pragma once
// The store under the cursors of one table: the connection that every cursor on one table
// shares, and the statements it runs. Internal to toolkit/db: nothing outside this folder sees
// SQLite or libpq.
//
// Two backends stand behind this interface: a table file (SQLite, Connection.cpp) and a table
// on a PostgreSQL server (libpq, PgConnection.cpp). The seam is at the statement level:
// prepare a statement once per connection, bind texts, integers and nulls, step through the
// rows, read columns as integers or texts. The cursor writes one SQL text for both, with `?`
// placeholders (the server backend numbers them), and asks the connection only for what the
// two dialects spell differently:
// - the row key: SQLite's `rowid`, the server table's identity column (KeyColumn);
// - comparing and ordering text without case (CaseFoldColumn): SQLite orders by
//   `COLLATE NOCASE` and the cursor sorts what it reads by its own key; the server table keeps
//   the lowered bytes (tk::LowerAscii, the cursor's own rule) of each text column of a
//   case-insensitive index in a shadow column, indexed, so that the server's order and ranges
//   are the cursor's own;
// - an appended row's key (InsertReturnsKey: `RETURNING` instead of the last insert id);
// - whether a write transaction shuts other writers out (WriteLocksTable).
// Texts are bytes both ways (CP932, never converted). Every value reaches the store as a
// bound parameter.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/db/Table.h"

namespace tk {

class Connection;

// One prepared statement of a backend, with its bindings and the row it stands on.
class StatementCore {
public:
    virtual ~StatementCore() = default;
    virtual void BindText(int i, const std::string& v) = 0;  // 1-based
    virtual void BindInt(int i, long long v) = 0;
    virtual void BindNull(int i) = 0;
    virtual bool Step() = 0;                 // true: a row is ready; false: done. Fails with the store's message.
    virtual bool IsNull(int col) const = 0;  // 0-based
    virtual long long Int(int col) const = 0;
    virtual std::string Text(int col) const = 0;
    virtual void Reset() = 0;  // back to the start, bindings cleared
    // Runs a statement that returns no rows, perhaps without waiting for its end: inside a
    // transaction a server sends it ahead with the next ones, and its failure is reported by
    // the next statement that waits for an answer, at the latest by the commit (which then
    // fails, the transaction rolled back, as the statement itself would have failed).
    virtual void RunAhead() {
        while (Step()) {
        }
    }
};

// A prepared statement borrowed from the connection's cache; reset and returned when it goes.
// A statement still in use (a query running while a callback queries again) is never handed
// out twice: the second borrower gets a fresh one.
class Statement {
public:
    Statement(Connection* conn, StatementCore* core, bool* inUse) : conn_(conn), core_(core), inUse_(inUse) {}
    Statement(Statement&& o) noexcept : conn_(o.conn_), core_(o.core_), inUse_(o.inUse_) { o.core_ = nullptr; }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    void BindText(int i, const std::string& v) { core_->BindText(i, v); }
    void BindInt(int i, long long v) { core_->BindInt(i, v); }
    void BindNull(int i) { core_->BindNull(i); }
    bool Step() { return core_->Step(); }
    void Run() {
        while (Step()) {
        }
    }
    void RunAhead() { core_->RunAhead(); }
    bool IsNull(int col) const { return core_->IsNull(col); }
    long long Int(int col) const { return core_->Int(col); }
    std::string Text(int col) const { return core_->Text(col); }

private:
    Connection* conn_;
    StatementCore* core_;
    bool* inUse_;  // the cache's flag, or nullptr for a statement of its own
};

class Connection {
public:
    // --- Table files (SQLite) ---
    // The open connection of that file in that mode, or a new one. The file must have been
    // checked first: this opens it as it is and writes nothing (see StartWriting). A read-only
    // connection on a file in write-ahead-log mode that has no log beside it reads the file
    // as a snapshot, so that it creates no side files.
    static std::shared_ptr<Connection> Get(const std::string& localPath, const std::string& display, bool readOnly,
                                           bool walWithoutLog = false);
    // The open connection of that file in that mode, or nullptr.
    static std::shared_ptr<Connection> Existing(const std::string& localPath, bool readOnly);
    // A connection of its own that reads only what the file itself holds (no log, no locks)
    // and can change nothing: for checking a file before anything else opens it.
    static std::unique_ptr<Connection> Inspect(const std::string& localPath, const std::string& display);
    // Creates a new database at `localPath` (an empty file made by the caller) by running
    // `statements` in one transaction, and closes it again, in rollback-journal mode.
    static void Build(const std::string& localPath, const std::string& display,
                      const std::vector<std::string>& statements);
    // Whether any cursor currently holds a connection to that file.
    static bool InUse(const std::string& localPath);

    virtual ~Connection();

    // Whether this is a server table (see PgConnection.h) rather than a table file.
    virtual bool IsServer() const { return false; }

    // Puts a writable connection into its working mode, once. Called by every open, only after
    // the store was found to hold the table, so a refused file is never changed. (A server
    // connection starts listening to the table's changes here, a read-only one too.)
    virtual void StartWriting() = 0;

    Statement Prepare(const std::string& sql);
    virtual void Exec(const std::string& sql) = 0;
    [[noreturn]] virtual void Fail(const std::string& what) = 0;  // message with the store's error text
    virtual long long LastInsertId() const = 0;
    virtual int Changes() const = 0;  // rows changed by the last statement
    const std::string& Display() const { return display_; }
    bool ReadOnly() const { return readOnly_; }

    // --- What the dialects spell differently (see the top of this file) ---
    virtual std::string TableTerm() const = 0;  // the table, quoted
    virtual std::string KeyColumn() const = 0;
    // How text column `name` is compared and ordered without case: by the column itself with
    // `COLLATE NOCASE` (a superset of the cursor's rule, checked again in memory), by a shadow
    // column of lowered bytes compared with a lowered value (exactly the cursor's rule), or not
    // in SQL at all (every row is a candidate).
    struct CaseFold {
        enum Kind { Collate, Shadow, None } kind;
        std::string column;  // the quoted shadow column
    };
    virtual CaseFold CaseFoldOf(const std::string& name) const = 0;
    virtual bool InsertReturnsKey() const = 0;
    virtual bool WriteLocksTable() const = 0;
    // SQL added to the SET list of every row update (a revision count), or empty.
    virtual std::string UpdateExtra() const { return std::string(); }

    // Bumped by every change of the table's rows; cursors compare it with what they last read.
    std::uint64_t generation = 1;

    // Counted transactions: only the outermost Commit commits. A write transaction takes the
    // write lock at once where the store has one (so the busy wait applies); when the store has
    // rolled a transaction back by itself (a full disk, a failed statement on a server), the
    // count settles to zero instead of failing later.
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    int TransactionDepth() const { return depth_; }
    // A read transaction (see Table::ReadTransaction): counted apart from Begin's, opened by
    // the first BeginRead outside a transaction and committed by the last EndRead, or before
    // then by Begin, Exec or a statement that writes. A server table has none: each of its
    // statements reads what is committed when it runs.
    virtual void BeginRead() {}
    virtual void EndRead() {}
    virtual bool Reading() const { return false; }
    // Tells transactions apart: a number of the open outermost transaction, 0 outside one.
    std::uint64_t TransactionSerial() const { return depth_ > 0 ? serial_ : 0; }
    virtual bool InTransaction() const = 0;

    // How long a statement waits for another process's lock, and what runs (about every
    // 100 ms) while it waits. `owner` identifies the cursor that set it (see BusyOwner).
    virtual void SetBusyWait(int milliseconds, std::function<void()> onWait, const void* owner) = 0;
    const void* BusyOwner() const { return busyOwner_; }

    // --- Several clients (a server table; a table file has none of this) ---
    // The revision column, quoted: read beside each row, and compared by a row update's WHERE
    // so that a row changed since it was read is not overwritten. Empty when the store has none.
    virtual std::string RevisionColumn() const { return std::string(); }
    // The connection dropped and is not back yet (see Table::ConnectionLost).
    virtual bool Lost() const { return false; }
    // Connects again when lost; true when connected, false while the server is out of reach
    // (PasswordNeededError when it asks for a password).
    virtual bool Reconnect() { return true; }
    // Readable when another client may have changed the table; -1 when there is none.
    virtual int NotifySocket() const { return -1; }

    // Polls whether another connection has committed since the last poll; when it has, bumps
    // `generation` and the count of such changes.
    virtual bool PollExternalChanges() = 0;
    std::uint64_t ExternalChanges() const { return externalChanges_; }

protected:
    friend class Statement;
    Connection() = default;
    virtual std::unique_ptr<StatementCore> PrepareCore(const std::string& sql) = 0;
    void ReleaseAll();  // finalizes the cached statements (before the backend closes)

    std::string key_;  // empty for a connection outside the registry
    std::string display_;
    bool readOnly_ = false;
    int depth_ = 0;
    std::uint64_t serial_ = 0;
    const void* busyOwner_ = nullptr;
    std::uint64_t externalChanges_ = 0;

private:
    struct Cached {
        std::unique_ptr<StatementCore> stmt;
        bool inUse;
    };
    std::map<std::string, Cached> cache_;
    void Release(StatementCore* stmt, bool* inUse);
};

// The registry of open connections, by store and mode. Weak: a connection lives as long as a
// cursor holds it.
std::map<std::string, std::weak_ptr<Connection>>& ConnectionRegistry();

}  // namespace tk
