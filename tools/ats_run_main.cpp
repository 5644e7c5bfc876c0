// ats-run: plays a scenario against the plug-in library and reports what it
// does; `ats-run inspect FILE` says whether a library will load in the host.
// Exit codes: 0 done (inspect: looks loadable), 1 an output file could not be
// written, 2 bad command line or scenario file, 3 the library or one of its
// entry points is missing (inspect: the library will not load as it is).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "host_loop.h"
#include "inspect/inspect_command.h"
#include "plugin_host.h"
#include "report.h"
#include "route/beacon_listing.h"
#include "route/beacons_command.h"
#include "route/route_text.h"
#include "route_play.h"
#include "scenario.h"

namespace {

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "ats-run: cannot write '%s'\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Plays a scenario (TOML) against the train-protection plug-in and reports every "
        "intervention."};
    // Only "-" and "--" start options, on Windows too, where a path may
    // start with "/".
    app.allow_windows_style_options(false);
    std::string scenarioPath;
    std::string library = ATS_DEFAULT_LIBRARY;
    std::string tracePath;
    std::string plotPath;
    bool quiet = false;
    bool pluginLog = false;
    app.add_option("scenario", scenarioPath, "scenario file (TOML)");
    app.add_option("--library", library, "plug-in library to load")->capture_default_str();
    app.add_option("--trace", tracePath, "write one CSV row per frame to this file");
    app.add_option("--plot", plotPath, "write an SVG plot to this file");
    app.add_flag("-q,--quiet", quiet, "print the summary only, not the event log");
    app.add_flag("--plugin-log", pluginLog,
                 "switch the plug-in's diagnostics log on and show its lines in the event log");
    std::string routeScenario;
    CLI::App* beacons = app.add_subcommand("beacons", "list the beacons of the scenario's route");
    beacons->add_option("scenario", routeScenario, "scenario file (TOML) with a [route]")
        ->required();
    const ats::run::InspectCommand inspect(app);
    try {
        app.parse(argc, argv);
        if (!beacons->parsed() && !inspect.chosen() && scenarioPath.empty()) {
            throw CLI::RequiredError("scenario");
        }
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    }
    if (beacons->parsed()) return ats::run::ListBeacons(routeScenario);
    if (inspect.chosen()) return inspect.Run();

    using namespace ats::run;
    Scenario scenario;
    RunResult result;
    try {
        scenario = ParseScenario(scenarioPath);
        std::optional<ats::route::Route> route;
        if (scenario.route) {
            route = LoadRoute(*scenario.route);
            const std::string warnings = ats::route::WarningLines(*route);
            std::fwrite(warnings.data(), 1, warnings.size(), stderr);
        }
        result = RunScenario(scenario, library, route ? &*route : nullptr, pluginLog);
    } catch (const ats::route::RouteError& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        return 2;
    } catch (const ScenarioError& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        return 2;
    } catch (const LibraryError& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        return 3;
    }

    std::string out = quiet ? std::string() : EventLog(result) + "\n";
    out += Summary(scenario, result);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);

    bool ok = true;
    if (!tracePath.empty()) ok = WriteFile(tracePath, TraceCsv(scenario, result)) && ok;
    if (!plotPath.empty()) ok = WriteFile(plotPath, PlotSvg(scenario, result)) && ok;
    return ok ? 0 : 1;
}
