#pragma once
#include <string_view>

#include "toolkit/Exception.h"
#include "toolkit/Export.h"
#include "toolkit/rtf/RtfDocument.h"

namespace tk {

// Raised by ReadRtf for bytes that are not RTF at all, so that the caller can read
// them as plain text instead.
class TK_EXPORT NotRtfError : public Exception {
public:
    using Exception::Exception;
};

// True when the bytes begin with "{\rtf", as every RTF stream does.
TK_EXPORT bool LooksLikeRtf(std::string_view bytes) noexcept;

// Reads an RTF stream into the document model. Reads what rich-edit controls, word
// processors and office suites write: code-page bytes (\ansicpg, \fcharset, \'hh pairs
// forming double-byte characters), \u escapes with their fallbacks (\ucN), font and
// colour tables, bullets (\pn, \pntext, \listtext with \ls), fields (the result is kept),
// and skips what it does not know (\* destinations, style sheets, \info, pictures,
// \bin data). Malformed input never fails: unbalanced braces, truncated escapes and
// absurd parameters give the text that could be read. Only input not beginning with
// "{\rtf" throws NotRtfError.
TK_EXPORT RtfDocument ReadRtf(std::string_view bytes);

}  // namespace tk
