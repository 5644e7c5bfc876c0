// The play command of ats-run (`ats-run SCENARIO`): plays a scenario against
// the plug-in library and writes its event log, summary, trace, plot and report page.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "cli/command.h"
#include "cli/default_library.h"

namespace ats::run {

class PlayCommand : public Command {
  public:
    // Adds `SCENARIO [--library L] [--settings INI] [--trace CSV] [--plot SVG]
    // [--report HTML] [--plot-x position|time] [--from B] [--to B] [-q] [--plugin-log] [--strict]
    // [--check-point M [--entry-speed V] [--check-driver careless|careful]
    // [--check-vehicle NAME]]` to `app` itself: playing is what ats-run does
    // without a subcommand. Without --library the library beside the runner plays.
    PlayCommand(CLI::App& app, const DefaultLibrary& defaultLibrary);
    bool Chosen() const override { return !scenario_.empty(); }
    // Prints the event log and summary; returns ExitDone, ExitOutput when an
    // output cannot be written, ExitUsage for a bad scenario or outputs that
    // clash, ExitLibrary when the library or an entry point is missing,
    // ExitTimeLimit when the run stopped at its limit_time, and ExitOnSignal
    // when stopped by one (ExitLibrary too when no --library is given and
    // none lies beside the runner); with --strict ExitCheckWarnings when a run
    // that would end with ExitDone read its scenario or route with warnings.
    int Run() override;

  private:
    std::string scenario_;
    DefaultLibrary defaultLibrary_;
    CLI::Option* libraryOption_;
    std::string library_;
    std::string settings_;  // the settings file; "": the one beside the library, if any
    std::string trace_;
    std::string plot_;
    std::string report_;
    std::string plotX_ = "position";
    std::string from_, to_;
    bool quiet_ = false;
    bool pluginLog_ = false;
    bool strict_ = false;
    // One run of `ats-run check`, played again: its point, entry speed, driver, vehicle.
    std::optional<double> checkPoint_;
    double entrySpeed_ = 0.0;
    std::string checkDriver_ = "careless";
    std::string checkVehicle_;
};

}  // namespace ats::run
