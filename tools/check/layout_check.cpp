// The layout check: plans the points and their runs, plays them on per-thread copies of the
// library, and reads each run's outcome from its frames.
#include "check/layout_check.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "check/check_driver.h"
#include "loader/utf8_path.h"
#include "output/text_format.h"
#include "play/host_loop.h"
#include "play/plugin_host.h"
#include "play/route_play.h"

namespace ats::run {

namespace {

// How far past a point a run goes on before it counts as run through.
// Where the careful driver aims to stand, short of a stop point.
constexpr double CarefulStopShort = 5.0;  // m
// A limit point is also tried 0.01 km/h above its limit and at this many
// speeds above that, one edge step apart: a train there meets the end of a
// pattern's curve at the point itself, and whether it is braked in time turns
// on hundredths of a km/h and on the frame's phase.
constexpr int JustAbove = 5;
// Trace points are kept this far apart, and at every standstill.
constexpr double TraceStep = 2.0;  // m

std::string FileName(const std::string& path) { return PathUtf8(Utf8Path(path).filename()); }

std::string Where(const route::SourceLocation& at) {
    return at.file + ":" + std::to_string(at.line);
}

bool CanShowStop(const route::Section& s) {
    return std::find(s.aspects.begin(), s.aspects.end(), 0) != s.aspects.end();
}

// The line's limits by position (km/h from there on, 0: none): the route's,
// and the scenario's limit points from their `at`, each back to the route's
// limit before it at its `until`.
std::vector<LineLimit> LineLimits(const Scenario& s, const route::Route* route) {
    std::vector<LineLimit> limits;
    if (route != nullptr) {
        for (const route::SpeedLimit& l : route->limits) limits.push_back({l.position, l.speed});
    }
    const auto byPosition = [](const LineLimit& a, const LineLimit& b) {
        return a.position < b.position;
    };
    std::stable_sort(limits.begin(), limits.end(), byPosition);
    const std::vector<LineLimit> routeLimits = limits;
    for (const Expect& e : s.expects) {
        if (!e.at) continue;
        limits.push_back({*e.at, e.maxSpeed});
        if (e.until) {
            double before = 0.0;
            for (const LineLimit& l : routeLimits) {
                if (l.position < *e.at) before = l.speed;
            }
            limits.push_back({*e.until, before});
        }
    }
    std::stable_sort(limits.begin(), limits.end(), byPosition);
    return limits;
}

// The limit in force just before `position` (0: none).
double LimitBefore(const std::vector<LineLimit>& limits, double position) {
    double limit = 0.0;
    for (const LineLimit& l : limits) {
        if (l.position >= position) break;
        limit = l.speed;
    }
    return limit;
}

// The line's limit before the stretch that a limit point lies in: back
// from the point over every limit at or under its speed, the first one above
// it (0: none).
double LimitBeforeStretch(const std::vector<LineLimit>& limits, const CheckPoint& p) {
    for (size_t i = limits.size(); i-- > 0;) {
        const LineLimit& l = limits[i];
        if (l.position >= p.position) continue;
        if (l.speed <= 0.0 || l.speed > p.maxSpeed) return l.speed;
    }
    return 0.0;
}

// The end of the line: the run's end position, else the last thing on the
// route or among the scenario's beacons.
double LineEnd(const Scenario& s, const route::Route* route) {
    if (s.run.endPosition) return *s.run.endPosition;
    double end = s.start.position;
    for (const Beacon& b : s.beacons) end = std::max(end, b.position);
    if (route != nullptr) {
        for (const route::Beacon& b : route->beacons) end = std::max(end, b.position);
        for (const route::Section& sec : route->sections) end = std::max(end, sec.position);
        for (const route::SpeedLimit& l : route->limits) end = std::max(end, l.position);
        for (const route::Station& st : route->stations) {
            for (const route::StopPoint& sp : st.stops) end = std::max(end, sp.position);
        }
    }
    return end;
}

// Where the stretch of limit point `p` ends: its `until`, else the first
// limit beyond it that is higher or lifts it, else the end of the line.
void StretchOf(const Scenario& s, const route::Route* route, const std::vector<LineLimit>& limits,
               std::optional<double> until, CheckPoint& p) {
    if (until) {
        p.end = *until;
        return;
    }
    for (const LineLimit& l : limits) {
        if (l.position > p.position && (l.speed <= 0.0 || l.speed > p.maxSpeed)) {
            p.end = l.position;
            return;
        }
    }
    p.neverLifted = true;
    p.end = std::max(p.position, LineEnd(s, route));
}

// The scenario's and the route's beacon positions, ascending.
std::vector<double> BeaconPositions(const Scenario& s, const route::Route* route) {
    std::vector<double> out;
    for (const Beacon& b : s.beacons) out.push_back(b.position);
    if (route != nullptr) {
        for (const route::Beacon& b : route->beacons) out.push_back(b.position);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<CheckPoint> Points(const Scenario& s, const route::Route* route) {
    std::vector<CheckPoint> points;
    const std::vector<LineLimit> limits = LineLimits(s, route);
    const std::string scenarioName = FileName(s.file);
    for (const Expect& e : s.expects) {
        CheckPoint p;
        p.kind = e.stopBefore ? CheckPoint::Kind::Stop : CheckPoint::Kind::Limit;
        p.position = e.stopBefore ? *e.stopBefore : *e.at;
        p.maxSpeed = e.maxSpeed;
        p.source = scenarioName + ":" + std::to_string(e.line);
        if (e.at) StretchOf(s, route, limits, e.until, p);
        points.push_back(p);
    }
    const auto named = [&](CheckPoint::Kind kind, double position) {
        for (const CheckPoint& p : points) {
            if (p.from == CheckPoint::From::Expect && p.kind == kind && p.position == position) {
                return true;
            }
        }
        return false;
    };
    const auto within = [&](double position) {
        return position > s.start.position &&
               (!s.run.endPosition || position <= *s.run.endPosition);
    };
    if (route != nullptr) {
        for (size_t i = 1; i < route->sections.size(); ++i) {
            const route::Section& sec = route->sections[i];
            if (!CanShowStop(sec) || !within(sec.position)) continue;
            if (named(CheckPoint::Kind::Stop, sec.position)) continue;
            CheckPoint p;
            p.kind = CheckPoint::Kind::Stop;
            p.from = CheckPoint::From::RouteSignal;
            p.position = sec.position;
            p.section = static_cast<int32_t>(i);
            p.source = Where(sec.source);
            points.push_back(p);
        }
        double previous = 0.0;
        for (const route::SpeedLimit& l : route->limits) {
            const bool lower = l.speed > 0.0 && (previous <= 0.0 || l.speed < previous);
            previous = l.speed;
            if (!lower || !within(l.position) || named(CheckPoint::Kind::Limit, l.position)) {
                continue;
            }
            CheckPoint p;
            p.kind = CheckPoint::Kind::Limit;
            p.from = CheckPoint::From::RouteLimit;
            p.position = l.position;
            p.maxSpeed = l.speed;
            p.source = Where(l.source);
            StretchOf(s, route, limits, std::nullopt, p);
            points.push_back(p);
        }
    }
    std::stable_sort(points.begin(), points.end(), [](const CheckPoint& a, const CheckPoint& b) {
        return a.position < b.position;
    });
    return points;
}

// Whether stop point `q` is at stop in every run: an [[expect]] stop point
// is, its beacons being the scenario's with their fixed signal values,
// unless a route's signal begins there (that one, like every route signal,
// shows in other points' runs what the line ahead lets it).
bool AlwaysAtStop(const route::Route* route, const CheckPoint& q) {
    if (q.kind != CheckPoint::Kind::Stop || q.from != CheckPoint::From::Expect) return false;
    if (route == nullptr) return true;
    return std::none_of(route->sections.begin(), route->sections.end(),
                        [&](const route::Section& sec) { return sec.position == q.position; });
}

// Where the runs of `p` start: entryDistance before the first beacon that
// lies within entryDistance before the point (before the point itself when
// none does), never before the start, and never before a stop point before
// it that is always at stop: a careful driver would stand there, and one
// that does not know of it would be braked by its pattern. Where the run-up
// would begin before a start at rest (a station, the line's first metre),
// the runs set off from there as the scenario does: no train reaches the
// point any other way. A scenario that starts at speed has cut into the line
// anywhere, and its train could have come at any speed.
void EntryOf(const Scenario& s, const route::Route* route, const std::vector<double>& beacons,
             const std::vector<CheckPoint>& points, CheckPoint& p) {
    double from = p.position - s.check.entryDistance;
    for (const CheckPoint& q : points) {
        if (AlwaysAtStop(route, q) && q.position < p.position) from = std::max(from, q.position);
    }
    double first = p.position;
    for (double b : beacons) {
        if (b > from && b <= p.position) {
            first = b;
            break;
        }
    }
    const double runUp = first - s.check.entryDistance;
    double entry = std::max(runUp, s.start.position);
    for (const CheckPoint& q : points) {
        if (AlwaysAtStop(route, q) && q.position < p.position) entry = std::max(entry, q.position);
    }
    p.entry = entry;
    p.fromStart = runUp < s.start.position && entry == s.start.position && s.start.speed == 0.0;
}

// The highest speed, km/h, a train of `v` can have at `position` when it
// sets off from the scenario's start at full power.
double ReachableSpeed(const Scenario& s, const Vehicle& v, double position) {
    double accel = 0.0;
    for (double a : v.acceleration) accel = std::max(accel, a);
    const double metres = std::max(0.0, position - s.start.position);
    // v² = 2·a·d, with v in km/h, a in km/h per s and d in m.
    return std::sqrt(2.0 * accel * 3.6 * metres);
}

// The entry speeds: from the lowest every step up to the highest, the
// highest itself included, and for a limit point the speeds just above its
// limit, where a layout that lets the limit's start pass unbraked fails
// first. The highest is the [check] highest_speed, else the line's limit
// before the point (for a limit point, before its stretch), the vehicle's
// top speed and, with Ps, its maximum speed, whichever is lowest.
std::vector<double> SpeedsOf(const Scenario& s, const std::vector<LineLimit>& limits,
                             const Vehicle& v, const CheckPoint& p) {
    double top = v.topSpeed;
    if (s.check.highestSpeed) {
        top = std::min(top, *s.check.highestSpeed);
    } else {
        const double limit = p.kind == CheckPoint::Kind::Limit ? LimitBeforeStretch(limits, p)
                                                               : LimitBefore(limits, p.position);
        if (limit > 0.0) top = std::min(top, limit);
        if (s.settings.PsEnabled != 0 && s.settings.PsMaxspeed > 0) {
            top = std::min(top, static_cast<double>(s.settings.PsMaxspeed));
        }
    }
    const CheckOptions& c = s.check;
    if (p.fromStart && c.speedStep > 0.0) {
        // Runs that power up to a higher speed are the same run up to there.
        const double far =
            p.kind == CheckPoint::Kind::Limit ? std::max(p.end, p.position) : p.position;
        const double reach = ReachableSpeed(s, v, far);
        const double steps = std::ceil((reach - c.lowestSpeed) / c.speedStep - 1e-9);
        top = std::min(top, c.lowestSpeed + std::max(0.0, steps) * c.speedStep);
    }
    std::vector<double> speeds;
    for (int i = 0;; ++i) {
        const double speed = c.lowestSpeed + i * c.speedStep;
        if (speed > top + 1e-9 || i > 10000) break;
        speeds.push_back(speed);
    }
    if (!speeds.empty() && top - speeds.back() > 1e-9) speeds.push_back(top);
    for (int i = 0; p.kind == CheckPoint::Kind::Limit && i <= JustAbove; ++i) {
        const double above = p.maxSpeed + (i == 0 ? 0.01 : i * EdgeResolution);
        if (speeds.empty() || above <= speeds.front() || above >= speeds.back()) continue;
        const auto at = std::lower_bound(speeds.begin(), speeds.end(), above - 1e-9);
        if (std::fabs(*at - above) > 1e-9) speeds.insert(at, above);
    }
    return speeds;
}

}  // namespace

std::vector<CheckPoint> PlanCheck(const Scenario& s, const route::Route* route,
                                  const Vehicle& vehicle) {
    std::vector<CheckPoint> points = Points(s, route);
    const std::vector<double> beacons = BeaconPositions(s, route);
    const std::vector<LineLimit> limits = LineLimits(s, route);
    for (CheckPoint& p : points) {
        EntryOf(s, route, beacons, points, p);
        p.speeds = SpeedsOf(s, limits, vehicle, p);
    }
    return points;
}

namespace {

// One run to play.
struct Job {
    size_t result = 0;  // index into the results
    size_t speed = 0;   // index into the point's speeds
    bool careful = false;
};

// Reads a run's outcome frame by frame and says when it is decided.
class Watch {
  public:
    Watch(const CheckPoint& p, double speed, bool careful, double length, bool trace,
          const Settings& settings, RunOutcome& out)
        : p_(p),
          speed_(speed),
          careful_(careful),
          length_(length),
          trace_(trace),
          barUnit_(settings.BarFullNumber > 0 ? settings.BarFullGauge / settings.BarFullNumber
                                              : 0.0),
          out_(out) {}

    std::string Frame(const FrameRecord& f) {
        const double x = f.position;
        const double v = std::fabs(static_cast<double>(f.speed));
        const bool overridden = f.command.Brake != f.brake;
        if (overridden && !held_) ++out_.interventions;
        held_ = overridden;
        out_.braked = out_.braked || overridden;
        out_.brakedBefore = out_.brakedBefore || (overridden && x < p_.position);
        lastTime_ = f.time;
        if (trace_ &&
            (out_.trace.empty() || x - out_.trace.back().first >= TraceStep || v == 0.0)) {
            out_.trace.emplace_back(DistanceValue(x), static_cast<float>(v));
            out_.permitted.push_back(Permitted(f));
        }
        const std::string end =
            p_.kind == CheckPoint::Kind::Stop ? StopFrame(x, v) : LimitFrame(x, v);
        prevX_ = x;
        prevV_ = v;
        first_ = false;
        moved_ = moved_ || v > 0.0;
        return end;
    }

    int32_t lastTime() const { return lastTime_; }

  private:
    float Permitted(const FrameRecord& f) const {
        if (f.slots[PanelOutput(PanelSlot::PsInServiceLamp)] == 0) return -1.0f;
        return static_cast<float>(f.slots[PanelOutput(PanelSlot::PatternBar)] * barUnit_);
    }

    std::string StopFrame(double x, double v) {
        // A run from a start at rest stands before it sets off: only a
        // standstill after it has moved decides it.
        if (v == 0.0 && moved_) {
            out_.decided = true;
            out_.metres = x - p_.position;
            out_.holds = x <= p_.position;
            return "stood";
        }
        if (careful_ && x > p_.position + length_) return Decided(false, "passed");
        if (x > p_.position + CheckRunThrough) return Decided(false, "ran through");
        return "";
    }

    // The train must be at or under the limit from the point to the end of
    // its stretch.
    std::string LimitFrame(double x, double v) {
        const double limit = p_.maxSpeed;
        if (!first_ && v <= limit && prevV_ > limit) {
            const double share = (prevV_ - limit) / (prevV_ - v);
            out_.metres = prevX_ + (x - prevX_) * share - p_.position;
        }
        if (!first_ && prevX_ < p_.position && x >= p_.position) {
            const double share = x > prevX_ ? (p_.position - prevX_) / (x - prevX_) : 1.0;
            out_.speedAtPoint = prevV_ + (v - prevV_) * share;
            Judge(*out_.speedAtPoint);
        }
        if (x >= p_.position && x <= p_.end) Judge(v);
        if (v == 0.0 && moved_) return Decided(holds_, "stood");
        if (careful_) {
            const double far = std::min(p_.end, p_.position + CheckRunThrough) + length_ + 50.0;
            return x > far ? Decided(holds_, "passed") : "";
        }
        if (x > p_.end) return Decided(holds_, "past the stretch");
        const bool past = x >= p_.position;
        // A careless train never runs faster than it entered.
        if (past && holds_ && speed_ <= limit) return Decided(true, "entered under the limit");
        if (past && !holds_ && v <= limit) return Decided(false, "down to the limit");
        if (x > p_.position + CheckRunThrough && !holds_) return Decided(false, "ran through");
        return "";
    }

    void Judge(double v) {
        out_.topSpeed = std::max(out_.topSpeed.value_or(0.0), v);
        if (v > p_.maxSpeed) holds_ = false;
    }

    std::string Decided(bool holds, const char* why) {
        out_.decided = true;
        out_.holds = holds;
        return why;
    }

    const CheckPoint& p_;
    double speed_;
    bool careful_;
    double length_;
    bool trace_;
    double barUnit_;  // km/h per unit of the pattern bar
    RunOutcome& out_;
    bool first_ = true;
    bool moved_ = false;  // a frame before this one had the train moving
    bool held_ = false;
    bool holds_ = true;
    double prevX_ = 0.0, prevV_ = 0.0;
    int32_t lastTime_ = 0;
};

// The careful driver's stops and limits: the line's limits, braked for late;
// a stop short of the point when it is one.
DriverTargets CarefulTargets(const Scenario& s, const route::Route* route, const CheckPoint& p,
                             const Vehicle& v) {
    DriverTargets t;
    t.length = v.length;
    t.limits = LineLimits(s, route);
    t.limitDeceleration = CarefulBrakingOf(s.settings, v).deceleration;
    if (p.kind == CheckPoint::Kind::Stop) {
        StopTarget stop;
        stop.position = p.position - CarefulStopShort;
        stop.shortBy = CarefulStopShort;
        stop.overrunBy = CarefulStopShort;
        stop.neverLeaves = true;
        t.stops.push_back(stop);
    }
    return t;
}

// The scenario of one run: the vehicle, the entry, the driver, the signals.
Scenario RunScenarioOf(const Scenario& s, const route::Route* route, const CheckPoint& p,
                       const Vehicle& v, double speed, bool careful) {
    Scenario rs;
    rs.file = s.file;
    rs.vehicle = v;
    rs.settings = s.settings;
    rs.start.time = s.start.time;
    rs.start.position = p.entry;
    // From a start at rest the driver powers up to `speed`.
    rs.start.speed = p.fromStart ? 0.0 : speed;
    rs.start.reverser = 1;
    rs.beacons = s.beacons;
    rs.panel = s.panel;
    rs.route = s.route;
    if (rs.route) {
        rs.route->signals = SignalMode::Route;
        rs.route->signalOverrides.clear();
        // Departure holds would stop the train elsewhere: their sections clear.
        for (const route::Station& st : route->stations) {
            if (st.heldSection && *st.heldSection != p.section) {
                rs.route->signalOverrides.push_back({*st.heldSection, std::nullopt, true, 0});
            }
        }
        if (p.section >= 0)
            rs.route->signalOverrides.push_back({p.section, std::nullopt, false, 0});
    }
    if (careful) rs.driver = CarefulDriverOf(s.settings, v, speed);
    // Long enough for the slowest run to get there and stand.
    const double far = p.kind == CheckPoint::Kind::Limit ? std::max(p.end, p.position) : p.position;
    const double metres = far + CheckRunThrough - p.entry;
    const double seconds = std::min(2.0 * metres / (std::max(speed, 1.0) / 3.6) + 600.0, 1e7);
    const int64_t limit = int64_t{s.start.time} + static_cast<int64_t>(seconds * 1000.0);
    rs.run.frameMs = s.run.frameMs;
    rs.run.limitTime = static_cast<int32_t>(std::min<int64_t>(limit, INT32_MAX));
    return rs;
}

const Vehicle& VehicleOf(const Scenario& s, size_t i) {
    return i == 0 ? s.vehicle : s.check.vehicles[i - 1].vehicle;
}

// Plays one run of the check with `play`, its outcome into `out`; returns
// the clock of its last frame.
using Player = std::function<RunResult(const Scenario&, const RunOptions&)>;
int32_t PlayRun(const Scenario& s, const route::Route* route, const CheckPoint& p, size_t vehicle,
                double speed, bool careful, bool trace, RunOptions options, RunOutcome& out,
                const Player& play, RunResult* result = nullptr) {
    const Vehicle& v = VehicleOf(s, vehicle);
    out.speed = speed;
    const Scenario rs = RunScenarioOf(s, route, p, v, speed, careful);
    Watch watch(p, speed, careful, v.length, trace, s.settings, out);
    CarelessDriver careless(speed, v);
    const DriverTargets targets = CarefulTargets(s, route, p, v);
    options.route = route;
    if (careful) {
        options.targets = &targets;
    } else {
        options.driver = &careless;
    }
    options.watch = [&watch](const FrameRecord& f) { return watch.Frame(f); };
    RunResult r = play(rs, options);
    if (result != nullptr) *result = std::move(r);
    return watch.lastTime();
}

// Brings a copy that has played a run (its last frame at `lastTime`) back to
// the state of a fresh load as far as any run can tell: the handles at
// rest, every function reset, and the last frame's clock at 0, as at load,
// with the pair windows the functions keep over a reset run out.
void Rewind(PluginHost& plugin, const Vehicle& v, int32_t lastTime) {
    plugin.SetVehicleSpec(VehicleSpecOf(v));
    plugin.SetReverser(0);
    plugin.SetPower(0);
    plugin.SetBrake(v.EmergencyNotch());
    plugin.Initialize(0);
    std::vector<int32_t> panel(ATS_PANEL_SLOTS, 0);
    std::vector<int32_t> sound(ATS_SOUND_SLOTS, 0);
    // Back to clock 0 over at least 30 m, then a standing frame.
    const double delta = -static_cast<double>(lastTime);
    VehicleState vs{};
    if (delta != 0.0) {
        const double kmh = std::clamp(30.0 * 3600.0 / std::fabs(delta), 1.0, 1000.0);
        vs.TrainSpeed = static_cast<float>(delta < 0.0 ? -kmh : kmh);
    }
    vs.Time = 0;
    plugin.Elapse(vs, panel.data(), sound.data());
    vs.TrainSpeed = 0.0f;
    plugin.Elapse(vs, panel.data(), sound.data());
    plugin.Initialize(0);
}

// Everything the runs share.
struct Plan {
    const Scenario& s;
    const route::Route* route;
    std::vector<PointResult>& results;
    std::vector<Job> jobs;
    CheckRunOptions options;
};

// One worker: its own copy, loaded under the lock, then runs taken in turn.
class Worker {
  public:
    Worker(Plan& plan, const std::string& library, std::mutex& loadLock, std::atomic<size_t>& next,
           std::atomic<bool>& stop)
        : plan_(plan), library_(library), loadLock_(loadLock), next_(next), stop_(stop) {}

    void Run() {
        try {
            for (size_t i; !stop_ && (i = next_++) < plan_.jobs.size();) Play(plan_.jobs[i]);
        } catch (...) {
            error_ = std::current_exception();
            stop_ = true;
        }
    }
    std::exception_ptr error() const { return error_; }

  private:
    void Play(const Job& job) {
        PointResult& r = plan_.results[job.result];
        const Vehicle& v = VehicleOf(plan_.s, r.vehicle);
        RunOutcome& out = job.careful ? r.careful[job.speed] : r.careless[job.speed];
        if (plan_.options.freshCopies) plugin_.reset();
        if (!plugin_) {
            std::lock_guard<std::mutex> lock(loadLock_);
            plugin_ = std::make_unique<PluginHost>(library_, plan_.s.settings);
        } else {
            Rewind(*plugin_, v, lastTime_);
        }
        RunOptions options;
        options.interrupt = plan_.options.interrupt;
        options.keepFrames = false;
        options.plot = false;
        options.analyse = false;
        PluginHost& plugin = *plugin_;
        lastTime_ = PlayRun(plan_.s, plan_.route, r.point, r.vehicle, r.point.speeds[job.speed],
                            job.careful, plan_.options.trace, options, out,
                            [&plugin](const Scenario& rs, const RunOptions& o) {
                                return RunScenario(rs, plugin, o);
                            });
    }

    Plan& plan_;
    const std::string& library_;
    std::mutex& loadLock_;
    std::atomic<size_t>& next_;
    std::atomic<bool>& stop_;
    std::unique_ptr<PluginHost> plugin_;
    int32_t lastTime_ = 0;
    std::exception_ptr error_;
};

// The workers, kept with their copies from one round of runs to the next.
class Crew {
  public:
    Crew(Plan& plan, const std::string& library, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            workers_.push_back(std::make_unique<Worker>(plan, library, loadLock_, next_, stop_));
        }
    }

    // Plays plan.jobs; rethrows the first error of a worker.
    void Play(size_t jobCount) {
        next_ = 0;
        const size_t used = std::max<size_t>(1, std::min(workers_.size(), jobCount));
        std::vector<std::thread> threads;
        for (size_t i = 1; i < used; ++i) threads.emplace_back([this, i] { workers_[i]->Run(); });
        workers_[0]->Run();
        for (std::thread& t : threads) t.join();
        for (const auto& w : workers_) {
            if (w->error()) std::rethrow_exception(w->error());
        }
    }

  private:
    std::mutex loadLock_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::vector<std::unique_ptr<Worker>> workers_;
};

// Whether two runs of a point at neighbouring speeds tell different things.
bool Differ(const PointResult& r, size_t a, size_t b) {
    return r.careless[a].holds != r.careless[b].holds || r.careful[a].braked != r.careful[b].braked;
}

// The next round of the edge search: a speed halfway (on the 0.1 km/h
// lattice) between each pair of neighbours that differ and lie further apart.
std::vector<Job> EdgeJobs(std::vector<PointResult>& results) {
    std::vector<Job> jobs;
    for (size_t i = 0; i < results.size(); ++i) {
        PointResult& r = results[i];
        std::vector<double>& speeds = r.point.speeds;
        std::vector<double> added;
        for (size_t k = 0; k + 1 < speeds.size(); ++k) {
            if (speeds[k + 1] - speeds[k] <= EdgeResolution + 1e-9 || !Differ(r, k, k + 1))
                continue;
            const double mid =
                std::round((speeds[k] + speeds[k + 1]) / 2.0 / EdgeResolution) * EdgeResolution;
            if (mid > speeds[k] + 1e-9 && mid < speeds[k + 1] - 1e-9) added.push_back(mid);
        }
        for (double speed : added) {
            jobs.push_back({i, speeds.size(), false});
            jobs.push_back({i, speeds.size(), true});
            speeds.push_back(speed);
            r.careless.emplace_back();
            r.careful.emplace_back();
        }
    }
    return jobs;
}

// A point's speeds and runs in ascending order of speed again.
void SortBySpeed(PointResult& r) {
    std::vector<size_t> order(r.point.speeds.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return r.point.speeds[a] < r.point.speeds[b]; });
    PointResult sorted = r;
    for (size_t i = 0; i < order.size(); ++i) {
        sorted.point.speeds[i] = r.point.speeds[order[i]];
        sorted.careless[i] = std::move(r.careless[order[i]]);
        sorted.careful[i] = std::move(r.careful[order[i]]);
    }
    r = std::move(sorted);
}

// Every point of every vehicle with a place for each of its runs, points
// in order, vehicles within a point.
std::vector<PointResult> Rows(const Scenario& s, const route::Route* route) {
    std::vector<PointResult> results;
    for (size_t vi = 0; vi <= s.check.vehicles.size(); ++vi) {
        for (const CheckPoint& p : PlanCheck(s, route, VehicleOf(s, vi))) {
            PointResult r;
            r.point = p;
            r.vehicle = vi;
            r.careless.resize(p.speeds.size());
            r.careful.resize(p.speeds.size());
            results.push_back(std::move(r));
        }
    }
    std::stable_sort(results.begin(), results.end(),
                     [](const PointResult& a, const PointResult& b) {
                         return a.point.position < b.point.position;
                     });
    return results;
}

}  // namespace

std::vector<PointResult> RunCheck(const Scenario& s, const route::Route* route,
                                  const std::string& library, const CheckRunOptions& options) {
    std::vector<PointResult> results = Rows(s, route);
    Plan plan{s, route, results, {}, options};
    for (size_t i = 0; i < results.size(); ++i) {
        for (size_t k = 0; k < results[i].point.speeds.size(); ++k) {
            plan.jobs.push_back({i, k, false});
            plan.jobs.push_back({i, k, true});
        }
    }
    // The slowest runs first, so that no worker is left with a long one at the end.
    std::stable_sort(plan.jobs.begin(), plan.jobs.end(), [&](const Job& a, const Job& b) {
        return results[a.result].point.speeds[a.speed] < results[b.result].point.speeds[b.speed];
    });
    unsigned jobs = options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency();
    jobs = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(plan.jobs.size())));
    Crew crew(plan, library, jobs);
    crew.Play(plan.jobs.size());
    while (options.edges) {
        plan.jobs = EdgeJobs(results);
        if (plan.jobs.empty()) break;
        crew.Play(plan.jobs.size());
        for (PointResult& r : results) SortBySpeed(r);
    }
    return results;
}

