// The Ps function end to end, through the exported entry points of a
// private copy of the built library with its default settings.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/plugin_library.h"

namespace ats::test {
namespace {

constexpr int32_t EmergencyNotch = 9;  // eight service brake positions

class PsRoad : public ::testing::Test {
  protected:
    PluginLibrary lib;
    Slots slots;
    int32_t now = 0;

    void SetUp() override {
        VehicleSpec vehicleSpec{};
        vehicleSpec.BrakeNotchCount = EmergencyNotch - 1;
        vehicleSpec.ConfirmNotch = 1;
        lib.SetVehicleSpec(vehicleSpec);
        lib.Initialize(0);
        lib.SetReverser(1);
        lib.SetBrake(0);
        lib.SetPower(3);
    }

    HandleCommand Run(int32_t ms, float kmh) {
        now += ms;
        slots.Reset();
        // The slots read from the host: nothing else shares the panel here.
        for (int slot : {2, 4, 6, 53}) slots.panel[slot] = 0;
        return lib.Elapse(Frame(now, kmh), slots.panel.data(), slots.sound.data());
    }

    void Beacon(int32_t type, int32_t signal, int32_t parameter) {
        BeaconData b{};
        b.Type = type;
        b.Signal = signal;
        b.Parameter = parameter;
        lib.SetBeaconData(b);
    }

    int32_t Panel(int slot) const { return slots.panel[slot]; }
    int32_t Sound(int slot) const { return slots.sound[slot]; }
};

// Frame numbers at which the approach and the brake lamps first lit.
struct Crossings {
    int approach = -1;
    int brake = -1;
};

TEST_F(PsRoad, CodedSpeedLimitWarnsThenBrakesUntilResetAtStandstill) {
    Run(1000, 72.0f);   // 20 m: the code window falls below 0
    Beacon(14, 0, 90);  // opens the 25 m code window, code 90
    Run(500, 72.0f);    // 10 m on
    Beacon(70, 0, 90);  // 10 m beyond the code beacon: row 3, 55 km/h, 555 m ahead

    // 72 km/h towards 55 km/h: the approach holds below ≈ 215.3 m, the curve
    // falls under 72 below ≈ 115.3 m; each frame runs 20 m from 555 m.
    Crossings seen;
    HandleCommand cmd{};
    for (int frame = 1; frame <= 30 && seen.brake < 0; ++frame) {
        cmd = Run(1000, 72.0f);
        EXPECT_EQ(Panel(PanelSlot::PsPatternLamp), 1);
        if (seen.approach < 0 && Panel(PanelSlot::PsApproachLamp) == 1) {
            seen.approach = frame;
            EXPECT_EQ(Sound(SoundSlot::PsApproachSound), SoundPlayOnce);
        } else if (seen.approach > 0) {
            EXPECT_EQ(Panel(PanelSlot::PsApproachLamp), 1);
            EXPECT_EQ(Sound(SoundSlot::PsApproachSound), SoundContinue);
        }
        if (Panel(PanelSlot::PsBrakeLamp) == 1) seen.brake = frame;
    }
    EXPECT_EQ(seen.approach, 17);  // 215 m
    ASSERT_EQ(seen.brake, 22);     // 115 m
    EXPECT_EQ(Sound(SoundSlot::PsBrakeSound), SoundPlayOnce);
    EXPECT_EQ(cmd.Brake, 0) << "the latch acts from the next frame";
    EXPECT_EQ(cmd.Power, 3);

    cmd = Run(1000, 72.0f);
    EXPECT_EQ(cmd.Brake, EmergencyNotch);
    EXPECT_EQ(cmd.Power, 0);
    EXPECT_EQ(Panel(PanelSlot::PsBrakeLamp), 1);
    EXPECT_EQ(Sound(SoundSlot::PsBrakeSound), SoundContinue);

    lib.SetBrake(EmergencyNotch);
    lib.KeyDown(3);  // still moving: no release
    cmd = Run(1000, 0.0f);
    EXPECT_EQ(cmd.Brake, EmergencyNotch);
    EXPECT_EQ(Panel(PanelSlot::PsBrakeLamp), 1);

    lib.SetBrake(EmergencyNotch - 1);
    lib.KeyDown(3);  // standing, but not in the emergency position
    cmd = Run(1000, 0.0f);
    EXPECT_EQ(cmd.Brake, EmergencyNotch);

    lib.SetBrake(EmergencyNotch);
    lib.KeyDown(3);
    lib.SetBrake(2);
    cmd = Run(1000, 0.0f);
    EXPECT_EQ(cmd.Brake, 2);
    EXPECT_EQ(cmd.Power, 3);
    EXPECT_EQ(Panel(PanelSlot::PsBrakeLamp), 0);
    EXPECT_EQ(Panel(PanelSlot::PsPatternLamp), 1) << "the limit slot is still loaded";
}

TEST_F(PsRoad, StopPatternSecondStageFromAPairOfBeaconsOnAGradient) {
    Run(1000, 60.0f);  // 16.7 m: the code window falls below 0
    Beacon(11, 0, 0);  // first stage: 655 m to the stop point, set A
    Beacon(14, 0, 108);
    Run(600, 60.0f);    // 10 m on
    Beacon(0, 1, -25);  // 25 per mille, 10 m after the 108 code beacon
    Beacon(12, 0, 0);   // opens the pair window
    Run(600, 60.0f);
    Beacon(12, 0, 0);  // completes the pair: 560 m to the second-stage point

    // With 25 per mille the deceleration is 1.718 km/h per s: at 60 km/h the
    // approach holds below ≈ 384.4 m and the curve falls under 60 below
    // ≈ 301.0 m (without the gradient: 285.6 m and 202.3 m). The first stage
    // never warns or brakes at 60 km/h: its floor is 65.
    Crossings seen;
    HandleCommand cmd{};
    for (int frame = 1; frame <= 40 && seen.brake < 0; ++frame) {
        cmd = Run(1000, 60.0f);  // 16.67 m a frame
        EXPECT_EQ(Panel(PanelSlot::PsPatternLamp), 1);
        if (frame == 1) {
            // Second stage at 543.3 m: √(1.718 × 7.2 × 533.3) ≈ 81.2 km/h.
            EXPECT_EQ(Panel(PanelSlot::PatternBar), 34);
        }
        if (seen.approach < 0 && Panel(PanelSlot::PsApproachLamp) == 1) {
            seen.approach = frame;
            EXPECT_EQ(Sound(SoundSlot::PsApproachSound), SoundPlayOnce);
        }
        if (Panel(PanelSlot::PsBrakeLamp) == 1) seen.brake = frame;
    }
    EXPECT_EQ(seen.approach, 11);  // 376.7 m
    ASSERT_EQ(seen.brake, 16);     // 293.3 m
    EXPECT_EQ(Sound(SoundSlot::PsBrakeSound), SoundPlayOnce);
    EXPECT_EQ(cmd.Brake, 0);

    cmd = Run(1000, 55.0f);
    EXPECT_EQ(cmd.Brake, EmergencyNotch);
    EXPECT_EQ(cmd.Power, 0);
}

}  // namespace
}  // namespace ats::test
