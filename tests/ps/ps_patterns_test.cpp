// The Ps pattern evaluation: curves, limits, caps, approach warning and brake, frame by frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "ps/ps.h"
#include "ps_test_support.h"

namespace ats {
namespace {

using test::SupervisingState;

constexpr int32_t Int32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t Int32Max = std::numeric_limits<int32_t>::max();

// The rows fit max(floor, √(7.2 × decel × (distance − 10))), with the margin taken off first: 110
// m at 2.6 gives √1872. A negative or NaN decel gives NoCurve instead of the floor, even with an
// INT32_MIN floor. A NaN distance falls back to the floor.
TEST(StopPatternSpeed, CurveAboveItsFloorBeyondTheMargin) {
    const Settings cfg{};  // Margin 10
    PluginState s = SupervisingState();
    struct Row {
        double distance;
        int32_t floor;
        double decel;
        double speed;
    };
    const Row rows[] = {
        {110.0, 10, 2.6, std::sqrt(1872.0)},  // the 100 m figure: ≈ 43.27
        {110.0, 65, 2.6, 65.0},               // below the floor
        {11.0, 10, 2.6, 10.0},                // √18.72 < 10
        {10.0, 10, 2.6, 10.0},                // e = 0: floor
        {-5.0, 65, 2.6, 65.0},                // past the point: floor
        {110.0, 10, 0.0, 10.0},               // no deceleration: floor
        {110.0, 10, -1.0, NoCurve},           // √ of a negative: no part
        {110.0, 10, std::nan(""), NoCurve},   // no real value either
        {std::nan(""), 10, 2.6, 10.0},        // e > 0 fails: floor
        {110.0, Int32Min, -1.0, NoCurve},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(StopPatternSpeed(s, cfg, row.distance, row.floor, row.decel), row.speed)
            << row.distance << " m, floor " << row.floor << ", decel " << row.decel;
    }
    // When the function is inactive only the floor comes back, even where the active curve has no
    // real value.
    s.PsActive = 0;
    EXPECT_EQ(StopPatternSpeed(s, cfg, 110.0, 10, 2.6), 10.0);
    EXPECT_EQ(StopPatternSpeed(s, cfg, 110.0, 10, -1.0), 10.0);
}

// The rows fit √(7.2 × 2.6 × distance + target²), with the square taken in int32: at 500 m towards
// 45 this is 9360 + 2025 = 11385. A negative distance returns the target, and exactly 0 m returns
// 0.
TEST(LimitPatternSpeed, CurveTowardsTheTargetWithAWrappingSquare) {
    PluginState s = SupervisingState();
    struct Row {
        double distance;
        int32_t target;
        double speed;
    };
    const Row rows[] = {
        {500.0, 45, std::sqrt(11385.0)},  // the worked figure: ≈ 106.70
        {-3.0, 45, 45.0},                 // past the point: the target
        {0.0, 45, 0.0},
        // 2,000,000² wraps to 1,385,447,424.
        {500.0, 2000000, std::sqrt(9360.0 + 1385447424.0)},
        // 50,000² wraps to a negative number: no part.
        {10.0, 50000, NoCurve},
        // INT32_MIN² wraps to 0.
        {500.0, Int32Min, std::sqrt(9360.0)},
        {-1.0, Int32Min, static_cast<double>(Int32Min)},
    };
    for (const Row& row : rows) {
        EXPECT_DOUBLE_EQ(LimitPatternSpeed(s, row.distance, row.target), row.speed)
            << row.distance << " m, target " << row.target;
    }
    // When inactive, the limit curve reads 0 both before and past its point.
    s.PsActive = 0;
    EXPECT_EQ(LimitPatternSpeed(s, 500.0, 45), 0.0);
    EXPECT_EQ(LimitPatternSpeed(s, -3.0, 45), 0.0);
}

// Evaluate moves the counters by the given distance, which defaults to 0, so tests that only check
// speeds move nothing.
struct EvaluateTest : ::testing::Test {
    Settings cfg{};
    PluginState s = SupervisingState();

