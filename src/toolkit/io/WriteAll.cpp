/*
 * Advances through the buffer by whatever each write accepts.
 */
#include "toolkit/io/WriteAll.h"

#include <QFile>

namespace tk {

bool WriteAll(QFile& file, const char* data, long long size) {
    while (size > 0) {
        const qint64 n = file.write(data, size);
        // Zero fails too, or the loop could spin forever.
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace tk
