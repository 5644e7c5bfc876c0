// A stand-in plug-in for the runner's tests. It passes the driver's handles
// through unchanged and shows what the host told it in the panel slots the
// runner follows, so a test reads the host's calls back from the frames:
//   panel 0   beacons reported since the previous frame
//   panel 1   type of the latest beacon
//   panel 10  parameter of the latest beacon
//   panel 11  latest key down (-1: none), panel 12 keys held down
//   panel 13  1 while the doors are closed
//   panel 14  PsMaxspeed read from the settings file beside the library
//             (-1: no file), panel 15 1 if "./ATS.ini" existed at load
//   panel 16  number of Elapse calls so far
//   panel 18  the frame's speed in km/h, truncated
//   panel 19  clock advance since the previous frame, ms
// Built with FAKE_WITHOUT_BEACONS it lacks SetBeaconData.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "abi/ats_api.h"

namespace {

struct Fake {
    int32_t beacons = 0, type = 0, parameter = 0, lastKey = -1, held = 0, doorsClosed = 0;
    int32_t maxSpeedSetting = -1, atsIniSeen = 0, frames = 0, lastTime = 0;
    int32_t brake = 0, power = 0, reverser = 0;
} g;

// Reads PsMaxspeed from the .ini beside this library, as the real one does.
__attribute__((constructor)) void Loaded() {
    if (std::FILE* ini = std::fopen("./ATS.ini", "r")) {
        g.atsIniSeen = 1;
        std::fclose(ini);
    }
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Loaded), &info) == 0 || info.dli_fname == nullptr) return;
    std::string path = info.dli_fname;
    path = path.substr(0, path.rfind('.')) + ".ini";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "PsMaxspeed       =", 18) == 0)
            g.maxSpeedSetting = std::atoi(line + 18);
    }
    std::fclose(f);
}

}  // namespace

extern "C" {

ATS_ENTRY(int32_t) GetPluginVersion(void) { return ATS_INTERFACE_VERSION; }
ATS_ENTRY(void) Load(void) {}
ATS_ENTRY(void) Dispose(void) {}
ATS_ENTRY(void) SetVehicleSpec(VehicleSpec) {}
ATS_ENTRY(void) Initialize(int32_t) {}
ATS_ENTRY(HandleCommand) Elapse(VehicleState state, int32_t* panel, int32_t* sound) {
    (void)sound;
    panel[0] = g.beacons;
    panel[1] = g.type;
    panel[10] = g.parameter;
    panel[11] = g.lastKey;
    panel[12] = g.held;
    panel[13] = g.doorsClosed;
    panel[14] = g.maxSpeedSetting;
    panel[15] = g.atsIniSeen;
    panel[16] = ++g.frames;
    panel[18] = static_cast<int32_t>(state.TrainSpeed);
    panel[19] = state.Time - g.lastTime;
    g.lastTime = state.Time;
    g.beacons = 0;
    return HandleCommand{g.brake, g.power, g.reverser, 0};
}
ATS_ENTRY(void) SetPower(int32_t notch) { g.power = notch; }
ATS_ENTRY(void) SetBrake(int32_t notch) { g.brake = notch; }
ATS_ENTRY(void) SetReverser(int32_t position) { g.reverser = position; }
ATS_ENTRY(void) KeyDown(int32_t key) {
    g.lastKey = key;
    ++g.held;
}
ATS_ENTRY(void) KeyUp(int32_t) { --g.held; }
ATS_ENTRY(void) HornBlow(int32_t) {}
ATS_ENTRY(void) DoorOpen(void) { g.doorsClosed = 0; }
ATS_ENTRY(void) DoorClose(void) { g.doorsClosed = 1; }
ATS_ENTRY(void) SetSignal(int32_t) {}
#ifndef FAKE_WITHOUT_BEACONS
ATS_ENTRY(void) SetBeaconData(BeaconData beacon) {
    ++g.beacons;
    g.type = beacon.Type;
    g.parameter = beacon.Parameter;
}
#endif

}  // extern "C"
