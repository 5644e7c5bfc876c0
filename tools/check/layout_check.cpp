// The layout check: plans the points and their runs, plays them on per-thread copies of the
// library, and reads each run's outcome from its frames.
#include "check/layout_check.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "play/host_loop.h"
#include "play/plugin_host.h"
#include "play/route_play.h"

namespace ats::run {

namespace {

// How far past a point a run goes on before it counts as run through.
constexpr double RunThrough = 1000.0;  // m
// Where the careful driver aims to stand, short of a stop point.
constexpr double CarefulStopShort = 5.0;  // m
// The careful driver's chime delay when the scenario gives none.
constexpr double CarefulChimeDelay = 1.0;  // s
// Trace points are kept this far apart, and at every standstill.
constexpr double TraceStep = 2.0;  // m

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

std::string Where(const route::SourceLocation& at) {
    return at.file + ":" + std::to_string(at.line);
}

bool CanShowStop(const route::Section& s) {
    return std::find(s.aspects.begin(), s.aspects.end(), 0) != s.aspects.end();
}

// The line's limit in force just before `position` (0: none): the route's
// limits and the scenario's limit points, each from its position on.
double LimitBefore(const Scenario& s, const route::Route* route, double position) {
    std::vector<std::pair<double, double>> limits;
    if (route != nullptr) {
        for (const route::SpeedLimit& l : route->limits) limits.emplace_back(l.position, l.speed);
    }
    for (const Expect& e : s.expects) {
        if (e.at) limits.emplace_back(*e.at, e.maxSpeed);
    }
    std::stable_sort(limits.begin(), limits.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    double limit = 0.0;
    for (const auto& [at, speed] : limits) {
        if (at >= position) break;
        limit = speed;
    }
    return limit;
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
    const std::string scenarioName = FileName(s.file);
    for (const Expect& e : s.expects) {
        CheckPoint p;
        p.kind = e.stopBefore ? CheckPoint::Kind::Stop : CheckPoint::Kind::Limit;
        p.position = e.stopBefore ? *e.stopBefore : *e.at;
        p.maxSpeed = e.maxSpeed;
        p.source = scenarioName + ":" + std::to_string(e.line);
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
            points.push_back(p);
        }
    }
    std::stable_sort(points.begin(), points.end(), [](const CheckPoint& a, const CheckPoint& b) {
        return a.position < b.position;
    });
    return points;
}

// Where the runs of `p` start: entryDistance before the first beacon that
// lies within entryDistance before the point (before the point itself when
// none does), never before the start, and, without a route (whose other
// signals show what the line ahead lets them), never before the stop point
// before it, which is always at stop.
double EntryOf(const Scenario& s, const route::Route* route, const std::vector<double>& beacons,
               const std::vector<CheckPoint>& points, const CheckPoint& p) {
    double from = p.position - s.check.entryDistance;
    if (route == nullptr) {
        for (const CheckPoint& q : points) {
            if (q.kind == CheckPoint::Kind::Stop && q.position < p.position) {
                from = std::max(from, q.position);
            }
        }
    }
    double first = p.position;
    for (double b : beacons) {
        if (b > from && b <= p.position) {
            first = b;
            break;
        }
    }
    double entry = std::max(first - s.check.entryDistance, s.start.position);
    if (route == nullptr) {
        for (const CheckPoint& q : points) {
            if (q.kind == CheckPoint::Kind::Stop && q.position < p.position) {
                entry = std::max(entry, q.position);
            }
        }
    }
    return entry;
}

// The entry speeds: from the lowest every step up to the highest, the
// highest itself included. The highest is the [check] highest_speed, else
// the line's limit just before the point, the vehicle's top speed and, with
// Ps, its maximum speed, whichever is lowest.
std::vector<double> SpeedsOf(const Scenario& s, const route::Route* route, const Vehicle& v,
                             const CheckPoint& p) {
    double top = v.topSpeed;
    if (s.check.highestSpeed) {
        top = std::min(top, *s.check.highestSpeed);
    } else {
        const double limit = LimitBefore(s, route, p.position);
        if (limit > 0.0) top = std::min(top, limit);
        if (s.settings.PsEnabled != 0 && s.settings.PsMaxspeed > 0) {
            top = std::min(top, static_cast<double>(s.settings.PsMaxspeed));
        }
    }
    std::vector<double> speeds;
    const CheckOptions& c = s.check;
    for (int i = 0;; ++i) {
        const double speed = c.lowestSpeed + i * c.speedStep;
        if (speed > top + 1e-9 || i > 10000) break;
        speeds.push_back(speed);
    }
    if (!speeds.empty() && top - speeds.back() > 1e-9) speeds.push_back(top);
    return speeds;
}

}  // namespace

std::vector<CheckPoint> PlanCheck(const Scenario& s, const route::Route* route,
                                  const Vehicle& vehicle) {
    std::vector<CheckPoint> points = Points(s, route);
    const std::vector<double> beacons = BeaconPositions(s, route);
    for (CheckPoint& p : points) {
        p.entry = EntryOf(s, route, beacons, points, p);
        p.speeds = SpeedsOf(s, route, vehicle, p);
    }
    return points;
}

namespace {

// The careless driver: holds its entry speed with power as needed and
// heeds nothing, neither bell nor lamp; once the plug-in's brake command has
// overridden its handle it leaves its handles where they are.
class CarelessDriver : public OtherDriver {
  public:
    CarelessDriver(double speed, int32_t powerNotch) : speed_(speed), powerNotch_(powerNotch) {}

