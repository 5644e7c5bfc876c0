// The layout check's report: one row per point, the verdict, and a plot of each point's runs.
#pragma once

#include <string>
#include <vector>

#include "check/layout_check.h"
#include "route/route_model.h"
#include "scenario/scenario.h"

namespace ats::run {

struct CheckSummary {
    std::string text;      // the report as printed
    bool allHold = false;  // no point fails, none is over-restrictive
};

// `inputWarnings`: how many warnings reading the scenario and its route gave;
// the verdict line counts them.
CheckSummary CheckReport(const Scenario& s, const std::vector<PointResult>& results,
                         size_t inputWarnings = 0);

// The report's table: its head, then one row per result.
std::vector<std::vector<std::string>> CheckTable(const Scenario& s,
                                                 const std::vector<PointResult>& results);

// The scenario's and the route's beacons from `from` to `to` (m), in the
// order of their positions, as the plot and the page mark them (a route's
// beacon with signal 0: its signal depends on the sections when passed).
std::vector<BeaconMark> BeaconMarks(const Scenario& s, const route::Route* route, double from,
                                    double to);

// The runs of one point against position: the careless runs in colour (red
// where the point did not hold), the careful ones grey, each run's permitted
// speed as the cab's pattern bar showed it, the beacons labelled, the point
// marked.
std::string CheckPlotSvg(const Scenario& s, const route::Route* route, const PointResult& r);

// The plot's file name for row `index`: "point-01-1100m.svg", the vehicle's
// number added when the check runs more than one.
std::string CheckPlotName(const Scenario& s, const std::vector<PointResult>& results, size_t index);

}  // namespace ats::run
