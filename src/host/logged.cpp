// The logged forms of the handlers: the handler runs unchanged, then the log
// puts the difference between the state before and after it into words.
#include "host/logged.h"

#include "host/plugin.h"
#include "log/log_events.h"

namespace ats {

void LoggedSetVehicleSpec(DiagLog& log, PluginState& s, const Settings& cfg,
                          const VehicleSpec& vehicleSpec) {
    OnSetVehicleSpec(s, cfg, vehicleSpec);
    LogVehicleSpec(log, s, vehicleSpec);
}

void LoggedInitialize(DiagLog& log, PluginState& s, const Settings& cfg) {
    OnInitialize(s, cfg);
    LogInitialize(log, s, cfg);
}

void LoggedKeyDown(DiagLog& log, PluginState& s, const Settings& cfg, int32_t key) {
    const PluginState before = s;
    OnKeyDown(s, cfg, key);
    LogKeyDown(log, before, s, key);
}

void LoggedBeacon(DiagLog& log, PluginState& s, const Settings& cfg, const BeaconData& beacon) {
    const PluginState before = s;
    const bool reached = OnBeacon(s, cfg, beacon);
    LogBeacon(log, before, s, cfg, beacon, reached);
}

HandleCommand LoggedFrame(DiagLog& log, PluginState& s, const Settings& cfg, const VehicleState& vs,
                          int32_t* panel, int32_t* sound) {
    const PluginState before = s;
    const HandleCommand cmd = RunFrame(s, cfg, vs, panel, sound);
    LogFrame(log, before, s, cfg, vs, cmd, panel, sound);
    return cmd;
}

}  // namespace ats
