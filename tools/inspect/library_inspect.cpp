// The inspection of a plug-in library: entry points, imports, a trial load,
// and the verdict.
#include "inspect/library_inspect.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "abi/ats_api.h"
#include "play/plugin_host.h"

namespace ats::run {

namespace {

// The names the host looks up, in the host interface's order.
#define ATS_ENTRY_POINT_NAME(result, name, parameters) #name,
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

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool AllDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr const char* StdcallDecoration = "32-bit __stdcall decoration";

// How `exported` is a decorated form of `name`, or empty when it is not one.
std::string Decoration(std::string_view exported, std::string_view name) {
    std::string_view s = exported;
    const bool underscore = StartsWith(s, "_") && !StartsWith(s, "_Z");
    if (underscore) s.remove_prefix(1);
    if (StartsWith(s, name) && s.size() > name.size() + 1 && s[name.size()] == '@' &&
        AllDigits(s.substr(name.size() + 1))) {
        return StdcallDecoration;
    }
    if (underscore && s == name) return "leading underscore";
    if (StartsWith(exported, "?") && StartsWith(exported.substr(1), name) &&
        StartsWith(exported.substr(1 + name.size()), "@@")) {
        return "C++ name: the function is not declared extern \"C\"";
    }
    const std::string itanium = "_Z" + std::to_string(name.size()) + std::string(name);
    if (StartsWith(exported, itanium)) return "C++ name: the function is not declared extern \"C\"";
    if (Lower(exported) == Lower(name)) return "letters in another case";
    return "";
}

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(v));
    return text;
}

std::string MachineBits(Machine m) { return m == Machine::X86 ? "32-bit" : "64-bit"; }

// Reads the whole file; false with `error` set when it cannot.
bool ReadFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
    namespace fs = std::filesystem;
    constexpr uintmax_t MaxFileSize = 512u << 20;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        error = "is missing, or is not a file";
        return false;
    }
    if (fs::file_size(path, ec) > MaxFileSize) {
        error = "is larger than 512 MB, far beyond any plug-in library";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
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

std::string FormatText(const BinaryInfo& info) {
    const bool pe = info.format == BinaryFormat::Pe;
    const std::string header =
        pe ? (info.bits == 32 ? "PE32" : "PE32+") : "ELF" + std::to_string(info.bits);
    const char* what = info.kind == BinaryKind::Object ? "object file"
                       : pe ? (info.kind == BinaryKind::Library ? "DLL" : "program")
                            : (info.kind == BinaryKind::Library ? "shared library" : "program");
    return std::string(pe ? "Windows " : "Linux ") + what + " (" + header + ")";
}

std::string MachineText(const BinaryInfo& info) {
    if (info.machine == Machine::Other) return info.machineName;
    return info.machineName + " (" + MachineBits(info.machine) + ")";
}

// The file's kind, and its machine against the host's.
void CheckKindAndMachine(const BinaryInfo& info, Machine host, std::vector<std::string>& problems) {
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
    } else if (info.machine == Machine::X86 && host == Machine::X64) {
        problems.push_back("this is a 32-bit " + library +
                           ": it needs a 32-bit host or the host's 32-bit proxy");
    } else if (info.machine == Machine::X64 && host == Machine::X86) {
        problems.push_back("this is a 64-bit " + library + ": it needs a 64-bit host");
    }
}

// "A, B and C" of the entry points with `status`, and how many.
std::string NamesWith(const std::vector<EntryPointExport>& entries, ExportStatus status,
                      int& count) {
    std::vector<std::string> names;
    for (const EntryPointExport& e : entries) {
        if (e.status == status) names.push_back(e.name);
    }
    count = static_cast<int>(names.size());
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

// One problem for the decorated entry points, one for the missing ones.
void CheckEntryPoints(const std::vector<EntryPointExport>& entries,
                      std::vector<std::string>& problems) {
    int decoratedCount = 0, missingCount = 0;
    const std::string decorated = NamesWith(entries, ExportStatus::Decorated, decoratedCount);
    const std::string missing = NamesWith(entries, ExportStatus::Missing, missingCount);
    if (decoratedCount > 0) {
        // The example: Elapse when it is among them, its decoration being the telling one.
        auto first = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
            return e.name == "Elapse" && e.status == ExportStatus::Decorated;
        });
        if (first == entries.end()) {
            first = std::find_if(entries.begin(), entries.end(),
                                 [](const auto& e) { return e.status == ExportStatus::Decorated; });
        }
        std::string text = decoratedCount == 16 ? std::string("exports all 16 entry points")
                                                : "exports " + decorated;
        text += " only under other names, such as " + first->exportedAs + " (" + first->decoration +
                "): the host looks up the plain names";
        if (first->decoration == StdcallDecoration) {
            text += "; a module-definition file (" + first->name + " = " + first->exportedAs +
                    ") or linking with -Wl,--kill-at exports them";
        }
        problems.push_back(text);
    }
    if (missingCount == 16) {
        problems.push_back("exports none of the sixteen entry points: not a plug-in for this host");
    } else if (missingCount > 0) {
        problems.push_back("does not export " + missing + ": the host cannot bind " +
                           (missingCount == 1 ? "it" : "them"));
    }
}

