// Reads what a library file says about itself from its headers alone: a
// Windows PE file or a Linux ELF file, its machine, whether it is a library,
// its exported names and the libraries it needs. Nothing is loaded or run.
//
// Every offset and count in the file is checked against the file's bytes
// before use, so a truncated or hostile file gives a BinaryError that says
// what is wrong, never a read outside the buffer. The structures are read
// field by field at their documented offsets, little- or big-endian as the
// file declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace ats::run {

// A file that is not a PE or ELF file, or whose headers are damaged.
class BinaryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class BinaryFormat { Pe, Elf };

// The instruction sets a host can run; everything else is Other.
enum class Machine { X86, X64, Other };

// What the file is for: only a Library can be a plug-in.
enum class BinaryKind { Library, Program, Object };

struct BinaryInfo {
    BinaryFormat format = BinaryFormat::Pe;
    Machine machine = Machine::Other;
    std::string machineName;  // "x86", "x64", "ARM64", "machine 0x1c4"
    int bits = 0;             // 32 or 64: the header class (PE32 or PE32+, ELF32 or ELF64)
    BinaryKind kind = BinaryKind::Library;
    std::vector<std::string> exports;  // exported names, in file order
    std::vector<std::string> imports;  // PE: imported DLLs; ELF: DT_NEEDED entries
};

// At most this many exported names and imported libraries are read; a file
// that declares more is treated as damaged (a PE file cannot have more than
// 65536 named exports).
inline constexpr size_t MaxNames = 65536;
// Longest name read; a longer one is treated as damaged.
inline constexpr size_t MaxNameLength = 4096;

// Reads the headers of the file held in `data`. Throws BinaryError.
BinaryInfo ReadBinary(const unsigned char* data, size_t size);

}  // namespace ats::run
