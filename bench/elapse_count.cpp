// Runs N frames through the exported Elapse of a built library, for counting
// instructions with callgrind (--toggle-collect=Elapse): the cost of the
// entry point as the host pays it, the diagnostics log's switch included.
// The library is loaded from a private copy; with "log" an empty log file
// beside the copy switches the diagnostics log on.
//
//   elapse_count <library> <frames> [log]
//
// The train runs at 14 km/h towards a stop pattern and a speed limit loaded
// by beacons, so every frame evaluates curves; nothing is logged per frame.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/ats_api.h"

namespace {

template <typename Fn>
Fn Find(void* lib, const char* name) {
    void* sym = dlsym(lib, name);
    if (sym == nullptr) {
        std::fprintf(stderr, "missing %s\n", name);
        std::exit(1);
    }
    return reinterpret_cast<Fn>(sym);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <library> <frames> [log]\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const long frames = std::strtol(argv[2], nullptr, 10);
    const bool log = argc > 3 && std::strcmp(argv[3], "log") == 0;
    std::string dir = (fs::temp_directory_path() / "ats-elapse-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return 1;
    const fs::path copy = fs::path(dir) / "libats.so";
    fs::copy_file(argv[1], copy);
    if (log) std::ofstream(fs::path(dir) / "libats.log");
    void* lib = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return 1;

    auto setVehicleSpec = Find<void (*)(VehicleSpec)>(lib, "SetVehicleSpec");
    auto initialize = Find<void (*)(int32_t)>(lib, "Initialize");
    auto elapse = Find<HandleCommand (*)(VehicleState, int32_t*, int32_t*)>(lib, "Elapse");
    auto setBrake = Find<void (*)(int32_t)>(lib, "SetBrake");
    auto beacon = Find<void (*)(BeaconData)>(lib, "SetBeaconData");

    VehicleSpec vehicleSpec{};
    vehicleSpec.BrakeNotchCount = 8;
    vehicleSpec.ConfirmNotch = 1;
    setVehicleSpec(vehicleSpec);
    initialize(0);
    setBrake(2);
    int32_t panel[ATS_PANEL_SLOTS] = {};
    int32_t sound[ATS_SOUND_SLOTS] = {};
    VehicleState vs{};
    vs.TrainSpeed = 14.0f;
    vs.Time = 36'000'000;
    int64_t sum = 0;
    // Loads the patterns: a stop beacon, a 90 code and a limit code.
    auto step = [&] {
        vs.Time += 20;
        const HandleCommand cmd = elapse(vs, panel, sound);
        sum += cmd.Brake + cmd.Power;
    };
    for (int i = 0; i < 10; ++i) step();
    beacon(BeaconData{11, 0, 0.0f, 0});
    beacon(BeaconData{14, 0, 0.0f, 90});
    for (int i = 0; i < 10; ++i) step();
    beacon(BeaconData{15, 0, 0.0f, 45});
    for (int i = 0; i < 100; ++i) step();
    for (long i = 0; i < frames; ++i) step();
    std::printf("%lld\n", static_cast<long long>(sum));
    dlclose(lib);
    fs::remove_all(dir);
    return 0;
}
