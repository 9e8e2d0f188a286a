#pragma once
#include <QStringList>

class TUnitData;

// Start-up and shut-down of the program: the windows and the data module, created in their
// fixed order, and the table named on the command line.

// The data module of the running program (created by StartProgram).
extern TUnitData* UnitData;

// Creates the windows and the data module in their fixed order and opens the table named by
// a single ".db" argument or server address (`arguments` excludes the program name). The main
// window is not shown. Failures while opening the argument's table are shown and the program goes on.
void StartProgram(const QStringList& arguments);
// Destroys what StartProgram created, main window first (its hiding saves the layout).
void EndProgram();
// True for exactly one argument whose extension, in any case, is ".db", or that is the address
// of a table on a server (postgresql://...).
bool IsDatabaseArgument(const QStringList& arguments);
