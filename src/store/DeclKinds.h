#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

// The vocabulary of the TYPE and ACCESS columns: six condition kinds held as a one-byte set,
// access limits 0..4, and the two tables that classify stored words. The bit values are
// stored in settings files and handed to report kinds, so they never change.

enum TDeclarationKind : std::uint8_t {
    dkConst = 1,
    dkClass = 2,
    dkProcFunc = 4,
    dkProperty = 8,
    dkType = 16,
    dkVar = 32,
};
using TDeclarationKinds = std::uint8_t;  // a set of TDeclarationKind bits
constexpr TDeclarationKinds AllDeclarationKinds = 63;

enum TAccessLimit : std::uint8_t {
    alInterface = 0,
    alPublished = 1,
    alPublic = 2,
    alProtected = 3,
    alPrivate = 4,
};

// What a TYPE word classifies as: one of the six kinds, the unit (passes every kind test),
// or unclassified (interfaces, method mappings, unknown words).
struct TKindClass {
    enum Class { kcKind, kcUnit, kcUnclassified } cls;
    TDeclarationKind kind;  // valid when cls == kcKind
};

// TYPE word (any letter case) -> kind.
TKindClass KindOfType(std::string_view typeWord);

// ACCESS word (any letter case) -> smallest admitting limit, or nothing when unclassified.
// Not meaningful for an empty word (an empty ACCESS always passes).
std::optional<std::uint8_t> RequiredLimit(std::string_view accessWord);

// The import filter's admission rule: a row of a classified kind outside `kinds` is refused;
// an empty ACCESS passes; a classified ACCESS needs limit >= its required limit; unclassified
// words pass.
bool AdmitDeclaration(std::string_view typeWord, std::string_view accessWord, TDeclarationKinds kinds,
                      std::uint8_t limit);
