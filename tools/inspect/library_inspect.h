// `ats-run inspect FILE`: why a plug-in library will or will not load in the
// host. From the file's headers alone it reports the format and
// architecture, which of the sixteen entry points are exported under their
// plain names, under decorated names or not at all, and the libraries it
// imports, with those that Windows does not have flagged. Where the file can
// be loaded here (same format and architecture as this ats-run) a private
// copy is loaded and asked for its interface version. It closes with a
// verdict in plain words.
#pragma once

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

struct InspectOptions {
    Machine host = ThisMachine();  // the host the verdict is for: X86 or X64
    bool load = true;              // load a private copy where this machine can
};

struct InspectResult {
    std::string report;     // the lines a person reads, the verdict last
    bool loadable = false;  // false also for a missing or unreadable file
};

// Inspects the library at `path`. Never throws for anything in the file.
InspectResult InspectLibrary(const std::string& path, const InspectOptions& options);

}  // namespace ats::run
