// ats-run inspect: what it reads from library files, its verdicts on our own
// libraries and on deliberately broken ones, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "inspect/binary_headers.h"
#include "inspect/library_inspect.h"

namespace ats::run {
namespace {

namespace fs = std::filesystem;

// The sixteen entry points, sorted.
const std::vector<std::string> EntryPoints = {
    "Dispose",    "DoorClose",   "DoorOpen",  "Elapse",        "GetPluginVersion", "HornBlow",
    "Initialize", "KeyDown",     "KeyUp",     "Load",          "SetBeaconData",    "SetBrake",
    "SetPower",   "SetReverser", "SetSignal", "SetVehicleSpec"};

// Fixtures may not be built on every machine, so the callers that use this path check it with
// fs::exists first; the exception is the damage test, which checks plain_x64.dll only after its
// ELF half has run.
std::string Fixture(const std::string& name) {
    return std::string(INSPECT_FIXTURES_DIR "/") + name;
}

std::vector<unsigned char> FileBytes(const std::string& path) {
    // Opened in binary mode, so no bytes are changed on the way in; a file that cannot be opened
    // yields an empty vector rather than an error.
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator copies every byte as it stands, without the whitespace skipping of
    // stream extraction.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

BinaryInfo Read(const std::vector<unsigned char>& bytes) {
    // ReadBinary is given exactly the vector's size, so any read past the bytes handed in is a
    // read outside the buffer.
    return ReadBinary(bytes.data(), bytes.size());
}

// The entry points among `exports`, sorted.
std::vector<std::string> EntryPointsAmong(std::vector<std::string> exports) {
    // std::set_intersection needs both ranges sorted; EntryPoints is already listed in sorted
    // order, and taking `exports` by value leaves the caller's list unsorted.
    std::sort(exports.begin(), exports.end());
    std::vector<std::string> found;
    // EntryPoints holds each name once, so `found` holds each entry point at most once. It equals
    // EntryPoints only when all sixteen are exported; other exported symbols are dropped.
    std::set_intersection(exports.begin(), exports.end(), EntryPoints.begin(), EntryPoints.end(),
                          std::back_inserter(found));
    return found;
}

TEST(InspectHeaders, OurLinuxLibrary) {
    // The Linux library may export symbols beyond the entry points, so only the intersection is
    // compared, while the DLL test below demands the exact list.
    const BinaryInfo info = Read(FileBytes(ATS_LIBRARY_PATH));
    EXPECT_EQ(info.format, BinaryFormat::Elf);
    EXPECT_EQ(info.machine, Machine::X64);
    EXPECT_EQ(info.bits, 64);
    EXPECT_EQ(info.kind, BinaryKind::Library);
    EXPECT_EQ(EntryPointsAmong(info.exports), EntryPoints);
    // libc.so.6 only has to be among the imports; other imports do not fail the test.
    EXPECT_NE(std::find(info.imports.begin(), info.imports.end(), "libc.so.6"), info.imports.end());
}

// Our DLLs export the sixteen entry points and nothing else, and import only
// KERNEL32.dll and msvcrt.dll.
TEST(InspectHeaders, OurWindowsDlls) {
    // Each DLL build paired with the machine and word size its headers must declare.
    const struct {
        const char* path;
        Machine machine;
        int bits;
    } dlls[] = {{WIN32_DLL_PATH, Machine::X86, 32}, {WIN64_DLL_PATH, Machine::X64, 64}};
    // Counts the DLLs actually read, so a machine with neither build skips the test instead of
    // passing it with nothing checked.
    int read = 0;
    for (const auto& dll : dlls) {
        if (!fs::exists(dll.path)) continue;
        SCOPED_TRACE(dll.path);
        const BinaryInfo info = Read(FileBytes(dll.path));
        EXPECT_EQ(info.format, BinaryFormat::Pe);
        EXPECT_EQ(info.machine, dll.machine);
        EXPECT_EQ(info.bits, dll.bits);
        EXPECT_EQ(info.kind, BinaryKind::Library);
        // Sorted here because the whole export list must equal EntryPoints; the imports below are
        // compared in the order they are read.
        std::vector<std::string> exports = info.exports;
        std::sort(exports.begin(), exports.end());
        EXPECT_EQ(exports, EntryPoints);
        EXPECT_EQ(info.imports, (std::vector<std::string>{"KERNEL32.dll", "msvcrt.dll"}));
        ++read;
    }
    if (read == 0) GTEST_SKIP() << "no Windows DLL built (scripts/build-windows.sh)";
}

// How an exported name is matched to the entry point Elapse.
TEST(InspectEntryPoints, DecoratedNames) {
    // Each row is one exported name, the status Elapse must get from it, and the decoration text
    // expected for that status.
    const struct {
        const char* exported;
        ExportStatus status;
        const char* decoration;
    } rows[] = {
        {"Elapse", ExportStatus::Plain, ""},
        {"Elapse@48", ExportStatus::Decorated, "32-bit __stdcall decoration"},
        {"_Elapse@52", ExportStatus::Decorated, "32-bit __stdcall decoration"},
        {"_Elapse", ExportStatus::Decorated, "leading underscore"},
        {"?Elapse@@YG?AUHandleCommand@@UVehicleState@@PAH1@Z", ExportStatus::Decorated,
         "C++ name: the function is not declared extern \"C\""},
        {"_Z6Elapse12VehicleStatePiS0_", ExportStatus::Decorated,
         "C++ name: the function is not declared extern \"C\""},
        {"ELAPSE", ExportStatus::Decorated, "letters in another case"},
        {"Elapse@", ExportStatus::Missing, ""},
        {"Elapse@4x", ExportStatus::Missing, ""},
        {"ElapseNow", ExportStatus::Missing, ""},
        {"_Z7Elapsed", ExportStatus::Missing, ""},
        {"", ExportStatus::Missing, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.exported);
        // Each row is matched alone, as a one-name export list, so no other name can satisfy
        // Elapse.
        const std::vector<EntryPointExport> entries = MatchEntryPoints({row.exported});
        // The assert expects one entry per entry point whatever the exports are, so the fifteen
        // other entries are present and simply unmatched.
        ASSERT_EQ(entries.size(), 16u);
        // Elapse is found by name rather than by position in the list.
        const auto elapse = std::find_if(entries.begin(), entries.end(),
                                         [](const auto& e) { return e.name == "Elapse"; });
        ASSERT_NE(elapse, entries.end());
        EXPECT_EQ(elapse->status, row.status);
        EXPECT_EQ(elapse->decoration, row.decoration);
        // exportedAs carries the name as exported only for a decorated match; a plain or missing
        // Elapse leaves it empty.
        EXPECT_EQ(elapse->exportedAs, row.status == ExportStatus::Decorated ? row.exported : "");
    }
    // A plain name beside its decorated alias is what the host finds.
    EXPECT_EQ(MatchEntryPoints({"Elapse@48", "Elapse"})[5].status, ExportStatus::Plain);
}

TEST(InspectImports, PartOfWindows) {
    // Matching ignores case (kernel32.DLL), and the api-ms-win and ext-ms-win API sets count as
    // part of Windows.
    for (const char* dll : {"KERNEL32.dll", "kernel32.DLL", "USER32.dll", "ADVAPI32.dll",
                            "msvcrt.dll", "ucrtbase.dll", "ntdll.dll", "WS2_32.dll", "ole32.dll",
                            "api-ms-win-crt-runtime-l1-1-0.dll", "ext-ms-win-gdi-dc-l1-2-0.dll"}) {
        EXPECT_TRUE(IsWindowsSystemDll(dll)) << dll;
    }
    // Compiler runtimes and redistributables are not part of Windows, and neither are bare names
    // without the .dll extension or a truncated API set prefix.
    for (const char* dll : {"vcruntime140.dll", "msvcp140.dll", "libstdc++-6.dll",
                            "libgcc_s_dw2-1.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll",
                            "msvcr120.dll", "d3dx9_43.dll", "kernel32", "api-ms-win"}) {
        EXPECT_FALSE(IsWindowsSystemDll(dll)) << dll;
    }
}

// ---- Verdicts ----

struct VerdictCase {
    // Becomes the test's name and is all that PrintTo shows.
    const char* name;
    std::string path;
    // The host machine the verdict is given for: the same file can be loadable by one host and not
    // another.
    Machine host;
    // The expected loadable flag, checked independently of the report's text.
    bool loadable;
    std::vector<std::string> lines;  // each must be a whole line of the report
};

// Without this overload gtest would print the struct's raw bytes in failure messages.
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class InspectVerdict : public testing::TestWithParam<VerdictCase> {};

TEST_P(InspectVerdict, ReportAndVerdict) {
    const VerdictCase& c = GetParam();
    // Cases whose library is not built are skipped; MissingFile is exempt because its path is
    // meant never to exist.
    if (!fs::exists(c.path) && c.name != std::string("MissingFile")) {
        GTEST_SKIP() << c.path << " is not built here";
    }
    InspectOptions options;
    options.host = c.host;
    const InspectResult result = InspectLibrary(c.path, options);
    EXPECT_EQ(result.loadable, c.loadable) << result.report;
    // rfind with position 0 matches only at the very start, so the report must open with the
    // library line naming the path as given.
    EXPECT_EQ(result.report.rfind("library       " + c.path + "\n", 0), 0u) << result.report;
    for (const std::string& line : c.lines) {
        // Surrounding each expected line with newlines demands a whole line, not a fragment, and
        // works because the report's first line is always the library line checked above.
        EXPECT_NE(result.report.find("\n" + line + "\n"), std::string::npos)
            << "no line \"" << line << "\" in\n"
            << result.report;
    }
}

// Report labels are padded to fourteen columns, so problem lines sit indented under the verdict
// line.
const std::string Verdict = "verdict       ";
const std::string Problem = "              - ";

// With an empty prefix the tests are named InspectVerdict.ReportAndVerdict/<case name>.
// NotALibrary inspects this very source file, a text file that is neither ELF nor PE.
INSTANTIATE_TEST_SUITE_P(
    , InspectVerdict,
    testing::Values(
        VerdictCase{"OurLinuxLibrary",
                    ATS_LIBRARY_PATH,
                    Machine::X64,
                    true,
                    {"format        Linux shared library (ELF64)", "architecture  x64 (64-bit)",
                     "entry points  all 16 exported under their plain names",
                     "version       0x20000 (131072), reported by a private copy loaded here",
                     Verdict + "looks loadable by a 64-bit host"}},
        VerdictCase{
            "LinuxLibraryMissingAnExport",
            FAKE_PLUGIN_INCOMPLETE_PATH,
            Machine::X64,
            false,
            {"entry points  15 of 16 exported under their plain names",
             "              SetBeaconData     missing",
             "version       not checked: not every entry point is exported under its plain name",
             Verdict + "will not load in a 64-bit host:",
             Problem + "does not export SetBeaconData: the host cannot bind it"}},
        VerdictCase{"LinuxLibraryOfAnotherInterfaceVersion",
                    OLD_VERSION_PLUGIN_PATH,
                    Machine::X64,
                    false,
                    {"version       0x10000 (65536), reported by a private copy loaded here",
                     Problem + "reports interface version 0x10000, but the host interface is "
                               "0x20000"}},
        VerdictCase{"Our64BitDll",
                    WIN64_DLL_PATH,
                    Machine::X64,
                    true,
                    {"format        Windows DLL (PE32+)", "architecture  x64 (64-bit)",
                     "imports       KERNEL32.dll  part of Windows",
                     "              msvcrt.dll    part of Windows",
                     "version       not checked: a Windows DLL cannot be loaded by this Linux "
                     "ats-run",
                     Verdict + "looks loadable by a 64-bit host"}},
        VerdictCase{"Our32BitDllIn32BitHost",
                    WIN32_DLL_PATH,
                    Machine::X86,
                    true,
                    {"format        Windows DLL (PE32)", "architecture  x86 (32-bit)",
                     Verdict + "looks loadable by a 32-bit host"}},
        VerdictCase{"Our32BitDllIn64BitHost",
                    WIN32_DLL_PATH,
                    Machine::X64,
                    false,
                    {Problem + "this is a 32-bit DLL: it needs a 32-bit host or the host's "
                               "32-bit proxy"}},
        VerdictCase{"X86DllIn64BitHost",
                    Fixture("plain_x86.dll"),
                    Machine::X64,
                    false,
                    {"entry points  all 16 exported under their plain names",
                     Verdict + "will not load in a 64-bit host:",
                     Problem + "this is a 32-bit DLL: it needs a 32-bit host or the host's "
                               "32-bit proxy"}},
        VerdictCase{"X86DllIn32BitHost",
                    Fixture("plain_x86.dll"),
                    Machine::X86,
                    true,
                    {Verdict + "looks loadable by a 32-bit host"}},
        VerdictCase{"X64DllIn32BitHost",
                    Fixture("plain_x64.dll"),
                    Machine::X86,
                    false,
                    {Problem + "this is a 64-bit DLL: it needs a 64-bit host"}},
        VerdictCase{"DecoratedExports",
                    Fixture("decorated_x86.dll"),
                    Machine::X86,
                    false,
                    {"entry points  0 of 16 exported under their plain names",
                     "              Elapse            exported as Elapse@48 (32-bit __stdcall "
                     "decoration)",
                     "              Load              exported as Load@0 (32-bit __stdcall "
                     "decoration)",
                     Problem + "exports all 16 entry points only under other names, such as "
                               "Elapse@48 (32-bit __stdcall decoration): the host looks up "
                               "the plain names; a module-definition file (Elapse = Elapse@48) "
                               "or linking with -Wl,--kill-at exports them"}},
        VerdictCase{"DllMissingAnExport",
                    Fixture("missing_export_x64.dll"),
                    Machine::X64,
                    false,
                    {"              SetBeaconData     missing",
                     Problem + "does not export SetBeaconData: the host cannot bind it"}},
        VerdictCase{"ImportOfTheCppRuntime",
                    Fixture("runtime_import_x64.dll"),
                    Machine::X64,
                    false,
                    {"imports       KERNEL32.dll     part of Windows",
                     "              libstdc++-6.dll  NOT part of Windows",
                     Problem + "imports libstdc++-6.dll, which Windows does not have: it must "
                               "be installed beside the host, or the plug-in linked without "
                               "it"}},
        VerdictCase{"Program",
                    Fixture("program_x64.exe"),
                    Machine::X64,
                    false,
                    {"format        Windows program (PE32+)",
                     Problem + "this is a Windows program, not a DLL"}},
        VerdictCase{"NotALibrary",
                    __FILE__,
                    Machine::X64,
                    false,
                    {Problem + "this is not a plug-in library: neither a Windows DLL nor a "
                               "Linux shared library"}},
        VerdictCase{"MissingFile",
                    "/nonexistent/ats.dll",
                    Machine::X64,
                    false,
                    {Verdict + "will not load in a 64-bit host:",
                     Problem + "the file is missing, or is not a file"}}),
    [](const testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

// ---- Damaged files ----

void PutLe(std::vector<unsigned char>& bytes, size_t at, uint64_t value, int size) {
    // Writes the `size` low bytes of `value`, least significant first: value 0x1234 with size 2
    // gives 0x34 then 0x12. bytes.at throws if the field would run past the end of the file.
    for (int i = 0; i < size; ++i) bytes.at(at + i) = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t GetLe32(const std::vector<unsigned char>& bytes, size_t at) {
    // The top byte is cast to uint32_t before shifting by 24, since after promotion to int a byte
    // of 0x80 or more would shift into the sign bit.
    return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 |
           static_cast<uint32_t>(bytes.at(at + 3)) << 24;
}

// A field overwritten, and the message it must give.
struct Damage {
    const char* what;
    // Computed from the undamaged file, because a PE field sits at a fixed distance from a header
    // whose own offset is read from the file.
    size_t (*offset)(const std::vector<unsigned char>&);
    int size;
    // Only the low `size` bytes of this value are written.
    uint64_t value;
    const char* message;
};

// In the PE format the 32-bit value at 0x3c is the file offset of the PE signature. Fields are
// then at fixed distances: section count +6, optional header size +20, optional header +24.
size_t PeHeader(const std::vector<unsigned char>& b) { return GetLe32(b, 0x3c); }

TEST(InspectDamaged, DamagedFieldsAreNamed) {
    const std::string dll = Fixture("plain_x64.dll");
    // Export and import directories are data directory entries 0 and 1, at 112 and 120 into a
    // PE32+ optional header, which holds here because plain_x64.dll is a 64-bit DLL.
    const Damage pe[] = {
        {"PE header offset", [](const auto&) -> size_t { return 0x3c; }, 4, 0xfffffff0,
         "a DOS program without a PE header, not a Windows DLL"},
        {"section count", [](const auto& b) { return PeHeader(b) + 6; }, 2, 0xffff,
         "the section table lies past the end of the file"},
        {"optional header size", [](const auto& b) { return PeHeader(b) + 20; }, 2, 0xffff,
         "the optional header lies past the end of the file"},
        {"optional header kind", [](const auto& b) { return PeHeader(b) + 24; }, 2, 0x1234,
         "the optional header has the unknown kind 0x1234"},
        {"export directory", [](const auto& b) { return PeHeader(b) + 24 + 112; }, 4, 0x7ffffff0,
         "the export directory points outside the file's sections"},
        {"import directory", [](const auto& b) { return PeHeader(b) + 24 + 120; }, 4, 0x7ffffff0,
         "the import directory points outside the file's sections"},
    };
    // Offsets of the ELF64 header: byte order at 5, section table offset at 40, section header
    // size at 58, section count at 60. Section count is tried twice, since 0 and 0xffff must give
    // different messages.
    const Damage elf[] = {
        {"byte order", [](const auto&) -> size_t { return 5; }, 1, 7,
         "the ELF header has an unknown byte order"},
        {"section table offset", [](const auto&) -> size_t { return 40; }, 8, 0x7fffffffffffffff,
         "the section header table lies past the end of the file"},
        {"section header size", [](const auto&) -> size_t { return 58; }, 2, 8,
         "the section headers are too short"},
        {"section count", [](const auto&) -> size_t { return 60; }, 2, 0,
         "the file has no section headers, so its exported names cannot be read"},
        {"section count", [](const auto&) -> size_t { return 60; }, 2, 0xffff,
         "the section header table lies past the end of the file"},
    };
    // Each damage is applied to a fresh copy of the file, so exactly one field is wrong in every
    // read.
    auto check = [](const std::string& path, const auto& damages) {
        for (const Damage& d : damages) {
            SCOPED_TRACE(path + ": " + d.what);
            std::vector<unsigned char> bytes = FileBytes(path);
            // The offset is taken before the write, from bytes still intact.
            PutLe(bytes, d.offset(bytes), d.value, d.size);
            try {
                Read(bytes);
                ADD_FAILURE() << "read without complaint";
            } catch (const BinaryError& e) {
                // Besides being a BinaryError, the message must match word for word.
                EXPECT_STREQ(e.what(), d.message);
            }
        }
    };
    // The fake plug-in is always built, so the ELF half runs before the skip can drop the PE half.
    check(FAKE_PLUGIN_PATH, elf);
    if (!fs::exists(dll)) GTEST_SKIP() << dll << " is not built here";
    check(dll, pe);
}

// Every short prefix of a library, prefixes spread over the rest, and every
// header byte set to 0 and to 0xff: the file is read or refused with a
// BinaryError, never anything else (the sanitizer build also sees every read
// outside the buffer, which holds exactly the bytes given).
TEST(InspectDamaged, TruncatedAndOverwrittenFiles) {
    // The ELF fake plug-in is always tried; the DLL fixtures only where they are built.
    std::vector<std::string> paths = {FAKE_PLUGIN_PATH};
    for (const char* name : {"plain_x86.dll", "plain_x64.dll"}) {
        if (fs::exists(Fixture(name))) paths.push_back(Fixture(name));
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::vector<unsigned char> whole = FileBytes(path);
        // Only BinaryError is swallowed: any other exception escapes and fails the test, and a
        // successful read is ignored.
        const auto readOrRefuse = [](const std::vector<unsigned char>& bytes) {
            try {
                Read(bytes);
            } catch (const BinaryError&) {
            }
        };
        // Spreads about 512 lengths over the file: a 100000-byte file gives a step of 195; the max
        // keeps the step at 1 for files under 512 bytes.
        const size_t step = std::max<size_t>(1, whole.size() / 512);
        // Lengths 0 to 4095 go up one byte at a time, then by `step`; the loop stops before the
        // whole length, which the other tests already read.
        for (size_t length = 0; length < whole.size(); length += length < 4096 ? 1 : step) {
            readOrRefuse(std::vector<unsigned char>(whole.begin(), whole.begin() + length));
        }
        // The file's headers; an ELF file's section headers lie at its end.
        std::vector<unsigned char> bytes = whole;
        // Covers bytes 0 to 1023, then jumps to the last 2048 bytes: for a 20000-byte file, 0 to
        // 1023 and then 17952 to 19999.
        for (size_t at = 0; at < whole.size(); at = at + 1 == 1024 ? whole.size() - 2048 : at + 1) {
            for (unsigned char value : {0x00, 0xff}) {
                // Each byte is tried as 0 and as 0xff, with one read for each.
                bytes[at] = value;
                readOrRefuse(bytes);
            }
            // Restored before moving on, so every read differs from the file in one byte only.
            bytes[at] = whole[at];
        }
    }
}

}  // namespace
}  // namespace ats::run
