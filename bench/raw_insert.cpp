// The import's speed limit: the rows of an imported declaration table, inserted again through
// SQLite directly into a new table of the same shape (the product's columns and indexes), with
// one prepared statement in one transaction. Only the insert is timed; the rows are read into
// memory first. The copy keeps every value's storage class and bytes.
//   raw_insert TABLE_FILE [FOLDER] [--cache-mb N] [--per-unit]
// FOLDER (default: a fresh temporary one) receives the copy, removed at the end. --cache-mb
// sets SQLite's page cache for the insert (default 32, as the engine's connections).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <QCoreApplication>

#include <sqlite3.h>

#include "store/UnitData.h"
#include "toolkit/Exception.h"

namespace {

using Clock = std::chrono::steady_clock;

// All columns but ID, in the table's order.
const char* const kColumns[] = {"NAME",    "TYPE",     "CLASS",       "UNIT",    "ACCESS",
                                "CREATED", "MODIFIED", "DECLARATION", "COMMENT", "IMPORTANT"};
constexpr int kColumnCount = sizeof(kColumns) / sizeof(kColumns[0]);

// One value: its storage class, and either its bytes in the arena or its number.
struct Cell {
    uint64_t offset;  // into the arena; the integer itself for SQLITE_INTEGER
    uint32_t size;
    uint8_t type;
    double real;
};

struct Rows {
    std::string arena;
    std::vector<Cell> cells;  // kColumnCount per row
    size_t Count() const { return cells.size() / kColumnCount; }
};

std::string ColumnList() {
    std::string s;
    for (int i = 0; i < kColumnCount; ++i) s += std::string(i ? "," : "") + "\"" + kColumns[i] + "\"";
    return s;
}

bool Check(sqlite3* db, int rc, const char* what) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    std::fprintf(stderr, "raw_insert: %s: %s\n", what, sqlite3_errmsg(db));
    return false;
}

bool ReadRows(const std::string& file, Rows& rows) {
    sqlite3* db = nullptr;
    if (!Check(db, sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), "open")) return false;
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT " + ColumnList() + " FROM \"DATA\" ORDER BY \"ID\"";
    bool ok = Check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), "read");
    int rc = SQLITE_DONE;
    while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        for (int c = 0; c < kColumnCount; ++c) {
            Cell cell{0, 0, static_cast<uint8_t>(sqlite3_column_type(st, c)), 0};
            if (cell.type == SQLITE_INTEGER) {
                cell.offset = static_cast<uint64_t>(sqlite3_column_int64(st, c));
            } else if (cell.type == SQLITE_FLOAT) {
                cell.real = sqlite3_column_double(st, c);
            } else if (cell.type != SQLITE_NULL) {
                const void* p = cell.type == SQLITE_BLOB ? sqlite3_column_blob(st, c) : sqlite3_column_text(st, c);
                cell.size = static_cast<uint32_t>(sqlite3_column_bytes(st, c));
                cell.offset = rows.arena.size();
                rows.arena.append(static_cast<const char*>(p), cell.size);
            }
            rows.cells.push_back(cell);
        }
    }
    ok = ok && Check(db, rc, "read");
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok;
}

constexpr int kUnitColumn = 3;

bool SameUnit(const Rows& rows, size_t a, size_t b) {
    const Cell& x = rows.cells[a * kColumnCount + kUnitColumn];
    const Cell& y = rows.cells[b * kColumnCount + kUnitColumn];
    return x.type == y.type && x.size == y.size &&
           rows.arena.compare(x.offset, x.size, rows.arena, y.offset, y.size) == 0;
}

