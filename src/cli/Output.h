#pragma once
#include <string>
#include <string_view>

// Standard output of morvane-cli. Every write is checked, because a script that redirects the
// output to a full disk must not be told that all went well. The first failure raises
// tk::Exception "cannot write standard output: <the system's reason>"; after it every write
// fails the same way without trying again, so a command stops at its first lost line.
namespace cli {

void Write(std::string_view bytes);
// printf-style formatting into Write.
void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Hands what is buffered to the system now (a pipeline sees each line as it is written).
void Flush();
// A write to standard output has failed (and was raised) in this run.
bool OutputFailed();
// Flushes and closes standard output at the end of the run; the message (CP932) of a failure
// that has not been raised yet, or empty.
std::string CloseOutput();

}  // namespace cli
