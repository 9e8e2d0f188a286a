/*
 * Locates the folder of sample units and imports them into a UnitData.DB table with no dialog,
 * through the same store, parser and importer classes as the main window. Paths are turned from Qt
 * strings into CP932 before the store sees them, and a file that fails to import surfaces as an
 * exception once the import has returned.
 */
#include "app/DemoDatabase.h"

#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "parser/UnitParser.h"
#include "store/UnitData.h"
#include "store/UnitImport.h"
#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"
#include "widgets/IniSettings.h"

QString FindSamplesFolder() {
    const QDir exe(QCoreApplication::applicationDirPath());
    for (const QString& rel : {QStringLiteral("../../samples"), QStringLiteral("samples")}) {
        // The dots are folded textually: with the program in /w/build/bin, the first candidate
        // becomes /w/samples.
        const QString candidate = QDir::cleanPath(exe.filePath(rel));
        if (QDir(candidate).exists()) return candidate;
    }
    return {};
}

std::string CreateDemoDatabase(const QString& samplesFolder, const QString& folder) {
    QDir samples(samplesFolder);
    const QStringList names =
        samples.entryList({QStringLiteral("*.pas"), QStringLiteral("*.int")}, QDir::Files, QDir::Name);
    if (names.isEmpty())
        throw tk::Exception(tk::FromQString(samplesFolder) + tk::Utf8ToCp932(" にユニットファイルがありません"));
    auto cp932 = [](const QString& path) {
        const QByteArray local = QFile::encodeName(path);
        return tk::FileNameFromLocal(std::string_view(local.constData(), static_cast<size_t>(local.size())));
    };
    std::vector<std::string> files;
    for (const QString& n : names) files.push_back(cp932(samples.filePath(n)));
    const std::string db = cp932(QDir(folder).filePath(QStringLiteral("UnitData.DB")));

    // The import options of a settings file that does not exist: every default.
    TMyIni options;
    options.SetIniFile(ITypePrivateIni);
    options.SetIniDir(IDirSpecify);
    options.SetPathName(cp932(folder));
    options.SetFileName("demo-options.ini");
    TUnitData data;
    data.OpenDatabase(db, false);
    TUnitParser parser;
    // The importer is given pointers to these three locals, so they are declared before it and
    // outlive it.
    TUnitImport importer(&data, &parser, &options);
    std::string failure;
    importer.OnFileError = [&](const std::string& file, const std::string& message) {
        // The separator keeps this text non-empty even when both parts are empty, so the check
        // after the import cannot miss a failure.
        failure = file + ": " + message;
        // False answers like Abort in the main window's error box.
        return false;
    };
    importer.Import(files);
    if (!failure.empty()) throw tk::Exception(failure);
    return db;
}
