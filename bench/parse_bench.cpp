// Parse throughput: parses every unit file of a folder single-threaded with one reused
// TUnitParser and reports MB/s and records/s (best of several passes after a warm-up pass
// that also brings the files into the page cache).
//
//   parse_bench DIR [--passes N] [--tab-width N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "parser/UnitParser.h"
#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace fs = std::filesystem;

namespace {

struct Pass {
    double seconds = 0;
    unsigned long long records = 0, textBytes = 0;
    int failures = 0;
};

Pass RunPass(TUnitParser& parser, const std::vector<std::string>& files, bool report) {
    Pass p;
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
            if (report && p.failures < 5)
                std::fprintf(stderr, "%s: %s\n", f.c_str(), tk::Cp932ToUtf8(e.Message()).c_str());
            ++p.failures;
        }
    }
    p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: parse_bench DIR [--passes N] [--tab-width N]\n");
        return 2;
    }
    int passes = 3, tabWidth = 8;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--passes")
            passes = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--tab-width")
            tabWidth = std::atoi(argv[i + 1]);
    }
    std::vector<std::string> files;
    unsigned long long bytes = 0;
    for (const auto& e : fs::directory_iterator(argv[1])) {
        std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".pas" && ext != ".int")) continue;
        files.push_back(tk::FileNameFromLocal(e.path().string()));
        bytes += static_cast<unsigned long long>(e.file_size());
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "parse_bench: no .pas or .int files in %s\n", argv[1]);
        return 1;
    }

    TUnitParser parser;
    parser.SetTabWidth(tabWidth);
    Pass warm = RunPass(parser, files, true);
    Pass best = warm;
    for (int i = 0; i < passes; ++i) {
        Pass p = RunPass(parser, files, false);
        if (p.seconds < best.seconds) best = p;
    }
    double mb = static_cast<double>(bytes) / 1e6;
    std::printf("files %zu, %.1f MB, records %llu, failures %d, tab width %d\n", files.size(), mb, best.records,
                best.failures, tabWidth);
    std::printf("best of %d passes: %.3f s, %.1f MB/s, %.0f records/s\n", passes, best.seconds, mb / best.seconds,
                static_cast<double>(best.records) / best.seconds);
    return best.failures ? 1 : 0;
}
