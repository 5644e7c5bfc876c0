// The frame cycle: clock and distance, the handle command with its
// interlocks, the order in which brake flags act, Initialize, and the key
// dispatch. Each case builds a fresh state.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#include "host/plugin.h"

namespace ats {
namespace {

// Extremes for the notch, clock and key cases below, where the arithmetic is expected to wrap
// rather than trap.
constexpr int32_t Int32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t Int32Max = std::numeric_limits<int32_t>::max();

// A plug-in with the three functions switched off, so that only the frame
// cycle itself acts; cases switch on what they need.
struct Frame : ::testing::Test {
    // gtest builds a new fixture for every TEST_F, so each case starts from default notches,
    // latches and clock.
    PluginState s;
    Settings cfg;
    std::array<int32_t, ATS_PANEL_SLOTS> panel{};
    std::array<int32_t, ATS_SOUND_SLOTS> sound{};

    // Initialize runs after the spec and after the three flags are cleared, so no function is
    // powered. EmergencyNotch is 9 and ConfirmNotch 1 unless a case sends another spec.
    Frame() {
        cfg.SnEnabled = 0;
        cfg.PsEnabled = 0;
        cfg.EBEnabled = 0;
        OnSetVehicleSpec(s, cfg, VehicleSpec{8, 5, 1, 0, 4});
        OnInitialize(s, cfg);
    }

