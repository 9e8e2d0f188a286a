#pragma once
// The file-system side of table files: what the file's first bytes say, and the creation of a new file that appears at
// its path complete or not at all. Internal to toolkit/db. Paths are in the local encoding; `display` is the CP932 name
// used in messages.
#include <functional>
#include <string>

#include "toolkit/Export.h"

namespace tk::tablefile {

enum class Header {
    Empty,     // zero bytes
    Foreign,   // not an SQLite database
    Rollback,  // an SQLite database in rollback-journal mode
    Wal,       // an SQLite database in write-ahead-log mode
};

// Reads the first 100 bytes. Fails ("Cannot open table ...") when the file cannot be read or
// is no longer a regular file; opens non-blocking, so a fifo swapped in meanwhile never hangs.
Header ReadHeader(const std::string& localPath, const std::string& display);

// Why the file cannot be written in place (it, or its folder for the side files of a
// journal, is read-only); empty when it can.
std::string WriteProblem(const std::string& localPath);

// Whether a file with at least one byte stands at that path.
bool HasContent(const std::string& localPath);

// Builds a new file with `build(temporaryPath)` under a temporary name beside `localPath`
// (".NAME.tmp-PID-RANDOM"), flushes it to disk and moves it into place without replacing
// anything. Returns true when it is in place; false when something appeared at the path
// first (the temporary is removed, the path is left as it is). A failure removes the
// temporary and throws. A process killed half-way leaves at most the temporary behind.
bool CreateAtomically(const std::string& localPath, const std::string& display,
                      const std::function<void(const std::string& temporaryPath)>& build);

// What CreateAtomically is doing, for tests that stop a process at each step.
enum class CreateStep { TemporaryMade, Built, Flushed, Moved };
TK_EXPORT void SetCreateStepHook(std::function<void(CreateStep)> hook);

}  // namespace tk::tablefile
