#pragma once
#include <string>
#include <string_view>

#include "toolkit/Export.h"
#include "toolkit/rtf/RtfDocument.h"

// Rich text to plain text, as reports print comments: one line per paragraph (and per
// line break inside one), each followed by CR LF, formatting dropped, CP932 bytes out.
namespace tk {

// The document's plain text. No paragraphs give an empty text.
TK_EXPORT std::string PlainText(const RtfDocument& doc);

// Plain text of RTF bytes; throws NotRtfError for bytes that are not RTF.
TK_EXPORT std::string RichToPlain(std::string_view rtf);

// True when CP932 bytes can be taken as text: they decode as CP932 and hold no control
// bytes other than TAB, LF, VT, FF, CR and the end-of-file mark 0x1A.
TK_EXPORT bool IsPlainText(std::string_view cp932) noexcept;

// Plain text read line by line (lines end at CR LF, CR or LF), each line followed by
// CR LF; a last line without an end counts, an empty text gives an empty text.
TK_EXPORT std::string PlainTextLines(std::string_view cp932);

// The plain text of a stored comment: RTF is converted, plain text is given back line
// by line as above. Bytes that are neither fail with the stream read error message.
TK_EXPORT std::string CommentToPlain(std::string_view comment);

// The message of that failure (CP932).
TK_EXPORT std::string StreamReadErrorMessage();

}  // namespace tk
