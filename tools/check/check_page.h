// The layout check's report page: the report's table, and the runs of each point to look at.
#pragma once

#include <string>
#include <vector>

#include "check/layout_check.h"
#include "route/route_model.h"
#include "scenario/scenario.h"

namespace ats::run {

// The check page's data block (JSON): the report as printed (`report`), its
// table with a verdict class per row, and for each row its point, the beacons
// before it and every run's trace (position, speed, permitted speed); a
// failing careless run and a braked careful run carry the command that
// replays it, and the run a row's causes come from carries them.
std::string CheckPageData(const Scenario& s, const route::Route* route,
                          const std::vector<PointResult>& results, const std::string& report);

}  // namespace ats::run
