// The EB device through the exported entry points, switched on by a settings
// file beside the library copy: a driver who touches nothing is braked two
// frames after the warning ends.
#include <gtest/gtest.h>

#include "support/plugin_library.h"

namespace ats::test {
namespace {

TEST(EbAbi, TripReachesTheBrakeCommandTwoFramesAfterTheWarningEnds) {
    PluginLibrary lib({.settings = "[DATA]\r\nEBEnabled=1\r\n"});
    Slots slots;
    lib.SetVehicleSpec(VehicleSpec{8, 5, 1, 0, 4});
    lib.Initialize(0);
    lib.SetBrake(2);
    lib.SetPower(3);

    int warningFrom = -1, warningEnd = -1, emergencyFrom = -1;
    for (int frame = 1; frame <= 80 && emergencyFrom < 0; ++frame) {
        const HandleCommand cmd =
            lib.Elapse(Frame(frame * 1000, 50.0f), slots.panel.data(), slots.sound.data());
        if (warningFrom < 0 && slots.sound[SoundSlot::EbBuzzer] == -1) warningFrom = frame;
        if (warningFrom > 0 && warningEnd < 0 && slots.sound[SoundSlot::EbBuzzer] == -10000) {
            warningEnd = frame;
            EXPECT_EQ(slots.panel[PanelSlot::EbLamp], 1);  // the lamp stays lit at the trip
        }
        if (cmd.Brake == 9) {
            emergencyFrom = frame;
            EXPECT_EQ(cmd.Power, 0);
        }
    }
    // 1000 ms frames: the stored count reaches 60000 after frame 60 and
    // 65000 after frame 65.
    EXPECT_EQ(warningFrom, 61);
    EXPECT_EQ(warningEnd, 66);
    EXPECT_EQ(emergencyFrom, warningEnd + 2);

    // Touching a control after the trip changes nothing; the reset key at
    // standstill with the handle in emergency releases the brake.
    lib.SetPower(0);
    lib.Elapse(Frame(81000, 0.0f), slots.panel.data(), slots.sound.data());
    lib.SetBrake(9);
    lib.KeyDown(3);
    lib.SetBrake(2);
    EXPECT_EQ(lib.Elapse(Frame(82000, 0.0f), slots.panel.data(), slots.sound.data()).Brake, 2);
    EXPECT_EQ(slots.panel[PanelSlot::EbLamp], 0);
}

}  // namespace
}  // namespace ats::test
