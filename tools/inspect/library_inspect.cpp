// The inspection of a plug-in library: entry points, imports, a trial load,
// and the verdict.
#include "inspect/library_inspect.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "abi/ats_api.h"
#include "inspect/settings_report.h"
#include "loader/utf8_path.h"
#include "play/plugin_host.h"
#include "play/settings_source.h"

namespace ats::run {

namespace {

// The names the host looks up, in the host interface's order.
#define ATS_ENTRY_POINT_NAME(result, name, parameters) #name,
// Each entry point in the host interface's list expands to its name as a string. MatchEntryPoints
// reports the entry points in this order.
constexpr const char* EntryPointNames[] = {ATS_ENTRY_POINTS(ATS_ENTRY_POINT_NAME)};
#undef ATS_ENTRY_POINT_NAME

// DLLs that are part of every Windows 10 or later, lower case.
constexpr std::string_view SystemDlls[] = {
    "advapi32.dll",    "avrt.dll",     "bcrypt.dll",     "cfgmgr32.dll",
    "combase.dll",     "comctl32.dll", "comdlg32.dll",   "crypt32.dll",
    "d2d1.dll",        "d3d10.dll",    "d3d10_1.dll",    "d3d11.dll",
    "d3d12.dll",       "d3d8.dll",     "d3d9.dll",       "d3dcompiler_47.dll",
    "dbghelp.dll",     "dcomp.dll",    "ddraw.dll",      "dinput.dll",
    "dinput8.dll",     "dnsapi.dll",   "dsound.dll",     "dwmapi.dll",
    "dwrite.dll",      "dxgi.dll",     "gdi32.dll",      "gdiplus.dll",
    "glu32.dll",       "hid.dll",      "imagehlp.dll",   "imm32.dll",
    "iphlpapi.dll",    "kernel32.dll", "kernelbase.dll", "mf.dll",
    "mfplat.dll",      "mpr.dll",      "msacm32.dll",    "msimg32.dll",
    "msvcp_win.dll",   "msvcrt.dll",   "mswsock.dll",    "netapi32.dll",
    "ntdll.dll",       "ole32.dll",    "oleacc.dll",     "oleaut32.dll",
    "opengl32.dll",    "powrprof.dll", "propsys.dll",    "psapi.dll",
    "rpcrt4.dll",      "secur32.dll",  "setupapi.dll",   "shcore.dll",
    "shell32.dll",     "shlwapi.dll",  "ucrtbase.dll",   "urlmon.dll",
    "user32.dll",      "userenv.dll",  "usp10.dll",      "uxtheme.dll",
    "version.dll",     "winhttp.dll",  "wininet.dll",    "winmm.dll",
    "winspool.drv",    "wintrust.dll", "winusb.dll",     "wldap32.dll",
    "ws2_32.dll",      "wsock32.dll",  "wtsapi32.dll",   "xinput1_4.dll",
    "xinput9_1_0.dll", "xmllite.dll"};

// Folds ASCII letters only, leaving every other byte as it is, so comparisons do not depend on the
// locale.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// False for an empty string, so "Elapse@" does not count as a decorated "Elapse".
bool AllDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr const char* StdcallDecoration = "32-bit __stdcall decoration";

// How `exported` is a decorated form of `name`, or empty when it is not one.
std::string Decoration(std::string_view exported, std::string_view name) {
    // The forms are tried in a fixed order, and the first that fits names the decoration.
    std::string_view s = exported;
    // A "_Z" prefix is kept, so a mangled C++ name is not mistaken for an underscore form.
    // Example: "_Elapse@40" loses its "_"; "Elapse" is followed by '@' and the digits "40", so it
    // is a stdcall decoration.
    const bool underscore = StartsWith(s, "_") && !StartsWith(s, "_Z");
    if (underscore) s.remove_prefix(1);
    if (StartsWith(s, name) && s.size() > name.size() + 1 && s[name.size()] == '@' &&
        AllDigits(s.substr(name.size() + 1))) {
        return StdcallDecoration;
    }
    // Reached only when no "@digits" suffix matched. Example: "_Elapse" alone.
    if (underscore && s == name) return "leading underscore";
    // A C++ name of the form "?" + name + "@@…" also counts as decorated.
    if (StartsWith(exported, "?") && StartsWith(exported.substr(1), name) &&
        StartsWith(exported.substr(1 + name.size()), "@@")) {
        return "C++ name: the function is not declared extern \"C\"";
    }
    // The prefix "_Z" + length + name is the start of a mangled C++ name. Example: "Elapse" has 6
    // letters, so "_Z6Elapse…" matches.
    const std::string itanium = "_Z" + std::to_string(name.size()) + std::string(name);
    if (StartsWith(exported, itanium)) return "C++ name: the function is not declared extern \"C\"";
    // The case-insensitive comparison comes last, so "elapse" is reported only when no other form
    // fits. An empty result tells MatchEntryPoints to try the next export.
    if (Lower(exported) == Lower(name)) return "letters in another case";
    return "";
}

// 16 bytes hold "0x", up to eight hex digits and the NUL.
std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(v));
    return text;
}

