// The layout check's report: one row per point, the verdict, and a plot of each point's runs.
#pragma once

#include <string>
#include <vector>

#include "check/layout_check.h"
#include "scenario/scenario.h"

namespace ats::run {

struct CheckSummary {
    std::string text;      // the report as printed
    bool allHold = false;  // no point fails, none is over-restrictive
};

CheckSummary CheckReport(const Scenario& s, const std::vector<PointResult>& results);

// The report's table: its head, then one row per result.
std::vector<std::vector<std::string>> CheckTable(const Scenario& s,
                                                 const std::vector<PointResult>& results);

// The runs of one point against position: the careless runs in colour (red
// where the point did not hold), the careful ones grey, the point marked.
std::string CheckPlotSvg(const Scenario& s, const PointResult& r);

// The plot's file name for row `index`: "point-01-1100m.svg", the vehicle's
// number added when the check runs more than one.
std::string CheckPlotName(const Scenario& s, const std::vector<PointResult>& results, size_t index);

}  // namespace ats::run
