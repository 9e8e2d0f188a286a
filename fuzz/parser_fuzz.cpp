// Feeds arbitrary bytes to the unit parser as a unit file. Every input must end either
// normally or in one of the parser's own messages; anything else aborts.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "parser/UnitParser.h"
#include "toolkit/Exception.h"

namespace {

std::string ScratchFile() {
    const char* dir = std::getenv("FUZZ_SCRATCH");
    std::string base = dir ? dir : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    return base + "/parser_fuzz_" + std::to_string(getpid()) + ".pas";
}

bool KnownMessage(const std::string& m) {
    if (m == "File End." || m == "' expected.") return true;
    if (m.rfind("Syntax Error near Line ", 0) == 0 && m.size() > 24 && m.back() == '.') return true;
    if (m.rfind("This is not a unit file [", 0) == 0 && m.size() > 27 && m.compare(m.size() - 2, 2, "].") == 0)
        return true;
    return false;
}

void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = ScratchFile();
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    static TUnitParser parser;
    for (int tabWidth : {0, 8}) {
        parser.OnDeclaration = [&](TUnitParser*, const TDeclarationRec& r) {
            if (tabWidth > 0 &&
                (r.Declaration.find('\t') != std::string::npos || r.Comment.find('\t') != std::string::npos))
                Fail("TAB left in a capture", r.Name);
            if (r.Unit != parser.UnitName()) Fail("unit name", r.Unit);
        };
        parser.SetTabWidth(tabWidth);
        try {
            parser.SetFileName(file);
            parser.Parse();
        } catch (const tk::Exception& e) {
            if (!KnownMessage(e.Message())) Fail("unexpected message", e.Message());
        }
    }
    return 0;
}
