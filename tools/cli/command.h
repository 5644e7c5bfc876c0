// The one shape of an ats-run command, the exit codes every command shares,
// and the stop signals.
#pragma once

#include <csignal>

namespace ats::run {

// The exit codes of ats-run; a run stopped by SIGINT or SIGTERM exits with
// 128 + the signal (ExitOnSignal).
enum Exit : int {
    ExitDone = 0,        // done (inspect: looks loadable; check: every point holds;
                         // settings: nothing flagged)
    ExitOutput = 1,      // an output file could not be written
    ExitUsage = 2,       // bad command line or scenario file
    ExitLibrary = 3,     // the library or an entry point is missing (inspect: will not load)
    ExitTimeLimit = 4,   // the run stopped at its limit_time before reaching its end
    ExitCheckFails = 5,  // check: a point fails or is over-restrictive
    // The scenario or its route was read with warnings, so what was read may
    // not be the layout that was meant: check, when every point holds (unless
    // --allow-warnings); beacons and a run with --strict, once done.
    ExitCheckWarnings = 6,
    // settings, and inspect of a loadable library: a value of the settings
    // file is flagged
    ExitSettingsFlagged = 7,
};

inline int ExitOnSignal(int signal) { return 128 + signal; }

// From here on SIGINT and SIGTERM no longer end the process but set the
// returned flag, which a run polls so that it can clean up and stop.
const volatile std::sig_atomic_t* CatchStopSignals();

// A command of ats-run. Its constructor adds its arguments to the command
// line; after the parse, the one that the command line chose runs.
class Command {
  public:
    virtual ~Command() = default;
    // Whether the parsed command line asks for this command.
    virtual bool Chosen() const = 0;
    // Runs it; returns the exit code.
    virtual int Run() = 0;
};

}  // namespace ats::run
