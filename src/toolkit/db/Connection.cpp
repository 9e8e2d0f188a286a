#include "toolkit/db/Connection.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <sqlite3.h>

#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace tk {

std::map<std::string, std::weak_ptr<Connection>>& ConnectionRegistry() {
    static std::map<std::string, std::weak_ptr<Connection>> r;
    return r;
}

namespace {

std::map<std::string, std::weak_ptr<Connection>>& registry() { return ConnectionRegistry(); }

}  // namespace

// ======================= the shared part =======================

Statement::~Statement() {
    if (core_) conn_->Release(core_, inUse_);
}

Connection::~Connection() = default;

Statement Connection::Prepare(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end() && !it->second.inUse) {
        it->second.inUse = true;
        return Statement(this, it->second.stmt.get(), &it->second.inUse);
    }
    std::unique_ptr<StatementCore> stmt = PrepareCore(sql);
    if (it == cache_.end()) {
        auto& slot = cache_[sql];
        slot = Cached{std::move(stmt), true};
        return Statement(this, slot.stmt.get(), &slot.inUse);
    }
    return Statement(this, stmt.release(), nullptr);
}

void Connection::Release(StatementCore* stmt, bool* inUse) {
    if (!inUse) {
        delete stmt;
        return;
    }
    stmt->Reset();
    *inUse = false;
}

void Connection::ReleaseAll() { cache_.clear(); }

// ======================= table files: SQLite =======================

namespace {

class SqliteStatement final : public StatementCore {
public:
    SqliteStatement(class SqliteConnection* conn, sqlite3_stmt* stmt) : conn_(conn), stmt_(stmt) {}
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }
    void BindText(int i, const std::string& v) override {
        sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void BindInt(int i, long long v) override { sqlite3_bind_int64(stmt_, i, v); }
    void BindNull(int i) override { sqlite3_bind_null(stmt_, i); }
    bool Step() override;
    bool IsNull(int col) const override { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    long long Int(int col) const override { return sqlite3_column_int64(stmt_, col); }
    std::string Text(int col) const override {
        const unsigned char* p = sqlite3_column_text(stmt_, col);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }
    void Reset() override {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

private:
    class SqliteConnection* conn_;
    sqlite3_stmt* stmt_;
};

class SqliteConnection final : public Connection {
public:
    SqliteConnection() = default;
    ~SqliteConnection() override;

    void StartWriting() override;
    void Exec(const std::string& sql) override;
    [[noreturn]] void Fail(const std::string& what) override;
    long long LastInsertId() const override { return sqlite3_last_insert_rowid(db_); }
    int Changes() const override { return sqlite3_changes(db_); }
    std::string TableTerm() const override { return "\"DATA\""; }  // the one table inside every table file
    std::string KeyColumn() const override { return "rowid"; }
    CaseFold CaseFoldOf(const std::string&) const override { return CaseFold{CaseFold::Collate, std::string()}; }
    bool InsertReturnsKey() const override { return false; }
    bool WriteLocksTable() const override { return true; }
    void Begin() override;
    void Commit() override;
    void Rollback() override;
    bool InTransaction() const override { return depth_ > 0 && !sqlite3_get_autocommit(db_); }
    void SetBusyWait(int milliseconds, std::function<void()> onWait, const void* owner) override;
    bool PollExternalChanges() override;

    void BeginRead() override;
    void EndRead() override;
    bool Reading() const override { return reading_; }
    void EndReading();

    sqlite3* db_ = nullptr;
    bool writing_ = false;
    int readers_ = 0;
    bool reading_ = false;  // the read transaction is open

protected:
    std::unique_ptr<StatementCore> PrepareCore(const std::string& sql) override;

private:
    friend class Connection;
    static int BusyHandler(void* self, int count);
    void SettleAfterError();
    bool EndRolledBack();
    long long DataVersion();
    int busyWait_ = Table::kDefaultBusyWait;
    std::function<void()> onWait_;
    std::chrono::steady_clock::time_point waitStart_, lastWaitCall_;
    std::exception_ptr waitError_;  // thrown by onWait; ends the wait and replaces the lock error
    long long dataVersion_ = 0;
};

bool SqliteStatement::Step() {
    // What writes is never part of a read transaction: it would hold the write lock until the
    // reading ends, or fail at once where another connection has written since it began.
    if (conn_->reading_ && !sqlite3_stmt_readonly(stmt_)) conn_->EndReading();
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    conn_->Fail("");
}

}  // namespace

namespace {

// A file name as an SQLite URI path: everything but plain characters percent-encoded.
std::string UriPath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
            c == '-' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

sqlite3* OpenOrThrow(const std::string& name, int flags, const std::string& display) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw Exception(Utf8ToCp932("テーブル \"") + display + Utf8ToCp932("\" を開けません: ") + msg);
    }
    return db;
}

}  // namespace

