#include "toolkit/profile/Profile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include "toolkit/Exception.h"
#include "toolkit/io/ReadFile.h"
#include "toolkit/io/WriteAll.h"
#include "toolkit/text/Cp932.h"

namespace tk {

namespace {

// What a buffer of `bufferSize` bytes holds of a value: one byte goes to the terminating zero,
// and a double-byte character that does not fit whole is left out.
std::string LimitToBuffer(std::string_view v, std::size_t bufferSize) {
    if (bufferSize == 0) return {};
    return std::string(CutCp932(v, bufferSize - 1));
}

QString LocalPath(const std::string& fileName) {
    std::string local = LocalFileName(fileName);
#if defined(_WIN32)
    bool bare = local.find_first_of("/\\:") == std::string::npos;
#else
    bool bare = local.find('/') == std::string::npos;
#endif
    QString path = QFile::decodeName(QByteArray::fromStdString(local));
    if (bare && !local.empty())
        path = QFile::decodeName(QByteArray::fromStdString(LocalFileName(WindowsFolder()))) + '/' + path;
    return path;
}

// --- Reading, with a cache of parsed files ----------------------------------------------
//
// Every read looks at the file on disk, but a file that is still the one parsed last time
// is not read and parsed again: a settings file is asked for dozens of keys in a row, and a
// big one would otherwise cost a full read for each. "Still the one" means the same device,
// inode, size and modification time (to the nanosecond); every write here replaces the file
// by a rename, which gives it a new inode. A file modified in the last few seconds is never
// kept: the file system's clock is coarse, and two replacements within one tick could reuse
// an inode and leave size and time as they were.

struct Identity {
    unsigned long long device = 0, inode = 0, size = 0;
    long long seconds = 0, nanoseconds = 0;
    bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const struct stat& st) {
    Identity id;
    id.device = static_cast<unsigned long long>(st.st_dev);
    id.inode = static_cast<unsigned long long>(st.st_ino);
    id.size = static_cast<unsigned long long>(st.st_size);
#if defined(__APPLE__)
    id.seconds = st.st_mtimespec.tv_sec;
    id.nanoseconds = st.st_mtimespec.tv_nsec;
#elif defined(_WIN32)
    id.seconds = st.st_mtime;
#else
    id.seconds = st.st_mtim.tv_sec;
    id.nanoseconds = st.st_mtim.tv_nsec;
#endif
    return id;
}

constexpr long long kSettledSeconds = 3;

bool Settled(const Identity& id) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return id.seconds + kSettledSeconds < now;
}

struct CachedFile {
    std::string path;  // local encoding, as given to the system
    Identity id;
    std::shared_ptr<ProfileIndex> index;
};

// A few files at most: the program reads its own settings file and a table's report file.
constexpr std::size_t kCachedFiles = 4;

std::mutex cacheMutex;
std::vector<CachedFile>& Cache() {  // most recently used first
    static std::vector<CachedFile> cache;
    return cache;
}

enum class Loaded { File, Missing, Failed };

// The parsed file at `path`. Missing: no file there (nor a link that leads to one), which
// reads as defaults and is no error. Failed: something is there that is not a regular file,
// is too large or cannot be read; *error says so, naming the file.
Loaded LoadFile(const QString& path, std::shared_ptr<ProfileIndex>* index, std::string* error) {
    const QByteArray encoded = QFile::encodeName(path);
    const std::string local(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    struct stat before {};
    if (::stat(local.c_str(), &before) != 0 && (errno == ENOENT || errno == ENOTDIR)) return Loaded::Missing;
    const Identity id = IdentityOf(before);
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto& cache = Cache();
        for (std::size_t i = 0; i < cache.size(); ++i) {
            if (cache[i].path != local) continue;
            if (S_ISREG(before.st_mode) && cache[i].id == id) {
                *index = cache[i].index;
                std::rotate(cache.begin(), cache.begin() + static_cast<std::ptrdiff_t>(i),
                            cache.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                return Loaded::File;
            }
            cache.erase(cache.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    std::string bytes;
    try {
        // Refuses what is no regular file on the open descriptor, without blocking.
        bytes = ReadRegularFile(local, kProfileSizeLimit);
    } catch (const Exception& e) {
        *error = e.Message();
        return Loaded::Failed;
    }
    *index = std::make_shared<ProfileIndex>(std::move(bytes));
    // Kept only when the file read is the one looked at before: it did not change meanwhile.
    struct stat after {};
    if (::stat(local.c_str(), &after) == 0 && S_ISREG(after.st_mode) && IdentityOf(after) == id && Settled(id)) {
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto& cache = Cache();
        cache.insert(cache.begin(), CachedFile{local, id, *index});
        if (cache.size() > kCachedFiles) cache.pop_back();
    }
    return Loaded::File;
}

thread_local std::string lastReadError;

thread_local std::string lastWriteError;

bool WriteFailed(const QString& reason) {
    lastWriteError = FromQString(reason);
    return false;
}

std::filesystem::path FsPath(const QString& path) {
#if defined(_WIN32)
    return std::filesystem::path(path.toStdWString());
#else
    const QByteArray local = QFile::encodeName(path);
    return std::filesystem::path(std::string(local.constData(), static_cast<std::size_t>(local.size())));
#endif
}

// The file a write lands in. A symbolic link is followed to the file it names, so that
// replacing the settings never turns the link into a file of its own.
bool WriteTarget(const QString& path, QString* target) {
    QFileInfo info(path);
    for (int depth = 0; info.isSymbolicLink(); ++depth) {
        if (depth == 40) return WriteFailed(QStringLiteral("Too many levels of symbolic links"));
        info.setFile(info.symLinkTarget());
    }
    *target = info.absoluteFilePath();
    return true;
}

// Replaces `target` with `bytes`: written to a new file beside it, which then takes its
// place in one rename, so a failure at any step leaves the old file as it was and a reader
// never sees half a file. Only a regular file is replaced; a device, fifo or folder is not
// a settings file, and renaming over it would destroy it.
bool ReplaceFile(const QString& target, const std::string& bytes) {
    const QFileInfo info(target);
    if (info.exists() && !info.isFile()) return WriteFailed(QStringLiteral("Not a regular file"));
    if (info.exists() && !info.isWritable()) return WriteFailed(QStringLiteral("Permission denied"));
    if (!info.absoluteDir().exists()) return WriteFailed(QStringLiteral("No such file or directory"));

    QFile temp;
    for (int attempt = 0;; ++attempt) {
        temp.setFileName(
            target + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        if (temp.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) break;
        // A name taken by another writer is tried again; anything else is the answer.
        if (attempt == 9 || !QFileInfo::exists(temp.fileName())) return WriteFailed(temp.errorString());
    }
    auto failAndRemove = [&](const QString& reason) {
        temp.close();
        QFile::remove(temp.fileName());
        return WriteFailed(reason);
    };
    if (info.exists()) temp.setPermissions(info.permissions());
    if (!tk::WriteAll(temp, bytes)) return failAndRemove(temp.errorString());
    temp.close();
    if (temp.error() != QFileDevice::NoError) return failAndRemove(temp.errorString());
    std::error_code ec;
    std::filesystem::rename(FsPath(temp.fileName()), FsPath(target), ec);
    if (ec) return failAndRemove(QString::fromLocal8Bit(ec.message()));
    return true;
}

std::string FromLocalQString(const QString& path) {
    QByteArray local = QFile::encodeName(QDir::cleanPath(path));
    return FileNameFromLocal(std::string_view(local.constData(), static_cast<std::size_t>(local.size())));
}

}  // namespace

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    std::size_t bufferSize, const std::string& fileName) {
    lastReadError.clear();
    std::shared_ptr<ProfileIndex> index;
    std::string value;
    if (fileName.empty() || LoadFile(LocalPath(fileName), &index, &lastReadError) != Loaded::File) {
        return LimitToBuffer(defaultValue, bufferSize);
    }
    bool found;
    {
        // The index is built as it is asked; one file may be asked from several threads.
        std::lock_guard<std::mutex> lock(cacheMutex);
        found = index->Lookup(section, key, &value);
    }
    return LimitToBuffer(found ? std::string_view(value) : defaultValue, bufferSize);
}

std::string ProfileReadError() { return lastReadError; }

std::string ProfileFileError(const std::string& fileName) {
    if (fileName.empty()) return {};
    std::shared_ptr<ProfileIndex> index;
    std::string error;
    LoadFile(LocalPath(fileName), &index, &error);
    return error;
}

bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& fileName) {
    lastWriteError.clear();
    if (fileName.empty()) return WriteFailed(QStringLiteral("No file name"));
    QString target;
    if (!WriteTarget(LocalPath(fileName), &target)) return false;
    std::shared_ptr<ProfileIndex> index;
    std::string error;
    switch (LoadFile(target, &index, &error)) {
    case Loaded::Missing: return ReplaceFile(target, ProfileUpdate({}, section, key, value));
    case Loaded::File: return ReplaceFile(target, ProfileUpdate(index->Content(), section, key, value));
    case Loaded::Failed: break;
    }
    if (QFileInfo::exists(target) && !QFileInfo(target).isFile())
        return WriteFailed(QStringLiteral("Not a regular file"));
    // The reader's message names the file; the write's reason is what follows the name.
    const std::string named = FromLocalQString(target) + ": ";
    if (error.compare(0, named.size(), named) == 0) error.erase(0, named.size());
    lastWriteError = error.empty() ? "The file cannot be read" : error;
    return false;
}

std::string ProfileWriteError() { return lastWriteError; }

std::string GetProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                             std::size_t bufferSize) {
    return GetPrivateProfileString(section, key, defaultValue, bufferSize, WinIniPath());
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value) {
    return WritePrivateProfileString(section, key, value, WinIniPath());
}

std::string WindowsFolder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/morvane";
    QDir().mkpath(dir);
    return FromLocalQString(dir);
}

std::string SystemFolder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/morvane/system";
    QDir().mkpath(dir);
    return FromLocalQString(dir);
}

std::string WinIniPath() { return WindowsFolder() + "/win.ini"; }

}  // namespace tk
