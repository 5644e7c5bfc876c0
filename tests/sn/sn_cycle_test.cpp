// The Sn alarm cycle through the frame cycle: which frame each lamp, sound
// and brake command changes in.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "support/cab.h"

namespace ats::test {
namespace {

constexpr int32_t T0 = 100000;
constexpr float Moving = 40.0f;
constexpr int32_t Driver = 3;  // a service brake position the driver holds

Settings SnOnly(int32_t atsStart = 1) {
    Settings cfg;
    cfg.PsEnabled = 0;
    cfg.EBEnabled = 0;
    cfg.ATSStart = atsStart;
    return cfg;
}

// A ready cab, moving, after one frame at T0.
struct ReadyCab : Cab {
    ReadyCab() : Cab(SnOnly()) {
        Power(4);
        Brake(0);
        Run(T0, Moving);
    }
};

TEST(SnCycle, UnconfirmedAlarmRingsThenBrakesAndBlinks) {
    ReadyCab cab;
    EXPECT_EQ(cab.Panel(PanelSlot::SnNormalLamp), 1);
    EXPECT_EQ(cab.Panel(PanelSlot::SnAlarmLamp), 0);
    EXPECT_EQ(cab.Sound(SoundSlot::SnBell), SoundStop);
    EXPECT_EQ(cab.s.PsPowerUpAt, T0 + 2700);  // started while already powered

    cab.Beacon(0, 0, 0);  // alarm started at T0
    cab.Run(T0 + 100, Moving);
    EXPECT_EQ(cab.Panel(PanelSlot::SnNormalLamp), 0);
    EXPECT_EQ(cab.Panel(PanelSlot::SnAlarmLamp), 1);
    EXPECT_EQ(cab.Sound(SoundSlot::SnBell), SoundLoop);

    cab.Run(T0 + 5000, Moving);  // exactly 5000 ms: still ringing
    EXPECT_EQ(cab.s.SnBrake, 0);
    EXPECT_EQ(cab.Panel(PanelSlot::SnAlarmLamp), 1);

    // 105001 is 1 ms into a 750 ms blink period: dark half.
    HandleCommand cmd = cab.Run(T0 + 5001, Moving);
    EXPECT_EQ(cab.s.SnBrake, 1);
    EXPECT_EQ(cmd.Brake, 0);  // the brake acts from the next frame
    EXPECT_EQ(cmd.Power, 4);
    EXPECT_EQ(cab.Panel(PanelSlot::SnAlarmLamp), 0);
    EXPECT_EQ(cab.Sound(SoundSlot::SnBell), SoundLoop);

    cmd = cab.Run(T0 + 5400, Moving);
    EXPECT_EQ(cmd.Brake, Cab::EmergencyNotch);
    EXPECT_EQ(cmd.Power, 0);
    EXPECT_EQ(cab.Panel(PanelSlot::SnAlarmLamp), 1);  // lit half of the blink
    EXPECT_EQ(cab.Panel(PanelSlot::SnNormalLamp), 0);

    // A latched brake survives later alarms and keys 0 and 1.
    cab.Beacon(0, 0, 0);
    cab.Brake(Cab::EmergencyNotch);
    cab.KeyDown(0);
    cab.KeyDown(1);
    cmd = cab.Run(T0 + 5500, Moving);
    EXPECT_EQ(cab.s.SnBrake, 1);
    EXPECT_EQ(cmd.Brake, Cab::EmergencyNotch);
}

TEST(SnCycle, ConfirmationNeedsTheConfirmNotchThenStartsTheChime) {
    ReadyCab cab;
    cab.Beacon(0, 0, 0);
    cab.Run(T0 + 100, Moving);

    // Below the confirmation notch the key only marks itself held.
    cab.KeyDown(0);
    cab.Run(T0 + 200, Moving);
    EXPECT_EQ(cab.Panel(PanelSlot::SnNormalLamp), 0);
    EXPECT_EQ(cab.Panel(PanelSlot::SnAlarmLamp), 1);
    EXPECT_EQ(cab.Sound(SoundSlot::SnBell), SoundLoop);
    EXPECT_EQ(cab.s.SnAlarmStart, T0);
    cab.KeyUp(0);

    cab.Brake(Cab::ConfirmNotch);
    cab.KeyDown(0);
    cab.Run(T0 + 300, Moving);
    EXPECT_EQ(cab.Sound(SoundSlot::SnBell), SoundStop);
    EXPECT_EQ(cab.Sound(SoundSlot::SnBellEnd), SoundPlayOnce);  // bell end
    EXPECT_EQ(cab.Sound(SoundSlot::SnChime), SoundLoop);        // chime
    EXPECT_EQ(cab.Panel(PanelSlot::SnAlarmLamp), 0);
    EXPECT_EQ(cab.Panel(PanelSlot::SnNormalLamp), 0);  // dark while the key is held
    EXPECT_EQ(cab.s.SnLamp, 1);

    cab.KeyUp(0);
    cab.Run(T0 + 400, Moving);
    EXPECT_EQ(cab.Panel(PanelSlot::SnNormalLamp), 1);
    EXPECT_EQ(cab.Sound(SoundSlot::SnBellEnd), SoundContinue);
    EXPECT_EQ(cab.Sound(SoundSlot::SnChimeHighTone), SoundPlayOnce);  // first tone, high

    cab.Run(T0 + 6000, Moving);  // the confirmed alarm never brakes
    EXPECT_EQ(cab.s.SnBrake, 0);

    cab.KeyDown(1);
    cab.Run(T0 + 6100, Moving);
    EXPECT_EQ(cab.Sound(SoundSlot::SnChime), SoundStop);
    EXPECT_EQ(cab.Sound(SoundSlot::SnChimeLowTone), SoundContinue);
    EXPECT_EQ(cab.Sound(SoundSlot::SnChimeHighTone), SoundContinue);
    EXPECT_EQ(cab.Panel(PanelSlot::SnNormalLamp), 1);
    EXPECT_EQ(cab.s.SnChime, 0);
}

TEST(SnCycle, ImmediateAlarmBrakesInTheNextLaterFrameUnlessConfirmed) {
    for (bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirmed" : "unconfirmed");
        ReadyCab cab;
        cab.Brake(Cab::ConfirmNotch);
        cab.Beacon(1, 0, 0);
        EXPECT_EQ(cab.s.SnAlarmStart, T0 - 5000);
        if (confirm) cab.KeyDown(0);

        cab.Run(T0, Moving);  // same clock: not later yet
        EXPECT_EQ(cab.s.SnBrake, 0);
        cab.Run(T0 + 1, Moving);
        EXPECT_EQ(cab.s.SnBrake, confirm ? 0 : 1);
        EXPECT_EQ(cab.s.SnChime, confirm ? 1 : 0);
    }
}

TEST(SnCycle, ResetKeyReleasesOnlyAtStandstillInTheEmergencyPosition) {
    ReadyCab cab;
    cab.Beacon(1, 0, 0);
    cab.Run(T0 + 100, Moving);
    ASSERT_EQ(cab.s.SnBrake, 1);

    cab.Brake(Cab::EmergencyNotch);
    cab.KeyDown(3);  // still moving at the latest frame
    EXPECT_EQ(cab.s.SnBrake, 1);

    cab.Run(T0 + 200, 0.0f);
    for (int32_t notch : {Cab::EmergencyNotch - 1, Cab::EmergencyNotch + 1}) {
        cab.Brake(notch);
        cab.KeyDown(3);
        EXPECT_EQ(cab.s.SnBrake, 1) << "notch " << notch;
    }

    cab.Brake(Cab::EmergencyNotch);
    cab.KeyDown(3);
    EXPECT_EQ(cab.s.SnBrake, 0);
    cab.Brake(Driver);
    HandleCommand cmd = cab.Run(T0 + 300, 0.0f);
    EXPECT_EQ(cmd.Brake, Driver);
    EXPECT_EQ(cmd.Power, 4);
    EXPECT_EQ(cab.Panel(PanelSlot::SnAlarmLamp), 0);
    EXPECT_EQ(cab.Panel(PanelSlot::SnNormalLamp), 1);
    EXPECT_EQ(cab.Sound(SoundSlot::SnBell), SoundStop);
    EXPECT_EQ(cab.Sound(SoundSlot::SnBellEnd), SoundPlayOnce);
    EXPECT_EQ(cab.Sound(SoundSlot::SnChime), SoundLoop);  // the chime runs after a reset
}

TEST(SnCycle, PowerUpRunsTheSelfTestThenTheChime) {
    Cab cab(SnOnly(/*atsStart=*/0));
    cab.Brake(Cab::EmergencyNotch);
    cab.Run(T0, 0.0f);
    EXPECT_EQ(cab.s.SnPowered, 0);
    EXPECT_EQ(cab.Panel(PanelSlot::SnNormalLamp), 0);
    EXPECT_EQ(cab.Panel(PanelSlot::SnAlarmLamp), 0);
    EXPECT_EQ(cab.Sound(SoundSlot::SnBell), SoundStop);
    EXPECT_EQ(cab.s.PsPowerUpAt, 0);

    cab.Brake(Cab::EmergencyNotch - 1);
    cab.slots.panel[PanelSlot::ShutDownAny] = 1;  // held off by another cab system
    cab.Run(T0 + 50, 0.0f);
    EXPECT_EQ(cab.s.SnPowered, 0);
    EXPECT_EQ(cab.s.PsPowerUpAt, 0);

    cab.slots.panel[PanelSlot::ShutDownAny] = 0;
    cab.Run(T0 + 100, 0.0f);
    EXPECT_EQ(cab.s.SnPowered, 1);
    EXPECT_EQ(cab.s.SnAlarmStart, -(T0 + 1100));
    EXPECT_EQ(cab.s.PsPowerUpAt, T0 + 2800);  // also with Ps disabled
    EXPECT_EQ(cab.Panel(PanelSlot::SnAlarmLamp), 1);
    EXPECT_EQ(cab.Panel(PanelSlot::SnNormalLamp), 0);
    EXPECT_EQ(cab.Sound(SoundSlot::SnBell), SoundLoop);

    cab.Run(T0 + 1100, 0.0f);
    EXPECT_EQ(cab.Sound(SoundSlot::SnBell), SoundLoop);
    EXPECT_EQ(cab.Sound(SoundSlot::SnChime), SoundStop);

    cab.KeyDown(0);  // no alarm to confirm during the self-test
    EXPECT_LT(cab.s.SnAlarmStart, 0);
    cab.KeyUp(0);

    cab.Run(T0 + 1101, 0.0f);
    EXPECT_EQ(cab.Sound(SoundSlot::SnBell), SoundStop);
    EXPECT_EQ(cab.Sound(SoundSlot::SnBellEnd), SoundPlayOnce);
    EXPECT_EQ(cab.Sound(SoundSlot::SnChime), SoundLoop);
    EXPECT_EQ(cab.Panel(PanelSlot::SnNormalLamp), 1);
    EXPECT_EQ(cab.Panel(PanelSlot::SnAlarmLamp), 0);
    EXPECT_EQ(cab.s.SnAlarmStart, 0);
    EXPECT_EQ(cab.s.PsPowerUpAt, T0 + 2800);  // started once only
}

TEST(SnCycle, AlarmRaisedWhileUnpoweredOutlivesThePowerUp) {
    Cab cab(SnOnly(/*atsStart=*/0));
    cab.Brake(Cab::EmergencyNotch);
    cab.Run(T0, Moving);
    cab.Beacon(0, 0, 0);
    cab.Run(T0 + 100, Moving);
    EXPECT_EQ(cab.Sound(SoundSlot::SnBell), SoundLoop);

    cab.Brake(Cab::EmergencyNotch - 1);
    cab.Run(T0 + 200, Moving);
    EXPECT_EQ(cab.s.SnPowered, 1);
    EXPECT_EQ(cab.s.SnAlarmStart, T0);
    cab.Run(T0 + 5001, Moving);
    EXPECT_EQ(cab.s.SnBrake, 1);
}

TEST(SnCycle, PanelInputsShutDownAndThePowerUpRepeatsAfterwards) {
    struct Trigger {
        int slot;
        int32_t value;
    };
    for (Trigger trigger : {Trigger{6, 1}, Trigger{53, -1}}) {
        SCOPED_TRACE(testing::Message() << "panel " << trigger.slot << " = " << trigger.value);
        ReadyCab cab;
        cab.Beacon(1, 0, 0);
        cab.Run(T0 + 100, Moving);
        ASSERT_EQ(cab.s.SnBrake, 1);

        cab.slots.panel[trigger.slot] = trigger.value;
        HandleCommand cmd = cab.Run(T0 + 200, Moving);
        EXPECT_EQ(cmd.Brake, Cab::EmergencyNotch);  // latched at the frame start
        EXPECT_EQ(cab.s.SnPowered, 0);
        EXPECT_EQ(cab.s.SnBrake, 0);
        EXPECT_EQ(cab.Panel(PanelSlot::SnNormalLamp), 0);
        EXPECT_EQ(cab.Panel(PanelSlot::SnAlarmLamp), 0);
        EXPECT_EQ(cab.Sound(SoundSlot::SnBell), SoundLoop);  // the bell command of this frame
        EXPECT_EQ(cab.Sound(SoundSlot::SnChime), SoundStop);

        cmd = cab.Run(T0 + 300, Moving);  // still held: no power-up
        EXPECT_EQ(cmd.Brake, 0);
        EXPECT_EQ(cab.s.SnPowered, 0);
        EXPECT_EQ(cab.Sound(SoundSlot::SnBell), SoundStop);
        EXPECT_EQ(cab.Sound(SoundSlot::SnBellEnd), SoundPlayOnce);

        cab.slots.panel[trigger.slot] = 0;
        cab.Run(T0 + 400, Moving);
        EXPECT_EQ(cab.s.SnPowered, 1);
        EXPECT_EQ(cab.s.SnAlarmStart, -(T0 + 1400));
        EXPECT_EQ(cab.Sound(SoundSlot::SnBell), SoundLoop);
    }
}

TEST(SnCycle, PanelSlotSixCountsOnlyWithTheValueOne) {
    ReadyCab cab;
    cab.slots.panel[PanelSlot::ShutDown] = 2;
    cab.Run(T0 + 100, Moving);
    EXPECT_EQ(cab.s.SnPowered, 1);
    EXPECT_EQ(cab.Panel(PanelSlot::SnNormalLamp), 1);
}

// Chime tones per frame: the first chime frame records its clock, then one
// tone per frame on a 250 ms grid counted from it.
struct ChimeFrame {
    int32_t offset;  // ms after the first chime frame
    int32_t high;    // Sound[SoundSlot::SnChimeHighTone]
    int32_t low;     // Sound[SoundSlot::SnChimeLowTone]
};

struct ChimeCase {
    const char* name;
    std::vector<ChimeFrame> frames;
};

constexpr int32_t P = SoundPlayOnce;
constexpr int32_t C = SoundContinue;

class SnChimeGrid : public testing::TestWithParam<ChimeCase> {};

TEST_P(SnChimeGrid, PlaysTonesOnTheGrid) {
    ReadyCab cab;
    cab.s.SnChime = 1;
    for (const ChimeFrame& f : GetParam().frames) {
        cab.Run(T0 + 1000 + f.offset, Moving);
        EXPECT_EQ(cab.Sound(SoundSlot::SnChimeHighTone), f.high) << "high at +" << f.offset;
        EXPECT_EQ(cab.Sound(SoundSlot::SnChimeLowTone), f.low) << "low at +" << f.offset;
        EXPECT_EQ(cab.Sound(SoundSlot::SnChime), SoundLoop);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SnChimeGrid,
    testing::Values(ChimeCase{"Short",
                              {{0, C, C},
                               {100, P, C},
                               {200, C, C},
                               {300, C, P},
                               {400, C, C},
                               {500, C, C},
                               {600, P, C},
                               {700, C, C},
                               {800, C, P}}},
                    // Behind the grid: one tone per frame, both slots playing once when
                    // tone frames follow each other, until the grid is caught up.
                    ChimeCase{"LongThenShort",
                              {{0, C, C},
                               {1000, P, C},
                               {1050, P, P},
                               {1100, P, P},
                               {1150, P, P},
                               {1200, P, P},
                               {1250, C, C},
                               {1300, C, P}}}),
    [](const testing::TestParamInfo<ChimeCase>& info) { return std::string(info.param.name); });

TEST(SnCycle, ChimeStopResetsTheGrid) {
    ReadyCab cab;
    cab.s.SnChime = 1;
    cab.Run(T0 + 100, Moving);
    cab.Run(T0 + 200, Moving);
    ASSERT_EQ(cab.Sound(SoundSlot::SnChimeHighTone), SoundPlayOnce);
    cab.KeyDown(1);
    cab.Run(T0 + 300, Moving);
    EXPECT_EQ(cab.s.ChimeNextToggle, 0);
    EXPECT_EQ(cab.s.ChimePhase, 0);
    EXPECT_EQ(cab.Sound(SoundSlot::SnChimeHighTone), SoundContinue);
    cab.s.SnChime = 1;  // a new chime starts with the high tone again
    cab.Run(T0 + 400, Moving);
    cab.Run(T0 + 500, Moving);
    EXPECT_EQ(cab.Sound(SoundSlot::SnChimeHighTone), SoundPlayOnce);
    EXPECT_EQ(cab.Sound(SoundSlot::SnChimeLowTone), SoundContinue);
}

TEST(SnCycle, DisabledFunctionWritesNoSlot) {
    Settings cfg = SnOnly();
    cfg.SnEnabled = 0;
    Cab cab(cfg);
    cab.Run(T0, Moving);
    cab.Beacon(1, 0, 0);
    cab.Run(T0 + 100, Moving);
    for (int slot : {0, 1}) EXPECT_EQ(cab.Panel(slot), Slots::Sentinel) << "panel " << slot;
    for (int slot : {0, 1, 20, 21, 22})
        EXPECT_EQ(cab.Sound(slot), Slots::Sentinel) << "sound " << slot;
    EXPECT_EQ(cab.s.SnAlarmStart, 0);
}

// An alarm raised while the clock is too low for its start to be stored is
// kept and brakes exactly when it would have with a storable start; above
// those clocks the stored start is the plain one.
struct LowClockCase {
    const char* name;
    int32_t raised;     // clock of the frame before the beacon
    bool immediate;     // type 1 (immediate) or type 0 (5000 ms to confirm)
    int32_t lastQuiet;  // latest frame clock that does not brake yet
    int32_t stored;     // SnAlarmStart after the beacon
};

constexpr int32_t Min = std::numeric_limits<int32_t>::min();

class SnLowClockAlarm : public testing::TestWithParam<LowClockCase> {};

TEST_P(SnLowClockAlarm, BrakesOnTime) {
    const LowClockCase& c = GetParam();
    Cab cab(SnOnly());
    cab.Brake(0);
    cab.Run(c.raised, Moving);
    cab.Beacon(c.immediate ? 1 : 0, 0, 0);
    EXPECT_EQ(cab.s.SnAlarmStart, c.stored);

    cab.Run(c.lastQuiet, Moving);
    EXPECT_EQ(cab.s.SnBrake, 0);
    EXPECT_EQ(cab.Panel(PanelSlot::SnAlarmLamp), 1);
    EXPECT_EQ(cab.Sound(SoundSlot::SnBell), SoundLoop);

    cab.Run(c.lastQuiet + 1, Moving);
    EXPECT_EQ(cab.s.SnBrake, 1);
    HandleCommand cmd = cab.Run(c.lastQuiet + 2, Moving);
    EXPECT_EQ(cmd.Brake, Cab::EmergencyNotch);
}

INSTANTIATE_TEST_SUITE_P(Clocks, SnLowClockAlarm,
                         testing::Values(
                             // Guarded: the start cannot be stored.
                             LowClockCase{"StartAtZero", 0, false, 5000, 1},
                             LowClockCase{"StartNegative", -10000, false, -5000, 1},
                             LowClockCase{"StartAtMin", Min, false, Min + 5000, 1},
                             LowClockCase{"ImmediateAt5000", 5000, true, 5000, 1},
                             LowClockCase{"ImmediateAtZero", 0, true, 0, 1},
                             LowClockCase{"ImmediateNegative", -123456, true, -123456, 1},
                             LowClockCase{"ImmediateNearMin", Min + 5000, true, Min + 5000, 1},
                             // Plain: the smallest storable starts.
                             LowClockCase{"StartAtOne", 1, false, 5001, 1},
                             LowClockCase{"ImmediateAt5001", 5001, true, 5001, 1},
                             LowClockCase{"StartAt5001", 5001, false, 10001, 5001}),
                         [](const testing::TestParamInfo<LowClockCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(SnCycle, LowClockAlarmIsConfirmedLikeAnyOther) {
    Cab cab(SnOnly());
    cab.Brake(Cab::ConfirmNotch);
    cab.Run(-20000, Moving);
    cab.Beacon(1, 0, 0);
    cab.KeyDown(0);
    cab.Run(-19000, Moving);
    cab.Run(6000, Moving);
    EXPECT_EQ(cab.s.SnBrake, 0);
    EXPECT_EQ(cab.s.SnChime, 1);
    EXPECT_EQ(cab.s.SnAlarmEarly, 0);
}

TEST(SnCycle, PlainAlarmReplacingALowClockOneKeepsThePlainTiming) {
    Cab cab(SnOnly());
    cab.Brake(0);
    cab.Run(0, Moving);
    cab.Beacon(1, 0, 0);  // guarded, due after clock 0
    cab.s.LastTime = T0;  // as if a frame at T0 had come in between
    cab.Beacon(0, 0, 0);
    EXPECT_EQ(cab.s.SnAlarmStart, T0);
    cab.Run(T0 + 5000, Moving);
    EXPECT_EQ(cab.s.SnBrake, 0);
    cab.Run(T0 + 5001, Moving);
    EXPECT_EQ(cab.s.SnBrake, 1);
}

}  // namespace
}  // namespace ats::test