std::shared_ptr<Connection> Connection::Existing(const std::string& localPath, bool readOnly) {
    auto& reg = registry();
    auto it = reg.find((readOnly ? "r:" : "w:") + localPath);
    return it == reg.end() ? nullptr : it->second.lock();
}

std::shared_ptr<Connection> Connection::Get(const std::string& localPath, const std::string& display, bool readOnly,
                                            bool walWithoutLog) {
    if (auto c = Existing(localPath, readOnly)) return c;
    std::string key = (readOnly ? "r:" : "w:") + localPath;
    std::shared_ptr<SqliteConnection> c(new SqliteConnection);
    c->display_ = display;
    c->readOnly_ = readOnly;
    if (readOnly && walWithoutLog) {
        // Reading such a file the usual way would create its log and index files beside it.
        c->db_ =
            OpenOrThrow("file:" + UriPath(localPath) + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, display);
    } else {
        c->db_ = OpenOrThrow(localPath, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, display);
    }
    c->SetBusyWait(Table::kDefaultBusyWait, nullptr, nullptr);
    // Until StartWriting, closing must not take a log that lies beside the file into it.
    if (!readOnly) sqlite3_db_config(c->db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // A larger page cache keeps the index pages of a big table in memory during an import.
    sqlite3_exec(c->db_, "PRAGMA cache_size=-32768", nullptr, nullptr, nullptr);
    c->dataVersion_ = c->DataVersion();
    c->key_ = key;
    registry()[key] = c;
    return c;
}

std::unique_ptr<Connection> Connection::Inspect(const std::string& localPath, const std::string& display) {
    std::unique_ptr<SqliteConnection> c(new SqliteConnection);
    c->display_ = display;
    c->readOnly_ = true;
    c->db_ = OpenOrThrow("file:" + UriPath(localPath) + "?mode=ro&immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                         display);
    return c;
}

void Connection::Build(const std::string& localPath, const std::string& display,
                       const std::vector<std::string>& statements) {
    std::unique_ptr<SqliteConnection> c(new SqliteConnection);
    c->display_ = display;
    c->db_ = OpenOrThrow(localPath, SQLITE_OPEN_READWRITE, display);
    // The file is not in place yet: a failure discards it whole, so it needs no journal file.
    c->Exec("PRAGMA journal_mode=MEMORY");
    c->Exec("BEGIN");
    for (const std::string& s : statements) c->Exec(s);
    c->Exec("COMMIT");
    int rc = sqlite3_close(c->db_);
    c->db_ = nullptr;
    if (rc != SQLITE_OK) throw Exception(Utf8ToCp932("テーブル \"") + display + "\": " + sqlite3_errstr(rc));
}

void SqliteConnection::StartWriting() {
    if (readOnly_ || writing_) return;
    // While a file is open for writing it runs with a write-ahead log: a commit then appends
    // the changed pages once instead of journalling and rewriting them, which is what makes
    // an import with one transaction per unit fast. A killed process loses nothing that was
    // committed; the next open replays the log. Closing puts the file back into the plain
    // rollback-journal mode, so at rest it is one file and opens read-only anywhere.
    // Switching takes the write lock as an upgrade of a read, where SQLite does not wait by
    // itself: another process switching at the same moment would make this fail at once.
    for (int count = 0;; ++count) {
        int rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) break;
        if ((rc & 0xff) != SQLITE_BUSY || !BusyHandler(this, count)) Fail("");
    }
    // NORMAL: a commit is not synced to the disk on its own; the log is, before each copy back
    // into the file. A killed process loses nothing committed (the log is in the system's
    // cache); a power cut can lose the last commits since the copy before, never the file.
    Exec("PRAGMA synchronous=NORMAL");
    // The log is copied back into the file once it holds 32,768 pages (128 MB with pages of
    // 4 KB). An import rewrites the same index pages file after file; copying back after
    // fewer of them would write each page to the file again and again.
    Exec("PRAGMA wal_autocheckpoint=32768");
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    writing_ = true;
    dataVersion_ = DataVersion();  // the switch itself counts as a change
}

bool Connection::InUse(const std::string& localPath) {
    auto& reg = registry();
    for (const char* mode : {"r:", "w:"}) {
        auto it = reg.find(mode + localPath);
        if (it != reg.end() && !it->second.expired()) return true;
    }
    return false;
}

SqliteConnection::~SqliteConnection() {
    if (!db_) return;
    if (depth_ > 0 && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    ReleaseAll();
    // Back to one file at rest; while another process still has the file open this does not
    // wait for it (that process puts the file back when it closes).
    sqlite3_busy_handler(db_, nullptr, nullptr);
    if (writing_) sqlite3_exec(db_, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    if (key_.empty()) return;
    auto& reg = registry();
    if (auto it = reg.find(key_); it != reg.end() && it->second.expired()) reg.erase(it);
}

void SqliteConnection::SetBusyWait(int milliseconds, std::function<void()> onWait, const void* owner) {
    busyWait_ = std::max(0, milliseconds);
    onWait_ = std::move(onWait);
    busyOwner_ = owner;
    sqlite3_busy_handler(db_, &SqliteConnection::BusyHandler, this);
}

// Called by SQLite while another connection holds a lock it needs: true to try again.
int SqliteConnection::BusyHandler(void* self, int count) {
    auto* c = static_cast<SqliteConnection*>(self);
    auto now = std::chrono::steady_clock::now();
    if (count == 0) {
        c->waitStart_ = now;
        c->lastWaitCall_ = now - std::chrono::milliseconds(100);
    }
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - c->waitStart_).count();
    if (waited >= c->busyWait_) return 0;
    if (c->onWait_ && now - c->lastWaitCall_ >= std::chrono::milliseconds(100)) {
        c->lastWaitCall_ = now;
        try {
            c->onWait_();
        } catch (...) {
            c->waitError_ = std::current_exception();
            return 0;
        }
    }
    // Short naps first: most locks are held for a single commit.
    long long nap = count < 4 ? 1 : count < 10 ? 5 : 10;
    nap = std::min<long long>(nap, c->busyWait_ - waited);
    sqlite3_sleep(static_cast<int>(std::max<long long>(nap, 1)));
    return 1;
}

bool SqliteConnection::PollExternalChanges() {
    long long v = DataVersion();
    if (v == dataVersion_) return false;
    dataVersion_ = v;
    ++generation;
    ++externalChanges_;
    return true;
}

long long SqliteConnection::DataVersion() {
    Statement st = Prepare("PRAGMA data_version");
    return st.Step() ? st.Int(0) : 0;
}

std::unique_ptr<StatementCore> SqliteConnection::PrepareCore(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) Fail("");
    return std::make_unique<SqliteStatement>(this, stmt);
}

void SqliteConnection::Exec(const std::string& sql) {
    EndReading();
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        SettleAfterError();
        throw Exception(Utf8ToCp932("テーブル \"") + display_ + "\": " + msg);
    }
}

