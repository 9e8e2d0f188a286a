// morvane-cli: the batch tool over the same code as the program.
#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include <QApplication>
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

// Qt's own diagnostics go to stderr as usual, except the notice that a desktop session's
// runtime folder is missing: a batch run has no desktop session and uses no runtime folder.
void QuietQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

CliCommand::CliCommand(const char* n, const char* syn, const char* sum, int (*r)(const std::vector<std::string>&),
                       bool g)
    : name(n), synopsis(syn), summary(sum), run(r), gui(g) {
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
    // A write beyond the file size limit fails with EFBIG and is reported like a full disk,
    // instead of killing the run before it can clean up.
    std::signal(SIGXFSZ, SIG_IGN);
    const CliCommand* command = nullptr;
    for (const CliCommand* c : CliCommands())
        if (argc >= 2 && std::strcmp(c->name, argv[1]) == 0) command = c;
    // The application gives the executable's path (settings and plug-ins beside it). A report
    // paints and writes PDF: that needs a GUI application, always on the offscreen platform so
    // that no display is needed and nothing can appear on one.
    std::unique_ptr<QCoreApplication> app;
    if (command && command->gui) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(QuietQtMessages);
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
        try {
            cli::Write(helpText());
        } catch (const tk::Exception& e) {
            std::fprintf(stderr, "morvane-cli: %s\n", tk::Cp932ToUtf8(e.Message()).c_str());
            return finish("", 1);
        }
        return finish("", argc < 2 ? 2 : 0);
    }
    if (const CliCommand* c = command) {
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
