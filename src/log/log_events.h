// The diagnostics log's events: logged forms of the entry points' handlers.
// Each runs the plain handler unchanged and then says, in a vehicle author's
// words, what the call did and why, from the state before and after it. The
// entry points call these only while the log is on.
#pragma once

#include <cstdint>

#include "abi/ats_api.h"
#include "log/diag_log.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "state/plugin_state.h"

namespace ats {

// The load: opens the log beside the library at `libraryPath` when its file
// is there. Call before the settings are read.
void OpenLogBesideLibrary(DiagLog& log, const char* libraryPath);

// The load, once the settings are read: the library, the settings files and
// what each gave, and every key's value with where it came from.
void LogSettingsLoad(DiagLog& log, const Settings& cfg, const char* libraryPath,
                     bool defaultFileRead, const NotificationReport& report);

// A thread-attach re-read of the settings: the keys whose value changed.
// Runs on the new thread, so it writes aside, never into the frame's lines.
void LogSettingsReread(DiagLog& log, const Settings& before, const Settings& after,
                       const NotificationReport& report);

void LoggedSetVehicleSpec(DiagLog& log, PluginState& s, const Settings& cfg,
                          const VehicleSpec& vehicleSpec);
void LoggedInitialize(DiagLog& log, PluginState& s, const Settings& cfg);
void LoggedKeyDown(DiagLog& log, PluginState& s, const Settings& cfg, int32_t key);
void LoggedBeacon(DiagLog& log, PluginState& s, const Settings& cfg, const BeaconData& beacon);
// Flushes the lines of the frame and of the calls since the last one.
HandleCommand LoggedFrame(DiagLog& log, PluginState& s, const Settings& cfg, const VehicleState& vs,
                          int32_t* panel, int32_t* sound);

}  // namespace ats