    void Evaluate(double distance = 0.0) { EvaluatePsPatterns(s, cfg, distance); }
};

// Both second-stage decelerations fall by |gradient| × 0.03528 whatever the sign: 15 ‰ takes off
// 0.5292, and 35 ‰ leaves 2.6 − 1.2348 = 1.3652.
TEST_F(EvaluateTest, GradientReducesTheSecondStageDecelerations) {
    struct Row {
        int32_t gradient;
        double decel;
    };
    // 0.03528 km/h per s per per mille.
    const Row rows[] = {{0, 2.6},
                        {15, 2.6 - 0.5292},
                        {-25, 2.6 - 0.882},
                        {35, 1.3652},
                        {-35, 1.3652},
                        {Int32Max, 2.6 - 2147483647 * 0.03528},
                        // INT32_MIN has no int32 magnitude: it reads as -2147483648.
                        {Int32Min, 2.6 + 2147483648.0 * 0.03528}};
    for (const Row& row : rows) {
        s.GradientA = row.gradient;
        s.GradientB = row.gradient;
        Evaluate();
        // The tolerance is relative because the INT32 rows give decelerations far from 2.6.
        EXPECT_NEAR(s.PsDecelA, row.decel, std::fabs(row.decel) * 1e-12) << row.gradient;
        EXPECT_EQ(s.PsDecelB, s.PsDecelA);
    }
}

// First-stage stop counters run on below zero. Second-stage counters, the slow zone and pair
// windows are zeroed once negative, and the second-stage counters and pair windows stay at 0 even
// when moving backwards. The code window moves from 0 like any other value.
TEST_F(EvaluateTest, EachCounterMovesByItsOwnRule) {
    using Field = double& (*)(PluginState&);
    struct Row {
        const char* name;
        Field field;
        double before;
        double distance;
        double after;
    };
    // Captureless lambdas convert to the function-pointer type, so each row can name the counter
    // it seeds and reads back.
    const Field stopA = [](PluginState& p) -> double& { return p.StopDistA; };
    const Field stopB = [](PluginState& p) -> double& { return p.StopDistB; };
    const Field stopA2 = [](PluginState& p) -> double& { return p.StopDistA2; };
    const Field stopB2 = [](PluginState& p) -> double& { return p.StopDistB2; };
    const Field slow = [](PluginState& p) -> double& { return p.SlowZoneDist; };
    const Field slot0 = [](PluginState& p) -> double& { return p.LimitDist[0]; };
    const Field slot1 = [](PluginState& p) -> double& { return p.LimitDist[1]; };
    const Field slot2 = [](PluginState& p) -> double& { return p.LimitDist[2]; };
    const Field slot7 = [](PluginState& p) -> double& { return p.LimitDist[7]; };
    const Field code = [](PluginState& p) -> double& { return p.CodeWindow; };
    const Field w12 = [](PluginState& p) -> double& { return p.Window12; };
    const Field w50 = [](PluginState& p) -> double& { return p.Window50; };
    const Field w55 = [](PluginState& p) -> double& { return p.Window55; };
    // Limit slots 0 and 1 are freed when they read -50 or less before the move. So -49 moves on to
    // -54, while -50 moving forwards and -54 moving backwards both end at 0. Slot 2 has no such
    // bound.
    const Row rows[] = {
        {"first stage runs on past the point", stopA, 3.0, 5.0, -2.0},
        {"first stage keeps running", stopB, -10.0, 5.0, -15.0},
        {"first stage absent stays", stopA, 0.0, 5.0, 0.0},
        {"second stage overshoots once", stopA2, 3.0, 5.0, -2.0},
        {"second stage then reads 0", stopB2, -2.0, 5.0, 0.0},
        {"second stage grows backwards", stopA2, 10.0, -5.0, 15.0},
        {"second stage at 0 stays backwards", stopB2, 0.0, -5.0, 0.0},
        {"slow zone", slow, 80.0, 5.0, 75.0},
        {"slow zone past its end", slow, -1.0, 5.0, 0.0},
        {"slot 0 past its point", slot0, -49.0, 5.0, -54.0},
        {"slot 1 freed at -50", slot1, -50.0, 5.0, 0.0},
        {"slot 0 freed below -50", slot0, -54.0, -100.0, 0.0},
        {"slot 2 has no bound", slot2, -100.0, 5.0, -105.0},
        {"slot 7 free stays", slot7, 0.0, 5.0, 0.0},
        {"code window moves from 0", code, 0.0, 5.0, -5.0},
        {"code window backwards", code, -3.0, -5.0, 2.0},
        {"pair window", w12, 25.0, 5.0, 20.0},
        {"pair window overshoot reads 0", w50, -2.0, 5.0, 0.0},
        {"pair window at 0 backwards", w55, 0.0, -5.0, 0.0},
    };
    for (const Row& row : rows) {
        // Resetting the state for each row keeps one row's counter from carrying into the next.
        s = SupervisingState();
        row.field(s) = row.before;
        Evaluate(row.distance);
        EXPECT_EQ(row.field(s), row.after) << row.name;
    }
}

// At exactly 120 there is no overspeed. At 120.5 the brake applies with a one-shot sound that
// turns to Continue on the next frame, and stopping does not release the latched brake.
TEST_F(EvaluateTest, WithoutPatternsTheMaximumSpeedAloneLimits) {
    s.Speed = 120.0;
    Evaluate();
    EXPECT_EQ(s.PatternSpeed, 120.0);
    EXPECT_FALSE(s.PsPattern);
    EXPECT_FALSE(s.PsBrake) << "equal to the pattern is no overspeed";
    EXPECT_TRUE(s.PsApproach) << "above PsMaxspeed - 5";

    s.Speed = 120.5;
    Evaluate();
    EXPECT_TRUE(s.PsBrake);
    EXPECT_EQ(s.PsBrakeSound, SoundPlayOnce);
    Evaluate();
    EXPECT_EQ(s.PsBrakeSound, SoundContinue);

    s.Speed = 0.0;
    Evaluate();
    EXPECT_TRUE(s.PsBrake) << "nothing here releases the brake";
    EXPECT_EQ(s.PsBrakeSound, SoundContinue);
}

// The flag lifts the maximum speed, so 300 km/h neither brakes nor warns while the displayed
// pattern stays 120. The slow zone's 15 km/h still brakes at 20.
TEST_F(EvaluateTest, OtherSystemLiftsOnlyTheMaximumSpeed) {
    s.OtherSystemFlag = 1;
    s.Speed = 300.0;
    Evaluate();
    EXPECT_FALSE(s.PsBrake);
    EXPECT_FALSE(s.PsApproach);
    EXPECT_EQ(s.PatternSpeed, 120.0) << "the display is capped at MaxSpeed";

    s.SlowZoneDist = 50.0;
    s.Speed = 20.0;
    Evaluate();
    EXPECT_EQ(s.PatternSpeed, 15.0);
    EXPECT_TRUE(s.PsBrake);
    EXPECT_TRUE(s.PsApproach);
}

// With the flag set, PPrimary × 1000 is added to MaxSpeed in int32. 3,000,000 × 1000 wraps to
// -1,294,967,296, and adding 1000 to INT32_MAX wraps to INT32_MIN + 999.
TEST_F(EvaluateTest, StartValueWrapsInThirtyTwoBits) {
    cfg.PPrimary = 3000000;  // 3,000,000 × 1000 wraps
    s.OtherSystemFlag = 1;
    Evaluate();
    const int32_t lift = static_cast<int32_t>(3000000000u);  // -1,294,967,296
    EXPECT_EQ(s.PatternSpeed, 120.0 + lift);
    EXPECT_TRUE(s.PsBrake) << "standing still above a negative pattern";

    s = SupervisingState();
    s.MaxSpeed = Int32Max;
    s.OtherSystemFlag = 1;
    cfg.PPrimary = 1;
    Evaluate();
    EXPECT_EQ(s.PatternSpeed, static_cast<double>(Int32Min + 999));
}

// Braking follows the lowered MaxSpeed of 80, while the warning threshold stays at PsMaxspeed − 5
// = 115. So 100 km/h brakes without warning, and 115.5 warns.
TEST_F(EvaluateTest, LoweredMaximumSpeedBrakesBeforeItWarns) {
    s.MaxSpeed = 80;  // lowered by a beacon; PsMaxspeed stays 120
    s.Speed = 100.0;
    Evaluate();
    EXPECT_TRUE(s.PsBrake);
    EXPECT_FALSE(s.PsApproach);
    s.Speed = 115.5;
    Evaluate();
    EXPECT_TRUE(s.PsApproach);
}

// The slow zone gives a 15 km/h pattern that warns strictly above 10 and brakes strictly above 15.
// PsBrake is cleared for each row because the evaluation never releases it.
TEST_F(EvaluateTest, SlowZoneCapsAtFifteenAndWarnsAboveTen) {
    s.SlowZoneDist = 80.0;
    struct Row {
        double speed;
        bool approach;
        bool brake;
    };
    const Row rows[] = {
        {10.0, false, false}, {10.5, true, false}, {15.0, true, false}, {15.5, true, true}};
    for (const Row& row : rows) {
        s.PsBrake = 0;
        s.Speed = row.speed;
        Evaluate();
        EXPECT_EQ(s.PatternSpeed, 15.0);
        EXPECT_EQ(s.PsApproach, row.approach ? 1 : 0) << row.speed;
        EXPECT_EQ(s.PsBrake, row.brake ? 1 : 0) << row.speed;
    }
}

// A first-stage counter at -20 still applies its 65 km/h floor. A second-stage counter that
// overshoots to -2 applies its 10 km/h floor for that one frame, then reads 0, and the pattern
// lifts to 120.
TEST_F(EvaluateTest, StopCurvesPastTheirPoint) {
    s.StopDistA = -20.0;
    Evaluate();
    EXPECT_EQ(s.PatternSpeed, 65.0) << "a passed first stage holds its floor";

    s = SupervisingState();
    s.StopDistA2 = 3.0;
    Evaluate(5.0);
    EXPECT_EQ(s.StopDistA2, -2.0);
    EXPECT_EQ(s.PatternSpeed, 10.0);
    EXPECT_TRUE(s.PsPattern);
    Evaluate(5.0);
    EXPECT_EQ(s.StopDistA2, 0.0);
    EXPECT_EQ(s.PatternSpeed, 120.0);
    EXPECT_FALSE(s.PsPattern);
}

// The lowest curve wins. The stop curve √1872 ≈ 43.27 is under the limit curve √11385 ≈ 106.70 and
// cap 50. Cap 40 is then under all of them. With the stop curve and caps gone, the limit curve
// stands alone.
TEST_F(EvaluateTest, LowestCurveWinsInOrder) {
    // Stop 110 m (≈43.27), limit 500 m to 45 (≈106.70), caps 50 and 40.
    s.StopDistB2 = 110.0;
    s.LimitDist[5] = 500.0;
    s.LimitSpeed[5] = 45;
    s.SpeedCap1 = 50;
    Evaluate();
    EXPECT_DOUBLE_EQ(s.PatternSpeed, std::sqrt(1872.0));
    s.SpeedCap2 = 40;
    Evaluate();
    EXPECT_EQ(s.PatternSpeed, 40.0);
    s.StopDistB2 = 0.0;
    s.SpeedCap1 = 0;
    s.SpeedCap2 = 0;
    Evaluate();
    EXPECT_DOUBLE_EQ(s.PatternSpeed, std::sqrt(11385.0));
}

// With PsDecel −1, both the stop and the limit curve get a negative root argument. Neither takes
// part, so 100 km/h stays under the 120 maximum without braking.
TEST_F(EvaluateTest, CurvesWithoutARealValueTakeNoPart) {
    s.PsDecel = -1.0;  // every curve argument below 0
    s.StopDistA = 500.0;
    s.LimitDist[2] = 500.0;
    s.LimitSpeed[2] = 30;
    s.Speed = 100.0;
    Evaluate();
    EXPECT_EQ(s.PatternSpeed, 120.0);
    EXPECT_FALSE(s.PsBrake);

    // Adding the 9360 of 500 m leaves the wrapped square negative, so this slot drops out as well.
    s = SupervisingState();
    s.LimitDist[0] = 500.0;
    s.LimitSpeed[0] = 50000;  // the square wraps negative
    s.Speed = 100.0;
    Evaluate();
    EXPECT_EQ(s.PatternSpeed, 120.0);
    EXPECT_FALSE(s.PsBrake);
}

TEST_F(EvaluateTest, SecondStageApproachFromTheWorkedFigure) {
    // At 60 km/h: B(2.6) + 10 ≈ 202.31 and R ≈ 83.33.
    s.Speed = 60.0;
    // The comment's figures sum to a threshold of ≈ 285.64 m, so 300 m stays quiet and 280 m
    // warns.
    s.StopDistA2 = 300.0;
    Evaluate();
    EXPECT_FALSE(s.PsApproach);
    s.StopDistA2 = 280.0;
    Evaluate();
    EXPECT_TRUE(s.PsApproach);
    EXPECT_FALSE(s.PsBrake);

    // The gradient-reduced deceleration of set B lengthens the braking
    // distance: 35 per mille gives B ≈ 366.3, so 450 m already warns.
    s = SupervisingState();
    s.Speed = 60.0;
    // At 35 ‰ set B falls to 1.3652. With the 10 m margin and R ≈ 83.33, the ≈ 366.3 m braking
    // distance gives ≈ 459.6 m, which is past 450. Without the gradient the threshold is 285.64 m,
    // which is not.
    s.StopDistB2 = 450.0;
    Evaluate();
    EXPECT_FALSE(s.PsApproach);
    s.GradientB = 35;
    Evaluate();
    EXPECT_TRUE(s.PsApproach);

    s = SupervisingState();
    s.StopDistA2 = 280.0;
    s.Speed = 5.0;  // at or below 5 km/h a second stage never warns
    s.PsDecel = 0.0;
    Evaluate();
    EXPECT_FALSE(s.PsApproach);
    s.Speed = 5.5;  // with no deceleration the braking distance is infinite
    Evaluate();
    EXPECT_TRUE(s.PsApproach);
}

// The first-stage floor of 65 puts the warning threshold at 60. So 60 km/h stays quiet at 120 m,
// and 60.5 warns without braking.
TEST_F(EvaluateTest, FirstStageApproachNeedsSpeedAboveTheFloorLessFive) {
    s.StopDistA = 120.0;
    s.Speed = 60.0;
    Evaluate();
    EXPECT_FALSE(s.PsApproach) << "60 is not above 65 - 5";
    s.Speed = 60.5;
    Evaluate();
    EXPECT_TRUE(s.PsApproach);
    EXPECT_FALSE(s.PsBrake);
}

TEST_F(EvaluateTest, LimitApproachAddsNoMargin) {
    // 72 km/h towards 55: braking distance (5184 - 3025) / 7.2 / 2.6 ≈ 115.33
    // and R = 100, so the approach holds below ≈ 215.33 m.
    s.Speed = 72.0;
    s.LimitSpeed[6] = 55;
    s.LimitDist[6] = 216.0;
    Evaluate();
    EXPECT_FALSE(s.PsApproach);
    // At 215 m the train is inside the ≈ 215.33 m threshold; at 216 m it is just beyond.
    s.LimitDist[6] = 215.0;
    Evaluate();
    EXPECT_TRUE(s.PsApproach);
    s.Speed = 50.0;  // not above 55 - 5
    s.LimitDist[6] = 1.0;
    Evaluate();
    EXPECT_FALSE(s.PsApproach);
}

// A cap warns strictly above cap − 5, which is 25 for a cap of 30. The cap is also the pattern, so
// an INT32_MIN cap brakes at every speed.
TEST_F(EvaluateTest, CapApproachFiveBelowTheCap) {
    s.SpeedCap2 = 30;
    s.Speed = 25.0;
    Evaluate();
    EXPECT_FALSE(s.PsApproach);
    s.Speed = 25.5;
    Evaluate();
    EXPECT_TRUE(s.PsApproach);
    s.SpeedCap2 = Int32Min;  // Int32Min - 5 wraps to a large positive limit
    Evaluate();
    EXPECT_FALSE(s.PsApproach);
    EXPECT_TRUE(s.PsBrake) << "any speed above Int32Min";
}

// Each sound is PlayOnce in the frame its flag changes and Continue otherwise. The approach sound
// plays on both rise and fall, the pattern sound on the rise, and the clear sound when the pattern
// flag falls.
TEST_F(EvaluateTest, SoundsFollowTheEdgesOfTheirFlags) {
    struct Step {
        double speed;
        double slowZone;
        uint8_t approach;
        int32_t approachSound;
        uint8_t pattern;
        int32_t patternSound;
        int32_t clearSound;
    };
    const Step steps[] = {
        {0.0, 0.0, 0, SoundContinue, 0, 0, SoundContinue},
        {12.0, 80.0, 1, SoundPlayOnce, 1, SoundPlayOnce, SoundContinue},
        {12.0, 80.0, 1, SoundContinue, 1, SoundContinue, SoundContinue},
        {8.0, 80.0, 0, SoundPlayOnce, 1, SoundContinue, SoundContinue},
        {8.0, 0.0, 0, SoundContinue, 0, SoundContinue, SoundPlayOnce},
        {8.0, 0.0, 0, SoundContinue, 0, SoundContinue, SoundContinue},
    };
    for (const Step& step : steps) {
        s.Speed = step.speed;
        s.SlowZoneDist = step.slowZone;
        Evaluate();
        EXPECT_EQ(s.PsApproach, step.approach);
        EXPECT_EQ(s.PsApproachSound, step.approachSound);
        EXPECT_EQ(s.PsPattern, step.pattern);
        EXPECT_EQ(s.PsPatternSound, step.patternSound);
        EXPECT_EQ(s.PsClearSound, step.clearSound);
    }
}

// Deactivation drops a lit warning with a one-shot sound and stops braking even at 200 km/h.
// PsPattern still reports the slow-zone counter.
TEST_F(EvaluateTest, InactiveFunctionNeitherWarnsNorBrakes) {
    s.SlowZoneDist = 80.0;
    s.Speed = 12.0;
    Evaluate();
    ASSERT_TRUE(s.PsApproach);

    s.PsActive = 0;
    s.Speed = 200.0;
    Evaluate();
    EXPECT_FALSE(s.PsApproach);
    EXPECT_EQ(s.PsApproachSound, SoundPlayOnce) << "the lit lamp goes out with a sound";
    EXPECT_FALSE(s.PsBrake);
    EXPECT_TRUE(s.PsPattern) << "presence follows the counters";
    EXPECT_EQ(s.SlowZoneDist, 80.0);
}

// Code and pair windows move with the distance but set no pattern flag and start no clear sound.
TEST_F(EvaluateTest, CodeAndPairWindowsAreNoPattern) {
    s.CodeWindow = 20.0;
    s.Window12 = 20.0;
    s.Window50 = 20.0;
    s.Window55 = 20.0;
    Evaluate(1.0);
    EXPECT_FALSE(s.PsPattern);
    EXPECT_EQ(s.PsClearSound, SoundContinue);
}

// A NaN counter is not 0, so it is present; its curve has no real value:
// a stop curve gives its floor, a limit curve 0.
TEST_F(EvaluateTest, NanCountersTakePartWithTheirFallbackValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    s.StopDistA = nan;
    Evaluate();
    // The expectation takes the first-stage floor from cfg.Speedmeter.
    EXPECT_EQ(s.PatternSpeed, cfg.Speedmeter);
    EXPECT_TRUE(s.PsPattern);

    // A NaN limit slot gives 0 whether or not the function is active, and either way it counts as
    // present.
    for (const uint8_t active : {1, 0}) {
        s = SupervisingState();
        s.PsActive = active;
        s.LimitDist[2] = nan;
        s.LimitSpeed[2] = 45;
        Evaluate();
        EXPECT_EQ(s.PatternSpeed, 0.0) << int{active};
        EXPECT_TRUE(s.PsPattern);
    }
}

// NaN speed and distance set neither the brake nor the warning, and the pattern speed still comes
// out as a number.
TEST_F(EvaluateTest, NanSpeedAndDistanceStayDefined) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    s.StopDistA = 300.0;
    s.LimitDist[0] = 300.0;
    s.LimitSpeed[0] = 40;
    s.Speed = nan;
    Evaluate(nan);
    EXPECT_FALSE(s.PsBrake);
    EXPECT_FALSE(s.PsApproach);
    EXPECT_FALSE(std::isnan(s.PatternSpeed));
}

}  // namespace
}  // namespace ats
