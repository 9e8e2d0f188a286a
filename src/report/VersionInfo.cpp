/*
 * Turns the version block of a file into strings that can be asked for by number. SetFileName
 * reads and checks the block once and keeps its bytes; GetString searches those bytes anew on each
 * call, so it answers for the last name set and gives empty strings when no block is held.
 */
#include "report/VersionInfo.h"

#include <cstdio>

#include <QString>

#include "toolkit/text/Cp932.h"
#include "toolkit/version/VersionBlock.h"
#include "toolkit/version/VersionFile.h"

namespace {

const char* const kKeys[] = {"CompanyName",     "FileDescription",  "FileVersion",  "InternalName",   "LegalCopyright",
                             "LegalTrademarks", "OriginalFilename", "ProductName",  "ProductVersion", "Comments",
                             "PrivateBuild",    "SpecailBuild",     "LanguageName", "KBCodePage"};
// Key indexes the table by enum value, so both must grow together; this catches a differing count
// but not a swapped order.
static_assert(sizeof kKeys / sizeof kKeys[0] == eKBCodePage + 1);

}  // namespace

const char* TVerInfo::Key(TVerStrInfoNo which) {
    return which >= eCompanyName && which <= eKBCodePage ? kKeys[which] : "";
}

void TVerInfo::SetFileName(const std::string& fileName) {
    if (fileName == fileName_) return;
    block_.clear();
    fileName_ = fileName;
    valid_ = false;
    if (fileName.empty()) return;
    block_ = tk::ReadVersionBlock(tk::LocalFileName(fileName));
    if (block_.empty()) return;
    valid_ = tk::VersionRootInfo(block_.data(), block_.size());
    // A damaged block is not kept: its strings are not to be trusted either.
    if (!valid_) block_.clear();
}

std::string TVerInfo::GetString(TVerStrInfoNo which) const {
    if (block_.empty()) return {};
    std::vector<std::uint32_t> translations = tk::VersionTranslations(block_.data(), block_.size());
    if (translations.empty() || translations[0] == 0) return {};
    // Language first, then code page: 0411 with 932 gives 041103A4.
    char id[9];
    // The low word is the language and the high word the code page, so 0x03A40411 gives 041103A4;
    // eight digits and the terminator fill `id`.
    std::snprintf(id, sizeof id, "%04X%04X", translations[0] & 0xFFFFu, translations[0] >> 16);
    std::u16string text;
    if (!tk::VersionString(block_.data(), block_.size(), std::string("\\StringFileInfo\\") + id + "\\" + Key(which),
                           &text))
        return {};
    std::string value = tk::FromQString(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    // Bytes of 0x80 and above are negative where char is signed; without the cast a lone
    // half-width katakana would count as a control character.
    if (value.size() == 1 && static_cast<unsigned char>(value[0]) < 32) return {};
    return value;
}
