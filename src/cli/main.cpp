// morvane-cli: the batch tool over the same code as the program.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <QCoreApplication>

#include "cli/Command.h"
#include "cli/Output.h"
#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace {

std::vector<const CliCommand*>& registry() {
    static std::vector<const CliCommand*> commands;
    return commands;
}

std::string helpText() {
    std::string text =
        "usage: morvane-cli COMMAND [ARGS]\n\n"
        "Batch tool of the Morvane documentation tool for Pascal units.\n"
        "Texts are read as CP932 and written as UTF-8.\n\ncommands:\n";
    for (const CliCommand* c : CliCommands()) text += std::string("  ") + c->synopsis + "\n      " + c->summary + "\n";
    return text + "\n  --help    this text\n";
}

// Ends the run: standard output is flushed and closed, and a failure there (a full disk, a
// closed pipe) makes the run fail with the system's reason.
int finish(const char* command, int status) {
    const std::string failure = cli::CloseOutput();
    if (failure.empty()) return status;
    std::fprintf(stderr, "morvane-cli%s%s: %s\n", *command ? " " : "", command, tk::Cp932ToUtf8(failure).c_str());
    return status ? status : 1;
}

}  // namespace

CliCommand::CliCommand(const char* n, const char* syn, const char* sum, int (*r)(const std::vector<std::string>&))
    : name(n), synopsis(syn), summary(sum), run(r) {
    registry().push_back(this);
}

std::vector<const CliCommand*> CliCommands() {
    auto list = registry();
    std::sort(list.begin(), list.end(),
              [](const CliCommand* a, const CliCommand* b) { return std::strcmp(a->name, b->name) < 0; });
    return list;
}

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    QCoreApplication app(argc, argv);  // application path for settings beside the executable
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
        try {
            cli::Write(helpText());
        } catch (const tk::Exception& e) {
            std::fprintf(stderr, "morvane-cli: %s\n", tk::Cp932ToUtf8(e.Message()).c_str());
            return finish("", 1);
        }
        return finish("", argc < 2 ? 2 : 0);
    }
    for (const CliCommand* c : CliCommands()) {
        if (std::strcmp(c->name, argv[1]) != 0) continue;
        std::vector<std::string> args(argv + 2, argv + argc);
        int status = 1;
        try {
            status = c->run(args);
        } catch (const tk::Exception& e) {
            std::fprintf(stderr, "morvane-cli %s: %s\n", c->name, tk::Cp932ToUtf8(e.Message()).c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "morvane-cli %s: %s\n", c->name, e.what());
        }
        return finish(c->name, status);
    }
    std::fprintf(stderr, "morvane-cli: unknown command '%s'\n\n%s", argv[1], helpText().c_str());
    return finish("", 2);
}
