// The logged forms of the handlers that the diagnostics log explains: each
// runs the plain handler (host/plugin.h), then hands the state before and
// after it to the log (log/log_events.h). The entry points call these only
// while the log is on.
#pragma once

#include <cstdint>

#include "abi/ats_api.h"
#include "log/diag_log.h"
#include "settings/settings.h"
#include "state/plugin_state.h"

namespace ats {

void LoggedSetVehicleSpec(DiagLog& log, PluginState& s, const Settings& cfg,
                          const VehicleSpec& vehicleSpec);
void LoggedInitialize(DiagLog& log, PluginState& s, const Settings& cfg);
void LoggedKeyDown(DiagLog& log, PluginState& s, const Settings& cfg, int32_t key);
void LoggedBeacon(DiagLog& log, PluginState& s, const Settings& cfg, const BeaconData& beacon);
// Flushes the lines of the frame and of the calls since the last one.
HandleCommand LoggedFrame(DiagLog& log, PluginState& s, const Settings& cfg, const VehicleState& vs,
                          int32_t* panel, int32_t* sound);

}  // namespace ats
