// The Ps life cycle: reset, power-up timer, power-up, shut-down, status, reverse-running interlock.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ps/ps.h"
#include "ps_test_support.h"

namespace ats {
namespace {

using test::SupervisingState;

// Each test shares one default Settings and a 54-entry panel array across its Section calls, so a
// panel slot that is set once stays set for every later frame of that test.
struct LifecycleTest : ::testing::Test {
    Settings cfg{};
    std::array<int32_t, 54> panel{};

    void Section(PluginState& s, int32_t now, double distance = 0.0) {
        PsSection(s, cfg, now, distance, panel.data());
    }

    // The function as Initialize leaves it without ATSStart, handle in the
    // emergency position.
    PluginState OffState() {
        // This writes the fixture's cfg, so every later Section call in the test also runs with
        // ATSStart 0, and PsReset leaves the function unpowered.
        cfg.ATSStart = 0;
        PluginState s{};
        s.MaxSpeed = 120;
        s.EmergencyNotch = 9;
        s.BrakeNotch = 9;
        PsReset(s, cfg);
        return s;
    }
};

TEST_F(LifecycleTest, PowersUpOnlyAfterTheDelayHasStrictlyPassed) {
    PluginState s = OffState();
    Section(s, 1000);
    EXPECT_EQ(s.PsPowerUpAt, 0) << "handle in the emergency position arms nothing";

    // Leaving the emergency position at 2000 arms the timer for 4700, which is 2700 later; 4700
    // itself is not yet past, and 4701 is.
    s.BrakeNotch = 8;
    Section(s, 2000);
    EXPECT_EQ(s.PsPowerUpAt, 4700);
    s.BrakeNotch = 9;  // back to emergency: the armed timer still runs
    Section(s, 4700);
    EXPECT_FALSE(s.PsPowered);
    EXPECT_FALSE(s.PsActive);

    Section(s, 4701);
    EXPECT_TRUE(s.PsPowered);
    EXPECT_TRUE(s.PsActive);
    EXPECT_EQ(s.PsPowerUpAt, 0);
    // With the handle back in the emergency position, nothing arms again once the function is
    // powered.
    Section(s, 4800);
    EXPECT_EQ(s.PsPowerUpAt, 0);
}

// Power-up clears the brake latched while Off, the fault, the stop counters and the limit slots,
// but leaves Window50 and UseSetB as they were.
TEST_F(LifecycleTest, PowerUpClearsWhatWasLoadedWhileOff) {
    PluginState s = OffState();
    s.BrakeNotch = 0;
    s.PsBrake = 1;  // latched by the reverse-running interlock while Off
    s.StopDistA = 655.0;
    s.LimitDist[3] = 555.0;
    s.LimitSpeed[3] = 60;
    s.Window50 = 10.0;
    s.UseSetB = 1;
    s.PsFault = 1;
    Section(s, 0);
    Section(s, 2701);
    EXPECT_TRUE(s.PsActive);
    EXPECT_FALSE(s.PsBrake);
    EXPECT_FALSE(s.PsFault);
    EXPECT_EQ(s.StopDistA, 0.0);
    EXPECT_EQ(s.LimitDist[3], 0.0);
    EXPECT_EQ(s.LimitSpeed[3], 0);
    EXPECT_EQ(s.Window50, 10.0) << "not pattern data";
    EXPECT_EQ(s.UseSetB, 1) << "not pattern data";
}

// Expiry on a function that is already powered only clears the timer: the fault and StopDistA
// stay, and PsStatusUpdate then turns PsActive off while PsPowered stays on.
TEST_F(LifecycleTest, ExpiryWhilePoweredKeepsFaultAndPatterns) {
    PluginState s = SupervisingState();
    s.PsFault = 1;
    s.StopDistA = 655.0;
    Section(s, 100);
    EXPECT_EQ(s.PsPowerUpAt, 2800) << "armed while powered too";
    Section(s, 2801);
    EXPECT_EQ(s.PsPowerUpAt, 0);
    EXPECT_TRUE(s.PsFault);
    EXPECT_EQ(s.StopDistA, 655.0);
    PsStatusUpdate(s);
    EXPECT_FALSE(s.PsActive);
    EXPECT_TRUE(s.PsPowered);
}

TEST_F(LifecycleTest, TimerArmedNearTheEndOfTheClockWrapsAndExpiresAtOnce) {
    // now + 2700 wraps to a negative time, which the signed test finds
    // passed in the same frame.
    PluginState s = OffState();
    s.BrakeNotch = 0;
    // INT32_MAX - 100 + 2700 lands below zero, so the timer arms and expires in this one call.
    Section(s, std::numeric_limits<int32_t>::max() - 100);
    EXPECT_TRUE(s.PsPowered);
    EXPECT_EQ(s.PsPowerUpAt, 0);
}

// The shut-down slot acts only on exactly 1, so 2 and -1 keep the function. The any-value slot
// shuts down on every nonzero value tried, -1 and 7 included. A shut-down clears power, activity,
// fault and StopDistA but not Window50.
TEST_F(LifecycleTest, PanelSlotsShutDownOrKeepTheFunction) {
    struct Row {
        int32_t slot6;
        int32_t slot53;
        bool shutsDown;
    };
    const Row rows[] = {
        {1, 0, true}, {2, 0, false}, {-1, 0, false}, {0, -1, true}, {0, 7, true}, {0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "slot6 " << row.slot6 << " slot53 " << row.slot53);
        PluginState s = SupervisingState();
        s.BrakeNotch = 0;
        s.StopDistA = 655.0;
        s.PsFault = 1;
        s.Window50 = 12.0;
        panel[PanelSlot::ShutDown] = row.slot6;
        panel[PanelSlot::ShutDownAny] = row.slot53;
        Section(s, 1000);
        EXPECT_EQ(s.PsPowered, row.shutsDown ? 0 : 1);
        EXPECT_EQ(s.PsActive, row.shutsDown ? 0 : 1);
        EXPECT_EQ(s.PsFault, row.shutsDown ? 0 : 1);
        EXPECT_EQ(s.StopDistA, row.shutsDown ? 0.0 : 655.0);
        // Slot 6 keeps the timer from being armed; slot 53 arms and clears it.
        EXPECT_EQ(s.PsPowerUpAt, row.shutsDown || row.slot6 == 1 ? 0 : 3700);
        EXPECT_EQ(s.Window50, 12.0);
    }
}

// While slot 6 reads 1 no timer arms, even by 5000. After release, the frame at 6000 arms 8700, so
// the delay counts from the first frame after release.
TEST_F(LifecycleTest, PowersUpAgainAfterShutDownOnceTheSlotIsReleased) {
    PluginState s = SupervisingState();
    s.BrakeNotch = 0;
    panel[PanelSlot::ShutDown] = 1;
    Section(s, 1000);
    Section(s, 5000);
    EXPECT_FALSE(s.PsPowered);
    EXPECT_EQ(s.PsPowerUpAt, 0);
    panel[PanelSlot::ShutDown] = 0;
    Section(s, 6000);
    Section(s, 8700);
    EXPECT_FALSE(s.PsPowered);
    Section(s, 8701);
    EXPECT_TRUE(s.PsPowered);
}

// At 130 km/h over a MaxSpeed of 120 the evaluation brakes and starts the brake sound. The
// shut-down in the same frame then clears PsBrake, leaving the sound and a PatternSpeed of 120.
TEST_F(LifecycleTest, ShutDownFrameEvaluatesTheOldStateFirst) {
    PluginState s = SupervisingState();
    s.Speed = 130.0;  // above MaxSpeed
    panel[PanelSlot::ShutDownAny] = 1;
    Section(s, 1000);
    EXPECT_FALSE(s.PsBrake) << "cleared by the shut-down";
    EXPECT_EQ(s.PsBrakeSound, SoundPlayOnce) << "written by the evaluation";
    EXPECT_EQ(s.PatternSpeed, 120.0);
}

// In these rows the flag ends set exactly when slot 2 is nonzero and slot 4 is zero, so a nonzero
// slot 4 overrides any slot 2 value, -1 included.
TEST_F(LifecycleTest, OtherSystemFlagFollowsSlotsTwoAndFour) {
    struct Row {
        int32_t slot2;
        int32_t slot4;
        int32_t flag;
    };
    const Row rows[] = {{5, 0, 1}, {5, 1, 0}, {0, 0, 0}, {-1, 0, 1}, {0, 3, 0}};
    for (const Row& row : rows) {
        PluginState s = SupervisingState();
        s.OtherSystemFlag = 1 - row.flag;
        panel[PanelSlot::OtherSystem] = row.slot2;
        panel[PanelSlot::OtherSystemCancel] = row.slot4;
        Section(s, 0);
        EXPECT_EQ(s.OtherSystemFlag, row.flag) << row.slot2 << " " << row.slot4;
    }
}

// Any nonzero ATSStart, -3 included, leaves the function powered and active; the fault, timer,
// brake, window code and code window are cleared whatever ATSStart is.
TEST(PsReset, StartsPoweredOnlyWithAtsStart) {
    for (int32_t start : {0, 1, -3}) {
        Settings cfg{};
        cfg.ATSStart = start;
        PluginState s = SupervisingState();
        s.PsFault = 1;
        s.PsPowerUpAt = 500;
        s.PsBrake = 1;
        s.WindowCode = 90;
        s.CodeWindow = -3.0;
        PsReset(s, cfg);
        EXPECT_EQ(s.PsPowered, start != 0 ? 1 : 0);
        EXPECT_EQ(s.PsActive, start != 0 ? 1 : 0);
        EXPECT_EQ(s.PsFault, 0);
        EXPECT_EQ(s.PsPowerUpAt, 0);
        EXPECT_EQ(s.PsBrake, 0);
        EXPECT_EQ(s.WindowCode, 0);
        EXPECT_EQ(s.CodeWindow, 0.0);
    }
}

// The rows fit a latch when Reverser × speed is below -7: 1 × -7 does not latch and 2 × -3.6 =
// -7.2 does. NaN products never latch, and 0 × -100 is 0.
TEST(PsReverseInterlock, LatchesOnlyBeyondSevenAgainstTheReverser) {
    struct Row {
        int32_t reverser;
        float speed;
        bool latches;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Row rows[] = {
        {1, -7.0f, false},   {1, -7.5f, true},    {-1, 7.5f, true},
        {-1, -80.0f, false}, {0, -100.0f, false}, {2, -3.6f, true},
        {1, nan, false},     {1, -inf, true},     {0, inf, false},  // 0 × ∞ is NaN: no latch
    };
    for (const Row& row : rows) {
        PluginState s{};
        s.Reverser = row.reverser;
        PsReverseInterlock(s, row.speed);
        EXPECT_EQ(s.PsBrake, row.latches ? 1 : 0) << row.reverser << " " << row.speed;
    }
}

// Only notch 9 at exactly 0 km/h releases the brake. At 0.1 km/h, or at notch 8 or 10, PsBrake
// stays set, so the notch must match 9 rather than merely reach it.
TEST(PsResetKey, ReleasesOnlyAtStandstillInTheEmergencyPosition) {
    struct Row {
        int32_t brake;
        double speed;
        bool releases;
    };
    const Row rows[] = {{9, 0.0, true}, {9, 0.1, false}, {8, 0.0, false}, {10, 0.0, false}};
    for (const Row& row : rows) {
        PluginState s = SupervisingState();
        s.PsBrake = 1;
        s.BrakeNotch = row.brake;
        s.Speed = row.speed;
        PsResetKey(s);
        EXPECT_EQ(s.PsBrake, row.releases ? 0 : 1) << row.brake << " " << row.speed;
    }
}

}  // namespace
}  // namespace ats
