#pragma once
// The SQLite connection shared by every cursor on one table file. Internal to toolkit/db:
// nothing outside this folder sees SQLite.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "toolkit/db/Table.h"

namespace tk {

class Connection;

// A prepared statement borrowed from the connection's cache; reset and returned when it goes.
// A statement still in use (a query running while a callback queries again) is never handed
// out twice: the second borrower gets a fresh one.
class Statement {
public:
    Statement(Connection* conn, sqlite3_stmt* stmt, bool* inUse) : conn_(conn), stmt_(stmt), inUse_(inUse) {}
    Statement(Statement&& o) noexcept : conn_(o.conn_), stmt_(o.stmt_), inUse_(o.inUse_) { o.stmt_ = nullptr; }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    void BindText(int i, const std::string& v);
    void BindInt(int i, long long v);
    void BindNull(int i);
    bool Step();  // true: a row is ready; false: done. Fails with the engine's message.
    void Run() {
        while (Step()) {
        }
    }

    bool IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    long long Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string Text(int col) const {
        const unsigned char* p = sqlite3_column_text(stmt_, col);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }
    int Type(int col) const { return sqlite3_column_type(stmt_, col); }

private:
    Connection* conn_;
    sqlite3_stmt* stmt_;
    bool* inUse_;  // the cache's flag, or nullptr for a statement of its own
};

class Connection {
public:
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
    ~Connection();

    // Puts a writable connection into its working mode (write-ahead log), once. Called only
    // after the file was found to hold a table, so a refused file is never changed.
    void StartWriting();

    Statement Prepare(const std::string& sql);
    void Exec(const std::string& sql);
    [[noreturn]] void Fail(const std::string& what);  // message with the engine's error text
    long long LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
    int Changes() const { return sqlite3_changes(db_); }
    const std::string& Display() const { return display_; }
    bool ReadOnly() const { return readOnly_; }

    // Bumped by every change of the table's rows; cursors compare it with what they last read.
    std::uint64_t generation = 1;

    // Counted transactions: only the outermost Commit commits. A write transaction takes the
    // write lock at once (so the busy wait applies); when SQLite has rolled a transaction back
    // by itself (a full disk), the count settles to zero instead of failing later.
    void Begin();
    void Commit();
    void Rollback();
    int TransactionDepth() const { return depth_; }
    // A read transaction (see Table::ReadTransaction): counted apart from Begin's, opened by
    // the first BeginRead outside a transaction and committed by the last EndRead, or before
    // then by Begin, Exec or a statement that writes.
    void BeginRead();
    void EndRead();
    bool Reading() const { return reading_; }
    // Tells transactions apart: a number of the open outermost transaction, 0 outside one.
    std::uint64_t TransactionSerial() const { return depth_ > 0 ? serial_ : 0; }
    bool InTransaction() const { return depth_ > 0 && !sqlite3_get_autocommit(db_); }

    // How long a statement waits for another process's lock, and what runs (about every
    // 100 ms) while it waits. `owner` identifies the cursor that set it (see BusyOwner).
    void SetBusyWait(int milliseconds, std::function<void()> onWait, const void* owner);
    const void* BusyOwner() const { return busyOwner_; }

    // Polls whether another connection has committed since the last poll; when it has, bumps
    // `generation` and the count of such changes.
    bool PollExternalChanges();
    std::uint64_t ExternalChanges() const { return externalChanges_; }

private:
    friend class Statement;
    Connection() = default;
    static int BusyHandler(void* self, int count);
    void SettleAfterError();
    bool EndRolledBack();
    long long DataVersion();
    sqlite3* db_ = nullptr;
    std::string key_;  // empty for a connection outside the registry
    std::string display_;
    bool readOnly_ = false;
    bool writing_ = false;
    int depth_ = 0;
    std::uint64_t serial_ = 0;
    int readers_ = 0;
    bool reading_ = false;  // the read transaction is open
    void EndReading();
    int busyWait_ = Table::kDefaultBusyWait;
    std::function<void()> onWait_;
    const void* busyOwner_ = nullptr;
    std::chrono::steady_clock::time_point waitStart_, lastWaitCall_;
    std::exception_ptr waitError_;  // thrown by onWait; ends the wait and replaces the lock error
    long long dataVersion_ = 0;
    std::uint64_t externalChanges_ = 0;
    struct Cached {
        sqlite3_stmt* stmt;
        bool inUse;
    };
    std::map<std::string, Cached> cache_;
    void Release(sqlite3_stmt* stmt, bool* inUse);
};

}  // namespace tk
