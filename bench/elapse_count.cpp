// Runs N frames through the exported Elapse of a built library, for counting
// instructions with callgrind (--toggle-collect=Elapse): the cost of the
// entry point as the host pays it, the diagnostics log's switch included.
// The library is loaded from a private copy by the shared loader; with "log"
// an empty log file beside the copy switches the diagnostics log on.
//
//   elapse_count <library> <frames> [log]
//
// The train runs at 14 km/h towards a stop pattern and a speed limit loaded
// by beacons, so every frame evaluates curves; nothing is logged per frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "abi/ats_api.h"
#include "loader/plugin_loader.h"

namespace {

// Loads the patterns (a stop beacon, a 90 code and a limit code), then runs
// `frames` frames; prints a sum of the commands so that no call is dropped.
int Drive(const ats::loader::PluginLibrary& lib, long frames) {
    VehicleSpec vehicleSpec{};
    vehicleSpec.BrakeNotchCount = 8;
    vehicleSpec.ConfirmNotch = 1;
    lib.SetVehicleSpec(vehicleSpec);
    lib.Initialize(0);
    lib.SetBrake(2);
    int32_t panel[ATS_PANEL_SLOTS] = {};
    int32_t sound[ATS_SOUND_SLOTS] = {};
    VehicleState vs{};
    vs.TrainSpeed = 14.0f;
    vs.Time = 36'000'000;
    int64_t sum = 0;
    auto step = [&] {
        vs.Time += 20;
        const HandleCommand cmd = lib.Elapse(vs, panel, sound);
        sum += cmd.Brake + cmd.Power;
    };
    for (int i = 0; i < 10; ++i) step();
    lib.SetBeaconData(BeaconData{11, 0, 0.0f, 0});
    lib.SetBeaconData(BeaconData{14, 0, 0.0f, 90});
    for (int i = 0; i < 10; ++i) step();
    lib.SetBeaconData(BeaconData{15, 0, 0.0f, 45});
    for (int i = 0; i < 100; ++i) step();
    for (long i = 0; i < frames; ++i) step();
    std::printf("%lld\n", static_cast<long long>(sum));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <library> <frames> [log]\n", argv[0]);
        return 2;
    }
    const long frames = std::strtol(argv[2], nullptr, 10);
    const bool log = argc > 3 && std::strcmp(argv[3], "log") == 0;
    ats::loader::LoadOptions options;
    options.folderPrefix = "ats-elapse-";
    options.fileName = "libats.so";
    if (log) {
        options.prepare = [](const std::filesystem::path& folder) {
            std::ofstream(folder / "libats.log");
        };
    }
    try {
        const ats::loader::PluginLibrary lib(argv[1], options);
        return Drive(lib, frames);
    } catch (const ats::loader::LoadError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