// Any value other than X86 gives "64-bit".
std::string MachineBits(Machine m) { return m == Machine::X86 ? "32-bit" : "64-bit"; }

// Reads the whole file; false with `error` set when it cannot.
bool ReadFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
    namespace fs = std::filesystem;
    // The size check comes before any read, so a huge file is refused without being loaded.
    constexpr uintmax_t MaxFileSize = 512u << 20;
    std::error_code ec;
    const fs::path file = Utf8Path(path);
    // The error_code overload does not throw, so a missing path or a directory gives this message.
    if (!fs::is_regular_file(file, ec)) {
        error = "is missing, or is not a file";
        return false;
    }
    if (fs::file_size(file, ec) > MaxFileSize) {
        error = "is larger than 512 MB, far beyond any plug-in library";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    // Reads to the end of the stream. Reaching the end sets eofbit as well as failbit, so the
    // check below fails only when the read stopped short of the end.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        error = "cannot be read";
        return false;
    }
    return true;
}

// Report lines: a label column and the text.
class Report {
  public:
    // The label is padded or cut to 14 characters, so every text starts in the same column. More's
    // empty label indents continuation lines under the text.
    void Line(std::string_view label, const std::string& text) {
        std::string l(label);
        l.resize(14, ' ');
        text_ += l + text + "\n";
    }
    void More(const std::string& text) { Line("", text); }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

// Example: a 64-bit PE library gives "Windows DLL (PE32+)", and a 32-bit ELF program gives "Linux
// program (ELF32)".
std::string FormatText(const BinaryInfo& info) {
    const bool pe = info.format == BinaryFormat::Pe;
    const std::string header =
        pe ? (info.bits == 32 ? "PE32" : "PE32+") : "ELF" + std::to_string(info.bits);
    const char* what = info.kind == BinaryKind::Object ? "object file"
                       : pe ? (info.kind == BinaryKind::Library ? "DLL" : "program")
                            : (info.kind == BinaryKind::Library ? "shared library" : "program");
    return std::string(pe ? "Windows " : "Linux ") + what + " (" + header + ")";
}

// Example: "x64 (64-bit)". For an unsupported machine only its name is shown, such as "ARM64".
std::string MachineText(const BinaryInfo& info) {
    if (info.machine == Machine::Other) return info.machineName;
    return info.machineName + " (" + MachineBits(info.machine) + ")";
}

// The file's kind, whatever the host.
void CheckKind(const BinaryInfo& info, std::vector<std::string>& problems) {
    // Programs and object files add one problem and stop. A Windows build also stops on a Linux
    // library. Otherwise only an unsupported machine adds a problem.
    const bool pe = info.format == BinaryFormat::Pe;
    const std::string library = pe ? "DLL" : "library";
    if (info.kind == BinaryKind::Program) {
        problems.push_back(pe ? "this is a Windows program, not a DLL"
                              : "this is a Linux program, not a shared library");
        return;
    }
    if (info.kind == BinaryKind::Object) {
        problems.push_back("this is an object file, not a library: link it into a library first");
        return;
    }
#ifdef _WIN32
    // The Linux runner judges a DLL for the Windows host; a Windows host has
    // no use for a Linux library.
    if (!pe) {
        problems.push_back("this is a Linux library: a Windows host cannot load it");
        return;
    }
#endif
    if (info.machine == Machine::Other) {
        problems.push_back("this " + library + " is built for " + info.machineName +
                           ": the host needs an x86 or x64 " + library);
    }
}

// A Linux library against a host of `host`'s architecture.
void CheckLinuxMachine(const BinaryInfo& info, Machine host, std::vector<std::string>& problems) {
    // Only an x86/x64 mismatch is reported here; other machines are left to CheckKind.
    if (info.machine == Machine::X86 && host == Machine::X64) {
        problems.push_back("this is a 32-bit library: it needs a 32-bit host");
    } else if (info.machine == Machine::X64 && host == Machine::X86) {
        problems.push_back("this is a 64-bit library: it needs a 64-bit host");
    }
}

// A DLL's architecture against the one the host loads.
void CheckDllMachine(const BinaryInfo& info, const HostSpec& host,
                     std::vector<std::string>& problems) {
    // Returns for non-libraries, unsupported machines and matches, all of which CheckKind covers
    // or which need no report. What remains is an x86/x64 mismatch, worded for the host family.
    if (info.kind != BinaryKind::Library || info.machine == Machine::Other ||
        info.machine == host.machine) {
        return;
    }
    const std::string bits = MachineBits(info.machine);
    switch (host.family) {
        case HostFamily::Open:
            problems.push_back("this is a " + bits +
                               " DLL: the open-source host loads only 32-bit (x86) DLLs, in its "
                               "64-bit build too (through its 32-bit helper program); it says "
                               "\"...is of an unsupported binary format...\"");
            break;
        case HostFamily::OtherX86:
            problems.push_back("this is a " + bits +
                               " DLL: version 5 runs only 32-bit plug-ins (name it with Ats32)");
            break;
        case HostFamily::OtherX64:
            problems.push_back("this is a " + bits +
                               " DLL: version 6 runs only 64-bit plug-ins (name it with Ats64)");
            break;
    }
}

// "A, B and C" of the entry points with `status`, and how many.
std::string NamesWith(const std::vector<EntryPointExport>& entries, ExportStatus status,
                      int& count) {
    // Collects the names with `status` in entry order and passes their count out through `count`.
    std::vector<std::string> names;
    for (const EntryPointExport& e : entries) {
        if (e.status == status) names.push_back(e.name);
    }
    count = static_cast<int>(names.size());
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // Puts nothing before the first name, " and " before the last and ", " before the others.
        // Three names give "A, B and C", two give "A and B", one gives "A".
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

// What a plug-in misses when the host skips one of its entry points.
std::string WhatIsLost(const std::string& name) {
    // A linear search by name. GetPluginVersion is absent because CheckEntryPoints reports it as a
    // problem of its own; any other unlisted name gets the generic text below.
    static const std::pair<const char*, const char*> Lost[] = {
        {"Load", "the plug-in is never told that it is loaded"},
        {"Dispose", "the plug-in is never told that it is unloaded"},
        {"SetVehicleSpec",
         "the plug-in never learns the vehicle's brake notches: it brakes with a wrong emergency "
         "position and takes a confirmation at the wrong notch"},
        {"Initialize", "the plug-in's functions are never reset or started at the start of a run"},
        {"Elapse",
         "no frame ever reaches the plug-in: it never brakes, and none of its lamps, bars or "
         "sounds ever changes"},
        {"SetPower", "power handle movements never reach the plug-in"},
        {"SetBrake",
         "brake handle movements never reach the plug-in: an alarm cannot be confirmed nor a "
         "brake reset"},
        {"SetReverser", "reverser movements never reach the plug-in"},
        {"KeyDown",
         "no key press reaches the plug-in: an alarm cannot be confirmed nor a brake reset"},
        {"KeyUp", "no key release reaches the plug-in"},
        {"HornBlow", "the horn never reaches the plug-in"},
        {"DoorOpen", "door openings never reach the plug-in"},
        {"DoorClose", "door closings never reach the plug-in"},
        {"SetSignal", "signal aspects never reach the plug-in"},
        {"SetBeaconData",
         "beacons never reach the plug-in: no beacon ever raises an Sn alarm or sets up a Ps "
         "pattern or limit"},
    };
    for (const auto& [entry, lost] : Lost) {
        if (name == entry) return lost;
    }
    return "calls to it never reach the plug-in";
}

// The decorated entry points, in the words of a vehicle author: the library
// was built wrongly; the hint for its maker comes last.
std::string DecoratedProblem(const std::vector<EntryPointExport>& entries, int count,
                             const std::string& names) {
    // The example: Elapse when it is among them, its decoration being the telling one.
    auto first = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
        // Prefers Elapse among the decorated entries, falling back to the first decorated entry in
        // entry order. Callers pass only lists with at least one decorated entry, so `first` never
        // ends up at `end()`.
        return e.name == "Elapse" && e.status == ExportStatus::Decorated;
    });
    if (first == entries.end()) {
        first = std::find_if(entries.begin(), entries.end(),
                             [](const auto& e) { return e.status == ExportStatus::Decorated; });
    }
    std::string text =
        count == 16 ? std::string("exports all 16 entry points") : "exports " + names;
    text += " only under other names, such as " + first->exportedAs + " (" + first->decoration +
            "): the host looks up the plain names and does not find them. The library was built "
            "wrongly: ask its maker for a build that exports the plain names";
    // Compares the text, not the pointer. Only the stdcall form gets a build hint.
    if (first->decoration == StdcallDecoration) {
        text += " (a module-definition file with " + first->name + " = " + first->exportedAs +
                ", or linking with -Wl,--kill-at)";
    }
    return text;
}