    // Every other vehicle field is zero, so only the clock and the signed speed reach the frame.
    HandleCommand Run(int32_t time, float speed) {
        VehicleState vs{};
        vs.Time = time;
        vs.TrainSpeed = speed;
        return RunFrame(s, cfg, vs, panel.data(), sound.data());
    }
};

// The expected values are speed × milliseconds / 3600, worked in float. 100 × 100 / 3600 gives
// 2.7777779…, the float nearest 2.7778, not the double value. -72 over 1000 gives exactly -20.
TEST(FrameDistance, IsTheSinglePrecisionProductWidened) {
    EXPECT_EQ(FrameDistance(100.0f, 100), 2.777777910232544);
    EXPECT_EQ(FrameDistance(-72.0f, 1000), -20.0);
    EXPECT_EQ(FrameDistance(36.0f, 36000000), 360000.0);
    EXPECT_EQ(FrameDistance(50.0f, -1000), -FrameDistance(50.0f, 1000));
    EXPECT_EQ(FrameDistance(0.0f, Int32Max), 0.0);
}

// EmergencyNotch is the first spec field plus one (8 → 9), and ConfirmNotch is the third field.
// Psdecelerate is read from the settings when the spec arrives.
TEST_F(Frame, VehicleSpecSetsEmergencyAndConfirmPositions) {
    cfg.Psdecelerate = 3.25;
    OnSetVehicleSpec(s, cfg, VehicleSpec{8, 5, 1, 0, 4});
    EXPECT_EQ(s.EmergencyNotch, 9);
    EXPECT_EQ(s.ConfirmNotch, 1);
    EXPECT_EQ(s.PsDecel, 3.25);
    OnSetVehicleSpec(s, cfg, VehicleSpec{Int32Max, 0, Int32Min, 0, 0});
    EXPECT_EQ(s.EmergencyNotch, Int32Min);  // wraps, never overflows
    EXPECT_EQ(s.ConfirmNotch, Int32Min);
}

// Speed keeps the magnitude of the signed input (-36 becomes 36). FrameDelta is the 32-bit
// difference from LastTime, so Int32Max - Int32Min gives -1 and Int32Min - Int32Max gives 1.
TEST_F(Frame, ClockAndSpeedAreRecorded) {
    Run(36000000, -36.0f);
    EXPECT_EQ(s.FrameDelta, 36000000);  // the first frame counts from 0
    EXPECT_EQ(s.LastTime, 36000000);
    EXPECT_EQ(s.Speed, 36.0);
    Run(35000000, 10.0f);
    EXPECT_EQ(s.FrameDelta, -1000000);  // a clock set back is used as it is
    Run(Int32Min, 0.0f);
    Run(Int32Max, 0.0f);
    EXPECT_EQ(s.FrameDelta, -1);  // wraps as 32-bit two's complement
    Run(Int32Min, 0.0f);
    EXPECT_EQ(s.FrameDelta, 1);
}

// With every function off and no latch, the command echoes whatever was set, including
// out-of-range notches and reverser values; nothing clamps them.
TEST_F(Frame, WithoutBrakeFlagsTheDriversPositionsPass) {
    const std::array<std::array<int32_t, 3>, 4> positions{
        {{0, 0, 0}, {3, 4, 1}, {Int32Max, Int32Min, -1}, {-5, 99, 7}}};
    for (const auto& p : positions) {
        OnSetBrake(s, cfg, p[0]);
        OnSetPower(s, cfg, p[1]);
        OnSetReverser(s, cfg, p[2]);
        const HandleCommand cmd = Run(1000, 0.0f);
        EXPECT_EQ(cmd.Brake, p[0]);
        EXPECT_EQ(cmd.Power, p[1]);
        EXPECT_EQ(cmd.Reverser, p[2]);
        EXPECT_EQ(cmd.ConstantSpeed, 0);
    }
}

// A flag that is already latched when RunFrame starts acts in that same frame; the reverser passes
// through unchanged.
TEST_F(Frame, LatchedBrakeFlagsCommandEmergencyAndCutPower) {
    OnSetBrake(s, cfg, 2);
    OnSetPower(s, cfg, 4);
    OnSetReverser(s, cfg, 1);
    for (int which = 0; which < 2; ++which) {
        s.PsBrake = which == 0;
        s.SnBrake = which == 1;
        const HandleCommand cmd = Run(1000, 50.0f);
        EXPECT_EQ(cmd.Brake, 9);
        EXPECT_EQ(cmd.Power, 0);
        EXPECT_EQ(cmd.Reverser, 1);
    }
}

TEST_F(Frame, ReverseRunningInterlock) {
    struct Case {
        int32_t reverser;
        float speed;
        bool latches;
    };
    // The rows fit a test on reverser × speed falling below -7: 2 × -3.6 = -7.2 and 1 × -7.5
    // latch, while 1 × -7.0 does not. NaN fails every comparison, and reverser 0 gives a zero
    // product.
    const Case cases[] = {
        {1, -7.0f, false},
        {1, -7.5f, true},
        {-1, 7.5f, true},
        {-1, -50.0f, false},
        {0, -80.0f, false},
        {1, 80.0f, false},
        {2, -3.6f, true},
        {1, -std::numeric_limits<float>::infinity(), true},
        {1, std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reverser " << c.reverser << " speed " << c.speed);
        // Assigning a default state drops the previous row's latch along with the notches, so the
        // spec and positions are sent again.
        PluginState fresh;
        s = fresh;
        OnSetVehicleSpec(s, cfg, VehicleSpec{8, 5, 1, 0, 4});
        OnSetBrake(s, cfg, 3);
        OnSetPower(s, cfg, 2);
        OnSetReverser(s, cfg, c.reverser);
        HandleCommand cmd = Run(1000, c.speed);
        // The latch cuts power at once; the brake follows from the next frame.
        EXPECT_EQ(s.PsBrake, c.latches ? 1 : 0);
        EXPECT_EQ(cmd.Brake, 3);
        EXPECT_EQ(cmd.Power, c.latches ? 0 : 2);
        cmd = Run(1100, c.speed);
        EXPECT_EQ(cmd.Brake, c.latches ? 9 : 3);
    }
}

// The reset key reads the speed recorded by the last frame. After the 1300 frame records 0.5 the
// key is ignored. Only once the 1400 frame records 0 does the key clear the latch, and the new
// brake position then passes.
TEST_F(Frame, InterlockLatchHoldsUntilResetAtStandstillInEmergency) {
    OnSetBrake(s, cfg, 3);
    OnSetPower(s, cfg, 2);
    OnSetReverser(s, cfg, 1);
    Run(1000, -8.0f);
    ASSERT_EQ(s.PsBrake, 1);
    Run(1100, 0.0f);
    OnKeyDown(s, cfg, 3);  // handle not in emergency
    EXPECT_EQ(Run(1200, 0.0f).Brake, 9);
    OnSetBrake(s, cfg, 9);
    Run(1300, 0.5f);
    OnKeyDown(s, cfg, 3);  // still moving
    EXPECT_EQ(Run(1400, 0.0f).Power, 0);
    OnKeyDown(s, cfg, 3);
    OnSetBrake(s, cfg, 2);
    const HandleCommand cmd = Run(1500, 0.0f);
    EXPECT_EQ(cmd.Brake, 2);
    EXPECT_EQ(cmd.Power, 2);
}

// DIR is read from the settings on every frame, and a fresh state has DoorsClosed false, so power
// stays cut until the first OnDoorClose.
TEST_F(Frame, DoorInterlockCutsPowerWhileDoorsAreNotClosed) {
    OnSetPower(s, cfg, 3);
    cfg.DIR = 1;
    EXPECT_EQ(Run(100, 0.0f).Power, 0);  // no DoorClose since load
    OnDoorClose(s);
    EXPECT_EQ(Run(200, 0.0f).Power, 3);
    OnDoorOpen(s);
    EXPECT_EQ(Run(300, 0.0f).Power, 0);
    cfg.DIR = 0;
    EXPECT_EQ(Run(400, 0.0f).Power, 3);
}

TEST_F(Frame, SnBrakeLatchedInsideAFrameActsFromTheNextFrame) {
    // Stands in for a brake flag set by a section within the frame.
    OnSetBrake(s, cfg, 1);
    OnSetPower(s, cfg, 5);
    HandleCommand cmd = Run(1000, 40.0f);
    // Setting the flag after Run returns mimics a latch that lands after the command was built, so
    // that command still carries brake 1 and power 5.
    s.SnBrake = 1;
    EXPECT_EQ(cmd.Brake, 1);
    EXPECT_EQ(cmd.Power, 5);
    cmd = Run(1100, 40.0f);
    EXPECT_EQ(cmd.Brake, 9);
    EXPECT_EQ(cmd.Power, 0);
}

// Initialize keeps the frame inputs (clock, notch, doors) whatever is enabled. With everything
// disabled it still clears Speed and ConfirmHeld and reloads MaxSpeed, but leaves the latches
// alone.
TEST_F(Frame, InitializeResetsOnlyEnabledFunctionsAndKeepsFrameInputs) {
    OnSetBrake(s, cfg, 4);
    OnDoorClose(s);
    Run(5000, 30.0f);
    s.SnBrake = 1;
    s.PsBrake = 1;
    s.EbTripped = 1;
    s.ConfirmHeld = 1;
    cfg.PsMaxspeed = 95;
    OnInitialize(s, cfg);  // all three functions disabled
    EXPECT_EQ(s.Speed, 0.0);
    EXPECT_EQ(s.MaxSpeed, 95);
    EXPECT_EQ(s.ConfirmHeld, 0);
    EXPECT_EQ(s.SnBrake, 1);
    EXPECT_EQ(s.PsBrake, 1);
    EXPECT_EQ(s.EbTripped, 1);
    EXPECT_EQ(s.LastTime, 5000);
    EXPECT_EQ(s.BrakeNotch, 4);
    EXPECT_EQ(s.DoorsClosed, 1);

    // Once the functions are enabled, Initialize clears their latches. ATSStart then decides
    // whether the five powered and lamp flags start cleared (sum 0) or set (sum 5).
    cfg.SnEnabled = cfg.PsEnabled = cfg.EBEnabled = 1;
    cfg.ATSStart = 0;
    OnInitialize(s, cfg);
    EXPECT_EQ(s.SnBrake, 0);
    EXPECT_EQ(s.PsBrake, 0);
    EXPECT_EQ(s.EbTripped, 0);
    EXPECT_EQ(s.SnPowered + s.SnLamp + s.PsPowered + s.PsActive + s.EbPowered, 0);
    cfg.ATSStart = 1;
    OnInitialize(s, cfg);
    EXPECT_EQ(s.SnPowered + s.SnLamp + s.PsPowered + s.PsActive + s.EbPowered, 5);
}

// The rows run in order on one state, each replacing the brake notch. The -0.1 row fails too,
// because Speed holds the magnitude 0.1.
TEST_F(Frame, ResetKeyActsOnlyAtStandstillWithTheHandleInEmergency) {
    struct Case {
        int32_t brake;
        float speed;
        bool resets;
    };
    const Case cases[] = {{9, 0.0f, true}, {8, 0.0f, false}, {9, 0.1f, false}, {9, -0.1f, false}};
    for (const Case& c : cases) {
        OnSetBrake(s, cfg, c.brake);
        Run(1000, c.speed);
        s.PsBrake = 1;
        s.SnBrake = 1;
        s.EbTripped = 1;
        OnKeyDown(s, cfg, 3);
        EXPECT_EQ(s.PsBrake, c.resets ? 0 : 1);
        EXPECT_EQ(s.SnBrake, c.resets ? 0 : 1);
        EXPECT_EQ(s.EbTripped, c.resets ? 0 : 1);
    }
}

// SnAlarmStart and SnChime get non-default values so that a key which reset them would show in the
// byte compare. The memcpy copy makes the padding match as well.
TEST_F(Frame, UnknownKeysChangeNothingAndKeyUpOnlyReleasesKeyZero) {
    s.SnAlarmStart = 500;
    s.SnChime = 1;
    PluginState before;
    std::memcpy(&before, &s, sizeof s);
    for (int32_t key : {4, -1, 5, Int32Min, Int32Max}) OnKeyDown(s, cfg, key);
    EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);
    OnKeyDown(s, cfg, 0);
    EXPECT_EQ(s.ConfirmHeld, 1);
    OnKeyUp(s, 1);
    EXPECT_EQ(s.ConfirmHeld, 1);
    OnKeyUp(s, 0);
    EXPECT_EQ(s.ConfirmHeld, 0);
}

// Each action re-sends the current position, so the restart comes from the call itself, not from a
// change of notch. Key 2 counts as a driver action too.
TEST_F(Frame, DriverActionsRestartTheVigilanceCountWhileEnabledAndNotTripped) {
    using Action = void (*)(PluginState&, const Settings&);
    const Action actions[] = {
        [](PluginState& st, const Settings& c) { OnSetPower(st, c, st.PowerNotch); },
        [](PluginState& st, const Settings& c) { OnSetBrake(st, c, st.BrakeNotch); },
        [](PluginState& st, const Settings& c) { OnSetReverser(st, c, st.Reverser); },
        [](PluginState& st, const Settings& c) { OnHornBlow(st, c); },
        [](PluginState& st, const Settings& c) { OnKeyDown(st, c, 2); },
    };
    for (const Action& act : actions) {
        for (int enabled = 0; enabled < 2; ++enabled) {
            for (int tripped = 0; tripped < 2; ++tripped) {
                cfg.EBEnabled = enabled;
                s.EbTripped = static_cast<uint8_t>(tripped);
                s.EbLamp = 1;
                s.EbElapsed = 61000;
                s.EbBuzzer = SoundLoop;
                act(s, cfg);
                // A tripped device keeps its elapsed time, lamp and buzzer, and so does a disabled
                // one.
                const bool restarts = enabled && !tripped;
                EXPECT_EQ(s.EbElapsed, restarts ? 0 : 61000);
                EXPECT_EQ(s.EbLamp, restarts ? 0 : 1);
                EXPECT_EQ(s.EbBuzzer, restarts ? SoundStop : SoundLoop);
            }
        }
    }
}

// With every function enabled and non-finite or huge speeds, the brake may or may not be the
// emergency notch 9 but is never anything other than 2 or 9. The speed bar stays within
// 0..BarFullNumber.
TEST_F(Frame, NonFiniteSpeedsStayDefined) {
    OnSetBrake(s, cfg, 2);
    OnSetPower(s, cfg, 1);
    cfg.SnEnabled = cfg.PsEnabled = cfg.EBEnabled = 1;
    OnInitialize(s, cfg);
    for (float v : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max()}) {
        const HandleCommand cmd = Run(1000, v);
        EXPECT_TRUE(cmd.Brake == 2 || cmd.Brake == 9);
        EXPECT_GE(panel[PanelSlot::SpeedBar], 0);
        EXPECT_LE(panel[PanelSlot::SpeedBar], cfg.BarFullNumber);
    }
}

}  // namespace
}  // namespace ats
