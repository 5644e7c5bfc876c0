// Reading a generated 100 km map route with 5,000 beacons spread over ten included files.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "route/route_reader.h"

namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, so that writing into parts/ works on a fresh temporary folder.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// One 10 km part: 500 beacons 20 m apart, a section every 500 m, six stations, twenty limits.
std::string Part(int part) {
    std::string text = "Qwz Map 2.02\n# part " + std::to_string(part) + "\n";
    // Part p starts at p * 10000 m; with $step = 20 from main.txt, beacon i sits at 10000p + 20i,
    // so 500 beacons fill 10 km.
    text += "$start = " + std::to_string(part * 10000) + ";\n";
    for (int i = 0; i < 500; ++i) {
        text += "$d = $start + " + std::to_string(i) + " * $step;\n$d;\n";
        text += "Beacon.Put(" + std::to_string(i % 100) + ", 1,\n    $d / 20 + 256);\n";
        // Every 25 beacons (500 m) a section begins; a limit begins 200 m later and ends 400 m
        // later, twenty per part, at 45 + i % 50 km/h (i = 10 gives 55, i = 35 gives 80).
        if (i % 25 == 0) text += "Section.Begin(0, 2, 4); // block\n";
        if (i % 25 == 10) text += "SpeedLimit.Begin(" + std::to_string(45 + i % 50) + ");\n";
        if (i % 25 == 20) text += "SpeedLimit.End();\n";
        // i = 40, 120, …, 440 gives six stations, named s(6p + i / 80): part 0 gets s0 to s5, so
        // the ten parts use s0 to s59, the keys in stations.csv.
        if (i % 80 == 40) {
            text += "Station['s" + std::to_string(part * 6 + i / 80) + "'].Put(1, -5, 5);\n";
        }
    }
    return text;
}

fs::path Generate() {
    const fs::path dir = fs::temp_directory_path() / "ats_map_route_bench";
    // Clears anything left by an earlier run, so the folder holds only these files.
    fs::remove_all(dir);
    // $step is set before the includes, which use it.
    std::string main = "Qwz Map 2.02\n$step = 20;\nStation.Load('stations.csv');\n";
    main += "Section.SetSpeedLimit(0, 45, );\n";
    std::string stations = "Qwz Station List 2.00\n# key,name,arrival,departure,stop,,signal\n";
    for (int part = 0; part < 10; ++part) {
        WriteFile(dir / "parts" / ("part" + std::to_string(part) + ".txt"), Part(part));
        main += "include 'parts\\part" + std::to_string(part) + ".txt';\n";
    }
    for (int s = 0; s < 60; ++s) {
        // Seconds since 08:00, two minutes apart: s = 59 gives 35880, arriving at 9:58:00 and
        // leaving at 9:58:30.
        const int t = 8 * 3600 + s * 120;
        // Appended piece by piece: GCC 12 warns (-Wrestrict) on "s" + std::to_string(s) here.
        stations += 's';
        stations += std::to_string(s) + ",Station " + std::to_string(s) + "," +
                    std::to_string(t / 3600) + ":" + std::to_string(t / 60 % 60) + ":00," +
                    std::to_string(t / 3600) + ":" + std::to_string(t / 60 % 60) +
                    ":30,20,,0,,,,\n";
    }
    WriteFile(dir / "main.txt", main);
    WriteFile(dir / "stations.csv", stations);
    return dir;
}

void BM_ReadMapRoute100km(benchmark::State& state) {
    // Written once, outside the timed loop, so only the reading is measured.
    const fs::path dir = Generate();
    size_t beacons = 0;
    for (auto _ : state) {
        // Through the runner's entry point, which knows a map file by its first line.
        const ats::route::Route route = ats::route::ReadRoute((dir / "main.txt").string());
        beacons = route.beacons.size();
        benchmark::DoNotOptimize(route.beacons.data());
    }
    state.counters["beacons"] = static_cast<double>(beacons);
    fs::remove_all(dir);
}
BENCHMARK(BM_ReadMapRoute100km)->Unit(benchmark::kMillisecond);

}  // namespace