    void Decide(const DriverView& view, DriverControls& controls) override {
        if (overridden_) return;
        if (view.last != nullptr && view.last->command.Brake != view.last->brake) {
            overridden_ = true;
            return;
        }
        const double v = std::fabs(view.train.speed);
        int32_t power = controls.power();
        if (v < speed_ - 0.2) power = powerNotch_;
        if (v >= speed_) power = 0;
        const int32_t brake = v > speed_ + 2.0 ? 1 : 0;
        if (power != controls.power()) controls.SetPower(power);
        if (brake != controls.brake()) controls.SetBrake(brake);
    }

  private:
    double speed_;
    int32_t powerNotch_;
    bool overridden_ = false;
};

// One run to play.
struct Job {
    size_t result = 0;  // index into the results
    size_t speed = 0;   // index into the point's speeds
    bool careful = false;
};

// Reads a run's outcome frame by frame and says when it is decided.
class Watch {
  public:
    Watch(const CheckPoint& p, bool careful, double length, bool trace, const Settings& settings,
          RunOutcome& out)
        : p_(p),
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
        return end;
    }

    int32_t lastTime() const { return lastTime_; }

  private:
    float Permitted(const FrameRecord& f) const {
        if (f.slots[PanelOutput(PanelSlot::PsInServiceLamp)] == 0) return -1.0f;
        return static_cast<float>(f.slots[PanelOutput(PanelSlot::PatternBar)] * barUnit_);
    }

    std::string StopFrame(double x, double v) {
        if (v == 0.0 && !first_) {
            out_.decided = true;
            out_.metres = x - p_.position;
            out_.holds = x <= p_.position;
            return "stood";
        }
        if (careful_ && x > p_.position + length_) return Decided(false, "passed");
        if (x > p_.position + RunThrough) return Decided(false, "ran through");
        return "";
    }

