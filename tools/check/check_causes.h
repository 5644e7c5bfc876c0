// The causes of a check's failing and over-restrictive rows, read from the plug-in's own
// diagnostics log of one run played again, and the command that replays that run.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "check/layout_check.h"
#include "route/route_model.h"
#include "scenario/scenario.h"

namespace ats::run {

// Fills the causes of each failing row (its lowest failing careless run) and
// each over-restrictive row (its lowest braked careful run), each run played
// again with the plug-in's log on, on up to `jobs` threads. Throws
// LibraryError, RunInterrupted.
void ExplainRows(const Scenario& s, const route::Route* route, std::vector<PointResult>& results,
                 const std::string& library, unsigned jobs,
                 const volatile std::sig_atomic_t* interrupt);

// The beacons that acted in a run and the brake, one line each, each line
// starting with `indent`.
std::string CauseLines(const RunCause& c, const std::string& indent);

// The causes as the report prints them, under the table; empty when none.
std::string CausesText(const std::vector<PointResult>& results);

}  // namespace ats::run
