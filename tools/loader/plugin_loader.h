// Loads the plug-in library the way the host does, from a private copy: the one loader of the
// runner and the tests.
//
// The library is copied into a fresh folder of its own (under the temporary
// folder, or under a folder the caller names), an optional settings file is
// written beside the copy as the file the library reads at load ("libats.so"
// reads "libats.ini", "ats.dll" reads "ats.ini"), and the copy is loaded with
// dlopen, on Windows with LoadLibraryW and a wide-character path, so that
// folders named outside the ANSI code page load. All sixteen entry points are
// bound by name. Every PluginLibrary is thus a fresh load with its own global
// state, whatever the dynamic loader does on unload, and the caller's library
// and settings files are never touched. The folder goes with the object.
//
// The library also reads "./ATS.ini" from the current folder at load. Unless
// told otherwise the current folder is the private folder for the load call
// alone, so a stray ATS.ini where the program was started has no say.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "abi/ats_api.h"

namespace ats::loader {

// A missing or unloadable library, a folder or file that cannot be made, or
// a missing entry point.
class LoadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The sixteen entry points with the host's prototypes, calling convention
// included.
struct EntryPoints {
#define ATS_ENTRY_POINTER(result, name, parameters) result(ATS_CALL* name) parameters = nullptr;
    ATS_ENTRY_POINTS(ATS_ENTRY_POINTER)
#undef ATS_ENTRY_POINTER
};

struct LoadOptions {
    // Where the private folder is made; empty: the temporary folder.
    std::filesystem::path parent{};
    // The private folder's name starts with this.
    std::string folderPrefix = "ats-";
    // The copy's file name, or a path relative to the private folder; empty:
    // CopyFileName of the library's own name.
    std::filesystem::path fileName{};
    // Written beside the copy as its settings file, byte for byte.
    std::optional<std::string> settings{};
    // Called with the private folder once the copy and the settings are there.
    std::function<void(const std::filesystem::path&)> prepare{};
    // Whether the current folder is the private folder during the load call.
    bool loadInPrivateFolder = true;
    // Whether the private folder stays when the library goes, for a caller
    // that looks at it afterwards and removes `parent` itself.
    bool keepFolder = false;
};

class PluginLibrary : public EntryPoints {
  public:
    // Throws LoadError.
    explicit PluginLibrary(const std::filesystem::path& library, const LoadOptions& options = {});
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // The private folder and the loaded copy in it.
    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& path() const { return path_; }

  private:
    void CopyAndLoad(const std::filesystem::path& library, const LoadOptions& options);
    void BindAll(const std::string& library);
    void Release();

    bool keepFolder_ = false;

    std::filesystem::path folder_;
    std::filesystem::path path_;
    void* handle_ = nullptr;
};

// A new, empty folder under `parent` whose name starts with `prefix`, as an
// absolute path (a relative `parent` is taken from the current folder).
// Throws LoadError.
std::filesystem::path MakeFreshFolder(const std::filesystem::path& parent,
                                      const std::string& prefix);

// The file name of the private copy: the library's own, with the platform's
// library ending added when it lacks it (a versioned "libats.so.1"), because
// the library finds its settings file by replacing that ending with ".ini".
// On Windows the ending is ".dll", in any letter case.
std::string CopyFileName(const std::string& libraryFileName);

// The settings file that a library file reads: "libats.so" reads
// "libats.ini", and on Windows "ats.dll" reads "ats.ini".
std::filesystem::path SettingsFileBeside(const std::filesystem::path& library);

}  // namespace ats::loader
