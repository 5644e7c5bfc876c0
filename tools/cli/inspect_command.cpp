// The `inspect` command of ats-run: its command line and its run.
#include "cli/inspect_command.h"

#include <cstdio>

#include "inspect/library_inspect.h"

namespace ats::run {

InspectCommand::InspectCommand(CLI::App& app)
    : command_(app.add_subcommand(
          "inspect",
          "Reports whether a plug-in library (a Windows DLL or a Linux shared library) will "
          "load in the host, and why not. Exit code 0 when it looks loadable, 3 when not.")),
      host_(ThisMachine() == Machine::X86 ? "x86" : "x64") {
    command_->add_option("file", path_, "the library to inspect")->required();
    command_->add_option("--host", host_, "the host the verdict is for")
        ->check(CLI::IsMember({"x86", "x64"}))
        ->capture_default_str();
    command_->add_flag("--no-load", noLoad_,
                       "never load the library, not even where this machine could");
}

int InspectCommand::Run() {
    InspectOptions options;
    options.host = host_ == "x86" ? Machine::X86 : Machine::X64;
    options.load = !noLoad_;
    const InspectResult result = InspectLibrary(path_, options);
    std::fwrite(result.report.data(), 1, result.report.size(), stdout);
    std::fflush(stdout);
    return result.loadable ? ExitDone : ExitLibrary;
}

}  // namespace ats::run
