// State fixtures shared by the Ps tests.
#pragma once

#include "settings/settings.h"
#include "state/plugin_state.h"

namespace ats::test {

// A Ps function that is powered and supervising, with the default maximum
// speed and a vehicle of eight service brake positions.
inline PluginState SupervisingState() {
    PluginState s{};
    s.PsPowered = 1;
    s.PsActive = 1;
    s.MaxSpeed = 120;
    s.EmergencyNotch = 9;
    return s;
}

}  // namespace ats::test
