// The protection planner: stop patterns with their sets, clear and Sn beacons for each signal,
// held limits with their lifts, each group of beacons kept out of the others' code windows.
#include "protect/protect_plan.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "output/text_format.h"
#include "protect/ps_figures.h"
#include "route/route_reader.h"
#include "sn/sn_alarm_clock.h"
#include "state/beacon_types.h"

namespace ats::run {

namespace {

// The rows whose limits hold until lifted, in the order they are tried.
constexpr int32_t HeldRows[] = {3, 1, 2};
// The highest limit speed planned for, km/h: far above any line's.
constexpr double MaxLimitSpeed = 1000.0;
// A row keeps two limits at a time.
constexpr int RowSlots = 2;

// The layout's own spacing, chosen here, not by the plug-in.
constexpr double CodeLead = 10.0;  // m from a code beacon to the beacon it gives its meaning
// Gradients a beacon records, per mille: under the least the plug-in reads
// the beacon's distance instead; the most keeps the conversion defined.
constexpr double MinGradient = 2.0;
constexpr double MaxGradient = 1000.0;
// A gradient beacon's parameter that records level track by its distance.
constexpr int32_t LevelByDistance = 1;
constexpr double GradientLead = 5.0;
// m from the Sn beacon to the stop beacon on a route with gradients: the 90
// window before the Sn beacon has closed by then.
constexpr double AlarmLead = 35.0;        // m from a gradient beacon to the pair after it
constexpr double PairGap = 10.0;          // m between the two beacons of a pair
constexpr double ClearBefore = 5.0;       // m from the clear beacon to its signal
constexpr double LiftBefore = 1.0;        // m from the lifting beacon to the end of the stretch
constexpr double WindowGap = 5.0;         // m past a code window before the next may open
constexpr double SectionClearance = 0.5;  // m a beacon keeps from a section's start
constexpr double ShiftStep = 1.0;         // m a group moves by to find room
constexpr double StopShiftMax = 20.0;     // m a stop stage may aim short of its point
constexpr double LimitShiftMax = 10.0;    // m a limit may start early
constexpr double ClearShiftMax = 60.0;    // m a clear beacon may move back
constexpr double LiftShiftMax = 40.0;     // m a lift may move back
// m from a start at rest to the alarm that stops a train setting off towards
// a signal too close for any stage: past a stop point's usual overrun, so
// that a train that stood a little beyond the start also passes it; nearer,
// down to the least, where the train would not stand before the signal.
constexpr double DepartureLead = 6.0;
constexpr double DepartureLeadMin = 1.0;
// m short of the signal the planner wants that train to stand.
constexpr double DepartureMargin = 3.0;
// A limit starts this much early, so that a train a little over its speed is
// braked down to it by the limit's point: the curve's catch at this much
// over, two frames, and the emergency brake's loss of it.
constexpr double LimitOverspeed = 1.0;  // km/h

// What an open window makes of the beacons passed inside it.
enum class WindowKind { Limits, SetB, Station, Pair };

// A stretch of line where some beacons would be misread: a code window or a
// pair window, with what opened it.
struct Span {
    double from = 0.0;
    double to = 0.0;
    WindowKind kind = WindowKind::Limits;
    std::string what;
    int route = -1;  // index of the route's beacon that opens it, if one does
};

// A beacon already on the line, with what it is.
struct Taken {
    double position = 0.0;
    int32_t type = 0;
    std::string what;
    int route = -1;  // index into the route's beacons, if it is one of them
};

// How near a route's beacon must lie to a planned one to be the same.
constexpr double SamePlace = 0.01;  // m

// Beacons that go down together, and what they are, for the reports.
struct Group {
    std::vector<PlannedBeacon> beacons;
    std::string what;  // "the stop beacon", "the pair", ...
    double maxShift = 0.0;
};

std::string Metres(double m) { return Fixed(m, 1) + " m"; }

std::string Where(const route::SourceLocation& at) {
    return at.file + ":" + std::to_string(at.line);
}

// The window a beacon opens when passed, if any.
std::optional<WindowKind> WindowOf(int32_t type, int32_t data) {
    if (type == TypeCode || (type == TypeCoded && (data == CodeLimits || data == CodeSetB))) {
        if (data == CodeLimits) return WindowKind::Limits;
        if (data == CodeSetB) return WindowKind::SetB;
        if (data == CodeStation) return WindowKind::Station;
        return std::nullopt;
    }
    if (type == 50) return WindowKind::Station;
    if (type == TypePair || type == 55) return WindowKind::Pair;
    return std::nullopt;
}

// Whether a window of `kind` changes what a beacon of `type` does.
bool Misread(WindowKind kind, int32_t type) {
    switch (kind) {
        case WindowKind::Limits:
            return type == TypeCode || (type >= 15 && type <= 18) || type == 50 ||
                   type == TypeCoded;
        case WindowKind::SetB:
        case WindowKind::Station:
            return type == TypeAlarm || type == 1 || type == TypeStop || type == TypePair ||
                   type == TypeClear || type == TypeCode || type == 50 || type == 55 ||
                   type == TypeCoded;
        case WindowKind::Pair:
            return type == TypePair || type == 50 || type == 55;
    }
    return false;
}

// The line as the planner fills it: the route's own beacons, then each group placed.
class Line {
  public:
    Line(const route::Route& route, double start, const PsFigures& f)
        : route_(route), start_(start), figures_(f) {
        for (size_t i = 0; i < route.beacons.size(); ++i) {
            const route::Beacon& b = route.beacons[i];
            if (!ListsBeaconType(PsBeaconTypes, b.type)) continue;
            Add(b.position, b.type, b.data,
                "the route's type " + std::to_string(b.type) + " beacon at " + Metres(b.position) +
                    " (" + Where(b.source) + ")",
                static_cast<int>(i));
        }
    }

