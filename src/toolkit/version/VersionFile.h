#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/Export.h"
#include "toolkit/version/VersionBlock.h"

// Finds the version block of an executable or library file without loading it: in an
// ELF file the section ".morvane_version" (found through the section headers), in a PE
// file the version resource (type 16, preferably name 1, first language). Every header,
// table and length is checked against the file; anything that does not fit means "no
// block". Like VersionBlock.cpp this has no Qt in it.
namespace tk {

// Random access to the bytes of an image.
class TK_EXPORT ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Fills dst with n bytes from off; false when they are not all there.
    virtual bool Read(std::uint64_t off, void* dst, std::size_t n) const = 0;
};

class TK_EXPORT MemorySource : public ByteSource {
public:
    MemorySource(const void* data, std::size_t size) : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    bool Read(std::uint64_t off, void* dst, std::size_t n) const override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// A file opened once for reading and checked on its open descriptor to be a regular file
// of at most `maxSize` bytes: a fifo would block and a device might never end. Every read
// goes through that descriptor, so all that is read comes from the one file opened.
class TK_EXPORT FileImage : public ByteSource {
public:
    FileImage(const std::string& localPath, std::uint64_t maxSize);
    ~FileImage() override;
    FileImage(const FileImage&) = delete;
    FileImage& operator=(const FileImage&) = delete;

    bool IsOpen() const { return handle_ >= 0; }
    // Why the file is not open ("not a regular file"); empty when it is.
    const std::string& Problem() const { return problem_; }
    std::uint64_t Size() const override { return size_; }
    bool Read(std::uint64_t off, void* dst, std::size_t n) const override;

private:
    int handle_ = -1;
    std::uint64_t size_ = 0;
    std::string problem_;
};

// The block found in the image (its wLength bytes), or an empty vector.
TK_EXPORT std::vector<std::uint8_t> FindVersionBlock(const ByteSource& image);

// The same for a file named in the operating system's encoding. Anything but a readable
// regular file gives an empty vector. Only headers, tables and the block are read.
TK_EXPORT std::vector<std::uint8_t> ReadVersionBlock(const std::string& localPath);

}  // namespace tk
