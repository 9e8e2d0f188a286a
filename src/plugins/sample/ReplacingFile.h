#pragma once
#include <functional>
#include <string>

#include <QString>

// A report file written under a new name beside its target, which takes the target's place
// only when it is complete: a run that fails leaves no part of a report under the target's
// name, and an older file there stays as it was. The sample report's batch run writes its
// RTF file through it (the printed report's PDF gets the same from the band engine).
//
// A link is followed, so the file it leads to is replaced and the link stays a link. A target
// that exists and is neither a regular file nor a folder (a device, a fifo) is written in
// place, since a rename would take its place; a folder is refused.
class TReplacingFile {
public:
    // How a failure is told: the target's name and the system's reason (CP932).
    using TDescribe = std::function<std::string(const std::string& target, const std::string& reason)>;

    // Creates the new file beside `target` (a local file name), or fails with tk::Exception.
    TReplacingFile(const QString& target, TDescribe describe);
    // Removes the new file unless Commit has put it in the target's place.
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    // Where the report is written: the new file, or the target itself when written in place.
    const QString& FileName() const { return file_; }
    // Runs `write` on FileName(). A tk::Exception it raises is raised again with the new
    // file's name in its message replaced by the target's.
    void Write(const std::function<void(const QString& fileName)>& write);
    // Puts the written file in the target's place.
    void Commit();

private:
    [[noreturn]] void Fail(const QString& reason) const;

    QString target_;
    QString resolved_;  // the file the target's links lead to
    QString file_;
    TDescribe describe_;
    bool inPlace_ = false;
    bool committed_ = false;
};
