// The `beacons` command of ats-run: reads a scenario's route and prints its beacon listing.
#include "cli/beacons_command.h"

#include <cstdio>

#include "cli/inputs.h"
#include "play/route_play.h"
#include "route/beacon_listing.h"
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

BeaconsCommand::BeaconsCommand(CLI::App& app)
    : command_(app.add_subcommand("beacons", "list the beacons of the scenario's route")) {
    command_->add_option("scenario", scenario_, "scenario file (TOML) with a [route]")->required();
    AddStrictFlag(*command_, strict_);
}

int BeaconsCommand::Run() {
    const std::optional<Inputs> in =
        ReadInputs(scenario_, ScenarioUse::Layout, RouteNeed::Required);
    if (!in) return ExitUsage;
    try {
        const std::string listing = route::BeaconListing(
            *in->route, ListedSignals(*in->route, in->scenario), SignalNote(in->scenario));
        std::fwrite(listing.data(), 1, listing.size(), stdout);
        std::fflush(stdout);
        return StrictExit(strict_, *in);
    } catch (const ScenarioError& e) {  // a signal override that matches no section
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        return ExitUsage;
    }
}

}  // namespace ats::run
