// The host loop: plays a scenario against the loaded plug-in, frame by frame, as the host calls it.
#include "play/host_loop.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "analysis/analysis.h"
#include "output/report.h"
#include "output/text_format.h"
#include "play/driver.h"
#include "play/plugin_host.h"
#include "play/route_play.h"
#include "play/train.h"

namespace ats::run {

namespace {

// A beacon as the host holds it: the scenario's with its Signal and Distance
// as written, the route's with its section, reported when passed.
struct PlayedBeacon {
    // Sort key and binary-search key for ReportBeacons. The signal and distance below are the
    // scenario's written values; for a route beacon they stay 0 here, and Report takes them from
    // the route play at each passing.
    double position = 0.0;
    int32_t type = 0;
    int32_t parameter = 0;
    int32_t signal = 0;
    float distance = 0.0f;
    // Points into the route's beacon list. When set, Report replaces the signal and distance with
    // what the route play reports for the train's front.
    const route::Beacon* fromRoute = nullptr;
    std::string source;  // file:line
};

// Formats a source location as "file:line" for log lines and beacon sources.
std::string Where(const route::SourceLocation& at) {
    return at.file + ":" + std::to_string(at.line);
}

// The route's beacons, then the scenario's, in a stable order by position.
std::vector<PlayedBeacon> PlayedBeacons(const Scenario& s, const route::Route* route) {
    // Route beacons are appended first. After the stable sort, a route beacon therefore stays
    // ahead of a scenario beacon at the same position, and each list keeps its own order among
    // equal positions.
    std::vector<PlayedBeacon> out;
    if (route != nullptr) {
        for (const route::Beacon& b : route->beacons) {
            // The route beacon's data field becomes the parameter. Signal and distance start at 0
            // because Report fills them in when the beacon is passed.
            out.push_back({b.position, b.type, b.data, 0, 0.0f, &b, Where(b.source)});
        }
    }
    // Scenario beacons are tagged in the log with the file name only, not the full path.
    const std::string scenarioName = std::filesystem::path(s.file).filename().string();
    for (const Beacon& b : s.beacons) {
        out.push_back({b.position, b.type, b.parameter, b.signal, b.distance, nullptr,
                       scenarioName + ":" + std::to_string(b.line)});
    }
    // ReportBeacons finds passings with upper_bound on position, which needs this ascending order.
    std::stable_sort(out.begin(), out.end(), [](const PlayedBeacon& a, const PlayedBeacon& b) {
        return a.position < b.position;
    });
    return out;
}

// A station stop as the driver makes it: where, the tolerances, when it leaves.
StopTarget StationStop(const Scenario& s, const route::Station& st, const route::StopPoint& p) {
    // Builds the driver's stop for a station's chosen stop point. The short tolerance is the
    // backward one and the overrun is the forward one. The scenario's fixed dwell is copied in
    // when given; Arrive uses it in preference to the departure clock.
    StopTarget t;
    t.position = p.position;
    t.shortBy = p.backwardTolerance;
    t.overrunBy = p.forwardTolerance;
    t.dwell = s.driver.dwell;
    // Departure seconds become the millisecond clock, rounded: 3600.25 s gives 3600250.
    if (st.departure) t.departure = static_cast<int32_t>(std::llround(*st.departure * 1000.0));
    t.minimumDwell = st.stopDuration;
    // Any departure kind other than Normal keeps the train standing for good, because Arrive then
    // sets its departure to the clock's end.
    t.neverLeaves = st.departureKind != route::DepartureKind::Normal;
    t.doors = st.doors != route::Doors::None;
    return t;
}

// Only stations whose arrival kind is Stop or PlayerStop become driver stops; the driver runs
// through the others.
bool PlayerStops(const route::Station& st) {
    return st.arrivalKind == route::ArrivalKind::Stop ||
           st.arrivalKind == route::ArrivalKind::PlayerStop;
}

// The driver's stops (the scenario's stop_at and the route's stations where
// the train stops) and the line's limits.
DriverTargets TargetsOf(const Scenario& s, const route::Route* route) {
    // The stop_at stops have no tolerances and wait the scenario's dwell, or 30 s when the
    // scenario gives none.
    DriverTargets t;
    t.length = s.vehicle.length;
    for (double at : s.driver.stopAt) {
        StopTarget stop;
        stop.position = at;
        stop.dwell = s.driver.dwell.value_or(30.0);
        t.stops.push_back(stop);
    }
    // Without a route, this return skips the sort, so stop_at stops keep the scenario's order. The
    // driver works through them by index in that order.
    if (route == nullptr) return t;
    for (const route::Station& st : route->stations) {
        // A station with no stop point for this car count is not made a stop.
        const route::StopPoint* p = ChooseStop(st, s.vehicle.cars);
        if (p != nullptr && PlayerStops(st)) t.stops.push_back(StationStop(s, st, *p));
    }
    // Merges the stop_at stops with the stations by position; at equal positions a stop_at stop
    // stays first. StopControl steps through this list one index at a time.
    std::stable_sort(t.stops.begin(), t.stops.end(), [](const StopTarget& a, const StopTarget& b) {
        return a.position < b.position;
    });
    // Limits keep the route's order. limitDeceleration stays 0, so the driver slows for lower
    // limits along half of its brake notch's rate.
    for (const route::SpeedLimit& l : route->limits) t.limits.push_back({l.position, l.speed});
    return t;
}

// The bar of the private copy that observes the permitted speed for the
// plot: 0.01 km/h per unit, up to 4000 km/h.
constexpr double FineBarGauge = 4000.0;
// 4000 / 400000 gives 0.01 km/h per unit, so a bar value of 4523 reads as 45.23 km/h.
constexpr int32_t FineBarNumber = 400000;

// The scenario's copy of the plug-in and, for the plot, a second copy that
// differs only in its bar settings, which only scale the bars: every call
// goes to both, in lockstep, and only the first one's outputs and commands
// act on the train, the driver and the trace.
class Plugins {
  public:
    // The second copy's outputs land in these buffers, which only FinePermitted reads. Without a
    // second copy they stay empty.
    Plugins(PluginHost& main, PluginHost* fine) : main_(main), fine_(fine) {
        if (fine_ != nullptr) {
            finePanel_.assign(ATS_PANEL_SLOTS, 0);
            fineSound_.assign(ATS_SOUND_SLOTS, 0);
        }
    }

