// The play command of ats-run (`ats-run SCENARIO`): plays a scenario against
// the plug-in library and writes its event log, summary, trace, plot and report page.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/command.h"

namespace ats::run {

class PlayCommand : public Command {
  public:
    // Adds `SCENARIO [--library L] [--trace CSV] [--plot SVG] [--report HTML]
    // [--plot-x position|time] [--from B] [--to B] [-q] [--plugin-log]` to `app` itself:
    // playing is what ats-run does without a subcommand.
    PlayCommand(CLI::App& app, const std::string& defaultLibrary);
    bool Chosen() const override { return !scenario_.empty(); }
    // Prints the event log and summary; returns ExitDone, ExitOutput when an
    // output cannot be written, ExitUsage for a bad scenario or outputs that
    // clash, ExitLibrary when the library or an entry point is missing,
    // ExitTimeLimit when the run stopped at its limit_time, and ExitOnSignal
    // when stopped by one.
    int Run() override;

  private:
    std::string scenario_;
    std::string library_;
    std::string trace_;
    std::string plot_;
    std::string report_;
    std::string plotX_ = "position";
    std::string from_, to_;
    bool quiet_ = false;
    bool pluginLog_ = false;
};

}  // namespace ats::run
