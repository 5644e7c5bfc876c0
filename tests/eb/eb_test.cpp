// The EB vigilance device through the frame cycle: warning, trip, the brake
// it applies through the Sn alarm, and the driver actions that restart it.
#include "eb/eb.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "support/cab.h"

namespace ats::test {
namespace {

constexpr int32_t T0 = 100000;
constexpr float Running = 20.0f;
constexpr int32_t Driver = 3;  // the driver's service brake position

Settings EbOn(int32_t snEnabled = 1, int32_t atsStart = 1) {
    Settings cfg;
    cfg.PsEnabled = 0;
    cfg.SnEnabled = snEnabled;
    cfg.EBEnabled = 1;
    cfg.ATSStart = atsStart;
    return cfg;
}

// A cab standing at T0 with the count at 0; Frame(k) runs the k-th frame of
// a journey at 1000 ms steps, so the stored count after frame k is k * 1000.
struct Journey : Cab {
    explicit Journey(const Settings& cfg, int32_t brake = Driver) : Cab(cfg) {
        Power(4);
        Brake(brake);
        Run(T0, 0.0f);
    }
    HandleCommand Frame(int k, float speed = Running) { return Run(T0 + k * 1000, speed); }
    void RunTo(int k) {
        while (next <= k) Frame(next++);
    }
    int next = 1;
};

TEST(Eb, WarnsThenTripsAndBrakesTwoFramesLater) {
    Journey j(EbOn());
    for (int k = 1; k <= 68; ++k) {
        SCOPED_TRACE(testing::Message() << "frame " << k);
        const HandleCommand cmd = j.Frame(k);
        EXPECT_EQ(j.s.EbElapsed, k * 1000);
        // The stored count of 60000 (after frame 60) warns in frame 61, that
        // of 65000 (after frame 65) trips in frame 66.
        const bool warning = k >= 61 && k <= 65;
        const bool tripped = k >= 66;
        EXPECT_EQ(j.Panel(PanelSlot::EbLamp), warning || tripped ? 1 : 0);
        EXPECT_EQ(j.Sound(SoundSlot::EbBuzzer), warning ? SoundLoop : SoundStop);
        EXPECT_EQ(j.s.EbTripped, tripped ? 1 : 0);
        // The Sn section of frame 67 latches; the command carries it in 68.
        EXPECT_EQ(j.s.SnBrake, k >= 67 ? 1 : 0);
        EXPECT_EQ(cmd.Brake, k >= 68 ? Cab::EmergencyNotch : Driver);
        EXPECT_EQ(cmd.Power, k >= 68 ? 0 : 4);
    }
    EXPECT_EQ(j.Sound(SoundSlot::SnBell), SoundLoop);  // the Sn bell rings for the trip
}

TEST(Eb, EveryDriverActionRestartsTheCountUntilTheTrip) {
    struct Action {
        const char* name;
        std::function<void(Cab&)> act;
    };
    const Action actions[] = {
        {"SamePower", [](Cab& c) { c.Power(4); }},
        {"SameBrake", [](Cab& c) { c.Brake(Driver); }},
        {"Reverser", [](Cab& c) { OnSetReverser(c.s, c.cfg, 0); }},
        {"Horn", [](Cab& c) { OnHornBlow(c.s, c.cfg); }},
        {"Key2", [](Cab& c) { c.KeyDown(2); }},
    };
    for (const Action& action : actions) {
        SCOPED_TRACE(action.name);
        Journey j(EbOn());
        j.RunTo(62);
        ASSERT_EQ(j.s.EbLamp, 1);
        action.act(j);
        EXPECT_EQ(j.s.EbLamp, 0);
        EXPECT_EQ(j.s.EbBuzzer, SoundStop);
        EXPECT_EQ(j.s.EbElapsed, 0);
        j.Frame(63);
        EXPECT_EQ(j.Panel(PanelSlot::EbLamp), 0);
        EXPECT_EQ(j.Sound(SoundSlot::EbBuzzer), SoundStop);
        EXPECT_EQ(j.s.EbElapsed, 1000);

        j.next = 64;
        j.RunTo(64 + 66);  // tripped again, 66 frames later
        ASSERT_EQ(j.s.EbTripped, 1);
        const int32_t count = j.s.EbElapsed;
        action.act(j);
        EXPECT_EQ(j.s.EbTripped, 1);
        EXPECT_EQ(j.s.EbLamp, 1);
        EXPECT_EQ(j.s.EbElapsed, count);
    }
}

TEST(Eb, LowSpeedClearsTheCountButNotTheWarning) {
    Journey j(EbOn());
    j.RunTo(62);
    j.Frame(63, 10.0f);  // exactly 10 km/h counts as low speed
    EXPECT_EQ(j.s.EbElapsed, 0);
    EXPECT_EQ(j.Panel(PanelSlot::EbLamp), 1);
    EXPECT_EQ(j.Sound(SoundSlot::EbBuzzer), SoundLoop);
    j.Frame(64, 10.01f);
    EXPECT_EQ(j.Panel(PanelSlot::EbLamp), 0);
    EXPECT_EQ(j.Sound(SoundSlot::EbBuzzer), SoundStop);
    EXPECT_EQ(j.s.EbElapsed, 1000);
}

TEST(Eb, ResetKeyReleasesTheTripOnlyAtStandstillInTheEmergencyPosition) {
    Journey j(EbOn());
    j.RunTo(68);
    ASSERT_EQ(j.s.SnBrake, 1);
    j.Brake(Cab::EmergencyNotch);
    j.KeyDown(3);  // moving
    EXPECT_EQ(j.s.EbTripped, 1);

    j.Frame(69, 0.0f);
    j.Brake(Cab::EmergencyNotch - 1);
    j.KeyDown(3);
    EXPECT_EQ(j.s.EbTripped, 1);

    j.Brake(Cab::EmergencyNotch);
    j.KeyDown(3);
    EXPECT_EQ(j.s.EbTripped, 0);
    EXPECT_EQ(j.s.EbLamp, 0);
    EXPECT_EQ(j.s.SnBrake, 0);
    j.Brake(Driver);
    HandleCommand cmd = j.Frame(70, 0.0f);
    EXPECT_EQ(j.s.SnBrake, 0);  // stays released
    cmd = j.Frame(71);
    EXPECT_EQ(cmd.Brake, Driver);
    EXPECT_EQ(cmd.Power, 4);
    EXPECT_EQ(j.Panel(PanelSlot::EbLamp), 0);
}

TEST(Eb, WithoutTheSnFunctionATripNeverBrakes) {
    Journey j(EbOn(/*snEnabled=*/0));
    for (int k = 1; k <= 80; ++k) {
        const HandleCommand cmd = j.Frame(k);
        EXPECT_EQ(cmd.Brake, Driver) << "frame " << k;
        EXPECT_EQ(cmd.Power, 4) << "frame " << k;
    }
    EXPECT_EQ(j.s.EbTripped, 1);
    EXPECT_EQ(j.Panel(PanelSlot::EbLamp), 1);
    EXPECT_EQ(j.Sound(SoundSlot::EbBuzzer), SoundStop);
    EXPECT_EQ(j.s.EbElapsed, 80000);

    j.KeyDown(2);  // ignored while tripped
    EXPECT_EQ(j.s.EbElapsed, 80000);
    j.Frame(81, 5.0f);
    EXPECT_EQ(j.s.EbElapsed, 0);
    EXPECT_EQ(j.Panel(PanelSlot::EbLamp), 1);
    j.next = 82;
    j.RunTo(82);
    EXPECT_EQ(j.Panel(PanelSlot::EbLamp), 0);  // the count starts afresh: warning after 60 s
    j.RunTo(82 + 60);
    EXPECT_EQ(j.Sound(SoundSlot::EbBuzzer), SoundLoop);
}

TEST(Eb, ArmingFrameClearsAnEarlierTripAndCountsFromZero) {
    Journey j(EbOn(/*snEnabled=*/0, /*atsStart=*/0), Cab::EmergencyNotch);
    j.RunTo(66);  // the count runs while unarmed too
    ASSERT_EQ(j.s.EbTripped, 1);
    ASSERT_EQ(j.s.EbPowered, 0);

    j.Brake(Driver);  // ignored: tripped
    j.Frame(67);
    EXPECT_EQ(j.s.EbPowered, 1);
    EXPECT_EQ(j.s.EbTripped, 0);
    EXPECT_EQ(j.s.EbElapsed, 1000);
    EXPECT_EQ(j.Panel(PanelSlot::EbLamp), 0);
    EXPECT_EQ(j.Sound(SoundSlot::EbBuzzer), SoundStop);
}

TEST(Eb, CountArithmeticWrapsWithoutOverflow) {
    PluginState s{};
    s.EbPowered = 1;
    s.Speed = 50.0;
    s.EbElapsed = std::numeric_limits<int32_t>::max() - 10;
    s.FrameDelta = 1000;
    EbSection(s);
    EXPECT_EQ(s.EbTripped, 1);
    EXPECT_EQ(s.EbElapsed, std::numeric_limits<int32_t>::min() + 989);

    s.FrameDelta = -5000;  // a clock set back lowers the count
    s.EbElapsed = 70000;
    EbSection(s);
    EXPECT_EQ(s.EbElapsed, 65000);
}

TEST(Eb, NanSpeedCountsAsLowSpeed) {
    PluginState s{};
    s.EbPowered = 1;
    s.Speed = std::numeric_limits<double>::quiet_NaN();
    s.EbElapsed = 30000;
    s.FrameDelta = 1000;
    EbSection(s);
    EXPECT_EQ(s.EbElapsed, 0);
}

}  // namespace
}  // namespace ats::test
