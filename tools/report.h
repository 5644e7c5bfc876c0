// The outputs of a run: the event log, the summary, the trace (CSV) and the plot (SVG).
//
// Every output depends only on the scenario and the run, so the same
// scenario and plug-in give byte-identical files.
#pragma once

#include <string>

#include "run_record.h"
#include "scenario.h"

namespace ats::run {

// One line per event: clock, position, speed, what changed.
std::string EventLog(const RunResult& r);

// Where the train stopped, the interventions and their causes.
std::string Summary(const Scenario& s, const RunResult& r);

// One row per frame: clock, position, speed, handle command, the driver's
// handles, and every output slot the settings have the plug-in write.
std::string TraceCsv(const Scenario& s, const RunResult& r);

// Speed and permitted speed against position, beacons, emergency-brake
// intervals, and the lamps as strips below.
std::string PlotSvg(const Scenario& s, const RunResult& r);

}  // namespace ats::run
