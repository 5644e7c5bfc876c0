// The layout check's two drivers: the careless one, which heeds nothing, and the careful one, which
// obeys everything it can know and brakes as late as that allows.
#pragma once

#include <cstdint>
#include <string>

#include "play/driver.h"
#include "play/host_loop.h"
#include "scenario/scenario.h"

namespace ats::run {

// Holds its entry speed with power as needed and heeds nothing, neither bell
// nor lamp; once the plug-in's brake command has overridden its handle it
// leaves its handles where they are.
class CarelessDriver : public OtherDriver {
  public:
    // Powers with the position that accelerates most, never above `speed`.
    CarelessDriver(double speed, const Vehicle& v) : speed_(speed), v_(v) {}
    void Decide(const DriverView& view, DriverControls& controls) override;

  private:
    double speed_;
    const Vehicle& v_;
    bool overridden_ = false;
};

// The careful driver's service braking with one vehicle: the rate it brakes
// at for a lower limit or a stop, and the lowest brake position that gives it.
struct CarefulBraking {
    double deceleration = 0.0;  // km/h per s
    int32_t notch = 1;
};

// 2.0 km/h per s, or less where the Ps curves fall slower (80 % of
// Psdecelerate while Ps is on) or the vehicle brakes less.
CarefulBraking CarefulBrakingOf(const Settings& settings, const Vehicle& v);

// The careful driver of a check run at `speed` km/h: the automatic driver,
// careful, whatever the scenario's [driver] says. It answers the bell,
// silences the chime after 1 s, and works the vehicle's highest power
// position and its careful braking position.
Driver CarefulDriverOf(const Settings& settings, const Vehicle& v, double speed);

// The careful driver in one line of the report.
std::string CarefulProfileText(const Scenario& s);

}  // namespace ats::run
