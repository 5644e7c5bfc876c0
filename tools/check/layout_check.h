// The layout check: the points a layout must protect, and the runs that try each of them at
// every entry speed with a careless and a careful driver.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "play/host_loop.h"
#include "route/route_model.h"
#include "scenario/scenario.h"

namespace ats::run {

// A place on the line the check tries: the train must stand before it
// (Stop), or pass it at `maxSpeed` or below (Limit).
struct CheckPoint {
    enum class Kind { Stop, Limit };
    enum class From { Expect, RouteSignal, RouteLimit };
    Kind kind = Kind::Stop;
    From from = From::Expect;
    double position = 0.0;  // m
    double maxSpeed = 0.0;  // km/h, Limit
    // Limit: where the stretch under the limit ends (its `until`, a higher
    // limit, or the lift); a limit never lifted runs to the end of the line.
    double end = 0.0;
    bool neverLifted = false;
    int32_t section = -1;  // route signal: the section forced to stop
    std::string source;    // "file:line"
    double entry = 0.0;    // m, where each run starts
    // The run-up would begin before the scenario's start, where its train
    // stands: the runs set off from there at rest, and each speed is the one
    // the driver powers up to, not the speed at the entry.
    bool fromStart = false;
    std::vector<double> speeds;  // entry speeds, km/h, ascending
};

// Every point of the scenario ([[expect]]) and of its route (signals that
// can show stop, limits lower than the one before), by position, each with
// its entry and the grid of speeds for `vehicle`: every step from the lowest
// to the highest, and for a limit point the lowest speed above the limit. A
// point run from the start goes no higher than the first step at or above
// the speed the vehicle can reach by the point (by the end of a limit's
// stretch) at full power from there.
std::vector<CheckPoint> PlanCheck(const Scenario& s, const route::Route* route,
                                  const Vehicle& vehicle);

// What one run found.
struct RunOutcome {
    double speed = 0.0;         // entry, km/h
    bool decided = false;       // the train stood, or passed the point and got down to its limit
    bool holds = false;         // stood before the stop point; passed the limit at or below it
    bool braked = false;        // the plug-in's brake command overrode the driver's handle
    bool brakedBefore = false;  // ... before the front reached the point
    int interventions = 0;      // stretches of frames with the handle overridden
    // Stop: where the train stood, from the point (> 0 past it). Limit:
    // where the speed was first at or below the limit, from the point (> 0
    // past it); none for a run that entered at or below the limit.
    std::optional<double> metres;
    std::optional<double> speedAtPoint;  // Limit: km/h as the front passed it
    std::optional<double> topSpeed;      // Limit: the highest km/h within the stretch
    // (position m, speed km/h) every few metres, for the plot.
    std::vector<std::pair<float, float>> trace;
    // At each trace point, the permitted speed in km/h as the cab's pattern
    // bar shows it (in the steps of the scenario's bar), -1 while Ps is not
    // in service.
    std::vector<float> permitted;
};

// What a beacon passed in the run made the plug-in do, in its own words.
struct BeaconAct {
    double position = 0.0;  // m
    std::string source;     // "file:line"
    std::string what;       // "type 11, signal 0, parameter 0: Ps stop pattern ..."
};

// Why one run of a row did what it did.
struct RunCause {
    double speed = 0.0;  // km/h
    bool careful = false;
    std::vector<BeaconAct> acts;  // every beacon that acted, in the order passed
    bool braked = false;          // the plug-in's brake overrode the driver
    double brakedAt = 0.0;        // m
    double brakedSpeed = 0.0;     // km/h
    std::string brake;            // the plug-in's words for the brake
    std::string brakeSource;      // "file:line" of the beacon the brake names, if any
    std::string end;              // how the run ended
    std::string replay;           // the command that plays this run again
};

// The runs of one point with one vehicle.
struct PointResult {
    CheckPoint point;
    size_t vehicle = 0;                // 0: the scenario's; i: check.vehicles[i - 1]
    std::vector<RunOutcome> careless;  // one per speed
    std::vector<RunOutcome> careful;
    std::vector<RunCause> causes;  // of a failing or over-restrictive row (ExplainRows)
};

// How far past a point a careless run goes on before it counts as run
// through: not stopped, or not down to the limit.
constexpr double CheckRunThrough = 1000.0;  // m

// How finely the check looks for the speed at which a point's verdict
// changes: after the grid, each pair of neighbouring speeds whose runs
// differ is halved until the two lie this close.
constexpr double EdgeResolution = 0.1;  // km/h

struct CheckRunOptions {
    unsigned jobs = 0;  // worker threads; 0: the machine's cores
    bool edges = true;  // search the edges between the grid's speeds
    const volatile std::sig_atomic_t* interrupt = nullptr;
    bool trace = false;  // keep each run's trace for the plot
    // Load a fresh copy for every run instead of playing a worker's copy
    // again: slower, for comparison.
    bool freshCopies = false;
};

// Plays every run against private copies of `library`, one per worker
// thread, loaded one at a time. Throws LibraryError, RunInterrupted,
// ScenarioError.
std::vector<PointResult> RunCheck(const Scenario& s, const route::Route* route,
                                  const std::string& library, const CheckRunOptions& options);

// One run of the check, as `ats-run SCENARIO --check-point M --entry-speed V
// --check-driver careless|careful [--check-vehicle NAME]` names it.
struct CheckRunChoice {
    double position = 0.0;  // m, the point's position as the report prints it
    std::string vehicle;    // a [[check.vehicle]] name; empty: the scenario's
    double speed = 0.0;     // km/h
    bool careful = false;
};

// Plays that run on its own, with the outputs `options` asks for (event
// log, plug-in log, trace, plot); it ends where the check's run ends.
// Throws ScenarioError when no point or vehicle matches, LibraryError.
RunResult ReplayCheckRun(const Scenario& s, const route::Route* route, const CheckRunChoice& choice,
                         const std::string& library, RunOptions options);

// The command that replays a run of row `r`, with the plug-in's log and a plot.
std::string ReplayCommand(const Scenario& s, const PointResult& r, double speed, bool careful);

// A point's verdict.
struct PointVerdict {
    bool fails = false;            // a careless run did not hold
    bool overRestrictive = false;  // a careful run was braked
    bool unprotected = false;      // a route limit no beacon acted on: a warning only
};
PointVerdict VerdictOf(const PointResult& r);

}  // namespace ats::run
