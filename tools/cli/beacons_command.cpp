// The `beacons` command of ats-run: reads a scenario's route and prints its beacon listing.
#include "cli/beacons_command.h"

#include <cstdio>

#include "cli/inputs.h"
#include "output/text_format.h"
#include "play/beacon_meaning.h"
#include "play/plugin_host.h"
#include "play/route_play.h"
#include "route/beacon_listing.h"
#include "scenario/scenario.h"

namespace ats::run {

namespace {

// Probing beacons at this speed: below every speed check but the lowest, so
// that their meaning reads as the condition under which they alarm.
constexpr double ProbeSpeed = 40.0;

// Picks the phrase telling the reader which signal aspects the listed values assume, from the
// route's signal mode; the listing prints it beside the beacon values.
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
    // Overrides only add a suffix, so the base phrase always comes from the mode.
    if (!scenario.route->signalOverrides.empty()) note += ", the scenario's overrides applied";
    return note;
}

}  // namespace

// Registers the subcommand with CLI11; library_ starts as the default path, so --library replaces
// it and capture_default_str shows that default in the help.
BeaconsCommand::BeaconsCommand(CLI::App& app, const std::string& defaultLibrary)
    : command_(app.add_subcommand("beacons",
                                  "list the beacons of the scenario's route, with what each means "
                                  "to the plug-in, and its sections")),
      library_(defaultLibrary) {
    command_->add_option("scenario", scenario_, "scenario file (TOML) with a [route]")->required();
    command_->add_option("--library", library_, "plug-in library to play the beacons against")
        ->capture_default_str();
    // Binds --strict to strict_, which StrictExit reads at the end to decide whether read warnings
    // change the exit code.
    AddStrictFlag(*command_, strict_);
}

int BeaconsCommand::Run() {
    // With RouteNeed::Required a scenario without a route counts as a failed read, so the
    // dereference of in->route below relies on this early return.
    const std::optional<Inputs> in =
        ReadInputs(scenario_, ScenarioUse::Layout, RouteNeed::Required);
    if (!in) return ExitUsage;
    try {
        const route::Route& r = *in->route;
        // The forcing derived from the scenario's [route] settings can throw ScenarioError for an
        // override that matches no section; that is caught below as a usage error.
        const RoutePlay play(r, ForcingOf(r, *in->scenario.route, in->scenario.file),
                             in->scenario.vehicle.cars);
        MeaningOptions options;
        // The same preview of aspects feeds both the probing of the meanings and the printed
        // listing, so the two describe the same signal state.
        options.preview = PreviewSignals(play);
        options.speed = ProbeSpeed;
        std::vector<std::vector<std::string>> meanings;
        // Loading and playing the library happens here, which is where a LibraryError can arise;
        // each beacon's lines are kept in the order DescribeBeacons returns them.
        for (const BeaconMeaning& m :
             DescribeBeacons(r, library_, in->scenario.settings, options)) {
            meanings.push_back(m.Lines());
        }
        // The caption embeds ProbeSpeed trimmed to one decimal and options.context trimmed to
        // whole metres, and the section table follows after a blank line.
        const std::string listing =
            route::BeaconListing(r, options.preview, SignalNote(in->scenario), meanings,
                                 "what the plug-in did when a train at " + Trimmed(ProbeSpeed, 1) +
                                     " km/h passed it with each aspect of its section, after the "
                                     "beacons of the " +
                                     Trimmed(options.context, 0) +
                                     " m before it (those of its own section at stop, the others "
                                     "with their signal above), from the plug-in's log") +
            "\n" + route::SectionTable(r, play.aspects());
        // Flushed before StrictExit, so the whole listing is out even when the exit code reports
        // warnings.
        std::fwrite(listing.data(), 1, listing.size(), stdout);
        std::fflush(stdout);
        return StrictExit(strict_, *in);
    } catch (const ScenarioError& e) {  // a signal override that matches no section
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        return ExitUsage;
    } catch (const LibraryError& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        return ExitLibrary;
    }
}

}  // namespace ats::run
