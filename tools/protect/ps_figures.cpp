// Reads the Ps supervision's distances by playing its own decoder and curves on a scratch state.
#include "protect/ps_figures.h"

#include <algorithm>
#include <iterator>

#include "ps/ps.h"
#include "state/plugin_state.h"

namespace ats::run {

namespace {

// A powered, active Ps state with the vehicle's deceleration and no window open.
PluginState ScratchState(const Settings& cfg) {
    PluginState s{};
    s.PsActive = 1;
    s.PsDecel = cfg.Psdecelerate;
    s.CodeWindow = -1.0;
    return s;
}

// The state `d` metres past a code beacon of `code`.
PluginState InWindow(const Settings& cfg, int32_t code, double d) {
    PluginState s = ScratchState(cfg);
    s.CodeWindow = PsWindowLength - d;
    s.WindowCode = code;
    return s;
}

double LargestLimitDistance(const PluginState& s) {
    return *std::max_element(std::begin(s.LimitDist), std::end(s.LimitDist));
}

// The metres after a 90 code beacon the band search steps by: finer than
// every band edge of the table.
constexpr double BandStep = 0.05;

}  // namespace

PsFigures ReadPsFigures(const Settings& cfg) {
    PsFigures f;
    PluginState stop = ScratchState(cfg);
    DecodePsBeacon(stop, cfg, TypeStop, 0, 0);
    f.firstStage = stop.StopDistA;
    PluginState shortStop = InWindow(cfg, CodeStation, PsWindowLength / 2.0);
    DecodePsBeacon(shortStop, cfg, TypeStop, 0, 0);
    f.shortStage = shortStop.StopDistA2;
    PluginState limit = InWindow(cfg, CodeLimits, PsWindowLength / 2.0);
    DecodePsBeacon(limit, cfg, DirectType[0], 0, 50);
    f.limitAhead = LargestLimitDistance(limit);
    f.window = PsWindowLength;
    f.margin = cfg.Margin;
    f.deceleration = cfg.Psdecelerate;
    return f;
}

SecondStage SecondStageFor(const Settings& cfg, int32_t gradient) {
    PluginState s = ScratchState(cfg);
    s.GradientA = gradient;
    EvaluatePsPatterns(s, cfg, 0.0);
    return {StopDistanceForGradient(gradient), s.PsDecelA};
}

std::optional<double> CodedBandMiddle(int32_t row, int32_t speed) {
    PluginState s{};
    s.PsActive = 1;
    std::optional<double> low, high;
    for (double d = BandStep; d < PsWindowLength; d += BandStep) {
        if (LookupDistanceLimit(s, d, row) != speed) continue;
        if (!low) low = d;
        high = d;
    }
    if (!low || speed == 0) return std::nullopt;
    return (*low + *high) / 2.0;
}

}  // namespace ats::run
