// Ps pattern supervision: braking curves towards stop points and speed
// limits, loaded from beacons and evaluated every frame.
#pragma once

#include <cstdint>

#include "settings/settings.h"
#include "state/plugin_state.h"

namespace ats {

// ---- Life cycle (ps_lifecycle.cpp) ----

// Zeroes the pattern data (stop distances, slow zone, limit slots, caps,
// gradients, code and pair windows except Window50, WindowCode, PsBrake).
void ClearPatternData(PluginState& s);

// The Ps block of Initialize; called only while PsEnabled is non-zero.
void PsReset(PluginState& s, const Settings& cfg);

// Latches PsBrake when the train rolls against the reverser at more than
// 7 km/h. Runs every frame whatever PsEnabled holds.
void PsReverseInterlock(PluginState& s, float trainSpeed);

// The Ps section of the frame cycle; called only while PsEnabled is non-zero.
// `panel` is the host's array (slots 2, 4, 6 and 53 are read).
void PsSection(PluginState& s, const Settings& cfg, int32_t now, double frameDistance,
               const int32_t* panel);

// PsActive follows PsFault while the function is powered. Runs every frame.
void PsStatusUpdate(PluginState& s);

// Reset key, Ps side: releases PsBrake at standstill in the emergency position.
void PsResetKey(PluginState& s);

// ---- Speed-limit codes (ps_limits.cpp) ----

// Speeds for which a coded beacon stands, by row (slot pair) and distance band.
inline constexpr int32_t DistanceLimitTable[4][8] = {
    {35, 45, 50, 55, 60, 65, 70, 0},
    {50, 60, 70, 80, 90, 100, 110, 0},
    {45, 55, 65, 75, 85, 95, 105, 0},
    {35, 40, 45, 50, 55, 60, 65, 0},
};

int32_t LookupDistanceLimit(const PluginState& s, double distance, int32_t row);
void ApplyLimitCode(PluginState& s, int32_t pair, int32_t speed);

// ---- Beacon decoder (ps_decoder.cpp) ----

double StopDistanceForGradient(int32_t gradient);
void DecodePsBeacon(PluginState& s, const Settings& cfg, int32_t type, int32_t signal,
                    int32_t parameter);

// ---- Pattern evaluation (ps_patterns.cpp) ----

double StopPatternSpeed(const PluginState& s, const Settings& cfg, double distance, int32_t floor,
                        double deceleration);
double LimitPatternSpeed(const PluginState& s, double distance, int32_t target);
void EvaluatePsPatterns(PluginState& s, const Settings& cfg, double distance);

}  // namespace ats
