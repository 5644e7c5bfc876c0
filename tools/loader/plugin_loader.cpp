// The loader: private copy, settings beside it, load, the sixteen entry points bound.
#include "loader/plugin_loader.h"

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

#include <fstream>
#include <mutex>
#include <system_error>

#include "loader/utf8_path.h"

namespace ats::loader {

namespace fs = std::filesystem;

namespace {

// Only characters from `text` are lowered, so `end` must already be lower-case. With anyCase,
// "Train.DLL" ends with ".dll".
bool EndsWith(const std::string& text, const std::string& end, bool anyCase) {
    if (text.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i) {
        char c = text[text.size() - end.size() + i];
        if (anyCase && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != end[i]) return false;
    }
    return true;
}

#ifdef _WIN32
constexpr const char* LibraryEnding = ".dll";
constexpr bool EndingAnyCase = true;

// "error <code>: <system text>" for the calling thread's last error.
std::string LastErrorText() {
    // The error code is read first, before FormatMessageA or string work can overwrite it.
    const DWORD code = GetLastError();
    char text[256] = "";
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, text, sizeof text, nullptr);
    std::string message = "error " + std::to_string(code);
    if (n > 0) message += ": " + std::string(text, n);
    // Strips the line break, spaces and full stop that the system text ends with, so the message
    // fits inside a longer sentence.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

// A new, empty folder "<prefix><process>-<n>", counting n up past names taken.
fs::path MakeFolder(const fs::path& parent, const std::string& prefix) {
    // The counter is shared by every call in the process and is atomic, so threads never try the
    // same name. The process id keeps separate processes apart.
    static std::atomic<unsigned> counter{0};
    const std::string stem = prefix + std::to_string(GetCurrentProcessId()) + "-";
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const fs::path folder = parent / (stem + std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(folder, ec)) return folder;
        // A false result without an error means the name was taken, so the next number is tried.
        // Any real error stops at once, and after 1000 taken names the function throws.
        if (ec) break;
    }
    throw LoadError("cannot create a folder under '" + parent.string() + "'");
}

void* OpenLibrary(const fs::path& path, std::string& error) {
    HMODULE module = LoadLibraryW(path.wstring().c_str());
    if (module == nullptr) error = LastErrorText();
    return reinterpret_cast<void*>(module);
}

void CloseLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

// Through void (*)(void), the generic function pointer type.
using AnyFunction = void (*)(void);
AnyFunction FindSymbol(void* handle, const char* name) {
    return reinterpret_cast<AnyFunction>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
#else
constexpr const char* LibraryEnding = ".so";
constexpr bool EndingAnyCase = false;

fs::path MakeFolder(const fs::path& parent, const std::string& prefix) {
    // mkdtemp replaces the six X's in place and creates the folder, so the returned path is the
    // one actually made.
    std::string tmpl = (parent / (prefix + "XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        throw LoadError("cannot create a folder under '" + parent.string() + "'");
    }
    return tmpl;
}

void* OpenLibrary(const fs::path& path, std::string& error) {
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at
    // the first call. RTLD_LOCAL keeps the copy's symbols away from libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = dlerror();
        error = text != nullptr ? text : "unknown error";
    }
    return handle;
}

void CloseLibrary(void* handle) { dlclose(handle); }

using AnyFunction = void*;
AnyFunction FindSymbol(void* handle, const char* name) { return dlsym(handle, name); }
#endif

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // The stream is checked after close so that a write failing on the final flush is also caught.
    if (!out) throw LoadError("cannot write the settings file beside the library copy");
}

// `path` made absolute against the current folder; throws LoadError.
fs::path AbsolutePath(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) throw LoadError("cannot resolve '" + path.string() + "': " + ec.message());
    return absolute;
}

}  // namespace

// Absolute, whatever `parent`: the load changes into the private folder and
// opens the copy by its path from there, so a relative parent (a relative
// TMPDIR, say) would name another file.
fs::path MakeFreshFolder(const fs::path& parent, const std::string& prefix) {
    return MakeFolder(AbsolutePath(parent), prefix);
}

