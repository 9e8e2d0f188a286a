#pragma once
#include <filesystem>
#include <string>

#include <sys/resource.h>

// Small helpers shared by the tests: fixture paths, temporary folders, whole-file I/O.
namespace testutil {

// Path of a file below tests/fixtures.
std::string Fixture(const std::string& relative);

// Path of a binary in build/bin.
std::string BinPath(const std::string& name);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// A fresh folder, removed again when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Runs a command line through the shell; returns its exit status and what it wrote
// on standard output (and standard error, when asked, in *err).
int RunCommand(const std::string& commandLine, std::string* out, std::string* err = nullptr);

// A device that refuses every write with "No space left on device", as /dev/full does. Where
// the test may create device nodes it is a private one in `dir`, so that a writer that
// wrongly replaces the device damages nothing outside the test; else /dev/full itself.
std::string FullDevice(const TempDir& dir);

// Files may not grow beyond `bytes` while this lives: writes past it fail with "File too
// large", the way a disk that fills up refuses them. RLIM_INFINITY sets no limit.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int);
};

// A small tmpfs of `size` ("256k", "2m") mounted at `mountPoint` (created when missing) for
// as long as this lives: a disk that fills up. Mounting needs the right to mount; where it is
// refused, Mounted() is false and Reason() says why (tests skip then).
class SmallFileSystem {
public:
    SmallFileSystem(const std::filesystem::path& mountPoint, const std::string& size);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool Mounted() const { return mounted_; }
    const std::string& Reason() const { return reason_; }
    const std::filesystem::path& path() const { return path_; }
    // Makes the mounted file system read-only (or writable again); false with Reason() on failure.
    bool SetReadOnly(bool readOnly);

private:
    std::filesystem::path path_;
    std::string size_, reason_;
    bool mounted_ = false;
};

}  // namespace testutil
