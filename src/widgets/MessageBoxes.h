#pragma once
#include <functional>
#include <string>

#include <QString>

// Message boxes and the default error handler that every window of the program shares. The
// boxes stand behind one replaceable function, so tests can answer them.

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
