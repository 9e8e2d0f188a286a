// morvane-cli plain: the plain text of a comment file, as reports see comments.
#include <cstddef>
#include <cstdio>

#include "cli/Command.h"
#include "cli/Output.h"
#include "toolkit/io/ReadFile.h"
#include "toolkit/rtf/RtfPlain.h"
#include "toolkit/text/Cp932.h"

// The largest comment file read: comments are kilobytes; the limit only keeps a wrong file
// from exhausting memory.
constexpr std::size_t kCommentFileLimit = std::size_t{256} << 20;

static int Run(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: morvane-cli plain FILE\n");
        return 2;
    }
    // The argument is a name as the operating system spells it. Only a regular file is read,
    // so a fifo or a device fails at once instead of blocking or never ending.
    const std::string bytes = tk::ReadRegularFile(args[0], kCommentFileLimit);
    std::string utf8 = tk::Cp932ToUtf8(tk::CommentToPlain(bytes));
    cli::Write(utf8);
    return 0;
}

static CliCommand command("plain", "plain FILE",
                          "writes the plain text of an RTF (or plain-text) comment file as reports see it:\n"
                          "      one line per paragraph, each ended by CR LF; FILE is a regular file of at most 256 MB",
                          &Run);
