// The `settings` command of ats-run: its command line and its run.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace ats::run {

class SettingsCommand {
  public:
    // Adds `settings FILE` to `app`.
    explicit SettingsCommand(CLI::App& app);
    bool chosen() const { return command_->parsed(); }
    // Prints the report; returns the exit code (0 nothing flagged, SettingsFlagged, or 2 for a
    // file that cannot be read).
    int Run() const;

  private:
    CLI::App* command_;
    std::string path_;
};

}  // namespace ats::run
