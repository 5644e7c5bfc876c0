// Reading a generated 100 km CSV route (5,000 beacons, 60 stations, 200 speed limits, 250 signals).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "route/route_reader.h"

namespace {

// One line per 20 m: a beacon (Beacon, Tr or AtsSn in turn) and scenery, a
// signal every 400 m, a limit every 500 m, a station every 1,666 m.
std::string GenerateRoute() {
    std::string text = "; generated: 100 km\nWith Track\nOptions.UnitOfSpeed 1\n";
    char line[256];
    for (int k = 0; k < 5000; ++k) {
        const int pos = k * 20;
        const char* beacon = k % 3 == 0 ? ".Beacon 12;-1;1;0" : k % 3 == 1 ? ".Tr 3;0;0" : ".AtsSn";
        std::snprintf(line, sizeof line, "%d, %s, .FreeObj 0;%d;-3;0;0, ; block %d\n", pos, beacon,
                      k % 7, k);
        text += line;
        if (pos % 400 == 0) {
            std::snprintf(line, sizeof line, "%d, .Signal 4;;-3;5\n", pos + 10);
            text += line;
        }
        if (pos % 500 == 0) {
            std::snprintf(line, sizeof line, "%d, .Limit %d;-1;0\n", pos + 5, 40 + k % 8 * 10);
            text += line;
        }
        if (k % 83 == 0 && k / 83 < 60) {
            std::snprintf(line, sizeof line,
                          "%d, .Sta Station %d;10.%02d;10.%02d30;0;B;1;ATS, .Stop 1;5;5;0\n",
                          pos + 3, k / 83, k / 83 % 60, k / 83 % 60);
            text += line;
        }
    }
    return text;
}

void BM_ReadCsvRoute100km(benchmark::State& state) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "ats-route-bench-100km.csv";
    {
        std::ofstream out(path, std::ios::binary);
        out << GenerateRoute();
    }
    size_t beacons = 0;
    for (auto _ : state) {
        const ats::route::Route r = ats::route::ReadRoute(path.string());
        beacons = r.beacons.size();
        benchmark::DoNotOptimize(beacons);
    }
    state.counters["beacons"] = static_cast<double>(beacons);
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadCsvRoute100km)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
