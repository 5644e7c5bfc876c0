// The diagnostics log's explanation of the permitted speed against the
// evaluation it explains, in every frame of the entry-point fuzz corpus and
// of the long drives: a curve the explanation leaves out or computes
// otherwise shows as a frame where the two disagree.
#include <gtest/gtest.h>

#include <set>

#include "support/explanation_check.h"
#include "support/recorded_calls.h"

namespace ats::test {
namespace {

const char* CurveName(PsCurve curve) {
    switch (curve) {
        case PsCurve::None:
            return "none";
        case PsCurve::MaxSpeed:
            return "maximum speed";
        case PsCurve::StopA:
            return "stop A";
        case PsCurve::StopA2:
            return "stop A2";
        case PsCurve::StopB:
            return "stop B";
        case PsCurve::StopB2:
            return "stop B2";
        case PsCurve::SlowZone:
            return "slow zone";
        case PsCurve::Limit:
            return "limit";
        case PsCurve::SpeedCap1:
            return "speed cap 1";
        case PsCurve::SpeedCap2:
            return "speed cap 2";
    }
    return "?";
}

TEST(PsExplanation, AgreesWithTheEvaluationInEveryFrameOfTheCorpusAndTheDrives) {
    std::set<PsCurve> binding;
    std::set<PsCurve> approach;
    int mismatches = 0;
    for (const RecordedCalls& calls : CorpusAndDrives(ATS_FUZZ_CORPUS_DIR)) {
        int frame = 0;
        ReplayFrames(calls.bytes, [&](const CoreTarget& target, const int32_t*, const int32_t*) {
            // The state as the frame left it, and with the function active,
            // as the log explains a Ps brake.
            PluginState active = target.state;
            active.PsActive = 1;
            for (const PluginState* s : {&target.state, static_cast<const PluginState*>(&active)}) {
                const ExplainedEvaluation e = ExplainEvaluation(*s, target.cfg);
                binding.insert(e.why.binding.curve);
                approach.insert(e.why.approach.curve);
                if (e.mismatch != nullptr && ++mismatches <= 5) {
                    ADD_FAILURE() << calls.source << ", frame " << frame
                                  << (s == &active ? " (made active)" : "") << ": " << e.mismatch
                                  << "; pattern speed " << s->PatternSpeed << ", explained "
                                  << e.why.permitted << " km/h by "
                                  << CurveName(e.why.binding.curve) << ", approach "
                                  << CurveName(e.why.approach.curve);
                }
            }
            ++frame;
        });
    }
    EXPECT_EQ(mismatches, 0);
    // Every curve set the permitted speed and raised the approach warning in
    // some frame, so the agreement above covers each of them.
    for (PsCurve c :
         {PsCurve::MaxSpeed, PsCurve::StopA, PsCurve::StopA2, PsCurve::StopB, PsCurve::StopB2,
          PsCurve::SlowZone, PsCurve::Limit, PsCurve::SpeedCap1, PsCurve::SpeedCap2}) {
        EXPECT_EQ(binding.count(c), 1u) << "no frame where " << CurveName(c) << " binds";
        EXPECT_EQ(approach.count(c), 1u) << "no frame where " << CurveName(c) << " warns";
    }
}

}  // namespace
}  // namespace ats::test
