/*
 * Writes output under a temporary name in the target's own folder and renames it over the target
 * at the end. The constructor follows links and settles the path, Write hands that path to a
 * callback, and Commit does the rename. Destruction without a Commit deletes the temporary file,
 * except for a target written in place.
 */
#include "plugins/sample/ReplacingFile.h"

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace {

std::filesystem::path FsPath(const QString& name) {
    return std::filesystem::path(QFile::encodeName(name).toStdString());
}

}  // namespace

TReplacingFile::TReplacingFile(const QString& target, TDescribe describe)
    : target_(target), describe_(std::move(describe)) {
    if (target.isEmpty()) Fail(QString::fromUtf8("ファイル名がありません"));
    QFileInfo info(target);
    // Follows one link per pass; the cap ends a cycle such as a -> b -> a.
    for (int depth = 0; info.isSymLink(); ++depth) {
        if (depth == 40) Fail(QStringLiteral("Too many levels of symbolic links"));
        info.setFile(info.symLinkTarget());
    }
    if (info.isDir()) Fail(QStringLiteral("Is a directory"));
    if (info.exists() && !info.isFile()) {
        inPlace_ = true;
        file_ = target;
        return;
    }
    if (!info.absoluteDir().exists()) Fail(QStringLiteral("No such file or directory"));
    resolved_ = info.absoluteFilePath();

    QFile file;
    for (int attempt = 0;; ++attempt) {
        // A random value of 0x1f gives "report.rtf.0000001f.tmp"; arg sees only the suffix, so a
        // "%1" in the path stays untouched.
        file.setFileName(
            resolved_ + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        // NewOnly refuses an existing name, so no other file is overwritten.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) break;
        // A name another writer took is tried again; any other refusal is the answer.
        if (attempt == 9 || !QFileInfo::exists(file.fileName())) Fail(file.errorString());
    }
    file_ = file.fileName();
    // The rename carries the new file's permissions along, so the old file's are copied first.
    if (info.exists()) file.setPermissions(info.permissions());
    file.close();
}

TReplacingFile::~TReplacingFile() {
    if (!inPlace_ && !committed_ && !file_.isEmpty()) QFile::remove(file_);
}

void TReplacingFile::Write(const std::function<void(const QString& fileName)>& write) {
    try {
        write(file_);
    } catch (const tk::Exception& e) {
        if (inPlace_) throw;
        std::string message = e.Message();
        const std::string from = tk::FromQString(file_), to = tk::FromQString(target_);
        // Searching resumes after the inserted name, so the loop ends even if the target's name
        // contains the temporary one.
        for (size_t at = message.find(from); at != std::string::npos; at = message.find(from, at + to.size()))
            message.replace(at, from.size(), to);
        throw tk::Exception(message);
    }
}

void TReplacingFile::Commit() {
    if (inPlace_ || committed_) return;
    std::error_code ec;
    // Unlike QFile::rename, this replaces an existing file.
    std::filesystem::rename(FsPath(file_), FsPath(resolved_), ec);
    if (ec) Fail(QString::fromLocal8Bit(ec.message()));
    committed_ = true;
}

void TReplacingFile::Fail(const QString& reason) const {
    throw tk::Exception(describe_(tk::FromQString(target_), tk::FromQString(reason)));
}
