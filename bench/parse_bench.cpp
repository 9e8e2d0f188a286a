// Parse throughput: parses every unit file of a folder (or of a list) single-threaded with one
// reused TUnitParser and reports MB/s and records/s (best of several passes after a warm-up
// pass that also brings the files into the page cache).
//
//   parse_bench DIR|--list FILE [--passes N] [--tab-width N] [--dialect standard|modern|both]
//
// DIR is read flat (*.pas, *.int); a list names one file per line, from any folders. With
// "both" the two grammars alternate pass by pass over the same files, so a busy machine slows
// both alike, and the ratio of their best times is printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "parser/UnitParser.h"
#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace fs = std::filesystem;

namespace {

// The figures of one run over the whole file list. The records and failures are totals over all
// files, so they belong with the seconds of the same run and are kept or replaced together.
struct Pass {
    double seconds = 0;
    unsigned long long records = 0, textBytes = 0;
    int failures = 0;
};

// Times one run of the parser over the files. A file that throws is counted and the run goes on
// with the next one; records delivered before the throw stay in the total.
Pass RunPass(TUnitParser& parser, const std::vector<std::string>& files, bool report) {
    Pass p;
    // The handler holds a reference to this call's local p, so it must be set anew before each
    // run's first Parse.
    parser.OnDeclaration = [&p](TUnitParser*, const TDeclarationRec& r) {
        ++p.records;
        p.textBytes += r.Declaration.size() + r.Comment.size();
    };
    auto start = std::chrono::steady_clock::now();
    for (const std::string& f : files) {
        try {
            parser.SetFileName(f);
            parser.Parse();
        } catch (const tk::Exception& e) {
            // Failures are counted in every run, but only the first five messages of a reporting
            // run are printed, converted from code page 932 to UTF-8.
            if (report && p.failures < 5)
                std::fprintf(stderr, "%s: %s\n", f.c_str(), tk::Cp932ToUtf8(e.Message()).c_str());
            ++p.failures;
        }
    }
    p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return p;
}

const char* DialectName(TDialect d) { return d == TDialect::Modern ? "modern" : "standard"; }

int Usage() {
    std::fprintf(stderr,
                 "usage: parse_bench DIR|--list FILE [--passes N] [--tab-width N] "
                 "[--dialect standard|modern|both]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int passes = 3, tabWidth = 8;
    std::string dir, list;
    std::vector<TDialect> dialects{TDialect::Standard};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        if (a == "--passes" && hasValue) {
            // At least one pass: "0" or a word that is no number gives 1.
            passes = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--tab-width" && hasValue) {
            tabWidth = std::atoi(argv[++i]);
        } else if (a == "--list" && hasValue) {
            list = argv[++i];
        } else if (a == "--dialect" && hasValue) {
            std::string v = argv[++i];
            // With "both", standard takes index 0 and modern index 1; the ratio printed at the end
            // relies on this order.
            if (v == "standard")
                dialects = {TDialect::Standard};
            else if (v == "modern")
                dialects = {TDialect::Modern};
            else if (v == "both")
                dialects = {TDialect::Standard, TDialect::Modern};
            else
                return Usage();
        } else if (a.rfind("--", 0) != 0 && dir.empty()) {
            dir = a;
        } else {
            // Reached by an unknown option, an option whose value is missing at the end of the
            // line, and a second folder.
            return Usage();
        }
    }
    // Exactly one source must be given: the two are equally empty when both or neither are set.
    if (dir.empty() == list.empty()) return Usage();

    std::vector<std::string> files;
    unsigned long long bytes = 0;
    auto add = [&](const fs::path& p) {
        files.push_back(tk::FileNameFromLocal(p.string()));
        // Each file's size is added once, so this is the volume of one pass, files that fail to
        // parse included.
        bytes += static_cast<unsigned long long>(fs::file_size(p));
    };
    if (!list.empty()) {
        std::ifstream in(list);
        if (!in) {
            std::fprintf(stderr, "parse_bench: cannot read %s\n", list.c_str());
            return 1;
        }
        // Lines that name no regular file are skipped silently; a file listed twice is parsed and
        // counted twice.
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && fs::is_regular_file(line)) add(line);
    } else {
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".pas" || ext == ".int")) add(e.path());
        }
        // Directory iteration has no specified order; sorting makes the runs repeatable.
        std::sort(files.begin(), files.end());
    }
    if (files.empty()) {
        std::fprintf(stderr, "parse_bench: no unit files in %s\n", list.empty() ? dir.c_str() : list.c_str());
        return 1;
    }

    // parsers, best and dialects share one index.
    std::vector<std::unique_ptr<TUnitParser>> parsers;
    std::vector<Pass> best;
    for (TDialect d : dialects) {
        parsers.push_back(std::make_unique<TUnitParser>());
        parsers.back()->SetTabWidth(tabWidth);
        parsers.back()->SetDialect(d);
        // The warm-up run is the one that reports errors, and its result is the first value to
        // beat.
        best.push_back(RunPass(*parsers.back(), files, true));
    }
    for (int i = 0; i < passes; ++i) {
        for (size_t d = 0; d < dialects.size(); ++d) {
            Pass p = RunPass(*parsers[d], files, false);
            if (p.seconds < best[d].seconds) best[d] = p;
        }
    }

    // Decimal megabytes: 50,000,000 bytes parsed in 0.5 s print as 50.0 MB and 100.0 MB/s.
    double mb = static_cast<double>(bytes) / 1e6;
    std::printf("files %zu, %.1f MB, tab width %d\n", files.size(), mb, tabWidth);
    for (size_t d = 0; d < dialects.size(); ++d) {
        if (dialects.size() > 1) std::printf("%s: ", DialectName(dialects[d]));
        std::printf("best of %d passes: %.3f s, %.1f MB/s, %.0f records/s, records %llu, failures %d\n", passes,
                    best[d].seconds, mb / best[d].seconds, static_cast<double>(best[d].records) / best[d].seconds,
                    best[d].records, best[d].failures);
    }
    // Standard at 0.50 s and modern at 0.60 s print 1.200 and a speed of 0.83x.
    if (dialects.size() > 1)
        std::printf("time modern / standard: %.3f (speed %.2fx of standard)\n", best[1].seconds / best[0].seconds,
                    best[0].seconds / best[1].seconds);
    // The figures are printed even when files failed; the exit code tells.
    for (const Pass& p : best)
        if (p.failures) return 1;
    return 0;
}
