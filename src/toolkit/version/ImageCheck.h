#pragma once
#include <cstdint>
#include <string>

#include "toolkit/Export.h"
#include "toolkit/version/VersionFile.h"

// Decides from the bytes of a shared library alone, before the system loader sees it,
// whether loading it is safe: that every structure the loader reads or maps lies where the
// headers say and inside the file, and that it exports a given entry. The loader trusts
// these structures, so a library that fails here could crash the program, or run its
// constructors, before anyone could refuse it. Like VersionFile.cpp this has no Qt in it.
namespace tk {

// The file format, word size, byte order and machine that libraries must have to be
// loaded into this program.
struct ElfTarget {
    bool wide = true;  // ELFCLASS64
    bool bigEndian = false;
    std::uint16_t machine = 0;  // e_machine; 0 accepts any
};
TK_EXPORT ElfTarget NativeElfTarget();

struct ImageVerdict {
    enum Kind {
        Sound,    // loadable, and the entry (when one was asked for) is exported
        Damaged,  // the loader would refuse it, misread it or crash on it
        NoEntry,  // loadable, but the entry is not among its exported functions
    };
    Kind kind = Damaged;
    std::string reason;  // what is wrong, in English; empty when Sound
};

// Checks an ELF shared object for `target`. `entry` (may be null) names a function that the
// library must export through its dynamic symbol table, the way the loader's symbol lookup
// finds it (GNU hash table, else the SysV hash table).
TK_EXPORT ImageVerdict CheckElfLibrary(const ByteSource& image, const ElfTarget& target, const char* entry);

// Largest library file that is examined at all; a larger one is refused unread.
inline constexpr std::uint64_t kMaxLibraryFile = std::uint64_t{256} << 20;

// The same for a library file named in the operating system's encoding, for this build.
// The file is opened once and must be a regular file of at most kMaxLibraryFile bytes. On
// a platform whose libraries are not ELF files the image itself is not examined.
TK_EXPORT ImageVerdict CheckLibraryFile(const std::string& localPath, const char* entry);

}  // namespace tk
