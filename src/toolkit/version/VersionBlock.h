#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/Export.h"

// The version block of a binary, in the standard VS_VERSIONINFO layout: a tree of nodes,
// each "wLength, wValueLength, wType, zero-terminated UTF-16LE key, padding to 32 bits,
// value, padding, children", all little-endian. The root ("VS_VERSION_INFO") holds the
// fixed file information; below it "StringFileInfo" holds one string table per
// translation (key: language and code page as eight hex digits) and "VarFileInfo" holds
// "Translation", the list of language/code-page pairs.
//
// This file has no Qt in it: the build tool that writes blocks into binaries and the
// fuzz target compile it on their own.
namespace tk {

// The ELF section that carries a binary's block on platforms without version resources.
inline constexpr const char* kVersionSectionName = ".morvane_version";

// The fixed part (VS_FIXEDFILEINFO), laid out as 13 little-endian 32-bit words.
struct VersionFixedInfo {
    static constexpr std::uint32_t kSignature = 0xFEEF04BD;
    std::uint32_t signature = kSignature;
    std::uint32_t structVersion = 0x00010000;
    std::uint32_t fileVersionMS = 0, fileVersionLS = 0;
    std::uint32_t productVersionMS = 0, productVersionLS = 0;
    std::uint32_t fileFlagsMask = 0x3F, fileFlags = 0;
    std::uint32_t fileOS = 0x00040004;  // 32-bit Windows on NT, the usual value
    std::uint32_t fileType = 1;         // 1 application, 2 library
    std::uint32_t fileSubtype = 0;
    std::uint32_t fileDateMS = 0, fileDateLS = 0;
};
inline constexpr std::size_t kVersionFixedInfoSize = 52;

struct VersionStringTable {
    std::uint16_t language = 0x0411;
    std::uint16_t codePage = 932;
    std::vector<std::pair<std::u16string, std::u16string>> strings;  // key, value, in order
};

struct VersionInfoContent {
    VersionFixedInfo fixed;
    std::vector<VersionStringTable> tables;
    // Language in the low, code page in the high 16 bits. Empty: one per table.
    std::vector<std::uint32_t> translations;
};

// Lays out the block. Throws std::length_error when a node outgrows its 16-bit length.
TK_EXPORT std::vector<std::uint8_t> BuildVersionBlock(const VersionInfoContent& content);

// "1.0.3.7" -> {1, 0, 3, 7}: up to four decimal parts of 0..65535, missing parts 0.
// False for anything else.
TK_EXPORT bool ParseVersionNumber(std::string_view text, std::uint16_t parts[4]);

// UTF-8 -> UTF-16, invalid sequences becoming U+FFFD.
TK_EXPORT std::u16string Utf8ToUtf16(std::string_view utf8);

// One answer of a query: the node's value inside the block.
struct VersionValue {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;  // bytes
    bool text = false;     // wType 1: UTF-16 text
};

// Answers a query path the way the platform's version query does: "\\" gives the fixed
// information, "\\VarFileInfo\\Translation" the translation list,
// "\\StringFileInfo\\041103A4\\ProductName" one string. Path parts and keys are compared
// without regard to ASCII letter case. Every offset is checked against the block; a
// damaged block simply answers false.
TK_EXPORT bool QueryVersionValue(const std::uint8_t* block, std::size_t size, std::string_view subBlock,
                                 VersionValue* value);

// Whether the block's root is a version root with a well-formed fixed part; *fixed gets it.
TK_EXPORT bool VersionRootInfo(const std::uint8_t* block, std::size_t size, VersionFixedInfo* fixed = nullptr);

// The translation list, empty when missing.
TK_EXPORT std::vector<std::uint32_t> VersionTranslations(const std::uint8_t* block, std::size_t size);

// A string value up to its terminating zero; false when the query fails or is not text.
TK_EXPORT bool VersionString(const std::uint8_t* block, std::size_t size, std::string_view subBlock,
                             std::u16string* text);

}  // namespace tk
