// The lamps and sounds the plot and the report page draw as strips under the speed, with their
// colours.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/cab_layout.h"

namespace ats::run {

// A lamp or a sound drawn as a strip below the chart, labelled with its name.
struct LampStrip {
    size_t slot;  // into CabOutputs
    const char* color;
};

inline constexpr LampStrip Strips[] = {
    {PanelOutput(PanelSlot::SnNormalLamp), "#2e9d3a"},
    {PanelOutput(PanelSlot::SnAlarmLamp), "#d62728"},
    {PanelOutput(PanelSlot::EbLamp), "#8c4fc4"},
    {PanelOutput(PanelSlot::PsInServiceLamp), "#2b8cbe"},
    {PanelOutput(PanelSlot::PsPatternLamp), "#e6a100"},
    {PanelOutput(PanelSlot::PsApproachLamp), "#f07f1a"},
    {PanelOutput(PanelSlot::PsBrakeLamp), "#c0101a"},
    {PanelOutput(PanelSlot::PsFaultLamp), "#555555"},
    {SoundOutput(SoundSlot::SnBell), "#d62728"},
    {SoundOutput(SoundSlot::SnChime), "#2e9d3a"},
    {SoundOutput(SoundSlot::EbBuzzer), "#8c4fc4"},
    {SoundOutput(SoundSlot::PsPatternSound), "#e6a100"},
    {SoundOutput(SoundSlot::PsApproachSound), "#f07f1a"},
    {SoundOutput(SoundSlot::PsPatternClearedSound), "#2b8cbe"},
    {SoundOutput(SoundSlot::PsBrakeSound), "#c0101a"},
    {SoundOutput(SoundSlot::SnBellEnd), "#555555"},
};

// Whether a slot's value shows the lamp lit or the sound sounding.
inline bool OutputOn(const CabOutput& slot, int32_t value) {
    return slot.panel ? value != 0 : value == SoundLoop || value == SoundPlayOnce;
}

}  // namespace ats::run
