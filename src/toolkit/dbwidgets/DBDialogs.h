#pragma once
#include <functional>
#include <string>

#include <QString>

#include "toolkit/Export.h"

// The modal questions and error boxes of the data-aware controls go through these two
// functions, so that a test (or the program) can answer or capture them instead of a box.
namespace tk {

// Asks an OK/Cancel question; true means OK. Default: a message box.
TK_EXPORT bool Confirm(const QString& text);
// Replaces the question (nullptr restores the message box).
TK_EXPORT void SetConfirmHandler(std::function<bool(const QString& text)> handler);

// Shows a failure that a control caught while handling user input (a refused post, say).
// The message is CP932 bytes. Default: an error box.
TK_EXPORT void ReportError(const std::string& message);
TK_EXPORT void SetErrorReporter(std::function<void(const std::string& message)> reporter);

// The question asked before a row is deleted.
TK_EXPORT QString DeleteRecordQuestion();

// Runs `action`; a tk::Exception or std::exception it throws goes to ReportError.
// Returns false when it failed. For use in Qt event handlers, which must not throw.
TK_EXPORT bool RunReported(const std::function<void()>& action);

}  // namespace tk
