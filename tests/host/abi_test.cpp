// Drives a private copy of the built library through its exported ABI, as
// the host does.
#include <gtest/gtest.h>

#include <set>

#include "support/plugin_library.h"

namespace ats::test {
namespace {

struct Abi : ::testing::Test {
    PluginLibrary lib;
    Slots slots;

    void Start() {
        lib.SetVehicleSpec(VehicleSpec{8, 5, 1, 0, 4});
        lib.Initialize(0);
    }
    HandleCommand Elapse(int32_t time, float speed) {
        return lib.Elapse(Frame(time, speed), slots.panel.data(), slots.sound.data());
    }
};

TEST_F(Abi, ReportsTheInterfaceVersion) { EXPECT_EQ(lib.GetPluginVersion(), 131072); }

TEST_F(Abi, DefaultSettingsWriteOnlyTheSnAndPsSlots) {
    Start();
    lib.SetBrake(2);
    for (int32_t t = 1000; t <= 3000; t += 500) {
        slots.Reset();
        Elapse(t, 20.0f);
        // The EB device is off by default: Panel 10 and Sound 3 stay untouched,
        // and so does every slot beyond 53 and 22.
        EXPECT_EQ(slots.WrittenPanel(), (std::set<int>{0, 1, 11, 12, 13, 14, 15, 16, 18, 19}));
        EXPECT_EQ(slots.WrittenSound(), (std::set<int>{0, 1, 10, 11, 12, 13, 20, 21, 22}));
    }
}

TEST_F(Abi, HandleCommandCarriesTheDriversPositionsAndConstantSpeedZero) {
    Start();
    lib.SetBrake(3);
    lib.SetPower(4);
    lib.SetReverser(1);
    const HandleCommand cmd = Elapse(1000, 0.0f);
    EXPECT_EQ(cmd.Brake, 3);
    EXPECT_EQ(cmd.Power, 4);
    EXPECT_EQ(cmd.Reverser, 1);
    EXPECT_EQ(cmd.ConstantSpeed, 0);
}

TEST_F(Abi, RollingBackAgainstTheReverserBrakesFromTheNextFrameUntilReset) {
    Start();
    lib.SetBrake(3);
    lib.SetPower(4);
    lib.SetReverser(1);
    Elapse(1000, 0.0f);
    HandleCommand cmd = Elapse(1100, -7.5f);
    EXPECT_EQ(cmd.Brake, 3);
    EXPECT_EQ(cmd.Power, 0);
    EXPECT_EQ(slots.panel[PanelSlot::PsBrakeLamp], 1);  // Ps brake lamp
    cmd = Elapse(1200, -3.0f);
    EXPECT_EQ(cmd.Brake, 9);
    EXPECT_EQ(cmd.Power, 0);
    Elapse(1300, 0.0f);
    lib.SetBrake(9);
    lib.KeyDown(3);
    lib.KeyUp(3);
    lib.SetBrake(3);
    cmd = Elapse(1400, 0.0f);
    EXPECT_EQ(cmd.Brake, 3);
    EXPECT_EQ(cmd.Power, 4);
}

TEST_F(Abi, RecordsTravelByValue) {
    // Distinct values in every field, so a mis-declared record would shift
    // what the plug-in reads: the emergency position comes from offset 0 of
    // the vehicle record, speed and clock from offsets 8 and 12 of the state.
    lib.SetVehicleSpec(VehicleSpec{6, 5, 2, 3, 10});
    lib.Initialize(1);
    lib.SetBrake(2);
    lib.SetReverser(-1);
    VehicleState vs{};
    vs.Location = -1234.5;
    vs.TrainSpeed = 12.0f;
    vs.Time = 1000;
    vs.BrakeCylinderPressure = -7.0f;
    vs.MotorCurrent = -8.0f;
    lib.Elapse(vs, slots.panel.data(), slots.sound.data());
    const HandleCommand cmd = Elapse(1100, 12.0f);
    EXPECT_EQ(cmd.Brake, 7);
    EXPECT_EQ(cmd.Reverser, -1);
    // Entry points whose argument is not read still take it.
    lib.SetSignal(3);
    lib.HornBlow(1);
    lib.SetBeaconData(BeaconData{-1, 0, 3.5f, 0});
    lib.Load();
    lib.Dispose();
    EXPECT_EQ(Elapse(1200, 0.0f).Brake, 7);
}

}  // namespace
}  // namespace ats::test
