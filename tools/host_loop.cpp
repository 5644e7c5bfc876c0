// The host loop: plays a scenario against the loaded plug-in, frame by frame, as the host calls it.
#include "host_loop.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "analysis.h"
#include "driver.h"
#include "plugin_host.h"
#include "route_play.h"
#include "text_format.h"
#include "train.h"

namespace ats::run {

namespace {

// A beacon as the host holds it: the scenario's with its Signal and Distance
// as written, the route's with its section, reported when passed.
struct PlayedBeacon {
    double position = 0.0;
    int32_t type = 0;
    int32_t parameter = 0;
    int32_t signal = 0;
    float distance = 0.0f;
    // Set only for route beacons: Report then asks the route play for signal and distance at the
    // moment of passing and ignores the two stored fields.
    const route::Beacon* fromRoute = nullptr;
    std::string source;  // file:line
};

// Formats a source location as "file:line", the tag appended to route log lines.
std::string Where(const route::SourceLocation& at) {
    return at.file + ":" + std::to_string(at.line);
}

// The route's beacons, then the scenario's, in a stable order by position.
std::vector<PlayedBeacon> PlayedBeacons(const Scenario& s, const route::Route* route) {
    // Route beacons go in first, with their data as parameter and signal and distance zero; the
    // stable sort keeps them ahead of a scenario beacon at the same position.
    std::vector<PlayedBeacon> out;
    if (route != nullptr) {
        for (const route::Beacon& b : route->beacons) {
            out.push_back({b.position, b.type, b.data, 0, 0.0f, &b, Where(b.source)});
        }
    }
    // Scenario beacons are tagged with the file's name alone, without its directory, plus the
    // line.
    const std::string scenarioName = std::filesystem::path(s.file).filename().string();
    for (const Beacon& b : s.beacons) {
        out.push_back({b.position, b.type, b.parameter, b.signal, b.distance, nullptr,
                       scenarioName + ":" + std::to_string(b.line)});
    }
    std::stable_sort(out.begin(), out.end(), [](const PlayedBeacon& a, const PlayedBeacon& b) {
        return a.position < b.position;
    });
    return out;
}

// A station stop as the driver makes it: where, the tolerances, when it leaves.
StopTarget StationStop(const Scenario& s, const route::Station& st, const route::StopPoint& p) {
    // Times are turned into clock milliseconds, e.g. a departure at 3723.5 s gives 3723500;
    // shortBy and overrunBy take the stop point's backward and forward tolerances.
    StopTarget t;
    t.position = p.position;
    t.shortBy = p.backwardTolerance;
    t.overrunBy = p.forwardTolerance;
    t.dwell = s.driver.dwell;
    if (st.departure) t.departure = static_cast<int32_t>(std::llround(*st.departure * 1000.0));
    t.minimumDwell = st.stopDuration;
    // Any departure kind other than Normal makes the driver stay at this stop for good.
    t.neverLeaves = st.departureKind != route::DepartureKind::Normal;
    t.doors = st.doors != route::Doors::None;
    return t;
}

// Only arrivals of kind Stop or PlayerStop make the driver stop; other stations are driven
// through.
bool PlayerStops(const route::Station& st) {
    return st.arrivalKind == route::ArrivalKind::Stop ||
           st.arrivalKind == route::ArrivalKind::PlayerStop;
}

// The driver's stops (the scenario's stop_at and the route's stations where
// the train stops) and the line's limits.
DriverTargets TargetsOf(const Scenario& s, const route::Route* route) {
    DriverTargets t;
    t.length = s.vehicle.length;
    for (double at : s.driver.stopAt) {
        StopTarget stop;
        stop.position = at;
        // A stop_at position with no dwell in the scenario waits 30 s.
        stop.dwell = s.driver.dwell.value_or(30.0);
        t.stops.push_back(stop);
    }
    // Without a route the stop_at positions stay in the order written and no limits are added.
    if (route == nullptr) return t;
    for (const route::Station& st : route->stations) {
        const route::StopPoint* p = ChooseStop(st, s.vehicle.cars);
        // A station for which ChooseStop finds no stop point for this car count gets no stop.
        if (p != nullptr && PlayerStops(st)) t.stops.push_back(StationStop(s, st, *p));
    }
    // Stable, so a stop_at at the same position as a station stop stays ahead of it.
    std::stable_sort(t.stops.begin(), t.stops.end(), [](const StopTarget& a, const StopTarget& b) {
        return a.position < b.position;
    });
    // Limits are copied in route order; the driver's LimitAt stops at the first limit beyond a
    // position, so that order must be ascending.
    for (const route::SpeedLimit& l : route->limits) t.limits.push_back({l.position, l.speed});
    return t;
}

// Plays one scenario: the plug-in, the train, the route and the driver share its state, and every
// handle or key change goes through its logging methods. DriverControls is a private base, so only
// the simulation itself hands `*this` to the driver.
class Simulation : private DriverControls {
  public:
    Simulation(const Scenario& s, PluginHost& plugin, const route::Route* route)
        : s_(s),
          plugin_(plugin),
          route_(route),
          driver_(s.driver, s.vehicle, TargetsOf(s, route)),
          beacons_(PlayedBeacons(s, route)) {
        // The plug-in writes these arrays on each Elapse; Frame copies the recorded slots out of
        // them.
        panel_.assign(ATS_PANEL_SLOTS, 0);
        sound_.assign(ATS_SOUND_SLOTS, 0);
        if (route != nullptr) {
            // A RoutePlay exists only with a route; each route step checks play_ before using it.
            play_.emplace(*route, ForcingOf(*route, *s.route, s.file), s.vehicle.cars);
        }
        // marks_ runs parallel to beacons_, index for index; Report overwrites a mark's signal at
        // the beacon's first pass.
        marks_.resize(beacons_.size());
        for (size_t i = 0; i < beacons_.size(); ++i) {
            const PlayedBeacon& b = beacons_[i];
            marks_[i] = {b.position, b.type, b.signal, b.parameter};
        }
        // One flag per panel input and per action, so each fires once.
        panelDone_.assign(s.panel.size(), false);
        actionDone_.assign(s.actions.size(), false);
    }

