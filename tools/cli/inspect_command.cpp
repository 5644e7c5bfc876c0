// The `inspect` command of ats-run: its command line and its run.
#include "cli/inspect_command.h"

#include <cstdio>

#include "inspect/library_inspect.h"

namespace ats::run {

// The subcommand object belongs to `app`; command_ only points at it, and Chosen asks it whether
// the parse picked `inspect`.
InspectCommand::InspectCommand(CLI::App& app)
    : command_(app.add_subcommand(
          "inspect",
          "Reports whether a plug-in library (a Windows DLL or a Linux shared library) will "
          "load in the hosts, and why not, and what the plug-in reads from the settings file "
          "beside it. Exit code 0 when it looks loadable, 3 when not, 7 when it looks loadable "
          "but a value of its settings file is flagged.")) {
    command_->add_option("file", path_, "the library to inspect")->required();
    command_
        ->add_option("--host", host_,
                     "the host the verdict is for: open (the open-source host), other-x86 "
                     "(the vehicle-file host, version 5), other-x64 (version 6); x86 and x64 "
                     "name the last two; default: a verdict for each")
        ->check(CLI::IsMember({"open", "other-x86", "other-x64", "x86", "x64"}));
    command_->add_flag("--no-load", noLoad_,
                       "never load the library, not even where this machine could");
}

int InspectCommand::Run() {
    InspectOptions options;
    // When HostByOption gives null, as without --host, options.host keeps its default.
    if (const HostSpec* host = HostByOption(host_)) options.host = host->family;
    options.load = !noLoad_;
    const InspectResult result = InspectLibrary(path_, options);
    // The report is printed whatever the verdict, before the exit code is chosen.
    std::fwrite(result.report.data(), 1, result.report.size(), stdout);
    std::fflush(stdout);
    // Loadability comes first: a library that will not load gives 3 even if its settings are
    // flagged.
    if (!result.loadable) return ExitLibrary;
    return result.settingsFlagged > 0 ? ExitSettingsFlagged : ExitDone;
}

}  // namespace ats::run
