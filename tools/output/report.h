// The outputs of a run: the event log, the summary, the trace (CSV) and the plot (SVG).
//
// Every output depends only on the scenario and the run, so the same
// scenario and plug-in give byte-identical files.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "record/run_record.h"
#include "scenario/scenario.h"

namespace ats::run {

// One line per event: clock, position, speed, what changed.
std::string EventLog(const RunResult& r);
// The line of one event, without its line end.
std::string EventLine(const Event& e);

// A beacon's label on the plots: "type:parameter", " sN" added for a signal N.
std::string BeaconLabel(const BeaconMark& b);

// Where the train stopped, the interventions and their causes.
std::string Summary(const Scenario& s, const RunResult& r);

// One row per frame: clock, position, speed, handle command, the driver's
// handles, and every output slot the settings have the plug-in write. The
// writer puts each row out as its frame comes.
class TraceWriter {
  public:
    // Writes the header line.
    TraceWriter(const Scenario& s, std::ostream& out);
    void Row(const FrameRecord& f);

  private:
    std::ostream& out_;
    std::vector<size_t> columns_;
    std::string line_;
};

// The whole trace of a run that kept its frames.
std::string TraceCsv(const Scenario& s, const RunResult& r);

// Keeps the plot's series (PlotSeries) of a run frame by frame: bounded,
// every lamp lit and every speed extreme kept.
class PlotRecorder {
  public:
    explicit PlotRecorder(PlotSeries& series, const PlotView& view = {});
    // `permitted`: km/h as a second copy of the plug-in with a fine bar
    // shows it, -1 while Ps is not in service.
    void Frame(const FrameRecord& f, double permitted);
    // The frames still gathering into a point, as the last point.
    void Finish();

  private:
    void Merge(PlotPoint& into, const PlotPoint& later) const;
    void Halve();

    PlotSeries& series_;
    PlotView view_;
    PlotPoint pending_{};
    size_t pendingFrames_ = 0;
    bool first_ = true;
};

// Speed and permitted speed against position or clock, beacons,
// emergency-brake intervals, stop marks, and the lamps and sounds as strips
// below, from r.plot.
std::string PlotSvg(const Scenario& s, const RunResult& r, const PlotView& view = {});

}  // namespace ats::run