// The entry points a host cannot find: a problem that keeps the library from
// loading, or, for a host that skips them, a symptom the author will see.
void CheckEntryPoints(const std::vector<EntryPointExport>& entries, const HostSpec* host,
                      std::vector<std::string>& problems, std::vector<std::string>& symptoms) {
    // A host that skips missing exports turns the decorated summary into a symptom; for any other
    // host it is a problem.
    int decoratedCount = 0, missingCount = 0;
    const std::string decorated = NamesWith(entries, ExportStatus::Decorated, decoratedCount);
    const std::string missing = NamesWith(entries, ExportStatus::Missing, missingCount);
    const bool skips = host != nullptr && host->skipsMissingExports;
    if (decoratedCount > 0) {
        (skips ? symptoms : problems)
            .push_back(DecoratedProblem(entries, decoratedCount, decorated));
    }
    // With no entry point found at all, one problem stands for the rest and nothing else is added.
    if (missingCount == 16) {
        problems.push_back("exports none of the sixteen entry points: not a plug-in for this host");
        return;
    }
    // For a host that does not skip, the missing names share one problem. With no host (the Linux
    // check) no host clause is added.
    if (!skips) {
        if (missingCount > 0) {
            std::string text = "does not export " + missing + ": the host cannot bind " +
                               (missingCount == 1 ? "it" : "them");
            // What the vehicle-file hosts then do is not documented beyond their load failure.
            if (host != nullptr) {
                text +=
                    "; this host is not known to skip a missing entry point: expect \"Cannot "
                    "load.\" and the vehicle to run without the plug-in";
            }
            problems.push_back(text);
        }
        return;
    }
    // The open-source host skips what it cannot find, decorated names too.
    for (const EntryPointExport& e : entries) {
        if (e.status == ExportStatus::Plain) continue;
        if (e.name == "GetPluginVersion") {
            problems.push_back(
                "has no GetPluginVersion under its plain name: " + std::string(host->name) +
                " counts that as version 0 and refuses the plug-in (\"...is of an "
                "unsupported version.\")");
        } else {
            symptoms.push_back("has no " + e.name + " under its plain name: " + host->name +
                               " skips it and loads the plug-in anyway, but " + WhatIsLost(e.name));
        }
    }
}

