// Store benchmark: imports N declaration records through the Declarations view the way the
// import does (locate by NAME, UNIT, CLASS without case; append and post when absent), then
// once more over the same table (locate, edit, post), and compares both with a raw SQLite bulk
// insert of the same rows. Then opens the table with all four views and reads rows at random
// positions. Usage: store_bench [N] [folder] [--single]
// Each pass commits once per unit of 1,000 records, as the import commits once per file;
// --single runs each pass in one transaction instead, which leaves the engine's own cost.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <QCoreApplication>

#include <sqlite3.h>

#include "store/UnitData.h"
#include "toolkit/Exception.h"

namespace {

// Field order matters: MakeRecords fills these by position. It also differs from the order of the
// columns in RawInsert, where CLASS comes before UNIT.
struct Rec {
    std::string name, type, unit, cls, access, decl, comment;
};

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Units of 1,000 declarations: the unit row, 20 classes of 40 members, and top-level rows.
std::vector<Rec> MakeRecords(int n) {
    std::vector<Rec> out;
    out.reserve(static_cast<size_t>(n));
    static const char* kinds[] = {"Procedure", "Function", "Property", "Var"};
    static const char* access[] = {"Private", "Protected", "Public", "Published"};
    // Each loop tests the size again, so the list stops at exactly n even in the middle of a
    // class. With n = 2500 it holds two full units and the first 500 records of a third.
    for (int u = 0; static_cast<int>(out.size()) < n; ++u) {
        std::string unit = "Unit" + std::to_string(u);
        out.push_back({unit, "Unit", unit, "", "", "uses SysUtils, Classes;", ""});
        for (int c = 0; c < 20 && static_cast<int>(out.size()) < n; ++c) {
            std::string cls = "TClass" + std::to_string(c);
            out.push_back({cls, "Class", unit, "", "", cls + " = class(TObject)", "A class."});
            for (int m = 0; m < 40 && static_cast<int>(out.size()) < n; ++m) {
                // 7919 shares no factor with 40, so each number from 0 to 39 turns up once per
                // class, but not in rising order: m = 0, 1, 2 gives 0, 39, 38. The suffix m and
                // the class name keep NAME, UNIT and CLASS unique together, which lets the first
                // pass append every record.
                std::string name = "Member" + std::to_string((m * 7919) % 40);
                out.push_back({name + "_" + std::to_string(m), kinds[m % 4], unit, cls, access[m % 4],
                               "procedure " + name + "(Sender: TObject; Index: Integer);", "Does things."});
            }
        }
        // 179 fills the unit up to 1,000: 1 unit row + 20 classes x 41 rows + 179 = 1,000.
        for (int t = 0; t < 179 && static_cast<int>(out.size()) < n; ++t)
            out.push_back({"TopLevel" + std::to_string(t), t % 2 ? "Const" : "Function", unit, "", "",
                           "function TopLevel" + std::to_string(t) + ": Integer;", ""});
    }
    return out;
}

// Peak resident memory of the whole process so far in kB, so it includes the record list and the
// raw insert. Gives -1 where /proc has no such line.
long PeakKb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Needs the DATA table to exist in the file already; main creates it through TUnitData first.
// Opening and preparing fall outside the measured time, the commit inside it.
double RawInsert(const std::string& file, const std::vector<Rec>& recs) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // A negative cache_size counts KiB rather than pages, so this is 32 MiB.
    sqlite3_exec(db, "PRAGMA cache_size=-32768", nullptr, nullptr, nullptr);  // as the engine's connections
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO \"DATA\" (\"NAME\",\"TYPE\",\"CLASS\",\"UNIT\",\"ACCESS\",\"CREATED\",\"MODIFIED\","
                       "\"DECLARATION\",\"COMMENT\",\"IMPORTANT\") VALUES (?,?,?,?,?,?,NULL,?,?,0)",
                       -1, &st, nullptr);
    auto t0 = Clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const Rec& r : recs) {
        // SQLITE_STATIC makes SQLite use the caller's bytes without copying them. That holds here
        // because recs outlives the statement and is not changed during the loop.
        sqlite3_bind_text(st, 1, r.name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, r.type.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 3, r.cls.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 4, r.unit.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 5, r.access.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 6, "2024-01-01 12:00:00.000", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 7, r.decl.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 8, r.comment.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(st);
        // A stepped statement must be reset before its parameters can be bound again.
        sqlite3_reset(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    auto t1 = Clock::now();
    sqlite3_finalize(st);
    sqlite3_close(db);
    return Seconds(t0, t1);
}

// One import pass; returns seconds. Records are grouped in a transaction per unit, as the
// import groups its posts per file.
bool gSingle = false;

double ImportPass(TUnitData& data, const std::vector<Rec>& recs, const QDateTime& fileDate, int* appended) {
    tk::Table& d = data.Declarations;
    data.DisableAllControls();
    data.Importing = true;
    auto t0 = Clock::now();
    std::string unit;
    for (const Rec& r : recs) {
        // An empty unit means that no transaction is open yet. With gSingle only the first record
        // gets past this test, so one transaction spans the pass. Otherwise each change of unit
        // commits and starts anew, which relies on the records of a unit standing together.
        if (unit.empty() || (r.unit != unit && !gSingle)) {
            if (!unit.empty()) d.Commit();
            d.StartTransaction();
            unit = r.unit;
        }
        // A hit also makes the found row current, and Edit then works on that row. Unit, class and
        // top-level records are looked up with an empty CLASS.
        if (d.Locate("NAME;UNIT;CLASS", {r.name, r.unit, r.cls}, tk::loCaseInsensitive)) {
            d.Edit();
            d.FieldByName("CREATED").SetAsDateTime(fileDate);
            // The other columns are written only when one of these three differs. In the second
            // pass none does, so each row gets just a new CREATED. COMMENT is never touched on an
            // existing row.
            if (d.FieldByName("TYPE").AsString() != r.type || d.FieldByName("ACCESS").AsString() != r.access ||
                d.FieldByName("DECLARATION").AsString() != r.decl) {
                d.FieldByName("TYPE").SetAsString(r.type);
                d.FieldByName("ACCESS").SetAsString(r.access);
                d.FieldByName("DECLARATION").SetAsString(r.decl);
                d.FieldByName("MODIFIED").Clear();
            }
            d.Post();
        } else {
            d.Append();
            d.FieldByName("NAME").SetAsString(r.name);
            d.FieldByName("TYPE").SetAsString(r.type);
            d.FieldByName("UNIT").SetAsString(r.unit);
            d.FieldByName("CLASS").SetAsString(r.cls);
            d.FieldByName("ACCESS").SetAsString(r.access);
            d.FieldByName("CREATED").SetAsDateTime(fileDate);
            d.FieldByName("DECLARATION").SetAsString(r.decl);
            d.FieldByName("COMMENT").SetAsString(r.comment);
            d.FieldByName("IMPORTANT").SetAsBoolean(false);
            d.Post();
            ++*appended;
        }
    }
    // Commits the last unit, or the whole pass with --single. With no records nothing was started,
    // so nothing is committed. The clock stops after this, which leaves the refresh of the views
    // out of the figure.
    if (!unit.empty()) d.Commit();
    auto t1 = Clock::now();
    data.Importing = false;
    data.RefreshViews();
    data.EnableAllControls();
    return Seconds(t0, t1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--single")
            gSingle = true;
        else
            args.push_back(argv[i]);
    }
    int n = args.size() > 0 ? std::atoi(args[0].c_str()) : 200000;
    std::filesystem::path folder = args.size() > 1 ? std::filesystem::path(args[1])
                                                   : std::filesystem::temp_directory_path() / "morvane-store-bench";
    // Deletes whatever the folder holds, also one named on the command line, so that both
    // databases start empty.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::vector<Rec> recs = MakeRecords(n);
    QDateTime fileDate(QDate(2024, 1, 1), QTime(12, 0));

    try {
        // The limit: the same rows through SQLite directly, into a table of the same shape.
        std::string rawFile = (folder / "Raw.DB").string();
        {
            // The inner scope ends this object before RawInsert opens the same file through its
            // own connection.
            TUnitData shape;
            shape.OpenDatabase(rawFile, false);
        }
        double raw = RawInsert(rawFile, recs);

        std::string file = (folder / "Bench.DB").string();
        int appended = 0;
        double pass1, pass2;
        {
            TUnitData data;
            data.OpenDatabase(file, false);
            pass1 = ImportPass(data, recs, fileDate, &appended);
            int again = 0;
            // The date one day later gives every row a changed CREATED, so the pass has something
            // to write although the declarations are the same.
            pass2 = ImportPass(data, recs, fileDate.addDays(1), &again);
            if (again != 0) std::fprintf(stderr, "second pass appended %d rows\n", again);
        }

        // The object used for the passes is gone by now, so this times a fresh open plus a row
        // count on each view.
        auto t0 = Clock::now();
        TUnitData data;
        data.OpenDatabase(file, false);
        int counts = 0;
        for (tk::Table* v : {&data.Declarations, &data.Units, &data.ClassNames, &data.ClassMembers})
            counts += v->RecordCount() > 0;
        auto t1 = Clock::now();
        // The fixed seed gives the same sequence of positions on each run with the same row count.
        std::mt19937 rng(42);
        size_t bytes = 0;
        int rows = data.Declarations.RecordCount();
        auto t2 = Clock::now();
        for (int i = 0; i < 1000; ++i) {
            data.Declarations.MoveTo(static_cast<int>(rng() % static_cast<unsigned>(rows)));
            // Adding up the sizes makes each step fetch both texts, and printing the sum keeps the
            // reads from being optimized away.
            bytes += data.Declarations.FieldByName("NAME").AsString().size() +
                     data.Declarations.FieldByName("DECLARATION").AsString().size();
        }
        auto t3 = Clock::now();

        std::printf("records                 %d (appended %d, views with rows %d of 4), %s\n", n, appended, counts,
                    gSingle ? "one transaction per pass" : "one transaction per unit of 1000 records");
        std::printf("raw bulk insert         %.3f s  (%.0f records/s)\n", raw, n / raw);
        // For example, 200000 records in 10 s against 4 s raw prints 20000 records/s and 2.50 x
        // raw.
        std::printf("import pass 1 (append)  %.3f s  (%.0f records/s, %.2f x raw)\n", pass1, n / pass1, pass1 / raw);
        std::printf("import pass 2 (update)  %.3f s  (%.0f records/s, %.2f x raw)\n", pass2, n / pass2, pass2 / raw);
        std::printf("open with four views    %.1f ms\n", Seconds(t0, t1) * 1000);
        std::printf("1000 random rows        %.1f ms (%zu bytes read)\n", Seconds(t2, t3) * 1000, bytes);
        std::printf("peak memory (VmHWM)     %.1f MB\n", PeakKb() / 1024.0);
    } catch (const tk::Exception& e) {
        // Returns before the folder is removed, so the databases stay on disk after a failure.
        std::fprintf(stderr, "store_bench: %s\n", e.Message().c_str());
        return 1;
    }
    std::filesystem::remove_all(folder);
    return 0;
}
