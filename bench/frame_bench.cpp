// Time of one frame and of one beacon, in the idle state and in the busy
// state of busy_state.h. Run through scripts/bench.sh.
#include <benchmark/benchmark.h>

#include "busy_state.h"

namespace ats::bench {
namespace {

void BM_ElapseIdle(benchmark::State& st) {
    const Settings cfg;  // the defaults: Sn and Ps on, EB off
    FrameLoop loop(IdleState(cfg), cfg, 0.0f);
    for (auto _ : st) {
        benchmark::DoNotOptimize(loop.Next());
    }
}
BENCHMARK(BM_ElapseIdle);

// Argument: the train speed in km/h. At 8 km/h every row of the Ps approach
// test is worked through without one holding, and the EB count rests; at
// 14 km/h the EB count runs and the slow zone raises the approach; at 80 km/h
// the train is above the curves and the Ps brake is latched.
void BM_ElapseBusy(benchmark::State& st) {
    const Settings cfg = AllEnabled();
    FrameLoop loop(BusyState(cfg), cfg, static_cast<float>(st.range(0)));
    for (auto _ : st) {
        benchmark::DoNotOptimize(loop.Next());
    }
}
BENCHMARK(BM_ElapseBusy)->ArgName("kmh")->Arg(8)->Arg(14)->Arg(80);

// The beacons that do the most work between two frames, each against the
// busy state at 60 km/h with the window that makes it act.
struct BeaconCase {
    const char* name;
    BeaconData beacon;
    double codeWindow;  // metres left of the code window
    int32_t windowCode;
    double window12, window50;
};

constexpr BeaconCase Beacons[] = {
    // Ps: fault switch, pair completion, new 108 window; Sn: timed check.
    {"type50_in_90_window", {50, 0, 0.0f, 0}, 4.0, 90, 0.0, 10.0},
    // Ps: distance lookup and limit load; Sn: nothing.
    {"type70_in_90_window", {70, 0, 0.0f, 95}, 10.0, 90, 0.0, 0.0},
    // Ps: pair completion from the gradient; Sn: speed check.
    {"type12_pair", {12, 0, 0.0f, 45}, 12.0, 108, 20.0, 0.0},
    // Ps: gradient, cap cleared and set again; Sn: alarm inside the window.
    {"type0_signal19_in_108_window", {0, 19, 0.0f, 45}, 22.0, 108, 0.0, 0.0},
};

void BM_Beacon(benchmark::State& st) {
    const BeaconCase& c = Beacons[st.range(0)];
    st.SetLabel(c.name);
    const Settings cfg = AllEnabled();
    PluginState start = BusyState(cfg);
    start.Speed = 60.0;
    start.CodeWindow = c.codeWindow;
    start.WindowCode = c.windowCode;
    start.Window12 = c.window12;
    start.Window50 = c.window50;
    PluginState s = start;
    int32_t calls = 0;
    for (auto _ : st) {
        // Restore the state now and then, so that the window stays open;
        // the copy costs well under a nanosecond per call on average.
        if (++calls == 64) {
            s = start;
            calls = 0;
        }
        OnBeacon(s, cfg, c.beacon);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Beacon)->ArgName("case")->DenseRange(0, std::size(Beacons) - 1);

}  // namespace
}  // namespace ats::bench

BENCHMARK_MAIN();
