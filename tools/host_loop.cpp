// The host loop: plays a scenario against the loaded plug-in, frame by frame, as the host calls it.
#include "host_loop.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "analysis.h"
#include "driver.h"
#include "plugin_host.h"
#include "text_format.h"
#include "train.h"

namespace ats::run {

namespace {

class Simulation : private DriverControls {
  public:
    Simulation(const Scenario& s, PluginHost& plugin)
        : s_(s), plugin_(plugin), driver_(s.driver, s.vehicle) {
        panel_.assign(ATS_PANEL_SLOTS, 0);
        sound_.assign(ATS_SOUND_SLOTS, 0);
        beaconOrder_.resize(s.beacons.size());
        std::iota(beaconOrder_.begin(), beaconOrder_.end(), size_t{0});
        std::stable_sort(beaconOrder_.begin(), beaconOrder_.end(), [&](size_t a, size_t b) {
            return s.beacons[a].position < s.beacons[b].position;
        });
        panelDone_.assign(s.panel.size(), false);
        actionDone_.assign(s.actions.size(), false);
    }

    RunResult Run();

  private:
    // The driver's controls.
    int32_t brake() const override { return brake_; }
    int32_t power() const override { return power_; }
    int32_t reverser() const override { return reverser_; }
    void SetBrake(int32_t notch) override { Brake(notch, "driver"); }
    void SetPower(int32_t notch) override { Power(notch, "driver"); }
    void PressKey(int32_t key) override { PressKey(key, "driver"); }

    // Between-frame calls, each logged.
    void Brake(int32_t n, const char* who);
    void Power(int32_t n, const char* who);
    void Reverser(int32_t n, const char* who);
    void KeyDown(int32_t key, const char* who);
    void KeyUp(int32_t key, const char* who);
    void PressKey(int32_t key, const char* who);
    void Log(EventKind kind, std::string text) { pending_.push_back({kind, std::move(text)}); }

    void Start(RunResult& r);
    int32_t ClockAt(size_t frame) const;
    void ReportBeacons(double from, double to);
    void ApplyPanelInputs(double from, double to, bool moved);
    void ApplyActions(double from, double to, bool moved);
    void ReleaseKeys();
    bool Due(const Trigger& at, double from, double to, bool moved) const;
    void Frame(size_t k);
    std::string EndReason(size_t k, double from, double to);

    const Scenario& s_;
    PluginHost& plugin_;
    AutoDriver driver_;
    std::vector<int32_t> panel_;
    std::vector<int32_t> sound_;
    std::vector<size_t> beaconOrder_;
    std::vector<bool> panelDone_;
    std::vector<bool> actionDone_;

    TrainState train_;
    int32_t now_ = 0;
    int32_t brake_ = 0, power_ = 0, reverser_ = 0;
    HandleCommand command_{};  // of the latest frame: moves the train in the next
    bool moved_ = false;
    long standstillSince_ = -1;
    std::vector<std::pair<int32_t, int32_t>> keysDown_;  // key, release clock
    std::vector<std::pair<EventKind, std::string>> pending_;
    std::vector<FrameRecord> frames_;
    std::vector<Event> inputEvents_;
};

int32_t Simulation::ClockAt(size_t frame) const {
    // The run stops at its limit clock, which lies within the int32 range.
    const double offset = std::floor(static_cast<double>(frame) * s_.run.frameMs + 0.5);
    const int64_t t = int64_t{s_.start.time} + static_cast<int64_t>(offset);
    return static_cast<int32_t>(std::min<int64_t>(t, INT32_MAX));
}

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

void Simulation::PressKey(int32_t key, const char* who) {
    KeyDown(key, who);
    const int64_t release = int64_t{now_} + std::llround(s_.driver.keyHold * 1000.0);
    keysDown_.emplace_back(key, static_cast<int32_t>(std::min<int64_t>(release, INT32_MAX)));
}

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
    if (to < from) std::reverse(passed.begin(), passed.end());
    for (size_t i : passed) {
        const Beacon& b = s_.beacons[i];
        BeaconData data{};
        data.Type = b.type;
        data.Signal = b.signal;
        data.Distance = b.distance;
        data.Parameter = b.parameter;
        plugin_.SetBeaconData(data);
        Log(EventKind::Beacon, "beacon at " + Fixed(b.position, 1) + " m: type " +
                                   std::to_string(b.type) + ", signal " + std::to_string(b.signal) +
                                   ", parameter " + std::to_string(b.parameter) +
                                   (to < from ? " (passed backwards)" : ""));
    }
}

bool Simulation::Due(const Trigger& at, double from, double to, bool moved) const {
    if (at.time) return *at.time <= now_;
    return moved && Passes(from, to, *at.position);
}

void Simulation::ApplyPanelInputs(double from, double to, bool moved) {
    for (size_t i = 0; i < s_.panel.size(); ++i) {
        if (panelDone_[i] || !Due(s_.panel[i].at, from, to, moved)) continue;
        panelDone_[i] = true;
        panel_[static_cast<size_t>(s_.panel[i].slot)] = s_.panel[i].value;
        Log(EventKind::Input, "panel input: slot " + std::to_string(s_.panel[i].slot) + " = " +
                                  std::to_string(s_.panel[i].value));
    }
}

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
            driver_.SetTargetSpeed(*a.targetSpeed);
            Log(EventKind::Driver, "script: target speed " + Fixed(*a.targetSpeed, 1) + " km/h");
        }
        if (a.inattentive) {
            driver_.SetInattentive(*a.inattentive);
            Log(EventKind::Driver,
                *a.inattentive ? "script: driver inattentive" : "script: driver attentive");
        }
    }
}

