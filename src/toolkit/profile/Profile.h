#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "toolkit/Export.h"
#include "toolkit/profile/ProfileText.h"

// Section/key/value settings files ("[Section]" header lines followed by "key=value"
// lines), read and written the way the system's windows expect:
//  - every call looks at the file, so each reader sees each write (a file unchanged since
//    the last read is not parsed again, see Profile.cpp);
//  - only a regular file (or a link to one) of at most 64 MB is read; anything else reads
//    as if it held no keys, and ProfileReadError says why;
//  - section and key names are compared without regard to ASCII letter case, the first
//    matching section and the first matching key in it win;
//  - names and values are trimmed of surrounding blanks, and a value enclosed in one
//    pair of matching quotes loses them;
//  - a missing file, section or key gives the default;
//  - lines end with CR LF; files with LF line ends are read (and kept) as well.
// Values and names are CP932 bytes. File names are CP932 too; a name without any folder
// addresses the settings folder (WindowsFolder below), as a bare name does on the
// original platform.
namespace tk {

// The largest settings file that is read.
inline constexpr std::size_t kProfileSizeLimit = std::size_t{64} << 20;

// Reads `key` of `section`. The result holds at most bufferSize - 1 bytes (the caller's
// buffer including its terminator), never ending in half a double-byte character; a
// bufferSize of 0 gives an empty text.
TK_EXPORT std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                              std::string_view defaultValue, std::size_t bufferSize,
                                              const std::string& fileName);

// Why the last read of this thread gave the default for want of a readable file: "FILE:
// 通常のファイルではありません (名前付きパイプ)", "FILE: 上限の 64 MBを超えています", ... (CP932). Empty
// after a read that found its file, or found nothing at the path (a missing file is no error).
TK_EXPORT std::string ProfileReadError();

// The same question without a key: empty when the file can be read or does not exist.
TK_EXPORT std::string ProfileFileError(const std::string& fileName);

// Sets `key` of `section` to `value`, creating the file and the section when missing and
// keeping every other line byte for byte. The file is replaced atomically (a temporary
// file beside it, then a rename); a symbolic link is followed and stays a link. Returns
// false when the file could not be written (full disk, no permission, a path that is not
// a regular file ...); the file is then as it was, and ProfileWriteError says why.
TK_EXPORT bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                                         const std::string& fileName);

// Why the last write of this thread returned false: the system's reason ("No space left on
// device") or what is wrong with the path, in CP932. Empty after a write that succeeded.
TK_EXPORT std::string ProfileWriteError();

// The same two operations on the user's general settings file (WinIniPath below).
TK_EXPORT std::string GetProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                       std::size_t bufferSize);
TK_EXPORT bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value);

// What stands in for the original platform's folders: WindowsFolder is
// <user configuration folder>/morvane, SystemFolder is WindowsFolder/system, and the
// general settings file is WindowsFolder/win.ini. The folders are created when first
// asked for, since the programs expect them to exist. Paths are CP932, without a
// trailing separator.
TK_EXPORT std::string WindowsFolder();
TK_EXPORT std::string SystemFolder();
TK_EXPORT std::string WinIniPath();

// The text-level halves of these operations (ProfileLookup, ProfileUpdate) are in ProfileText.h.

}  // namespace tk
