#pragma once
#include <filesystem>
#include <string>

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

}  // namespace testutil
