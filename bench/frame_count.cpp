// Runs N frames of the busy state, for counting instructions with
// callgrind: two runs with different N, and the difference of their counts
// divided by the difference of N is the cost of one frame, with start-up
// and the program's own overhead cancelled out.
//
//   frame_count <frames> [kmh] [idle]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "busy_state.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <frames> [kmh] [idle]\n", argv[0]);
        return 2;
    }
    const long frames = std::strtol(argv[1], nullptr, 10);
    const float kmh = argc > 2 ? static_cast<float>(std::strtod(argv[2], nullptr)) : 14.0f;
    const bool idle = argc > 3 && std::strcmp(argv[3], "idle") == 0;

    using namespace ats::bench;
    const ats::Settings cfg = idle ? ats::Settings{} : AllEnabled();
    FrameLoop loop(idle ? IdleState(cfg) : BusyState(cfg), cfg, idle ? 0.0f : kmh);
    int64_t sum = 0;
    for (long i = 0; i < frames; ++i) {
        const HandleCommand cmd = loop.Next();
        sum += cmd.Brake + cmd.Power + cmd.Reverser;
    }
    std::printf("%lld\n", static_cast<long long>(sum));
    return 0;
}
