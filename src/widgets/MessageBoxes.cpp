/*
 * Shows modal messages and turns exceptions into error boxes. Guarded runs a command and hands
 * whatever it throws to HandleException, which picks the text by exception type; ShowErrorMessage
 * then sends that text to MessageDlg. MessageDlg asks the replaceable handler when one is set and
 * otherwise opens a real QMessageBox.
 */
#include "widgets/MessageBoxes.h"

#include <exception>

#include <QApplication>
#include <QMessageBox>

#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"
#include "widgets/ApplicationInfo.h"

namespace {

// A function-local static is built on first use, so static initialisers elsewhere can already set
// a handler.
TMessageDlgHandler& messageHandler() {
    static TMessageDlgHandler handler;
    return handler;
}

int RealMessageBox(TMsgKind kind, const QString& text, TMsgButtons buttons) {
    QMessageBox box(kind == TMsgKind::Error     ? QMessageBox::Critical
                    : kind == TMsgKind::Warning ? QMessageBox::Warning
                                                : QMessageBox::Information,
                    ApplicationTitle().isEmpty() ? QStringLiteral("Morvane") : ApplicationTitle(), text,
                    buttons == TMsgButtons::AbortIgnore ? QMessageBox::Abort | QMessageBox::Ignore : QMessageBox::Ok,
                    QApplication::activeWindow());
    const int answer = box.exec();
    switch (answer) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Abort: return mrAbort;
    case QMessageBox::Ignore: return mrIgnore;
    // A box that ends in any other way counts as cancelled.
    default: return mrCancel;
    }
}

}  // namespace

void HandleException() {
    try {
        // Rethrows the exception in flight to sort it by type; with none in flight, a bare throw
        // ends the program through std::terminate.
        throw;
    } catch (const tk::Exception& e) {
        ShowErrorMessage(e.Message());
    } catch (const std::exception& e) {
        ShowErrorMessage(e.what());
    } catch (...) {
        ShowErrorMessage(tk::Utf8ToCp932("不明なエラーです"));
    }
}

void ShowErrorMessage(const std::string& message) { MessageDlg(TMsgKind::Error, tk::ToQString(message)); }

bool Guarded(const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (...) {
        HandleException();
        return false;
    }
}

int MessageDlg(TMsgKind kind, const QString& text, TMsgButtons buttons) {
    if (messageHandler()) return messageHandler()(kind, text, buttons);
    return RealMessageBox(kind, text, buttons);
}

void SetMessageDlgHandler(TMessageDlgHandler handler) { messageHandler() = std::move(handler); }