    RunResult Run();

  private:
    // The driver's controls.
    int32_t brake() const override { return brake_; }
    int32_t power() const override { return power_; }
    int32_t reverser() const override { return reverser_; }
    // The driver's changes use the same logged calls as the script's, tagged "driver".
    void SetBrake(int32_t notch) override { Brake(notch, "driver"); }
    void SetPower(int32_t notch) override { Power(notch, "driver"); }
    void PressKey(int32_t key) override { PressKey(key, "driver"); }
    void SetDoors(bool open) override;

    // Between-frame calls, each logged.
    void Brake(int32_t n, const char* who);
    void Power(int32_t n, const char* who);
    void Reverser(int32_t n, const char* who);
    void KeyDown(int32_t key, const char* who);
    void KeyUp(int32_t key, const char* who);
    void PressKey(int32_t key, const char* who);
    // Events wait here until Frame files them under the frame they precede.
    void Log(EventKind kind, std::string text) { pending_.push_back({kind, std::move(text)}); }

    void Start(RunResult& r);
    int32_t ClockAt(size_t frame) const;
    void ReportBeacons(double from, double to);
    void Report(size_t i, double front, bool backwards);
    void StartRoute();
    void PlayRoute(double from, double to);
    void LogAspectChanges(const std::vector<int32_t>& before);
    void PassLimits(double from, double to);
    void ArriveAtStations();
    void ApplyPanelInputs(double from, double to, bool moved);
    void ApplyActions(double from, double to, bool moved);
    void ReleaseKeys();
    bool Due(const Trigger& at, double from, double to, bool moved) const;
    void Frame(size_t k);
    std::string EndReason(size_t k, double from, double to);

    const Scenario& s_;
    PluginHost& plugin_;
    const route::Route* route_;
    std::optional<RoutePlay> play_;
    AutoDriver driver_;
    std::vector<int32_t> panel_;
    std::vector<int32_t> sound_;
    std::vector<PlayedBeacon> beacons_;
    std::vector<BeaconMark> marks_;
    std::vector<bool> reported_;
    RouteMarks routeMarks_;
    std::vector<bool> panelDone_;
    std::vector<bool> actionDone_;

