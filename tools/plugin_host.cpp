#include "plugin_host.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#else
#include <dlfcn.h>
#include <stdlib.h>
#endif

#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

namespace ats::run {

namespace {

std::string IntText(int32_t v) { return std::to_string(v); }

// Shortest text that reads back as the same double.
std::string DoubleText(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

std::string SettingsFileText(const PluginSettings& s) {
    // Key texts as the plug-in writes and reads them, trailing blanks included.
    const std::pair<const char*, std::string> lines[] = {
        {"SnEnabled        ", IntText(s.SnEnabled)},
        {"PsEnabled        ", IntText(s.PsEnabled)},
        {"PsMaxspeed       ", IntText(s.PsMaxspeed)},
        {"Speedmeter       ", IntText(s.Speedmeter)},
        {"Psdecelerate     ", DoubleText(s.Psdecelerate)},
        {"BarFullGauge     ", DoubleText(s.BarFullGauge)},
        {"BarFullNumber    ", IntText(s.BarFullNumber)},
        {"SnSpeedTimer     ", IntText(s.SnSpeedTimer)},
        {"DIR              ", IntText(s.DIR)},
        {"Margin           ", IntText(s.Margin)},
        {"EBEnabled", IntText(s.EBEnabled)},
        {"ATSStart", IntText(s.ATSStart)},
        {"PPrimary", IntText(s.PPrimary)},
    };
    std::string text = "[DATA]\r\n";
    for (const auto& [key, value] : lines) text += std::string(key) + "=" + value + "\r\n";
    return text;
}

#ifdef _WIN32
std::string CopyFileName(const std::string& libraryFileName) {
    const std::string dll = ".dll";
    bool endsInDll = libraryFileName.size() >= dll.size();
    for (size_t i = 0; endsInDll && i < dll.size(); ++i) {
        const char c = libraryFileName[libraryFileName.size() - dll.size() + i];
        endsInDll = (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) == dll[i];
    }
    return endsInDll ? libraryFileName : libraryFileName + dll;
}

std::string SettingsFileName(const std::string& copyFileName) {
    return copyFileName.substr(0, copyFileName.size() - 4) + ".ini";
}

#else
std::string CopyFileName(const std::string& libraryFileName) {
    const std::string so = ".so";
    const bool endsInSo =
        libraryFileName.size() >= so.size() &&
        libraryFileName.compare(libraryFileName.size() - so.size(), so.size(), so) == 0;
    return endsInSo ? libraryFileName : libraryFileName + so;
}

std::string SettingsFileName(const std::string& copyFileName) {
    return copyFileName.substr(0, copyFileName.size() - 3) + ".ini";
}
#endif

#ifdef _WIN32
namespace {

// "error <code>: <system text>" for the calling thread's last error.
std::string LastErrorText() {
    const DWORD code = GetLastError();
    char text[256] = "";
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, text, sizeof text, nullptr);
    std::string message = "error " + std::to_string(code);
    if (n > 0) message += ": " + std::string(text, n);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

// A new, empty folder in the user's temporary folder: "ats-run-<process>-<n>",
// counting n up past names that are taken.
std::filesystem::path MakePrivateFolder() {
    static std::atomic<unsigned> counter{0};
    char temp[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof temp, temp);
    if (length > 0 && length < sizeof temp) {
        const std::string prefix =
            std::string(temp, length) + "ats-run-" + std::to_string(GetCurrentProcessId()) + "-";
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const std::string folder = prefix + std::to_string(counter++);
            if (CreateDirectoryA(folder.c_str(), nullptr)) return folder;
            if (GetLastError() != ERROR_ALREADY_EXISTS) break;
        }
    }
    throw LibraryError("cannot create a private folder for the plug-in library");
}

}  // namespace

PluginHost::PluginHost(const std::string& library, const PluginSettings& settings, bool pluginLog) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_regular_file(library, ec)) {
        throw LibraryError("plug-in library '" + library + "' not found");
    }
    dir_ = MakePrivateFolder();
    try {
        const fs::path name = CopyFileName(fs::path(library).filename().string());
        const fs::path copy = dir_ / name;
        if (!CopyFileA(library.c_str(), copy.string().c_str(), TRUE)) {
            throw LibraryError("cannot copy plug-in library '" + library + "': " + LastErrorText());
        }
        {
            std::ofstream ini(dir_ / SettingsFileName(name.string()), std::ios::binary);
            ini << SettingsFileText(settings);
            if (!ini) throw LibraryError("cannot write the settings file beside the library copy");
        }
        if (pluginLog) PlaceLogFile(name);
        // Load from inside the private folder: no ATS.ini there.
        const fs::path cwd = fs::current_path();
        fs::current_path(dir_);
        handle_ = LoadLibraryA(copy.string().c_str());
        const std::string err = handle_ == nullptr ? LastErrorText() : std::string();
        fs::current_path(cwd);
        if (handle_ == nullptr) {
            throw LibraryError("cannot load plug-in library '" + library + "': " + err);
        }
        Resolve(library);
    } catch (...) {
        Cleanup();
        throw;
    }
}

