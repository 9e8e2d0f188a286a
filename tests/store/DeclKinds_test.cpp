/*
 * Checks the two rules that sort and filter declarations by their words. KindOfType turns a type
 * word into a class and, for classified words, a kind. AdmitDeclaration combines the type and
 * access words with a set of kinds and a limit to decide whether a declaration is kept. Both are
 * tested with tables of cases.
 */
#include "store/DeclKinds.h"

#include <gtest/gtest.h>

namespace {

TEST(DeclKinds, KindOfTypeIgnoresLetterCase) {
    struct Case {
        const char* word;
        TKindClass::Class cls;
        TDeclarationKind kind;
    } cases[] = {
        {"Const", TKindClass::kcKind, dkConst},
        {"ResourceString", TKindClass::kcKind, dkConst},
        {"CLASS", TKindClass::kcKind, dkClass},
        {"PROCEDURE", TKindClass::kcKind, dkProcFunc},
        {"Constructor", TKindClass::kcKind, dkProcFunc},
        {"destructor", TKindClass::kcKind, dkProcFunc},
        {"Type", TKindClass::kcKind, dkType},
        {"ThreadVar", TKindClass::kcKind, dkVar},
        {"Property", TKindClass::kcKind, dkProperty},
        {"Unit", TKindClass::kcUnit, dkConst},
        {"Interface", TKindClass::kcUnclassified, dkConst},
        {"MethodMapping", TKindClass::kcUnclassified, dkConst},
    };
    for (const auto& c : cases) {
        TKindClass k = KindOfType(c.word);
        EXPECT_EQ(k.cls, c.cls) << c.word;
        // The kind has meaning only for kcKind; the dkConst in the other rows is filler and is not
        // compared.
        if (c.cls == TKindClass::kcKind) {
            EXPECT_EQ(k.kind, c.kind) << c.word;
        }
    }
}

// A classified declaration must pass two tests: its kind is in the set, and its access word ranks
// no higher than the limit. Private ranks 4, so limit 3 refuses it even with all six kinds (63).
// The last row also proves that the access word ignores letter case: an unknown word would pass,
// but PRIVATE is refused.
TEST(DeclKinds, AdmissionRule) {
    struct Case {
        const char* type;
        const char* access;
        int kinds;
        int limit;
        bool admitted;
    } cases[] = {
        {"Unit", "", 0, 0, true},       // the unit passes with no kind checked
        {"Interface", "", 0, 0, true},  // unclassified kinds pass
        {"DispInterface", "", 0, 0, true},
        {"MethodMapping", "Interface", 0, 0, true},
        {"Const", "", 0, 4, false},  // a classified kind outside the set
        {"Const", "", dkConst, 0, true},
        {"Var", "Private", 63, 4, true},  // private field: limit 4 yes, 3 no
        {"Var", "Private", 63, 3, false},
        {"Function", "Public", 63, 2, true},  // public method: limit 2 yes, 1 no
        {"Function", "Public", 63, 1, false},
        {"Property", "Published", 63, 1, true},  // published property: limit 1 yes, 0 no
        {"Property", "Published", 63, 0, false},
        {"Function", "Automated", 63, 0, true},  // automated and interface members at every limit
        {"Property", "Interface", 63, 0, true},
        {"Function", "Private", 63, 200, true},  // limits above 4 admit every word
        {"Function", "Friendly", 63, 0, true},   // unknown access word passes
        {"procedure", "PRIVATE", dkProcFunc, 3, false},
    };
    // The message names the whole case, since many rows differ only in the limit.
    for (const auto& c : cases)
        EXPECT_EQ(AdmitDeclaration(c.type, c.access, static_cast<TDeclarationKinds>(c.kinds),
                                   static_cast<std::uint8_t>(c.limit)),
                  c.admitted)
            << c.type << "/" << c.access << " kinds " << c.kinds << " limit " << c.limit;
}

}  // namespace
