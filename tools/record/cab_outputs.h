// The cab outputs as the runner reports them: written or not, trace column, logged or not.
#pragma once

#include <string>

#include "abi/cab_layout.h"
#include "settings/settings.h"

namespace ats::run {

// Whether the settings have the plug-in write the slot.
bool SlotEnabled(const CabOutput& slot, const Settings& s);

// The slot's column in the trace: its array and number, then its name in
// snake case ("p11_ps_in_service_lamp").
std::string SlotColumn(const CabOutput& slot);

// Whether changes of the slot go to the event log: the lamps and sounds but
// the bars and the chime's tones, which tick every 250 ms.
bool SlotLogged(const CabOutput& slot);

}  // namespace ats::run
