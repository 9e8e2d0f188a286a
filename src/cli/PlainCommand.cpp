// morvane-cli plain: the plain text of a comment file, as reports see comments.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "cli/Command.h"
#include "cli/Output.h"
#include "toolkit/Exception.h"
#include "toolkit/rtf/RtfPlain.h"
#include "toolkit/text/Cp932.h"

static int Run(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: morvane-cli plain FILE\n");
        return 2;
    }
    // The argument is a name as the operating system spells it.
    std::ifstream in(args[0], std::ios::binary);
    if (!in) throw tk::Exception("cannot read " + tk::FileNameFromLocal(args[0]));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw tk::Exception("cannot read " + tk::FileNameFromLocal(args[0]));
    std::string utf8 = tk::Cp932ToUtf8(tk::CommentToPlain(bytes));
    cli::Write(utf8);
    return 0;
}

static CliCommand command("plain", "plain FILE",
                          "writes the plain text of an RTF (or plain-text) comment file as reports see it:\n"
                          "      one line per paragraph, each ended by CR LF", &Run);
