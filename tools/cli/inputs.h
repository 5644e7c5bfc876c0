// The inputs step of every ats-run command that reads a scenario: the
// scenario, its route, and their warnings printed.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "route/route_model.h"
#include "scenario/scenario.h"

namespace ats::run {

struct Inputs {
    Scenario scenario;
    std::optional<route::Route> route;  // when the scenario names one

    const route::Route* Route() const { return route ? &*route : nullptr; }
    // The warnings of the scenario and the route together.
    size_t WarningCount() const {
        return scenario.warnings.size() + (route ? route->warnings.size() : 0);
    }
};

// Whether the command needs the scenario to name a route.
enum class RouteNeed { Optional, Required };

// Reads the scenario at `path` for `use`, and the route it names. The
// warnings of both go to standard error as they are read. A scenario or route
// that cannot be read, or a missing route that `need` requires, is reported
// on standard error and gives nullopt: the command ends with ExitUsage.
std::optional<Inputs> ReadInputs(const std::string& path, ScenarioUse use,
                                 RouteNeed need = RouteNeed::Optional);

// Adds --strict to `command`: a command that reads a scenario exits with
// ExitCheckWarnings, once its work is done, when the scenario or its route was
// read with warnings.
void AddStrictFlag(CLI::App& command, bool& strict);

// The exit code of a command whose work is done: ExitDone, or with `strict`
// ExitCheckWarnings (said on standard error) when `in` was read with warnings.
int StrictExit(bool strict, const Inputs& in);

}  // namespace ats::run
