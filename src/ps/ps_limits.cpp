#include "ps/ps.h"

namespace ats {

int32_t LookupDistanceLimit(const PluginState& s, double distance, int32_t row) {
    (void)s;
    (void)distance;
    (void)row;
    return 0;
}

void ApplyLimitCode(PluginState& s, int32_t pair, int32_t speed) {
    (void)s;
    (void)pair;
    (void)speed;
}

}  // namespace ats