// The entry-point lines: a summary, then each one not exported as it should be.
void ReportEntryPoints(const std::vector<EntryPointExport>& entries, Report& report) {
    // NamesWith is called here only for its counts; the joined texts are discarded.
    int plain = 0, missing = 0;
    NamesWith(entries, ExportStatus::Plain, plain);
    NamesWith(entries, ExportStatus::Missing, missing);
    if (plain == 16 || missing == 16) {
        report.Line("entry points", plain == 16 ? "all 16 exported under their plain names"
                                                : "none of the 16 exported");
        return;
    }
    report.Line("entry points", std::to_string(plain) + " of 16 exported under their plain names");
    for (const EntryPointExport& e : entries) {
        std::string name = e.name;
        // Pads the name to 18 columns, so the status lines up under the label column.
        name.resize(18, ' ');
        if (e.status == ExportStatus::Decorated) {
            report.More(name + "exported as " + e.exportedAs + " (" + e.decoration + ")");
        } else if (e.status == ExportStatus::Missing) {
            report.More(name + "missing");
        }
    }
}

// Pads each name to the longest plus two, so the status column aligns. Example: "kernel32.dll"
// (12) and "foo.dll" both become 14 wide. Only PE imports are judged, and each one missing from
// the Windows list adds a problem. ELF needs are listed as they are.
void ReportImports(const BinaryInfo& info, Report& report, std::vector<std::string>& problems) {
    const bool pe = info.format == BinaryFormat::Pe;
    const char* label = pe ? "imports" : "needs";
    if (info.imports.empty()) report.Line(label, "nothing");
    size_t width = 0;
    for (const std::string& name : info.imports) width = std::max(width, name.size());
    bool first = true;
    for (const std::string& name : info.imports) {
        std::string text = name;
        if (pe) {
            const bool system = IsWindowsSystemDll(name);
            text.resize(width + 2, ' ');
            text += system ? "part of Windows" : "NOT part of Windows";
            if (!system) {
                problems.push_back("imports " + name +
                                   ", which Windows does not have: it must be installed beside "
                                   "the host, or the plug-in linked without it");
            }
        }
        first ? report.Line(label, text) : report.More(text);
        first = false;
    }
}

