// The built plug-in library, loaded for a test through the one loader, and the slot arrays a test
// hands to Elapse.
#pragma once

#include <cstdint>

#include "abi/ats_api.h"
#include "loader/plugin_loader.h"
#include "support/slots.h"

namespace ats::test {

// A private copy of the library of this build (ATS_LIBRARY_PATH), loaded with
// every entry point bound: a fresh load with its own global state.
class PluginLibrary : public loader::PluginLibrary {
  public:
    explicit PluginLibrary(const loader::LoadOptions& options = {})
        : loader::PluginLibrary(ATS_LIBRARY_PATH, options) {}
};

inline VehicleState Frame(int32_t time_ms, float speed_kmh) {
    VehicleState vs{};
    vs.TrainSpeed = speed_kmh;
    vs.Time = time_ms;
    return vs;
}

}  // namespace ats::test
