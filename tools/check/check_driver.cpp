// The layout check's careless and careful drivers.
#include "check/check_driver.h"

#include <algorithm>
#include <cmath>

#include "output/text_format.h"

namespace ats::run {

namespace {

// The service rate a careful driver brakes at, km/h per s.
constexpr double CarefulDeceleration = 2.0;
// The careful driver's chime delay, s.
constexpr double CarefulChimeDelay = 1.0;

}  // namespace

void CarelessDriver::Decide(const DriverView& view, DriverControls& controls) {
    if (overridden_ || v_.acceleration.empty()) return;
    if (view.last != nullptr && view.last->command.Brake != view.last->brake) {
        overridden_ = true;
        return;
    }
    const double v = std::fabs(view.train.speed);
    // Power only while the next frame's gain keeps the train at or under its
    // speed: a run at exactly a limit's speed never exceeds it.
    const double dt =
        view.last != nullptr ? std::max(0.0, (int64_t{view.now} - view.last->time) / 1000.0) : 0.0;
    // The position that accelerates most, which need not be the highest.
    const auto strongest = std::max_element(v_.acceleration.begin(), v_.acceleration.end());
    const double gain = *strongest * dt;
    const int32_t full = static_cast<int32_t>(strongest - v_.acceleration.begin()) + 1;
    int32_t power = controls.power();
    if (v < speed_ - 0.2 && v + gain <= speed_) power = full;
    if (v + gain > speed_) power = 0;
    const int32_t brake = v > speed_ + 2.0 ? 1 : 0;
    if (power != controls.power()) controls.SetPower(power);
    if (brake != controls.brake()) controls.SetBrake(brake);
}

CarefulBraking CarefulBrakingOf(const Settings& settings, const Vehicle& v) {
    double rate = CarefulDeceleration;
    if (settings.PsEnabled != 0 && settings.Psdecelerate > 0.0) {
        rate = std::min(rate, 0.8 * settings.Psdecelerate);
    }
    CarefulBraking b{0.0, v.brakeNotches};
    for (int32_t n = 1; n <= v.brakeNotches; ++n) {
        if (v.deceleration[static_cast<size_t>(n - 1)] >= rate) {
            b.notch = n;
            break;
        }
    }
    b.deceleration = std::min(rate, v.deceleration[static_cast<size_t>(b.notch - 1)]);
    return b;
}

Driver CarefulDriverOf(const Settings& settings, const Vehicle& v, double speed) {
    const CarefulBraking braking = CarefulBrakingOf(settings, v);
    Driver d;
    d.enabled = true;
    d.careful = true;
    d.targetSpeed = speed;
    d.reactToBell = true;
    d.silenceChime = CarefulChimeDelay;
    d.powerNotch = v.powerNotches;
    d.brakeNotch = braking.notch;
    d.stopBrake = braking.notch;
    return d;
}

std::string CarefulProfileText(const Scenario& s) {
    std::string rates;
    const auto add = [&](const std::string& name, const Vehicle& v) {
        const CarefulBraking b = CarefulBrakingOf(s.settings, v);
        if (!rates.empty()) rates += ", ";
        rates += Fixed(b.deceleration, 1) + " km/h/s (brake " + std::to_string(b.notch) + ")";
        if (!s.check.vehicles.empty()) rates += " " + name;
    };
    add("scenario's", s.vehicle);
    for (const NamedVehicle& v : s.check.vehicles) add(v.name, v.vehicle);
    return "the careful driver keeps to the line's limits, the pattern bar and the lamps, answers "
           "the bell, and otherwise runs at its entry speed; it brakes for each lower limit and "
           "each stop at " +
           rates +
           ", to meet the limit at its start and stand 5 m short; [driver] keys do not "
           "change it\n";
}

}  // namespace ats::run
