#pragma once
#include <string>
#include <vector>

// The subcommands of morvane-cli. Each lives in a file of its own and registers itself
// with a static CliCommand, so adding one touches nothing else.
struct CliCommand {
    const char* name;
    const char* synopsis;                              // one line for --help: "parse [--tab-width N] FILE..."
    const char* summary;                               // what it does, one or two lines
    int (*run)(const std::vector<std::string>& args);  // arguments after the name
    // Runs inside a GUI application on the offscreen platform (fonts, painting, PDF), which
    // needs no display and shows nothing; the others run in a core application.
    bool gui;

    CliCommand(const char* name, const char* synopsis, const char* summary, int (*run)(const std::vector<std::string>&),
               bool gui = false);
};

// All registered commands, sorted by name.
std::vector<const CliCommand*> CliCommands();
