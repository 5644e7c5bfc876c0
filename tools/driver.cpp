// The automatic driver: its decision before each frame, from the previous frame's outputs.
#include "driver.h"

#include <algorithm>
#include <cmath>

namespace ats::run {

namespace {

constexpr int32_t ConfirmKey = 0;
constexpr int32_t ChimeStopKey = 1;
constexpr int32_t ResetKey = 3;

// `now` plus `seconds`, rounded to the millisecond, at most the clock's end.
int32_t After(int32_t now, double seconds) {
    return static_cast<int32_t>(
        std::min<int64_t>(int64_t{now} + std::llround(seconds * 1000.0), INT32_MAX));
}

}  // namespace

AutoDriver::AutoDriver(const Driver& driver, const Vehicle& vehicle, DriverTargets targets)
    : d_(driver),
      v_(vehicle),
      targets_(std::move(targets)),
      targetSpeed_(driver.targetSpeed),
      inattentive_(driver.inattentive) {}

// The line's limit at `position` (0: none).
double AutoDriver::LimitAt(double position) const {
    double limit = 0.0;
    for (const LineLimit& l : targets_.limits) {
        if (l.position > position) break;
        limit = l.speed;
    }
    return limit;
}

// The lowest limit anywhere along the train, and ahead of it the speed from
// which the driver's brake position gets the train down to each lower limit.
double AutoDriver::CappedTarget(double front) const {
    double target = targetSpeed_;
    auto cap = [&](double speed) {
        if (speed > 0.0) target = std::min(target, speed);
    };
    const double rear = front - targets_.length;
    cap(LimitAt(rear));
    for (const LineLimit& l : targets_.limits) {
        if (l.position > rear && l.position <= front) cap(l.speed);
    }
    const double braking = 0.5 * v_.deceleration[static_cast<size_t>(d_.brakeNotch - 1)];
    for (const LineLimit& l : targets_.limits) {
        if (l.position <= front || l.speed <= 0.0) continue;
        cap(std::sqrt(l.speed * l.speed + 7.2 * braking * (l.position - front)));
    }
    return target;
}

void AutoDriver::Decide(const DriverView& view, DriverControls& controls) {
    if (!d_.enabled || inattentive_) return;
    const FrameRecord* last = view.last;
    const bool bell = last != nullptr && last->slots[SoundOutput(SoundSlot::SnBell)] == SoundLoop;
    const bool chime = last != nullptr && last->slots[SoundOutput(SoundSlot::SnChime)] == SoundLoop;
    const bool overridden = last != nullptr && last->command.Brake != last->brake;

    if (phase_ == Phase::Drive && overridden) {
        phase_ = Phase::Intervention;
        ackActive_ = false;
        stopping_ = false;
    }
    if (phase_ == Phase::Intervention) {
        Intervene(view, controls);
        HandleChime(view, chime, controls);
        return;
    }
    if (phase_ == Phase::Released) {
        HandleChime(view, chime, controls);
        if (view.now < releaseAt_) return;
        phase_ = Phase::Drive;
        cruise_ = CruiseMode::Coast;
    }

    if (d_.reactToBell) AnswerBell(view, bell, controls);
    HandleChime(view, chime, controls);

    int32_t brake = 0;
    int32_t power = 0;
    if (!StopControl(view, controls, brake, power)) Cruise(view, brake, power);
    if (ackActive_) {
        power = 0;
        brake = std::max(brake, v_.confirmNotch);
    }
    if (power != controls.power()) controls.SetPower(power);
    if (brake != controls.brake()) controls.SetBrake(brake);
}

// Power off; at a standstill, when told to reset, the handle to emergency
// and then the reset key.
void AutoDriver::Intervene(const DriverView& view, DriverControls& controls) {
    if (controls.power() != 0) controls.SetPower(0);
    const bool standing =
        view.last != nullptr && view.last->speed == 0.0f && view.train.speed == 0.0;
    if (!d_.resetAfterStop || !standing) return;
    if (controls.brake() != v_.EmergencyNotch()) {
        controls.SetBrake(v_.EmergencyNotch());
    } else {
        controls.PressKey(ResetKey);
        phase_ = Phase::Released;
        releaseAt_ = After(view.now, d_.resetDelay);
    }
}

// The confirmation key once the brake handle is at the confirmation
// position and the delay has passed; again after a second if the bell goes on.
void AutoDriver::AnswerBell(const DriverView& view, bool bell, DriverControls& controls) {
    const int32_t now = view.now;
    if (bell && !ackActive_) {
        ackActive_ = true;
        ackPressed_ = false;
        ackStart_ = now;
    } else if (!bell && ackActive_ && (ackPressed_ || now > ackStart_)) {
        ackActive_ = false;
    }
    if (ackActive_ && ackPressed_ && now >= int64_t{ackPressedAt_} + 1000) ackPressed_ = false;
    if (ackActive_ && !ackPressed_ && controls.brake() >= v_.confirmNotch &&
        now >= ackStart_ + std::llround(d_.confirmDelay * 1000.0)) {
        controls.PressKey(ConfirmKey);
        ackPressed_ = true;
        ackPressedAt_ = now;
    }
}

void AutoDriver::HandleChime(const DriverView& view, bool chime, DriverControls& controls) {
    if (!d_.silenceChime) return;
    if (!chime) {
        chimeHeard_ = false;
        return;
    }
    if (!chimeHeard_) {
        chimeHeard_ = true;
        chimeAt_ = view.now;
    }
    if (view.now >= chimeAt_ + std::llround(*d_.silenceChime * 1000.0)) {
        controls.PressKey(ChimeStopKey);
        chimeHeard_ = false;
    }
}

void AutoDriver::Cruise(const DriverView& view, int32_t& brake, int32_t& power) {
    const double v = std::fabs(view.train.speed);
    const double target = CappedTarget(view.train.position);
    switch (cruise_) {
        case CruiseMode::Accelerate:
            if (v >= target) cruise_ = CruiseMode::Coast;
            break;
        case CruiseMode::Brake:
            if (v <= target) cruise_ = CruiseMode::Coast;
            break;
        case CruiseMode::Coast:
            if (v < target - 2.0) cruise_ = CruiseMode::Accelerate;
            if (v > target + 2.0) cruise_ = CruiseMode::Brake;
            break;
    }
    brake = cruise_ == CruiseMode::Brake ? d_.brakeNotch : 0;
    power = cruise_ == CruiseMode::Accelerate ? d_.powerNotch : 0;
}

// The lowest service position that decelerates by `deceleration` km/h per s,
// or the highest.
int32_t AutoDriver::NotchFor(double deceleration) const {
    for (int32_t n = 1; n <= v_.brakeNotches; ++n) {
        if (v_.deceleration[static_cast<size_t>(n - 1)] >= deceleration) return n;
    }
    return v_.brakeNotches;
}

// At the standstill of a stop: the doors open where the stop asks it, the
// departure clock set.
void AutoDriver::Arrive(const DriverView& view, DriverControls& controls) {
    const StopTarget& stop = targets_.stops[nextStop_];
    stopping_ = false;
    arrived_ = true;
    if (stop.neverLeaves) {
        departAt_ = INT32_MAX;
    } else if (stop.dwell) {
        departAt_ = After(view.now, *stop.dwell);
    } else {
        departAt_ = After(view.now, stop.minimumDwell);
        if (stop.departure) departAt_ = std::max(departAt_, *stop.departure);
    }
    closeDoorsAt_ = std::max(view.now, departAt_ == INT32_MAX ? INT32_MAX : departAt_ - 2000);
    if (stop.doors && !doorsOpen_) {
        controls.SetDoors(true);
        doorsOpen_ = true;
    }
}

// Standing at a stop: the doors closed before leaving; true while it stays.
bool AutoDriver::Dwell(const DriverView& view, DriverControls& controls, int32_t& brake) {
    brake = d_.stopBrake;
    if (doorsOpen_ && view.now >= closeDoorsAt_) {
        controls.SetDoors(false);
        doorsOpen_ = false;
    }
    if (view.now < departAt_ || doorsOpen_) return true;
    arrived_ = false;
    ++nextStop_;
    return false;
}

// Brakes to stop at the next stop position, waits, departs. A train standing
// within a stop's bounds has arrived there. Returns false while no stop needs
// the handles.
bool AutoDriver::StopControl(const DriverView& view, DriverControls& controls, int32_t& brake,
                             int32_t& power) {
    if (nextStop_ >= targets_.stops.size()) return false;
    const StopTarget& stop = targets_.stops[nextStop_];
    const double dir = controls.reverser() < 0 ? -1.0 : 1.0;
    const double ahead = (stop.position - view.train.position) * dir;
    const double v = std::fabs(view.train.speed);
    power = 0;
    if (arrived_) return Dwell(view, controls, brake);
    const bool within = ahead <= stop.shortBy && -ahead <= stop.overrunBy;
    if (v == 0.0 && (stopping_ || within)) {
        Arrive(view, controls);
        brake = d_.stopBrake;
        return true;
    }
    if (stopping_) {
        brake = ahead <= 0.3 ? v_.brakeNotches : NotchFor(v * v / (7.2 * ahead));
        return true;
    }
    if (ahead <= 0.0) {
        ++nextStop_;  // passed without stopping
        return false;
    }
    const double needed = v * v / (7.2 * ahead);
    if (v > 0.0 && needed >= 0.85 * v_.deceleration[static_cast<size_t>(d_.stopBrake - 1)]) {
        stopping_ = true;
        brake = NotchFor(needed);
        return true;
    }
    return false;
}

}  // namespace ats::run
