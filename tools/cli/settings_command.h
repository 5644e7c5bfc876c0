// The `settings` command of ats-run: what the plug-in reads from a settings file.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/command.h"

namespace ats::run {

class SettingsCommand : public Command {
  public:
    // Adds `settings FILE` to `app`.
    explicit SettingsCommand(CLI::App& app);
    bool Chosen() const override { return command_->parsed(); }
    // Prints the report; returns ExitDone when nothing is flagged,
    // ExitSettingsFlagged when something is, ExitUsage for a file that cannot
    // be read.
    int Run() override;

  private:
    CLI::App* command_;
    std::string path_;
};

}  // namespace ats::run
