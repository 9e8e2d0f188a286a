#pragma once
#include <cstddef>
#include <string>

#include "toolkit/Export.h"

namespace tk {

// Reads the whole of a regular file into memory. The file is opened without blocking and
// checked on its open descriptor, so a fifo, a device, a folder or a socket at the path is
// refused at once instead of hanging or growing without end. A file larger than `limit`
// bytes is refused too, before anything is read. Throws tk::Exception "FILE: reason", with
// the file's name in CP932 (e.g. "notes.txt: 通常のファイルではありません (名前付きパイプ)").
TK_EXPORT std::string ReadRegularFile(const std::string& localPath, std::size_t limit);

// What stands at a path, looked at without opening anything (so a fifo never blocks), links
// followed. For Other, `what` names it (CP932): "フォルダ", "名前付きパイプ", "デバイス",
// "ソケット", "行き先のないリンク", "循環するリンク". Unknown: the path cannot be looked at; `what` is the
// system's reason.
enum class PathKind { Missing, Regular, Other, Unknown };
struct PathInfo {
    PathKind kind = PathKind::Missing;
    std::string what;
};
TK_EXPORT PathInfo InspectPath(const std::string& localPath);

// The reason a path cannot be read as a regular file ("通常のファイルではありません (フォルダ)",
// "ファイルがありません", ...), or empty when it is a regular file. Follows links, as an open does.
TK_EXPORT std::string NotRegularFileReason(const std::string& localPath);
// The same for what InspectPath found there: for Unknown the system's reason alone.
TK_EXPORT std::string PathReason(const PathInfo& at);

// "256 MB" for a whole number of mebibytes, else "1000 バイト": how messages state a limit.
TK_EXPORT std::string SizeLimitText(std::size_t limit);

}  // namespace tk
