// The `check` command of ats-run: its command line and its run.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/command.h"

namespace ats::run {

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
    std::string library_;
    std::string plot_;
    std::string report_;
    unsigned jobs_ = 0;
    bool allowWarnings_ = false;
};

}  // namespace ats::run
