// What the beacons of a generated 50 km route mean to the built plug-in (500 beacons, 100 signals).
#include <benchmark/benchmark.h>

#include "play/beacon_meaning.h"

namespace {

// Every 500 m a signal's section (aspects 0, 2, 4) with its five beacons: an
// Sn alarm point, a stop beacon, a pair of type 12 and a clear beacon, each
// reporting the section ahead.
ats::route::Route GenerateRoute() {
    ats::route::Route r;
    ats::route::Section zero;
    zero.aspects = {0, 4};
    r.sections.push_back(zero);
    for (int k = 0; k < 100; ++k) {
        const double base = 500.0 * k;
        ats::route::Section s;
        s.position = base + 480.0;
        s.aspects = {0, 2, 4};
        r.sections.push_back(s);
        const struct {
            double at;
            int32_t type;
        } beacons[] = {{0, 0}, {100, 11}, {300, 12}, {310, 12}, {450, 13}};
        for (const auto& b : beacons) {
            ats::route::Beacon beacon;
            beacon.position = base + b.at;
            beacon.type = b.type;
            beacon.section = k + 1;
            beacon.sectionReference = 1;
            r.beacons.push_back(beacon);
        }
    }
    return r;
}

void BM_DescribeBeacons500(benchmark::State& state) {
    const ats::route::Route r = GenerateRoute();
    for (auto _ : state) {
        const auto meanings = ats::run::DescribeBeacons(r, ATS_LIBRARY_PATH, ats::Settings{});
        benchmark::DoNotOptimize(meanings.data());
    }
    state.counters["beacons"] = static_cast<double>(r.beacons.size());
}
BENCHMARK(BM_DescribeBeacons500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
