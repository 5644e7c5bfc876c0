// The diagnostics log's events: what the entry points' handlers did and why,
// in a vehicle author's words, from the state before and after each. The
// handlers' logged forms (host/logged.h) call these only while the log is on.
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

// What a call did, said once its handler has run on the state: `after` is
// the state the handler left, `before` a copy of the state it found.
void LogVehicleSpec(DiagLog& log, const PluginState& after, const VehicleSpec& vehicleSpec);
void LogInitialize(DiagLog& log, const PluginState& after, const Settings& cfg);
void LogKeyDown(DiagLog& log, const PluginState& before, const PluginState& after, int32_t key);
// `reached`: what the beacon handler answered, whether the beacon reached the
// functions at all.
void LogBeacon(DiagLog& log, const PluginState& before, const PluginState& after,
               const Settings& cfg, const BeaconData& beacon, bool reached);
// A frame, from the command it returned and the slots it wrote; flushes the
// lines of the frame and of the calls since the last one.
void LogFrame(DiagLog& log, const PluginState& before, const PluginState& after,
              const Settings& cfg, const VehicleState& vs, const HandleCommand& cmd,
              const int32_t* panel, const int32_t* sound);

}  // namespace ats