// Inserts the rows; returns the seconds of the first BEGIN to the last COMMIT, or a negative
// value on failure. perUnit: a transaction for each unit's rows (they come grouped, in ID
// order) under the engine's write-ahead log settings, as the import commits once per file.
double Insert(const std::string& file, const Rows& rows, int cacheMb, bool perUnit) {
    sqlite3* db = nullptr;
    if (!Check(db, sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), "open copy")) return -1;
    const std::string cache = "PRAGMA cache_size=-" + std::to_string(cacheMb * 1024);
    sqlite3_exec(db, cache.c_str(), nullptr, nullptr, nullptr);
    std::string sql = "INSERT INTO \"DATA\" (" + ColumnList() + ") VALUES (";
    for (int i = 0; i < kColumnCount; ++i) sql += i ? ",?" : "?";
    sql += ")";
    sqlite3_stmt* st = nullptr;
    if (!Check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), "prepare")) {
        sqlite3_close(db);
        return -1;
    }
    if (perUnit)
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=32768", nullptr,
                     nullptr, nullptr);
    const auto t0 = Clock::now();
    bool ok = Check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), "begin");
    const size_t n = rows.Count();
    for (size_t r = 0; ok && r < n; ++r) {
        if (perUnit && r > 0 && !SameUnit(rows, r, r - 1))
            ok = Check(db, sqlite3_exec(db, "COMMIT; BEGIN", nullptr, nullptr, nullptr), "commit");
        for (int c = 0; c < kColumnCount; ++c) {
            const Cell& cell = rows.cells[r * kColumnCount + c];
            const char* p =
                rows.arena.data() + (cell.type == SQLITE_TEXT || cell.type == SQLITE_BLOB ? cell.offset : 0);
            switch (cell.type) {
            case SQLITE_INTEGER: sqlite3_bind_int64(st, c + 1, static_cast<sqlite3_int64>(cell.offset)); break;
            case SQLITE_FLOAT: sqlite3_bind_double(st, c + 1, cell.real); break;
            case SQLITE_TEXT: sqlite3_bind_text(st, c + 1, p, static_cast<int>(cell.size), SQLITE_STATIC); break;
            case SQLITE_BLOB: sqlite3_bind_blob(st, c + 1, p, static_cast<int>(cell.size), SQLITE_STATIC); break;
            default: sqlite3_bind_null(st, c + 1);
            }
        }
        ok = Check(db, sqlite3_step(st), "insert");
        sqlite3_reset(st);
    }
    ok = ok && Check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
    const auto t1 = Clock::now();
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

long long CountRows(const std::string& file) {
    sqlite3* db = nullptr;
    long long n = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM \"DATA\"", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> args;
    int cacheMb = 32;  // as the engine's connections
    bool perUnit = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--cache-mb" && i + 1 < argc)
            cacheMb = std::atoi(argv[++i]);
        else if (std::string(argv[i]) == "--per-unit")
            perUnit = true;
        else
            args.push_back(argv[i]);
    }
    if (args.empty() || args.size() > 2 || cacheMb <= 0) {
        std::fprintf(stderr, "usage: raw_insert TABLE_FILE [FOLDER] [--cache-mb N] [--per-unit]\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const std::string source = args[0];
    const fs::path folder = args.size() > 1
                                ? fs::path(args[1])
                                : fs::temp_directory_path() / ("morvane-raw-insert-" + std::to_string(getpid()));
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);

    Rows rows;
    const auto r0 = Clock::now();
    if (!ReadRows(source, rows)) return 1;
    const double readSecs = std::chrono::duration<double>(Clock::now() - r0).count();

    const std::string copy = (folder / "Raw.DB").string();
    try {
        TUnitData shape;  // the product's columns and indexes
        shape.OpenDatabase(copy, false);
    } catch (const tk::Exception& e) {
        std::fprintf(stderr, "raw_insert: %s\n", e.Message().c_str());
        return 1;
    }
    const double secs = Insert(copy, rows, cacheMb, perUnit);
    if (secs < 0) return 1;
    const long long copied = CountRows(copy);
    const size_t n = rows.Count();
    fs::remove_all(folder, ec);

    std::printf("rows read            %zu (%.1f MB of text, %.2f s, not timed below)\n", n, rows.arena.size() / 1e6,
                readSecs);
    std::printf("raw bulk insert      %.3f s  (%.0f records/s, %s, indexes included, cache %d MB)\n", secs, n / secs,
                perUnit ? "one transaction per unit, write-ahead log" : "one transaction", cacheMb);
    if (copied != static_cast<long long>(n)) {
        std::printf("copy holds %lld rows, NOT %zu\n", copied, n);
        return 1;
    }
    std::printf("copy holds           %lld rows\n", copied);
    return 0;
}
