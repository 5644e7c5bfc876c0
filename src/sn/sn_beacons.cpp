#include "sn/sn.h"

namespace ats {

void SnBeacon(PluginState& s, const Settings& cfg, int32_t type, int32_t signal, int32_t parameter) {
    (void)s;
    (void)cfg;
    (void)type;
    (void)signal;
    (void)parameter;
}

}  // namespace ats
