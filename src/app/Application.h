#pragma once
#include <functional>
#include <string>

#include <QApplication>
#include <QString>
#include <QStringList>

class TMyIni;
class TUnitData;

// The program's application object and the services every window of the program shares:
// the default error handler, message boxes (behind one replaceable function, so tests can
// answer them), the idle-time callback, the title and help file, and the start-up sequence.

// A QApplication whose event delivery shows an exception that escaped a command in a box
// and carries on, instead of ending the program.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// --- Default error handler -------------------------------------------------------------

// Shows the message of the exception being handled (call inside a catch block).
// tk::Exception carries CP932; other std::exceptions are shown as they are.
void HandleException();
// Shows a failure message (CP932) in an error box.
void ShowErrorMessage(const std::string& message);

// Runs `action` and shows whatever it throws; true when it finished. Used around every
// command of the windows, since Qt's event handlers must not let exceptions through.
bool Guarded(const std::function<void()>& action);

// --- Message boxes -----------------------------------------------------------------------

enum class TMsgKind { Error, Warning, Information };
enum class TMsgButtons { OK, AbortIgnore };
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5 };

// Shows a modal box and returns the button chosen (an mr value).
int MessageDlg(TMsgKind kind, const QString& text, TMsgButtons buttons = TMsgButtons::OK);
// Replaces the boxes (nullptr restores the real ones).
using TMessageDlgHandler = std::function<int(TMsgKind kind, const QString& text, TMsgButtons buttons)>;
void SetMessageDlgHandler(TMessageDlgHandler handler);

// --- Idle time ---------------------------------------------------------------------------

// Runs `handler` whenever the event queue has just become empty (the GUI thread's dispatcher
// is about to wait). Replaces the handler installed before; nullptr removes it.
void SetIdleHandler(std::function<void()> handler);
// Runs the idle handler now (tests, and code that needs the screen in step at once).
void RunIdle();

// --- Title, help file, settings file -------------------------------------------------------

void SetApplicationTitle(const QString& title);
QString ApplicationTitle();
void SetHelpFile(const QString& helpFile);
QString HelpFile();

// Where the windows keep their settings. Empty (the default): the settings file beside the
// executable. Otherwise that file; for tests and for the MORVANE_INI environment variable.
void SetSettingsFileOverride(const std::string& path);
const std::string& SettingsFileOverride();
// Points `ini` at the override file when one is set; leaves it alone otherwise.
void ApplySettingsFile(TMyIni& ini);

// --- Start-up ------------------------------------------------------------------------------

// The data module of the running program (created by StartProgram).
extern TUnitData* UnitData;

// Creates the windows and the data module in their fixed order and opens the table named by
// a single ".db" argument (`arguments` excludes the program name). The main window is not
// shown. Failures while opening the argument's table are shown and the program goes on.
void StartProgram(const QStringList& arguments);
// Destroys what StartProgram created, main window first (its hiding saves the layout).
void EndProgram();
// True for exactly one argument whose extension, in any case, is ".db".
bool IsDatabaseArgument(const QStringList& arguments);

// --- Demonstration table -------------------------------------------------------------------

// The samples folder shipped with the program: <exe folder>/../../samples (the build tree)
// or <exe folder>/samples. Empty when neither exists.
QString FindSamplesFolder();
// Creates "UnitData.DB" in `folder` from the unit files of `samplesFolder` (import options:
// the defaults) and returns its path (CP932). Failures are tk::Exception.
std::string CreateDemoDatabase(const QString& samplesFolder, const QString& folder);
