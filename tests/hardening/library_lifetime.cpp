// Loads, drives and unloads the plug-in library many times in one process, as a host does when
// trains and routes are reloaded, and checks that nothing stays behind: the process's private
// memory and its handle (descriptor) count stay flat, and every load computes the same frames.
// One source for Linux (dlopen) and Windows (LoadLibraryA).
//
//   ats_library_lifetime cycles <library> <work-folder> <count>
//       <count> times: load the library, drive it through a few frames, unload it.
//   ats_library_lifetime copies <library> <work-folder> <count>
//       <count> copies of the library under distinct file names, each with its settings file,
//       all loaded side by side, each driven through a few frames, then all unloaded.
//   --memory-shown (after the count): private memory is printed but not compared. Under a
//       user-mode emulator (32-bit Wine under qemu) it measures the emulator, whose memory
//       grows with every load of any library.
//
// Exit status 0 when every check holds, 1 when one fails, 2 on a usage error.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#else
#include <dlfcn.h>
#endif

#include "abi/ats_api.h"

namespace {

namespace fs = std::filesystem;

// Private memory may differ by this much between the two points compared: heap pages that an
// allocator keeps for reuse, not a leak that grows with every load.
constexpr int64_t MemoryTolerance = 256 * 1024;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps shadow memory and records of every library it has seen loaded, so
// private memory measures the sanitizer there: it is shown, not compared.
constexpr bool MemoryShowsTheLibrary = false;
#else
constexpr bool MemoryShowsTheLibrary = true;
#endif

// ---- The platform: loading, private memory, handle count ----

#if defined(_WIN32)
using LibraryHandle = HMODULE;

LibraryHandle OpenLibrary(const fs::path& path) { return LoadLibraryA(path.string().c_str()); }

void* Symbol(LibraryHandle library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(library, name));
}

bool CloseLibrary(LibraryHandle library) { return FreeLibrary(library) != 0; }

std::string LoadError() { return "error " + std::to_string(GetLastError()); }

// The commit charge: the private memory the system has committed to the process. Wine fills
// this field, not PrivateUsage.
int64_t PrivateBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return static_cast<int64_t>(counters.PagefileUsage);
}

// Wine answers 0 handles to GetProcessHandleCount. There, the handles are counted by asking
// for the flags of every handle value in turn: handle values are multiples of 4 handed out
// lowest first, so a long run of values without a handle ends the table.
int64_t HandleCount() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
    constexpr uintptr_t EmptyRun = 4 * 1024;
    int64_t found = 0;
    for (uintptr_t value = 4, lastFound = 0; value - lastFound <= EmptyRun; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++found;
            lastFound = value;
        }
    }
    return found;
}
#else
using LibraryHandle = void*;

LibraryHandle OpenLibrary(const fs::path& path) {
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* Symbol(LibraryHandle library, const char* name) { return dlsym(library, name); }

bool CloseLibrary(LibraryHandle library) { return dlclose(library) == 0; }

std::string LoadError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}

// Private_Dirty of every mapping, from the kernel's summary: what this process
// wrote and holds alone. Private_Clean is left out: it counts file pages (the
// program, libc) that turn private or shared as other processes map or unmap
// the same files, and so moves with whatever else the machine runs.
int64_t PrivateBytes() {
    std::ifstream in("/proc/self/smaps_rollup");
    std::string key;
    int64_t kib = 0;
    int64_t total = 0;
    bool found = false;
    while (in >> key) {
        if (key == "Private_Dirty:") {
            if (!(in >> kib)) return -1;
            total += kib;
            found = true;
        }
        in.ignore(1 << 20, '\n');
    }
    return found ? total * 1024 : -1;
}

int64_t HandleCount() {
    std::error_code error;
    int64_t count = 0;
    for (fs::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error)) {
        ++count;
    }
    return error ? -1 : count;
}
#endif

// ---- One loaded copy of the library ----

struct Plugin {
    LibraryHandle library = nullptr;
    void(ATS_CALL* Load)(void) = nullptr;
    void(ATS_CALL* Dispose)(void) = nullptr;
    void(ATS_CALL* SetVehicleSpec)(VehicleSpec) = nullptr;
    void(ATS_CALL* Initialize)(int32_t) = nullptr;
    HandleCommand(ATS_CALL* Elapse)(VehicleState, int32_t*, int32_t*) = nullptr;
    void(ATS_CALL* SetBeaconData)(BeaconData) = nullptr;
};

template <typename Fn>
bool Bind(LibraryHandle library, Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(Symbol(library, name));
    return fn != nullptr;
}

