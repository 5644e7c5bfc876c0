// The report page: one self-contained HTML file that draws a run or a layout check in a browser.
//
// The page carries its data as one JSON block, the charting library and the
// page's own script inlined, so it opens from a file with no network. The
// frames travel as integer columns, delta-coded or as the frames where a value
// changes, in base64, so that an hour of frames stays a few megabytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record/run_record.h"
#include "scenario/scenario.h"

namespace ats::run {

// Keeps every frame of a run for the page, as the integers it will carry:
// the clock in ms, the position in mm, the speeds in 0.01 km/h, the handle
// command, the driver's handles and the lamps and sounds on.
class ReportRecorder {
  public:
    // `permitted`: km/h as a second copy of the plug-in with a fine bar shows
    // it, -1 while Ps is not in service.
    void Frame(const FrameRecord& f, double permitted);
    size_t frames() const { return time_.size(); }

  private:
    friend std::string RunPageData(const Scenario& s, const RunResult& r,
                                   const ReportRecorder& frames);
    std::vector<int64_t> time_, position_, speed_, permitted_;
    std::vector<int64_t> brakeCommand_, powerCommand_, reverserCommand_;
    std::vector<int64_t> brake_, power_, reverser_, lit_;
};

// The run page's data block (JSON): the summary, the frames, the beacons and
// route marks, the interventions, standstills and the event log.
std::string RunPageData(const Scenario& s, const RunResult& r, const ReportRecorder& frames);

// The whole page around a data block: the charting library, its licence, the
// page's script and style.
std::string ReportPage(const std::string& title, const std::string& data);

// ---- Pieces of the data block, shared by the run and the check page ----

// `text` as a JSON string; "<" escaped so that no text ends the page's script.
std::string JsonText(const std::string& text);

// `v` with `decimals` decimals; null when it is not finite.
std::string JsonNumber(double v, int decimals);

// `v` in whole `unit`s, clamped to +-1e9 units so that every difference of
// two fits in 32 bits; 0 when not finite.
int64_t Quantize(double v, double unit);

// A column of integers as its first value and the differences from each to
// the next, in the narrowest of i8, i16 and i32 that holds them, base64:
// {"unit":u,"first":n,"type":"i8","deltas":"..."}. Values must be within
// +-1e9 (Quantize).
std::string DeltaColumn(const std::vector<int64_t>& values, double unit);

// A column that changes seldom, as the frames where it changes (the first
// frame included) and its values from there, both base64 of 32-bit integers:
// {"at":"...","values":"..."}.
std::string StepsColumn(const std::vector<int64_t>& values);

}  // namespace ats::run
