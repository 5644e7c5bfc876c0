// The layout check: the points a layout must protect, and the runs that try each of them at
// every entry speed with a careless and a careful driver.
#pragma once

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    double position = 0.0;       // m
    double maxSpeed = 0.0;       // km/h, Limit
    int32_t section = -1;        // route signal: the section forced to stop
    std::string source;          // "file:line"
    double entry = 0.0;          // m, where each run starts
    std::vector<double> speeds;  // entry speeds, km/h, ascending
};

// Every point of the scenario ([[expect]]) and of its route (signals that
// can show stop, limits lower than the one before), by position, each with
// its entry and speeds for `vehicle`. Throws ScenarioError when a point has
// no speed to try.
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
    // (position m, speed km/h) every few metres, for the plot.
    std::vector<std::pair<float, float>> trace;
    // At each trace point, the permitted speed in km/h as the cab's pattern
    // bar shows it (in the steps of the scenario's bar), -1 while Ps is not
    // in service.
    std::vector<float> permitted;
};

// The runs of one point with one vehicle.
struct PointResult {
    CheckPoint point;
    size_t vehicle = 0;                // 0: the scenario's; i: check.vehicles[i - 1]
    std::vector<RunOutcome> careless;  // one per speed
    std::vector<RunOutcome> careful;
};

struct CheckRunOptions {
    unsigned jobs = 0;  // worker threads; 0: the machine's cores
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

// A point's verdict.
struct PointVerdict {
    bool fails = false;            // a careless run did not hold
    bool overRestrictive = false;  // a careful run was braked
    bool unprotected = false;      // a route limit no beacon acted on: a warning only
};
PointVerdict VerdictOf(const PointResult& r);

}  // namespace ats::run
