// What `ats-run protect` prints: each point with the beacons placed for it, their file lines and
// why, the problems where the route left no room, and the line the author adds to the route.
#pragma once

#include <string>
#include <vector>

#include "play/beacon_meaning.h"
#include "protect/protect_plan.h"

namespace ats::run {

// The table of `plan`: `lines[i]` is the line of the written file that holds
// the i-th beacon of PlannedBeacons(plan); `fileName` that file as the
// report names it, `includeLine` the line the route's author adds. `own`
// says what each of the route's own beacons means to the plug-in (in route
// order): those it acts on are listed as a warning, since beacons laid for
// other equipment may share this plug-in's type numbers.
std::string ProtectReport(const Scenario& s, const route::Route& route, const ProtectPlan& plan,
                          const std::vector<int>& lines, const std::string& fileName,
                          const std::string& includeLine, const std::vector<BeaconMeaning>& own);

}  // namespace ats::run
