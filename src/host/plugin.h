// The plug-in's behaviour behind each entry point, as free functions over a
// PluginState and a Settings. The exported entry points (entry_points.cpp)
// only hand the process-wide instances to these.
#pragma once

#include <cstdint>

#include "abi/ats_api.h"
#include "settings/settings.h"
#include "state/plugin_state.h"

namespace ats {

void OnSetVehicleSpec(PluginState& s, const Settings& cfg, const VehicleSpec& vehicleSpec);
void OnInitialize(PluginState& s, const Settings& cfg);
void OnSetPower(PluginState& s, const Settings& cfg, int32_t notch);
void OnSetBrake(PluginState& s, const Settings& cfg, int32_t notch);
void OnSetReverser(PluginState& s, const Settings& cfg, int32_t position);
void OnHornBlow(PluginState& s, const Settings& cfg);
void OnKeyDown(PluginState& s, const Settings& cfg, int32_t key);
void OnKeyUp(PluginState& s, int32_t key);
void OnDoorOpen(PluginState& s);
void OnDoorClose(PluginState& s);
// Hands the beacon to the enabled functions. False when it reaches none of
// them because the latest frame stood still.
bool OnBeacon(PluginState& s, const Settings& cfg, const BeaconData& beacon);

// One frame: clock and speed, distance, handle command with its interlocks,
// the Ps, Sn and EB sections, the Ps status, the outputs. `panel` and `sound`
// must hold at least ATS_PANEL_SLOTS and ATS_SOUND_SLOTS slots.
HandleCommand RunFrame(PluginState& s, const Settings& cfg, const VehicleState& vs, int32_t* panel,
                       int32_t* sound);

// The metres run in a frame, in single precision as the host computes it.
double FrameDistance(float trainSpeed, int32_t frameDelta);

// Writes the lamp, bar and sound slots of every enabled function.
void WriteOutputs(const PluginState& s, const Settings& cfg, int32_t now, int32_t* panel,
                  int32_t* sound);

// A speed as a bar of 0 to BarFullNumber units.
int32_t BarValue(const Settings& cfg, double speed);

}  // namespace ats
