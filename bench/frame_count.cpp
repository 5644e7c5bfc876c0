// Runs N frames of one case, for counting instructions with callgrind
// (only inside CountedFrame): a built state of busy_state.h, restored every
// 64 frames, or a frame kept from the search (cases.h), run N times from
// the same state. scripts/bench.sh dumps the count after every frame and
// reports the costliest.
//
//   frame_count <frames> <case>     frame_count --list
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "busy_state.h"
#include "cases.h"

int main(int argc, char** argv) {
    using namespace ats::bench;
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const BuiltCase& c : BuiltCases) std::printf("%s\n", c.name);
        for (const NamedCase& c : KeptCases()) std::printf("%s\n", c.name.c_str());
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <frames> <case> | --list\n", argv[0]);
        return 2;
    }
    const long frames = std::strtol(argv[1], nullptr, 10);
    const std::string name = argv[2];
    int64_t sum = 0;
    for (const BuiltCase& c : BuiltCases) {
        if (name != c.name) continue;
        FrameLoop loop = c.Loop();
        for (long i = 0; i < frames; ++i) sum += loop.Next().Brake;
        std::printf("%lld\n", static_cast<long long>(sum));
        return 0;
    }
    for (const NamedCase& c : KeptCases()) {
        if (name != c.name) continue;
        const CaseFrame frame(c.source, c.frame);
        for (long i = 0; i < frames; ++i) {
            ats::PluginState s = frame.state;
            int32_t panel[ATS_PANEL_SLOTS];
            int32_t sound[ATS_SOUND_SLOTS];
            std::copy(std::begin(frame.panel), std::end(frame.panel), panel);
            std::copy(std::begin(frame.sound), std::end(frame.sound), sound);
            sum += CountedFrame(s, frame.cfg, frame.vs, panel, sound).Brake;
        }
        std::printf("%lld\n", static_cast<long long>(sum));
        return 0;
    }
    std::fprintf(stderr, "no case %s\n", name.c_str());
    return 2;
}
