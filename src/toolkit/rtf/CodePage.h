#pragma once
#include <string>
#include <string_view>

#include <QString>

// Byte text in the Windows code pages that RTF files name (\ansicpg, \fcharset), for
// the RTF reader and writer. CP932 goes through toolkit/text; the others through iconv.
namespace tk::rtfcp {

// The code page of an RTF \fcharset value; 0 when the charset has none of its own (the
// document's \ansicpg applies).
int CodePageOfCharset(int charset);

// Decodes bytes of a code page; bytes that do not decode become U+FFFD. Unknown code
// pages are read as Windows-1252.
QString Decode(int codePage, std::string_view bytes);

// True when the code page has double-byte characters (lead byte test as for CP932).
bool IsDoubleByteLead(int codePage, unsigned char b);

}  // namespace tk::rtfcp
