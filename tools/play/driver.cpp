// The automatic driver: its decision before each frame, from the previous frame's outputs.
#include "play/driver.h"

#include <algorithm>
#include <cmath>

namespace ats::run {

namespace {

constexpr int32_t ConfirmKey = 0;
constexpr int32_t ChimeStopKey = 1;
constexpr int32_t ResetKey = 3;
// How far under a lower limit the late driver's band top reaches at the limit's start, km/h:
// more than the speed it gains over its braking curve in the frame in which it crosses it.
constexpr double LateLimitMargin = 1.0;

// `now` plus `seconds`, rounded to the millisecond, at most the clock's end.
int32_t After(int32_t now, double seconds) {
    return static_cast<int32_t>(
        std::min<int64_t>(int64_t{now} + std::llround(seconds * 1000.0), INT32_MAX));
}

}  // namespace

AutoDriver::AutoDriver(const Driver& driver, const Vehicle& vehicle, const Settings& settings,
                       DriverTargets targets)
    : d_(driver),
      v_(vehicle),
      settings_(settings),
      targets_(std::move(targets)),
      targetSpeed_(driver.targetSpeed),
      inattentive_(driver.inattentive) {}

// What the careful driver reads in its cab before a frame: the permitted
// speed the pattern bar shows (with the scenario's own bar settings, as the
// cab shows it) and the approach lamp. It keeps 5 km/h under the bar. While
// the bar falls along a curve, and for 5 s after, it keeps as far under it
// as the approach lamp's look-ahead asks, so that the lamp stays dark: the
// lamp lights when v² + 10·a·v exceeds the square of the permitted speed (a
// the Ps rate, 10·a·v from the 5 s run the lamp looks ahead). When the lamp
// lights anyway (away from a planned stop, which keeps inside the Ps curves
// by itself) it brakes at the Ps rate and then keeps 2 km/h under the speed
// at which the lamp lit until the bar rises or the pattern ends.
void AutoDriver::ReadCab(const DriverView& view) {
    const FrameRecord* last = view.last;
    cap_ = 1e9;
    curveCap_ = 1e9;
    approach_ = false;
    if (!d_.careful || last == nullptr) return;
    const double unit =
        settings_.BarFullNumber > 0 ? settings_.BarFullGauge / settings_.BarFullNumber : 0.0;
    const int32_t bar = last->slots[PanelOutput(PanelSlot::PatternBar)];
    if (last->slots[PanelOutput(PanelSlot::PsPatternLamp)] == 0 || bar > lastBar_) {
        approachCap_ = 1e9;
    }
    // A curve lowers the bar by at most the Ps rate per second, a unit or
    // two at a time; a new lower maximum or cap drops it at once to a level
    // that then holds.
    const double fall = (int64_t{lastBar_} - bar) * unit;
    if (fall > 0.0 && fall <= std::max(2.0 * unit, 3.0)) barFellAt_ = view.now;
    lastBar_ = bar;
    if (last->slots[PanelOutput(PanelSlot::PsApproachLamp)] != 0 && !stopping_ && !arrived_) {
        approach_ = true;
        approachCap_ = std::min(approachCap_, std::max(0.0, std::fabs(last->speed) - 2.0));
    }
    if (settings_.PsEnabled == 0 || unit <= 0.0 ||
        last->slots[PanelOutput(PanelSlot::PsInServiceLamp)] == 0) {
        return;
    }
    const double shown = bar * unit;
    cap_ = std::min(std::max(0.0, shown - 5.0), approachCap_);
    curveCap_ = cap_;
    if (int64_t{view.now} - barFellAt_ < 5000 && settings_.Psdecelerate > 0.0) {
        const double k = 10.0 * settings_.Psdecelerate;
        const double quiet = (std::sqrt(k * k + 4.0 * shown * shown) - k) / 2.0;
        curveCap_ = std::min(cap_, std::max(0.0, quiet - 1.0));
    }
}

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
    const bool late = targets_.limitDeceleration > 0.0;
    const double braking = late ? targets_.limitDeceleration
                                : 0.5 * v_.deceleration[static_cast<size_t>(d_.brakeNotch - 1)];
    for (const LineLimit& l : targets_.limits) {
        if (l.position <= front || l.speed <= 0.0) continue;
        const double d = l.position - front;
        if (late) {
            // The band's top (target + 2 km/h), where the driver starts to
            // brake, follows the braking curve down to 1 km/h under the limit:
            // braking along it from the frame in which it crossed it, the train
            // is at or under the limit at its start, even where the limit is a
            // step with no Ps curve before it (a cap, a lowered maximum).
            const double aim = std::max(0.0, l.speed - LateLimitMargin);
            cap(std::sqrt(aim * aim + 7.2 * braking * d) - 2.0);
        } else {
            cap(std::sqrt(l.speed * l.speed + 7.2 * braking * d));
        }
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

    ReadCab(view);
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
    // Under the cab's cap the driver aims 1 km/h below it and brakes above it,
    // so that its band of 2 km/h either side never reaches the cap.
    const double target = std::min(CappedTarget(view.train.position), curveCap_ - 1.0);
    const double ceiling = std::min(target + 2.0, curveCap_);
    // Over what the cab permits, or warned: down at the Ps rate, at which the
    // pattern's curves fall, until back at the target.
    if (approach_ || v > curveCap_) cruise_ = CruiseMode::CabBrake;
    switch (cruise_) {
        case CruiseMode::Accelerate:
            if (v >= target) cruise_ = CruiseMode::Coast;
            break;
        case CruiseMode::Brake:
        case CruiseMode::CabBrake:
            if (v <= target && !approach_) cruise_ = CruiseMode::Coast;
            break;
        case CruiseMode::Coast:
            if (v < target - 2.0) cruise_ = CruiseMode::Accelerate;
            if (v > ceiling) cruise_ = CruiseMode::Brake;
            break;
    }
    brake = cruise_ == CruiseMode::Brake ? d_.brakeNotch : 0;
    if (cruise_ == CruiseMode::CabBrake) {
        brake = std::max(d_.brakeNotch, NotchFor(settings_.Psdecelerate));
    }
    power = cruise_ == CruiseMode::Accelerate ? d_.powerNotch : 0;
    // The cab permits too little to creep: it waits with the brake on.
    if (v == 0.0 && cap_ < 1.0) brake = d_.stopBrake;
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
        // A stop beyond where the cab's pattern ends: within 3 km/h of the
        // permitted speed it brakes at the Ps rate at least, and stops short.
        if (v > cap_ + 2.0) brake = std::max(brake, NotchFor(settings_.Psdecelerate));
        return true;
    }
    if (ahead <= 0.0) {
        ++nextStop_;  // passed without stopping
        return false;
    }
    const double needed = v * v / (7.2 * ahead);
    double planned = v_.deceleration[static_cast<size_t>(d_.stopBrake - 1)];
    if (d_.careful && settings_.PsEnabled != 0 && settings_.Psdecelerate > 0.0) {
        planned = std::min(planned, 0.8 * settings_.Psdecelerate);
    }
    if (v > 0.0 && needed >= 0.85 * planned) {
        stopping_ = true;
        brake = NotchFor(needed);
        return true;
    }
    return false;
}

}  // namespace ats::run