// On Windows "train" becomes "train.dll" and "Train.DLL" is kept, because the ending test ignores
// case only there.
std::string CopyFileName(const std::string& libraryFileName) {
    return EndsWith(libraryFileName, LibraryEnding, EndingAnyCase)
               ? libraryFileName
               : libraryFileName + LibraryEnding;
}

fs::path SettingsFileBeside(const fs::path& library) {
    // "x/Train.dll" becomes "x/Train.ini"; a name without an extension gets ".ini" added.
    return fs::path(library).replace_extension(".ini");
}

PluginLibrary::PluginLibrary(const fs::path& library, const LoadOptions& options) {
    std::error_code ec;
    if (!fs::is_regular_file(library, ec)) {
        throw LoadError("plug-in library '" + PathUtf8(library) + "' not found");
    }
    // An empty parent falls back to the system temporary folder.
    const fs::path parent = options.parent.empty() ? fs::temp_directory_path() : options.parent;
    folder_ = MakeFreshFolder(parent, options.folderPrefix);
    // This is set before CopyAndLoad so that Release honours it if loading fails.
    keepFolder_ = options.keepFolder;
    // The destructor never runs for a constructor that throws, so a failure must close the library
    // and remove the folder here before rethrowing.
    try {
        CopyAndLoad(library, options);
    } catch (...) {
        Release();
        throw;
    }
}

PluginLibrary::~PluginLibrary() { Release(); }

void PluginLibrary::CopyAndLoad(const fs::path& library, const LoadOptions& options) {
    const std::string name = PathUtf8(library);
    path_ =
        folder_ / (options.fileName.empty() ? Utf8Path(CopyFileName(PathUtf8(library.filename())))
                                            : options.fileName);
    std::error_code ec;
    fs::create_directories(path_.parent_path(), ec);  // the file name may hold folders
    // Without overwrite options copy_file fails on an existing file, which cannot happen in the
    // fresh folder unless prepare-free name folders clash.
    fs::copy_file(library, path_, ec);
    if (ec) throw LoadError("cannot copy plug-in library '" + name + "': " + ec.message());
    if (options.settings) WriteFile(SettingsFileBeside(path_), *options.settings);
    // The settings file and the prepare callback both act before the load, so the library finds
    // their files already in place when it initialises.
    if (options.prepare) options.prepare(folder_);

    std::string error;
    if (options.loadInPrivateFolder) {
        // The current folder belongs to the whole process: loads on several
        // threads take turns, so each puts back the folder it found, not
        // another load's private folder.
        static std::mutex cwdLock;
        const std::lock_guard<std::mutex> lock(cwdLock);
        const fs::path cwd = fs::current_path();
        fs::current_path(folder_);
        // folder_ is absolute, so path_ still names the copy after the change of folder.
        handle_ = OpenLibrary(path_, error);
        fs::current_path(cwd);
    } else {
        handle_ = OpenLibrary(path_, error);
    }
    if (handle_ == nullptr) throw LoadError("cannot load plug-in library '" + name + "': " + error);
    BindAll(name);
}

void PluginLibrary::BindAll(const std::string& library) {
    // Each entry point is looked up by its plain name and cast from the generic pointer to the
    // member's own function type. The first missing name throws, and the constructor then releases
    // everything.
    auto bind = [&](auto& entry, const char* entryName) {
        const AnyFunction symbol = FindSymbol(handle_, entryName);
        if (symbol == nullptr) {
            throw LoadError("plug-in library '" + library + "' has no entry point '" + entryName +
                            "'");
        }
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(symbol);
    };
// ATS_ENTRY_POINTS expands this once per entry point, binding the member of that name to the
// symbol spelled the same.
#define ATS_BIND_ENTRY_POINT(result, name, parameters) bind(name, #name);
    ATS_ENTRY_POINTS(ATS_BIND_ENTRY_POINT)
#undef ATS_BIND_ENTRY_POINT
}

// The library is closed before its folder is removed, because Windows will not delete a loaded
// DLL. Removal errors are ignored, and clearing both members makes a second call do nothing.
void PluginLibrary::Release() {
    if (handle_ != nullptr) CloseLibrary(handle_);
    handle_ = nullptr;
    std::error_code ec;
    if (!folder_.empty() && !keepFolder_) fs::remove_all(folder_, ec);
    folder_.clear();
}

}  // namespace ats::loader
