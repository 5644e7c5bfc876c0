// Reads the PE and ELF headers of a library file with every offset checked.
#include "inspect/binary_headers.h"

#include <algorithm>
#include <cstring>

namespace ats::run {

namespace {

// Total bytes of names read from one file; more is treated as damaged.
constexpr uint64_t MaxNameBytes = 4u << 20;

// Builds the digits from the low four bits upward, inserting each at the front. The do-while loop
// gives "0x0" for zero. Example: 0x1c4 inserts 4, then c, then 1, giving "0x1c4".
std::string Hex(uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), digits[v & 15]);
        v >>= 4;
    } while (v != 0);
    return "0x" + s;
}

// The file's bytes, read as unsigned fields of the file's byte order. Every
// read names what it reads, for the message when it lies outside the file.
class Bytes {
  public:
    // Holds the caller's pointer without copying, so the buffer must outlive this object and every
    // image built on it. `bigEndian` picks the order that Field assembles bytes in.
    Bytes(const unsigned char* data, size_t size, bool bigEndian)
        : data_(data), size_(size), big_(bigEndian) {}

    uint64_t size() const { return size_; }
    // Written as `length <= size_ - offset` after `offset <= size_`, so no sum can wrap even for
    // offsets near 2^64. Example: size 100, offset 96, length 8 gives 8 <= 4, which is false.
    bool Has(uint64_t offset, uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    void Need(uint64_t offset, uint64_t length, const char* what) const {
        if (!Has(offset, length))
            throw BinaryError(std::string(what) + " lies past the end of the file");
    }
    // Assembles up to 8 bytes into one value. Little-endian shifts byte i by 8*i; big-endian
    // shifts it by 8*(length-1-i). Example: the bytes 12 34 read as a 2-byte field give 0x3412
    // little-endian and 0x1234 big-endian.
    uint64_t Field(uint64_t offset, unsigned length, const char* what) const {
        Need(offset, length, what);
        uint64_t v = 0;
        for (unsigned i = 0; i < length; ++i) {
            const uint64_t byte = data_[static_cast<size_t>(offset) + i];
            v |= byte << (8 * (big_ ? length - 1 - i : i));
        }
        return v;
    }
    uint16_t U16(uint64_t offset, const char* what) const {
        return static_cast<uint16_t>(Field(offset, 2, what));
    }
    uint32_t U32(uint64_t offset, const char* what) const {
        return static_cast<uint32_t>(Field(offset, 4, what));
    }
    uint64_t U64(uint64_t offset, const char* what) const { return Field(offset, 8, what); }

    // A NUL-terminated name starting at `offset` that ends before `end`.
    std::string Name(uint64_t offset, uint64_t end, const char* what) const {
        // Clamps `end` to the file first, so a table declared past the file still ends at the
        // file's last byte.
        end = std::min<uint64_t>(end, size_);
        if (offset >= end) throw BinaryError(std::string(what) + " lies past the end of its table");
        // Searches at most MaxNameLength + 1 bytes. A name of exactly MaxNameLength characters
        // still finds its NUL; a longer one throws "is not terminated".
        const uint64_t limit = std::min<uint64_t>(end - offset, MaxNameLength + 1);
        const auto* first = data_ + static_cast<size_t>(offset);
        const auto* nul = static_cast<const unsigned char*>(std::memchr(first, 0, limit));
        if (nul == nullptr) throw BinaryError(std::string(what) + " is not terminated");
        return std::string(first, nul);
    }

    // The name at `index` in a string table of `tableSize` bytes at `table`.
    std::string TableName(uint64_t table, uint64_t tableSize, uint64_t index,
                          const char* what) const {
        // Checks the index against the table before Name runs, so an index past the table gives
        // the table's message. Name then bounds the NUL search to the table's end.
        if (index >= tableSize)
            throw BinaryError(std::string(what) + " lies past the end of its table");
        return Name(table + index, table + tableSize, what);
    }

  private:
    const unsigned char* data_;
    uint64_t size_;
    bool big_;
};

// Collects names up to the limits on their count and total size.
class NameList {
  public:
    NameList(std::vector<std::string>& names, const char* what) : names_(names), what_(what) {}
    // Counts each name plus its terminator, and checks before pushing, so the list never grows
    // past MaxNames entries. The byte total belongs to this object, so each list built has its own
    // count. Names added before a throw stay in the referenced vector.
    void Add(std::string name) {
        bytes_ += name.size() + 1;
        if (names_.size() >= MaxNames || bytes_ > MaxNameBytes) {
            throw BinaryError(std::string("the file declares implausibly many ") + what_);
        }
        names_.push_back(std::move(name));
    }

