#include "report/ReportKinds.h"

#include <algorithm>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include "report/VersionInfo.h"
#include "toolkit/text/Cp932.h"
#include "toolkit/version/ImageCheck.h"

TMorvanes* Morvanes = nullptr;

// --- TMorvane, TMorvanes -------------------------------------------------------------------

TMorvane::TMorvane(TMorvanes* list) : list_(list) {
    if (list_) list_->items_.push_back(this);
}

TMorvane::~TMorvane() {
    if (!list_) return;
    auto& items = list_->items_;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
}

void TMorvane::RunBatch(TReportData*, TReportCondition*, TReportBatch*) {
    throw tk::Exception("\"" + name_ + tk::Utf8ToCp932("\" はレポートのウィンドウからしか実行できません"));
}

TMorvanes::~TMorvanes() {
    // Each kind takes itself out of the list as it goes.
    while (!items_.empty()) delete items_.back();
}

TMorvane* TMorvanes::Items(int index) const {
    return index >= 0 && index < Count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// --- Loading -------------------------------------------------------------------------------

std::string LoadFailureReason(int code) {
    switch (code) {
    case 0: return "System was out of memory, executable file was corrupt, or relocations were invalid.";
    case 2: return "File was not found.";
    case 3: return "Path was not found.";
    case 5:
        return "Attempt was made to dynamically link to a task, or there was a sharing or network-protection error.";
    case 6: return "Library required separate data segments for each task.";
    case 8: return "There was insufficient memory to start the application.";
    case 10: return "Windows version was incorrect.";
    case 11:
        return "Executable file was invalid. Either it was not a Windows application or there was an error in the .EXE "
               "image.";
    case 12: return "Application was designed for a different operating system.";
    case 13: return "Application was designed for MS-DOS 4.0.";
    case 14: return "Type of executable file was unknown.";
    case 15: return "Attempt was made to load a real-mode application (developed for an earlier version of Windows).";
    case 16:
        return "Attempt was made to load a second instance of an executable file containing multiple data segments "
               "that were not marked read-only.";
    case 19:
        return "Attempt was made to load a compressed executable file. The file must be decompressed before it can be "
               "Using.";
    case 20:
        return "Dynamic-link library (DLL) file was invalid. One of the DLLs required to run this application was "
               "corrupt.";
    case 21: return "Application requires 32-bit extensions.";
    default: return {};
    }
}

std::unique_ptr<QLibrary> LoadLibraryOrFail(const std::string& fileName) {
    auto library = std::make_unique<QLibrary>(tk::ToQString(fileName));
    if (library->load()) return library;
    // The loader here gives a text, not a code; a missing file is told apart, everything
    // else counts as code 0.
    const int code = QFileInfo::exists(tk::ToQString(fileName)) ? 0 : 2;
    throw tk::Exception("Can not Load the Library [" + fileName + "] : " + LoadFailureReason(code));
}

std::string ReportLibrarySuffix() {
#if defined(_WIN32)
    return ".dll";
#elif defined(__APPLE__)
    return ".dylib";
#else
    return ".so";
#endif
}

// --- TMorvaneDll ---------------------------------------------------------------------------

namespace {

[[noreturn]] void NotReportDll() { throw tk::Exception("Not a Report DLL"); }

// One line on standard error for a library that is left out for a fault of its own, so
// that whoever put it there learns why it is not in the list.
void TellSkipped(const std::string& fileName, const std::string& reason) {
    std::fprintf(stderr, "morvane: report library %s skipped: %s\n", tk::Cp932ToUtf8(fileName).c_str(), reason.c_str());
}

std::string BaseName(const std::string& path) {
    const auto sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

}  // namespace

TMorvaneDll::TMorvaneDll(TMorvanes* list, const std::string& fileName) : TMorvane(list) {
    // The whole image is examined from the file first: the system loader trusts its headers,
    // and a damaged one can crash the program or run code before the library could be
    // refused. The loader would fail on it, so it fails as a load does.
    const tk::ImageVerdict image = tk::CheckLibraryFile(tk::LocalFileName(fileName), kReportEntryName);
    if (image.kind == tk::ImageVerdict::Damaged) {
        TellSkipped(fileName, image.reason);
        throw tk::Exception("Can not Load the Library [" + fileName + "] : " + LoadFailureReason(0));
    }
    TVerInfo info;
    info.SetFileName(fileName);
    if (!info.Valid()) NotReportDll();
    if (info.GetString(eProductName) != "Morvane Plugin") NotReportDll();
    if (info.GetString(eProductVersion).compare(0, 4, "1.0.") != 0) NotReportDll();
    name_ = info.GetString(eFileDescription);
    description_ = "Module\t" + BaseName(fileName) + "\r\n" + "Version\t" + info.GetString(eFileVersion) + "\r\n" +
                   "Author\t" + info.GetString(eCompanyName) + "\r\n" + "\t" + info.GetString(eLegalCopyright) +
                   "\r\n" + "\r\n" + info.GetString(eComments) + "\r\n";
    // A plug-in's block without the entry in its symbol table: refused before it is loaded,
    // so that none of its constructors run.
    if (image.kind == tk::ImageVerdict::NoEntry) {
        TellSkipped(fileName, image.reason);
        NotReportDll();
    }
    // Only now is any of the library's code run. A failure from here on unloads it again
    // (the library member goes with the half-built kind).
    library_ = LoadLibraryOrFail(fileName);
    entry_ = reinterpret_cast<TReportProc>(library_->resolve(kReportEntryName));
    if (!entry_) {
        library_->unload();  // a destructor does not run for a kind that was never built
        NotReportDll();
    }
    batchEntry_ = reinterpret_cast<TReportBatchProc>(library_->resolve(kReportBatchEntryName));
}

TMorvaneDll::~TMorvaneDll() {
    if (library_) library_->unload();
}

namespace {

// Calls into a plug-in. A failure of a type of the plug-in's own would need the plug-in's code
// to be destroyed, so it leaves as a tk::Exception with the same message; ours pass unchanged.
template <class Call>
void CallPlugin(Call call) {
    try {
        call();
    } catch (const tk::Exception&) {
        throw;
    } catch (const std::exception& e) {
        throw tk::Exception(e.what());
    }
}

}  // namespace

void TMorvaneDll::Run(TReportData* data, TReportCondition* condition) {
    if (entry_) CallPlugin([&] { entry_(data, condition); });
}

void TMorvaneDll::RunBatch(TReportData* data, TReportCondition* condition, TReportBatch* batch) {
    if (!batchEntry_) TMorvane::RunBatch(data, condition, batch);
    CallPlugin([&] { batchEntry_(data, condition, batch); });
}

// --- The program's list ----------------------------------------------------------------------

TMorvanes* CreateReportKinds(const std::string& folder) {
    if (!Morvanes) Morvanes = new TMorvanes();
    QString dirName = folder.empty() ? QCoreApplication::applicationDirPath() : tk::ToQString(folder);
    if (!dirName.endsWith(QLatin1Char('/')) && !dirName.endsWith(QDir::separator())) dirName += QLatin1Char('/');
    const QDir dir(dirName);
    // Hidden and system files count like any other; folders do not.
    const QStringList files = dir.entryList({QStringLiteral("*") + QString::fromLatin1(ReportLibrarySuffix().c_str())},
                                            QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& file : files) {
        try {
            new TMorvaneDll(Morvanes, tk::FromQString(dirName + file));
        } catch (...) {
            // Not a report kind; the search goes on.
        }
    }
    return Morvanes;
}

void DestroyReportKinds() {
    delete Morvanes;
    Morvanes = nullptr;
}