// Loads the library at `path`; reports why it failed, with `what` naming the attempt.
bool OpenPlugin(const fs::path& path, const std::string& what, Plugin& plugin) {
    plugin = Plugin{};
    plugin.library = OpenLibrary(path);
    if (plugin.library == nullptr) {
        std::fprintf(stderr, "FAIL: %s: loading %s: %s\n", what.c_str(), path.string().c_str(),
                     LoadError().c_str());
        return false;
    }
    const bool bound = Bind(plugin.library, plugin.Load, "Load") &&
                       Bind(plugin.library, plugin.Dispose, "Dispose") &&
                       Bind(plugin.library, plugin.SetVehicleSpec, "SetVehicleSpec") &&
                       Bind(plugin.library, plugin.Initialize, "Initialize") &&
                       Bind(plugin.library, plugin.Elapse, "Elapse") &&
                       Bind(plugin.library, plugin.SetBeaconData, "SetBeaconData");
    if (!bound) std::fprintf(stderr, "FAIL: %s: an entry point is missing\n", what.c_str());
    return bound;
}

bool ClosePlugin(Plugin& plugin, const std::string& what) {
    const bool closed = CloseLibrary(plugin.library);
    if (!closed)
        std::fprintf(stderr, "FAIL: %s: unloading: %s\n", what.c_str(), LoadError().c_str());
    plugin = Plugin{};
    return closed;
}

// FNV-1a over the bytes of whatever a frame returned and wrote.
class Digest {
  public:
    void Add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) value_ = (value_ ^ bytes[i]) * 0x100000001B3ULL;
    }
    uint64_t Value() const { return value_; }

  private:
    uint64_t value_ = 0xCBF29CE484222325ULL;
};

// The host's start: Load, the vehicle, Initialize; then a Ps beacon, so that the frames compute
// a pattern and move the bars.
void StartPlugin(const Plugin& plugin) {
    plugin.Load();
    plugin.SetVehicleSpec(VehicleSpec{8, 5, 2, 4, 10});
    plugin.Initialize(0);
    plugin.SetBeaconData(BeaconData{2, 0, 0.0f, 300});
}

// One frame at 80 km/h; adds its results to `digest`.
void DriveFrame(const Plugin& plugin, int frame, Digest& digest) {
    int32_t panel[ATS_PANEL_SLOTS] = {};
    int32_t sound[ATS_SOUND_SLOTS] = {};
    VehicleState state{};
    state.Location = 100.0 + 2.2 * frame;
    state.TrainSpeed = 80.0f;
    state.Time = 36000000 + 100 * frame;
    const HandleCommand command = plugin.Elapse(state, panel, sound);
    digest.Add(&command, sizeof command);
    digest.Add(panel, sizeof panel);
    digest.Add(sound, sizeof sound);
}

constexpr int FramesPerLoad = 4;

bool SameDigest(uint64_t expected, uint64_t actual, const std::string& what) {
    if (expected == actual) return true;
    std::fprintf(stderr,
                 "FAIL: %s computed other frames than the first load (%016" PRIx64 " != %016" PRIx64
                 ")\n",
                 what.c_str(), actual, expected);
    return false;
}

struct Usage {
    int64_t privateBytes;
    int64_t handles;
};

Usage Measure() { return Usage{PrivateBytes(), HandleCount()}; }

// Compares the handle count at two points, and the private memory too when `compareMemory`;
// prints both either way.
bool Unchanged(const Usage& before, const char* beforeName, const Usage& after,
               const char* afterName, bool compareMemory) {
    std::printf("private memory: %" PRId64 " KiB %s, %" PRId64 " KiB %s (%+" PRId64 " KiB)\n",
                before.privateBytes / 1024, beforeName, after.privateBytes / 1024, afterName,
                (after.privateBytes - before.privateBytes) / 1024);
    std::printf("handles: %" PRId64 " %s, %" PRId64 " %s\n", before.handles, beforeName,
                after.handles, afterName);
    bool ok = true;
    if (before.privateBytes < 0 || before.handles < 0) {
        std::fprintf(stderr, "FAIL: this system does not report memory or handle counts\n");
        ok = false;
    }
    if (compareMemory && after.privateBytes - before.privateBytes > MemoryTolerance) {
        std::fprintf(stderr, "FAIL: private memory grew by more than %" PRId64 " KiB\n",
                     MemoryTolerance / 1024);
        ok = false;
    }
    if (after.handles != before.handles) {
        std::fprintf(stderr, "FAIL: the handle count changed\n");
        ok = false;
    }
    return ok;
}

// ---- The two runs ----

// The copy every load uses, in a folder of its own, so that its settings file lands there.
fs::path PrepareCopy(const fs::path& library, const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    const fs::path copy = folder / (name + library.extension().string());
    // Removed first: MinGW's copy_file refuses to overwrite, whatever the options say.
    fs::remove(copy);
    fs::copy_file(library, copy);
    return copy;
}

