#include "ps/ps.h"

namespace ats {

double StopDistanceForGradient(int32_t gradient) {
    (void)gradient;
    return 0.0;
}

void DecodePsBeacon(PluginState& s, const Settings& cfg, int32_t type, int32_t signal,
                    int32_t parameter) {
    (void)s;
    (void)cfg;
    (void)type;
    (void)signal;
    (void)parameter;
}

}  // namespace ats
