#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include <QString>

#include "toolkit/Export.h"

// Byte text in code page 932. The system keeps all text as CP932 bytes; it changes
// encoding only at the screen (QString) and at the operating system (file names).
namespace tk {

// True for a byte that begins a double-byte character (0x81-0x9F, 0xE0-0xFC).
constexpr bool IsLeadByte(unsigned char c) noexcept { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The one rule for names compared without case: single-byte 'A'..'Z' are lowered; a
// double-byte character (lead byte and trail byte) is kept whole, even where its trail byte
// looks like a letter. A lone lead byte at the end is kept too.
TK_EXPORT std::string LowerAscii(std::string_view s);
// Lowers one byte known to stand alone (not the trail of a double-byte character), e.g. when
// comparing against an ASCII word.
constexpr char LowerAsciiChar(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
// True when LowerAscii(a) == LowerAscii(b), without building either.
TK_EXPORT bool SameTextAscii(std::string_view a, std::string_view b) noexcept;

// The longest beginning of `text` that has at most `maxBytes` bytes and does not end between
// the lead byte and the trail byte of a double-byte character. A text that fits is returned
// whole (a lone lead byte at its end included); a limit of 0 gives an empty text. Callers
// whose limit means something else (no limit at all, room for a terminating zero) adapt it.
TK_EXPORT std::string_view CutCp932(std::string_view text, std::size_t maxBytes) noexcept;

// Where the last path separator ('/' or '\\') of a CP932 path stands, never at the trail byte
// of a double-byte character ("表" is 95 5C); npos when there is none.
TK_EXPORT std::size_t LastPathSeparator(std::string_view cp932Path) noexcept;

// CP932 -> Unicode. Bytes that are not valid CP932 become U+FFFD; nothing is lost silently
// beyond that, and the call never fails.
TK_EXPORT QString ToQString(std::string_view cp932);
TK_EXPORT std::string Cp932ToUtf8(std::string_view cp932);

// Unicode -> CP932. Characters without a CP932 form become '?'; *lossless (when given)
// tells whether every character had one.
TK_EXPORT std::string FromQString(const QString& text, bool* lossless = nullptr);
TK_EXPORT std::string Utf8ToCp932(std::string_view utf8, bool* lossless = nullptr);

// A file name held as CP932 bytes, as the operating system spells it, and back.
TK_EXPORT std::string LocalFileName(std::string_view cp932Name);
TK_EXPORT std::string FileNameFromLocal(std::string_view localName);
// The system's text for the error number `err` (strerror's, in the locale's encoding, which is
// Japanese UTF-8 under a Japanese locale), as CP932, ready to join a message.
TK_EXPORT std::string SystemErrorText(int err);

}  // namespace tk