// Why this ats-run does not load the file, or empty when it can.
std::string WhyNotLoaded(const BinaryInfo& info, const std::vector<EntryPointExport>& entries,
                         const InspectOptions& options) {
#ifdef _WIN32
    // The native format follows the build. The checks run in a fixed order and the first reason
    // found is returned; an empty string means a trial load goes ahead.
    const BinaryFormat native = BinaryFormat::Pe;
    const char* other = "a Linux library cannot be loaded by this Windows ats-run";
#else
    const BinaryFormat native = BinaryFormat::Elf;
    const char* other = "a Windows DLL cannot be loaded by this Linux ats-run";
#endif
    if (!options.load) return "not checked (--no-load)";
    if (info.format != native) return std::string("not checked: ") + other;
    if (info.kind != BinaryKind::Library) return "not checked: not a library";
    if (info.machine != ThisMachine()) {
        return "not checked: this ats-run is " + MachineBits(ThisMachine()) +
               " and cannot load a library built for " + info.machineName;
    }
    // The trial load needs every entry point under its plain name, so any decorated or missing
    // entry stops it here.
    for (const EntryPointExport& e : entries) {
        if (e.status != ExportStatus::Plain)
            return "not checked: not every entry point is exported under its plain name";
    }
    return "";
}

// Loads a private copy and asks it for its interface version.
void ReportVersion(const std::string& path, const BinaryInfo& info,
                   const std::vector<EntryPointExport>& entries, const InspectOptions& options,
                   Report& report, std::vector<std::string>& problems) {
    // A reason not to load goes on the version line and adds no problem.
    const std::string why = WhyNotLoaded(info, entries, options);
    if (!why.empty()) {
        report.Line("version", why);
        return;
    }
    try {
        // Loads a private copy with default settings. The version is shown as the hex of its raw
        // bits and as a signed number. Example: -1 gives "0xffffffff (-1)".
        PluginHost host(path, Settings{});
        const int32_t version = host.GetPluginVersion();
        const uint32_t bits = static_cast<uint32_t>(version);
        report.Line("version", Hex(bits) + " (" + std::to_string(version) +
                                   "), reported by a private copy loaded here");
        // A mismatch adds a problem, but the line reporting the version stays.
        if (version != ATS_INTERFACE_VERSION) {
            problems.push_back("reports interface version " + Hex(bits) +
                               ", but the host interface is " + Hex(ATS_INTERFACE_VERSION));
        }
    } catch (const std::exception& e) {  // LibraryError, or a failure of the private folder
        report.Line("version", "not loaded here");
        problems.push_back(std::string("the system cannot load it here: ") + e.what());
    }
}

