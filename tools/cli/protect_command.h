// The `protect` command of ats-run: its command line and its run.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/check_command.h"
#include "cli/command.h"

namespace ats::run {

class ProtectCommand : public Command {
  public:
    // Adds `protect SCENARIO [--out FILE] [--check] [--library L] [--jobs N]
    // [--allow-warnings]` to `app`.
    ProtectCommand(CLI::App& app, const std::string& defaultLibrary);
    bool Chosen() const override { return command_->parsed(); }
    // Writes the beacon file and prints the table and the include line;
    // returns ExitDone, ExitOutput when the file cannot be written, ExitUsage
    // for a bad scenario or a scenario without a route. With --check, then
    // the exit code of the check on the route with the file included.
    int Run() override;

  private:
    CLI::App* command_;
    std::string scenario_;
    std::string out_;
    bool check_ = false;
    CheckOutputs outputs_;
};

}  // namespace ats::run
