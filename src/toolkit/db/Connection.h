#pragma once
// The SQLite connection shared by every cursor on one table file. Internal to toolkit/db:
// nothing outside this folder sees SQLite.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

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
    void Run() { while (Step()) {} }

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
    // The connection of that file in that mode, opened on first use. `display` is the CP932
    // name used in messages. Never creates the file unless `create` is set.
    static std::shared_ptr<Connection> Get(const std::string& localPath, const std::string& display,
                                           bool readOnly, bool create = false);
    // Whether any cursor currently holds a connection to that file.
    static bool InUse(const std::string& localPath);
    ~Connection();

    Statement Prepare(const std::string& sql);
    void Exec(const std::string& sql);
    [[noreturn]] void Fail(const std::string& what) const;  // message with the engine's error text
    long long LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
    int Changes() const { return sqlite3_changes(db_); }
    const std::string& Display() const { return display_; }
    bool ReadOnly() const { return readOnly_; }

    // Bumped by every change of the table's rows; cursors compare it with what they last read.
    std::uint64_t generation = 1;

    void Begin();
    void Commit();
    void Rollback();
    int TransactionDepth() const { return depth_; }

private:
    friend class Statement;
    Connection() = default;
    sqlite3* db_ = nullptr;
    std::string key_;
    std::string display_;
    bool readOnly_ = false;
    int depth_ = 0;
    struct Cached {
        sqlite3_stmt* stmt;
        bool inUse;
    };
    std::map<std::string, Cached> cache_;
    void Release(sqlite3_stmt* stmt, bool* inUse);
};

}  // namespace tk
