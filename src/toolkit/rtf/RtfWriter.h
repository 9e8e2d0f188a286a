#pragma once
#include <string>

#include <QString>

#include "toolkit/Export.h"
#include "toolkit/rtf/RtfDocument.h"

namespace tk {

// The font of runs that name none: the system's Japanese proportional UI font.
TK_EXPORT QString DefaultRtfFontName();

// Writes the document as RTF in the rich-edit dialect that word processors also read:
// an \ansicpg932 header with a font table and a colour table, \uc1, one \pard ... \par
// per paragraph. Characters of CP932 are written as \'hh bytes under fonts with a
// Shift-JIS (or default) character set; everything else outside ASCII as \uN with a '?'
// fallback. Bullets are written as \pn with a \pntext label for older readers.
TK_EXPORT std::string WriteRtf(const RtfDocument& doc);

}  // namespace tk