    // The second copy is asked as well, so both copies see the same sequence of calls. Only the
    // scenario copy's answer is returned.
    int32_t GetPluginVersion() {
        if (fine_ != nullptr) fine_->GetPluginVersion();
        return main_.GetPluginVersion();
    }
    // Each copy writes its own output buffers. The returned command, which moves the train, is
    // always the scenario copy's.
    HandleCommand Elapse(VehicleState vs, int32_t* panel, int32_t* sound) {
        if (fine_ != nullptr) fine_->Elapse(vs, finePanel_.data(), fineSound_.data());
        return main_.Elapse(vs, panel, sound);
    }
    // The lines the scenario's own copy has added to its diagnostics log.
    std::vector<std::string> NewLogLines() { return main_.NewLogLines(); }
    // A panel input the host writes, into both copies' panels.
    void PanelInput(std::vector<int32_t>& panel, int32_t slot, int32_t value) {
        // The value is written into the host's panel and mirrored into the second copy's panel, so
        // both read the same input on the next Elapse.
        panel[static_cast<size_t>(slot)] = value;
        if (fine_ != nullptr) finePanel_[static_cast<size_t>(slot)] = value;
    }
    // The permitted speed the second copy shows, km/h; -1 without it or
    // while Ps is not in service.
    double FinePermitted() const {
        // Frame calls this after Elapse, so it gives the latest frame's raw bar scaled by the fine
        // unit.
        if (fine_ == nullptr || finePanel_[PanelSlot::PsInServiceLamp] == 0) return -1.0;
        return finePanel_[PanelSlot::PatternBar] * (FineBarGauge / FineBarNumber);
    }

// Each generated method calls the second copy, when there is one, before the scenario copy. This
// is the same order Elapse uses, which keeps the two copies in lockstep.
#define ATS_BOTH(name, Params, args)            \
    void name Params {                          \
        if (fine_ != nullptr) fine_->name args; \
        main_.name args;                        \
    }
    ATS_BOTH(Load, (), ())
    ATS_BOTH(Dispose, (), ())
    ATS_BOTH(SetVehicleSpec, (VehicleSpec v), (v))
    ATS_BOTH(Initialize, (int32_t brake), (brake))
    ATS_BOTH(SetPower, (int32_t n), (n))
    ATS_BOTH(SetBrake, (int32_t n), (n))
    ATS_BOTH(SetReverser, (int32_t n), (n))
    ATS_BOTH(KeyDown, (int32_t key), (key))
    ATS_BOTH(KeyUp, (int32_t key), (key))
    ATS_BOTH(HornBlow, (int32_t horn), (horn))
    ATS_BOTH(DoorOpen, (), ())
    ATS_BOTH(DoorClose, (), ())
    ATS_BOTH(SetBeaconData, (BeaconData b), (b))
#undef ATS_BOTH