void SqliteConnection::Fail(const std::string& what) {
    std::string msg = sqlite3_errmsg(db_);
    SettleAfterError();
    throw Exception(Utf8ToCp932("テーブル \"") + display_ + "\": " + (what.empty() ? msg : what + ": " + msg));
}

// After a failed statement: a failure in the wait callback is the one to report, and a
// transaction that SQLite rolled back by itself is over for the count too.
void SqliteConnection::SettleAfterError() {
    EndRolledBack();
    if (waitError_) {
        std::exception_ptr e = waitError_;
        waitError_ = nullptr;
        std::rethrow_exception(e);
    }
}

// A counted transaction that SQLite has rolled back by itself is over: the count goes to 0
// and, since what it wrote is gone, every cursor re-reads. True when that was the case.
bool SqliteConnection::EndRolledBack() {
    if (depth_ == 0 || !sqlite3_get_autocommit(db_)) return false;
    depth_ = 0;
    ++generation;
    return true;
}

void SqliteConnection::BeginRead() {
    if (++readers_ == 1 && depth_ == 0 && !reading_ && sqlite3_get_autocommit(db_)) {
        Exec("BEGIN");  // deferred: the first read takes the shared lock and keeps it
        reading_ = true;
    }
}

void SqliteConnection::EndRead() {
    if (readers_ > 0 && --readers_ == 0) EndReading();
}

void SqliteConnection::EndReading() {
    if (!reading_) return;
    // It has written nothing, so its commit only drops the lock. One that fails (a statement
    // still running) is tried again by the next Begin, Exec, write or last EndRead.
    if (sqlite3_get_autocommit(db_) || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        reading_ = false;
}

void SqliteConnection::Begin() {
    EndRolledBack();  // start afresh
    // A write transaction takes the write lock now: a deferred one that has read first cannot
    // wait for another writer and fails at once when it tries to write.
    if (depth_ == 0) {
        Exec(readOnly_ ? "BEGIN" : "BEGIN IMMEDIATE");
        ++serial_;
    }
    ++depth_;
}

void SqliteConnection::Commit() {
    if (depth_ == 0) return;
    if (EndRolledBack()) return;  // its error was reported when it happened
    if (depth_ > 1) {
        --depth_;
        return;
    }
    Exec("COMMIT");  // on failure the count stays while the transaction is still open
    depth_ = 0;
}

void SqliteConnection::Rollback() {
    if (depth_ == 0) return;
    depth_ = 0;
    ++generation;  // every cursor's rows may be out of date now
    if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
}

}  // namespace tk
