// The automatic driver: cruises at a target speed, stops at stops, answers the bell and the chime.
#pragma once

#include <cstdint>

#include "run_record.h"
#include "scenario.h"
#include "train.h"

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

  protected:
    ~DriverControls() = default;
};

// What the driver sees before a frame.
struct DriverView {
    int32_t now = 0;
    TrainState train;
    const FrameRecord* last = nullptr;  // the previous frame; nullptr before the first
};

// Before every frame the driver, when enabled and attentive:
//   - after the plug-in has overridden the brake, cuts power and, when told
//     to reset after a stop, puts the handle in emergency at the standstill,
//     presses the reset key and drives on after the reset delay;
//   - answers the bell: brake at the confirmation position, the confirmation
//     key after the confirmation delay;
//   - silences the chime after its delay, when told to;
//   - brakes to stop at each stop position, dwells, departs;
//   - otherwise holds the target speed within 2 km/h with its power and
//     brake positions.
class AutoDriver {
  public:
    AutoDriver(const Driver& driver, const Vehicle& vehicle);

    void SetTargetSpeed(double kmh) { targetSpeed_ = kmh; }
    double targetSpeed() const { return targetSpeed_; }
    void SetInattentive(bool inattentive) { inattentive_ = inattentive; }
    bool inattentive() const { return inattentive_; }

    void Decide(const DriverView& view, DriverControls& controls);

  private:
    enum class Phase { Drive, Intervention, Released };
    enum class CruiseMode { Coast, Accelerate, Brake };

    void Intervene(const DriverView& view, DriverControls& controls);
    void AnswerBell(const DriverView& view, bool bell, DriverControls& controls);
    void HandleChime(const DriverView& view, bool chime, DriverControls& controls);
    bool StopControl(const DriverView& view, int32_t reverser, int32_t& brake, int32_t& power);
    void Cruise(const DriverView& view, int32_t& brake, int32_t& power);
    int32_t NotchFor(double deceleration) const;

    const Driver& d_;
    const Vehicle& v_;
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
};

}  // namespace ats::run
