// The states the benchmarks and the instruction counter run frames against:
// an idle train at a standstill, and a busy one in which every function has
// work in every frame. Both are built by setting PluginState fields directly,
// so they do not depend on which beacons would lead there.
#pragma once

#include <cstdint>

#include "host/plugin.h"

namespace ats::bench {

// Frames of 20 ms, as at 50 frames per second.
inline constexpr int32_t FrameStep = 20;
inline constexpr int32_t StartTime = 36'000'000;  // 10:00:00

// Every function on, the door interlock included.
inline Settings AllEnabled() {
    Settings cfg;
    cfg.SnEnabled = 1;
    cfg.PsEnabled = 1;
    cfg.EBEnabled = 1;
    cfg.DIR = 1;
    return cfg;
}

inline PluginState Started(const Settings& cfg) {
    PluginState s{};
    VehicleSpec vehicleSpec{};
    vehicleSpec.BrakeNotchCount = 8;
    vehicleSpec.ConfirmNotch = 1;
    OnSetVehicleSpec(s, cfg, vehicleSpec);
    OnInitialize(s, cfg);
    s.LastTime = StartTime;
    return s;
}

// Standing in the emergency position after start-up: nothing to supervise.
inline PluginState IdleState(const Settings& cfg) {
    PluginState s = Started(cfg);
    s.BrakeNotch = s.EmergencyNotch;
    return s;
}

// Running with the driver's brake released: the four stop counters, the
// eight limit slots, the slow zone and both caps loaded, the code and pair
// windows open, the Sn chime running and the EB count running.
inline PluginState BusyState(const Settings& cfg) {
    PluginState s = Started(cfg);
    s.DoorsClosed = 1;
    s.BrakeNotch = 2;
    s.PowerNotch = 3;
    s.Reverser = 1;

    s.PsPowered = 1;
    s.PsActive = 1;
    s.PsPattern = 1;
    s.StopDistA = 600.0;
    s.StopDistA2 = 400.0;
    s.StopDistB = 650.0;
    s.StopDistB2 = 450.0;
    s.SlowZoneDist = 70.0;
    const double limitDist[LimitSlotCount] = {500.0, 540.0, 450.0, 480.0,
                                              300.0, 350.0, 200.0, 250.0};
    // Low targets: at 8 km/h the approach test then works through every
    // limit slot without finding one near.
    const int32_t limitSpeed[LimitSlotCount] = {10, 12, 10, 12, 10, 12, 10, 12};
    for (int i = 0; i < LimitSlotCount; ++i) {
        s.LimitDist[i] = limitDist[i];
        s.LimitSpeed[i] = limitSpeed[i];
    }
    s.SpeedCap1 = 50;
    s.SpeedCap2 = 25;
    s.GradientA = 25;
    s.GradientB = 15;
    s.CodeWindow = 12.0;
    s.WindowCode = 108;
    s.Window12 = 20.0;
    s.PsPatternSound = SoundContinue;
    s.PsApproachSound = SoundContinue;
    s.PsClearSound = SoundContinue;

    s.SnPowered = 1;
    s.SnLamp = 1;
    s.SnChime = 1;
    s.ChimeNextToggle = StartTime - 100;
    s.ChimeSound = SoundLoop;
    s.BellSound = SoundStop;
    s.BellEndSound = SoundContinue;
    s.SnTimer12 = StartTime + 300;
    s.SnTimer50 = StartTime + 300;
    s.SnMark60 = StartTime - 2000;
    s.SnDeadline65 = StartTime + 10'000;

    s.EbPowered = 1;
    s.EbElapsed = 30'000;
    s.EbBuzzer = SoundStop;
    return s;
}

// One frame, never inlined into its caller: the unit that the instruction
// count measures (valgrind --toggle-collect=ats::bench::CountedFrame*), with
// the call that the host's call of Elapse costs as well.
[[gnu::noinline]] inline HandleCommand CountedFrame(PluginState& s, const Settings& cfg,
                                                    const VehicleState& vs, int32_t* panel,
                                                    int32_t* sound) {
    return RunFrame(s, cfg, vs, panel, sound);
}

// Runs `frames` frames at `speed` km/h from `start`, restoring `start` (and
// the clock) every `batch` frames so that the state stays as busy as it was
// built. Returns a value that depends on every command, for the optimiser.
struct FrameLoop {
    PluginState start;
    Settings cfg;
    float speed = 0.0f;
    int32_t panel[ATS_PANEL_SLOTS] = {};
    int32_t sound[ATS_SOUND_SLOTS] = {};
    PluginState s;
    int32_t frame = 0;

    static constexpr int32_t batch = 64;

    FrameLoop(const PluginState& from, const Settings& settings, float kmh)
        : start(from), cfg(settings), speed(kmh), s(from) {}

    HandleCommand Next() {
        if (frame == batch) {
            s = start;
            frame = 0;
        }
        ++frame;
        VehicleState vs{};
        vs.TrainSpeed = speed;
        vs.Time = StartTime + frame * FrameStep;
        return CountedFrame(s, cfg, vs, panel, sound);
    }
};

// The built states the counter and the benchmarks name. `slowZone` false
// takes the slow zone out of the busy state, so that the approach test works
// through every row above 10 km/h as well.
struct BuiltCase {
    const char* name;
    bool idle;
    float kmh;
    bool slowZone;

    FrameLoop Loop() const {
        const Settings cfg = idle ? Settings{} : AllEnabled();
        PluginState s = idle ? IdleState(cfg) : BusyState(cfg);
        if (!slowZone) s.SlowZoneDist = 0.0;
        return FrameLoop(s, cfg, kmh);
    }
};

inline constexpr BuiltCase BuiltCases[] = {
    {"idle", true, 0.0f, false},
    {"busy-14", false, 14.0f, true},
    {"busy-80", false, 80.0f, true},
    {"busy-8", false, 8.0f, true},
    {"busy-20-no-slow-zone", false, 20.0f, false},
};

}  // namespace ats::bench