    // The route's own beacon that is `b` moved by `shift`, if it carries one.
    int RouteOwn(const PlannedBeacon& b, double shift) const {
        for (size_t i = 0; i < route_.beacons.size(); ++i) {
            const route::Beacon& r = route_.beacons[i];
            if (std::fabs(r.position - (b.position + shift)) < SamePlace && r.type == b.type &&
                r.data == b.data && r.section == b.section) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    double start() const { return start_; }

    // Why `g` moved by `shift` does not fit, or empty when it does.
    std::string Conflict(const Group& g, double shift) const {
        // The route's beacons that the group would take as its own: they
        // stay, and neither they nor their windows stand in its way.
        std::vector<int> own;
        for (const PlannedBeacon& b : g.beacons) own.push_back(RouteOwn(b, shift));
        const auto owned = [&](int route) {
            return route >= 0 && std::find(own.begin(), own.end(), route) != own.end();
        };
        for (size_t i = 0; i < g.beacons.size(); ++i) {
            if (own[i] >= 0) continue;
            const PlannedBeacon& b = g.beacons[i];
            const double x = b.position + shift;
            for (const route::Section& s : route_.sections) {
                if (std::fabs(s.position - x) < SectionClearance) {
                    return "it would lie on the start of a section at " + Metres(s.position);
                }
            }
            for (const Span& s : spans_) {
                if (!owned(s.route) && x >= s.from && x <= s.to && Misread(s.kind, b.type)) {
                    return "it would lie inside " + s.what;
                }
            }
            const std::optional<Span> window = SpanOf(b.position + shift, b.type, b.data, "");
            for (const Taken& t : window ? taken_ : std::vector<Taken>{}) {
                if (!owned(t.route) && t.position >= window->from && t.position <= window->to &&
                    Misread(window->kind, t.type)) {
                    return "its window would take in " + t.what;
                }
            }
        }
        return "";
    }

    // The first of `g`'s beacons that would lie at or before the start.
    std::optional<double> BeforeStart(const Group& g) const {
        for (const PlannedBeacon& b : g.beacons) {
            if (b.position <= start_) return b.position;
        }
        return std::nullopt;
    }

    void Place(const Group& g, double shift, std::vector<PlannedBeacon>& out) {
        for (PlannedBeacon b : g.beacons) {
            const int own = RouteOwn(b, shift);
            b.position += shift;
            if (own >= 0) {
                b.routeOwn = Where(route_.beacons[static_cast<size_t>(own)].source);
            } else {
                Add(b.position, b.type, b.data, g.what + " at " + Metres(b.position));
            }
            out.push_back(b);
        }
    }

  private:
    std::optional<Span> SpanOf(double at, int32_t type, int32_t data,
                               const std::string& what) const {
        const std::optional<WindowKind> kind = WindowOf(type, data);
        if (!kind) return std::nullopt;
        const double length =
            *kind == WindowKind::Pair ? figures_.window : figures_.window + WindowGap;
        return Span{at, at + length, *kind, what};
    }

    void Add(double position, int32_t type, int32_t data, const std::string& what, int route = -1) {
        taken_.push_back({position, type, what, route});
        std::optional<Span> span = SpanOf(position, type, data, "the window of " + what);
        if (!span) return;
        span->route = route;
        spans_.push_back(*span);
    }

    const route::Route& route_;
    double start_;
    const PsFigures& figures_;
    std::vector<Taken> taken_;
    std::vector<Span> spans_;
};

// Puts `g` down at the first shift back from its place that fits; where none
// does, at its place, with the conflict in `point`'s problems. A group that
// would lie before the start is left out; false then.
bool PlaceGroup(Line& line, const Group& g, ProtectedPoint& point) {
    if (const std::optional<double> at = line.BeforeStart(g)) {
        point.problems.push_back(g.what + " left out: it would lie at " + Metres(*at) +
                                 ", before the start at " + Metres(line.start()) +
                                 ": start the scenario at least " +
                                 Metres(line.start() - *at + ShiftStep) + " earlier");
        return false;
    }
    for (double shift = 0.0; shift <= g.maxShift + 1e-9; shift += ShiftStep) {
        if (!line.Conflict(g, -shift).empty()) continue;
        line.Place(g, -shift, point.beacons);
        if (shift > 0.0) {
            point.problems.push_back(g.what + " moved " + Metres(shift) +
                                     " back to keep clear of the other beacons' windows");
        }
        return true;
    }
    point.problems.push_back(g.what + " placed where no room was left: " + line.Conflict(g, 0.0) +
                             "; move that beacon, or this point");
    line.Place(g, 0.0, point.beacons);
    return true;
}

PlannedBeacon Beacon(double position, int32_t type, int32_t data, int32_t section,
                     std::string why) {
    return {position, type, data, section, std::move(why), {}};
}

// The Ps stop set a signal's patterns use: A (false) or B (true), so that no
// clear beacon of a neighbouring signal on the same set lies between a stop
// beacon and its signal. Indexes into `points`; nullopt where both sets clash.
std::vector<std::optional<bool>> StopSets(const std::vector<ProtectedPoint>& points,
                                          const PsFigures& f) {
    std::vector<std::optional<bool>> sets(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        if (points[i].point.kind != CheckPoint::Kind::Stop) continue;
        bool clash[2] = {false, false};
        for (size_t j = 0; j < i; ++j) {
            if (!sets[j]) continue;
            const double clearJ = points[j].point.position - ClearBefore;
            const double stopI = points[i].point.position - f.firstStage - StopShiftMax;
            if (clearJ > stopI) clash[*sets[j] ? 1 : 0] = true;
        }
        if (!clash[0]) {
            sets[i] = false;
        } else if (!clash[1]) {
            sets[i] = true;
        }
    }
    return sets;
}

std::string SetName(bool setB) { return setB ? "set B" : "set A"; }

// The beacons before a set B beacon: a 95 code beacon that selects set B.
void SelectSetB(Group& g, double before, int32_t section) {
    g.beacons.push_back(
        Beacon(before - CodeLead, TypeCode, CodeSetB, section, "selects set B for the next 25 m"));
}

// Where a train that sets off from the start at full power stands when an
// unconfirmed Sn alarm from a beacon `metres` past the start brakes it: the
// strongest acceleration and the weakest emergency brake among the check's
// vehicles, one frame late.
double DepartureStop(const Scenario& s, double metres) {
    double accel = 0.0;
    double emergency = s.vehicle.emergencyDeceleration;
    std::vector<const Vehicle*> vehicles = {&s.vehicle};
    for (const NamedVehicle& v : s.check.vehicles) vehicles.push_back(&v.vehicle);
    for (const Vehicle* v : vehicles) {
        for (double a : v->acceleration) accel = std::max(accel, a);
        emergency = std::min(emergency, v->emergencyDeceleration);
    }
    const double seconds = SnConfirmWindowMs / 1000.0 + s.run.frameMs / 1000.0;
    // Speeds in km/h, accelerations in km/h per s, distances in m.
    const double atBeacon = std::sqrt(2.0 * accel * 3.6 * metres);
    const double atBrake = atBeacon + accel * seconds;
    const double run = (atBeacon + atBrake) / 2.0 * seconds / 3.6;
    const double braking = emergency > 0.0 ? atBrake * atBrake / (7.2 * emergency) : 1e9;
    return metres + run + braking;
}

// An Sn alarm just past a start at rest, for a stop point too close to it for
// any stage: a train that sets off towards the signal at stop hears the bell,
// and one whose driver does not confirm gets the emergency brake.
void PlanDepartureAlarm(Line& line, const Scenario& s, const PsFigures& f, int32_t section,
                        ProtectedPoint& p) {
    const double point = p.point.position;
    double lead = DepartureLead;
    while (lead > DepartureLeadMin &&
           line.start() + DepartureStop(s, lead) > point - DepartureMargin) {
        lead -= ShiftStep;
    }
    std::string note =
        "no room for the first stage nor the short stage: their stop beacons would "
        "lie at " +
        Metres(point - f.firstStage) + " and " + Metres(point - f.shortStage) +
        ", before the start at " + Metres(line.start()) + "; an Sn alarm " + Metres(lead) +
        " past the start instead, which stops a train that sets off from there "
        "towards the signal at stop";
    const double stands = line.start() + DepartureStop(s, lead);
    if (stands > point - DepartureMargin) {
        note += ", but not before the signal: one that sets off at full power stands at about " +
                Metres(stands) + "; move the signal farther from the start";
    } else if (lead < DepartureLead) {
        note += " (a train that stood more than " + Metres(lead) +
                " beyond the start does not pass it)";
    }
    note +=
        ". A train that comes from before the start needs the first stage: start the "
        "scenario " +
        Metres(line.start() - (point - f.firstStage) + CodeLead) + " earlier";
    p.problems.push_back(note);
    Group g;
    g.what = "the departure alarm";
    g.maxShift = lead - DepartureLeadMin;
    g.beacons.push_back(Beacon(line.start() + lead, TypeAlarm, 0, section,
                               "Sn alarm when the signal is at stop: stops a train that sets off "
                               "from the start towards it"));
    PlaceGroup(line, g, p);
}

// The short second stage, where the line before the point has no room for
// the first stage; where it has none for that either and the train sets off
// from the start at rest, an Sn alarm just past the start.
void PlanShortStage(Line& line, const Scenario& s, const PsFigures& f, int32_t section,
                    ProtectedPoint& p) {
    const double point = p.point.position;
    const double at = point - f.shortStage;
    Group g;
    g.what = "the short stage";
    g.maxShift = StopShiftMax;
    g.beacons.push_back(Beacon(at - CodeLead, TypeCode, CodeStation, section,
                               "opens a 108 window: the stop beacon sets the short stage"));
    g.beacons.push_back(
        Beacon(at, TypeStop, 0, section, "second stage at once: stop point at " + Metres(point)));
    g.beacons.push_back(Beacon(at, TypeAlarm, 0, section, "Sn alarm when the signal is at stop"));
    if (line.BeforeStart(g) && p.point.fromStart) {
        PlanDepartureAlarm(line, s, f, section, p);
        return;
    }
    p.problems.push_back(
        "no room for the first stage: its stop beacon would lie at " +
        Metres(point - f.firstStage) + ", before the start at " + Metres(line.start()) +
        "; the short second stage (" + Metres(f.shortStage) +
        ") instead, which stops only slow trains: start the scenario " +
        Metres(line.start() - (point - f.firstStage) + CodeLead) + " earlier to protect the point");
    PlaceGroup(line, g, p);
}

// The first stage and the Sn alarm beside its stop beacon; where the line
// before the point is too short, the short second stage instead (false).
bool PlanFirstStage(Line& line, const Scenario& s, const PsFigures& f, bool gradients, bool setB,
                    int32_t section, ProtectedPoint& p) {
    const double point = p.point.position;
    const double at = point - f.firstStage;
    Group g;
    g.what = "the stop beacon";
    g.maxShift = StopShiftMax;
    const std::string alarm =
        "Sn alarm when the signal is at stop: stops a train under the Ps curves' floors";
    if (gradients) {
        // A type 0 beacon also records a gradient for the set of the last 95
        // or 108 code beacon, and would level another signal's second stage:
        // after a 90 code beacon it records none. Its window closes before
        // the stop beacon's own beacons.
        const double code = at - AlarmLead - CodeLead;
        g.beacons.push_back(
            Beacon(code, TypeCode, CodeLimits, section,
                   "opens a 90 window: the Sn beacon after it records no gradient"));
        g.beacons.push_back(Beacon(code + CodeLead, TypeAlarm, 0, section, alarm));
    }
    if (setB) SelectSetB(g, at, section);
    g.beacons.push_back(Beacon(at, TypeStop, 0, section,
                               "first stage, " + SetName(setB) + ": stop point at " +
                                   Metres(point) + " when the signal is at stop"));
    if (!gradients) g.beacons.push_back(Beacon(at, TypeAlarm, 0, section, alarm));
    if (line.BeforeStart(g)) {
        PlanShortStage(line, s, f, section, p);
        return false;
    }
    PlaceGroup(line, g, p);
    return true;
}

// The steepest gradient between `from` and `to`, as the whole per mille a
// gradient beacon records (0 for level track and anything under 2).
int32_t SteepestGradient(const route::Route& route, double from, double to) {
    double steepest = std::fabs(route::GradientAt(route, from));
    for (const route::Gradient& g : route.gradients) {
        if (g.position > from && g.position < to) {
            steepest = std::max(steepest, std::fabs(route::GradientAt(route, g.position)));
        }
    }
    steepest = std::min(std::ceil(steepest - 1e-9), MaxGradient);
    // Also false for a gradient that is not a number.
    return steepest >= MinGradient ? static_cast<int32_t>(steepest) : 0;
}

// The gradient a stop point's second stage is built for: the steepest over
// the stretch that stage covers.
int32_t StageGradient(const route::Route& route, const Settings& cfg, double point) {
    const int32_t level = SteepestGradient(route, point - SecondStageFor(cfg, 0).length, point);
    return std::max(level,
                    SteepestGradient(route, point - SecondStageFor(cfg, level).length, point));
}

// The beacons that record `gradient` for the set, before the pair's first beacon.
void RecordGradient(Group& g, double first, bool setB, int32_t section, int32_t gradient) {
    const double at = first - GradientLead;
    g.beacons.push_back(Beacon(at - CodeLead, TypeCode, setB ? CodeSetB : CodeStation, section,
                               "opens the window the gradient beacon needs"));
    // Parameter 1 reads as level track this far after the code beacon, and
    // rings no Sn alarm outside a type 65 window.
    g.beacons.push_back(Beacon(at, TypeAlarm, gradient == 0 ? LevelByDistance : gradient, section,
                               "records " + std::to_string(gradient) + " per mille for " +
                                   SetName(setB) + " (its second stage follows it)"));
}

// The pair that sets the second stage, its length and deceleration from the
// gradient recorded before it; on a route with gradients every pair records
// one, so that none reads the gradient another signal left in its set.
void PlanSecondStage(Line& line, const route::Route& route, const Settings& cfg, const PsFigures& f,
                     bool setB, int32_t section, ProtectedPoint& p) {
    const double point = p.point.position;
    int32_t gradient = StageGradient(route, cfg, point);
    SecondStage stage = SecondStageFor(cfg, gradient);
    if (point - stage.length - PairGap <= point - f.firstStage) {
        p.problems.push_back("the second stage for " + std::to_string(gradient) +
                             " per mille would be " + Metres(stage.length) +
                             ", longer than the first stage's " + Metres(f.firstStage) +
                             ": the level-track stage instead, whose deceleration trains on "
                             "this gradient may not reach; ease the gradient before the signal");
        gradient = 0;
        stage = SecondStageFor(cfg, 0);
    }
    const double second = point - stage.length;
    const double first = second - PairGap;
    Group g;
    g.what = "the pair";
    g.maxShift = StopShiftMax;
    if (!route.gradients.empty()) {
        RecordGradient(g, first, setB, section, gradient);
    } else if (setB) {
        SelectSetB(g, first, section);
    }
    g.beacons.push_back(Beacon(first, TypePair, 0, section, "opens the pair window"));
    g.beacons.push_back(Beacon(second, TypePair, 0, section,
                               "second stage, " + SetName(setB) + ": " + Metres(stage.length) +
                                   " at " + Fixed(stage.deceleration, 2) + " km/h/s to " +
                                   Metres(point)));
    PlaceGroup(line, g, p);
}

// The clear beacon just before a signal, on the signal's set.
void PlanClear(Line& line, bool setB, int32_t section, ProtectedPoint& p) {
    const double at = p.point.position - ClearBefore;
    Group g;
    g.what = "the clear beacon";
    g.maxShift = ClearShiftMax;
    if (setB) SelectSetB(g, at, section);
    g.beacons.push_back(
        Beacon(at, TypeClear, 0, section,
               "lifts the stop pattern of " + SetName(setB) + " once the signal has cleared"));
    PlaceGroup(line, g, p);
}

// The section a stop point's beacons report: its signal's, or the next red
// one (always the stop value) for a stop every train makes.
int32_t StopSection(const ProtectedPoint& p) {
    return p.point.section >= 0 ? p.point.section : route::NextRedSection;
}

// The two stages of a stop point (the clear beacon comes later, once the
// fixed beacons are down).
void PlanStop(Line& line, const route::Route& route, const Scenario& s, const PsFigures& f,
              std::optional<bool> set, ProtectedPoint& p) {
    const Settings& cfg = s.settings;
    p.what = p.point.section >= 0
                 ? "stand before the signal of section " + std::to_string(p.point.section)
                 : "stand before " + Metres(p.point.position) + " (every train stops)";
    if (!set) {
        p.problems.push_back(
            "the signals before it are too close: a clear beacon of each set lies between this "
            "signal's stop beacon and the signal; set A used: lengthen the sections");
    }
    const bool setB = set.value_or(false);
    if (PlanFirstStage(line, s, f, !route.gradients.empty(), setB, StopSection(p), p)) {
        PlanSecondStage(line, route, cfg, f, setB, StopSection(p), p);
    }
}

// A limit's speed as the plug-in holds it: the whole km/h at or under it,
// within what a limit beacon carries (a speed that is not a number: 0).
int32_t WholeSpeed(double speed) {
    const double whole = std::floor(speed);
    if (!(whole >= 0.0)) return 0;
    return static_cast<int32_t>(std::min(whole, MaxLimitSpeed));
}

// A limit held in a row from its limit beacon to its lift.
struct RowUse {
    int32_t row = 0;
    double point = 0.0;
    double end = 0.0;  // the lift; the end of the line when never lifted
};

// The metres a limit of `speed` starts early, from the plug-in's curve, the
// frames and the weakest emergency brake among the check's vehicles.
double LimitLead(const Scenario& s, const PsFigures& f, double speed) {
    double emergency = s.vehicle.emergencyDeceleration;
    for (const NamedVehicle& v : s.check.vehicles) {
        emergency = std::min(emergency, v.vehicle.emergencyDeceleration);
    }
    const double over = speed + LimitOverspeed;
    const double squares = over * over - speed * speed;
    const double frames = 2.0 * s.run.frameMs / 1000.0 * over / 3.6;
    double lead = frames;
    if (f.deceleration > 0.0) lead += squares / (7.2 * f.deceleration);
    if (emergency > 0.0) lead += squares / (7.2 * emergency);
    return std::ceil(lead);
}

// A row that can hold the limit from `point` to `end` beside the limits
// already in it: fewer than two at a time, and none loaded before it and
// lifted after it (a lift frees the nearer of a row's two limits).
bool RowFree(const std::vector<RowUse>& uses, int32_t row, double load, double end) {
    int held = 0;
    for (const RowUse& u : uses) {
        if (u.row != row || u.end < load) continue;
        ++held;
        if (u.end > end) return false;
    }
    return held < RowSlots;
}

// The row for a limit: one whose coded beacon gives its speed, else any free
// one for a direct limit beacon; nullopt when every row is full.
std::optional<int32_t> RowFor(const std::vector<RowUse>& uses, int32_t speed, double load,
                              double end) {
    for (int32_t row : HeldRows) {
        if (CodedBandMiddle(row, speed) && RowFree(uses, row, load, end)) return row;
    }
    for (int32_t row : HeldRows) {
        if (RowFree(uses, row, load, end)) return row;
    }
    return std::nullopt;
}

// The limit beacon 555 m and its lead before the point, coded where its row's
// table has the speed, else direct; returns the row used, none when the
// beacon could not be placed.
std::optional<int32_t> PlanLimit(Line& line, const Scenario& s, const PsFigures& f,
                                 std::vector<RowUse>& uses, ProtectedPoint& p) {
    const CheckPoint& c = p.point;
    const int32_t speed = WholeSpeed(c.maxSpeed);
    p.what = Trimmed(c.maxSpeed, 2) + " km/h from " + Metres(c.position) +
             (c.neverLifted ? " to the end of the line" : " to " + Metres(c.end));
    if (speed < 1) {
        // A limit beacon of 0 km/h lifts a limit instead.
        p.problems.push_back("no limit beacon holds a speed under 1 km/h: protect it as a stop");
        return std::nullopt;
    }
    const double lead = LimitLead(s, f, speed);
    const double at = c.position - f.limitAhead - lead;
    std::optional<int32_t> row = RowFor(uses, speed, at, c.end);
    if (!row) {
        p.problems.push_back(
            "every row of held limits is full here (two limits each): row 3 "
            "used, which replaces one of its limits; end some limits sooner");
        row = 3;
    }
    uses.push_back({*row, c.position, c.end});
    const std::optional<double> band = CodedBandMiddle(*row, speed);
    Group g;
    g.what = "the limit beacon";
    g.maxShift = LimitShiftMax;
    const double d = band ? std::round(*band * 2.0) / 2.0 : CodeLead;
    g.beacons.push_back(Beacon(at - d, TypeCode, CodeLimits, route::NextRedSection,
                               "opens a 90 window: limit codes follow"));
    const std::string aim = Trimmed(speed, 0) + " km/h from " + Metres(at + f.limitAhead) + ", " +
                            Metres(lead) + " before the limit, held until lifted";
    if (band) {
        g.beacons.push_back(Beacon(at, TypeCoded, CodedParameter[*row], route::NextRedSection,
                                   "coded limit, " + Trimmed(d, 1) + " m after the code: " + aim));
    } else {
        g.beacons.push_back(
            Beacon(at, DirectType[*row], speed, route::NextRedSection, "direct limit: " + aim));
    }
    if (static_cast<double>(speed) != c.maxSpeed) {
        p.problems.push_back("the limit's " + Trimmed(c.maxSpeed, 2) + " km/h is held at " +
                             std::to_string(speed) + " km/h, the whole km/h below it");
    }
    if (!PlaceGroup(line, g, p)) return std::nullopt;
    return row;
}

// The lifting beacon just before the end of the stretch.
void PlanLift(Line& line, int32_t row, ProtectedPoint& p) {
    const CheckPoint& c = p.point;
    if (c.neverLifted) {
        p.problems.push_back(
            "never lifted: the route raises no limit after it, so the plug-in "
            "holds it to the end of the line");
        return;
    }
    const double at = c.end - LiftBefore;
    Group g;
    g.what = "the lifting beacon";
    g.maxShift = std::max(0.0, std::min(LiftShiftMax, at - CodeLead - c.position));
    g.beacons.push_back(Beacon(at - CodeLead, TypeCode, CodeLimits, route::NextRedSection,
                               "opens a 90 window: limit codes follow"));
    g.beacons.push_back(Beacon(at, DirectType[row], 0, route::NextRedSection,
                               "lifts the limit where the stretch ends at " + Metres(c.end)));
    PlaceGroup(line, g, p);
}

}  // namespace

ProtectPlan PlanProtection(const Scenario& s, const route::Route& route) {
    const PsFigures f = ReadPsFigures(s.settings);
    ProtectPlan plan;
    for (const CheckPoint& c : PlanCheck(s, &route, s.vehicle)) {
        ProtectedPoint p;
        p.point = c;
        plan.points.push_back(p);
    }
    // No beacon goes before the line's own start either.
    Line line(route, std::max(s.start.position, 0.0), f);
    const std::vector<std::optional<bool>> sets = StopSets(plan.points, f);
    // The beacons tied to their point's distance first; the clear and lifting
    // beacons, which may move back, once those are down.
    std::vector<std::optional<int32_t>> rows(plan.points.size());
    std::vector<RowUse> uses;
    for (size_t i = 0; i < plan.points.size(); ++i) {
        ProtectedPoint& p = plan.points[i];
        if (p.point.kind == CheckPoint::Kind::Stop) {
            PlanStop(line, route, s, f, sets[i], p);
        } else {
            rows[i] = PlanLimit(line, s, f, uses, p);
        }
    }
    for (size_t i = 0; i < plan.points.size(); ++i) {
        ProtectedPoint& p = plan.points[i];
        if (p.point.kind == CheckPoint::Kind::Limit) {
            if (rows[i]) PlanLift(line, *rows[i], p);
        } else if (p.point.section >= 0) {
            PlanClear(line, sets[i].value_or(false), p.point.section, p);
        }
    }
    for (ProtectedPoint& p : plan.points) {
        std::stable_sort(
            p.beacons.begin(), p.beacons.end(),
            [](const PlannedBeacon& a, const PlannedBeacon& b) { return a.position < b.position; });
    }
    return plan;
}

std::vector<PlannedBeacon> PlannedBeacons(const ProtectPlan& plan) {
    std::vector<PlannedBeacon> out;
    for (const ProtectedPoint& p : plan.points) {
        for (const PlannedBeacon& b : p.beacons) {
            if (b.routeOwn.empty()) out.push_back(b);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const PlannedBeacon& a, const PlannedBeacon& b) {
        return a.position < b.position;
    });
    return out;
}

std::vector<route::PlacedBeacon> PlacedBeacons(const route::Route& route, const ProtectPlan& plan) {
    std::vector<route::PlacedBeacon> out;
    for (const PlannedBeacon& b : PlannedBeacons(plan)) {
        int32_t current = 0;
        for (size_t i = 0; i < route.sections.size(); ++i) {
            if (route.sections[i].position <= b.position) current = static_cast<int32_t>(i);
        }
        const int32_t reference =
            b.section == route::NextRedSection ? route::NextRedSection : b.section - current;
        out.push_back({b.position, b.type, reference, b.data, b.why});
    }
    return out;
}

route::Route ReadProtectedRoute(const RouteFile& file, const std::string& includeName) {
    route::Route r = route::ReadRoute(file.path, route::ReadOptions{file.encoding}, {includeName});
    r.file = file.file;
    return r;
}

}  // namespace ats::run
