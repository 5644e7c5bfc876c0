// The built plug-in library, loaded for a test through the one loader, and the slot arrays a test
// hands to Elapse.
#pragma once

#include <array>
#include <cstdint>

#include "host/ats_api.h"
#include "host/cab_layout.h"
#include "plugin_loader.h"

namespace ats::test {

// A private copy of the library of this build (ATS_LIBRARY_PATH), loaded with
// every entry point bound: a fresh load with its own global state.
class PluginLibrary : public loader::PluginLibrary {
  public:
    explicit PluginLibrary(const loader::LoadOptions& options = {})
        : loader::PluginLibrary(ATS_LIBRARY_PATH, options) {}
};

// Panel and sound arrays larger than the plug-in may use, filled with a
// sentinel so a test can see which slots a frame wrote. The panel slots the
// plug-in reads start at 0, the host's idle value: a non-zero slot 53 would
// shut the Ps and Sn functions down every frame.
struct Slots {
    static constexpr int32_t Sentinel = 0x5A5A5A5A;
    std::array<int32_t, 64> panel;
    std::array<int32_t, 32> sound;
    Slots() { Reset(); }
    void Reset() {
        panel.fill(Sentinel);
        sound.fill(Sentinel);
        for (int slot : PanelInputSlots) panel[slot] = 0;
    }
};

inline VehicleState Frame(int32_t time_ms, float speed_kmh) {
    VehicleState vs{};
    vs.TrainSpeed = speed_kmh;
    vs.Time = time_ms;
    return vs;
}

}  // namespace ats::test
