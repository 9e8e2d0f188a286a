#include "app/Startup.h"

#include <algorithm>

#include "app/AboutForm.h"
#include "app/MainForm.h"
#include "app/ServerOpenForm.h"
#include "app/WindowContext.h"
#include "helpproject/HelpProjectOptionsForm.h"
#include "report/ReportForm.h"
#include "store/ConditionForm.h"
#include "store/ImportOptionsForm.h"
#include "store/UnitData.h"
#include "toolkit/Exception.h"
#include "toolkit/db/Table.h"
#include "toolkit/dbwidgets/DBDialogs.h"
#include "toolkit/text/Cp932.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/Fonts.h"
#include "widgets/IdleHandler.h"
#include "widgets/IniSettings.h"
#include "widgets/MessageBoxes.h"

TUnitData* UnitData = nullptr;

bool IsDatabaseArgument(const QStringList& arguments) {
    if (arguments.size() != 1) return false;
    const QString& arg = arguments.front();
    if (tk::IsServerAddress(tk::FromQString(arg))) return true;
    // The extension is what follows the last dot of the last path component.
    const qsizetype sep = std::max(arg.lastIndexOf(QLatin1Char('/')), arg.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = arg.lastIndexOf(QLatin1Char('.'));
    return dot > sep && arg.mid(dot).toLower() == QStringLiteral(".db");
}

void StartProgram(const QStringList& arguments) {
    SetApplicationTitle(QStringLiteral("Morvane"));
    SetHelpFile(QStringLiteral("Morvane.hlp"));
    MapJapaneseFonts();
    // Failures that the data-aware controls and the table engine catch go to the same box.
    tk::SetErrorReporter([](const std::string& message) { ShowErrorMessage(message); });
    TMyIni::SetFailureHandler([](const std::string& message) { ShowErrorMessage(message); });
    tk::Table::SetErrorHandler([](const std::string& message) { ShowErrorMessage(message); });

    MainForm = new TMainForm();
    UnitData = new TUnitData();
    MainForm->SetDataModule(UnitData);
    ReportForm = new TReportForm(UnitData, MainForm);
    ConditionForm = new TConditionForm();
    HRHelpForm = new THRHelpForm(MainForm);
    AboutForm = new TAboutForm(MainForm);
    ImportOptionForm = new TImportOptionForm(MainForm);

    if (IsDatabaseArgument(arguments)) {
        // Not recorded in the recent list: only the open dialog and the list itself add to it.
        // A file that does not exist is created only when the user says so, as in the open
        // dialog; declined, the window opens with no table (the last one is not opened instead).
        Guarded([&] {
            const std::string name = tk::FromQString(arguments.front());
            if (tk::IsServerAddress(name)) {
                // A server table: the password and a missing table are asked as in the window.
                if (!OpenServerTable(MainForm, UnitData, name, false)) UnitData->DatabaseFileName = name;
            } else if (ConfirmNewTable(MainForm, name)) {
                UnitData->OpenDatabase(name, false);
            } else {
                UnitData->DatabaseFileName = name;
            }
        });
    }
}

void EndProgram() {
    SetIdleHandler(nullptr);
    // The main window goes first: its hiding saves the layout while the data module still
    // exists.
    delete MainForm;
    MainForm = nullptr;
    ReportForm = nullptr;  // owned by the main window
    HRHelpForm = nullptr;
    AboutForm = nullptr;
    ImportOptionForm = nullptr;
    delete ConditionForm;
    ConditionForm = nullptr;
    delete UnitData;
    UnitData = nullptr;
}