  private:
    PluginHost& main_;
    // Null when no second copy was loaded. It is not owned here; RunScenario keeps it alive for
    // the whole run.
    PluginHost* fine_;
    std::vector<int32_t> finePanel_;
    std::vector<int32_t> fineSound_;
};

// The built-in driver works its handles through the privately inherited DriverControls. Every
// driver action therefore goes through the same logged calls as the scenario's script.
class Simulation : private DriverControls {
  public:
    // The wrapper is taken by value but holds only a reference and a pointer, so the hosts
    // themselves must outlive the simulation. Targets given in the options replace those derived
    // from the scenario and route.
    Simulation(const Scenario& s, Plugins plugin, const RunOptions& options, RunResult& r)
        : s_(s),
          plugin_(plugin),
          options_(options),
          r_(r),
          route_(options.route),
          driver_(s.driver, s.vehicle, s.settings,
                  options.targets != nullptr ? *options.targets : TargetsOf(s, options.route)),
          analysis_(s),
          beacons_(PlayedBeacons(s, options.route)) {
        if (options.trace != nullptr) trace_.emplace(s, *options.trace);
        if (options.plot) plot_.emplace(r.plot, options.plotView);
        panel_.assign(ATS_PANEL_SLOTS, 0);
        sound_.assign(ATS_SOUND_SLOTS, 0);
        if (route_ != nullptr) {
            // The route play exists only when there is a route. The route steps below check for it
            // before use.
            play_.emplace(*route_, ForcingOf(*route_, *s.route, s.file), s.vehicle.cars);
        }
        // One mark per played beacon, holding its written signal. A route beacon's 0 is replaced
        // by its signal at its first passing.
        marks_.resize(beacons_.size());
        for (size_t i = 0; i < beacons_.size(); ++i) {
            const PlayedBeacon& b = beacons_[i];
            marks_[i] = {b.position, b.type, b.signal, b.parameter};
        }
        // Each panel input and each action fires at most once; these flags record which have
        // fired.
        panelDone_.assign(s.panel.size(), false);
        actionDone_.assign(s.actions.size(), false);
    }

    void Run();

  private:
    // The driver's controls.
    int32_t brake() const override { return brake_; }
    int32_t power() const override { return power_; }
    int32_t reverser() const override { return reverser_; }
    // The driver's handle and key calls go through the logged versions, tagged "driver".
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
    // Events wait here until the next Frame, which stamps each one with that frame's number and
    // moment.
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
    Plugins plugin_;
    const RunOptions& options_;
    RunResult& r_;
    const route::Route* route_;
    std::optional<RoutePlay> play_;
    AutoDriver driver_;
    RunAnalysis analysis_;
    std::optional<TraceWriter> trace_;
    std::optional<PlotRecorder> plot_;
    std::vector<int32_t> panel_;
    std::vector<int32_t> sound_;
    std::vector<PlayedBeacon> beacons_;
    std::vector<BeaconMark> marks_;
    // Sized on the first passing. Records whether a beacon's mark already holds its first reported
    // signal.
    std::vector<bool> reported_;
    RouteMarks routeMarks_;
    std::vector<bool> panelDone_;
    std::vector<bool> actionDone_;

