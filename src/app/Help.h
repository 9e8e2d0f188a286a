#pragma once
#include <QString>

class QWidget;

// The program's own help: an HTML document built into the program and shown in a browser
// window of the program. `helpFile` is the application's help file name; the program knows
// its own ("Morvane.hlp") and shows its contents page.
enum class THelpCommand { Contents };

// Shows (or raises) the help window at the requested page. Returns the window.
QWidget* ShowHelp(const QString& helpFile, THelpCommand command);
// The help window while it exists, else nullptr.
QWidget* HelpWindow();
// The HTML of the built-in help (empty when the resource is missing).
QString HelpContentsHtml();
