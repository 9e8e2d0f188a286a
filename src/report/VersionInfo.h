#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The version strings of a binary, in the order of their keys' table in VersionInfo.cpp.
// Each key is the member's name without its leading "e".
enum TVerStrInfoNo {
    eCompanyName,
    eFileDescription,
    eFileVersion,
    eInternalName,
    eLegalCopyright,
    eLegalTrademarks,
    eOriginalFilename,
    eProductName,
    eProductVersion,
    eComments,
    ePrivateBuild,
    eSpecailBuild,
    eLanguageName,
    eKBCodePage
};

// Reads the version block of one executable or library file, without loading it, and
// gives its strings by name, from the string table of the block's first translation.
// Never raises: a missing file, a file without a block or a damaged block leaves Valid
// false and every string empty.
class TVerInfo {
public:
    TVerInfo() = default;

    // Reads the block of `fileName` (CP932). The same name as the one held does nothing,
    // even when the file has changed since.
    void SetFileName(const std::string& fileName);
    const std::string& FileName() const { return fileName_; }
    bool Valid() const { return valid_; }
    // The string in CP932, or empty. A value of one control character counts as empty.
    std::string GetString(TVerStrInfoNo which) const;

    // The key under which `which` is looked up ("ProductName").
    static const char* Key(TVerStrInfoNo which);

private:
    std::string fileName_;
    std::vector<std::uint8_t> block_;
    bool valid_ = false;
};