  private:
    std::vector<std::string>& names_;
    const char* what_;
    uint64_t bytes_ = 0;
};

// ---- PE ----

struct PeSection {
    uint64_t address = 0;  // relative virtual address
    uint64_t length = 0;   // bytes present in the file
    uint64_t offset = 0;   // file offset
};

// A file offset for each relative address: the sections, plus the header size read from the
// optional header, for addresses that fall before any section.
struct PeImage {
    Bytes bytes;
    std::vector<PeSection> sections;
    uint64_t headerSize = 0;

    // The file offset of a relative virtual address.
    uint64_t Offset(uint64_t rva, const char* what) const {
        // The first section whose range holds `rva` wins. The subtraction form cannot wrap.
        // Example: a section at 0x1000 with file offset 0x400 and length 0x200 maps rva 0x1010 to
        // 0x410. The returned offset is not checked here; every read that uses it checks it.
        for (const PeSection& s : sections) {
            if (rva >= s.address && rva - s.address < s.length) return s.offset + (rva - s.address);
        }
        // An address not in any section but below the header size lies in the headers, which sit
        // at the file's start, so it maps to itself.
        if (rva < headerSize) return rva;
        throw BinaryError(std::string(what) + " points outside the file's sections");
    }
};

// Only the x86 and x64 codes set `info.machine`. The other known codes set just a name, leaving
// Machine::Other. An unknown code is shown in hex through Hex.
void ReadPeMachine(uint16_t machine, BinaryInfo& info) {
    switch (machine) {
        case 0x014c:
            info.machine = Machine::X86, info.machineName = "x86";
            break;
        case 0x8664:
            info.machine = Machine::X64, info.machineName = "x64";
            break;
        case 0xaa64:
            info.machineName = "ARM64";
            break;
        case 0x01c4:
            info.machineName = "ARM";
            break;
        case 0x0200:
            info.machineName = "Itanium";
            break;
        default:
            info.machineName = "machine " + Hex(machine);
    }
}

// The sections' table: where each section's bytes lie in the file.
std::vector<PeSection> ReadPeSections(const Bytes& b, uint64_t table, uint16_t count) {
    // Checks the whole table at once before the loop. Each header is 40 bytes, and the product is
    // taken in 64 bits, so 65535 headers cannot overflow.
    b.Need(table, uint64_t{count} * 40, "the section table");
    std::vector<PeSection> sections;
    for (uint16_t i = 0; i < count; ++i) {
        const uint64_t at = table + uint64_t{i} * 40;
        const uint32_t virtualSize = b.U32(at + 8, "a section header");
        const uint32_t rawSize = b.U32(at + 16, "a section header");
        PeSection s;
        s.address = b.U32(at + 12, "a section header");
        // A virtual size of 0 falls back to the raw size; otherwise the smaller of the two is
        // used. Example: virtual 0x150 and raw 0x200 give 0x150. Offset then never maps an address
        // into bytes the file does not hold.
        s.length = virtualSize == 0 ? rawSize : std::min(virtualSize, rawSize);
        s.offset = b.U32(at + 20, "a section header");
        sections.push_back(s);
    }
    return sections;
}

void ReadPeExports(const PeImage& pe, uint32_t rva, BinaryInfo& info) {
    const Bytes& b = pe.bytes;
    // The directory's name count sits at +24 and the address of its table of 4-byte name addresses
    // at +32. The count is checked before the loop, so a huge declared count fails at once instead
    // of iterating.
    const uint64_t dir = pe.Offset(rva, "the export directory");
    const uint32_t nameCount = b.U32(dir + 24, "the export directory");
    const uint32_t namesRva = b.U32(dir + 32, "the export directory");
    if (nameCount > MaxNames) throw BinaryError("the file declares implausibly many exports");
    NameList names(info.exports, "exports");
    for (uint32_t i = 0; i < nameCount; ++i) {
        // Each table entry is mapped through Offset on its own, so the check does not depend on
        // the table lying in one section.
        const uint64_t entry = pe.Offset(uint64_t{namesRva} + 4ull * i, "the export name table");
        const uint64_t name = pe.Offset(b.U32(entry, "the export name table"), "an export name");
        // A name may run up to the end of the file, not just to the end of its section.
        names.Add(b.Name(name, b.size(), "an export name"));
    }
}

void ReadPeImports(const PeImage& pe, uint32_t rva, BinaryInfo& info) {
    const Bytes& b = pe.bytes;
    NameList names(info.imports, "imported DLLs");
    // The loop has no count: it stops only at a descriptor whose name address is 0. Each
    // descriptor is 20 bytes. A table that never ends runs into a BinaryError, from a read past
    // the file, from Offset, or from NameList's limit.
    for (uint64_t i = 0;; ++i) {
        const uint64_t at = pe.Offset(uint64_t{rva} + 20 * i, "the import directory");
        const uint32_t nameRva = b.U32(at + 12, "an import descriptor");
        if (nameRva == 0) break;  // the closing all-zero descriptor
        names.Add(b.Name(pe.Offset(nameRva, "an imported DLL's name"), b.size(),
                         "an imported DLL's name"));
    }
}

BinaryInfo ReadPe(const Bytes& b) {
    BinaryInfo info;
    info.format = BinaryFormat::Pe;
    // Reads the 4-byte PE header offset at 0x3c. Has is tested before the signature read, so an
    // offset past the file gives the "DOS program" message instead of a range error.
    const uint32_t peOffset = b.U32(0x3c, "the PE header offset");
    if (!b.Has(peOffset, 4) || b.U32(peOffset, "the PE signature") != 0x00004550) {
        throw BinaryError("a DOS program without a PE header, not a Windows DLL");
    }
    const uint64_t coff = uint64_t{peOffset} + 4;
    ReadPeMachine(b.U16(coff, "the file header"), info);
    const uint16_t sectionCount = b.U16(coff + 2, "the file header");
    const uint16_t optionalSize = b.U16(coff + 16, "the file header");
    const uint16_t characteristics = b.U16(coff + 18, "the file header");
    // Flag 0x2000 gives Library even when 0x0002 is also set. 0x0002 alone gives Program, and
    // neither flag gives Object.
    info.kind = (characteristics & 0x2000) != 0   ? BinaryKind::Library
                : (characteristics & 0x0002) != 0 ? BinaryKind::Program
                                                  : BinaryKind::Object;
    const uint64_t optional = coff + 20;
    const uint64_t optionalEnd = optional + optionalSize;
    b.Need(optional, optionalSize, "the optional header");
    const uint16_t magic = b.U16(optional, "the optional header");
    // Magic 0x10b selects the 32-bit layout and 0x20b the 64-bit one. In the 64-bit layout the
    // directory count and the directories sit 16 bytes further on (108 and 112 instead of 92 and
    // 96).
    if (magic != 0x10b && magic != 0x20b) {
        throw BinaryError("the optional header has the unknown kind " + Hex(magic));
    }
    info.bits = magic == 0x10b ? 32 : 64;
    const uint64_t directories = optional + (info.bits == 32 ? 96 : 112);
    const uint32_t directoryCount =
        b.U32(optional + (info.bits == 32 ? 92 : 108), "the optional header");

    // The section table starts right after the optional header, at the end its declared size
    // gives.
    PeImage pe{b, ReadPeSections(b, optionalEnd, sectionCount),
               b.U32(optional + 60, "the optional header")};
    // Data directory i: its address, or 0 when the header does not hold it.
    auto directory = [&](uint32_t i) -> uint32_t {
        const uint64_t at = directories + 8ull * i;
        // A directory past the declared count, or past the optional header's declared end, reads
        // as 0. ReadPe then skips exports (directory 0) or imports (directory 1) instead of
        // throwing.
        if (i >= directoryCount || at + 8 > optionalEnd) return 0;
        return b.U32(at, "a data directory");
    };
    if (const uint32_t rva = directory(0); rva != 0) ReadPeExports(pe, rva, info);
    if (const uint32_t rva = directory(1); rva != 0) ReadPeImports(pe, rva, info);
    return info;
}

// ---- ELF ----

struct ElfSection {
    uint32_t type = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
};

struct ElfImage {
    Bytes bytes;
    bool is64 = false;
    std::vector<ElfSection> sections;

