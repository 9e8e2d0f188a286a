// A team on one server table: the batch tool imports in its own process while this process
// edits comments of the same table on a connection of its own. Nothing either side wrote is
// lost: every comment posted is there, the import's rows are what a quiet import gives, and an
// edit whose row the import updated since it was read met the conflict instead of writing
// over the import's declaration.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "store/UnitData.h"
#include "support/PgCluster.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/db/Table.h"

namespace {

const std::string kCli = "env -u DISPLAY -u QT_QPA_PLATFORM '" + testutil::BinPath("morvane-cli") + "'";

std::string Quote(const std::string& s) { return "'" + s + "'"; }

constexpr int kUnits = 16, kMembers = 30;

// Unit `u` with one class of kMembers methods and a routine. In the second version every
// third method takes a Cardinal instead of an Integer, so that importing it updates those rows.
std::string UnitText(int u, bool second) {
    const std::string n = std::to_string(u);
    std::string s =
        "unit Team" + n + ";\r\n\r\ninterface\r\n\r\ntype\r\n  TWork" + n + " = class(TObject)\r\n  public\r\n";
    for (int m = 0; m < kMembers; ++m)
        s += "    procedure Step" + std::to_string(m) + "(Value: " + (second && m % 3 == 0 ? "Cardinal" : "Integer") +
             ");\r\n";
    s += "  end;\r\n\r\nprocedure Top" + n + "(Count: Integer);\r\n\r\nimplementation\r\n\r\nend.\r\n";
    return s;
}

void WriteUnits(const std::filesystem::path& folder, bool second) {
    std::filesystem::create_directories(folder);
    for (int u = 0; u < kUnits; ++u)
        testutil::WriteFile(folder / ("Team" + std::to_string(u) + ".pas"), UnitText(u, second));
}

void Import(const std::string& db, const std::filesystem::path& units, const std::string& ini) {
    std::string out, err;
    ASSERT_EQ(
        testutil::RunCommand(kCli + " import --db " + Quote(db) + " --ini " + Quote(ini) + " " + Quote(units.string()),
                             &out, &err),
        0)
        << db << ": " << out << err;
}

// The import's columns of every row, by unit, class, name and kind; and the comments by ID.
struct Stored {
    std::map<std::string, std::string> declarations;
    std::map<long long, std::string> comments;
};

Stored Read(const std::string& table) {
    TUnitData data;
    data.OpenDatabase(table, true, false);
    tk::Table& t = data.Declarations;
    Stored s;
    for (int i = 0; i < t.RecordCount(); ++i) {
        auto text = [&](const char* name) { return t.TextAt(i, t.FieldByName(name)); };
        s.declarations[text("UNIT") + "|" + text("CLASS") + "|" + text("NAME") + "|" + text("TYPE")] =
            text("ACCESS") + "|" + text("DECLARATION");
        s.comments[t.KeyAt(i)] = text("COMMENT");
    }
    return s;
}

int Count(const std::string& text, const std::string& token) {
    int n = 0;
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1)) ++n;
    return n;
}

