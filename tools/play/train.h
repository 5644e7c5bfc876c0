// The train model: how the train moves under a handle command between two frames.
#pragma once

#include "abi/ats_api.h"
#include "scenario/scenario.h"

namespace ats::run {

// The train between two frames.
struct TrainState {
    double position = 0.0;  // m
    double speed = 0.0;     // km/h, negative while running backwards
};

// The train model. Over `dtSeconds` the command acts as follows:
//   - brake at the emergency position or above: the speed falls towards 0 by
//     emergencyDeceleration; a service position n (1..brakeNotches) by
//     deceleration[n-1]; a brake position wins over power;
//   - otherwise power n > 0 with the reverser at 1 or -1: the speed grows by
//     acceleration[n-1] in the reverser's direction, up to topSpeed either way
//     (a train rolling against the reverser is slowed, then driven back);
//   - otherwise (no power, or the reverser at 0): the speed falls towards 0
//     by coastDeceleration.
// Braking and coasting never reverse the train. The position advances by the
// mean of the two speeds, or exactly to the stopping point when the train
// stops within the frame. Positions below 0 and power above the highest
// position are taken as 0 and the highest.
TrainState MoveTrain(const Vehicle& v, TrainState t, const HandleCommand& cmd, double dtSeconds);

// Whether a move from `from` to `to` passes `point`: forwards when
// from < point <= to, backwards when to < point <= from.
bool Passes(double from, double to, double point);

}  // namespace ats::run
