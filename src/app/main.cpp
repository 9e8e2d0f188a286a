// Program entry of morvane.
#include <cstdio>
#include <cstdlib>

#include <QTemporaryDir>

#include "app/Application.h"
#include "app/DemoDatabase.h"
#include "app/MainForm.h"
#include "app/Startup.h"
#include "app/WindowContext.h"
#include "helpproject/HelpProject.h"
#include "report/ReportKinds.h"
#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"
#include "widgets/ApplicationInfo.h"

namespace {

bool haveDisplay() {
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
    if (!haveDisplay()) {
        std::fprintf(stderr,
                     "morvane: no display found (DISPLAY is not set).\n"
                     "Run it under a virtual display, for instance: xvfb-run -a ./run\n");
        return 1;
    }
    TApplication app(argc, argv);
    if (const char* ini = std::getenv("MORVANE_INI"); ini && *ini) SetSettingsFileOverride(tk::FileNameFromLocal(ini));

    QStringList arguments = app.arguments().mid(1);
    // --demo: a fresh table in a temporary folder, built from the shipped sample units and
    // opened like a table named on the command line. The folder goes when the program ends.
    QTemporaryDir demoFolder;
    if (arguments == QStringList{QStringLiteral("--demo")}) {
        const QString samples = FindSamplesFolder();
        if (samples.isEmpty()) {
            std::fprintf(stderr, "morvane --demo: the samples folder was not found\n");
            return 1;
        }
        try {
            const std::string demo = CreateDemoDatabase(samples, demoFolder.path());
            TWindowContext::SetTemporaryTable(demo);  // the title says so
            arguments = {tk::ToQString(demo)};
        } catch (const tk::Exception& e) {
            std::fprintf(stderr, "morvane --demo: %s\n", tk::Cp932ToUtf8(e.Message()).c_str());
            return 1;
        }
    }

    // The report kinds come first: every report library beside the executable.
    CreateReportKinds();
    new TMorvaneHelpFile(Morvanes);  // the built-in kind, always last
    StartProgram(arguments);
    MainForm->show();
    const int status = app.exec();
    EndProgram();
    // Last, so that no window of a plug-in outlives its library.
    DestroyReportKinds();
    return status;
}
