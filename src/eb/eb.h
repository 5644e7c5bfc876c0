// EB vigilance device: warns and trips when the driver touches no control.
#pragma once

#include <cstdint>

#include "settings/settings.h"
#include "state/plugin_state.h"

namespace ats {

// The EB block of Initialize; called only while EBEnabled is non-zero.
void EbInitialize(PluginState& s, const Settings& cfg);

// The EB section of the frame cycle; called only while EBEnabled is non-zero.
void EbSection(PluginState& s);

// A driver action (handle, reverser, horn, key 2) restarts the count while
// the device is enabled and has not tripped.
void EbDriverAction(PluginState& s, const Settings& cfg);

// Key 3 down, EB side: re-arms the device at standstill in the emergency
// position.
void EbResetKey(PluginState& s);

}  // namespace ats
