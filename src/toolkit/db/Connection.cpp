#include "toolkit/db/Connection.h"

#include "toolkit/Exception.h"

namespace tk {

namespace {

// Open connections by file and mode. Weak: a connection lives as long as a cursor holds it.
std::map<std::string, std::weak_ptr<Connection>>& registry() {
    static std::map<std::string, std::weak_ptr<Connection>> r;
    return r;
}

}  // namespace

Statement::~Statement() {
    if (stmt_) conn_->Release(stmt_, inUse_);
}

void Statement::BindText(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}
void Statement::BindInt(int i, long long v) { sqlite3_bind_int64(stmt_, i, v); }
void Statement::BindNull(int i) { sqlite3_bind_null(stmt_, i); }

bool Statement::Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    conn_->Fail("");
}

std::shared_ptr<Connection> Connection::Get(const std::string& localPath, const std::string& display,
                                            bool readOnly, bool create) {
    std::string key = (readOnly ? "r:" : "w:") + localPath;
    auto& reg = registry();
    if (auto it = reg.find(key); it != reg.end())
        if (auto c = it->second.lock()) return c;
    std::shared_ptr<Connection> c(new Connection);
    c->key_ = key;
    c->display_ = display;
    c->readOnly_ = readOnly;
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(localPath.c_str(), &c->db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = c->db_ ? sqlite3_errmsg(c->db_) : sqlite3_errstr(rc);
        throw Exception("Cannot open table \"" + display + "\": " + msg);
    }
    sqlite3_busy_timeout(c->db_, 2000);
    // A larger page cache keeps the index pages of a big table in memory during an import.
    sqlite3_exec(c->db_, "PRAGMA cache_size=-32768", nullptr, nullptr, nullptr);
    // While a file is open for writing it runs with a write-ahead log: a commit then appends
    // the changed pages once instead of journalling and rewriting them, which is what makes
    // an import with one transaction per unit fast. A killed process loses nothing that was
    // committed; the next open replays the log. Closing puts the file back into the plain
    // rollback-journal mode, so at rest it is one file and opens read-only anywhere.
    if (!readOnly) {
        sqlite3_exec(c->db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(c->db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        sqlite3_exec(c->db_, "PRAGMA wal_autocheckpoint=8192", nullptr, nullptr, nullptr);
    }
    reg[key] = c;
    return c;
}

bool Connection::InUse(const std::string& localPath) {
    auto& reg = registry();
    for (const char* mode : {"r:", "w:"}) {
        auto it = reg.find(mode + localPath);
        if (it != reg.end() && !it->second.expired()) return true;
    }
    return false;
}

Connection::~Connection() {
    if (depth_ > 0) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    for (auto& [sql, c] : cache_) sqlite3_finalize(c.stmt);
    if (!readOnly_) sqlite3_exec(db_, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    auto& reg = registry();
    if (auto it = reg.find(key_); it != reg.end() && it->second.expired()) reg.erase(it);
}

Statement Connection::Prepare(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end() && !it->second.inUse) {
        it->second.inUse = true;
        return Statement(this, it->second.stmt, &it->second.inUse);
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
        Fail("");
    if (it == cache_.end()) {
        auto& slot = cache_[sql];
        slot = Cached{stmt, true};
        return Statement(this, stmt, &slot.inUse);
    }
    return Statement(this, stmt, nullptr);
}

void Connection::Release(sqlite3_stmt* stmt, bool* inUse) {
    if (!inUse) {
        sqlite3_finalize(stmt);
        return;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    *inUse = false;
}

void Connection::Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        throw Exception("Table \"" + display_ + "\": " + msg);
    }
}

void Connection::Fail(const std::string& what) const {
    std::string msg = sqlite3_errmsg(db_);
    throw Exception("Table \"" + display_ + "\": " + (what.empty() ? msg : what + ": " + msg));
}

void Connection::Begin() {
    if (depth_ == 0) Exec("BEGIN");
    ++depth_;
}

void Connection::Commit() {
    if (depth_ == 0) return;
    if (--depth_ == 0) Exec("COMMIT");
}

void Connection::Rollback() {
    if (depth_ == 0) return;
    depth_ = 0;
    Exec("ROLLBACK");
    ++generation;  // every cursor's rows may be out of date now
}

}  // namespace tk