    // The section a link field names, checked.
    const ElfSection& Linked(uint32_t index, const char* what) const {
        // Any index below the section count is accepted, including 0.
        if (index >= sections.size()) throw BinaryError(std::string(what) + " names no section");
        return sections[index];
    }
};

// As for PE, only codes 3 and 62 set `info.machine`. Unknown codes are shown in decimal.
void ReadElfMachine(uint16_t machine, BinaryInfo& info) {
    switch (machine) {
        case 3:
            info.machine = Machine::X86, info.machineName = "x86";
            break;
        case 62:
            info.machine = Machine::X64, info.machineName = "x64";
            break;
        case 40:
            info.machineName = "ARM";
            break;
        case 183:
            info.machineName = "AArch64";
            break;
        default:
            info.machineName = "machine " + std::to_string(machine);
    }
}

std::vector<ElfSection> ReadElfSections(const Bytes& b, bool is64) {
    // The section-table offset, entry size and count are read at offsets that depend on the class:
    // 40/58/60 for 64-bit files and 32/46/48 for 32-bit ones.
    const uint64_t table = is64 ? b.U64(40, "the ELF header") : b.U32(32, "the ELF header");
    const uint16_t entrySize = b.U16(is64 ? 58 : 46, "the ELF header");
    const uint16_t count = b.U16(is64 ? 60 : 48, "the ELF header");
    if (table == 0 || count == 0) {
        throw BinaryError("the file has no section headers, so its exported names cannot be read");
    }
    // Entries shorter than the standard header size are refused. A longer declared size is
    // honoured by stepping `entrySize`, so the extra bytes are skipped.
    if (entrySize < (is64 ? 64 : 40)) throw BinaryError("the section headers are too short");
    // Checks the whole table before the loop. The product is taken in 64 bits, so 65535 entries of
    // 65535 bytes cannot wrap.
    b.Need(table, uint64_t{entrySize} * count, "the section header table");
    std::vector<ElfSection> sections;
    for (uint16_t i = 0; i < count; ++i) {
        const uint64_t at = table + uint64_t{entrySize} * i;
        ElfSection s;
        s.type = b.U32(at + 4, "a section header");
        s.offset = is64 ? b.U64(at + 24, "a section header") : b.U32(at + 16, "a section header");
        s.size = is64 ? b.U64(at + 32, "a section header") : b.U32(at + 20, "a section header");
        s.link = b.U32(at + (is64 ? 40 : 24), "a section header");
        sections.push_back(s);
    }
    return sections;
}

// The defined symbols of the dynamic symbol table that other modules can bind.
void ReadElfExports(const ElfImage& elf, const ElfSection& dynsym, BinaryInfo& info) {
    const Bytes& b = elf.bytes;
    const ElfSection& strings = elf.Linked(dynsym.link, "the dynamic symbol table");
    const uint64_t entrySize = elf.is64 ? 24 : 16;
    // Both tables are checked whole before the loop. That is also what keeps `dynsym.offset +
    // dynsym.size` in the loop condition from wrapping.
    b.Need(dynsym.offset, dynsym.size, "the dynamic symbol table");
    b.Need(strings.offset, strings.size, "the dynamic string table");
    NameList names(info.exports, "exports");
    // Loops while a whole entry remains, so a trailing partial entry is skipped and `at` never
    // passes the section's end.
    for (uint64_t at = dynsym.offset; dynsym.offset + dynsym.size - at >= entrySize;
         at += entrySize) {
        const uint32_t name = b.U32(at, "a symbol");
        const uint8_t symbolInfo =
            static_cast<uint8_t>(b.Field(at + (elf.is64 ? 4 : 12), 1, "a symbol"));
        const uint8_t other =
            static_cast<uint8_t>(b.Field(at + (elf.is64 ? 5 : 13), 1, "a symbol"));
        const uint16_t section = b.U16(at + (elf.is64 ? 6 : 14), "a symbol");
        // The info byte holds the binding in its high four bits and the type in its low four. The
        // visibility is the low two bits of `other`.
        const unsigned binding = symbolInfo >> 4, type = symbolInfo & 15, visibility = other & 3;
        const bool bindable =
            binding == 1 || binding == 2 || binding == 10;        // global, weak, unique
        const bool visible = visibility == 0 || visibility == 3;  // default, protected
        // Skips undefined symbols (section index 0), unnamed symbols, local bindings, hidden or
        // internal visibility, and symbol types 3 and 4. What remains is added in table order.
        if (section == 0 || name == 0 || !bindable || !visible || type == 3 || type == 4) continue;
        names.Add(b.TableName(strings.offset, strings.size, name, "a symbol name"));
    }
}

// DT_NEEDED entries, and whether DT_FLAGS_1 marks a position-independent program.
void ReadElfDynamic(const ElfImage& elf, const ElfSection& dynamic, BinaryInfo& info) {
    const Bytes& b = elf.bytes;
    const ElfSection& strings = elf.Linked(dynamic.link, "the dynamic section");
    // Each entry is two words of the class's width, the tag and then the value: 16 bytes in ELF64
    // and 8 in ELF32.
    const uint64_t entrySize = elf.is64 ? 16 : 8, field = elf.is64 ? 8 : 4;
    b.Need(dynamic.offset, dynamic.size, "the dynamic section");
    NameList names(info.imports, "needed libraries");
    for (uint64_t at = dynamic.offset; dynamic.offset + dynamic.size - at >= entrySize;
         at += entrySize) {
        const uint64_t tag = b.Field(at, static_cast<unsigned>(field), "a dynamic entry");
        const uint64_t value = b.Field(at + field, static_cast<unsigned>(field), "a dynamic entry");
        // Tag 0 ends the table even when more bytes follow.
        if (tag == 0) break;
        if (tag == 1) {
            // The string table is checked only when a needed entry appears, so a library without
            // one never touches it.
            b.Need(strings.offset, strings.size, "the dynamic string table");
            names.Add(b.TableName(strings.offset, strings.size, value, "a needed library's name"));
        }
        // This can turn a Library into a Program. No later entry turns it back.
        if (tag == 0x6ffffffb && (value & 0x08000000) != 0) info.kind = BinaryKind::Program;
    }
}

BinaryInfo ReadElf(const unsigned char* data, size_t size) {
    // The first 16 bytes hold the identification. Byte 4 is the class and byte 5 the byte order;
    // each must be 1 or 2, and 2 means 64-bit or big-endian respectively.
    if (size < 16) throw BinaryError("the ELF header lies past the end of the file");
    if (data[5] != 1 && data[5] != 2) throw BinaryError("the ELF header has an unknown byte order");
    if (data[4] != 1 && data[4] != 2) throw BinaryError("the ELF header has an unknown class");
    ElfImage elf{Bytes(data, size, data[5] == 2), data[4] == 2, {}};
    const Bytes& b = elf.bytes;
    BinaryInfo info;
    info.format = BinaryFormat::Elf;
    info.bits = elf.is64 ? 64 : 32;
    const uint16_t type = b.U16(16, "the ELF header");
    // Type 3 gives Library and type 2 Program; any other type gives Object.
    info.kind = type == 3   ? BinaryKind::Library
                : type == 2 ? BinaryKind::Program
                            : BinaryKind::Object;
    ReadElfMachine(b.U16(18, "the ELF header"), info);
    // Object files return before the section table is read, so they need none and report no
    // exports or needed libraries.
    if (info.kind == BinaryKind::Object) return info;
    elf.sections = ReadElfSections(b, elf.is64);
    // Every symbol table of type 11 and every dynamic section of type 6 is read, in section order.
    // Several of them append to the same lists.
    for (const ElfSection& s : elf.sections) {
        if (s.type == 11) ReadElfExports(elf, s, info);
        if (s.type == 6) ReadElfDynamic(elf, s, info);
    }
    return info;
}

}  // namespace

BinaryInfo ReadBinary(const unsigned char* data, size_t size) {
    // The two leading magic bytes decide the format, and PE is always read little-endian. A buffer
    // shorter than either magic falls through to the error.
    if (size >= 2 && data[0] == 'M' && data[1] == 'Z') return ReadPe(Bytes(data, size, false));
    if (size >= 4 && std::memcmp(data,
                                 "\x7f"
                                 "ELF",
                                 4) == 0)
        return ReadElf(data, size);
    throw BinaryError("neither a Windows DLL nor a Linux shared library");
}

}  // namespace ats::run
