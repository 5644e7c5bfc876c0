// The protection planner: for every point the layout check tries on a route, the beacons of this
// plug-in that protect it, placed by the plug-in's own distances, and where the route leaves no
// room.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/layout_check.h"
#include "route/beacon_file.h"
#include "route/route_model.h"
#include "scenario/scenario.h"

namespace ats::run {

// One beacon the planner places.
struct PlannedBeacon {
    double position = 0.0;  // m
    int32_t type = 0;
    int32_t data = 0;  // the parameter the plug-in reads
    // The section whose aspect the beacon reports (index into
    // Route::sections), or route::NextRedSection: always the stop value, for
    // a stop every train makes and for beacons whose signal value does not
    // matter.
    int32_t section = route::NextRedSection;
    std::string why;
    // "file:line" of the route's own beacon that already does this: the same
    // type, data and section at the same place. Listed, not written.
    std::string routeOwn;
};

// A point of the check with the beacons that protect it.
struct ProtectedPoint {
    CheckPoint point;
    std::string what;  // "stop before the signal of section 3", "limit 45 km/h to 1200.0 m"
    std::vector<PlannedBeacon> beacons;  // by position
    // Where the route leaves no room: what could not be placed as it should,
    // what was placed instead, and what the author could change.
    std::vector<std::string> problems;
};

struct ProtectPlan {
    std::vector<ProtectedPoint> points;  // by position
};

// Plans the beacons for every point that PlanCheck finds on `route` for the
// scenario `s` (signals that can show stop, limits lower than the one
// before, the scenario's [[expect]] points).
ProtectPlan PlanProtection(const Scenario& s, const route::Route& route);

// Every beacon of the plan that the route does not already carry, by
// position (equal positions in plan order): the beacons to write.
std::vector<PlannedBeacon> PlannedBeacons(const ProtectPlan& plan);

// The same beacons as a file of the route's format writes them: each section
// as a reference from the section the beacon stands in (the last one begun
// at or before it, since the file is included at the route's end).
std::vector<route::PlacedBeacon> PlacedBeacons(const route::Route& route, const ProtectPlan& plan);

// The scenario's route read again as if its main file ended with the line
// that includes `includeName` (relative to the main file's folder). Throws
// route::RouteError.
route::Route ReadProtectedRoute(const RouteFile& file, const std::string& includeName);

}  // namespace ats::run