    TrainState train_;
    int32_t now_ = 0;
    int32_t brake_ = 0, power_ = 0, reverser_ = 0;
    // Returned by Elapse; Run moves the train with it before the next frame.
    HandleCommand command_{};  // of the latest frame: moves the train in the next
    bool moved_ = false;
    // -1 while the last frame's speed was not zero; otherwise the clock when the standstill began.
    long standstillSince_ = -1;
    // Each pair is a held key and the clock at which ReleaseKeys lets it go.
    std::vector<std::pair<int32_t, int32_t>> keysDown_;  // key, release clock
    std::vector<std::pair<EventKind, std::string>> pending_;
    std::vector<FrameRecord> frames_;
    std::vector<Event> inputEvents_;
};

// The offset is computed from the frame index, not added frame by frame, so rounding never drifts:
// with frameMs 16.6667, frame 3 is 50.0001, rounded to 50 ms after the start time.
int32_t Simulation::ClockAt(size_t frame) const {
    // The run stops at its limit clock, which lies within the int32 range.
    const double offset = std::floor(static_cast<double>(frame) * s_.run.frameMs + 0.5);
    const int64_t t = int64_t{s_.start.time} + static_cast<int64_t>(offset);
    return static_cast<int32_t>(std::min<int64_t>(t, INT32_MAX));
}

// The emergency position is logged as "emergency (n)", any other notch as its number.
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
    // E.g. keyHold 0.2 s pressed at clock 10000 gives release 10200, clamped to the int32 range;
    // the key goes up at the first frame whose clock reaches it.
    const int64_t release = int64_t{now_} + std::llround(s_.driver.keyHold * 1000.0);
    keysDown_.emplace_back(key, static_cast<int32_t>(std::min<int64_t>(release, INT32_MAX)));
}

void Simulation::ReleaseKeys() {
    // The index advances only when a key stays, since erase shifts the next key into slot i.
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
    // A frame without movement passes no beacon.
    if (from == to || beacons_.empty()) return;
    const double lo = std::min(from, to);
    const double hi = std::max(from, to);
    // Passed beacons lie in (lo, hi]; positions are sorted.
    auto byPosition = [](double x, const PlayedBeacon& b) { return x < b.position; };
    const auto first = std::upper_bound(beacons_.begin(), beacons_.end(), lo, byPosition);
    const auto last = std::upper_bound(first, beacons_.end(), hi, byPosition);
    const size_t a = static_cast<size_t>(first - beacons_.begin());
    const size_t b = static_cast<size_t>(last - beacons_.begin());
    // Backwards, beacons are reported from the highest position down, the order in which the front
    // meets them.
    if (to < from) {
        for (size_t i = b; i-- > a;) Report(i, to, true);
    } else {
        for (size_t i = a; i < b; ++i) Report(i, to, false);
    }
}

// Beacon i, passed by the train whose front is now at `front`.
void Simulation::Report(size_t i, double front, bool backwards) {
    const PlayedBeacon& b = beacons_[i];
    BeaconData data{};
    data.Type = b.type;
    data.Signal = b.signal;
    data.Distance = b.distance;
    data.Parameter = b.parameter;
    if (b.fromRoute != nullptr) {
        const BeaconReport r = play_->Report(*b.fromRoute, front);
        data.Signal = r.signal;
        data.Distance = r.distance;
    }
    plugin_.SetBeaconData(data);
    // Sized on the first report, to one flag per beacon.
    if (reported_.empty()) reported_.assign(beacons_.size(), false);
    // Only the first pass sets the plotted signal; later passes are logged but leave the mark as
    // it was.
    if (!reported_[i]) marks_[i].signal = data.Signal;
    reported_[i] = true;
    // Distances that print as zero print without a sign.
    const double d = static_cast<double>(data.Distance);
    // Any |d| below 0.05 prints as "0.0 m", so a tiny negative never shows as "-0.0 m"; a
    // non-finite distance prints "infinite".
    const std::string distance = !std::isfinite(d)     ? std::string("infinite")
                                 : std::fabs(d) < 0.05 ? std::string("0.0 m")
                                                       : Fixed(d, 1) + " m";
    Log(EventKind::Beacon, "beacon at " + Fixed(b.position, 1) + " m: type " +
                               std::to_string(b.type) + ", signal " + std::to_string(data.Signal) +
                               ", distance " + distance + ", parameter " +
                               std::to_string(b.parameter) +
                               (backwards ? " (passed backwards)" : "") + " [" + b.source + "]");
}

void Simulation::SetDoors(bool open) {
    if (open) {
        plugin_.DoorOpen();
    } else {
        plugin_.DoorClose();
    }
    Log(EventKind::Driver, open ? "driver: doors open" : "driver: doors closed");
}

bool Simulation::Due(const Trigger& at, double from, double to, bool moved) const {
    // A time trigger fires at the first frame whose clock has reached it, moving or not; a
    // position trigger needs a move whose front crosses the position, so never on frame 0.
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
        // One action can set several things; they reach the plug-in in this fixed order: doors,
        // reverser, power, brake, horn, keys, target speed, attention.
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
        // A press sends key down now and queues the release after the driver's key hold.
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
    // The version is read before Load, and the vehicle spec is set before Initialize, in the order
    // the host makes these calls.
    r.pluginVersion = plugin_.GetPluginVersion();
    plugin_.Load();
    VehicleSpec vehicleSpec{};
    vehicleSpec.BrakeNotchCount = v.brakeNotches;
    vehicleSpec.PowerNotchCount = v.powerNotches;
    vehicleSpec.ConfirmNotch = v.confirmNotch;
    // The host's own brake notch is given as the highest service notch.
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
    // The start handles and doors go straight to the plug-in and are logged once together as the
    // Start event.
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
    // A train already moving at the start counts as having moved, so a later standstill can end
    // the run.
    moved_ = train_.speed != 0.0;
    StartRoute();
}

// Frame k: its input events recorded, Elapse with the train as it stands,
// the returned command and the output slots.
void Simulation::Frame(size_t k) {
    // The record holds the state the plug-in is given, from before Elapse, plus the command and
    // output slots Elapse returns.
    FrameRecord f;
    f.time = now_;
    f.position = train_.position;
    f.speed = static_cast<float>(train_.speed);
    f.brake = brake_;
    f.power = power_;
    f.reverser = reverser_;
    // Events queued since the previous frame are filed under frame k.
    for (auto& [kind, text] : pending_) inputEvents_.push_back({k, kind, std::move(text)});
    pending_.clear();

    VehicleState vs{};
    vs.Location = train_.position;
    vs.TrainSpeed = f.speed;
    vs.Time = now_;
    command_ = plugin_.Elapse(vs, panel_.data(), sound_.data());
    for (const std::string& line : plugin_.NewLogLines()) {
        inputEvents_.push_back({k, EventKind::Plugin, PluginLogEvent(line)});
    }
    f.command = command_;
    // CabOutputs says for each recorded slot whether it is read from the panel array or the sound
    // array.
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
    // Uses the speed just recorded; the checks below run in order and the first that holds is the
    // reason.
    const float speed = frames_.back().speed;
    if (speed != 0.0f) moved_ = true;
    if (speed == 0.0f) {
        if (standstillSince_ < 0) standstillSince_ = now_;
    } else {
        standstillSince_ = -1;
    }
    const ats::run::Run& run = s_.run;
    if (run.endTime && now_ >= *run.endTime) return "end time reached";
    // Frame 0 has no move, so only later frames can pass the end position.
    if (run.endPosition && k > 0 && Passes(from, to, *run.endPosition)) {
        return "end position passed";
    }
    // E.g. with standstillSeconds 5 and a standstill since clock 60000, the run ends at the first
    // frame at 65000 or later; a train that has never moved does not end this way.
    if (run.endStandstill && moved_ && standstillSince_ >= 0 &&
        int64_t{now_} - standstillSince_ >= std::llround(run.standstillSeconds * 1000.0)) {
        return "train at a standstill";
    }
    // limitTime bounds every run, so the loop in Run always ends.
    if (now_ >= run.limitTime) return "time limit reached before the end";
    return "";
}

const char* ModeText(SignalMode m) {
    switch (m) {
        case SignalMode::Stop:
            return "every signal at stop (signals = \"stop\")";
        case SignalMode::Clear:
            return "every signal clear (signals = \"clear\")";
        case SignalMode::Route:
            break;
    }
    return "signals as the route gives them with no other train";
}

std::string LimitText(double speed) {
    // Positive speeds print whole, e.g. 80 km/h; zero or less means no limit.
    return speed > 0.0 ? Fixed(speed, 0) + " km/h" : std::string("none");
}

// The route's state at the start: the signal mode, the holds, what the plot
// marks.
void Simulation::StartRoute() {
    if (!play_) return;
    const route::Route& r = *route_;
    std::string text = "route " + r.file + ": " + ModeText(s_.route->signals);
    if (!s_.route->signalOverrides.empty()) {
        text += ", " + std::to_string(s_.route->signalOverrides.size()) + " overridden";
    }
    Log(EventKind::Route, text);
    if (r.otherTrains) {
        Log(EventKind::Route, "other trains from " + Where(*r.otherTrains) + " are not played");
    }
    // The aspects are taken before the first update so LogAspectChanges can compare them.
    const std::vector<int32_t> before = play_->aspects();
    if (play_->Update(train_.position, now_)) LogAspectChanges(before);
    for (size_t i = 0; i < r.stations.size(); ++i) {
        const route::Station& st = r.stations[i];
        if (play_->Holding(i)) {
            const size_t h = static_cast<size_t>(*st.heldSection);
            Log(EventKind::Route, "section " + std::to_string(h) + " at " +
                                      Fixed(r.sections[h].position, 1) + " m held at stop by " +
                                      st.name + "'s departure hold [" + Where(st.source) + "]");
        }
        if (const route::StopPoint* p = play_->StopFor(i)) {
            // Only stations with a stop point for this train get a plot mark.
            routeMarks_.stations.push_back({p->position, st.name, 0.0});
        }
    }
    // Section 0 gets no signal mark, so mark i-1 belongs to section i, the index PlayRoute uses to
    // relabel it.
    for (size_t i = 1; i < r.sections.size(); ++i) {
        routeMarks_.signals.push_back(
            {r.sections[i].position, std::to_string(play_->aspects()[i]), 0.0});
    }
    for (const route::SpeedLimit& l : r.limits)
        routeMarks_.limits.push_back({l.position, "", l.speed});
}

// After the move from `from` to `to`: the holds released, the limits and
// sections passed, the arrival at a station.
void Simulation::PlayRoute(double from, double to) {
    if (!play_) return;
    const std::vector<int32_t> before = play_->aspects();
    // The update runs at the new front position and clock, before the passed sections are read, so
    // their labels show the updated aspects.
    if (play_->Update(to, now_)) LogAspectChanges(before);
    PassLimits(from, to);
    const route::Route& r = *route_;
    for (size_t i = 1; i < r.sections.size(); ++i) {
        if (!Passes(from, to, r.sections[i].position)) continue;
        const int32_t aspect = play_->aspects()[i];
        routeMarks_.signals[i - 1].label = std::to_string(aspect);
        Log(EventKind::Route, "section " + std::to_string(i) + " entered, showing " +
                                  std::to_string(aspect) + " [" + Where(r.sections[i].source) +
                                  "]");
    }
    // The train has come to rest during this move: it stands now, but the previous frame recorded
    // a speed.
    if (train_.speed == 0.0 && !frames_.empty() && frames_.back().speed != 0.0f) {
        ArriveAtStations();
    }
}

void Simulation::LogAspectChanges(const std::vector<int32_t>& before) {
    const route::Route& r = *route_;
    const std::vector<int32_t>& after = play_->aspects();
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i] == before[i]) continue;
        std::string why;
        for (size_t k = 0; k < r.stations.size(); ++k) {
            const route::Station& st = r.stations[k];
            // The change is put down to a station's departure hold when that station's held
            // section is this one and it no longer holds.
            if (st.heldSection && static_cast<size_t>(*st.heldSection) == i && !play_->Holding(k)) {
                why = " (" + st.name + "'s departure hold released)";
            }
        }
        Log(EventKind::Route, "section " + std::to_string(i) + " at " +
                                  Fixed(r.sections[i].position, 1) + " m now shows " +
                                  std::to_string(after[i]) + ", was " + std::to_string(before[i]) +
                                  why);
    }
}

