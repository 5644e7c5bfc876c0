// The automatic driver: cruises at a target speed, stops at stops, answers the bell and the chime.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "play/train.h"
#include "record/run_record.h"
#include "scenario/scenario.h"

namespace ats::run {

// The handles and keys the driver works, as the host loop offers them: each
// call reaches the plug-in and the event log.
class DriverControls {
  public:
    virtual int32_t brake() const = 0;
    virtual int32_t power() const = 0;
    virtual int32_t reverser() const = 0;
    virtual void SetBrake(int32_t notch) = 0;
    virtual void SetPower(int32_t notch) = 0;
    // Down now, up after the driver's key hold.
    virtual void PressKey(int32_t key) = 0;
    virtual void SetDoors(bool open) = 0;

  protected:
    ~DriverControls() = default;
};

// What the driver sees before a frame.
struct DriverView {
    int32_t now = 0;
    TrainState train;
    const FrameRecord* last = nullptr;  // the previous frame; nullptr before the first
};

// A stop the driver makes: the train front within [position - shortBy,
// position + overrunBy]; it leaves `dwell` s after the standstill, or at the
// `departure` clock (ms) but not before `minimumDwell` s have passed.
struct StopTarget {
    double position = 0.0;  // m
    double shortBy = 0.0;   // m
    double overrunBy = 0.0;
    std::optional<double> dwell;
    std::optional<int32_t> departure;
    double minimumDwell = 0.0;
    bool neverLeaves = false;  // the end of the line
    bool doors = false;        // opens the doors at the standstill, closes them before leaving
};

// From `position` the line's limit is `speed` km/h; 0 lifts it.
struct LineLimit {
    double position = 0.0;
    double speed = 0.0;
};

// What the driver aims for, as data: the stops in running order and the
// line's limits. A lower limit holds from its position, a higher one once
// the train's `length` has passed it.
struct DriverTargets {
    std::vector<StopTarget> stops;
    std::vector<LineLimit> limits;
    double length = 0.0;  // m
    // km/h per s along which the driver slows for a lower limit, the top of
    // its band aiming 1 km/h under it, so that it is down to the limit at the
    // limit's start and not much sooner; 0: along half of brake_notch's rate.
    double limitDeceleration = 0.0;
};

// Before every frame the driver, when enabled and attentive:
//   - after the plug-in has overridden the brake, cuts power and, when told
//     to reset after a stop, puts the handle in emergency at the standstill,
//     presses the reset key and drives on after the reset delay;
//   - answers the bell: brake at the confirmation position, the confirmation
//     key after the confirmation delay;
//   - silences the chime after its delay, when told to;
//   - brakes to stop at each stop position, opens and closes the doors where
//     the stop asks it, departs;
//   - otherwise holds the target speed within 2 km/h with its power and
//     brake positions, the target kept at or below the line's limit and
//     lowered ahead of a lower limit so that the train is down to it there;
//   - when careful (the default), keeps 5 km/h below the permitted speed
//     its cab shows (the pattern bar), and further below it while the bar
//     falls, so that the approach lamp stays dark; brakes at the Ps rate
//     when over that or when the approach lamp lights; plans its stops at
//     80 % of the Ps rate and, in a stop, brakes at the Ps rate at least
//     within 3 km/h of the bar: so it stops inside the Ps curves, creeps
//     under a stop pattern or waits at it (with the brake on), and keeps to
//     a slow zone after a reset.
class AutoDriver {
  public:
    AutoDriver(const Driver& driver, const Vehicle& vehicle, const Settings& settings,
               DriverTargets targets = {});

    void SetTargetSpeed(double kmh) { targetSpeed_ = kmh; }
    double targetSpeed() const { return targetSpeed_; }
    // The target at `front`, capped by the line's limits.
    double CappedTarget(double front) const;
    void SetInattentive(bool inattentive) { inattentive_ = inattentive; }
    bool inattentive() const { return inattentive_; }

    void Decide(const DriverView& view, DriverControls& controls);

  private:
    enum class Phase { Drive, Intervention, Released };
    enum class CruiseMode { Coast, Accelerate, Brake, CabBrake };

    void Intervene(const DriverView& view, DriverControls& controls);
    void AnswerBell(const DriverView& view, bool bell, DriverControls& controls);
    void HandleChime(const DriverView& view, bool chime, DriverControls& controls);
    bool StopControl(const DriverView& view, DriverControls& controls, int32_t& brake,
                     int32_t& power);
    bool Dwell(const DriverView& view, DriverControls& controls, int32_t& brake);
    void Arrive(const DriverView& view, DriverControls& controls);
    double LimitAt(double position) const;
    void Cruise(const DriverView& view, int32_t& brake, int32_t& power);
    int32_t NotchFor(double deceleration) const;
    void ReadCab(const DriverView& view);

    const Driver& d_;
    const Vehicle& v_;
    const Settings& settings_;
    DriverTargets targets_;
    double cap_ = 1e9;                   // km/h the careful driver keeps below, from the cab
    bool approach_ = false;              // the approach lamp was lit
    double curveCap_ = 1e9;              // km/h the careful driver cruises below, from the cab
    double approachCap_ = 1e9;           // km/h kept below since the approach lamp lit
    int32_t lastBar_ = 0;                // the pattern bar in the previous frame
    int64_t barFellAt_ = INT64_MIN / 2;  // ms clock at which the bar last fell
    double targetSpeed_ = 0.0;
    bool inattentive_ = false;
    Phase phase_ = Phase::Drive;
    int32_t releaseAt_ = 0;
    CruiseMode cruise_ = CruiseMode::Coast;
    bool ackActive_ = false;
    bool ackPressed_ = false;
    int32_t ackStart_ = 0;
    int32_t ackPressedAt_ = 0;
    bool chimeHeard_ = false;
    int32_t chimeAt_ = 0;
    size_t nextStop_ = 0;
    bool stopping_ = false;
    bool arrived_ = false;
    int32_t departAt_ = 0;
    int32_t closeDoorsAt_ = 0;
    bool doorsOpen_ = false;
};

}  // namespace ats::run