// The entry-point lines: a summary, then each one not exported as it should be.
void ReportEntryPoints(const std::vector<EntryPointExport>& entries, Report& report) {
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
        name.resize(18, ' ');
        if (e.status == ExportStatus::Decorated) {
            report.More(name + "exported as " + e.exportedAs + " (" + e.decoration + ")");
        } else if (e.status == ExportStatus::Missing) {
            report.More(name + "missing");
        }
    }
}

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
    const std::string why = WhyNotLoaded(info, entries, options);
    if (!why.empty()) {
        report.Line("version", why);
        return;
    }
    try {
        PluginHost host(path, Settings{});
        const int32_t version = host.GetPluginVersion();
        const uint32_t bits = static_cast<uint32_t>(version);
        report.Line("version", Hex(bits) + " (" + std::to_string(version) +
                                   "), reported by a private copy loaded here");
        if (version != ATS_INTERFACE_VERSION) {
            problems.push_back("reports interface version " + Hex(bits) +
                               ", but the host interface is " + Hex(ATS_INTERFACE_VERSION));
        }
    } catch (const std::exception& e) {  // LibraryError, or a failure of the private folder
        report.Line("version", "not loaded here");
        problems.push_back(std::string("the system cannot load it here: ") + e.what());
    }
}

void ReportVerdict(const std::vector<std::string>& problems, Machine host, Report& report) {
    const std::string hostText = "a " + MachineBits(host) + " host";
    if (problems.empty()) {
        report.Line("verdict", "looks loadable by " + hostText);
        return;
    }
    report.Line("verdict", "will not load in " + hostText + ":");
    for (const std::string& p : problems) report.More("- " + p);
}

}  // namespace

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

bool IsWindowsSystemDll(std::string_view name) {
    const std::string lower = Lower(name);
    if (StartsWith(lower, "api-ms-win-") || StartsWith(lower, "ext-ms-win-")) return true;
    return std::find(std::begin(SystemDlls), std::end(SystemDlls), lower) != std::end(SystemDlls);
}

Machine ThisMachine() {
#if defined(__x86_64__) || defined(_M_X64)
    return Machine::X64;
#elif defined(__i386__) || defined(_M_IX86)
    return Machine::X86;
#else
    return Machine::Other;
#endif
}

InspectResult InspectLibrary(const std::string& path, const InspectOptions& options) {
    Report report;
    std::vector<std::string> problems;
    report.Line("library", path);
    std::vector<unsigned char> bytes;
    std::string error;
    BinaryInfo info;
    if (!ReadFile(path, bytes, error)) {
        problems.push_back("the file " + error);
    } else {
        try {
            info = ReadBinary(bytes.data(), bytes.size());
        } catch (const BinaryError& e) {
            problems.push_back(std::string("this is not a plug-in library: ") + e.what());
        }
    }
    if (problems.empty()) {
        report.Line("format", FormatText(info));
        report.Line("architecture", MachineText(info));
        CheckKindAndMachine(info, options.host, problems);
        const std::vector<EntryPointExport> entries = MatchEntryPoints(info.exports);
        ReportEntryPoints(entries, report);
        CheckEntryPoints(entries, problems);
        ReportImports(info, report, problems);
        ReportVersion(path, info, entries, options, report, problems);
    }
    ReportVerdict(problems, options.host, report);
    return {report.text(), problems.empty()};
}

}  // namespace ats::run