// What keeps the library from loading whatever the host, and what the file
// says of itself.
struct Findings {
    // `problems` holds what counts against every host. Each verdict starts from a copy of it.
    BinaryInfo info;
    bool read = false;  // the file was read as a library of some kind
    std::vector<EntryPointExport> entries;
    std::vector<std::string> problems;
};

// One host's verdict: the problems that keep the library from loading, and
// what goes wrong when it loads.
struct HostVerdict {
    std::vector<std::string> problems;
    std::vector<std::string> symptoms;
    bool clean() const { return problems.empty() && symptoms.empty(); }
};

// An unread file gets only the problems found while reading it. Otherwise the machine is judged
// against this host and the entry points against its skipping rule.
HostVerdict JudgeDll(const Findings& f, const HostSpec& host) {
    HostVerdict v;
    v.problems = f.problems;
    if (!f.read) return v;
    CheckDllMachine(f.info, host, v.problems);
    CheckEntryPoints(f.entries, &host, v.problems, v.symptoms);
    return v;
}

// Passes no host to CheckEntryPoints, so missing or decorated entry points are always problems.
HostVerdict JudgeLinux(const Findings& f, Machine host) {
    HostVerdict v;
    v.problems = f.problems;
    if (!f.read) return v;
    CheckLinuxMachine(f.info, host, v.problems);
    CheckEntryPoints(f.entries, nullptr, v.problems, v.symptoms);
    return v;
}

// A clean verdict says "looks loadable". Any problem gives "will not load", and symptoms alone
// give "loads, but". Problems are listed before symptoms. Only the first verdict carries the
// label.
void ReportHostVerdict(const HostVerdict& v, const std::string& host, Report& report, bool first) {
    const std::string label = first ? "verdict" : "";
    if (v.clean()) {
        report.Line(label, "looks loadable by " + host);
    } else if (!v.problems.empty()) {
        report.Line(label, "will not load in " + host + ":");
    } else {
        report.Line(label, "loads in " + host + ", but will not work as it is:");
    }
    for (const std::string& p : v.problems) report.More("- " + p);
    for (const std::string& s : v.symptoms) report.More("- " + s);
}

// The verdicts; returns whether the library looks loadable by the host asked
// for, or by some host when none was.
bool ReportVerdicts(const Findings& f, const InspectOptions& options, Report& report) {
    // An unread file is judged as a DLL, against every host or the one asked for.
    const bool pe = !f.read || f.info.format == BinaryFormat::Pe;
    if (!pe) {
        // A Linux library: the hosts are programs that load Linux libraries.
        Machine machine = ThisMachine();
        for (const HostSpec& host : Hosts) {
            if (options.host == host.family) machine = host.machine;
        }
        const HostVerdict v = JudgeLinux(f, machine);
        ReportHostVerdict(v, "a " + MachineBits(machine) + " host", report, true);
        return v.clean();
    }
    bool any = false;
    bool first = true;
    for (const HostSpec& host : Hosts) {
        // With no host asked for, every host is judged, and one clean verdict is enough to make
        // the result true.
        if (options.host && *options.host != host.family) continue;
        const HostVerdict v = JudgeDll(f, host);
        ReportHostVerdict(v, host.name, report, first);
        first = false;
        any = any || v.clean();
    }
    return any;
}

}  // namespace

