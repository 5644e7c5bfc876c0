// Ps pattern supervision: braking curves towards stop points and speed
// limits, loaded from beacons and evaluated every frame.
#pragma once

#include <cstdint>
#include <limits>

#include "settings/settings.h"
#include "state/int32_math.h"
#include "state/plugin_state.h"

namespace ats {

// Magnitude of a gradient in per mille, as a wrapping 32-bit negation:
// every int32 but INT32_MIN gives its absolute value; INT32_MIN, whose
// magnitude has no int32 form, stays INT32_MIN (negative). The decoder's
// "2 or more" and "0 or 1" tests then both fail for it, so such a beacon
// records no gradient; the gradient correction, should it ever find
// INT32_MIN stored, reads it as -2147483648.0 per mille.
constexpr int32_t GradientMagnitude(int32_t gradient) {
    return gradient < 0 ? WrapNeg(gradient) : gradient;
}

// ---- Life cycle (ps_lifecycle.cpp) ----

// Zeroes the pattern data (stop distances, slow zone, limit slots, caps,
// gradients, code and pair windows except Window50, WindowCode, PsBrake).
void ClearPatternData(PluginState& s);

// The function powers up this long after the brake handle has left the
// emergency position.
inline constexpr int32_t PsPowerUpDelayMs = 2700;

// Starts the power-up timer when it is idle. The Ps section and the Sn
// section both start it.
inline void StartPsPowerUpTimer(PluginState& s, int32_t now) {
    if (s.PsPowerUpAt == 0) s.PsPowerUpAt = WrapAdd(now, PsPowerUpDelayMs);
}

// The Ps block of Initialize; called only while PsEnabled is non-zero.
void PsReset(PluginState& s, const Settings& cfg);

// The train runs against the reverser at more than this (km/h) when the
// reverse-running interlock latches PsBrake.
inline constexpr float ReverseRunningLimit = 7.0f;

// True while the train at `trainSpeed` (signed, as the host gives it) runs
// against the reverser faster than ReverseRunningLimit. Single precision on
// purpose: the host's speed is a float and the limit is compared as one.
inline bool RunsAgainstReverser(const PluginState& s, float trainSpeed) {
    return static_cast<float>(s.Reverser) * trainSpeed < -ReverseRunningLimit;
}

// Latches PsBrake while RunsAgainstReverser holds. Runs every frame whatever
// PsEnabled holds.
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

// Length of the code window and of the pair windows, m: a beacon that opens
// one sets its counter to this, and the frames run it down.
inline constexpr double PsWindowLength = 25.0;

// d: metres run since the code window was last opened; keeps growing after
// the window has closed.
inline double CodeDistance(const PluginState& s) { return PsWindowLength - s.CodeWindow; }

inline bool CodeWindowOpen(const PluginState& s) {
    return s.CodeWindow > 0.0 && s.CodeWindow < PsWindowLength;
}

// Second-stage stop distance in metres for a gradient in per mille.
double StopDistanceForGradient(int32_t gradient);

// Turns a beacon into Ps state: stage 1 by type (0, 1, 11 to 18), stage 2 by
// signal (19, 20) for every beacon, stage 3 by type (50, 55, 64, 70).
void DecodePsBeacon(PluginState& s, const Settings& cfg, int32_t type, int32_t signal,
                    int32_t parameter);

// ---- Pattern evaluation (ps_patterns.cpp) ----

// The result of a curve whose square-root argument is negative (or NaN):
// it has no real value and never lowers the permitted speed.
inline constexpr double NoCurve = std::numeric_limits<double>::infinity();

// Permitted speed on the stop curve `distance` metres before a stop point:
// never below `floor`; `floor` alone while the function is not active or the
// point lies within the margin; NoCurve for a negative square-root argument.
double StopPatternSpeed(const PluginState& s, const Settings& cfg, double distance, int32_t floor,
                        double deceleration);
// Permitted speed on the curve towards a limit of `target` km/h `distance`
// metres ahead: `target` past the point, 0 at exactly 0 m or while the
// function is not active, NoCurve for a negative square-root argument.
double LimitPatternSpeed(const PluginState& s, double distance, int32_t target);
// The per-frame evaluation: moves the counters by `distance`, derives
// PatternSpeed and sets the approach, brake and pattern indications.
void EvaluatePsPatterns(PluginState& s, const Settings& cfg, double distance);

// The curves and caps of the evaluation, to name one.
enum class PsCurve : uint8_t {
    None,
    MaxSpeed,  // the maximum speed (with the other-system lift)
    StopA,     // first-stage stop curve, set A
    StopA2,    // second-stage stop curve, set A
    StopB,
    StopB2,
    SlowZone,
    Limit,  // a speed-limit slot
    SpeedCap1,
    SpeedCap2,
};
struct PsCurveRef {
    PsCurve curve = PsCurve::None;
    int slot = -1;  // the limit slot, for PsCurve::Limit
};
// For the diagnostics log, on the state an evaluation has left: the
// permitted speed before the display cap, the curve or cap that set it, and
// the first approach check that holds (None when none does).
struct PsExplanation {
    double permitted = 0.0;
    PsCurveRef binding;
    PsCurveRef approach;
};
PsExplanation ExplainPsPatterns(const PluginState& s, const Settings& cfg);

}  // namespace ats
