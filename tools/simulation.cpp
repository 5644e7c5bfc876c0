/*
 * Plays a scenario against an ATS plug-in frame by frame and turns what it did into a result.
 * Simulation holds one run's state: each frame it moves the train with a plain vehicle model,
 * reports the beacons passed, applies due panel inputs and scripted actions, releases held keys,
 * lets the automatic driver move the handles, then calls Elapse and records the handles, the
 * returned command and the tracked panel and sound slots. After the last frame, Interpret reads
 * the recorded frames and derives stops, interventions and lamp, sound and command events, then
 * merges them with the input events logged between frames.
 */
#include "simulation.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "plugin_host.h"

namespace ats::run {

// The entries' order fixes the index of each slot in FrameRecord::slots, and kBell, kChime,
// kPsBrakeLamp and kEbLamp are used as indices into this same table. Each entry gives whether it
// reads the panel or the sound array, the index in that array, the function that owns it, how its
// changes are reported, a display name, an identifier and whether DeriveOutputEvents reports it.
// The table is built once, on the first call.
const std::array<SlotInfo, kTrackedSlotCount>& OutputSlots() {
    static const std::array<SlotInfo, kTrackedSlotCount> slots = {{
        {true, 0, Function::Sn, SlotKind::Lamp, "Sn lamp", "p0_sn_lamp", true},
        {true, 1, Function::Sn, SlotKind::Lamp, "Sn alarm lamp", "p1_sn_alarm", true},
        {true, 10, Function::Eb, SlotKind::Lamp, "EB lamp", "p10_eb_lamp", true},
        {true, 11, Function::Ps, SlotKind::Lamp, "Ps active lamp", "p11_ps_active", true},
        {true, 12, Function::Ps, SlotKind::Lamp, "Ps power lamp", "p12_ps_power", true},
        {true, 13, Function::Ps, SlotKind::Lamp, "Ps pattern lamp", "p13_ps_pattern", true},
        {true, 14, Function::Ps, SlotKind::Lamp, "Ps approach lamp", "p14_ps_approach", true},
        {true, 15, Function::Ps, SlotKind::Lamp, "Ps brake lamp", "p15_ps_brake", true},
        {true, 16, Function::Ps, SlotKind::Lamp, "Ps fault lamp", "p16_ps_fault", true},
        {true, 18, Function::Ps, SlotKind::Gauge, "speed bar", "p18_speed_bar", false},
        {true, 19, Function::Ps, SlotKind::Gauge, "pattern bar", "p19_pattern_bar", false},
        {false, 0, Function::Sn, SlotKind::LoopSound, "Sn bell", "s0_bell", true},
        {false, 1, Function::Sn, SlotKind::LoopSound, "Sn chime", "s1_chime", true},
        {false, 3, Function::Eb, SlotKind::LoopSound, "EB buzzer", "s3_eb_buzzer", true},
        {false, 10, Function::Ps, SlotKind::OnceSound, "Ps pattern sound", "s10_ps_pattern", true},
        {false, 11, Function::Ps, SlotKind::OnceSound, "Ps approach sound", "s11_ps_approach",
         true},
        {false, 12, Function::Ps, SlotKind::OnceSound, "Ps clear sound", "s12_ps_clear", true},
        {false, 13, Function::Ps, SlotKind::OnceSound, "Ps brake sound", "s13_ps_brake", true},
        {false, 20, Function::Sn, SlotKind::OnceSound, "Sn bell end sound", "s20_bell_end", true},
        {false, 21, Function::Sn, SlotKind::OnceSound, "Sn chime low tone", "s21_chime_low", false},
        {false, 22, Function::Sn, SlotKind::OnceSound, "Sn chime high tone", "s22_chime_high",
         false},
    }};
    return slots;
}

// A slot counts only when the setting of the function that owns it is nonzero, so lamps and sounds
// of a disabled function cause no events and no intervention cause.
bool SlotEnabled(const SlotInfo& slot, const PluginSettings& s) {
    switch (slot.function) {
        case Function::Sn:
            return s.SnEnabled != 0;
        case Function::Ps:
            return s.PsEnabled != 0;
        case Function::Eb:
            return s.EBEnabled != 0;
    }
    return false;
}

// The span excludes `from` and includes `to` in either direction, so a point met exactly at the
// end of one step is not counted again in the next step. With from 10, to 12: point 10 gives false
// and point 12 gives true. When from equals to, nothing passes.
bool Passes(double from, double to, double point) {
    return (from < point && point <= to) || (to < point && point <= from);
}

// Speeds are in km/h, rates in km/h per s and dt in s, so the distance (average speed × dt) is
// divided by 3.6 to get metres. Any brake wins over power, a brake at or above the emergency notch
// uses the emergency rate, and power with the reverser at 0 coasts. The deceleration and
// acceleration vectors must hold one entry per notch. Example: 36 km/h, brake rate 4, dt 0.5 gives
// 34 km/h and (36 + 34) / 2 × 0.5 / 3.6 ≈ 4.86 m.
TrainState MoveTrain(const Vehicle& v, TrainState t, const HandleCommand& cmd, double dt) {
    const int32_t brake = std::max(cmd.Brake, 0);
    const int32_t power = std::min(std::max(cmd.Power, 0), v.powerNotches);
    double decel = 0.0;
    double accel = 0.0;
    bool driven = false;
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
        // Under power the speed is clamped to ±topSpeed and may pass through zero to the other
        // sign, because only the braking branch stops at zero.
        const double next = std::clamp(t.speed + accel * dt, -v.topSpeed, v.topSpeed);
        t.position += (t.speed + next) / 2.0 * dt / 3.6;
        t.speed = next;
        return t;
    }
    // Braking or coasting never sets a train at rest in motion.
    if (t.speed == 0.0) return t;
    const double loss = decel * dt;
    // When this step's loss would pass zero, the train stops part way through the step and covers
    // half its speed over the time needed to stop. Example: 2 km/h with rate 4 and dt 1 stops
    // after 0.5 s, having moved 2 / 2 × 0.5 / 3.6 ≈ 0.14 m. This branch divides by decel only when
    // the speed is nonzero and no greater than decel × dt.
    if (std::fabs(t.speed) <= loss) {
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

namespace {

// The driver's keys: key 0 confirms the Sn bell, key 1 silences the chime, key 3 is the reset
// after an intervention.
constexpr int32_t kConfirmKey = 0;
constexpr int32_t kChimeStopKey = 1;
constexpr int32_t kResetKey = 3;

std::string Num(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// One run of one scenario. It keeps references to the scenario and the host, so both must outlive
// it. Run moves the recorded frames and events out, so one object serves one run.
class Simulation {
  public:
    // The panel and sound arrays are sized to the plug-in's slot counts and start at zero.
    // beaconOrder_ is the list of beacon indices sorted by position so ReportBeacons can
    // binary-search it, and the stable sort keeps file order for beacons at the same spot. The
    // target speed and inattention are copied because scripted actions change them during the run.
    Simulation(const Scenario& s, PluginHost& plugin) : s_(s), plugin_(plugin) {
        panel_.assign(ATS_PANEL_SLOTS, 0);
        sound_.assign(ATS_SOUND_SLOTS, 0);
        beaconOrder_.resize(s.beacons.size());
        std::iota(beaconOrder_.begin(), beaconOrder_.end(), size_t{0});
        std::stable_sort(beaconOrder_.begin(), beaconOrder_.end(), [&](size_t a, size_t b) {
            return s.beacons[a].position < s.beacons[b].position;
        });
        panelDone_.assign(s.panel.size(), false);
        actionDone_.assign(s.actions.size(), false);
        targetSpeed_ = s.driver.targetSpeed;
        inattentive_ = s.driver.inattentive;
    }

    RunResult Run();

  private:
    // Between-frame calls, each logged.
    void Brake(int32_t n, const char* who);
    void Power(int32_t n, const char* who);
    void Reverser(int32_t n, const char* who);
    void KeyDown(int32_t key, const char* who);
    void KeyUp(int32_t key, const char* who);
    void PressKey(int32_t key, const char* who);
    // Events queue here until Run tags them with the number of the frame they happened before.
    void Log(EventKind kind, std::string text) { pending_.push_back({kind, std::move(text)}); }

    int32_t ClockAt(size_t frame) const;
    void ReportBeacons(double from, double to);
    void ApplyPanelInputs(double from, double to, bool moved);
    void ApplyActions(double from, double to, bool moved);
    void ReleaseKeys();
    void DriverDecide();
    bool StopControl(int32_t& brake, int32_t& power);
    void Cruise(int32_t& brake, int32_t& power);
    void HandleChime(bool chime);
    bool Due(const Trigger& at, double from, double to, bool moved) const;

    // Drive is normal driving; Intervention starts when the plug-in's brake command differs from
    // the handle; Released waits resetDelay after the reset key before driving again.
    enum class Phase { Drive, Intervention, Released };
    // Cruise's hysteresis state, kept across frames so the driver does not hunt around the target.
    enum class CruiseMode { Coast, Accelerate, Brake };

    const Scenario& s_;
    PluginHost& plugin_;
    // Handed to Elapse each frame. Panel inputs write into panel_ before the call, and the
    // plug-in's outputs are read back from both arrays after it.
    std::vector<int32_t> panel_;
    std::vector<int32_t> sound_;
    std::vector<size_t> beaconOrder_;
    // One flag for each panel input and each action, so each fires at most once.
    std::vector<bool> panelDone_;
    std::vector<bool> actionDone_;

    TrainState train_;
    int32_t now_ = 0;
    int32_t brake_ = 0, power_ = 0, reverser_ = 0;
    // Keys pressed through PressKey, each with the clock at which ReleaseKeys sends its key up.
    std::vector<std::pair<int32_t, int32_t>> keysDown_;  // key, release clock
    std::vector<std::pair<EventKind, std::string>> pending_;
    std::vector<FrameRecord> frames_;
    std::vector<Event> inputEvents_;

    // Automatic driver.
    double targetSpeed_ = 0.0;
    bool inattentive_ = false;
    Phase phase_ = Phase::Drive;
    // Clock at which the Released phase gives the handles back to normal driving.
    int32_t releaseAt_ = 0;
    CruiseMode cruise_ = CruiseMode::Coast;
    // Bell acknowledgement: whether a bell is being answered, whether key 0 was pressed in the
    // last second, when the bell started and when the key went down.
    bool ackActive_ = false;
    bool ackPressed_ = false;
    int32_t ackStart_ = 0;
    int32_t ackPressedAt_ = 0;
    // Whether a chime is being timed, and the clock at which it started.
    bool chimeHeard_ = false;
    int32_t chimeAt_ = 0;
    // Index of the next entry of stopAt. stopping_ means braking for it; arrived_ means standing
    // there until departAt_.
    size_t nextStop_ = 0;
    bool stopping_ = false;
    bool arrived_ = false;
    int32_t departAt_ = 0;
};

// Each clock is computed from the frame index rather than by summing steps, so rounding never
// drifts. With 1000/60 ms frames, frames 1, 2 and 3 fall 17, 33 and 50 ms after the start, giving
// steps of 17, 16 and 17 ms. The sum is capped at INT32_MAX.
int32_t Simulation::ClockAt(size_t frame) const {
    // The run stops at its limit clock, which lies within the int32 range.
    const double offset = std::floor(static_cast<double>(frame) * s_.run.frameMs + 0.5);
    const int64_t t = int64_t{s_.start.time} + static_cast<int64_t>(offset);
    return static_cast<int32_t>(std::min<int64_t>(t, INT32_MAX));
}

// Brake, Power and Reverser keep the handle position in the fields that DriverDecide compares
// against and each FrameRecord stores, then pass it to the plug-in and log who moved it.
void Simulation::Brake(int32_t n, const char* who) {
    brake_ = n;
    plugin_.SetBrake(n);
    Log(EventKind::Driver,
        std::string(who) + ": brake " +
            (n == s_.vehicle.EmergencyNotch() ? "emergency (" + std::to_string(n) + ")"
                                              : std::to_string(n)));
}

void Simulation::Power(int32_t n, const char* who) {
    power_ = n;
    plugin_.SetPower(n);
    Log(EventKind::Driver, std::string(who) + ": power " + std::to_string(n));
}

void Simulation::Reverser(int32_t n, const char* who) {
    reverser_ = n;
    plugin_.SetReverser(n);
    Log(EventKind::Driver, std::string(who) + ": reverser " + std::to_string(n));
}

void Simulation::KeyDown(int32_t key, const char* who) {
    plugin_.KeyDown(key);
    Log(EventKind::Driver, std::string(who) + ": key " + std::to_string(key) + " down");
}

void Simulation::KeyUp(int32_t key, const char* who) {
    plugin_.KeyUp(key);
    Log(EventKind::Driver, std::string(who) + ": key " + std::to_string(key) + " up");
}

// The key goes up keyHold seconds later, with the release clock capped at INT32_MAX. With keyHold
// 0.2 s the release happens on the first frame whose clock is at least 200 ms after the press.
void Simulation::PressKey(int32_t key, const char* who) {
    KeyDown(key, who);
    const int64_t release = int64_t{now_} + std::llround(s_.driver.keyHold * 1000.0);
    keysDown_.emplace_back(key, static_cast<int32_t>(std::min<int64_t>(release, INT32_MAX)));
}

// An erased entry is not stepped over, so the index advances only when the key stays down.
void Simulation::ReleaseKeys() {
    for (size_t i = 0; i < keysDown_.size();) {
        if (keysDown_[i].second <= now_) {
            KeyUp(keysDown_[i].first, "driver");
            keysDown_.erase(keysDown_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

// A beacon is reported in the step that passes it, using the same half-open span as Passes. Moving
// from 100 m to 103 m reports beacons at 101 and 103 but not the one at 100, which belonged to the
// step that ended there. Frame 0 has no step, so a beacon exactly at the start position is
// reported only if the train later moves back across it.
void Simulation::ReportBeacons(double from, double to) {
    if (from == to || beaconOrder_.empty()) return;
    const double lo = std::min(from, to);
    const double hi = std::max(from, to);
    // Passed beacons lie in (lo, hi]; positions are sorted.
    auto first = std::upper_bound(beaconOrder_.begin(), beaconOrder_.end(), lo,
                                  [&](double x, size_t i) { return x < s_.beacons[i].position; });
    auto last = std::upper_bound(first, beaconOrder_.end(), hi,
                                 [&](double x, size_t i) { return x < s_.beacons[i].position; });
    std::vector<size_t> passed(first, last);
    // Moving backwards, the beacons are handed over in the order the train meets them, from high
    // position to low.
    if (to < from) std::reverse(passed.begin(), passed.end());
    for (size_t i : passed) {
        const Beacon& b = s_.beacons[i];
        BeaconData data{};
        data.Type = b.type;
        data.Signal = b.signal;
        data.Distance = b.distance;
        data.Parameter = b.parameter;
        plugin_.SetBeaconData(data);
        Log(EventKind::Beacon, "beacon at " + Num(b.position, 1) + " m: type " +
                                   std::to_string(b.type) + ", signal " + std::to_string(b.signal) +
                                   ", parameter " + std::to_string(b.parameter) +
                                   (to < from ? " (passed backwards)" : ""));
    }
}

// A time trigger wins when both are set and can fire on frame 0. A position trigger needs a real
// step (`moved` is false on frame 0) that passes the point. A trigger must carry one of the two.
bool Simulation::Due(const Trigger& at, double from, double to, bool moved) const {
    if (at.time) return *at.time <= now_;
    return moved && Passes(from, to, *at.position);
}

// The value goes into the same array the plug-in receives in this frame's Elapse. The slot must
// lie within the panel array.
void Simulation::ApplyPanelInputs(double from, double to, bool moved) {
    for (size_t i = 0; i < s_.panel.size(); ++i) {
        if (panelDone_[i] || !Due(s_.panel[i].at, from, to, moved)) continue;
        panelDone_[i] = true;
        panel_[static_cast<size_t>(s_.panel[i].slot)] = s_.panel[i].value;
        Log(EventKind::Input, "panel input: slot " + std::to_string(s_.panel[i].slot) + " = " +
                                  std::to_string(s_.panel[i].value));
    }
}

// Actions due in the same frame apply in file order. Within one action the order is doors,
// reverser, power, brake, horn, key down, key up, key press, target speed and inattention, so a
// reverser and power set together reach the plug-in reverser first.
void Simulation::ApplyActions(double from, double to, bool moved) {
    for (size_t i = 0; i < s_.actions.size(); ++i) {
        if (actionDone_[i] || !Due(s_.actions[i].at, from, to, moved)) continue;
        actionDone_[i] = true;
        const Action& a = s_.actions[i];
        if (a.doorsOpen) {
            if (*a.doorsOpen) {
                plugin_.DoorOpen();
                Log(EventKind::Driver, "script: doors open");
            } else {
                plugin_.DoorClose();
                Log(EventKind::Driver, "script: doors closed");
            }
        }
        if (a.reverser) Reverser(*a.reverser, "script");
        if (a.power) Power(*a.power, "script");
        if (a.brake) Brake(*a.brake, "script");
        if (a.horn) {
            plugin_.HornBlow(*a.horn);
            Log(EventKind::Driver, "script: horn " + std::to_string(*a.horn));
        }
        if (a.keyDown) KeyDown(*a.keyDown, "script");
        if (a.keyUp) KeyUp(*a.keyUp, "script");
        if (a.key) PressKey(*a.key, "script");
        if (a.targetSpeed) {
            targetSpeed_ = *a.targetSpeed;
            Log(EventKind::Driver, "script: target speed " + Num(targetSpeed_, 1) + " km/h");
        }
        if (a.inattentive) {
            inattentive_ = *a.inattentive;
            Log(EventKind::Driver,
                inattentive_ ? "script: driver inattentive" : "script: driver attentive");
        }
    }
}

// Does nothing unless silenceChime is set. Once the chime has sounded that long, key 1 is pressed
// and the timing restarts, so a chime that keeps on gets another press after another full delay.
// Example: silenceChime 1.5 and a chime from 10000 ms press key 1 on the first frame at or after
// 11500 ms.
void Simulation::HandleChime(bool chime) {
    if (!s_.driver.silenceChime) return;
    if (!chime) {
        chimeHeard_ = false;
        return;
    }
    if (!chimeHeard_) {
        chimeHeard_ = true;
        chimeAt_ = now_;
    }
    if (now_ >= chimeAt_ + std::llround(*s_.driver.silenceChime * 1000.0)) {
        PressKey(kChimeStopKey, "driver");
        chimeHeard_ = false;
    }
}

// Uses the absolute speed with a ±2 km/h band. With target 60 it coasts until below 58, powers
// until 60 is reached, and brakes from above 62 down to 60.
void Simulation::Cruise(int32_t& brake, int32_t& power) {
    const double v = std::fabs(train_.speed);
    const double target = targetSpeed_;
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
    brake = cruise_ == CruiseMode::Brake ? s_.driver.brakeNotch : 0;
    power = cruise_ == CruiseMode::Accelerate ? s_.driver.powerNotch : 0;
}

// Brakes to stop at the next stop position, waits the dwell time, departs.
// Returns false while no stop needs the handles.
bool Simulation::StopControl(int32_t& brake, int32_t& power) {
    const Driver& d = s_.driver;
    if (nextStop_ >= d.stopAt.size()) return false;
    // The direction comes from the reverser, so `ahead` is the signed distance still to run toward
    // the stop.
    const double dir = reverser_ < 0 ? -1.0 : 1.0;
    const double ahead = (d.stopAt[nextStop_] - train_.position) * dir;
    const double v = std::fabs(train_.speed);
    power = 0;
    if (arrived_) {
        brake = d.stopBrake;
        if (now_ >= departAt_) {
            arrived_ = false;
            ++nextStop_;
            return false;
        }
        return true;
    }
    // The lowest service notch whose rate covers the need, or the highest service notch when none
    // does.
    auto notchFor = [&](double needed) {
        for (int32_t n = 1; n <= s_.vehicle.brakeNotches; ++n) {
            if (s_.vehicle.deceleration[static_cast<size_t>(n - 1)] >= needed) return n;
        }
        return s_.vehicle.brakeNotches;
    };
    // The stop ends when the speed reaches exactly zero, which MoveTrain's stopping branch sets.
    // Each frame the notch is chosen again from the remaining distance, and within 0.3 m the
    // highest service notch is used.
    if (stopping_) {
        if (v == 0.0) {
            stopping_ = false;
            arrived_ = true;
            departAt_ = static_cast<int32_t>(
                std::min<int64_t>(int64_t{now_} + std::llround(d.dwell * 1000.0), INT32_MAX));
            brake = d.stopBrake;
            return true;
        }
        brake = ahead <= 0.3 ? s_.vehicle.brakeNotches : notchFor(v * v / (7.2 * ahead));
        return true;
    }
    // A stop already behind the train is skipped, and the next one is considered from the next
    // frame.
    if (ahead <= 0.0) {
        ++nextStop_;  // passed without stopping
        return false;
    }
    // The rate needed to stop in `ahead` metres from v km/h is v² / (7.2 × ahead), since d = (v /
    // 3.6)² / (2a / 3.6). Example: 36 km/h with 90 m to go needs 1296 / 648 = 2 km/h per s.
    // Braking begins once this reaches 85 % of the stop notch's rate, and stopBrake must be a
    // service notch of at least 1 here.
    const double needed = v * v / (7.2 * ahead);
    if (v > 0.0 && needed >= 0.85 * s_.vehicle.deceleration[static_cast<size_t>(d.stopBrake - 1)]) {
        stopping_ = true;
        brake = notchFor(needed);
        return true;
    }
    return false;
}

// Runs before this frame's Elapse, so the bell, chime, override and standing flags come from the
// previous frame's record and are all false on frame 0. A disabled or inattentive driver moves
// nothing, but keys it already pressed are still released by ReleaseKeys.
void Simulation::DriverDecide() {
    const Driver& d = s_.driver;
    if (!d.enabled || inattentive_) return;
    const FrameRecord* last = frames_.empty() ? nullptr : &frames_.back();
    const bool bell = last != nullptr && last->slots[kBell] == kSoundLoop;
    const bool chime = last != nullptr && last->slots[kChime] == kSoundLoop;
    const bool overridden = last != nullptr && last->command.Brake != last->brake;
    const bool standing = last != nullptr && last->speed == 0.0f && train_.speed == 0.0;
    const int32_t emergency = s_.vehicle.EmergencyNotch();

    if (phase_ == Phase::Drive && overridden) {
        phase_ = Phase::Intervention;
        ackActive_ = false;
        stopping_ = false;
    }
    // During an intervention the driver cuts power. With resetAfterStop, once standing it puts the
    // brake to emergency, and on a later frame, with the handle at emergency, it presses the reset
    // key and starts the Released wait.
    if (phase_ == Phase::Intervention) {
        if (power_ != 0) Power(0, "driver");
        if (d.resetAfterStop && standing) {
            if (brake_ != emergency) {
                Brake(emergency, "driver");
            } else {
                PressKey(kResetKey, "driver");
                phase_ = Phase::Released;
                releaseAt_ = static_cast<int32_t>(std::min<int64_t>(
                    int64_t{now_} + std::llround(d.resetDelay * 1000.0), INT32_MAX));
            }
        }
        HandleChime(chime);
        return;
    }
    if (phase_ == Phase::Released) {
        HandleChime(chime);
        if (now_ < releaseAt_) return;
        phase_ = Phase::Drive;
        cruise_ = CruiseMode::Coast;
    }

    // An acknowledgement starts when the bell rings and ends once the bell has stopped after a
    // press or after at least 1 ms. The press waits confirmDelay and a brake at or above
    // confirmNotch, and the handle moves there only at the end of this method. Example: a bell at
    // 5000 ms with confirmDelay 1 s brakes at 5000 and presses key 0 on the first frame at or
    // after 6000.
    if (d.reactToBell) {
        if (bell && !ackActive_) {
            ackActive_ = true;
            ackPressed_ = false;
            ackStart_ = now_;
        } else if (!bell && ackActive_ && (ackPressed_ || now_ > ackStart_)) {
            ackActive_ = false;
        }
        // Clearing the pressed flag a second after the press repeats key 0 every second while the
        // bell keeps ringing.
        if (ackActive_ && ackPressed_ && now_ >= int64_t{ackPressedAt_} + 1000) ackPressed_ = false;
        if (ackActive_ && !ackPressed_ && brake_ >= s_.vehicle.confirmNotch &&
            now_ >= ackStart_ + std::llround(d.confirmDelay * 1000.0)) {
            PressKey(kConfirmKey, "driver");
            ackPressed_ = true;
            ackPressedAt_ = now_;
        }
    }
    HandleChime(chime);

    int32_t brake = 0;
    int32_t power = 0;
    // Stops take the handles first, cruising otherwise. While a bell is being answered, power is
    // cut and the brake is held at least at confirmNotch.
    if (!StopControl(brake, power)) Cruise(brake, power);
    if (ackActive_) {
        power = 0;
        brake = std::max(brake, s_.vehicle.confirmNotch);
    }
    if (power != power_) Power(power, "driver");
    if (brake != brake_) Brake(brake, "driver");
}

// Order of calls to the plug-in: version, Load, vehicle spec, Initialize, starting handles and
// doors, then one Elapse for each frame. Frame 0 does not move the train. Each later frame moves
// it over the clock difference under the command the previous Elapse returned, then reports
// beacons before inputs, so they all reach the plug-in before this frame's Elapse.
RunResult Simulation::Run() {
    RunResult r;
    const Vehicle& v = s_.vehicle;
    r.pluginVersion = plugin_.GetPluginVersion();
    plugin_.Load();
    VehicleSpec vehicleSpec{};
    vehicleSpec.BrakeNotchCount = v.brakeNotches;
    vehicleSpec.PowerNotchCount = v.powerNotches;
    vehicleSpec.ConfirmNotch = v.confirmNotch;
    vehicleSpec.HostBrakeNotch = v.brakeNotches;
    vehicleSpec.CarCount = v.cars;
    plugin_.SetVehicleSpec(vehicleSpec);
    plugin_.Initialize(0);

    train_.position = s_.start.position;
    train_.speed = s_.start.speed;
    now_ = s_.start.time;
    reverser_ = s_.start.reverser;
    power_ = s_.start.power;
    brake_ = s_.start.brake;
    plugin_.SetReverser(reverser_);
    plugin_.SetPower(power_);
    plugin_.SetBrake(brake_);
    if (s_.start.doorsClosed) {
        plugin_.DoorClose();
    } else {
        plugin_.DoorOpen();
    }
    Log(EventKind::Start, "start: brake " + std::to_string(brake_) + ", power " +
                              std::to_string(power_) + ", reverser " + std::to_string(reverser_) +
                              ", doors " + (s_.start.doorsClosed ? "closed" : "open"));

    // A standstill ends the run only after the train has moved at least once, so a run that starts
    // at rest does not end at once. standstillSince is the clock of the first frame of the current
    // stretch at zero speed, or -1.
    bool moved = train_.speed != 0.0;
    long standstillSince = -1;
    HandleCommand cmd{};
    for (size_t k = 0;; ++k) {
        const double from = train_.position;
        if (k > 0) {
            const int32_t t = ClockAt(k);
            train_ = MoveTrain(v, train_, cmd, static_cast<double>(int64_t{t} - now_) / 1000.0);
            now_ = t;
            ReportBeacons(from, train_.position);
        }
        const double to = train_.position;
        ApplyPanelInputs(from, to, k > 0);
        ApplyActions(from, to, k > 0);
        ReleaseKeys();
        DriverDecide();

        // The record keeps the handles as they were before Elapse and, in command, what Elapse
        // returned, so a difference between them shows the plug-in overriding the driver.
        FrameRecord f;
        f.time = now_;
        f.position = train_.position;
        f.speed = static_cast<float>(train_.speed);
        f.brake = brake_;
        f.power = power_;
        f.reverser = reverser_;
        for (auto& [kind, text] : pending_) inputEvents_.push_back({k, kind, std::move(text)});
        pending_.clear();

        VehicleState vs{};
        vs.Location = train_.position;
        vs.TrainSpeed = f.speed;
        vs.Time = now_;
        cmd = plugin_.Elapse(vs, panel_.data(), sound_.data());
        for (const std::string& line : plugin_.NewLogLines()) {
            inputEvents_.push_back({k, EventKind::Plugin, PluginLogEvent(line)});
        }
        f.command = cmd;
        const auto& slots = OutputSlots();
        for (size_t i = 0; i < slots.size(); ++i) {
            f.slots[i] = slots[i].panel ? panel_[static_cast<size_t>(slots[i].index)]
                                        : sound_[static_cast<size_t>(slots[i].index)];
        }
        frames_.push_back(f);

        if (f.speed != 0.0f) moved = true;
        if (f.speed == 0.0f) {
            if (standstillSince < 0) standstillSince = now_;
        } else {
            standstillSince = -1;
        }
        // The ends are tried in this order, and limitTime ends any run that reaches no other.
        // Example: standstillSeconds 5 with the train at 0 from 20000 ms ends on the first frame
        // at or after 25000 ms.
        const ats::run::Run& run = s_.run;
        if (run.endTime && now_ >= *run.endTime) {
            r.endReason = "end time reached";
        } else if (run.endPosition && k > 0 && Passes(from, to, *run.endPosition)) {
            r.endReason = "end position passed";
        } else if (run.endStandstill && moved && standstillSince >= 0 &&
                   int64_t{now_} - standstillSince >=
                       std::llround(run.standstillSeconds * 1000.0)) {
            r.endReason = "train at a standstill";
        } else if (now_ >= run.limitTime) {
            r.endReason = "time limit reached before the end";
        }
        if (!r.endReason.empty()) break;
    }
    plugin_.Dispose();

    r.frames = std::move(frames_);
    Interpret(s_, r, std::move(inputEvents_));
    return r;
}

}  // namespace

namespace {

// The plug-in's outputs turned into events: lamps on and off (a lamp that
// toggles faster than every 500 ms is reported once as blinking), sounds
// started, stopped and played, the handle command overriding the driver, and
// standstills. Merged after the frame's input events.
void DeriveOutputEvents(const Scenario& s, RunResult& r, const std::vector<Event>& inputs) {
    const auto& frames = r.frames;
    std::vector<Event> out;
    const int32_t emergency = s.vehicle.EmergencyNotch();
    for (size_t k = 0; k < frames.size(); ++k) {
        const FrameRecord& f = frames[k];
        // An override is reported when it starts and again whenever the overriding notch changes,
        // and its end once. A power cut and a reverser override are reported only when they start
        // and end.
        const bool brakeOver = f.command.Brake != f.brake;
        const bool prevBrakeOver = k > 0 && frames[k - 1].command.Brake != frames[k - 1].brake;
        if (brakeOver && (!prevBrakeOver || frames[k - 1].command.Brake != f.command.Brake)) {
            out.push_back(
                {k, EventKind::Command,
                 "brake command overridden: " +
                     (f.command.Brake == emergency
                          ? std::string("emergency (") + std::to_string(f.command.Brake) + ")"
                          : std::to_string(f.command.Brake)) +
                     ", handle at " + std::to_string(f.brake)});
        } else if (!brakeOver && prevBrakeOver) {
            out.push_back({k, EventKind::Command,
                           "brake command back to the handle (" + std::to_string(f.brake) + ")"});
        }
        const bool cut = f.command.Power != f.power;
        const bool prevCut = k > 0 && frames[k - 1].command.Power != frames[k - 1].power;
        if (cut && !prevCut) {
            out.push_back({k, EventKind::Command,
                           "power cut: " + std::to_string(f.command.Power) + ", handle at " +
                               std::to_string(f.power)});
        } else if (!cut && prevCut) {
            out.push_back({k, EventKind::Command,
                           "power back to the handle (" + std::to_string(f.power) + ")"});
        }
        const bool revOver = f.command.Reverser != f.reverser;
        const bool prevRevOver = k > 0 && frames[k - 1].command.Reverser != frames[k - 1].reverser;
        if (revOver != prevRevOver) {
            out.push_back({k, EventKind::Command,
                           revOver ? "reverser overridden: " + std::to_string(f.command.Reverser)
                                   : std::string("reverser back to the handle")});
        }
    }

    const auto& slots = OutputSlots();
    for (size_t i = 0; i < slots.size(); ++i) {
        const SlotInfo& slot = slots[i];
        if (!slot.logged || !SlotEnabled(slot, s.settings)) continue;
        if (slot.kind == SlotKind::Lamp) {
            // Changes of a lamp, then runs of quick toggles collapsed.
            std::vector<size_t> changes;
            // prev starts unlit, so a lamp lit in frame 0 counts as a change at frame 0.
            int32_t prev = 0;
            for (size_t k = 0; k < frames.size(); ++k) {
                const int32_t lit = frames[k].slots[i] != 0;
                if (lit != prev) changes.push_back(k);
                prev = lit;
            }
            // Changes at most 500 ms apart are chained, and a chain of three or more changes is
            // reported as blinking. Example: changes at 1000, 1300, 1600 and 3000 ms give blinking
            // from 1000, an end line at 1600 (unless the run ends within 500 ms of it), and a
            // plain on or off at 3000. A chain of two changes is reported change by change.
            for (size_t a = 0; a < changes.size();) {
                size_t b = a;
                while (b + 1 < changes.size() &&
                       int64_t{frames[changes[b + 1]].time} - frames[changes[b]].time <= 500) {
                    ++b;
                }
                if (b - a >= 2) {
                    out.push_back(
                        {changes[a], EventKind::Lamp, std::string(slot.name) + " blinking"});
                    // A lamp still blinking when the run ends gets no end line.
                    const bool stillBlinking =
                        int64_t{frames.back().time} - frames[changes[b]].time <= 500;
                    const bool lit = frames[changes[b]].slots[i] != 0;
                    if (!stillBlinking) {
                        out.push_back({changes[b], EventKind::Lamp,
                                       std::string(slot.name) + (lit ? " steady on" : " off") +
                                           " (blinking ends)"});
                    }
                } else {
                    for (size_t c = a; c <= b; ++c) {
                        const bool lit = frames[changes[c]].slots[i] != 0;
                        out.push_back({changes[c], EventKind::Lamp,
                                       std::string(slot.name) + (lit ? " on" : " off")});
                    }
                }
                a = b + 1;
            }
        } else if (slot.kind == SlotKind::LoopSound) {
            bool prev = false;
            for (size_t k = 0; k < frames.size(); ++k) {
                const bool on = frames[k].slots[i] == kSoundLoop;
                if (on != prev) {
                    out.push_back({k, EventKind::Sound,
                                   std::string(slot.name) + (on ? " starts" : " stops")});
                }
                prev = on;
            }
        } else if (slot.kind == SlotKind::OnceSound) {
            int32_t prev = 0;
            for (size_t k = 0; k < frames.size(); ++k) {
                const int32_t v = frames[k].slots[i];
                // A once-sound is reported when its slot turns to play-once, not on each frame it
                // stays there.
                if (v == kSoundPlayOnce && prev != kSoundPlayOnce) {
                    out.push_back({k, EventKind::Sound, std::string(slot.name) + " played"});
                }
                prev = v;
            }
        }
    }
    // r.stops is filled by DeriveInterventions, which must run first.
    for (size_t k : r.stops) out.push_back({k, EventKind::Stop, "train stopped"});

    // Inputs come before the frame's outputs; within the outputs, the command
    // first, then lamps, sounds and the standstill.
    std::stable_sort(out.begin(), out.end(), [](const Event& a, const Event& b) {
        if (a.frame != b.frame) return a.frame < b.frame;
        return static_cast<int>(a.kind) < static_cast<int>(b.kind);
    });
    r.events.clear();
    r.events.reserve(inputs.size() + out.size());
    // inputs are already in frame order, and `<=` puts every input of a frame before that frame's
    // outputs.
    size_t a = 0;
    for (const Event& e : out) {
        while (a < inputs.size() && inputs[a].frame <= e.frame) {
            r.events.push_back(inputs[a++]);
        }
        r.events.push_back(e);
    }
    while (a < inputs.size()) r.events.push_back(inputs[a++]);
}

// A stop is a frame at zero speed after a frame in motion. An intervention is each stretch of
// frames during which `holds` is true, starting where the command first differs from the handle.
// The cause is taken from the first lamp or sound found, in the order Ps brake lamp, EB lamp, Sn
// bell, and only slots of enabled functions count.
void DeriveInterventions(const Scenario& s, RunResult& r) {
    const auto& frames = r.frames;
    const int32_t emergency = s.vehicle.EmergencyNotch();
    for (size_t k = 0; k < frames.size(); ++k) {
        if (frames[k].speed == 0.0f && k > 0 && frames[k - 1].speed != 0.0f) r.stops.push_back(k);
    }
    auto lit = [&](size_t k, int slot) {
        return SlotEnabled(OutputSlots()[static_cast<size_t>(slot)], s.settings) &&
               frames[k].slots[static_cast<size_t>(slot)] != 0;
    };
    auto bell = [&](size_t k) {
        return SlotEnabled(OutputSlots()[kBell], s.settings) &&
               frames[k].slots[kBell] == kSoundLoop;
    };
    for (size_t k = 0; k < frames.size(); ++k) {
        if (frames[k].command.Brake == frames[k].brake) continue;
        Intervention iv;
        iv.start = k;
        // The flag that brakes was latched in the frame before the command changed.
        const size_t before = k > 0 ? k - 1 : k;
        if (lit(k, kPsBrakeLamp) || lit(before, kPsBrakeLamp)) {
            iv.cause = "Ps brake (Ps brake lamp lit)";
        } else if (lit(k, kEbLamp) || lit(before, kEbLamp)) {
            iv.cause = "EB vigilance trip (EB lamp lit), braking through the Sn alarm";
        } else if (bell(k) || bell(before)) {
            iv.cause = "Sn alarm (bell ringing, alarm lamp blinking)";
        } else {
            iv.cause = "no lamp lit (the reverse-running interlock of a disabled Ps, or unknown)";
        }
        // It lasts while the command overrides the handle, and on while the
        // driver holds the handle at emergency under a latch still shown.
        auto holds = [&](size_t j) {
            const FrameRecord& f = frames[j];
            if (f.command.Brake != f.brake) return true;
            return f.brake == emergency && (lit(j, kPsBrakeLamp) || bell(j));
        };
        // end is the first frame after the stretch. The outer loop's increment steps over it,
        // which misses no start because the command equals the handle in that frame.
        while (k < frames.size() && holds(k)) {
            if (iv.stopFrame < 0 && frames[k].speed == 0.0f) iv.stopFrame = static_cast<long>(k);
            ++k;
        }
        iv.end = k;
        r.interventions.push_back(iv);
    }
}

}  // namespace

// DeriveInterventions runs first because DeriveOutputEvents reads the stops it records. The end
// event goes on the last frame, and Run always records a frame before it stops.
void Interpret(const Scenario& s, RunResult& r, std::vector<Event> inputs) {
    DeriveInterventions(s, r);
    DeriveOutputEvents(s, r, inputs);
    if (!r.endReason.empty()) {
        r.events.push_back({r.frames.size() - 1, EventKind::End, "end: " + r.endReason});
    }
}

// The clock and speed prefix is dropped. Example: "00:01:02.500   45.0 km/h  Ps pattern" gives
// "plug-in: Ps pattern". The unit is taken only within the first 32 characters, so the same text
// later in a message is not cut at. A line matching neither shape is kept whole.
std::string PluginLogEvent(const std::string& line) {
    // "hh:mm:ss.mmm  speed km/h  text", or dashes before the first frame.
    const size_t unit = line.find(" km/h  ");
    size_t start = 0;
    if (line.compare(0, 12, "--:--:--.---") == 0) {
        start = line.find_first_not_of(' ', 12);
    } else if (unit != std::string::npos && unit < 32) {
        start = unit + 7;
    }
    return "plug-in: " + line.substr(start == std::string::npos ? line.size() : start);
}

// The host loads the library with the scenario's settings and lives only for this run. Run has
// disposed of the plug-in before the result is returned.
RunResult RunScenario(const Scenario& s, const std::string& library, bool pluginLog) {
    PluginHost plugin(library, s.settings, pluginLog);
    Simulation sim(s, plugin);
    return sim.Run();
}

}  // namespace ats::run