    std::string LimitFrame(double x, double v) {
        const double limit = p_.maxSpeed;
        if (!first_ && v <= limit && prevV_ > limit && !down_) {
            down_ = true;
            out_.metres = x - p_.position;
        }
        if (v > limit) down_ = false;
        if (!first_ && prevX_ < p_.position && x >= p_.position) {
            const double share = x > prevX_ ? (p_.position - prevX_) / (x - prevX_) : 1.0;
            out_.speedAtPoint = prevV_ + (v - prevV_) * share;
            out_.holds = *out_.speedAtPoint <= limit + 1e-9;
        }
        const bool past = x >= p_.position;
        if (v == 0.0 && !first_) {
            if (!past) out_.holds = true;
            return Decided(out_.holds, "stood");
        }
        if (careful_ && x > p_.position + length_ + 50.0) return Decided(out_.holds, "passed");
        if (past && v <= limit) return Decided(out_.holds, "down to the limit");
        if (x > p_.position + RunThrough) return Decided(false, "ran through");
        return "";
    }

    std::string Decided(bool holds, const char* why) {
        out_.decided = true;
        out_.holds = holds;
        return why;
    }

    const CheckPoint& p_;
    bool careful_;
    double length_;
    bool trace_;
    double barUnit_;  // km/h per unit of the pattern bar
    RunOutcome& out_;
    bool first_ = true;
    bool held_ = false;
    bool down_ = false;
    double prevX_ = 0.0, prevV_ = 0.0;
    int32_t lastTime_ = 0;
};

// Everything the runs share.
struct Plan {
    const Scenario& s;
    const route::Route* route;
    std::vector<const Vehicle*> vehicles;
    std::vector<PointResult>& results;
    std::vector<Job> jobs;
    CheckRunOptions options;
};

// The careful driver's stops and limits: the line's limits and the
// scenario's limit points; a stop short of the point when it is one.
DriverTargets CarefulTargets(const Plan& plan, const CheckPoint& p, const Vehicle& v) {
    DriverTargets t;
    t.length = v.length;
    if (plan.route != nullptr) {
        for (const route::SpeedLimit& l : plan.route->limits) {
            t.limits.push_back({l.position, l.speed});
        }
    }
    for (const Expect& e : plan.s.expects) {
        if (e.at) t.limits.push_back({*e.at, e.maxSpeed});
    }
    std::stable_sort(t.limits.begin(), t.limits.end(), [](const LineLimit& a, const LineLimit& b) {
        return a.position < b.position;
    });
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
Scenario RunScenarioOf(const Plan& plan, const PointResult& r, double speed, bool careful) {
    const Scenario& s = plan.s;
    const Vehicle& v = *plan.vehicles[r.vehicle];
    const CheckPoint& p = r.point;
    Scenario rs;
    rs.file = s.file;
    rs.vehicle = v;
    rs.settings = s.settings;
    rs.start.time = s.start.time;
    rs.start.position = p.entry;
    rs.start.speed = speed;
    rs.start.reverser = 1;
    rs.beacons = s.beacons;
    rs.panel = s.panel;
    rs.route = s.route;
    if (rs.route) {
        rs.route->signals = SignalMode::Route;
        rs.route->signalOverrides.clear();
        // Departure holds would stop the train elsewhere: their sections clear.
        for (const route::Station& st : plan.route->stations) {
            if (st.heldSection && *st.heldSection != p.section) {
                rs.route->signalOverrides.push_back({*st.heldSection, std::nullopt, true, 0});
            }
        }
        if (p.section >= 0)
            rs.route->signalOverrides.push_back({p.section, std::nullopt, false, 0});
    }
    if (careful) {
        Driver& d = rs.driver;
        d = s.driver;
        d.enabled = true;
        d.careful = true;
        d.inattentive = false;
        d.targetSpeed = speed;
        d.reactToBell = true;
        if (!d.silenceChime) d.silenceChime = CarefulChimeDelay;
        d.resetAfterStop = false;
        d.stopAt.clear();
        d.powerNotch =
            s.driver.enabled ? std::min(s.driver.powerNotch, v.powerNotches) : v.powerNotches;
        d.brakeNotch = std::clamp(d.brakeNotch, 1, v.brakeNotches);
        d.stopBrake =
            s.driver.enabled ? std::min(s.driver.stopBrake, v.brakeNotches) : v.brakeNotches;
    }
    // Long enough for the slowest run to get there and stand.
    const double metres = p.position + RunThrough - p.entry;
    const double seconds = std::min(2.0 * metres / (std::max(speed, 1.0) / 3.6) + 600.0, 1e7);
    const int64_t limit = int64_t{s.start.time} + static_cast<int64_t>(seconds * 1000.0);
    rs.run.frameMs = s.run.frameMs;
    rs.run.limitTime = static_cast<int32_t>(std::min<int64_t>(limit, INT32_MAX));
    return rs;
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
        const Vehicle& v = *plan_.vehicles[r.vehicle];
        const double speed = r.point.speeds[job.speed];
        RunOutcome& out = job.careful ? r.careful[job.speed] : r.careless[job.speed];
        out.speed = speed;
        const Scenario rs = RunScenarioOf(plan_, r, speed, job.careful);
        if (plan_.options.freshCopies) plugin_.reset();
        if (!plugin_) {
            std::lock_guard<std::mutex> lock(loadLock_);
            plugin_ = std::make_unique<PluginHost>(library_, plan_.s.settings);
        } else {
            Rewind(*plugin_, v, lastTime_);
        }
        Watch watch(r.point, job.careful, v.length, plan_.options.trace, plan_.s.settings, out);
        CarelessDriver careless(speed, v.powerNotches);
        DriverTargets targets;
        RunOptions options;
        options.route = plan_.route;
        options.interrupt = plan_.options.interrupt;
        options.keepFrames = false;
        options.plot = false;
        options.analyse = false;
        if (job.careful) {
            targets = CarefulTargets(plan_, r.point, v);
            options.targets = &targets;
        } else {
            options.driver = &careless;
        }
        options.watch = [&watch](const FrameRecord& f) { return watch.Frame(f); };
        RunScenario(rs, *plugin_, options);
        lastTime_ = watch.lastTime();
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

}  // namespace

std::vector<PointResult> RunCheck(const Scenario& s, const route::Route* route,
                                  const std::string& library, const CheckRunOptions& options) {
    std::vector<PointResult> results;
    Plan plan{s, route, {&s.vehicle}, results, {}, options};
    for (const NamedVehicle& v : s.check.vehicles) plan.vehicles.push_back(&v.vehicle);
    for (size_t vi = 0; vi < plan.vehicles.size(); ++vi) {
        for (const CheckPoint& p : PlanCheck(s, route, *plan.vehicles[vi])) {
            PointResult r;
            r.point = p;
            r.vehicle = vi;
            r.careless.resize(p.speeds.size());
            r.careful.resize(p.speeds.size());
            results.push_back(std::move(r));
        }
    }
    // Points in order, vehicles within a point.
    std::stable_sort(results.begin(), results.end(),
                     [](const PointResult& a, const PointResult& b) {
                         return a.point.position < b.point.position;
                     });
    // The slowest runs first, so that no worker is left with a long one at the end.
    for (size_t i = 0; i < results.size(); ++i) {
        for (size_t k = 0; k < results[i].point.speeds.size(); ++k) {
            plan.jobs.push_back({i, k, false});
            plan.jobs.push_back({i, k, true});
        }
    }
    std::stable_sort(plan.jobs.begin(), plan.jobs.end(), [&](const Job& a, const Job& b) {
        return results[a.result].point.speeds[a.speed] < results[b.result].point.speeds[b.speed];
    });
    unsigned jobs = options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency();
    jobs = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(plan.jobs.size())));
    std::mutex loadLock;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<Worker>> workers;
    for (unsigned i = 0; i < jobs; ++i) {
        workers.push_back(std::make_unique<Worker>(plan, library, loadLock, next, stop));
    }
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < jobs; ++i) threads.emplace_back([&, i] { workers[i]->Run(); });
    if (!workers.empty()) workers[0]->Run();
    for (std::thread& t : threads) t.join();
    for (const auto& w : workers) {
        if (w->error()) std::rethrow_exception(w->error());
    }
    return results;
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
