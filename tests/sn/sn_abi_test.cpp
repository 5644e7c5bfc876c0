// The Sn alarm through the exported entry points of the built library, with
// the default settings (EB device off).
#include <gtest/gtest.h>

#include "support/plugin_library.h"

namespace ats::test {
namespace {

TEST(SnAbi, BeaconAlarmReachesTheBrakeCommandTwoFramesLater) {
    PluginLibrary lib;
    Slots slots;
    for (int slot : {2, 4, 6, 53}) slots.panel[slot] = 0;  // other cab systems idle
    auto elapse = [&](int32_t time, float speed) {
        return lib.Elapse(Frame(time, speed), slots.panel.data(), slots.sound.data());
    };

    VehicleSpec vehicleSpec{};
    vehicleSpec.BrakeNotchCount = 8;
    vehicleSpec.ConfirmNotch = 1;
    lib.SetVehicleSpec(vehicleSpec);
    lib.Initialize(0);
    lib.SetPower(4);
    lib.SetBrake(3);

    // 70 s without a driver action: the EB device is off by default.
    int32_t t = 100000;
    for (int k = 0; k < 70; ++k, t += 1000) {
        const HandleCommand cmd = elapse(t, 40.0f);
        ASSERT_EQ(cmd.Brake, 3);
        ASSERT_EQ(cmd.Power, 4);
    }
    EXPECT_EQ(slots.panel[PanelSlot::EbLamp], Slots::Sentinel);
    EXPECT_EQ(slots.sound[SoundSlot::EbBuzzer], Slots::Sentinel);
    EXPECT_EQ(slots.panel[PanelSlot::SnNormalLamp], 1);

    // Speed check at 20 km/h passed at 40 km/h: immediate alarm.
    BeaconData beacon{};
    beacon.Type = 9;
    beacon.Parameter = 20;
    lib.SetBeaconData(beacon);

    const int32_t last = t - 1000;            // clock of the latest frame
    HandleCommand cmd = elapse(last, 40.0f);  // same clock: not later yet
    EXPECT_EQ(cmd.Brake, 3);
    EXPECT_EQ(slots.sound[SoundSlot::SnBell], -1);  // the bell loops
    EXPECT_EQ(slots.panel[PanelSlot::SnAlarmLamp], 1);
    cmd = elapse(last + 1, 40.0f);  // latched here
    EXPECT_EQ(cmd.Brake, 3);
    EXPECT_EQ(cmd.Power, 4);
    cmd = elapse(last + 2, 40.0f);
    EXPECT_EQ(cmd.Brake, 9);
    EXPECT_EQ(cmd.Power, 0);
    EXPECT_EQ(slots.panel[PanelSlot::EbLamp], Slots::Sentinel);
}

}  // namespace
}  // namespace ats::test
