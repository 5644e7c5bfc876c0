// The host loop: plays a scenario against the plug-in library as the host simulator would.
//
// Each frame, in the order of the host's calls:
//   1. the train moves over the frame's clock advance under the handle command
//      the plug-in returned in the previous frame (MoveTrain);
//   2. the route's departure holds release when their station's conditions
//      are met; every beacon whose position the train passed in that move is
//      reported with SetBeaconData, in the order of passing (file order at
//      equal positions, the route's before the scenario's), a route beacon
//      with the aspect of its section and the distance to it;
//   3. panel inputs, scripted actions and the automatic driver act (handles,
//      keys, horn, doors), as the host reports them between frames;
//   4. Elapse gets the new position, speed and clock, and the host's panel and
//      sound arrays; its handle command moves the train in the next frame.
#pragma once

#include <string>

#include "route/route_model.h"
#include "run_record.h"
#include "scenario.h"

namespace ats::run {

// Plays `s` against a private copy of the library at `library`, then reads
// the run back (Interpret). With a `route` (the scenario's, read by
// LoadRoute) its beacons, signals, stations and limits are played too, the
// scenario's beacons and actions added to them. Throws LibraryError, and
// ScenarioError for a signal override that names no section of the route.
// With `pluginLog` the plug-in's diagnostics log is switched on and its lines
// join the events ("plug-in: ..."), after the frame that wrote them.
RunResult RunScenario(const Scenario& s, const std::string& library,
                      const route::Route* route = nullptr, bool pluginLog = false);

// A line of the plug-in's log as an event text: its own clock and speed
// stamp dropped (the event log has its own), "plug-in: " in front.
std::string PluginLogEvent(const std::string& line);

}  // namespace ats::run
