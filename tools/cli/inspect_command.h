// The `inspect` command of ats-run: whether a plug-in library will load in the host.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/command.h"

namespace ats::run {

class InspectCommand : public Command {
  public:
    // Adds `inspect FILE [--host x86|x64] [--no-load]` to `app`.
    explicit InspectCommand(CLI::App& app);
    bool Chosen() const override { return command_->parsed(); }
    // Prints the report; returns ExitDone when the library looks loadable,
    // ExitLibrary when not.
    int Run() override;

  private:
    CLI::App* command_;
    std::string path_;
    std::string host_;
    bool noLoad_ = false;
};

}  // namespace ats::run
