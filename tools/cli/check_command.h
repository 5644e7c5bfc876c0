// The `check` command of ats-run: its command line and its run.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/command.h"
#include "route/route_model.h"
#include "scenario/scenario.h"

namespace ats::run {

// What a check run prints and writes besides its report.
struct CheckOutputs {
    std::string library;
    std::string plot;    // folder for one SVG per point; empty: none
    std::string report;  // report page; empty: none
    unsigned jobs = 0;
    bool allowWarnings = false;
};

// Checks `s` on `route` (read with `warnings` warnings, the scenario's
// included), prints the report and writes the outputs; returns the exit code
// of `check` (see CheckCommand::Run).
int CheckAndReport(const Scenario& s, const route::Route* route, size_t warnings,
                   const CheckOutputs& outputs);

class CheckCommand : public Command {
  public:
    // Adds `check SCENARIO [--library L] [--jobs N] [--plot DIR] [--report FILE]
    // [--allow-warnings]` to `app`.
    CheckCommand(CLI::App& app, const std::string& defaultLibrary);
    bool Chosen() const override { return command_->parsed(); }
    // Prints the report; returns ExitDone when every point holds,
    // ExitCheckFails when a point fails or is over-restrictive,
    // ExitCheckWarnings when every point holds but the inputs were read with
    // warnings (ExitDone with --allow-warnings), ExitOutput
    // when a plot cannot be written, ExitUsage for a bad scenario,
    // ExitLibrary when the library or an entry point is missing, and
    // ExitOnSignal when stopped by one.
    int Run() override;

  private:
    CLI::App* command_;
    std::string scenario_;
    CheckOutputs outputs_;
};

}  // namespace ats::run