TEST(ServerTeam, CommentsEditedBesideAnImportInAnotherProcessAreAllKeptAndMeetItsUpdates) {
    MORVANE_REQUIRE_PG(cluster);
    testutil::TempDir dir;
    const std::string ini = dir.file("none.ini");
    const std::string server = cluster->Address("team" + std::to_string(getpid()));
    WriteUnits(dir.path() / "v1", false);
    WriteUnits(dir.path() / "v2", true);
    Import(server, dir.path() / "v1", ini);
    // What the second version gives with nobody editing beside it.
    Import(dir.file("Quiet.DB"), dir.path() / "v1", ini);
    Import(dir.file("Quiet.DB"), dir.path() / "v2", ini);

    TUnitData data;
    data.OpenDatabase(server, false, false);
    tk::Table& t = data.Declarations;
    // The methods the second version changes, in the order the import reaches them.
    std::vector<long long> changed;
    for (int i = 0; i < t.RecordCount(); ++i)
        if (t.TextAt(i, t.FieldByName("TYPE")) == "Procedure" && !t.TextAt(i, t.FieldByName("CLASS")).empty() &&
            std::stoi(t.TextAt(i, t.FieldByName("NAME")).substr(4)) % 3 == 0)
            changed.push_back(t.KeyAt(i));
    ASSERT_EQ(changed.size(), static_cast<size_t>(kUnits * ((kMembers + 2) / 3)));

    // Edits read before the import starts and posted after it ends: the import updated their
    // rows in between, so each post meets the conflict and goes the way its handler chooses
    // (none: refused, the edit kept as it was, then cancelled; the data module's own: the
    // comment and the import's declaration do not overlap, so the comment is written without a
    // question). The loop below leaves those rows alone.
    using Choice = tk::Table::ConflictChoice;
    enum Handler { None, DataModule, Chooses };
    struct Pending {
        const char* name;
        Handler handler;
        Choice choice;
        bool written;  // the comment reaches the table
    } cases[] = {
        {"no handler", None, Choice::KeepMine, false},
        {"the data module's", DataModule, Choice::KeepMine, true},
        {"keep mine", Chooses, Choice::KeepMine, true},
        {"take theirs", Chooses, Choice::TakeTheirs, false},
    };
    TUnitData pending[std::size(cases)];
    std::vector<long long> pendingKeys;
    // A post waits for the import's transaction on its row, however slow the machine.
    t.SetBusyWait(120000);
    for (size_t c = 0; c < std::size(cases); ++c) {
        pendingKeys.push_back(changed.back());
        changed.pop_back();
        pending[c].OpenDatabase(server, false, false);
        tk::Table& p = pending[c].Declarations;
        p.SetBusyWait(120000);
        ASSERT_TRUE(p.Locate("ID", {std::to_string(pendingKeys[c])}));
        p.Edit();
        p.FieldByName("COMMENT").SetAsString(std::string("read before the import: ") + cases[c].name);
    }

    const std::string command = kCli + " import --db " + Quote(server) + " --ini " + Quote(ini) + " " +
                                Quote((dir.path() / "v2").string()) + " >" + Quote(dir.file("import.out")) + " 2>&1";
    const pid_t importer = fork();
    ASSERT_GE(importer, 0);
    if (importer == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    // Edits on the changed rows, round and round, until the import has ended: half of them
    // without a conflict handler (a conflict refuses the post and keeps the edit, which is then
    // cancelled), half with one that keeps the comment (only the comment is written).
    std::map<long long, std::vector<std::string>> posted;
    std::vector<std::pair<long long, std::string>> refused;
    int handled = 0, edits = 0, status = 0;
    bool running = true;
    while (running) {
        const long long key = changed[edits % changed.size()];
        const std::string token = "[e" + std::to_string(edits) + "]";
        const bool withHandler = edits % 2 == 1;
        ++edits;
        ASSERT_TRUE(t.Locate("ID", {std::to_string(key)}));
        t.Edit();
        tk::Field& comment = t.FieldByName("COMMENT");
        const std::string read = comment.AsString();
        comment.SetAsString(read + token);
        t.OnPostConflict = nullptr;
        if (withHandler)
            t.OnPostConflict = [&](tk::Table& table) {
                ++handled;
                EXPECT_EQ(table.ConflictValue("COMMENT"), read);  // nobody else writes comments
                return tk::Table::ConflictChoice::KeepMine;
            };
        try {
            t.Post();
            posted[key].push_back(token);
        } catch (const tk::ConflictError&) {
            ASSERT_FALSE(withHandler);
            ASSERT_EQ(t.State(), tk::DataSetState::Edit);
            EXPECT_EQ(comment.AsString(), read + token);
            t.Cancel();
            refused.emplace_back(key, token);
        }
        const pid_t done = waitpid(importer, &status, WNOHANG);
        ASSERT_GE(done, 0);
        running = done == 0;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testutil::ReadFile(dir.file("import.out"));

    for (size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(cases[c].name);
        tk::Table& p = pending[c].Declarations;
        const std::string mine = p.FieldByName("COMMENT").AsString(), read = p.FieldByName("DECLARATION").AsString();
        int conflicts = 0;
        std::string theirs;
        if (cases[c].handler == Chooses) {
            p.OnPostConflict = [&](tk::Table& table) {
                ++conflicts;
                theirs = table.ConflictValue("DECLARATION");
                return cases[c].choice;
            };
            p.Post();
            EXPECT_EQ(conflicts, 1);
            EXPECT_NE(theirs, read);  // the import's declaration
            EXPECT_EQ(p.State(), tk::DataSetState::Browse);
            if (cases[c].choice == Choice::TakeTheirs) {
                EXPECT_EQ(p.FieldByName("DECLARATION").AsString(), theirs);
            }
        } else if (cases[c].handler == DataModule) {
            p.Post();
            EXPECT_EQ(p.State(), tk::DataSetState::Browse);
        } else {
            p.OnPostConflict = nullptr;
            EXPECT_THROW(p.Post(), tk::ConflictError);
            EXPECT_EQ(p.State(), tk::DataSetState::Edit);
            EXPECT_EQ(p.FieldByName("COMMENT").AsString(), mine);
            p.Cancel();
        }
    }

    const Stored quiet = Read(dir.file("Quiet.DB")), stored = Read(server + "&application_name=check");
    EXPECT_EQ(stored.declarations, quiet.declarations);  // every row of the import, none overwritten
    for (long long key : changed) {
        const std::string& text = stored.comments.at(key);
        for (const std::string& token : posted[key]) EXPECT_EQ(Count(text, token), 1) << key << " " << token;
    }
    for (const auto& [key, token] : refused) EXPECT_EQ(Count(stored.comments.at(key), token), 0) << key << " " << token;
    for (size_t c = 0; c < std::size(cases); ++c)
        EXPECT_EQ(stored.comments.at(pendingKeys[c]),
                  cases[c].written ? std::string("read before the import: ") + cases[c].name : std::string())
            << cases[c].name;
    std::printf("%d edits beside the import: %zu refused, %d through the handler\n", edits, refused.size(), handled);
}

}  // namespace
