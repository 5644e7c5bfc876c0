// ats-run: plays a scenario against the plug-in library and reports what it
// does; `ats-run inspect FILE` says whether a library will load in the host;
// `ats-run check SCENARIO` checks every stop point and limit of a layout;
// `ats-run protect SCENARIO` writes the beacons that protect a route;
// `ats-run beacons SCENARIO` lists the beacons of a scenario's route;
// `ats-run settings FILE` says what the plug-in reads from a settings file.
// The exit codes are those of cli/command.h.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "cli/beacons_command.h"
#include "cli/check_command.h"
#include "cli/command.h"
#include "cli/default_library.h"
#include "cli/inspect_command.h"
#include "cli/play_command.h"
#include "cli/protect_command.h"
#include "cli/settings_command.h"
#include "cli/wide_arguments.h"

#ifndef ATS_VERSION
#define ATS_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    using namespace ats::run;
    // Every path is UTF-8 from here on, and becomes a path through Utf8Path.
    ConsoleSpeaksUtf8();
    std::vector<std::string> args = Utf8Arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(arg.data());
    CLI::App app{
        "Plays a scenario (TOML) against the train-protection plug-in and reports every "
        "intervention."};
    // Only "-" and "--" start options, on Windows too, where a path may
    // start with "/".
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("ats-run ") + ATS_VERSION);
    app.footer(
        "Exit codes: 0 done; 1 an output file cannot be written; 2 bad command line or "
        "scenario; 3 the library or an entry point is missing; 4 the run stopped at its "
        "limit_time before reaching its end; 5 check: a point fails or is over-restrictive; "
        "6 the inputs were read with warnings (check: when the points hold; a run or beacons: "
        "with --strict); 7 settings: a value is flagged; 130/143 stopped by SIGINT/SIGTERM.");
    // The subcommands first, in the order the help lists them; playing, what
    // ats-run does without one, last.
    std::vector<std::unique_ptr<Command>> commands;
    const DefaultLibrary library = FindDefaultLibrary();
    auto play = std::make_unique<PlayCommand>(app, library);
    commands.push_back(std::make_unique<BeaconsCommand>(app, library.path));
    commands.push_back(std::make_unique<InspectCommand>(app));
    commands.push_back(std::make_unique<SettingsCommand>(app));
    commands.push_back(std::make_unique<CheckCommand>(app, library.path));
    commands.push_back(std::make_unique<ProtectCommand>(app, library.path));
    commands.push_back(std::move(play));
    Command* chosen = nullptr;
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
        for (const auto& command : commands) {
            if (command->Chosen()) {
                chosen = command.get();
                break;
            }
        }
        if (chosen == nullptr) throw CLI::RequiredError("scenario");
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? ExitDone : ExitUsage;
    }
    return chosen->Run();
}