// The host's calls before the first frame: version, load, vehicle,
// Initialize, the start handles and doors.
void Simulation::Start(RunResult& r) {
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
    moved_ = train_.speed != 0.0;
}

// Frame k: its input events recorded, Elapse with the train as it stands,
// the returned command and the output slots.
void Simulation::Frame(size_t k) {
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
    command_ = plugin_.Elapse(vs, panel_.data(), sound_.data());
    f.command = command_;
    for (size_t i = 0; i < CabOutputCount; ++i) {
        const CabOutput& slot = CabOutputs[i];
        f.slots[i] = slot.panel ? panel_[static_cast<size_t>(slot.slot)]
                                : sound_[static_cast<size_t>(slot.slot)];
    }
    frames_.push_back(f);
}

// Why the run ends after frame k, which moved the train from `from` to `to`;
// empty while it goes on.
std::string Simulation::EndReason(size_t k, double from, double to) {
    const float speed = frames_.back().speed;
    if (speed != 0.0f) moved_ = true;
    if (speed == 0.0f) {
        if (standstillSince_ < 0) standstillSince_ = now_;
    } else {
        standstillSince_ = -1;
    }
    const ats::run::Run& run = s_.run;
    if (run.endTime && now_ >= *run.endTime) return "end time reached";
    if (run.endPosition && k > 0 && Passes(from, to, *run.endPosition)) {
        return "end position passed";
    }
    if (run.endStandstill && moved_ && standstillSince_ >= 0 &&
        int64_t{now_} - standstillSince_ >= std::llround(run.standstillSeconds * 1000.0)) {
        return "train at a standstill";
    }
    if (now_ >= run.limitTime) return "time limit reached before the end";
    return "";
}

RunResult Simulation::Run() {
    RunResult r;
    Start(r);
    for (size_t k = 0; r.endReason.empty(); ++k) {
        const double from = train_.position;
        if (k > 0) {
            const int32_t t = ClockAt(k);
            train_ = MoveTrain(s_.vehicle, train_, command_,
                               static_cast<double>(int64_t{t} - now_) / 1000.0);
            now_ = t;
            ReportBeacons(from, train_.position);
        }
        const double to = train_.position;
        ApplyPanelInputs(from, to, k > 0);
        ApplyActions(from, to, k > 0);
        ReleaseKeys();
        driver_.Decide({now_, train_, frames_.empty() ? nullptr : &frames_.back()}, *this);
        Frame(k);
        r.endReason = EndReason(k, from, to);
    }
    plugin_.Dispose();

    r.frames = std::move(frames_);
    Interpret(s_, r, std::move(inputEvents_));
    return r;
}

}  // namespace

RunResult RunScenario(const Scenario& s, const std::string& library) {
    PluginHost plugin(library, s.settings);
    Simulation sim(s, plugin);
    return sim.Run();
}

}  // namespace ats::run
