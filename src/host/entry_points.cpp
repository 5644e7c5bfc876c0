// The sixteen entry points the host resolves by name. Each hands the
// process-wide state to the function that owns the behaviour.
#include "abi/ats_api.h"
#include "host/globals.h"
#include "host/logged.h"
#include "host/plugin.h"

namespace ats {

// Constant-initialised: both are ready before any code of the library runs.
constinit PluginState g_state{};
constinit Settings g_settings{};
constinit DiagLog g_log{};

}  // namespace ats

using ats::g_log;
using ats::g_settings;
using ats::g_state;

extern "C" {

ATS_ENTRY(int32_t) GetPluginVersion(void) { return ATS_INTERFACE_VERSION; }

ATS_ENTRY(void) Load(void) {}

ATS_ENTRY(void) Dispose(void) {}

// While the diagnostics log is on, the handlers below run through their
// logged forms (host/logged.h), which do the same and then say what it did.

ATS_ENTRY(void) SetVehicleSpec(VehicleSpec vehicleSpec) {
    if (g_log.on) [[unlikely]] {
        return ats::LoggedSetVehicleSpec(g_log, g_state, g_settings, vehicleSpec);
    }
    ats::OnSetVehicleSpec(g_state, g_settings, vehicleSpec);
}

ATS_ENTRY(void) Initialize(int32_t /*mode*/) {
    if (g_log.on) [[unlikely]]
        return ats::LoggedInitialize(g_log, g_state, g_settings);
    ats::OnInitialize(g_state, g_settings);
}

ATS_ENTRY(HandleCommand) Elapse(VehicleState state, int32_t* panel, int32_t* sound) {
    if (g_log.on) [[unlikely]] {
        return ats::LoggedFrame(g_log, g_state, g_settings, state, panel, sound);
    }
    return ats::RunFrame(g_state, g_settings, state, panel, sound);
}

ATS_ENTRY(void) SetPower(int32_t notch) { ats::OnSetPower(g_state, g_settings, notch); }

ATS_ENTRY(void) SetBrake(int32_t notch) { ats::OnSetBrake(g_state, g_settings, notch); }

ATS_ENTRY(void) SetReverser(int32_t position) { ats::OnSetReverser(g_state, g_settings, position); }

ATS_ENTRY(void) KeyDown(int32_t key) {
    if (g_log.on) [[unlikely]]
        return ats::LoggedKeyDown(g_log, g_state, g_settings, key);
    ats::OnKeyDown(g_state, g_settings, key);
}

ATS_ENTRY(void) KeyUp(int32_t key) { ats::OnKeyUp(g_state, key); }

ATS_ENTRY(void) HornBlow(int32_t /*horn*/) { ats::OnHornBlow(g_state, g_settings); }

ATS_ENTRY(void) DoorOpen(void) { ats::OnDoorOpen(g_state); }

ATS_ENTRY(void) DoorClose(void) { ats::OnDoorClose(g_state); }

ATS_ENTRY(void) SetSignal(int32_t /*signal*/) {}

ATS_ENTRY(void) SetBeaconData(BeaconData beacon) {
    if (g_log.on) [[unlikely]]
        return ats::LoggedBeacon(g_log, g_state, g_settings, beacon);
    ats::OnBeacon(g_state, g_settings, beacon);
}

}  // extern "C"
