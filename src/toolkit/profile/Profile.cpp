#include "toolkit/profile/Profile.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include "toolkit/io/WriteAll.h"
#include "toolkit/text/Cp932.h"

namespace tk {

namespace {

// One line of a settings file: [begin, end) is its text without the line end,
// [begin, next) includes the line end (none on a last line without one).
struct Line {
    std::size_t begin, end, next;
};

std::vector<Line> SplitLines(std::string_view s) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t nl = s.find('\n', pos);
        std::size_t next = nl == std::string_view::npos ? s.size() : nl + 1;
        std::size_t end = nl == std::string_view::npos ? s.size() : nl;
        if (end > pos && s[end - 1] == '\r') --end;
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Section name of a header line, or false when the line is not a header.
bool SectionOf(std::string_view line, std::string_view* name) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return false;
    line.remove_prefix(1);
    std::size_t close = line.find(']');
    if (close != std::string_view::npos) line = line.substr(0, close);
    *name = Trim(line);
    return true;
}

// Key and raw value of a "key=value" line, or false for a line without '=' or key.
bool EntryOf(std::string_view line, std::string_view* key, std::string_view* value) {
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    *key = Trim(line.substr(0, eq));
    *value = line.substr(eq + 1);
    return !key->empty();
}

// Names and values are C strings on the original platform, and a line end inside one
// would break the file's structure: both end at the first NUL, CR or LF.
std::string_view CutAtLineBreak(std::string_view s) {
    std::size_t cut = s.find_first_of(std::string_view("\0\r\n", 3));
    return cut == std::string_view::npos ? s : s.substr(0, cut);
}

std::string_view CleanValue(std::string_view raw) {
    std::string_view v = Trim(CutAtLineBreak(raw));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

std::string LimitToBuffer(std::string_view v, std::size_t bufferSize) {
    if (bufferSize == 0) return {};
    std::size_t limit = bufferSize - 1;
    if (v.size() <= limit) return std::string(v);
    // Do not end in the lead byte of a character cut in half.
    std::size_t i = 0, keep = 0;
    while (i < limit) {
        std::size_t width = IsLeadByte(static_cast<unsigned char>(v[i])) ? 2 : 1;
        if (i + width > limit) break;
        i += width;
        keep = i;
    }
    return std::string(v.substr(0, keep));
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

// Only a regular file (or a link to one) is read: a fifo would block and a device such as
// /dev/zero never ends, and neither holds settings.
bool ReadWhole(const QString& path, std::string* content) {
    if (!QFileInfo(path).isFile()) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return false;
    content->assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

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
        temp.setFileName(target + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                                QLatin1Char('0')));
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

bool ProfileLookup(std::string_view content, std::string_view section, std::string_view key,
                   std::string* value) {
    bool inSection = false, sectionSeen = false;
    for (const Line& l : SplitLines(content)) {
        std::string_view text = content.substr(l.begin, l.end - l.begin);
        std::string_view name;
        if (SectionOf(text, &name)) {
            // Only the first section of that name counts.
            if (sectionSeen) return false;
            inSection = SameTextAscii(name, section);
            sectionSeen = inSection;
            continue;
        }
        std::string_view k, v;
        if (inSection && EntryOf(text, &k, &v) && SameTextAscii(k, key)) {
            *value = std::string(CleanValue(v));
            return true;
        }
    }
    return false;
}

std::string ProfileUpdate(std::string_view content, std::string_view section, std::string_view key,
                          std::string_view value) {
    section = Trim(CutAtLineBreak(section));
    key = Trim(CutAtLineBreak(key));
    value = CutAtLineBreak(value);
    std::vector<Line> lines = SplitLines(content);
    // New lines follow the file's own line ends; CR LF for a new or single-line file.
    std::string eol = "\r\n";
    if (!lines.empty() && lines[0].next > lines[0].end && lines[0].next - lines[0].end == 1) eol = "\n";
    std::string entry = std::string(key) + "=" + std::string(value);

    std::size_t header = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (SectionOf(content.substr(lines[i].begin, lines[i].end - lines[i].begin), &name) &&
            SameTextAscii(name, section)) {
            header = i;
            break;
        }
    }
    std::string out;
    if (header == lines.size()) {
        out.assign(content);
        if (!out.empty() && out.back() != '\n') out += eol;
        out += "[" + std::string(section) + "]" + eol + entry + eol;
        return out;
    }
    std::size_t lastFilled = header;
    for (std::size_t i = header + 1; i < lines.size(); ++i) {
        std::string_view text = content.substr(lines[i].begin, lines[i].end - lines[i].begin);
        std::string_view name, k, v;
        if (SectionOf(text, &name)) break;
        if (EntryOf(text, &k, &v) && SameTextAscii(k, key)) {
            out.assign(content.substr(0, lines[i].begin));
            out += entry;
            out.append(content.substr(lines[i].end));
            return out;
        }
        if (!Trim(text).empty()) lastFilled = i;
    }
    const Line& after = lines[lastFilled];
    out.assign(content.substr(0, after.next));
    if (after.next == after.end) out += eol;  // the line had no line end
    out += entry + eol;
    out.append(content.substr(after.next));
    return out;
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, std::size_t bufferSize,
                                    const std::string& fileName) {
    std::string content, value;
    if (fileName.empty() || !ReadWhole(LocalPath(fileName), &content) ||
        !ProfileLookup(content, section, key, &value))
        return LimitToBuffer(defaultValue, bufferSize);
    return LimitToBuffer(value, bufferSize);
}

bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& fileName) {
    lastWriteError.clear();
    if (fileName.empty()) return WriteFailed(QStringLiteral("No file name"));
    QString target;
    if (!WriteTarget(LocalPath(fileName), &target)) return false;
    std::string content;
    if (QFileInfo::exists(target) && !ReadWhole(target, &content)) {
        if (!QFileInfo(target).isFile()) return WriteFailed(QStringLiteral("Not a regular file"));
        return WriteFailed(QStringLiteral("The file cannot be read"));
    }
    return ReplaceFile(target, ProfileUpdate(content, section, key, value));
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
