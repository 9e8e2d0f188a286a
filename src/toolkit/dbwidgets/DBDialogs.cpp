/*
 * Asks questions and reports errors for the data-aware controls, through a handler if one is set
 * and through a Qt message box otherwise. RunReported puts actions behind a barrier that turns
 * their exceptions into such reports. The handlers are function-level statics shared by all
 * callers, so they exist from first use, whatever the order of static initialization.
 */
#include "toolkit/dbwidgets/DBDialogs.h"

#include <exception>

#include <QApplication>
#include <QMessageBox>

#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace tk {
namespace {

std::function<bool(const QString&)>& ConfirmHandler() {
    static std::function<bool(const QString&)> handler;
    return handler;
}

std::function<void(const std::string&)>& ErrorReporter() {
    static std::function<void(const std::string&)> reporter;
    return reporter;
}

QString BoxTitle() {
    const QString name = QApplication::applicationDisplayName();
    return name.isEmpty() ? QApplication::applicationName() : name;
}

}  // namespace

bool Confirm(const QString& text) {
    if (ConfirmHandler()) return ConfirmHandler()(text);
    // Cancel is the default button, so pressing Enter at once does not confirm.
    return QMessageBox::question(QApplication::activeWindow(), BoxTitle(), text, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Cancel) == QMessageBox::Ok;
}

void SetConfirmHandler(std::function<bool(const QString&)> handler) { ConfirmHandler() = std::move(handler); }

void ReportError(const std::string& message) {
    if (ErrorReporter()) {
        ErrorReporter()(message);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), BoxTitle(), ToQString(message));
}

void SetErrorReporter(std::function<void(const std::string&)> reporter) { ErrorReporter() = std::move(reporter); }

QString DeleteRecordQuestion() { return QString::fromUtf8("レコードを削除しますか?"); }

bool RunReported(const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (const Exception& e) {
        ReportError(e.Message());
    } catch (const std::exception& e) {
        ReportError(e.what());
    }
    return false;
}

}  // namespace tk
