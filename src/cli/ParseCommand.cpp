// morvane-cli parse: the unit parser on the command line, one JSON object per record.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/Command.h"
#include "cli/DialectOption.h"
#include "cli/JobsOption.h"
#include "cli/Output.h"
#include "parser/ParseQueue.h"
#include "parser/UnitParser.h"
#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace {

int Usage(const char* why) {
    std::fprintf(stderr,
                 "morvane-cli parse: %s\nusage: morvane-cli parse [--tab-width N] [--dialect standard|modern] [--jobs "
                 "N] FILE...\n",
                 why);
    return 2;
}

// Converts the record's CP932 text to UTF-8 and writes one line, with the keys in the order they
// are added here. A failed write throws out of this function.
void WriteRecord(const TDeclarationRec& r) {
    nlohmann::ordered_json j;
    j["name"] = tk::Cp932ToUtf8(r.Name);
    j["type"] = tk::Cp932ToUtf8(r.Type);
    j["unit"] = tk::Cp932ToUtf8(r.Unit);
    j["class"] = tk::Cp932ToUtf8(r.Class);
    j["access"] = tk::Cp932ToUtf8(r.Access);
    j["declaration"] = tk::Cp932ToUtf8(r.Declaration);
    j["comment"] = tk::Cp932ToUtf8(r.Comment);
    // Line breaks inside a declaration or comment are escaped, so the only raw newline is the one
    // added below. Invalid UTF-8 is replaced instead of raising an exception.
    std::string line = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    line += '\n';
    cli::Write(line);
}

int Run(const std::vector<std::string>& args) {
    int tabWidth = 0;
    TDialect dialect = TDialect::Standard;
    int jobs = 1;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--tab-width") {
            if (i + 1 >= args.size()) return Usage("--tab-width needs a number");
            const std::string& v = args[++i];
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            // strtol stops at the first character it can't use, so "8x" leaves end at the x and is
            // refused. An empty value would pass that test with n = 0, hence its own check. A
            // number too large for long is clamped and fails the upper limit.
            if (v.empty() || *end != '\0' || n < 0 || n > 256) return Usage("--tab-width must be 0 to 256");
            tabWidth = static_cast<int>(n);
        } else if (a == "--dialect") {
            if (i + 1 >= args.size()) return Usage("--dialect needs standard or modern");
            const std::string& v = args[++i];
            const std::optional<TDialect> named = cli::DialectNamed(v);
            if (!named) return Usage(("--dialect must be standard or modern, not " + v).c_str());
            dialect = *named;
        } else if (a == "--jobs") {
            // A missing value becomes 0 and gets the same message as a bad one; i advances only
            // when there is a value to take.
            jobs = i + 1 < args.size() ? cli::JobsNamed(args[++i]) : 0;
            if (jobs <= 0) return Usage(("--jobs needs a number from 1 to " + std::to_string(cli::kMaxJobs)).c_str());
        } else if (a == "--") {
            // Everything after "--" is a file name, even one like "-a.pas". A trailing "--" adds
            // nothing, since the range is then empty.
            files.insert(files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            // A lone "-" is not an option and falls through to the file names.
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage(("unknown option " + a).c_str());
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) return Usage("no file given");

    // File names come from the operating system; the system keeps them as CP932.
    std::vector<std::string> names;
    // names and files stay parallel: the queue works with the converted name, while messages print
    // files[i] as it was typed.
    for (const std::string& file : files) names.push_back(tk::FileNameFromLocal(file));
    TParseQueue::Options options;
    options.TabWidth = tabWidth;
    options.Dialect = dialect;
    // Files are read on `jobs` threads and written here in the order given, each file's records
    // before its message, exactly as one parser reading them one by one would write them.
    TParseQueue queue(names, options, jobs);
    int status = 0;
    TParsedFile parsed;
    // i counts the results taken from the queue. It matches files[i] only because results come in
    // the order given, so each pass must take exactly one.
    for (size_t i = 0; queue.Next(parsed); ++i) {
        // Records are written even when the file failed later on. This loop stands outside the
        // try, so a lost output ends the command and is not blamed on the unit file.
        for (const TDeclarationRec& r : parsed.Records) WriteRecord(r);
        if (!parsed.Failure) continue;
        try {
            // Rethrown to tell the exception types apart: a toolkit message is CP932 and is
            // converted, while what() is printed as it is.
            std::rethrow_exception(parsed.Failure);
        } catch (const tk::Exception& e) {
            if (cli::OutputFailed()) throw;  // the output is lost: no later file can be written either
            // If this flush throws, the exception leaves the handler and the command; the catch
            // below belongs to the same try and does not see it.
            cli::Flush();                    // the file's records come before its message
            std::fprintf(stderr, "%s: %s\n", files[i].c_str(), tk::Cp932ToUtf8(e.Message()).c_str());
            // The loop goes on with the next file, and one failure is enough for exit status 1.
            // Status 2 is kept for wrong usage.
            status = 1;
        } catch (const std::exception& e) {
            cli::Flush();
            std::fprintf(stderr, "%s: %s\n", files[i].c_str(), e.what());
            status = 1;
        }
    }
    return status;
}

}  // namespace

static CliCommand command("parse", "parse [--tab-width N] [--dialect standard|modern] [--jobs N] FILE...",
                          "parses the interface part of each unit file and writes one JSON object per "
                          "declaration\n      (name, type, unit, class, access, declaration, comment); "
                          "TABs are kept unless --tab-width N > 0;\n      --dialect modern also reads "
                          "today's Delphi and Free Pascal (default standard); --jobs N reads N files at a time\n"
                          "      and still writes them in the order given (default 1)",
                          &Run);