// An exact name match comes first. Otherwise the first export, in file order, that Decoration
// relates to the name is used. With neither, the entry keeps its default status.
std::vector<EntryPointExport> MatchEntryPoints(const std::vector<std::string>& exports) {
    std::vector<EntryPointExport> entries;
    for (const char* name : EntryPointNames) {
        EntryPointExport e;
        e.name = name;
        if (std::find(exports.begin(), exports.end(), name) != exports.end()) {
            e.status = ExportStatus::Plain;
        } else {
            for (const std::string& exported : exports) {
                std::string decoration = Decoration(exported, name);
                if (decoration.empty()) continue;
                e.status = ExportStatus::Decorated;
                e.exportedAs = exported;
                e.decoration = std::move(decoration);
                break;
            }
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// Case-insensitive. Names with the "api-ms-win-" or "ext-ms-win-" prefixes count as system DLLs
// without being listed.
bool IsWindowsSystemDll(std::string_view name) {
    const std::string lower = Lower(name);
    if (StartsWith(lower, "api-ms-win-") || StartsWith(lower, "ext-ms-win-")) return true;
    return std::find(std::begin(SystemDlls), std::end(SystemDlls), lower) != std::end(SystemDlls);
}

// Decided when compiling, from the compiler's predefined architecture macros.
Machine ThisMachine() {
#if defined(__x86_64__) || defined(_M_X64)
    return Machine::X64;
#elif defined(__i386__) || defined(_M_IX86)
    return Machine::X86;
#else
    return Machine::Other;
#endif
}

// "x86" and "x64" are accepted as aliases for "other-x86" and "other-x64". An unknown option gives
// nullptr.
const HostSpec* HostByOption(std::string_view option) {
    if (option == "x86") option = "other-x86";
    if (option == "x64") option = "other-x64";
    for (const HostSpec& host : Hosts) {
        if (option == host.option) return &host;
    }
    return nullptr;
}

// Reads the file, then parses its headers. Only a parsed file gets the format, architecture, kind,
// entry-point, import and version lines, in that order; the version line's trial load needs the
// matched entries. Verdicts are reported either way. The settings check runs only for a parsed
// file with a non-empty settings path beside it, and it does not change `loadable`.
InspectResult InspectLibrary(const std::string& path, const InspectOptions& options) {
    Report report;
    Findings f;
    report.Line("library", path);
    std::vector<unsigned char> bytes;
    std::string error;
    if (!ReadFile(path, bytes, error)) {
        f.problems.push_back("the file " + error);
    } else {
        try {
            f.info = ReadBinary(bytes.data(), bytes.size());
            f.read = true;
        } catch (const BinaryError& e) {
            f.problems.push_back(std::string("this is not a plug-in library: ") + e.what());
        }
    }
    if (f.read) {
        report.Line("format", FormatText(f.info));
        report.Line("architecture", MachineText(f.info));
        CheckKind(f.info, f.problems);
        f.entries = MatchEntryPoints(f.info.exports);
        ReportEntryPoints(f.entries, report);
        ReportImports(f.info, report, f.problems);
        ReportVersion(path, f.info, f.entries, options, report, f.problems);
    }
    const bool loadable = ReportVerdicts(f, options, report);
    InspectResult result{report.text(), loadable};
    const std::filesystem::path settings = SettingsBesideLibrary(Utf8Path(path));
    if (options.checkSettings && f.read && !settings.empty()) {
        const SettingsCheckResult checked = CheckSettingsFile(settings);
        result.report += "\n" + checked.report;
        result.settingsFlagged = checked.flagged;
    }
    return result;
}

}  // namespace ats::run
