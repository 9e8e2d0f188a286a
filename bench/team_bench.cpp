// A team on one server table: client processes editing comments while the batch tool imports.
//
//   team_bench --db URL --quiet-db URL2 --corpus DIR --cli MORVANE_CLI [--clients 8]
//              [--edits 1000] [--rows 1000] [--ini SETTINGS]
//
// Both tables hold the same earlier import of the units in DIR (whose declarations changed
// since, so importing DIR again updates rows). First DIR is imported into URL2 with nothing
// else running (the quiet import); then the clients start on URL together with the import of
// DIR into URL. Each client makes its edits on rows drawn at random from a set of `rows` rows
// spread over the table: it reads the row (Edit), appends a token of its own to the comment
// and posts; when the row changed since it was read (another client, or the import), the
// conflict handler appends the token to the comment as stored now and writes that.
//
// At the end every token a client saw posted must be in the table exactly once, and the
// import's columns (NAME, TYPE, UNIT, CLASS, ACCESS, DECLARATION) of every row must equal the
// quiet import's. Prints edits per second, the conflicts met, the tokens lost or doubled, the
// rows whose import columns differ, and the import's time beside the quiet one. Exits 1 when
// anything was lost. Not a test: it prints figures.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "store/UnitData.h"
#include "toolkit/Exception.h"

using Clock = std::chrono::steady_clock;