    TrainState train_;
    int32_t now_ = 0;
    int32_t brake_ = 0, power_ = 0, reverser_ = 0;
    HandleCommand command_{};  // of the latest frame: moves the train in the next
    bool moved_ = false;
    bool timedOut_ = false;
    // Millisecond clock at which the current standstill began; -1 while the train moves.
    long standstillSince_ = -1;
    struct KeyHeld {
        int32_t key;
        int32_t release;  // clock
        const char* who;
    };
    std::vector<KeyHeld> keysDown_;
    std::vector<std::pair<EventKind, std::string>> pending_;
    size_t passingsStamped_ = 0;  // the beacon passings given their frame so far
    // The latest frame, which the driver reads before the next one. anyFrame_ tells whether it
    // holds a frame yet.
    FrameRecord last_{};
    bool anyFrame_ = false;
};

// Each frame's clock is computed from its index rather than by adding steps, so rounding does not
// build up. With frameMs 16.667, frame 3 gives floor(50.001 + 0.5) = 50 ms after the start.
int32_t Simulation::ClockAt(size_t frame) const {
    // The run stops at its limit clock, which lies within the int32 range.
    const double offset = std::floor(static_cast<double>(frame) * s_.run.frameMs + 0.5);
    const int64_t t = int64_t{s_.start.time} + static_cast<int64_t>(offset);
    return static_cast<int32_t>(std::min<int64_t>(t, INT32_MAX));
}

// The brake log names the emergency notch as "brake emergency (n)" and shows any other notch as
// its number.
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

// A key press is logged as a KeyDown event, while a release is logged as a Driver event.
void Simulation::KeyDown(int32_t key, const char* who) {
    plugin_.KeyDown(key);
    Log(EventKind::KeyDown, std::string(who) + ": key " + std::to_string(key) + " down");
}

void Simulation::KeyUp(int32_t key, const char* who) {
    plugin_.KeyUp(key);
    Log(EventKind::Driver, std::string(who) + ": key " + std::to_string(key) + " up");
}

// The key stays down for the driver's key hold. With 0.2 s at clock 10000, the first ReleaseKeys
// at or after 10200 releases it; the release time is capped at the clock's end.
void Simulation::PressKey(int32_t key, const char* who) {
    KeyDown(key, who);
    const int64_t release = int64_t{now_} + std::llround(s_.driver.keyHold * 1000.0);
    keysDown_.push_back({key, static_cast<int32_t>(std::min<int64_t>(release, INT32_MAX)), who});
}

void Simulation::ReleaseKeys() {
    // Released keys are erased in place, so the index only advances past a key still held. Keys
    // due together come up in press order.
    for (size_t i = 0; i < keysDown_.size();) {
        if (keysDown_[i].release <= now_) {
            KeyUp(keysDown_[i].key, keysDown_[i].who);
            keysDown_.erase(keysDown_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

void Simulation::ReportBeacons(double from, double to) {
    // A frame with no movement passes nothing, so a train standing on a beacon does not report it
    // again.
    if (from == to || beacons_.empty()) return;
    const double lo = std::min(from, to);
    const double hi = std::max(from, to);
    // Passed beacons lie in (lo, hi]; positions are sorted.
    auto byPosition = [](double x, const PlayedBeacon& b) { return x < b.position; };
    // Passings fall in (lo, hi]. Moving from 100 to 105 skips a beacon at 100. Moving back from
    // 105 to 100 reports a beacon at 105 but not one at 100.
    const auto first = std::upper_bound(beacons_.begin(), beacons_.end(), lo, byPosition);
    const auto last = std::upper_bound(first, beacons_.end(), hi, byPosition);
    const size_t a = static_cast<size_t>(first - beacons_.begin());
    const size_t b = static_cast<size_t>(last - beacons_.begin());
    // When moving backwards, beacons are reported from the highest position down, which is the
    // order the front meets them.
    if (to < from) {
        for (size_t i = b; i-- > a;) Report(i, to, true);
    } else {
        for (size_t i = a; i < b; ++i) Report(i, to, false);
    }
}

// A beacon passing as the event log tells it, with the file and line that
// placed the beacon.
std::string BeaconText(const BeaconPassing& p, const std::string& source) {
    // Distances that print as zero print without a sign.
    const double d = static_cast<double>(p.distance);
    // Distances under 0.05 m print as "0.0 m", so a small negative value never shows as "-0.0 m".
    // A non-finite distance prints as "infinite".
    const std::string distance = !std::isfinite(d)     ? std::string("infinite")
                                 : std::fabs(d) < 0.05 ? std::string("0.0 m")
                                                       : Fixed(d, 1) + " m";
    const BeaconMark& b = p.beacon;
    return "beacon at " + Fixed(b.position, 1) + " m: type " + std::to_string(b.type) +
           ", signal " + std::to_string(b.signal) + ", distance " + distance + ", parameter " +
           std::to_string(b.parameter) + (p.backwards ? " (passed backwards)" : "") + " [" +
           source + "]";
}

// Beacon i, passed by the train whose front is now at `front`.
void Simulation::Report(size_t i, double front, bool backwards) {
    // For a route beacon, the signal and distance come from the route play for the front's current
    // position. That reflects the aspects PlayRoute updated earlier in this frame.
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
    if (reported_.empty()) reported_.assign(beacons_.size(), false);
    // Only the first passing sets the mark's signal; later or backward passings leave it
    // unchanged.
    if (!reported_[i]) marks_[i].signal = data.Signal;
    reported_[i] = true;
    BeaconPassing passing;
    passing.beacon = {b.position, b.type, data.Signal, b.parameter};
    passing.distance = data.Distance;
    passing.backwards = backwards;
    r_.passings.push_back(passing);  // its frame and moment come with the frame
    Log(EventKind::Beacon, BeaconText(passing, b.source));
}

void Simulation::SetDoors(bool open) {
    if (open) {
        plugin_.DoorOpen();
    } else {
        plugin_.DoorClose();
    }
    Log(EventKind::Driver, open ? "driver: doors open" : "driver: doors closed");
}

// A time trigger is due at any decision point whose clock has reached it. A position trigger is
// due only when this frame's move crossed the position, so none fires before the train first
// moves.
bool Simulation::Due(const Trigger& at, double from, double to, bool moved) const {
    if (at.time) return *at.time <= now_;
    return moved && Passes(from, to, *at.position);
}

void Simulation::ApplyPanelInputs(double from, double to, bool moved) {
    for (size_t i = 0; i < s_.panel.size(); ++i) {
        // Inputs are applied in scenario order, each at most once.
        if (panelDone_[i] || !Due(s_.panel[i].at, from, to, moved)) continue;
        panelDone_[i] = true;
        plugin_.PanelInput(panel_, s_.panel[i].slot, s_.panel[i].value);
        Log(EventKind::Input, "panel input: slot " + std::to_string(s_.panel[i].slot) + " = " +
                                  std::to_string(s_.panel[i].value));
    }
}

void Simulation::ApplyActions(double from, double to, bool moved) {
    for (size_t i = 0; i < s_.actions.size(); ++i) {
        if (actionDone_[i] || !Due(s_.actions[i].at, from, to, moved)) continue;
        actionDone_[i] = true;
        const Action& a = s_.actions[i];
        // Within one action the parts apply in a fixed order: doors, reverser, power, brake, horn,
        // key down, key up, key press, target speed, then attentiveness.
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
        // A scripted key press is released after the driver's key hold, just like the driver's own
        // presses.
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
    // The host's call order is: version, Load, vehicle spec, Initialize, then the start handles
    // and the doors.
    const Vehicle& v = s_.vehicle;
    r.pluginVersion = plugin_.GetPluginVersion();
    plugin_.Load();
    plugin_.SetVehicleSpec(VehicleSpecOf(v));
    // Initialize always gets 0, whatever the start brake; the start brake then follows as an
    // ordinary SetBrake.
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
    // A train that starts in motion counts as having moved, so the standstill end can fire at its
    // first stop.
    moved_ = train_.speed != 0.0;
    // The route starts after the train is placed, so its first aspect update uses the start
    // position and clock.
    StartRoute();
}

// Frame k: its input events recorded, Elapse with the train as it stands,
// the returned command and the output slots.
void Simulation::Frame(size_t k) {
    // The record holds the state as the plug-in sees it this frame, before Elapse: position, speed
    // and handles.
    FrameRecord f;
    f.time = now_;
    f.position = train_.position;
    f.speed = static_cast<float>(train_.speed);
    f.brake = brake_;
    f.power = power_;
    f.reverser = reverser_;
    if (options_.analyse) {
        // Queued events go into the analysis only when analysing; otherwise they are dropped by
        // the clear below.
        for (auto& [kind, text] : pending_) {
            analysis_.Input({k, kind, std::move(text), MomentOf(f)});
        }
    }
    pending_.clear();
    // Passings reported since the previous frame receive this frame's number and moment.
    for (; passingsStamped_ < r_.passings.size(); ++passingsStamped_) {
        r_.passings[passingsStamped_].frame = k;
        r_.passings[passingsStamped_].at = MomentOf(f);
    }

    VehicleState vs{};
    vs.Location = train_.position;
    vs.TrainSpeed = f.speed;
    vs.Time = now_;
    // The command is kept and moves the train in the next loop iteration. This frame's movement
    // used the previous command.
    command_ = plugin_.Elapse(vs, panel_.data(), sound_.data());
    // The plug-in's own log lines reach the analysis whether or not the options ask for analysis.
    for (const std::string& line : plugin_.NewLogLines()) {
        analysis_.Input({k, EventKind::Plugin, PluginLogEvent(line), MomentOf(f)});
    }
    f.command = command_;
    // Each cab output is copied from either the panel buffer or the sound buffer, as its table
    // entry says.
    for (size_t i = 0; i < CabOutputCount; ++i) {
        const CabOutput& slot = CabOutputs[i];
        f.slots[i] = slot.panel ? panel_[static_cast<size_t>(slot.slot)]
                                : sound_[static_cast<size_t>(slot.slot)];
    }
    if (options_.analyse) analysis_.Frame(k, f);
    if (trace_) trace_->Row(f);
    // FinePermitted gives -1 when there is no second copy.
    if (plot_) plot_->Frame(f, plugin_.FinePermitted());
    if (options_.report != nullptr) options_.report->Frame(f, plugin_.FinePermitted());
    if (options_.keepFrames) r_.frames.push_back(f);
    last_ = f;
    anyFrame_ = true;
}

// Why the run ends after frame k, which moved the train from `from` to `to`;
// empty while it goes on.
std::string Simulation::EndReason(size_t k, double from, double to) {
    const float speed = last_.speed;
    if (speed != 0.0f) moved_ = true;
    // The standstill is judged on the speed sent to the plug-in. The timer starts at the first
    // standing frame and resets on any movement.
    if (speed == 0.0f) {
        if (standstillSince_ < 0) standstillSince_ = now_;
    } else {
        standstillSince_ = -1;
    }
    const ats::run::Run& run = s_.run;
    // Checks run in this order and the first match wins.
    if (run.endTime && now_ >= *run.endTime) return "end time reached";
    // Never on the first frame, where from equals to.
    if (run.endPosition && k > 0 && Passes(from, to, *run.endPosition)) {
        return "end position passed";
    }
    // Needs the train to have moved at least once. Standing since 20000 with 5 s set, the run ends
    // at the first frame at or after 25000.
    if (run.endStandstill && moved_ && standstillSince_ >= 0 &&
        int64_t{now_} - standstillSince_ >= std::llround(run.standstillSeconds * 1000.0)) {
        return "train at a standstill";
    }
    // The limit clock is the fallback end; reaching it marks the run as timed out.
    if (now_ >= run.limitTime) {
        timedOut_ = true;
        return "time limit reached before the end";
    }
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
    // Reached by Route mode.
    return "signals as the route gives them with no other train";
}

std::string LimitText(double speed) {
    // A speed of 0 or less prints as no limit.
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
    // Keeping the aspects from before the update lets LogAspectChanges name each section that
    // changed and its old value.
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
        // Only stations with a stop point for this train get a plot mark.
        if (const route::StopPoint* p = play_->StopFor(i)) {
            routeMarks_.stations.push_back({p->position, st.name, 0.0});
        }
    }
    // Section 0 gets no signal mark, so mark i-1 belongs to section i. PlayRoute relabels the mark
    // by that offset when the section is entered.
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
    // Aspects are updated for the new position and clock before sections are checked, so an
    // entered section is labelled with what it shows now.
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
    // Arrival is checked only on the frame the train comes to rest: standing now, but moving in
    // the previous frame.
    if (train_.speed == 0.0 && anyFrame_ && last_.speed != 0.0f) {
        ArriveAtStations();
    }
}

void Simulation::LogAspectChanges(const std::vector<int32_t>& before) {
    const route::Route& r = *route_;
    const std::vector<int32_t>& after = play_->aspects();
    for (size_t i = 0; i < after.size(); ++i) {
        // Sections are compared index by index, so before must have as many entries as the
        // aspects.
        if (after[i] == before[i]) continue;
        std::string why;
        for (size_t k = 0; k < r.stations.size(); ++k) {
            const route::Station& st = r.stations[k];
            // A change is put down to a hold when a station that held this section no longer holds
            // it. If several stations match, the last one's name is used.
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
    // previous is the limit listed just before this one in route order, whether or not it was
    // passed.
    double previous = 0.0;
    for (const route::SpeedLimit& l : route_->limits) {
        if (Passes(from, to, l.position)) {
            std::string text =
                "limit " + LimitText(l.speed) + " from " + Fixed(l.position, 1) + " m";
            // Lifting a limit, or raising it above a positive previous limit, is logged as in
            // force once the rear passes. So 60 then 80 gets the note, 80 then 60 does not, and a
            // limit after a lifted one (previous 0) holds from here. This only shapes the log
            // text.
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
        // Stations whose stop point is more than 50 m from the train are not reported.
        if (p == nullptr || std::fabs(train_.position - p->position) > 50.0) continue;
        const double off = train_.position - p->position;
        // Example: stop point at 1000 m with tolerances 5 and 3 m, train at 997. Then off is -3,
        // logged as "stopped 3.0 m short of" and "within".
        const bool within = off >= -p->backwardTolerance && off <= p->forwardTolerance;
        Log(EventKind::Route, "station " + r.stations[i].name + ": stopped " +
                                  Fixed(std::fabs(off), 1) + " m " +
                                  (off < 0 ? "short of" : "past") + " the stop point at " +
                                  Fixed(p->position, 1) + " m, " + (within ? "within" : "outside") +
                                  " its tolerances (-" + Fixed(p->backwardTolerance, 1) + "/+" +
                                  Fixed(p->forwardTolerance, 1) + " m) [" + Where(p->source) + "]");
    }
}

void Simulation::Run() {
    RunResult& r = r_;
    Start(r);
    // Frames run until an end reason is set. Frame 0 does not move the train.
    for (size_t k = 0; r.endReason.empty(); ++k) {
        const double from = train_.position;
        if (k > 0) {
            const int32_t t = ClockAt(k);
            // The previous frame's command moves the train over the clock step, 16 or 17 ms when
            // frameMs is 16.667.
            train_ = MoveTrain(s_.vehicle, train_, command_,
                               static_cast<double>(int64_t{t} - now_) / 1000.0);
            now_ = t;
            // The route is played before beacons are reported, so route beacons report the updated
            // aspects.
            PlayRoute(from, train_.position);
            ReportBeacons(from, train_.position);
        }
        const double to = train_.position;
        // Scripted inputs and actions come before the driver's decision, so the driver can change
        // a scripted handle within the same frame.
        ApplyPanelInputs(from, to, k > 0);
        ApplyActions(from, to, k > 0);
        ReleaseKeys();
        const DriverView view{now_, train_, anyFrame_ ? &last_ : nullptr};
        // A driver given in the options replaces the built-in one.
        if (options_.driver != nullptr) {
            options_.driver->Decide(view, *this);
        } else {
            driver_.Decide(view, *this);
        }
        Frame(k);
        r.endReason = EndReason(k, from, to);
        // The watch callback can only end a run that no other rule has ended.
        if (r.endReason.empty() && options_.watch) r.endReason = options_.watch(last_);
        if (options_.interrupt != nullptr && *options_.interrupt != 0) {
            // Dispose is called before throwing, so the plug-in still gets its end call.
            plugin_.Dispose();
            throw RunInterrupted(*options_.interrupt);
        }
    }
    // Marks are moved out of the simulation at the end, so it is meant to run once.
    plugin_.Dispose();
    r.timedOut = timedOut_;
    r.beacons = std::move(marks_);
    r.route = std::move(routeMarks_);
    if (plot_) plot_->Finish();
    analysis_.Finish(r);
}

}  // namespace

VehicleSpec VehicleSpecOf(const Vehicle& v) {
    VehicleSpec vehicleSpec{};
    vehicleSpec.BrakeNotchCount = v.brakeNotches;
    vehicleSpec.PowerNotchCount = v.powerNotches;
    vehicleSpec.ConfirmNotch = v.confirmNotch;
    // The host's brake notch is set to the vehicle's brake notch count.
    vehicleSpec.HostBrakeNotch = v.brakeNotches;
    vehicleSpec.CarCount = v.cars;
    return vehicleSpec;
}

std::string PluginLogEvent(const std::string& line) {
    // "hh:mm:ss.mmm  speed km/h  text", or dashes before the first frame.
    const size_t unit = line.find(" km/h  ");
    size_t start = 0;
    if (line.compare(0, 12, "--:--:--.---") == 0) {
        start = line.find_first_not_of(' ', 12);
    } else if (unit != std::string::npos && unit < 32) {
        start = unit + 7;
    }
    // A line of only dashes and spaces gives empty text.
    return "plug-in: " + line.substr(start == std::string::npos ? line.size() : start);
}

RunResult RunScenario(const Scenario& s, const std::string& library, const RunOptions& options) {
    PluginHost plugin(library, s.settings, options.pluginLog);
    std::optional<PluginHost> fine;
    // The second copy is loaded only when its values are read (for a plot or report) and Ps is
    // enabled, since FinePermitted gives a value only while Ps is in service. It is given no log
    // path.
    if ((options.plot || options.report != nullptr) && s.settings.PsEnabled != 0) {
        Settings fineSettings = s.settings;
        fineSettings.BarFullGauge = FineBarGauge;
        fineSettings.BarFullNumber = FineBarNumber;
        fine.emplace(library, fineSettings);
    }
    RunResult r;
    // fine lives until this function returns, so it outlives sim.Run.
    Simulation sim(s, Plugins(plugin, fine ? &*fine : nullptr), options, r);
    sim.Run();
    return r;
}

RunResult RunScenario(const Scenario& s, PluginHost& plugin, const RunOptions& options) {
    // A host supplied by the caller has no second copy, so plot and report are switched off.
    RunOptions own = options;
    own.plot = false;
    own.report = nullptr;
    RunResult r;
    Simulation sim(s, Plugins(plugin, nullptr), own, r);
    sim.Run();
    return r;
}

RunResult RunScenario(const Scenario& s, const std::string& library, const route::Route* route) {
    // Default options, with only the route set.
    RunOptions options;
    options.route = route;
    return RunScenario(s, library, options);
}

}  // namespace ats::run
