// Loads a plug-in library the way the host does, from a private copy.
//
// The library is copied into a fresh temporary folder under its own file
// name, the scenario's settings are written beside the copy as the settings
// file the library reads at load (libats.so reads libats.ini), and the copy is
// loaded with dlopen and its sixteen entry points resolved by name. The user's
// library and settings files are never touched, and every PluginHost is a
// fresh load with its own global state. The folder is removed again when the
// PluginHost goes.
//
// On Windows the same is done with the system's loader: the copy keeps the
// ".dll" ending and its settings file is "<name>.ini" (ats.dll reads ats.ini).
//
// With `pluginLog` an empty "<name>.log" is placed beside the copy too, which
// switches the plug-in's diagnostics log on; NewLogLines hands over the lines
// it has appended since the last call.
//
// The library also reads "./ATS.ini" from the current folder at load, before
// the file beside it. The current folder is switched to the private folder
// for the dlopen call alone, so a stray ATS.ini where the runner was started
// has no say in a scenario.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/ats_api.h"
#include "scenario.h"

namespace ats::run {

// A missing or unloadable library or a missing entry point.
class LibraryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The settings file text for `s`: section [DATA], the plug-in's padded key
// texts, key=value, CRLF line ends.
std::string SettingsFileText(const PluginSettings& s);

// The file name of the private copy: the library's own, with ".so" added
// when it does not end in ".so" (a versioned "libats.so.1"), because the
// library finds its settings file by replacing that ending with ".ini".
// On Windows the ending is ".dll", in any case.
std::string CopyFileName(const std::string& libraryFileName);

// The settings file beside a copy: "libats.so" reads "libats.ini", and on
// Windows "ats.dll" reads "ats.ini".
std::string SettingsFileName(const std::string& copyFileName);

class PluginHost {
  public:
    // The entry points' own calling convention (__stdcall on 32-bit Windows).
    using GetPluginVersionFn = int32_t(ATS_CALL*)();
    using VoidFn = void(ATS_CALL*)();
    using SetVehicleSpecFn = void(ATS_CALL*)(VehicleSpec);
    using IntFn = void(ATS_CALL*)(int32_t);
    using ElapseFn = HandleCommand(ATS_CALL*)(VehicleState, int32_t*, int32_t*);
    using SetBeaconDataFn = void(ATS_CALL*)(BeaconData);

    // Throws LibraryError.
    PluginHost(const std::string& library, const PluginSettings& settings, bool pluginLog = false);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    GetPluginVersionFn GetPluginVersion = nullptr;
    VoidFn Load = nullptr;
    VoidFn Dispose = nullptr;
    SetVehicleSpecFn SetVehicleSpec = nullptr;
    IntFn Initialize = nullptr;
    ElapseFn Elapse = nullptr;
    IntFn SetPower = nullptr;
    IntFn SetBrake = nullptr;
    IntFn SetReverser = nullptr;
    IntFn KeyDown = nullptr;
    IntFn KeyUp = nullptr;
    IntFn HornBlow = nullptr;
    VoidFn DoorOpen = nullptr;
    VoidFn DoorClose = nullptr;
    IntFn SetSignal = nullptr;
    SetBeaconDataFn SetBeaconData = nullptr;

    const std::filesystem::path& folder() const { return dir_; }

    // The whole lines the plug-in has added to its log since the last call,
    // without their line ends; none when the log is off.
    std::vector<std::string> NewLogLines();

  private:
    void Resolve(const std::string& library);
    void Cleanup();
    void PlaceLogFile(const std::filesystem::path& copyName);

    std::filesystem::path dir_;
    void* handle_ = nullptr;
    std::filesystem::path log_;  // empty: no plug-in log
    std::uintmax_t logRead_ = 0;
};

}  // namespace ats::run
