// morvane-cli version FILE: the version strings that the program reads from a binary.
#include <cstdio>

#include "cli/Command.h"
#include "cli/Output.h"
#include "report/VersionInfo.h"
#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

// main prints whatever this throws to stderr and exits with 1, so status 2 stays the sign of a
// wrong call.
static int Run(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: morvane-cli version FILE\n");
        return 2;
    }
    TVerInfo info;
    std::string name = tk::FileNameFromLocal(args[0]);
    info.SetFileName(name);
    // Thrown before the first Printf, so a file without version data leaves standard output empty.
    if (!info.Valid()) throw tk::Exception(name + ": no readable version block");
    for (TVerStrInfoNo key :
         {eProductName, eProductVersion, eFileDescription, eFileVersion, eCompanyName, eLegalCopyright, eComments})
        cli::Printf("%s=%s\n", TVerInfo::Key(key), tk::Cp932ToUtf8(info.GetString(key)).c_str());
    return 0;
}

static CliCommand command("version", "version FILE",
                          "print the version strings of a binary (ProductName, ProductVersion, ...)", &Run);