// Compares private memory after the cycles with what it was after the first 100 when
// `compareMemory`; the handle count and the frames are always checked.
bool RunCycles(const fs::path& library, const fs::path& work, int count, bool compareMemory) {
    const fs::path path = PrepareCopy(library, work / "cycles", "ats");
    constexpr int Settle = 100;
    Usage settled{};
    uint64_t first = 0;
    for (int cycle = 1; cycle <= count; ++cycle) {
        const std::string what = "cycle " + std::to_string(cycle);
        Plugin plugin;
        if (!OpenPlugin(path, what, plugin)) return false;
        StartPlugin(plugin);
        Digest digest;
        for (int frame = 0; frame < FramesPerLoad; ++frame) DriveFrame(plugin, frame, digest);
        plugin.Dispose();
        if (!ClosePlugin(plugin, what)) return false;
        if (cycle == 1) first = digest.Value();
        if (!SameDigest(first, digest.Value(), what)) return false;
        if (cycle == Settle) settled = Measure();
    }
    std::printf("%d load/drive/unload cycles\n", count);
    if (count < Settle) return true;
    return Unchanged(settled, "after cycle 100", Measure(), "after the last", compareMemory);
}

// Loads every copy, drives all of them frame by frame in turn, unloads them all.
bool LoadSideBySide(const std::vector<fs::path>& paths, uint64_t& expected) {
    std::vector<Plugin> plugins(paths.size());
    std::vector<Digest> digests(paths.size());
    bool ok = true;
    std::size_t loaded = 0;
    for (; loaded < paths.size(); ++loaded) {
        if (!OpenPlugin(paths[loaded], "copy " + std::to_string(loaded), plugins[loaded])) {
            ok = false;
            break;
        }
        StartPlugin(plugins[loaded]);
    }
    for (int frame = 0; ok && frame < FramesPerLoad; ++frame) {
        for (std::size_t i = 0; i < loaded; ++i) DriveFrame(plugins[i], frame, digests[i]);
    }
    for (std::size_t i = 0; i < loaded; ++i) {
        const std::string what = "copy " + std::to_string(i);
        if (ok) {
            if (expected == 0) expected = digests[i].Value();
            ok = SameDigest(expected, digests[i].Value(), what);
        }
        plugins[i].Dispose();
        ok = ClosePlugin(plugins[i], what) && ok;
    }
    return ok;
}

bool RunCopies(const fs::path& library, const fs::path& work, int count) {
    // The first copy, loaded and unloaded once, writes its settings file; every other copy gets
    // one like it, as an author's copies would. That first load also lets the system set up
    // what it keeps for the whole process once a library has been loaded.
    const fs::path folder = work / "copies";
    std::vector<fs::path> paths{PrepareCopy(library, folder, "ats-0")};
    Plugin plugin;
    if (!OpenPlugin(paths[0], "the first copy", plugin) || !ClosePlugin(plugin, "the first copy")) {
        return false;
    }
    fs::path settings = paths[0];
    settings.replace_extension(".ini");
    for (int i = 1; i < count; ++i) {
        paths.push_back(PrepareCopy(library, folder, "ats-" + std::to_string(i)));
        fs::path copySettings = paths.back();
        copySettings.replace_extension(".ini");
        fs::remove(copySettings);
        fs::copy_file(settings, copySettings);
    }
    const Usage before = Measure();
    uint64_t expected = 0;
    bool ok = LoadSideBySide(paths, expected);
    if (ok) {
        std::printf("%d copies loaded side by side, driven and unloaded\n", count);
        // The system keeps the heap that held its records of so many loaded libraries, for
        // reuse: memory is shown, not compared here; the reload cycles compare it.
        ok = Unchanged(before, "before loading", Measure(), "after unloading", false);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Unbuffered, so that the figures and the failures come out in order.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string mode = argc > 1 ? argv[1] : "";
    const int count = argc > 4 ? std::atoi(argv[4]) : 0;
    const bool memoryShown = argc == 6 && std::strcmp(argv[5], "--memory-shown") == 0;
    if ((argc != 5 && !memoryShown) || (mode != "cycles" && mode != "copies") || count <= 0) {
        std::fprintf(stderr,
                     "usage: %s cycles|copies <library> <work-folder> <count> [--memory-shown]\n",
                     argv[0]);
        return 2;
    }
    try {
        const bool ok = mode == "cycles" ? RunCycles(argv[2], argv[3], count,
                                                     MemoryShowsTheLibrary && !memoryShown)
                                         : RunCopies(argv[2], argv[3], count);
        return ok ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "FAIL: %s\n", error.what());
        return 1;
    }
}
