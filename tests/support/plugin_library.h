// Loads a private copy of the built plug-in library with dlopen (on Windows:
// LoadLibraryA) and resolves the sixteen entry points, so a test drives the
// real exported ABI.
//
// Every PluginLibrary copies the library into a fresh temporary folder first:
// each instance then has its own global state (a fresh load), whatever the
// dynamic loader does on dlclose, and a test can place settings files beside
// the copy before loading it.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "host/ats_api.h"

namespace ats::test {

class PluginLibrary {
  public:
    // The host's prototypes, calling convention included.
    using GetPluginVersionFn = int32_t(ATS_CALL*)();
    using VoidFn = void(ATS_CALL*)();
    using SetVehicleSpecFn = void(ATS_CALL*)(VehicleSpec);
    using IntFn = void(ATS_CALL*)(int32_t);
    using ElapseFn = HandleCommand(ATS_CALL*)(VehicleState, int32_t*, int32_t*);
    using SetBeaconDataFn = void(ATS_CALL*)(BeaconData);

#if defined(_WIN32)
    static constexpr const char* DefaultFileName = "ats.dll";
#else
    static constexpr const char* DefaultFileName = "libats.so";
#endif

    // Copies `library` (default: the library of this build) into a new
    // temporary folder as `file_name` (a name or a relative path), calls
    // `before_load` with the folder, then loads the copy.
    template <typename BeforeLoad>
    PluginLibrary(const std::string& library, const std::string& file_name,
                  BeforeLoad before_load) {
        dir_ = MakeTempFolder();
        path_ = dir_ / file_name;
        std::filesystem::create_directories(path_.parent_path());  // file_name may hold folders
        std::filesystem::copy_file(library, path_);
        before_load(dir_);
#if defined(_WIN32)
        handle_ = LoadLibraryA(path_.string().c_str());
        if (handle_ == nullptr) {
            throw std::runtime_error("LoadLibraryA: error " + std::to_string(GetLastError()));
        }
#else
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
#endif
        Resolve();
    }

    PluginLibrary() : PluginLibrary(ATS_LIBRARY_PATH, DefaultFileName, [](const auto&) {}) {}

    ~PluginLibrary() {
#if defined(_WIN32)
        if (handle_ != nullptr) FreeLibrary(handle_);
#else
        if (handle_ != nullptr) dlclose(handle_);
#endif
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    const std::filesystem::path& path() const { return path_; }
    void* handle() const { return reinterpret_cast<void*>(handle_); }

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

  private:
    static std::filesystem::path MakeTempFolder() {
#if defined(_WIN32)
        static std::atomic<unsigned> counter{0};
        const auto dir =
            std::filesystem::temp_directory_path() /
            ("ats-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        return dir;
#else
        std::string tmpl = (std::filesystem::temp_directory_path() / "ats-test-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        return tmpl;
#endif
    }

    template <typename Fn>
    void Bind(Fn& fn, const char* name) {
#if defined(_WIN32)
        // Through void (*)(void), the generic function pointer type.
        auto sym = reinterpret_cast<void (*)(void)>(GetProcAddress(handle_, name));
#else
        void* sym = dlsym(handle_, name);
#endif
        if (sym == nullptr) throw std::runtime_error(std::string("missing symbol ") + name);
        fn = reinterpret_cast<Fn>(sym);
    }

    void Resolve() {
        Bind(GetPluginVersion, "GetPluginVersion");
        Bind(Load, "Load");
        Bind(Dispose, "Dispose");
        Bind(SetVehicleSpec, "SetVehicleSpec");
        Bind(Initialize, "Initialize");
        Bind(Elapse, "Elapse");
        Bind(SetPower, "SetPower");
        Bind(SetBrake, "SetBrake");
        Bind(SetReverser, "SetReverser");
        Bind(KeyDown, "KeyDown");
        Bind(KeyUp, "KeyUp");
        Bind(HornBlow, "HornBlow");
        Bind(DoorOpen, "DoorOpen");
        Bind(DoorClose, "DoorClose");
        Bind(SetSignal, "SetSignal");
        Bind(SetBeaconData, "SetBeaconData");
    }

    std::filesystem::path dir_;
    std::filesystem::path path_;
#if defined(_WIN32)
    HMODULE handle_ = nullptr;
#else
    void* handle_ = nullptr;
#endif
};

// Panel and sound arrays larger than the plug-in may use, filled with a
// sentinel so a test can see which slots a frame wrote. The four panel slots
// the plug-in reads (2, 4, 6, 53) start at 0, the host's idle value: a
// non-zero slot 53 would shut the Ps and Sn functions down every frame.
struct Slots {
    static constexpr int32_t Sentinel = 0x5A5A5A5A;
    std::array<int32_t, 64> panel;
    std::array<int32_t, 32> sound;
    Slots() { Reset(); }
    void Reset() {
        panel.fill(Sentinel);
        sound.fill(Sentinel);
        for (int slot : {2, 4, 6, 53}) panel[slot] = 0;
    }
};

inline VehicleState Frame(int32_t time_ms, float speed_kmh) {
    VehicleState vs{};
    vs.TrainSpeed = speed_kmh;
    vs.Time = time_ms;
    return vs;
}

}  // namespace ats::test
