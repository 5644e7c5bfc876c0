// Sn alarm: bell, confirmation, chime, self-test and emergency brake.
#pragma once

#include <cstdint>

#include "settings/settings.h"
#include "state/plugin_state.h"

namespace ats {

// ---- Alarm cycle (sn_cycle.cpp) ----

// The Sn block of Initialize; called only while SnEnabled is non-zero.
void SnInitialize(PluginState& s, const Settings& cfg);

// The Sn section of the frame cycle; called only while SnEnabled is non-zero.
// `panel` is the host's array (slots 6 and 53 are read).
void SnSection(PluginState& s, const Settings& cfg, int32_t now, const int32_t* panel);

// Key 0 down: confirms a running alarm when allowed; always marks the key held.
void SnKeyConfirm(PluginState& s);
// Key 1 down: stops the chime.
void SnKeyChimeStop(PluginState& s);
// Key 3 down, Sn side: releases a latched Sn brake at standstill in the
// emergency position.
void SnResetKey(PluginState& s);

// ---- Beacon reactions (sn_beacons.cpp) ----

void SnBeacon(PluginState& s, const Settings& cfg, int32_t type, int32_t signal, int32_t parameter);

// For the diagnostics log, on the state before SnBeacon: why the beacon
// reactions leave this beacon alone, in words, or nullptr when a rule acts.
const char* SnBeaconHeldBack(const PluginState& s, int32_t type, int32_t signal, int32_t parameter);

}  // namespace ats
