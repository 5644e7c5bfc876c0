// The plug-in's own distances and speeds that a protecting layout is built from, read from the
// Ps code itself by feeding its decoder beacons, never copied into the runner.
#pragma once

#include <cstdint>
#include <optional>

#include "settings/settings.h"

namespace ats::run {

// The beacon types and codes a protecting layout is written with, as the
// plug-in's decoder reads them.
inline constexpr int32_t TypeAlarm = 0;  // Sn alarm point (parameter 0); otherwise a gradient
inline constexpr int32_t TypeStop = 11;
inline constexpr int32_t TypePair = 12;
inline constexpr int32_t TypeClear = 13;
inline constexpr int32_t TypeCode = 14;
inline constexpr int32_t TypeCoded = 70;
inline constexpr int32_t CodeLimits = 90;    // limit codes follow
inline constexpr int32_t CodeSetB = 95;      // stop, clear and pair beacons act on set B
inline constexpr int32_t CodeStation = 108;  // the short stage; gradients of set A
// By limit row (slot pair): the direct limit type and the coded beacon's parameter.
inline constexpr int32_t DirectType[4] = {15, 16, 17, 18};
inline constexpr int32_t CodedParameter[4] = {95, 85, 80, 90};

// The figures of the Ps supervision with one vehicle's settings.
struct PsFigures {
    double firstStage = 0.0;    // m from a stop beacon to its stop point
    double shortStage = 0.0;    // m, a stop beacon inside a 108 window (second stage at once)
    double limitAhead = 0.0;    // m from a limit beacon to its limit point
    double window = 0.0;        // m a code window and a pair window stay open
    double margin = 0.0;        // m the stop curves end short of their stop point
    double deceleration = 0.0;  // km/h per s of the first stage and the limit curves
};

PsFigures ReadPsFigures(const Settings& cfg);

// The second stage's length (m) and deceleration (km/h per s) once a pair
// completes with `gradient` per mille recorded for its set.
struct SecondStage {
    double length = 0.0;
    double deceleration = 0.0;
};
SecondStage SecondStageFor(const Settings& cfg, int32_t gradient);

// Where a coded beacon of `row` (0: type 70 with parameter 95, 1: 85, 2: 80,
// 3: 90) codes `speed` km/h: the middle of its band, in metres after the 90
// code beacon; none when the row has no band for that speed.
std::optional<double> CodedBandMiddle(int32_t row, int32_t speed);

}  // namespace ats::run
