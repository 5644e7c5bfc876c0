// Ps speed-limit codes: loading, lifting and the distance bands of the limit slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "ps/ps.h"
#include "ps_test_support.h"

namespace ats {
namespace {

using test::SupervisingState;

// Each row gives the speed the bands yield for SupervisingState. Row 0 gives 45 at 17.01 m but 50
// at 17.0 m. Distances of 3.0 m, 0, negative and NaN give 0 in every row, so a band includes its
// upper edge and excludes its lower one.
TEST(LookupDistanceLimit, BandsAreOpenBelowAndClosedAbove) {
    struct Row {
        double distance;
        int32_t row;
        int32_t speed;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {1000.0, 2, 45}, {22.0, 1, 50},  {21.0, 1, 60}, {17.01, 0, 45}, {17.0, 0, 50},
        {13.5, 2, 75},   {13.51, 2, 65}, {10.5, 1, 90}, {8.0, 0, 65},   {8.01, 0, 60},
        {5.5, 3, 65},    {3.01, 3, 65},  {3.0, 0, 0},   {3.0, 1, 0},    {3.0, 2, 0},
        {3.0, 3, 0},     {0.0, 1, 0},    {-5.0, 2, 0},  {nan, 1, 0},
    };
    const PluginState s = SupervisingState();
    for (const Row& row : rows) {
        EXPECT_EQ(LookupDistanceLimit(s, row.distance, row.row), row.speed)
            << row.distance << " m, row " << row.row;
    }
}

// With PsActive 0 the lookup yields 0 even at distances that give a speed while the function is
// active.
TEST(LookupDistanceLimit, GivesNothingWhileNotActive) {
    PluginState s = SupervisingState();
    s.PsActive = 0;
    for (double distance : {4.0, 12.0, 22.0}) EXPECT_EQ(LookupDistanceLimit(s, distance, 1), 0);
}

// Holds the distances of the two slots of one limit pair, which occupies LimitDist indices 2 ×
// pair and 2 × pair + 1.
struct PairSlots {
    double first;
    double second;
};

// A load always writes 555.0 m and the speed. It takes the first slot when that slot reads 0 or
// lies less than 5 m short of 555 (553 is overwritten, 550 is not). Otherwise it replaces the
// second slot, even one in use. A negative first slot counts as in use.
TEST(ApplyLimitCode, LoadGoesToTheFirstSlotWhenFreeOrJustLoaded) {
    struct Row {
        PairSlots before;
        int expectedSlot;  // 0: first slot of the pair, 1: second
    };
    const Row rows[] = {
        {{0.0, 0.0}, 0},     {{553.0, 0.0}, 0},  // a second load 2 m on overwrites
        {{550.0, 0.0}, 1},   {{545.0, 0.0}, 1},  // 5 m or more on: second slot
        {{545.0, 300.0}, 1},                     // both in use: the second is replaced
        {{-20.0, 0.0}, 1},   {{0.0, 400.0}, 0},
    };
    for (int32_t pair = 0; pair < 4; ++pair) {
        for (const Row& row : rows) {
            PluginState s = SupervisingState();
            const int first = 2 * pair;
            s.LimitDist[first] = row.before.first;
            // Speeds are set only for nonzero distances, so a free slot reads 0 m and 0 km/h.
            s.LimitSpeed[first] = row.before.first != 0.0 ? 40 : 0;
            s.LimitDist[first + 1] = row.before.second;
            s.LimitSpeed[first + 1] = row.before.second != 0.0 ? 45 : 0;
            // Copying the whole state lets the slot loop below show that the other three pairs
            // stay untouched.
            PluginState expected = s;
            expected.LimitDist[first + row.expectedSlot] = 555.0;
            expected.LimitSpeed[first + row.expectedSlot] = 60;

            ApplyLimitCode(s, pair, 60);
            SCOPED_TRACE(::testing::Message() << "pair " << pair << " before " << row.before.first
                                              << ", " << row.before.second);
            for (int i = 0; i < LimitSlotCount; ++i) {
                EXPECT_EQ(s.LimitDist[i], expected.LimitDist[i]) << "slot " << i;
                EXPECT_EQ(s.LimitSpeed[i], expected.LimitSpeed[i]) << "slot " << i;
            }
        }
    }
}

// A cancel frees the slot with the smaller distance, and the second slot on a tie. A negative
// distance counts as nearer than a positive one. A free slot is never picked over one in use, and
// with two free slots the first is cleared again.
TEST(ApplyLimitCode, CancelFreesTheNearerSlotOrTheOnlyOneInUse) {
    struct Row {
        PairSlots before;
        int freedSlot;
    };
    const Row rows[] = {
        {{300.0, 500.0}, 0}, {{400.0, 400.0}, 1}, {{0.0, 300.0}, 1}, {{-20.0, 300.0}, 0},
        {{300.0, -20.0}, 1}, {{300.0, 0.0}, 0},   {{0.0, 0.0}, 0},
    };
    for (int32_t pair = 0; pair < 4; ++pair) {
        for (const Row& row : rows) {
            PluginState s = SupervisingState();
            const int first = 2 * pair;
            s.LimitDist[first] = row.before.first;
            s.LimitSpeed[first] = row.before.first != 0.0 ? 40 : 0;
            s.LimitDist[first + 1] = row.before.second;
            s.LimitSpeed[first + 1] = row.before.second != 0.0 ? 45 : 0;
            PluginState expected = s;
            expected.LimitDist[first + row.freedSlot] = 0.0;
            expected.LimitSpeed[first + row.freedSlot] = 0;

            ApplyLimitCode(s, pair, 0);
            SCOPED_TRACE(::testing::Message() << "pair " << pair << " before " << row.before.first
                                              << ", " << row.before.second);
            for (int i = 0; i < LimitSlotCount; ++i) {
                EXPECT_EQ(s.LimitDist[i], expected.LimitDist[i]) << "slot " << i;
                EXPECT_EQ(s.LimitSpeed[i], expected.LimitSpeed[i]) << "slot " << i;
            }
        }
    }
}

// Neither a huge speed nor INT32_MIN is clipped, and the load still stores its 555 m distance.
TEST(ApplyLimitCode, StoresAnySpeedAsItComes) {
    PluginState s = SupervisingState();
    ApplyLimitCode(s, 1, 2000000);
    EXPECT_EQ(s.LimitSpeed[2], 2000000);
    ApplyLimitCode(s, 2, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(s.LimitSpeed[4], std::numeric_limits<int32_t>::min());
    EXPECT_EQ(s.LimitDist[4], 555.0);
}

}  // namespace
}  // namespace ats
