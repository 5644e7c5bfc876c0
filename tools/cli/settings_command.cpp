// The `settings` command of ats-run: its command line and its run.
#include "cli/settings_command.h"

#include <cstdio>

#include "inspect/settings_report.h"
#include "loader/utf8_path.h"

namespace ats::run {

// Keeps the pointer that add_subcommand returns, so Chosen can ask the parser whether `settings`
// was given; required() makes the parser reject `settings` given without a file.
SettingsCommand::SettingsCommand(CLI::App& app)
    : command_(app.add_subcommand(
          "settings",
          "Prints what the plug-in will read from a settings file for every key, and flags each "
          "value that reads otherwise than it looks or works against the protection. Exit code "
          "0 when nothing is flagged, 7 when something is.")) {
    command_->add_option("file", path_, "the settings file (ats.ini beside ats.dll)")->required();
}

// The report is printed before the exit code is chosen, so an unreadable file still prints its
// report; unreadable gives ExitUsage whatever the flag count.
int SettingsCommand::Run() {
    const SettingsCheckResult result = CheckSettingsFile(Utf8Path(path_));
    std::fwrite(result.report.data(), 1, result.report.size(), stdout);
    std::fflush(stdout);
    if (!result.readable) return ExitUsage;
    return result.flagged == 0 ? ExitDone : ExitSettingsFlagged;
}

}  // namespace ats::run
