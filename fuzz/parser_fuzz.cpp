// Feeds arbitrary bytes to the unit parser as a unit file, in both grammars and at tab widths
// 0 and 8. Every input must end either normally or in one of the parser's own messages, and
// every record must carry a kind and an access word of the stored vocabulary; anything else
// aborts. Both grammars read every input, so real Pascal files serve as seeds unchanged and a
// mutation that reaches new code in one grammar is tried on the other as well.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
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

bool KnownKind(const std::string& t) {
    static const std::set<std::string> kKinds = {"Unit",          "Const",         "ResourceString", "Var",
                                                 "ThreadVar",     "Type",          "Class",          "Interface",
                                                 "Function",      "Procedure",     "Constructor",    "Destructor",
                                                 "DispInterface", "MethodMapping", "Property"};
    return kKinds.count(t) != 0;
}

bool KnownAccess(const std::string& a) {
    static const std::set<std::string> kAccess = {"",        "Published", "Public",   "Protected",
                                                  "Private", "Automated", "Interface"};
    return kAccess.count(a) != 0;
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
    for (TDialect dialect : {TDialect::Standard, TDialect::Modern}) {
        for (int tabWidth : {0, 8}) {
            parser.OnDeclaration = [&](TUnitParser*, const TDeclarationRec& r) {
                if (tabWidth > 0 &&
                    (r.Declaration.find('\t') != std::string::npos || r.Comment.find('\t') != std::string::npos))
                    Fail("TAB left in a capture", r.Name);
                if (r.Unit != parser.UnitName()) Fail("unit name", r.Unit);
                if (!KnownKind(r.Type)) Fail("kind outside the vocabulary", r.Type);
                if (!KnownAccess(r.Access)) Fail("access outside the vocabulary", r.Access);
            };
            parser.SetDialect(dialect);
            parser.SetTabWidth(tabWidth);
            try {
                parser.SetFileName(file);
                parser.Parse();
            } catch (const tk::Exception& e) {
                if (!KnownMessage(e.Message())) Fail("unexpected message", e.Message());
            }
        }
    }
    return 0;
}
