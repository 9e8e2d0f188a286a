#pragma once
#include <QString>

// A text of the program's own windows (a caption, a message), written in the sources as a
// UTF-8 literal.
inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }
