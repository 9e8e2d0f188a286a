// morvane-cli import: unit files (or folders of them) into a declaration table.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/DialectOption.h"
#include "cli/JobsOption.h"
#include "cli/Output.h"
#include "parser/UnitParser.h"
#include "store/UnitData.h"
#include "store/UnitImport.h"
#include "toolkit/Exception.h"
#include "toolkit/io/ReadFile.h"
#include "toolkit/text/Cp932.h"
#include "widgets/IniSettings.h"

namespace fs = std::filesystem;

namespace {

bool isUnitFile(const fs::path& p) {
    std::string ext = tk::LowerAscii(p.extension().string());
    return ext == ".pas" || ext == ".int" || ext == ".pp";
}

// Files named on the command line in their order; a folder contributes its unit files,
// recursively, sorted by path.
std::vector<std::string> expandInputs(const std::vector<std::string>& inputs) {
    std::vector<std::string> files;
    for (const std::string& in : inputs) {
        std::error_code ec;
        if (fs::is_directory(in, ec)) {
            std::vector<std::string> found;
            for (auto it = fs::recursive_directory_iterator(in, fs::directory_options::skip_permission_denied, ec);
                 it != fs::recursive_directory_iterator(); it.increment(ec)) {
                if (ec) break;
                if (it->is_regular_file(ec) && isUnitFile(it->path())) found.push_back(it->path().string());
            }
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else {
            files.push_back(in);
        }
    }
    return files;
}

std::string utf8(const std::string& cp932) { return tk::Cp932ToUtf8(cp932); }

int Run(const std::vector<std::string>& args) {
    std::string db, ini;
    std::optional<TDialect> dialect;  // unset: the settings file's
    int jobs = 0;                     // one reader per core
    std::vector<std::string> inputs;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--db" && i + 1 < args.size()) {
            db = args[++i];
        } else if (args[i] == "--ini" && i + 1 < args.size()) {
            ini = args[++i];
        } else if (args[i] == "--dialect") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "morvane-cli import: --dialect needs standard or modern\n");
                return 2;
            }
            const std::string& v = args[++i];
            dialect = cli::DialectNamed(v);
            if (!dialect) {
                std::fprintf(stderr, "morvane-cli import: --dialect must be standard or modern, not %s\n", v.c_str());
                return 2;
            }
        } else if (args[i] == "--jobs") {
            jobs = i + 1 < args.size() ? cli::JobsNamed(args[i + 1]) : 0;
            if (jobs <= 0) {
                std::fprintf(stderr, "morvane-cli import: --jobs needs a number from 1 to %d\n", cli::kMaxJobs);
                return 2;
            }
            ++i;
        } else if (args[i].rfind("--", 0) == 0) {
            std::fprintf(stderr, "morvane-cli import: unknown option %s\n", args[i].c_str());
            return 2;
        } else {
            inputs.push_back(args[i]);
        }
    }
    if (db.empty() || inputs.empty()) {
        std::fprintf(stderr,
                     "usage: morvane-cli import --db FILE [--ini SETTINGS] [--dialect standard|modern] [--jobs N] "
                     "FILE|FOLDER...\n");
        return 2;
    }

    // File names come from the operating system; the system keeps them as CP932.
    std::vector<std::string> files;
    for (const std::string& f : expandInputs(inputs)) files.push_back(tk::FileNameFromLocal(f));

    TMyIni settings;
    settings.SetIniFile(ITypePrivateIni);
    settings.SetIniDir(IDirSpecify);
    if (ini.empty()) {
        settings.SetPathName(TMyIni::ApplicationFolder());
        settings.SetFileName("morvane.ini");
    } else {
        fs::path p = fs::absolute(ini);
        settings.SetPathName(tk::FileNameFromLocal(p.parent_path().string()));
        settings.SetFileName(tk::FileNameFromLocal(p.filename().string()));
    }

    // A table that exists (or anything else at that path) is opened now, so that a path that is
    // no table is refused before any unit is read; a missing one is created only when the first
    // record is about to be stored, so that an import that stores nothing leaves nothing behind.
    TUnitData data;
    const std::string dbName = tk::FileNameFromLocal(db);
    const bool missing =
        tk::InspectPath(tk::LocalFileName(TUnitData::TableFileName(dbName))).kind == tk::PathKind::Missing;
    if (!missing) data.OpenDatabase(dbName, false, false);
    TUnitParser parser;
    TUnitImport importer(&data, &parser, &settings);
    importer.DialectOverride = dialect;
    importer.Jobs = jobs;
    bool opening = false;
    if (missing) {
        importer.BeforeFirstStore = [&] {
            opening = true;
            data.OpenDatabase(dbName, false);
            opening = false;
        };
    }

    const bool progress = isatty(fileno(stderr));
    size_t done = 0;
    long long total = 0, totalStored = 0;
    importer.OnStepProgress = [&] {
        if (progress && (importer.FileRecords() % 256) == 0)
            std::fprintf(stderr, "\r[%zu/%zu] %lld records\033[K", done + 1, files.size(),
                         total + importer.FileRecords());
    };
    importer.OnWaitForWriter = [&] {
        if (progress) std::fprintf(stderr, "\r[%zu/%zu] waiting for another writer\033[K", done + 1, files.size());
    };
    auto clearProgress = [&] {
        if (progress) std::fprintf(stderr, "\r\033[K");
    };
    // Each line is handed on as soon as its file is settled, so a pipeline sees the progress.
    // It gives the records read and those stored: the import filter drops new rows of kinds
    // and access it does not admit.
    importer.OnFileDone = [&](const std::string& file, int records) {
        clearProgress();
        cli::Printf("%s: %d records, %d stored\n", utf8(file).c_str(), records, importer.FileStored());
        cli::Flush();
        ++done;
        total += records;
        totalStored += importer.FileStored();
    };
    importer.OnFileError = [&](const std::string& file, const std::string& message) {
        clearProgress();
        cli::Printf("%s: %s\n", utf8(file).c_str(), utf8(message).c_str());
        cli::Flush();
        ++done;
        total += importer.FileRecords();
        totalStored += importer.FileStored();
        return true;  // the batch tool always goes on
    };

    TUnitImport::Result result;
    try {
        result = importer.Import(files);
    } catch (const TSettingsError&) {
        // Raised before the first file: the settings file's fault, told once by the caller
        // with its file, section and key; no unit was started and nothing was stored.
        clearProgress();
        throw;
    } catch (const tk::Exception& e) {
        clearProgress();
        // The table could not be created, or the output is lost: that is the whole run's
        // failure, not a unit file's.
        if (opening || cli::OutputFailed()) throw;
        // A missing file ends the whole import; name it.
        std::string file = done < files.size() ? files[done] : std::string();
        cli::Printf("%s: %s\n", utf8(file).c_str(), utf8(e.Message()).c_str());
        cli::Printf("total: %zu files, %lld records, %lld stored, import stopped\n", done, total, totalStored);
        return 1;
    }
    cli::Printf("total: %d files, %lld records, %lld stored, %d failed\n", result.files, result.records, result.stored,
                result.failedFiles);
    return result.failedFiles > 0 ? 1 : 0;
}

CliCommand command("import", "import --db FILE [--ini SETTINGS] [--dialect standard|modern] [--jobs N] FILE|FOLDER...",
                   "merges unit files (folders: their *.pas, *.int, *.pp, recursively) into a declaration\n"
                   "      table, creating it when missing (once there is a record to store); import options from\n"
                   "      SETTINGS (default: morvane.ini beside the executables); a SETTINGS that cannot be read or\n"
                   "      holds a value that is no integer stops the import before the first file; --dialect\n"
                   "      chooses the grammar over the settings' Dialect; --jobs N reads files on N threads while one\n"
                   "      stores them in order (default: one per core; 1: no threads)",
                   &Run);

}  // namespace
