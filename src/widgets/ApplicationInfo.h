#pragma once
#include <string>

#include <QString>

class TMyIni;

// What the running program calls itself: its title, its help file, and the settings file its
// windows use.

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
