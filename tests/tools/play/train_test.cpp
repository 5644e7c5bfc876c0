// The train model: one second under each handle, and the passing of a point.
#include "play/train.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ats::run {
namespace {

// ---- Train model ----

struct MoveCase {
    const char* name;
    double speed;
    HandleCommand cmd;
    double speedAfter;
    double distance;  // m over one second
};

class TrainModel : public testing::TestWithParam<MoveCase> {};

TEST_P(TrainModel, OneSecond) {
    const MoveCase& c = GetParam();
    Vehicle v;
    v.brakeNotches = 2;
    v.powerNotches = 2;
    v.acceleration = {1.0, 2.0};
    v.deceleration = {1.0, 2.0};
    v.emergencyDeceleration = 5.0;
    v.coastDeceleration = 0.5;
    v.topSpeed = 50.0;
    const TrainState t = MoveTrain(v, TrainState{100.0, c.speed}, c.cmd, 1.0);
    EXPECT_DOUBLE_EQ(t.speed, c.speedAfter);
    EXPECT_NEAR(t.position - 100.0, c.distance, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Runner, TrainModel,
    testing::Values(
        // name, speed, {brake, power, reverser}, speed after, metres
        MoveCase{"PowerForward", 0.0, {0, 2, 1, 0}, 2.0, 1.0 / 3.6},
        MoveCase{"PowerBackward", 0.0, {0, 1, -1, 0}, -1.0, -0.5 / 3.6},
        MoveCase{"PowerAgainstMotion", -10.0, {0, 2, 1, 0}, -8.0, -9.0 / 3.6},
        MoveCase{"PowerUpToTopSpeed", 49.5, {0, 2, 1, 0}, 50.0, 49.75 / 3.6},
        MoveCase{"NoReverserCoasts", 10.0, {0, 2, 0, 0}, 9.5, 9.75 / 3.6},
        MoveCase{"ServiceBrake", 10.0, {1, 0, 1, 0}, 9.0, 9.5 / 3.6},
        MoveCase{"BrakeWinsOverPower", 10.0, {2, 2, 1, 0}, 8.0, 9.0 / 3.6},
        MoveCase{"Emergency", 10.0, {3, 0, 1, 0}, 5.0, 7.5 / 3.6},
        MoveCase{"AboveEmergencyIsEmergency", 10.0, {7, 0, 1, 0}, 5.0, 7.5 / 3.6},
        MoveCase{"BrakeBackward", -10.0, {1, 0, -1, 0}, -9.0, -9.5 / 3.6},
        // Stops after 0.6 s: 3 km/h on average 1.5 for 0.6 s.
        MoveCase{"StopsWithinTheFrame", 3.0, {3, 0, 1, 0}, 0.0, 1.5 * 0.6 / 3.6},
        MoveCase{"StandingStaysPut", 0.0, {1, 0, 1, 0}, 0.0, 0.0},
        MoveCase{"NegativeBrakeCoasts", 10.0, {-4, 0, 1, 0}, 9.5, 9.75 / 3.6}),
    [](const testing::TestParamInfo<MoveCase>& info) { return info.param.name; });

TEST(Passes, EachWayOnceWithHalfOpenBounds) {
    EXPECT_TRUE(Passes(9.0, 10.0, 10.0));    // arriving exactly on it
    EXPECT_FALSE(Passes(10.0, 11.0, 10.0));  // already there
    EXPECT_TRUE(Passes(11.0, 9.0, 10.0));    // backwards
    EXPECT_TRUE(Passes(10.0, 9.0, 10.0));    // backwards off it
    EXPECT_FALSE(Passes(9.0, 9.99, 10.0));
    EXPECT_FALSE(Passes(10.0, 10.0, 10.0));
}

}  // namespace
}  // namespace ats::run
