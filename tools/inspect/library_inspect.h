// `ats-run inspect FILE`: why a plug-in library will or will not load in the
// host. From the file's headers alone it reports the format and
// architecture, which of the sixteen entry points are exported under their
// plain names, under decorated names or not at all, and the libraries it
// imports, with those that Windows does not have flagged. Where the file can
// be loaded here (same format and architecture as this ats-run) a private
// copy is loaded and asked for its interface version. It closes with a
// verdict in plain words for each host family, as the vehicle author's guide
// names them, or for the one asked for; then, when a settings file lies beside
// the library, with what the plug-in reads from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/binary_headers.h"

namespace ats::run {

// How an entry point is exported.
enum class ExportStatus { Plain, Decorated, Missing };

struct EntryPointExport {
    std::string name;  // the plain name the host looks up
    ExportStatus status = ExportStatus::Missing;
    std::string exportedAs;  // Decorated: the name in the file
    std::string decoration;  // Decorated: what was done to the name
};

// Each of the sixteen entry points, in the host interface's order, matched
// against a file's exported names.
std::vector<EntryPointExport> MatchEntryPoints(const std::vector<std::string>& exports);

// True for a DLL that every Windows 10 or later has (case-insensitive):
// the system's own DLLs and the api-ms-win-* and ext-ms-win-* sets. Compiler
// runtimes (vcruntime140.dll, libstdc++-6.dll, ...) are not.
bool IsWindowsSystemDll(std::string_view name);

// The machine this ats-run runs on: a library it can load must be the same.
Machine ThisMachine();

// The hosts a DLL is judged for (vehicle-formats: which DLL each loads and what
// it does with a missing export).
enum class HostFamily { Open, OtherX86, OtherX64 };

struct HostSpec {
    HostFamily family;
    const char* option;  // as --host takes it
    const char* name;    // as the vehicle author's guide names it
    Machine machine;     // the only architecture it loads
    // Whether it skips an entry point it cannot find and loads the plug-in
    // anyway (GetPluginVersion then counts as version 0, which it refuses).
    bool skipsMissingExports;
};

inline constexpr HostSpec Hosts[] = {
    {HostFamily::Open, "open", "the open-source host", Machine::X86, true},
    {HostFamily::OtherX86, "other-x86", "the vehicle-file host, version 5 (32-bit)", Machine::X86,
     false},
    {HostFamily::OtherX64, "other-x64", "the vehicle-file host, version 6 (64-bit)", Machine::X64,
     false},
};

// The host of a --host value: "open", "other-x86", "other-x64", and "x86" and
// "x64" for the vehicle-file hosts of that kind; null for any other text.
const HostSpec* HostByOption(std::string_view option);

struct InspectOptions {
    // The host the verdict is for; none: one verdict for each host family.
    std::optional<HostFamily> host;
    bool load = true;           // load a private copy where this machine can
    bool checkSettings = true;  // report the settings file beside the library
};

struct InspectResult {
    std::string report;       // the lines a person reads, the verdict last
    bool loadable = false;    // by the host asked for, or by some host family; false also for a
                              // missing or unreadable file
    int settingsFlagged = 0;  // values flagged in the settings file beside the library
};

// Inspects the library at `path`. Never throws for anything in the file.
InspectResult InspectLibrary(const std::string& path, const InspectOptions& options);

}  // namespace ats::run
