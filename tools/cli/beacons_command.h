// The `beacons` command of ats-run: lists the beacons of a scenario's route.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/command.h"

namespace ats::run {

class BeaconsCommand : public Command {
  public:
    // Adds `beacons SCENARIO [--strict]` to `app`.
    explicit BeaconsCommand(CLI::App& app);
    bool Chosen() const override { return command_->parsed(); }
    // Prints the listing to stdout and the readers' warnings to stderr.
    // Returns ExitDone, ExitUsage when the scenario or its route cannot be
    // read, or with --strict ExitCheckWarnings when they were read with
    // warnings.
    int Run() override;

  private:
    CLI::App* command_;
    std::string scenario_;
    bool strict_ = false;
};

}  // namespace ats::run
