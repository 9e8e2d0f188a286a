/*
 * Keeps the title, help file and settings override in function-local statics shared by the setters
 * and getters. A settings object follows the override if ApplySettingsFile runs on it after the
 * override was set.
 */
#include "widgets/ApplicationInfo.h"

#include <filesystem>

#include <QCoreApplication>

#include "toolkit/text/Cp932.h"
#include "widgets/IniSettings.h"

namespace {

QString& title() {
    static QString value;
    return value;
}

QString& helpFile() {
    static QString value;
    return value;
}

std::string& settingsOverride() {
    static std::string value;
    return value;
}

}  // namespace

void SetApplicationTitle(const QString& value) {
    title() = value;
    QCoreApplication::setApplicationName(value);
}
QString ApplicationTitle() { return title(); }
void SetHelpFile(const QString& value) { helpFile() = value; }
QString HelpFile() { return helpFile(); }

void SetSettingsFileOverride(const std::string& path) { settingsOverride() = path; }
const std::string& SettingsFileOverride() { return settingsOverride(); }

void ApplySettingsFile(TMyIni& ini) {
    const std::string& path = settingsOverride();
    if (path.empty()) return;
    // Made absolute so that a bare file name gets the current folder, not an empty parent path.
    std::filesystem::path p = std::filesystem::absolute(tk::LocalFileName(path));
    // The order matters: SetIniDir needs the private kind, and SetPathName needs IDirSpecify.
    ini.SetIniFile(ITypePrivateIni);
    ini.SetIniDir(IDirSpecify);
    ini.SetPathName(tk::FileNameFromLocal(p.parent_path().string()));
    ini.SetFileName(tk::FileNameFromLocal(p.filename().string()));
}
