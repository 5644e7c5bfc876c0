// A cab for frame-cycle tests: one fresh PluginState and Settings driven
// through the plug-in's handlers as the host would drive the entry points,
// with panel and sound arrays that keep their values between frames.
#pragma once

#include <cstdint>

#include "host/plugin.h"
#include "support/slots.h"

namespace ats::test {

class Cab {
  public:
    static constexpr int32_t EmergencyNotch = 9;  // 8 service positions
    static constexpr int32_t ConfirmNotch = 1;

    // Sets the vehicle and initialises, as the host does before the first frame.
    explicit Cab(const Settings& settings) : cfg(settings) {
        VehicleSpec vehicleSpec{};
        vehicleSpec.BrakeNotchCount = EmergencyNotch - 1;
        vehicleSpec.ConfirmNotch = ConfirmNotch;
        OnSetVehicleSpec(s, cfg, vehicleSpec);
        OnInitialize(s, cfg);
    }

    HandleCommand Run(int32_t time_ms, float speed_kmh) {
        VehicleState vs{};
        vs.TrainSpeed = speed_kmh;
        vs.Time = time_ms;
        cmd = RunFrame(s, cfg, vs, slots.panel.data(), slots.sound.data());
        return cmd;
    }

    int32_t Panel(int slot) const { return slots.panel[slot]; }
    int32_t Sound(int slot) const { return slots.sound[slot]; }

    void Power(int32_t notch) { OnSetPower(s, cfg, notch); }
    void Brake(int32_t notch) { OnSetBrake(s, cfg, notch); }
    void KeyDown(int32_t key) { OnKeyDown(s, cfg, key); }
    void KeyUp(int32_t key) { OnKeyUp(s, key); }
    void Beacon(int32_t type, int32_t signal, int32_t parameter) {
        BeaconData b{};
        b.Type = type;
        b.Signal = signal;
        b.Parameter = parameter;
        OnBeacon(s, cfg, b);
    }

    PluginState s{};
    Settings cfg;
    Slots slots;
    HandleCommand cmd{};
};

}  // namespace ats::test