#else
PluginHost::PluginHost(const std::string& library, const PluginSettings& settings, bool pluginLog) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_regular_file(library, ec)) {
        throw LibraryError("plug-in library '" + library + "' not found");
    }
    std::string tmpl = (fs::temp_directory_path() / "ats-run-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        throw LibraryError("cannot create a private folder for the plug-in library");
    }
    dir_ = tmpl;
    try {
        const fs::path name = CopyFileName(fs::path(library).filename().string());
        const fs::path copy = dir_ / name;
        fs::copy_file(library, copy, ec);
        if (ec)
            throw LibraryError("cannot copy plug-in library '" + library + "': " + ec.message());
        {
            std::ofstream ini(dir_ / SettingsFileName(name.string()), std::ios::binary);
            ini << SettingsFileText(settings);
            if (!ini) throw LibraryError("cannot write the settings file beside the library copy");
        }
        if (pluginLog) PlaceLogFile(name);
        // Load from inside the private folder: no ATS.ini there.
        const fs::path cwd = fs::current_path();
        fs::current_path(dir_);
        handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        const char* err = handle_ == nullptr ? dlerror() : nullptr;
        fs::current_path(cwd);
        if (handle_ == nullptr) {
            throw LibraryError("cannot load plug-in library '" + library +
                               "': " + (err != nullptr ? err : "unknown error"));
        }
        Resolve(library);
    } catch (...) {
        Cleanup();
        throw;
    }
}
#endif

PluginHost::~PluginHost() { Cleanup(); }

void PluginHost::PlaceLogFile(const std::filesystem::path& copyName) {
    std::filesystem::path name = copyName;
    log_ = dir_ / name.replace_extension(".log");
    std::ofstream create(log_, std::ios::binary);
    if (!create) throw LibraryError("cannot create the plug-in's log file beside the library copy");
}

std::vector<std::string> PluginHost::NewLogLines() {
    std::vector<std::string> lines;
    if (log_.empty()) return lines;
    std::ifstream in(log_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(logRead_));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only whole lines; a line still being written waits for the next call.
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') --stop;
        lines.push_back(text.substr(start, stop - start));
    }
    logRead_ += start;
    return lines;
}

void PluginHost::Cleanup() {
#ifdef _WIN32
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
#else
    if (handle_ != nullptr) dlclose(handle_);
#endif
    handle_ = nullptr;
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    dir_.clear();
}

void PluginHost::Resolve(const std::string& library) {
    auto bind = [&](auto& fn, const char* name) {
#ifdef _WIN32
        void* sym = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
        void* sym = dlsym(handle_, name);
#endif
        if (sym == nullptr) {
            throw LibraryError("plug-in library '" + library + "' has no entry point '" + name +
                               "'");
        }
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(sym);
    };
    bind(GetPluginVersion, "GetPluginVersion");
    bind(Load, "Load");
    bind(Dispose, "Dispose");
    bind(SetVehicleSpec, "SetVehicleSpec");
    bind(Initialize, "Initialize");
    bind(Elapse, "Elapse");
    bind(SetPower, "SetPower");
    bind(SetBrake, "SetBrake");
    bind(SetReverser, "SetReverser");
    bind(KeyDown, "KeyDown");
    bind(KeyUp, "KeyUp");
    bind(HornBlow, "HornBlow");
    bind(DoorOpen, "DoorOpen");
    bind(DoorClose, "DoorClose");
    bind(SetSignal, "SetSignal");
    bind(SetBeaconData, "SetBeaconData");
}

}  // namespace ats::run
