// Reads a scenario's route and prints its beacon listing.
#include "cli/beacons_command.h"

#include <cstdio>

#include "play/route_play.h"
#include "route/beacon_listing.h"
#include "route/route_reader.h"
#include "scenario/scenario.h"

namespace ats::run {

namespace {

// The value each beacon reports to a train arriving at it, with the holds of
// the stations at stop and the scenario's overrides.
std::vector<int32_t> ListedSignals(const route::Route& r, const Scenario& scenario) {
    const RoutePlay play(r, ForcingOf(r, *scenario.route, scenario.file), scenario.vehicle.cars);
    std::vector<int32_t> out;
    out.reserve(r.beacons.size());
    for (const route::Beacon& b : r.beacons) out.push_back(play.Report(b, b.position).signal);
    return out;
}

std::string SignalNote(const Scenario& scenario) {
    std::string note;
    switch (scenario.route->signals) {
        case SignalMode::Stop:
            note = "the value the beacon reports with every signal at stop";
            break;
        case SignalMode::Clear:
            note = "the value the beacon reports with every signal clear";
            break;
        case SignalMode::Route:
            note =
                "the value the beacon reports with no other train, departure signals held until "
                "their time";
            break;
    }
    if (!scenario.route->signalOverrides.empty()) note += ", the scenario's overrides applied";
    return note;
}

}  // namespace

int ListBeacons(const std::string& scenarioPath) {
    try {
        const Scenario scenario = ParseScenario(scenarioPath, ScenarioUse::Layout);
        if (!scenario.route) {
            std::fprintf(stderr, "ats-run: %s: the scenario names no route ([route] file = ...)\n",
                         scenarioPath.c_str());
            return 2;
        }
        const route::Route r = LoadRoute(*scenario.route);
        const std::string warnings = route::WarningLines(r);
        const std::string listing =
            route::BeaconListing(r, ListedSignals(r, scenario), SignalNote(scenario));
        std::fwrite(warnings.data(), 1, warnings.size(), stderr);
        std::fwrite(listing.data(), 1, listing.size(), stdout);
        std::fflush(stdout);
        return 0;
    } catch (const ScenarioError& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
    } catch (const route::RouteError& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
    }
    return 2;
}

}  // namespace ats::run
