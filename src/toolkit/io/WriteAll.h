#pragma once
#include <string>

#include <QByteArray>

#include "toolkit/Export.h"

class QFile;

namespace tk {

// Writes every byte to `file`, which should be open unbuffered. A short write is continued, so
// that the write which fails leaves the system's reason in file.errorString() (a disk that fills
// up first takes part of a write without one). False when a write fails.
TK_EXPORT bool WriteAll(QFile& file, const char* data, long long size);
inline bool WriteAll(QFile& file, const std::string& bytes) {
    return WriteAll(file, bytes.data(), static_cast<long long>(bytes.size()));
}
inline bool WriteAll(QFile& file, const QByteArray& bytes) { return WriteAll(file, bytes.constData(), bytes.size()); }

}  // namespace tk
