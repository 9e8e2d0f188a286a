#include "app/Application.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

#include "app/AboutForm.h"
#include "widgets/Fonts.h"
#include "app/MainForm.h"
#include "widgets/IniSettings.h"
#include "helpproject/HelpProjectOptionsForm.h"
#include "report/ReportForm.h"
#include "store/ConditionForm.h"
#include "store/ImportOptionsForm.h"
#include "parser/UnitParser.h"
#include "store/UnitData.h"
#include "store/UnitImport.h"
#include "toolkit/Exception.h"
#include "toolkit/db/Table.h"
#include "toolkit/dbwidgets/DBDialogs.h"
#include "toolkit/text/Cp932.h"

TUnitData* UnitData = nullptr;

namespace {

TMessageDlgHandler& messageHandler() {
    static TMessageDlgHandler handler;
    return handler;
}

std::function<void()>& idleHandler() {
    static std::function<void()> handler;
    return handler;
}

QMetaObject::Connection& idleConnection() {
    static QMetaObject::Connection connection;
    return connection;
}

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

bool inIdle = false;

int RealMessageBox(TMsgKind kind, const QString& text, TMsgButtons buttons) {
    QMessageBox box(kind == TMsgKind::Error       ? QMessageBox::Critical
                    : kind == TMsgKind::Warning   ? QMessageBox::Warning
                                                  : QMessageBox::Information,
                    ApplicationTitle().isEmpty() ? QStringLiteral("Morvane") : ApplicationTitle(), text,
                    buttons == TMsgButtons::AbortIgnore ? QMessageBox::Abort | QMessageBox::Ignore
                                                        : QMessageBox::Ok,
                    QApplication::activeWindow());
    const int answer = box.exec();
    switch (answer) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Abort: return mrAbort;
    case QMessageBox::Ignore: return mrIgnore;
    default: return mrCancel;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException();
        return false;
    }
}

void HandleException() {
    try {
        throw;
    } catch (const tk::Exception& e) {
        ShowErrorMessage(e.Message());
    } catch (const std::exception& e) {
        ShowErrorMessage(e.what());
    } catch (...) {
        ShowErrorMessage("Unknown error");
    }
}

void ShowErrorMessage(const std::string& message) {
    MessageDlg(TMsgKind::Error, tk::ToQString(message));
}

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

// ---------------------------------------------------------------------------------------

void SetIdleHandler(std::function<void()> handler) {
    idleHandler() = std::move(handler);
    if (idleConnection()) QObject::disconnect(idleConnection());
    idleConnection() = {};
    if (!idleHandler()) return;
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(qApp ? qApp->thread() : nullptr)) {
        // The dispatcher is about to wait: the queue is empty, which is the idle moment.
        idleConnection() = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [] { RunIdle(); });
    }
}

void RunIdle() {
    if (inIdle || !idleHandler()) return;
    inIdle = true;
    // An idle update that fails is shown like any command's failure; it must not stop the loop.
    Guarded(idleHandler());
    inIdle = false;
}

// ---------------------------------------------------------------------------------------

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
    std::filesystem::path p = std::filesystem::absolute(tk::LocalFileName(path));
    ini.SetIniFile(ITypePrivateIni);
    ini.SetIniDir(IDirSpecify);
    ini.SetPathName(tk::FileNameFromLocal(p.parent_path().string()));
    ini.SetFileName(tk::FileNameFromLocal(p.filename().string()));
}

// ---------------------------------------------------------------------------------------

bool IsDatabaseArgument(const QStringList& arguments) {
    if (arguments.size() != 1) return false;
    const QString& arg = arguments.front();
    // The extension is what follows the last dot of the last path component.
    const qsizetype sep = std::max(arg.lastIndexOf(QLatin1Char('/')), arg.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = arg.lastIndexOf(QLatin1Char('.'));
    return dot > sep && arg.mid(dot).toLower() == QStringLiteral(".db");
}

void StartProgram(const QStringList& arguments) {
    SetApplicationTitle(QStringLiteral("Morvane"));
    SetHelpFile(QStringLiteral("Morvane.hlp"));
    MapJapaneseFonts();
    // Failures that the data-aware controls and the table engine catch go to the same box.
    tk::SetErrorReporter([](const std::string& message) { ShowErrorMessage(message); });
    TMyIni::SetFailureHandler([](const std::string& message) { ShowErrorMessage(message); });
    tk::Table::SetErrorHandler([](const std::string& message) { ShowErrorMessage(message); });

    MainForm = new TMainForm();
    UnitData = new TUnitData();
    MainForm->SetDataModule(UnitData);
    ReportForm = new TReportForm(MainForm);
    ConditionForm = new TConditionForm();
    HRHelpForm = new THRHelpForm(MainForm);
    AboutForm = new TAboutForm(MainForm);
    ImportOptionForm = new TImportOptionForm(MainForm);

    if (IsDatabaseArgument(arguments)) {
        // Not recorded in the recent list: only the open dialog and the list itself add to it.
        Guarded([&] { UnitData->OpenDatabase(tk::FromQString(arguments.front()), false); });
    }
}

void EndProgram() {
    SetIdleHandler(nullptr);
    // The main window goes first: its hiding saves the layout while the data module still
    // exists.
    delete MainForm;
    MainForm = nullptr;
    ReportForm = nullptr;  // owned by the main window
    HRHelpForm = nullptr;
    AboutForm = nullptr;
    ImportOptionForm = nullptr;
    delete ConditionForm;
    ConditionForm = nullptr;
    delete UnitData;
    UnitData = nullptr;
}

// ---------------------------------------------------------------------------------------

QString FindSamplesFolder() {
    const QDir exe(QCoreApplication::applicationDirPath());
    for (const QString& rel : {QStringLiteral("../../samples"), QStringLiteral("samples")}) {
        const QString candidate = QDir::cleanPath(exe.filePath(rel));
        if (QDir(candidate).exists()) return candidate;
    }
    return {};
}

std::string CreateDemoDatabase(const QString& samplesFolder, const QString& folder) {
    QDir samples(samplesFolder);
    const QStringList names =
        samples.entryList({QStringLiteral("*.pas"), QStringLiteral("*.int")}, QDir::Files, QDir::Name);
    if (names.isEmpty()) throw tk::Exception("No unit files in " + tk::FromQString(samplesFolder));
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
    TUnitImport import(&data, &parser, &options);
    std::string failure;
    import.OnFileError = [&](const std::string& file, const std::string& message) {
        failure = file + ": " + message;
        return false;
    };
    import.Import(files);
    if (!failure.empty()) throw tk::Exception(failure);
    return db;
}