namespace {

// `text` quoted for a POSIX shell when it needs it.
std::string ShellWord(const std::string& text) {
    if (text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                               "_-./:+=,") == std::string::npos) {
        return text;
    }
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

RunResult ReplayCheckRun(const Scenario& s, const route::Route* route, const CheckRunChoice& choice,
                         const std::string& library, RunOptions options) {
    size_t vehicle = 0;
    if (!choice.vehicle.empty()) {
        for (size_t i = 0; i < s.check.vehicles.size(); ++i) {
            if (s.check.vehicles[i].name == choice.vehicle) vehicle = i + 1;
        }
        if (vehicle == 0) {
            throw ScenarioError(s.file, 0, 0, "check.vehicle",
                                "no [[check.vehicle]] named '" + choice.vehicle + "'");
        }
    }
    const std::vector<CheckPoint> points = PlanCheck(s, route, VehicleOf(s, vehicle));
    const auto point = std::find_if(points.begin(), points.end(), [&](const CheckPoint& p) {
        return std::fabs(p.position - choice.position) < 0.05;
    });
    if (point == points.end()) {
        throw ScenarioError(s.file, 0, 0, "",
                            "the check has no point at " + Trimmed(choice.position, 2) + " m");
    }
    RunOutcome out;
    RunResult result;
    PlayRun(
        s, route, *point, vehicle, choice.speed, choice.careful, false, std::move(options), out,
        [&library](const Scenario& rs, const RunOptions& o) { return RunScenario(rs, library, o); },
        &result);
    return result;
}

std::string ReplayCommand(const Scenario& s, const PointResult& r, double speed, bool careful) {
    const std::string driver = careful ? "careful" : "careless";
    std::string cmd = "ats-run " + ShellWord(s.file) + " --check-point " +
                      Trimmed(r.point.position, 2) + " --entry-speed " + Trimmed(speed, 2) +
                      " --check-driver " + driver;
    if (r.vehicle > 0) cmd += " --check-vehicle " + ShellWord(s.check.vehicles[r.vehicle - 1].name);
    const std::string plot =
        "point-" + Trimmed(r.point.position, 2) + "m-" + Trimmed(speed, 2) + "kmh-" + driver +
        (r.vehicle > 0 ? "-vehicle" + std::to_string(r.vehicle + 1) : std::string()) + ".svg";
    return cmd + " --plugin-log --plot " + plot;
}

PointVerdict VerdictOf(const PointResult& r) {
    PointVerdict v;
    bool anyBraked = false;
    for (const RunOutcome& o : r.careless) {
        if (!o.holds) v.fails = true;
        anyBraked = anyBraked || o.brakedBefore;
    }
    for (const RunOutcome& o : r.careful) {
        if (o.braked) v.overRestrictive = true;
    }
    // A route limit that the plug-in never acted on before it: nothing
    // protects it.
    if (r.point.from == CheckPoint::From::RouteLimit && v.fails && !anyBraked) {
        v.fails = false;
        v.unprotected = true;
    }
    return v;
}

}  // namespace ats::run
