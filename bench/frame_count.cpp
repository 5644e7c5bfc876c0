// Runs N frames of one case, for counting instructions with callgrind
// (only inside CountedFrame): a built state of busy_state.h, restored every
// 64 frames, or a frame kept from the search (cases.h), run N times from
// the same state. scripts/bench.sh dumps the count after every frame and
// reports the costliest. With --time it prints the median processor time of
// a frame instead, over 15 runs of 20000 frames; for a kept frame, less the
// median time of restoring its state alone.
//
//   frame_count <frames> <case>     frame_count --time <case>     frame_count --list
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "busy_state.h"
#include "cases.h"

namespace {

using namespace ats::bench;

// Runs `frames` frames of the case named `name` (restoring the state before
// each kept frame; with `frame` false only restoring it); false when there is
// no such case.
bool Run(const std::string& name, long frames, bool frame, int64_t& sum) {
    for (const BuiltCase& c : BuiltCases) {
        if (name != c.name) continue;
        FrameLoop loop = c.Loop();
        for (long i = 0; i < frames; ++i) sum += loop.Next().Brake;
        return true;
    }
    for (const NamedCase& c : KeptCases()) {
        if (name != c.name) continue;
        const CaseFrame kept(c.source, c.frame);
        ats::PluginState s;
        int32_t panel[ATS_PANEL_SLOTS];
        int32_t sound[ATS_SOUND_SLOTS];
        for (long i = 0; i < frames; ++i) {
            s = kept.state;
            std::copy(std::begin(kept.panel), std::end(kept.panel), panel);
            std::copy(std::begin(kept.sound), std::end(kept.sound), sound);
            if (frame) {
                sum += CountedFrame(s, kept.cfg, kept.vs, panel, sound).Brake;
            } else {
                asm volatile("" : : "r"(&s), "r"(panel), "r"(sound) : "memory");
            }
        }
        return true;
    }
    return false;
}

bool IsKept(const std::string& name) {
    for (const NamedCase& c : KeptCases()) {
        if (name == c.name) return true;
    }
    return false;
}

// The processor time this thread has used, in nanoseconds: unlike the wall
// clock it does not count the time other programs run on a shared machine.
double ThreadNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Median over 15 runs of 20000 frames, in nanoseconds per frame.
double MedianNs(const std::string& name, bool frame, int64_t& sum) {
    constexpr long frames = 20000;
    double ns[15];
    for (double& t : ns) {
        const double start = ThreadNs();
        Run(name, frames, frame, sum);
        t = (ThreadNs() - start) / frames;
    }
    std::sort(std::begin(ns), std::end(ns));
    return ns[7];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const BuiltCase& c : BuiltCases) std::printf("%s\n", c.name);
        for (const NamedCase& c : KeptCases()) std::printf("%s\n", c.name.c_str());
        return 0;
    }
    int64_t sum = 0;
    if (argc == 3 && std::strcmp(argv[1], "--time") == 0) {
        const std::string name = argv[2];
        if (!Run(name, 1000, true, sum)) return 2;  // warm-up
        double ns = MedianNs(name, true, sum);
        if (IsKept(name)) ns -= MedianNs(name, false, sum);
        std::printf("%.1f\n", ns);
        asm volatile("" : : "r"(sum));  // the frames' results are used
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <frames> <case> | --time <case> | --list\n", argv[0]);
        return 2;
    }
    if (!Run(argv[2], std::strtol(argv[1], nullptr, 10), true, sum)) {
        std::fprintf(stderr, "no case %s\n", argv[2]);
        return 2;
    }
    std::printf("%lld\n", static_cast<long long>(sum));
    return 0;
}
