/*
 * Decides whether a declaration passes a filter of kinds and access level. AdmitDeclaration maps
 * its two words through KindOfType and RequiredLimit; both compare in lower case, and a word they
 * do not know does not by itself block a declaration.
 */
#include "store/DeclKinds.h"

#include <string>

#include "toolkit/text/Cp932.h"

TKindClass KindOfType(std::string_view typeWord) {
    const std::string w = tk::LowerAscii(typeWord);
    auto kind = [](TDeclarationKind k) { return TKindClass{TKindClass::kcKind, k}; };
    if (w == "const" || w == "resourcestring") return kind(dkConst);
    if (w == "class") return kind(dkClass);
    if (w == "function" || w == "procedure" || w == "constructor" || w == "destructor") return kind(dkProcFunc);
    if (w == "type") return kind(dkType);
    if (w == "var" || w == "threadvar") return kind(dkVar);
    if (w == "property") return kind(dkProperty);
    // dkConst only fills the field here and below; `kind` has meaning only with kcKind, so test
    // `cls` first, as AdmitDeclaration does.
    if (w == "unit") return TKindClass{TKindClass::kcUnit, dkConst};
    return TKindClass{TKindClass::kcUnclassified, dkConst};
}

std::optional<std::uint8_t> RequiredLimit(std::string_view accessWord) {
    const std::string w = tk::LowerAscii(accessWord);
    if (w == "interface" || w == "automated" || w == "dispinterface") return alInterface;
    if (w == "published") return alPublished;
    if (w == "public") return alPublic;
    if (w == "protected") return alProtected;
    if (w == "private") return alPrivate;
    return std::nullopt;
}

bool AdmitDeclaration(std::string_view typeWord, std::string_view accessWord, TDeclarationKinds kinds,
                      std::uint8_t limit) {
    const TKindClass k = KindOfType(typeWord);
    if (k.cls == TKindClass::kcKind && (kinds & k.kind) == 0) return false;
    if (accessWord.empty()) return true;
    const auto required = RequiredLimit(accessWord);
    // Limit 3 admits a word that requires 3 and refuses one that requires 4; an unknown word has
    // no requirement and passes.
    return !(required && limit < *required);
}
