// The stop signals of ats-run.
#include "cli/command.h"

namespace ats::run {

namespace {

volatile std::sig_atomic_t Interrupt = 0;

extern "C" void OnSignal(int signal) { Interrupt = signal; }

}  // namespace

const volatile std::sig_atomic_t* CatchStopSignals() {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    return &Interrupt;
}

}  // namespace ats::run
