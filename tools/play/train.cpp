// The train model: speed and position under the handle command over one frame.
#include "play/train.h"

#include <algorithm>
#include <cmath>

namespace ats::run {

// A point exactly at `from` is not passed and one exactly at `to` is, so a point is counted in
// only one of two consecutive moves; a move of zero length passes nothing.
bool Passes(double from, double to, double point) {
    return (from < point && point <= to) || (to < point && point <= from);
}

TrainState MoveTrain(const Vehicle& v, TrainState t, const HandleCommand& cmd, double dt) {
    const int32_t brake = std::max(cmd.Brake, 0);
    const int32_t power = std::min(std::max(cmd.Power, 0), v.powerNotches);
    double decel = 0.0;
    double accel = 0.0;
    bool driven = false;
    // Brake positions count from 1, so service position 3 reads deceleration[2].
    if (brake >= v.EmergencyNotch()) {
        decel = v.emergencyDeceleration;
    } else if (brake > 0) {
        decel = v.deceleration[static_cast<size_t>(brake - 1)];
    } else if (power > 0 && cmd.Reverser != 0) {
        driven = true;
        accel = v.acceleration[static_cast<size_t>(power - 1)] * (cmd.Reverser > 0 ? 1.0 : -1.0);
    } else {
        decel = v.coastDeceleration;
    }

    if (driven) {
        const double next = std::clamp(t.speed + accel * dt, -v.topSpeed, v.topSpeed);
        // Speed is in km/h and position in m, hence the division by 3.6: going from 36 to 54 km/h
        // over 1 s covers 45 / 3.6 = 12.5 m.
        t.position += (t.speed + next) / 2.0 * dt / 3.6;
        t.speed = next;
        return t;
    }
    if (t.speed == 0.0) return t;
    const double loss = decel * dt;
    if (std::fabs(t.speed) <= loss) {
        // Speed 10 km/h at a deceleration of 4 km/h per s stops after 2.5 s, having gone 5 × 2.5 /
        // 3.6 ≈ 3.5 m.
        const double stopTime = std::fabs(t.speed) / decel;
        t.position += t.speed / 2.0 * stopTime / 3.6;
        t.speed = 0.0;
        return t;
    }
    const double next = t.speed > 0.0 ? t.speed - loss : t.speed + loss;
    t.position += (t.speed + next) / 2.0 * dt / 3.6;
    t.speed = next;
    return t;
}

}  // namespace ats::run
