// Fuzz target for the version reader and the library checker: arbitrary bytes as an image
// file (ELF, PE or anything else) and as a version block, through every query the program
// makes, and as a library that the checker examines for both byte orders and word sizes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/version/ImageCheck.h"
#include "toolkit/version/VersionBlock.h"
#include "toolkit/version/VersionFile.h"

namespace {

void Queries(const std::uint8_t* block, std::size_t size) {
    tk::VersionFixedInfo fixed;
    tk::VersionRootInfo(block, size, &fixed);
    std::vector<std::uint32_t> translations = tk::VersionTranslations(block, size);
    char id[9] = "041103A4";
    if (!translations.empty()) {
        static const char kHex[] = "0123456789ABCDEF";
        std::uint32_t t = (translations[0] & 0xFFFF) << 16 | translations[0] >> 16;
        for (int i = 0; i < 8; ++i) id[i] = kHex[(t >> (28 - 4 * i)) & 0xF];
    }
    std::u16string text;
    for (const char* key : {"ProductName", "ProductVersion", "FileDescription", "FileVersion", "CompanyName",
                            "LegalCopyright", "Comments"})
        tk::VersionString(block, size, std::string("\\StringFileInfo\\") + id + "\\" + key, &text);
    tk::VersionValue v;
    tk::QueryVersionValue(block, size, "\\VarFileInfo\\Translation\\", &v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tk::MemorySource image(data, size);
    std::vector<std::uint8_t> block = tk::FindVersionBlock(image);
    if (!block.empty()) Queries(block.data(), block.size());
    for (bool wide : {true, false})
        for (bool big : {false, true}) tk::CheckElfLibrary(image, tk::ElfTarget{wide, big, 0}, "Report");
    // The same bytes taken as a block; copied so that ASan sees its exact end.
    std::vector<std::uint8_t> raw(data, data + size);
    Queries(raw.data(), raw.size());
    return 0;
}
