// The process-wide state and settings. Only the exported entry points and
// the library's load-time start-up touch these; everything else takes them
// by reference.
#pragma once

#include "log/diag_log.h"
#include "settings/settings.h"
#include "state/plugin_state.h"

namespace ats {

extern PluginState g_state;
extern Settings g_settings;
// The diagnostics log: off unless its file is beside the library.
extern DiagLog g_log;

}  // namespace ats
