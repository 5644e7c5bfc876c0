// The `check` command of ats-run: its command line and its run.
#pragma once

#include <CLI/CLI.hpp>
#include <csignal>
#include <string>

namespace ats::run {

// The exit code of a check that found a point failing or over-restrictive.
constexpr int ExitCheckFails = 5;

class CheckCommand {
  public:
    // Adds `check SCENARIO [--library L] [--jobs N] [--plot DIR] [--quiet]` to `app`.
    CheckCommand(CLI::App& app, const std::string& defaultLibrary);
    bool chosen() const { return command_->parsed(); }
    // Prints the report; returns the exit code: 0 every point holds, 5 a
    // point fails or is over-restrictive, 1 a plot cannot be written, 2 a
    // bad scenario, 3 the library or an entry point is missing, 128 + the
    // signal when stopped by one.
    int Run(const volatile std::sig_atomic_t* interrupt) const;

  private:
    CLI::App* command_;
    std::string scenario_;
    std::string library_;
    std::string plot_;
    unsigned jobs_ = 0;
};

}  // namespace ats::run