// Limits the train front passed: a lower one holds from here, a higher one
// once the rear has passed.
void Simulation::PassLimits(double from, double to) {
    // previous is the limit before this one in route order; a limit counts as higher when it is
    // none or exceeds it: after 60, a 90 gets the rear note and a 40 does not.
    double previous = 0.0;
    for (const route::SpeedLimit& l : route_->limits) {
        if (Passes(from, to, l.position)) {
            std::string text =
                "limit " + LimitText(l.speed) + " from " + Fixed(l.position, 1) + " m";
            const bool higher = l.speed <= 0.0 || (previous > 0.0 && l.speed > previous);
            if (higher) text += ", in force once the rear has passed it";
            Log(EventKind::Route, text + " [" + Where(l.source) + "]");
        }
        previous = l.speed;
    }
}

// A standstill near a station's stop point: where, against its tolerances.
void Simulation::ArriveAtStations() {
    const route::Route& r = *route_;
    for (size_t i = 0; i < r.stations.size(); ++i) {
        const route::StopPoint* p = play_->StopFor(i);
        // Only stop points within 50 m of the front are judged.
        if (p == nullptr || std::fabs(train_.position - p->position) > 50.0) continue;
        const double off = train_.position - p->position;
        // E.g. stop point at 1000 m with tolerances 2/3 m and the front at 998.5 m: off is -1.5,
        // logged as 1.5 m short of it, within its tolerances.
        const bool within = off >= -p->backwardTolerance && off <= p->forwardTolerance;
        Log(EventKind::Route, "station " + r.stations[i].name + ": stopped " +
                                  Fixed(std::fabs(off), 1) + " m " +
                                  (off < 0 ? "short of" : "past") + " the stop point at " +
                                  Fixed(p->position, 1) + " m, " + (within ? "within" : "outside") +
                                  " its tolerances (-" + Fixed(p->backwardTolerance, 1) + "/+" +
                                  Fixed(p->forwardTolerance, 1) + " m) [" + Where(p->source) + "]");
    }
}

