#pragma once
#include <cstddef>
#include <string>

#include "toolkit/Export.h"

namespace tk {

// Reads the whole of a regular file into memory. The file is opened without blocking and
// checked on its open descriptor, so a fifo, a device, a folder or a socket at the path is
// refused at once instead of hanging or growing without end. A file larger than `limit`
// bytes is refused too, before anything is read. Throws tk::Exception "FILE: reason", with
// the file's name in CP932 (e.g. "notes.txt: not a regular file (a fifo)").
TK_EXPORT std::string ReadRegularFile(const std::string& localPath, std::size_t limit);

// What stands at a path, looked at without opening anything (so a fifo never blocks), links
// followed. For Other, `what` names it: "a folder", "a fifo", "a device", "a socket", "a link
// that leads nowhere", "a loop of links". Unknown: the path cannot be looked at; `what` is the
// system's reason.
enum class PathKind { Missing, Regular, Other, Unknown };
struct PathInfo {
    PathKind kind = PathKind::Missing;
    std::string what;
};
TK_EXPORT PathInfo InspectPath(const std::string& localPath);

// The reason a path cannot be read as a regular file ("a folder", "a fifo", "the file does
// not exist", ...), or empty when it is a regular file. Follows links, as an open does.
TK_EXPORT std::string NotRegularFileReason(const std::string& localPath);

// "256 MB" for a whole number of mebibytes, else "1000 bytes": how messages state a limit.
TK_EXPORT std::string SizeLimitText(std::size_t limit);

}  // namespace tk
