// The reset key's one acceptance rule, shared by the three functions that
// release on it and by the diagnostics log that says why it did not.
#pragma once

#include <cstdint>

#include "state/plugin_state.h"

namespace ats {

enum class ResetRefusal : uint8_t {
    None,                  // accepted
    Moving,                // the latest frame's speed is not 0
    HandleNotInEmergency,  // the brake handle is not at the emergency position
};

// Why the reset key releases nothing now: it acts only while the train
// stands with the brake handle at the emergency position.
inline ResetRefusal ResetKeyRefusal(const PluginState& s) {
    if (s.Speed != 0.0) return ResetRefusal::Moving;
    if (s.BrakeNotch != s.EmergencyNotch) return ResetRefusal::HandleNotInEmergency;
    return ResetRefusal::None;
}

}  // namespace ats
