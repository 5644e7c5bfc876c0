// Reads a scenario's route and prints its beacon listing.
#include "route/beacons_command.h"

#include <cstdio>

#include "route/beacon_listing.h"
#include "route/route_reader.h"
#include "scenario.h"

namespace ats::run {

// Returns 0 after printing. Returns 2 when the scenario names no route, or when parsing the
// scenario throws ScenarioError, or when reading the route throws RouteError. Any other exception
// propagates to the caller.
int ListBeacons(const std::string& scenarioPath) {
    try {
        const Scenario scenario = ParseScenario(scenarioPath);
        if (!scenario.route) {
            std::fprintf(stderr, "ats-run: %s: the scenario names no route ([route] file = ...)\n",
                         scenarioPath.c_str());
            return 2;
        }
        route::Route r =
            route::ReadRoute(scenario.route->path, route::ReadOptions{scenario.route->encoding});
        r.file = scenario.route->file;  // as the scenario names it, wherever the runner starts
        // Both texts are built before anything is written. Warnings go to stderr and the listing
        // to stdout, so redirecting stdout captures only the listing.
        const std::string warnings = route::WarningLines(r);
        const std::string listing = route::BeaconListing(r);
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
