// morvane-cli report --list: the report kinds, as the report dialog lists them.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Output.h"
#include "helpproject/HelpProject.h"
#include "report/ReportKinds.h"
#include "toolkit/text/Cp932.h"

namespace {

// The value of the "Label<TAB>value" line of a kind's description; empty when it has none.
std::string DescriptionValue(const std::string& description, const std::string& label) {
    const std::string head = label + "\t";
    for (size_t at = 0; at < description.size();) {
        size_t end = description.find("\r\n", at);
        if (end == std::string::npos) end = description.size();
        if (description.compare(at, head.size(), head) == 0)
            return description.substr(at + head.size(), end - at - head.size());
        at = end + 2;
    }
    return std::string();
}

int Run(const std::vector<std::string>& args) {
    if (args != std::vector<std::string>{"--list"}) {
        std::fprintf(stderr, "usage: morvane-cli report --list\n");
        return 2;
    }
    // The plug-ins beside the executables that load, in file name order, then the built-in
    // kind: the list the report dialog shows. Loading a plug-in opens no window.
    TMorvanes* kinds = CreateReportKinds();
    new TMorvaneHelpFile(kinds);
    struct Unload {
        ~Unload() { DestroyReportKinds(); }
    } unload;
    for (int i = 0; i < kinds->Count(); ++i) {
        const TMorvane* kind = kinds->Items(i);
        cli::Printf("%s\t%s\t%s\n", tk::Cp932ToUtf8(kind->Name()).c_str(),
                    tk::Cp932ToUtf8(DescriptionValue(kind->Description(), "Module")).c_str(),
                    tk::Cp932ToUtf8(DescriptionValue(kind->Description(), "Version")).c_str());
    }
    return 0;
}

CliCommand command("report", "report --list",
                   "lists the report kinds as the report dialog does (the plug-ins beside the executables\n"
                   "      that load, in file name order, then the built-in kind): name, file and version,\n"
                   "      separated by TABs",
                   &Run);

}  // namespace
