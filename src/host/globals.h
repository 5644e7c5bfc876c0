// The process-wide state and settings. Only the exported entry points and
// the library's load-time start-up touch these; everything else takes them
// by reference.
#pragma once

#include "settings/settings.h"
#include "state/plugin_state.h"

namespace ats {

extern PluginState g_state;
extern Settings g_settings;

}  // namespace ats