RunResult Simulation::Run() {
    RunResult r;
    Start(r);
    // Each pass: move the train with the previous command, play the route and beacons, apply the
    // script, let the driver decide, run one Elapse, then check for the end.
    for (size_t k = 0; r.endReason.empty(); ++k) {
        const double from = train_.position;
        if (k > 0) {
            const int32_t t = ClockAt(k);
            // The train moves with the command the previous Elapse returned, over the clock
            // difference in seconds.
            train_ = MoveTrain(s_.vehicle, train_, command_,
                               static_cast<double>(int64_t{t} - now_) / 1000.0);
            now_ = t;
            // The route is updated before beacons are reported, so a route beacon reports the
            // aspect as of the new position.
            PlayRoute(from, train_.position);
            ReportBeacons(from, train_.position);
        }
        const double to = train_.position;
        ApplyPanelInputs(from, to, k > 0);
        ApplyActions(from, to, k > 0);
        // Keys are released before the driver decides, so a key it presses again this frame is not
        // let go at once.
        ReleaseKeys();
        // The driver sees the previous frame's record, or none before the first frame.
        driver_.Decide({now_, train_, frames_.empty() ? nullptr : &frames_.back()}, *this);
        Frame(k);
        r.endReason = EndReason(k, from, to);
    }
    // The plug-in is disposed once the loop ends, before the results are interpreted.
    plugin_.Dispose();

    r.frames = std::move(frames_);
    r.beacons = std::move(marks_);
    r.route = std::move(routeMarks_);
    Interpret(s_, r, std::move(inputEvents_));
    return r;
}

}  // namespace

std::string PluginLogEvent(const std::string& line) {
    // "hh:mm:ss.mmm  speed km/h  text", or dashes before the first frame.
    const size_t unit = line.find(" km/h  ");
    size_t start = 0;
    if (line.compare(0, 12, "--:--:--.---") == 0) {
        // After the dashes, the spaces before the text are skipped; a line of nothing else gives
        // npos and so an empty text.
        start = line.find_first_not_of(' ', 12);
    } else if (unit != std::string::npos && unit < 32) {
        start = unit + 7;
    }
    return "plug-in: " + line.substr(start == std::string::npos ? line.size() : start);
}

RunResult RunScenario(const Scenario& s, const std::string& library, const route::Route* route,
                      bool pluginLog) {
    // The plug-in host lives for the whole run; Run disposes the plug-in before returning.
    PluginHost plugin(library, s.settings, pluginLog);
    Simulation sim(s, plugin, route);
    return sim.Run();
}

}  // namespace ats::run