namespace {

long long Now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

std::string Arg(const std::map<std::string, std::string>& args, const std::string& name, const std::string& def = "") {
    auto it = args.find(name);
    return it == args.end() ? def : it->second;
}

// Starts `argv` with its output in `out` (when given); the child closes `closeFds` first.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& out, const std::vector<int>& closeFds) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    for (int fd : closeFds) close(fd);
    if (!out.empty()) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

int WaitFor(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One client: its edits, then one line per token it saw posted ("P token time") and a summary
// ("S edits conflicts failures").
int Client(const std::map<std::string, std::string>& args) {
    int zero = 0;
    QCoreApplication app(zero, nullptr);
    const int id = std::atoi(Arg(args, "--client").c_str());
    const int edits = std::atoi(Arg(args, "--edits", "1000").c_str());
    const int readyFd = std::atoi(Arg(args, "--ready-fd").c_str());
    const int goFd = std::atoi(Arg(args, "--go-fd").c_str());
    std::vector<std::string> ids;
    {
        std::ifstream in(Arg(args, "--ids"));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) ids.push_back(line);
    }
    FILE* out = std::fopen(Arg(args, "--out").c_str(), "w");
    if (!out || ids.empty()) return 2;

    TUnitData data;
    data.OpenDatabase(Arg(args, "--db"), false, false);
    tk::Table& t = data.Declarations;
    t.SetIndexName("");
    tk::Field& comment = t.FieldByName("COMMENT");
    std::string token;
    int conflicts = 0, failures = 0;
    t.OnPostConflict = [&](tk::Table& table) {
        ++conflicts;
        table.FieldByName("COMMENT").SetAsString(table.ConflictValue("COMMENT") + token);
        return tk::Table::ConflictChoice::ShowBoth;
    };
    std::mt19937 rng(1000u + static_cast<unsigned>(id));
    char byte = 1;
    if (write(readyFd, &byte, 1) != 1 || read(goFd, &byte, 1) != 1) return 2;
    for (int n = 0; n < edits; ++n) {
        token = " [c" + std::to_string(id) + "-" + std::to_string(n) + "]";
        const std::string& row = ids[rng() % ids.size()];
        try {
            if (!t.Locate("ID", {row})) throw tk::Exception("row " + row + " not found");
            t.Edit();
            comment.SetAsString(comment.AsString() + token);
            t.Post();
            std::fprintf(out, "P%s %lld\n", token.c_str(), Now());
        } catch (const std::exception& e) {
            ++failures;
            std::fprintf(out, "F%s %s\n", token.c_str(), e.what());
            if (t.State() != tk::DataSetState::Browse) t.Cancel();
        }
    }
    std::fprintf(out, "S %d %d %d\n", edits, conflicts, failures);
    std::fclose(out);
    return 0;
}

// The rows of a table by ID: the import's columns joined, and the comment.
struct Rows {
    std::map<long long, std::string> imported;
    std::map<long long, std::string> comments;
};

Rows ReadRows(const std::string& url) {
    TUnitData data;
    data.OpenDatabase(url, true, false);
    tk::Table& t = data.Declarations;
    t.SetIndexName("");
    std::vector<tk::Field*> cols;
    for (const char* c : {"NAME", "TYPE", "UNIT", "CLASS", "ACCESS", "DECLARATION"}) cols.push_back(&t.FieldByName(c));
    tk::Field& comment = t.FieldByName("COMMENT");
    Rows rows;
    const int count = t.RecordCount();
    for (int i = 0; i < count; ++i) {
        std::string joined;
        for (tk::Field* f : cols) joined += t.TextAt(i, *f) + '\x1f';
        rows.imported[t.KeyAt(i)] = joined;
        rows.comments[t.KeyAt(i)] = t.TextAt(i, comment);
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
    if (args.count("--client")) {
        try {
            return Client(args);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "client %s: %s\n", Arg(args, "--client").c_str(), e.what());
            return 1;
        }
    }
    const std::string url = Arg(args, "--db"), quietUrl = Arg(args, "--quiet-db"), corpus = Arg(args, "--corpus"),
                      cli = Arg(args, "--cli");
    const int clients = std::atoi(Arg(args, "--clients", "8").c_str());
    const int edits = std::atoi(Arg(args, "--edits", "1000").c_str());
    const int hot = std::atoi(Arg(args, "--rows", "1000").c_str());
    if (url.empty() || quietUrl.empty() || corpus.empty() || cli.empty() || clients <= 0 || hot <= 0) {
        std::fprintf(stderr,
                     "usage: team_bench --db URL --quiet-db URL2 --corpus DIR --cli MORVANE_CLI [--clients 8] "
                     "[--edits 1000] [--rows 1000] [--ini SETTINGS]\n");
        return 2;
    }
    char folderTemplate[] = "/tmp/morvane-team-XXXXXX";
    if (!mkdtemp(folderTemplate)) return 2;
    const std::string folder = folderTemplate;
    const std::string ini = Arg(args, "--ini", folder + "/none.ini");
    int zero = 0;
    QCoreApplication app(zero, nullptr);

    // The rows the clients edit: every k-th row of the table.
    int tableRows = 0;
    {
        std::vector<long long> keys;
        for (const auto& [key, joined] : ReadRows(url).imported) keys.push_back(key);
        tableRows = static_cast<int>(keys.size());
        if (keys.empty()) {
            std::fprintf(stderr, "%s holds no rows\n", url.c_str());
            return 2;
        }
        std::ofstream ids(folder + "/ids");
        const size_t step = std::max<size_t>(1, keys.size() / static_cast<size_t>(hot));
        for (size_t i = 0; i < keys.size(); i += step) ids << keys[i] << '\n';
    }

    const std::vector<std::string> importArgs = {cli, "import", "--db", "", "--ini", ini, corpus};
    auto importInto = [&](const std::string& db) {
        std::vector<std::string> a = importArgs;
        a[3] = db;
        return a;
    };
    auto t0 = Now();
    const int quietRc = WaitFor(Spawn(importInto(quietUrl), folder + "/quiet.out", {}));
    const double quietSecs = (Now() - t0) / 1e6;
    if (quietRc != 0) {
        std::fprintf(stderr, "the quiet import failed (%d): see %s/quiet.out\n", quietRc, folder.c_str());
        return 1;
    }

    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return 2;
    std::vector<pid_t> pids;
    for (int c = 0; c < clients; ++c) {
        const std::string n = std::to_string(c);
        pids.push_back(Spawn(
            {"/proc/self/exe", "--client", n, "--db", url, "--ids", folder + "/ids", "--edits", std::to_string(edits),
             "--ready-fd", std::to_string(ready[1]), "--go-fd", std::to_string(go[0]), "--out", folder + "/client" + n},
            folder + "/client" + n + ".err", {ready[0], go[1]}));
    }
    close(ready[1]);
    close(go[0]);
    for (int c = 0; c < clients; ++c) {
        char byte;
        if (read(ready[0], &byte, 1) != 1) {
            std::fprintf(stderr, "a client did not start: see %s/client*.err\n", folder.c_str());
            return 1;
        }
    }
    t0 = Now();
    const pid_t importer = Spawn(importInto(url), folder + "/busy.out", {ready[0], go[1]});
    const std::string goBytes(static_cast<size_t>(clients), 'g');
    if (write(go[1], goBytes.data(), goBytes.size()) != static_cast<ssize_t>(goBytes.size())) return 2;
    long long importEnd = 0, clientsEnd = 0;
    int importRc = -1, clientFailures = 0;
    for (size_t left = pids.size() + 1; left > 0; --left) {
        int status = 0;
        const pid_t pid = wait(&status);
        const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (pid == importer) {
            importEnd = Now();
            importRc = rc;
        } else {
            clientsEnd = Now();
            if (rc != 0) ++clientFailures;
        }
    }
    const double busySecs = (importEnd - t0) / 1e6, clientSecs = (clientsEnd - t0) / 1e6;

    // What the clients saw posted.
    std::map<std::string, int> posted;  // token -> times found in the table
    int conflicts = 0, failures = 0, duringImport = 0, made = 0;
    std::map<std::string, int> reasons;  // why edits failed, and how often
    for (int c = 0; c < clients; ++c) {
        std::ifstream in(folder + "/client" + std::to_string(c));
        for (std::string line; std::getline(in, line);) {
            std::istringstream s(line);
            if (line[0] == 'P') {
                std::string tok;
                long long at = 0;
                s.ignore(1) >> tok >> at;
                posted[tok] = 0;
                if (at <= importEnd) ++duringImport;
            } else if (line[0] == 'F') {
                // A failed edit, with its reason (the client knew: nothing it believed posted).
                const size_t at = line.find("] ");
                ++reasons[at == std::string::npos ? std::string() : line.substr(at + 2, 200)];
            } else if (line[0] == 'S') {
                int e = 0, k = 0, f = 0;
                s.ignore(1) >> e >> k >> f;
                made += e;
                conflicts += k;
                failures += f;
            }
        }
    }
    const Rows busy = ReadRows(url), quiet = ReadRows(quietUrl);
    int unknown = 0, doubled = 0, lost = 0;
    const std::regex tokenRe("\\[c[0-9]+-[0-9]+\\]");
    for (const auto& [key, text] : busy.comments)
        for (auto it = std::sregex_iterator(text.begin(), text.end(), tokenRe); it != std::sregex_iterator(); ++it) {
            auto p = posted.find(it->str());
            if (p == posted.end())
                ++unknown;
            else
                ++p->second;
        }
    for (const auto& [tok, found] : posted) {
        if (found == 0) ++lost;
        if (found > 1) ++doubled;
    }
    int differ = 0;
    for (const auto& [key, joined] : quiet.imported) {
        auto it = busy.imported.find(key);
        if (it == busy.imported.end() || it->second != joined) ++differ;
    }
    if (busy.imported.size() > quiet.imported.size())
        differ += static_cast<int>(busy.imported.size() - quiet.imported.size());

    std::printf("team: %d clients x %d edits on %d of %d rows, beside an import (exit %d) of %s\n", clients, edits,
                std::min(hot, tableRows), tableRows, importRc, corpus.c_str());
    std::printf("edits posted %zu of %d in %.2f s: %.0f edits/s; %d posted while the import ran; %d failed\n",
                posted.size(), made, clientSecs, posted.size() / clientSecs, duringImport, failures);
    int shown = 0;
    for (const auto& [why, n] : reasons)
        if (shown++ < 5) std::printf("  failed %d times: %s\n", n, why.c_str());
    std::printf("conflicts detected (and re-applied on the stored text): %d\n", conflicts);
    std::printf("tokens lost %d, doubled %d, unknown %d; rows whose import columns differ from the quiet import: %d\n",
                lost, doubled, unknown, differ);
    std::printf("import: quiet %.2f s, beside the clients %.2f s (%.2fx)\n", quietSecs, busySecs, busySecs / quietSecs);
    std::fflush(stdout);
    const bool bad = lost || doubled || unknown || differ || importRc != 0 || clientFailures;
    if (bad)
        std::printf("FAILED (outputs kept in %s)\n", folder.c_str());
    else
        std::filesystem::remove_all(folder);
    return bad ? 1 : 0;
}
