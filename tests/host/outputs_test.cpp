// The output step: which slots each enabled function writes, the bars and
// the blink of the Sn alarm lamp.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <set>

#include "host/plugin.h"
#include "support/slots.h"

namespace ats {
namespace {

// panel and sound are declared after slots, so their initialisers point into arrays that are
// already built.
struct Outputs : ::testing::Test {
    PluginState s;
    Settings cfg;
    test::Slots slots;
    int32_t* panel = slots.panel.data();
    int32_t* sound = slots.sound.data();

    // Resetting before each call means the written sets show only what this WriteOutputs call
    // touched. now is the clock that drives the alarm-lamp blink.
    void Write(int32_t now = 0) {
        slots.Reset();
        WriteOutputs(s, cfg, now, panel, sound);
    }
    std::set<int> WrittenPanel() const { return slots.WrittenPanel(); }
    std::set<int> WrittenSound() const { return slots.WrittenSound(); }
};

TEST_F(Outputs, EachFunctionWritesItsSlotsOnlyWhileEnabled) {
    struct Case {
        int sn, ps, eb;
        std::set<int> panel, sound;
    };
    // The all-on row is exactly the union of the three single rows, so no slot depends on two
    // functions being on together. Panel slot 17 appears in no row.
    const Case cases[] = {
        {0, 0, 0, {}, {}},
        {1, 0, 0, {0, 1}, {0, 1, 20, 21, 22}},
        {0, 1, 0, {11, 12, 13, 14, 15, 16, 18, 19}, {10, 11, 12, 13}},
        {0, 0, 1, {10}, {3}},
        {1,
         1,
         1,
         {0, 1, 10, 11, 12, 13, 14, 15, 16, 18, 19},
         {0, 1, 3, 10, 11, 12, 13, 20, 21, 22}},
    };
    for (const Case& c : cases) {
        cfg.SnEnabled = c.sn;
        cfg.PsEnabled = c.ps;
        cfg.EBEnabled = c.eb;
        Write();
        EXPECT_EQ(WrittenPanel(), c.panel) << c.sn << c.ps << c.eb;
        EXPECT_EQ(WrittenSound(), c.sound) << c.sn << c.ps << c.eb;
    }
}

// Neighbouring fields get different values, so a field routed to the wrong slot would break an
// expectation. The zero fields check that a zero is written as well.
TEST_F(Outputs, FieldsGoToTheirSlots) {
    cfg.EBEnabled = 1;
    s.SnLamp = 1;
    s.SnAlarm = 1;
    s.BellSound = SoundLoop;
    s.ChimeSound = SoundStop;
    s.BellEndSound = SoundPlayOnce;
    s.ChimeLowSound = SoundContinue;
    s.ChimeHighSound = SoundPlayOnce;
    s.PsActive = 1;
    s.PsPowered = 1;
    s.PsPattern = 1;
    s.PsApproach = 0;
    s.PsBrake = 1;
    s.PsFault = 0;
    s.PsPatternSound = SoundPlayOnce;
    s.PsApproachSound = SoundContinue;
    s.PsClearSound = 0;
    s.PsBrakeSound = SoundPlayOnce;
    s.EbLamp = 1;
    s.EbBuzzer = SoundLoop;
    Write();
    EXPECT_EQ(panel[PanelSlot::SnNormalLamp], 1);
    EXPECT_EQ(panel[PanelSlot::SnAlarmLamp], 1);
    EXPECT_EQ(sound[SoundSlot::SnBell], SoundLoop);
    EXPECT_EQ(sound[SoundSlot::SnChime], SoundStop);
    EXPECT_EQ(sound[SoundSlot::SnBellEnd], SoundPlayOnce);
    EXPECT_EQ(sound[SoundSlot::SnChimeLowTone], SoundContinue);
    EXPECT_EQ(sound[SoundSlot::SnChimeHighTone], SoundPlayOnce);
    EXPECT_EQ(
        (std::array<int32_t, 6>{panel[PanelSlot::PsInServiceLamp], panel[PanelSlot::PsPoweredLamp],
                                panel[PanelSlot::PsPatternLamp], panel[PanelSlot::PsApproachLamp],
                                panel[PanelSlot::PsBrakeLamp], panel[PanelSlot::PsFaultLamp]}),
        (std::array<int32_t, 6>{1, 1, 1, 0, 1, 0}));
    EXPECT_EQ((std::array<int32_t, 4>{
                  sound[SoundSlot::PsPatternSound], sound[SoundSlot::PsApproachSound],
                  sound[SoundSlot::PsPatternClearedSound], sound[SoundSlot::PsBrakeSound]}),
              (std::array<int32_t, 4>{SoundPlayOnce, SoundContinue, 0, SoundPlayOnce}));
    EXPECT_EQ(panel[PanelSlot::EbLamp], 1);
    EXPECT_EQ(sound[SoundSlot::EbBuzzer], SoundLoop);
}

// The confirm key darkens only the normal lamp, overriding SnLamp while it is held.
TEST_F(Outputs, NormalLampIsDarkWhileTheConfirmKeyIsHeld) {
    s.SnLamp = 1;
    s.ConfirmHeld = 1;
    Write();
    EXPECT_EQ(panel[PanelSlot::SnNormalLamp], 0);
    s.ConfirmHeld = 0;
    Write();
    EXPECT_EQ(panel[PanelSlot::SnNormalLamp], 1);
}

TEST_F(Outputs, AlarmLampBlinksOnTheClockWhileTheSnBrakeIsLatched) {
    struct Case {
        int32_t now;
        int32_t lamp;
    };
    // Truncating division: a negative clock gives the remainder's sign.
    const Case cases[] = {
        {36000000, 0},
        {36000374, 0},
        {36000375, 1},
        {36000749, 1},
        {36000750, 0},
        {0, 0},
        {-1, 0},
        {-375, -1},
        {-749, -1},
        {-750, 0},
        {std::numeric_limits<int32_t>::min(), -1},
        {std::numeric_limits<int32_t>::max(), 1},
    };
    // With SnBrake latched, the lamp is (now / 375) % 2. 36000375 / 375 = 96001 is odd, giving 1.
    // -375 / 375 = -1, and -1 % 2 = -1. Int32Min / 375 truncates to -5726623, which is odd, giving
    // -1.
    s.SnBrake = 1;
    s.SnAlarm = 0;
    for (const Case& c : cases) {
        Write(c.now);
        EXPECT_EQ(panel[PanelSlot::SnAlarmLamp], c.lamp) << c.now;
    }
    // Without the latch, the lamp follows SnAlarm: it is lit at 36000000, where the blink phase
    // would be 0.
    s.SnBrake = 0;
    s.SnAlarm = 1;
    Write(36000000);
    EXPECT_EQ(panel[PanelSlot::SnAlarmLamp], 1);
}

TEST_F(Outputs, BarsFollowSpeedAndPatternWhileActive) {
    struct Case {
        double speed;
        int32_t bar;
    };
    // The rows fit trunc(speed × 60 / 140), capped at 60. For example 100 → 42.86 → 42, 139.9 →
    // 59.96 → 59, and 500 → 60.
    const Case cases[] = {{0.0, 0},    {2.3, 0},    {70.0, 30},  {100.0, 42},
                          {120.0, 51}, {139.9, 59}, {140.0, 60}, {500.0, 60}};
    s.PsActive = 1;
    for (const Case& c : cases) {
        s.Speed = c.speed;
        s.PatternSpeed = c.speed;
        Write();
        EXPECT_EQ(panel[PanelSlot::SpeedBar], c.bar) << c.speed;
        EXPECT_EQ(panel[PanelSlot::PatternBar], c.bar) << c.speed;
    }
    // With Ps inactive, the speed bar reads 0 and the pattern bar reads full at 60, whatever the
    // speed.
    s.PsActive = 0;
    s.Speed = 100.0;
    Write();
    EXPECT_EQ(panel[PanelSlot::SpeedBar], 0);
    EXPECT_EQ(panel[PanelSlot::PatternBar], 60);
}

// A zero gauge gives full scale for both 0 / 0 and 50 / 0, and a NaN speed also gives 60. The huge
// quotient from the tiny negative gauge saturates at Int32Max, not at 60.
TEST(BarValue, OddScalesStayDefined) {
    Settings cfg;
    cfg.BarFullGauge = 0.0;
    EXPECT_EQ(BarValue(cfg, 0.0), 60);
    EXPECT_EQ(BarValue(cfg, 50.0), 60);
    cfg.BarFullGauge = -1e-300;  // a division that would leave the int32 range
    EXPECT_EQ(BarValue(cfg, -1e9), std::numeric_limits<int32_t>::max());
    cfg.BarFullGauge = 140.0;
    EXPECT_EQ(BarValue(cfg, std::numeric_limits<double>::quiet_NaN()), 60);
    EXPECT_EQ(BarValue(cfg, -70.0), -30);  // a negative permitted speed truncates toward zero
}

}  // namespace
}  // namespace ats
