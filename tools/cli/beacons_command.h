// The `beacons` command of ats-run: lists the beacons of a scenario's route.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/command.h"

namespace ats::run {

class BeaconsCommand : public Command {
  public:
    // Adds `beacons SCENARIO [--library PATH] [--strict]` to `app`; the
    // plug-in is `defaultLibrary` unless --library names another.
    BeaconsCommand(CLI::App& app, const std::string& defaultLibrary);
    bool Chosen() const override { return command_->parsed(); }
    // Prints the listing, each beacon with what it means to the plug-in, and
    // the section table to stdout, and the readers' warnings to stderr.
    // Returns ExitDone, ExitUsage when the scenario or its route cannot be
    // read, ExitLibrary when the plug-in cannot be loaded, or with --strict
    // ExitCheckWarnings when they were read with warnings.
    int Run() override;

  private:
    CLI::App* command_;
    std::string scenario_;
    std::string library_;
    bool strict_ = false;
};

}  // namespace ats::run
