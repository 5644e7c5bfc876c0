#include "ps/ps.h"

namespace ats {

double StopPatternSpeed(const PluginState& s, const Settings& cfg, double distance, int32_t floor,
                        double deceleration) {
    (void)s;
    (void)cfg;
    (void)distance;
    (void)deceleration;
    return floor;
}

double LimitPatternSpeed(const PluginState& s, double distance, int32_t target) {
    (void)s;
    (void)distance;
    (void)target;
    return 0.0;
}

void EvaluatePsPatterns(PluginState& s, const Settings& cfg, double distance) {
    (void)s;
    (void)cfg;
    (void)distance;
}

}  // namespace ats
