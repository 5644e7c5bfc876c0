// The inputs step of the ats-run commands: scenario, route, warnings.
#include "cli/inputs.h"

#include <cstdio>

#include "cli/command.h"
#include "play/route_play.h"
#include "route/beacon_listing.h"
#include "route/text/route_text.h"

namespace ats::run {

std::optional<Inputs> ReadInputs(const std::string& path, ScenarioUse use, RouteNeed need) {
    Inputs in;
    try {
        // Scenario warnings are printed before the route is loaded, so they come first on standard
        // error.
        in.scenario = ParseScenario(path, use);
        for (const std::string& w : in.scenario.warnings) {
            std::fprintf(stderr, "ats-run: %s\n", w.c_str());
        }
        // A missing required route gives nullopt only after the scenario's warnings were already
        // printed.
        if (!in.scenario.route && need == RouteNeed::Required) {
            std::fprintf(stderr, "ats-run: %s: the scenario names no route ([route] file = ...)\n",
                         path.c_str());
            return std::nullopt;
        }
        if (in.scenario.route) {
            in.route = LoadRoute(*in.scenario.route);
            // Route warnings arrive as one ready-made block of lines and are written as is.
            const std::string warnings = route::WarningLines(*in.route);
            std::fwrite(warnings.data(), 1, warnings.size(), stderr);
        }
    } catch (const ScenarioError& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        return std::nullopt;
    } catch (const route::RouteError& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        return std::nullopt;
    }
    return in;
}

void AddStrictFlag(CLI::App& command, bool& strict) {
    command.add_flag("--strict", strict,
                     "exit with 6 once done when the scenario or its route was read with "
                     "warnings");
}

int StrictExit(bool strict, const Inputs& in) {
    const size_t warnings = in.WarningCount();
    // Without --strict, or with no warnings, the result is ExitDone; e.g. one scenario and two
    // route warnings with --strict print "3 warnings; exit 6" and return ExitCheckWarnings.
    if (!strict || warnings == 0) return ExitDone;
    std::fprintf(stderr, "ats-run: --strict: the inputs were read with %zu warning%s; exit 6\n",
                 warnings, warnings == 1 ? "" : "s");
    return ExitCheckWarnings;
}

}  // namespace ats::run
