// The diagnostics log's account of the permitted speed (ExplainPsPatterns,
// curve by curve) checked against the frame's evaluation it accounts for
// (EvaluatePsPatterns, in pairs): the two are separate code, tied by this
// check over every frame the fuzz corpus, the drives and the fuzzer reach.
#pragma once

#include <cstring>

#include "ps/ps.h"
#include "settings/settings.h"
#include "state/plugin_state.h"

namespace ats::test {

// What the explanation of one evaluation says, and whether it agrees.
struct ExplainedEvaluation {
    PsExplanation why;
    const char* mismatch = nullptr;  // what differs; nullptr when nothing does
};

// Evaluates the patterns on `state` where it stands (no distance run) and
// explains the result: the explained permitted speed, capped at the maximum
// speed as the bar is, must be the evaluation's pattern speed to the bit,
// and an approach curve must be named exactly when the approach flag is set.
inline ExplainedEvaluation ExplainEvaluation(const PluginState& state, const Settings& cfg) {
    PluginState s = state;
    EvaluatePsPatterns(s, cfg, 0.0);
    ExplainedEvaluation out{ExplainPsPatterns(s, cfg)};
    const double permitted = out.why.permitted;
    const double capped = permitted > s.MaxSpeed ? static_cast<double>(s.MaxSpeed) : permitted;
    if (std::memcmp(&capped, &s.PatternSpeed, sizeof capped) != 0) {
        out.mismatch = "the explained permitted speed is not the pattern speed";
    } else if ((out.why.approach.curve != PsCurve::None) != (s.PsApproach != 0)) {
        out.mismatch = s.PsApproach ? "the approach flag is set but no approach curve is named"
                                    : "an approach curve is named but the approach flag is clear";
    }
    return out;
}

}  // namespace ats::test
