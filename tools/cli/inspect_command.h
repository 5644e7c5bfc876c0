// The `inspect` command of ats-run: its command line and its run.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace ats::run {

class InspectCommand {
  public:
    // Adds `inspect FILE [--host x86|x64] [--no-load]` to `app`.
    explicit InspectCommand(CLI::App& app);
    bool chosen() const { return command_->parsed(); }
    // Prints the report; returns the exit code (0 loadable, 3 not).
    int Run() const;

  private:
    CLI::App* command_;
    std::string path_;
    std::string host_;
    bool noLoad_ = false;
};

}  // namespace ats::run
