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

#include <csignal>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "output/report_html.h"
#include "play/driver.h"
#include "play/plugin_host.h"
#include "record/run_record.h"
#include "route/route_model.h"
#include "scenario/scenario.h"

namespace ats::run {

// A run stopped from outside (a signal) before its end; the private folder
// is gone by the time it is thrown.
class RunInterrupted : public std::runtime_error {
  public:
    explicit RunInterrupted(int signal)
        : std::runtime_error("interrupted by signal " + std::to_string(signal)), signal_(signal) {}
    int signal() const { return signal_; }

  private:
    int signal_;
};

// A driver in place of the scenario's automatic driver: decides before every
// frame, as the automatic driver does.
class OtherDriver {
  public:
    virtual void Decide(const DriverView& view, DriverControls& controls) = 0;

  protected:
    ~OtherDriver() = default;
};

struct RunOptions {
    // The route played with the scenario (the scenario's, read by
    // LoadRoute): its beacons, signals, stations and limits, the scenario's
    // beacons and actions added to them.
    const route::Route* route = nullptr;
    // Checked after every frame: a signal number other than 0 stops the run
    // with RunInterrupted.
    const volatile std::sig_atomic_t* interrupt = nullptr;
    // The trace (CSV), written row by row as the run goes.
    std::ostream* trace = nullptr;
    // Whether the run keeps every frame (RunResult::frames), for tests; a
    // long run's frames take memory without bound.
    bool keepFrames = true;
    // Whether the run keeps the plot's series (RunResult::plot), bounded,
    // of the frames the view shows.
    bool plot = true;
    PlotView plotView{};
    // Keeps every frame for the report page, with the permitted speed of the
    // plot's second copy.
    ReportRecorder* report = nullptr;
    // Whether the plug-in's diagnostics log is switched on; its lines join
    // the events ("plug-in: ..."), after the frame that wrote them.
    bool pluginLog = false;
    // Drives in place of the scenario's driver (its actions still act).
    OtherDriver* driver = nullptr;
    // The automatic driver's stops and limits, in place of the scenario's
    // stop_at and the route's stations and limits.
    const DriverTargets* targets = nullptr;
    // Looks at every frame once it is played; a text ends the run there,
    // with that text as its end reason.
    std::function<std::string(const FrameRecord&)> watch;
    // Whether the run is read for its events and interventions (RunAnalysis);
    // a run that only its watch reads goes faster without.
    bool analyse = true;
};

// Plays `s` against a private copy of the library at `library`, reading the
// run (RunAnalysis) as it goes. Throws LibraryError, RunInterrupted, and
// ScenarioError for a signal override that names no section of the route.
RunResult RunScenario(const Scenario& s, const std::string& library,
                      const RunOptions& options = {});

// The same on a copy already loaded, which the caller may play again; no
// plot's second copy (options.plot must be false).
RunResult RunScenario(const Scenario& s, PluginHost& plugin, const RunOptions& options);

// The same with the route alone as an option.
RunResult RunScenario(const Scenario& s, const std::string& library, const route::Route* route);

// The vehicle as the host describes it to the plug-in (SetVehicleSpec).
VehicleSpec VehicleSpecOf(const Vehicle& v);

// A line of the plug-in's log as an event text: its own clock and speed
// stamp dropped (the event log has its own), "plug-in: " in front.
std::string PluginLogEvent(const std::string& line);

}  // namespace ats::run
