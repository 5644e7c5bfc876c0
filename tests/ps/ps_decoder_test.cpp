// The Ps beacon decoder: its stages by type and by signal, as tables of cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "ps/ps.h"
#include "ps_test_support.h"
#include "state/beacon_types.h"

namespace ats {
namespace {

using Change = std::function<void(PluginState&)>;

// The int32_t extremes for the overflow rows: Gradient_Int32MinPlus1_Max expects the magnitude of
// INT32_MIN + 1, which is INT32_MAX, while INT32_MIN itself, whose magnitude does not fit, leaves
// the gradient as it was.
constexpr int32_t Int32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t Int32Max = std::numeric_limits<int32_t>::max();

// The code window as it stands `d` metres after a beacon opened it with
// `code` (d 0: reported before the next frame).
Change Code(double d, int32_t code) {
    // The window runs 25 m and counts down: Code(10, 108) leaves 15, Code(7.5, 108) leaves 17.5
    // for the boundary rows, and Code(30, 108) leaves -5, a window already passed that still holds
    // its code.
    return [=](PluginState& s) {
        s.CodeWindow = 25.0 - d;
        s.WindowCode = code;
    };
}

// Applies a, then b, so where both write a field b's value stands.
Change And(Change a, Change b) {
    return [=](PluginState& s) {
        a(s);
        b(s);
    };
}

const Change Nothing = [](PluginState&) {};

// Every field the decoder may write.
void ExpectDecoderFieldsEq(const PluginState& actual, const PluginState& expected) {
// Stringising the field name tags each mismatch; fields outside this list are not compared, so a
// case proves only that these are written as expected.
#define ATS_EXPECT_FIELD(f) EXPECT_EQ(actual.f, expected.f) << #f
    ATS_EXPECT_FIELD(CodeWindow);
    ATS_EXPECT_FIELD(WindowCode);
    ATS_EXPECT_FIELD(Window12);
    ATS_EXPECT_FIELD(Window50);
    ATS_EXPECT_FIELD(Window55);
    ATS_EXPECT_FIELD(UseSetB);
    ATS_EXPECT_FIELD(StopDistA);
    ATS_EXPECT_FIELD(StopDistA2);
    ATS_EXPECT_FIELD(StopDistB);
    ATS_EXPECT_FIELD(StopDistB2);
    ATS_EXPECT_FIELD(GradientA);
    ATS_EXPECT_FIELD(GradientB);
    ATS_EXPECT_FIELD(SlowZoneDist);
    ATS_EXPECT_FIELD(SpeedCap1);
    ATS_EXPECT_FIELD(SpeedCap2);
    ATS_EXPECT_FIELD(MaxSpeed);
    ATS_EXPECT_FIELD(PsFault);
    ATS_EXPECT_FIELD(PsActive);
    // Every limit slot is checked, distance and speed, so a load into the wrong slot fails.
    for (int i = 0; i < LimitSlotCount; ++i) {
        ATS_EXPECT_FIELD(LimitDist[i]) << " slot " << i;
        ATS_EXPECT_FIELD(LimitSpeed[i]) << " slot " << i;
    }
#undef ATS_EXPECT_FIELD
}

// One table row: given builds the state before the beacon, type, signal and parameter are the
// beacon, and effect turns that state into the one expected after it.
struct DecoderCase {
    const char* name;
    Change given;  // on top of a supervising function
    int32_t type;
    int32_t signal;
    int32_t parameter;
    Change effect;  // everything else must stay as given
};

// Lets gtest print a row by its name instead of its raw bytes.
void PrintTo(const DecoderCase& c, std::ostream* os) { *os << c.name; }

class DecoderTable : public ::testing::TestWithParam<DecoderCase> {};

// MaxSpeed starts at 100 so that a type 64 row expecting 120 shows a write rather than the
// starting value; expected is copied after given, so only effect separates it from the decoded
// state.
TEST_P(DecoderTable, ChangesExactlyTheExpectedFields) {
    const DecoderCase& c = GetParam();
    Settings cfg{};
    PluginState s = test::SupervisingState();
    s.MaxSpeed = 100;
    c.given(s);
    PluginState expected = s;
    c.effect(expected);
    DecodePsBeacon(s, cfg, c.type, c.signal, c.parameter);
    ExpectDecoderFieldsEq(s, expected);
}

// Row names become test names under each instantiation's prefix.
std::string CaseName(const ::testing::TestParamInfo<DecoderCase>& info) { return info.param.name; }

// Prior states used by several rows.
const Change StopA = [](PluginState& s) { s.StopDistA = 655.0; };
// Both stop sets loaded with different values and SpeedCap1 at 45, so clearing rows show which set
// went and whether the cap went with it: types 1 and 70 clear the cap, type 13 keeps it.
const Change BothSets = [](PluginState& s) {
    s.StopDistA = 655.0;
    s.StopDistA2 = 100.0;
    s.GradientA = 25;
    s.StopDistB = 600.0;
    s.StopDistB2 = 390.0;
    s.GradientB = 15;
    s.SpeedCap1 = 45;
};
// The state a cleared set A is left in: both stop distances 0 and no gradient.
const Change ClearA = [](PluginState& s) {
    s.StopDistA = 0.0;
    s.StopDistA2 = 0.0;
    s.GradientA = 0;
};
const Change ClearB = [](PluginState& s) {
    s.StopDistB = 0.0;
    s.StopDistB2 = 0.0;
    s.GradientB = 0;
};
// Three overloads picked by the field's type, so one name sets double, int32_t and uint8_t fields.
Change Set(double PluginState::*field, double v) {
    return [=](PluginState& s) { s.*field = v; };
}
Change Set(int32_t PluginState::*field, int32_t v) {
    return [=](PluginState& s) { s.*field = v; };
}
Change Set(uint8_t PluginState::*field, uint8_t v) {
    return [=](PluginState& s) { s.*field = v; };
}
// A limit slot's distance and speed together; Slot(i, 0, 0) is how rows expect a cancelled slot.
Change Slot(int i, double dist, int32_t speed) {
    return [=](PluginState& s) {
        s.LimitDist[i] = dist;
        s.LimitSpeed[i] = speed;
    };
}
// A window opened by the beacon being decoded: CodeWindow at the full 25 with the new code.
Change Opened(int32_t code) { return Code(0.0, code); }
// A pair window just opened at 25 m, with the set it selected: rows opening inside a 95 code
// window expect set B (1), the others set A (0).
Change PairOpened(double PluginState::*window, uint8_t setB) {
    return And(Set(window, 25.0), Set(&PluginState::UseSetB, setB));
}

using S = PluginState;

// clang-format off
const DecoderCase StageByType[] = {
    // Type 0: gradients, by magnitude and distance from the 95 or 108 code beacon.
    {"Gradient_Beyond7m5_SetsA",       Code(10, 108), 0, 0, -35, Set(&S::GradientA, 35)},
    {"Gradient_Within7m5_Nothing",     And(Code(5, 108), Set(&S::GradientA, 25)), 0, 0, -35, Nothing},
    {"Gradient_At7m5_Nothing",         And(Code(7.5, 108), Set(&S::GradientA, 25)), 0, 0, 30, Nothing},
    {"Gradient_In95_SetsB",            Code(10, 95), 0, 0, 40, Set(&S::GradientB, 40)},
    {"Gradient_LongClosedWindowCounts", Code(300, 108), 0, 0, 20, Set(&S::GradientA, 20)},
    {"Gradient_Code90_Nothing",        Code(10, 90), 0, 0, 40, Nothing},
    {"Gradient_Small_At2m_15",         Code(2, 108), 0, 0, 0, Set(&S::GradientA, 15)},
    {"Gradient_Small_At4m_25",         Code(4, 108), 0, 0, 0, Set(&S::GradientA, 25)},
    {"Gradient_Small_At6m_35",         Code(6, 108), 0, 0, 0, Set(&S::GradientA, 35)},
    {"Gradient_Small_At7m5_0",         And(Code(7.5, 108), Set(&S::GradientA, 35)), 0, 0, 1, Set(&S::GradientA, 0)},
    {"Gradient_Small_At10m_0",         And(Code(10, 108), Set(&S::GradientA, 35)), 0, 0, 0, Set(&S::GradientA, 0)},
    {"Gradient_SmallNegative_In95_B",  Code(2, 95), 0, 0, -1, Set(&S::GradientB, 15)},
    {"Gradient_Int32Min_Nothing",      And(Code(10, 108), Set(&S::GradientA, 25)), 0, 0, Int32Min, Nothing},
    {"Gradient_Int32MinPlus1_Max",     Code(10, 108), 0, 0, Int32Min + 1, Set(&S::GradientA, Int32Max)},
    {"Gradient_Signal_ClearsCap1",     And(Code(10, 108), Set(&S::SpeedCap1, 45)), 0, 1, -30,
                                       And(Set(&S::GradientA, 30), Set(&S::SpeedCap1, 0))},
    {"Gradient_Signal19_CapAfterClear", And(Code(2, 108), Set(&S::SpeedCap1, 30)), 0, 19, 45, Set(&S::SpeedCap1, 45)},
    // Type 1: slow zone, or clearing the selected set.
    {"Slow_AfterStopA",                StopA, 1, 0, 0, Set(&S::SlowZoneDist, 80)},
    {"Slow_AfterSecondStageA",         Set(&S::StopDistA2, 100), 1, 0, 0, Set(&S::SlowZoneDist, 80)},
    {"Slow_SetBOnly_Nothing",          Set(&S::StopDistB, 655), 1, 0, 0, Nothing},
    {"Slow_Signal_ClearsA",            BothSets, 1, 2, 0, And(ClearA, Set(&S::SpeedCap1, 0))},
    {"Slow_Signal_In95_ClearsB",       And(Code(10, 95), BothSets), 1, 2, 0, And(ClearB, Set(&S::SpeedCap1, 0))},
    // Type 11: the stop beacon.
    {"Stop_OutsideWindow_A",           Code(30, 108), 11, 0, 0, Set(&S::StopDistA, 655)},
    {"Stop_In95_B",                    Code(10, 95), 11, 0, 0, Set(&S::StopDistB, 655)},
    {"Stop_In108_SecondStageA",        Code(10, 108), 11, 0, 0, Set(&S::StopDistA2, 100)},
    {"Stop_In90_A",                    Code(10, 90), 11, 0, 0, Set(&S::StopDistA, 655)},
    {"Stop_WindowJustOpened_A",        Opened(95), 11, 0, 0, Set(&S::StopDistA, 655)},
    {"Stop_Signal_Nothing",            Code(10, 108), 11, 1, 0, Nothing},
    // Type 12: the pair rule with Window12.
    {"Pair12_Completes_Gradient25",    And(StopA, And(Set(&S::GradientA, 25), Set(&S::Window12, 15))), 12, 0, 0, Set(&S::StopDistA2, 560)},
    {"Pair12_Completes_Gradient10",    And(StopA, And(Set(&S::GradientA, 10), Set(&S::Window12, 15))), 12, 0, 0, Set(&S::StopDistA2, 390)},
    {"Pair12_SameFrame_Completes",     And(StopA, Set(&S::Window12, 25)), 12, 0, 0, Set(&S::StopDistA2, 390)},
    {"Pair12_SetB_Gradient35",         And(And(Set(&S::UseSetB, 1), Set(&S::StopDistB, 600)), And(Set(&S::GradientB, 35), Set(&S::Window12, 10))),
                                       12, 0, 0, Set(&S::StopDistB2, 765)},
    {"Pair12_SetBWithoutStopB_A",      And(And(Set(&S::UseSetB, 1), StopA), Set(&S::Window12, 10)), 12, 0, 0, Set(&S::StopDistA2, 390)},
    {"Pair12_Signal_Reopens",          And(And(StopA, Set(&S::UseSetB, 1)), Set(&S::Window12, 10)), 12, 1, 0, PairOpened(&S::Window12, 0)},
    {"Pair12_NoStop_Reopens",          Set(&S::Window12, 10), 12, 0, 0, PairOpened(&S::Window12, 0)},
    {"Pair12_Opens_In95_SetB",         Code(10, 95), 12, 0, 0, PairOpened(&S::Window12, 1)},
    {"Pair12_OtherWindowLeft_Nothing", Set(&S::Window55, -1), 12, 0, 0, Nothing},
    // Type 13: clear, SpeedCap1 kept.
    {"Clear_In95_ClearsB",             And(Code(10, 95), BothSets), 13, 1, 0, ClearB},
    {"Clear_ClearsA",                  BothSets, 13, 1, 0, ClearA},
    {"Clear_Signal0_Nothing",          BothSets, 13, 0, 0, Nothing},
    // Type 14: the code beacon opens only once CodeWindow is below 0.
    {"Code14_AfterReset_Nothing",      Nothing, 14, 0, 90, Nothing},
    {"Code14_Moved_Opens90",           Set(&S::CodeWindow, -1), 14, 0, 90, Opened(90)},
    {"Code14_Moved_Opens108",          Set(&S::CodeWindow, -1), 14, 0, 108, Opened(108)},
    {"Code14_WindowOpen_Nothing",      Code(10, 108), 14, 0, 95, Nothing},
    {"Code14_UnknownCode_Nothing",     Set(&S::CodeWindow, -1), 14, 0, 91, Nothing},
    // Types 15 to 18: direct speed limits inside a 90 window.
    {"Limit15_In90_Loads",             Code(10, 90), 15, 0, 60, Slot(0, 555, 60)},
    {"Limit18_In90_LoadsPair3",        Code(10, 90), 18, 0, 70, Slot(6, 555, 70)},
    {"Limit16_Zero_Cancels",           And(Code(10, 90), Slot(2, 300, 80)), 16, 0, 0, Slot(2, 0, 0)},
    {"Limit17_NotActive_StillLoads",   And(Code(10, 90), Set(&S::PsActive, 0)), 17, 0, 65, Slot(4, 555, 65)},
    {"Limit15_SameFrame_Nothing",      Opened(90), 15, 0, 60, Nothing},
    {"Limit15_In108_Nothing",          Code(10, 108), 15, 0, 60, Nothing},
};

// Type 99 reaches the signal rules alone.
const DecoderCase StageBySignal[] = {
    {"Sig19_Parameter_Within6m",       Code(5, 108), 99, 19, 45, Set(&S::SpeedCap1, 45)},
    {"Sig19_NoParameter_Within3m",     Code(3, 108), 99, 19, 0, Set(&S::SpeedCap1, 50)},
    {"Sig19_NoParameter_Within6m",     Code(4, 108), 99, 19, 0, Set(&S::SpeedCap1, 30)},
    {"Sig19_Beyond6m_Nothing",         Code(6.5, 108), 99, 19, 45, Nothing},
    {"Sig19_JustOpened_Nothing",       Opened(108), 99, 19, 45, Nothing},
    {"Sig19_Code95_Nothing",           Code(2, 95), 99, 19, 45, Nothing},
    {"Sig20_Within3m",                 Code(3, 108), 99, 20, 0, Set(&S::SpeedCap2, 25)},
    {"Sig20_Beyond3m_Nothing",         Code(3.5, 108), 99, 20, 0, Nothing},
    {"Sig18_Nothing",                  Code(2, 108), 99, 18, 45, Nothing},
};

// Type 50 at 23 m after a 90 code sets PsFault, at 20 m clears it, at 22 m leaves it, and every
// type 50 row but the first ends with a fresh 108 window. Type 64 takes 80, 119 and 120, and falls
// back to 120 for 0, negatives and anything above 120. Type 70 inside a 90 window loads codes 95,
// 85, 80 and 90 into slots 0, 2, 4 and 6, each 555 m ahead.
const DecoderCase StageAfterSignal[] = {
    // Type 50: fault switch inside a 90 code, pair rule, fresh 108 window.
    {"Pair50_ParameterAndSignal_Nothing", Code(10, 90), 50, 1, 1, Nothing},
    {"Pair50_23mAfter90_Fault",        Code(23, 90), 50, 0, 0, And(Set(&S::PsFault, 1), And(PairOpened(&S::Window50, 0), Opened(108)))},
    {"Pair50_20mAfter90_ClearsFault",  And(Code(20, 90), Set(&S::PsFault, 1)), 50, 0, 0, And(Set(&S::PsFault, 0), And(PairOpened(&S::Window50, 0), Opened(108)))},
    {"Pair50_22mAfter90_LeavesFault",  And(Code(22, 90), Set(&S::PsFault, 1)), 50, 0, 0, And(PairOpened(&S::Window50, 0), Opened(108))},
    {"Pair50_In95_OpensForSetB",       Code(10, 95), 50, 1, 0, And(PairOpened(&S::Window50, 1), Opened(108))},
    {"Pair50_Completes_AnySignal",     And(And(StopA, Set(&S::GradientA, 15)), Set(&S::Window50, 10)), 50, 1, 0, And(Set(&S::StopDistA2, 455), Opened(108))},
    {"Pair50_SameFrame_Reopens",       And(StopA, Set(&S::Window50, 25)), 50, 0, 5, And(PairOpened(&S::Window50, 0), Opened(108))},
    // Type 55.
    {"Pair55_Completes",               And(StopA, Set(&S::Window55, 10)), 55, 0, 0, Set(&S::StopDistA2, 390)},
    {"Pair55_SameFrame_Reopens",       And(And(StopA, Set(&S::UseSetB, 1)), Set(&S::Window55, 25)), 55, 0, 0, PairOpened(&S::Window55, 0)},
    {"Pair55_Signal_Reopens",          And(StopA, Set(&S::Window55, 10)), 55, 1, 0, PairOpened(&S::Window55, 0)},
    {"Pair55_Window12Left_Nothing",    And(StopA, Set(&S::Window12, -1)), 55, 0, 0, Nothing},
    {"Pair55_Window50Open_Nothing",    Set(&S::Window50, 5), 55, 0, 0, Nothing},
    // Type 64: maximum speed, bounded by the setting (120).
    {"Max64_Lowers",                   Nothing, 64, 0, 80, Set(&S::MaxSpeed, 80)},
    {"Max64_JustBelowSetting",         Nothing, 64, 0, 119, Set(&S::MaxSpeed, 119)},
    {"Max64_AtSetting",                Nothing, 64, 0, 120, Set(&S::MaxSpeed, 120)},
    {"Max64_Zero",                     Nothing, 64, 0, 0, Set(&S::MaxSpeed, 120)},
    {"Max64_Negative",                 Nothing, 64, 0, -5, Set(&S::MaxSpeed, 120)},
    {"Max64_Int32Max",                 Nothing, 64, 0, Int32Max, Set(&S::MaxSpeed, 120)},
    {"Max64_Int32Min",                 Nothing, 64, 0, Int32Min, Set(&S::MaxSpeed, 120)},
    // Type 70: coded beacons.
    {"Coded95_In90_Pair0",             Code(10, 90), 70, 0, 95, Slot(0, 555, 60)},
    {"Coded95_NotActive_Cancels",      And(And(Code(10, 90), Set(&S::PsActive, 0)), Slot(0, 300, 50)), 70, 0, 95, Slot(0, 0, 0)},
    {"Coded95_In108_Reopens95",        Code(10, 108), 70, 0, 95, Opened(95)},
    {"Coded95_90JustOpened_Opens95",   Opened(90), 70, 0, 95, Opened(95)},
    {"Coded85_In90_Pair1",             Code(22, 90), 70, 0, 85, Slot(2, 555, 50)},
    {"Coded85_Near108_Cap2",           Code(2, 108), 70, 0, 85, Set(&S::SpeedCap2, 25)},
    {"Coded85_Far108_Nothing",         Code(4, 108), 70, 0, 85, Nothing},
    {"Coded80_In90_Pair2",             Code(12, 90), 70, 0, 80, Slot(4, 555, 75)},
    {"Coded80_In108_StopRule",         Code(10, 108), 70, 0, 80, Set(&S::StopDistA2, 100)},
    {"Coded80_Outside_StopRule",       Code(40, 90), 70, 0, 80, Set(&S::StopDistA, 655)},
    {"Coded80_Signal_Nothing",         Code(10, 108), 70, 1, 80, Nothing},
    {"Coded90_In90_Pair3",             Code(10, 90), 70, 0, 90, Slot(6, 555, 55)},
    {"Coded90_In90At3m_Cancels",       And(Code(3, 90), Slot(6, 400, 55)), 70, 0, 90, Slot(6, 0, 0)},
    {"Coded90_2mAfter108_Cap50",       Code(2, 108), 70, 0, 90, Set(&S::SpeedCap1, 50)},
    {"Coded90_4mAfter108_Cap30",       Code(4, 108), 70, 0, 90, Set(&S::SpeedCap1, 30)},
    {"Coded90_7mAfter108_Opens90",     Code(7, 108), 70, 0, 90, Opened(90)},
    {"Coded90_AfterReset_Opens90",     Nothing, 70, 0, 90, Opened(90)},
    {"Coded103_Signal0_Nothing",       BothSets, 70, 0, 103, Nothing},
    {"Coded103_In95_ClearsB",          And(Code(10, 95), BothSets), 70, 1, 103, And(ClearB, Set(&S::SpeedCap1, 0))},
    {"Coded81_Nothing",                Code(10, 90), 70, 0, 81, Nothing},
    {"Type99_Nothing",                 BothSets, 99, 0, 0, Nothing},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(ByType, DecoderTable, ::testing::ValuesIn(StageByType), CaseName);
// Type 99 has no rule of its own (Type99_Nothing), so these rows see signals 19 and 20 alone:
// signal 19 sets SpeedCap1 to its parameter at 5 m into a 108 window but not at 6.5 m, and without
// a parameter to 50 at 3 m and 30 at 4 m; signal 20 sets SpeedCap2 to 25 at 3 m but not at 3.5 m.
INSTANTIATE_TEST_SUITE_P(BySignal, DecoderTable, ::testing::ValuesIn(StageBySignal), CaseName);
// The three tables share the one test; ByType, BySignal and AfterSignal only prefix the names.
INSTANTIATE_TEST_SUITE_P(AfterSignal, DecoderTable, ::testing::ValuesIn(StageAfterSignal),
                         CaseName);

// PsBeaconTypes, which the runner shows to route authors, names every type
// with a rule: any other type, in any code window, with any of the codes as
// Parameter, changes nothing unless its Signal is 19 or 20.
TEST(DecodePsBeacon, TypesOutsideTheListChangeNothing) {
    // Each unlisted type from -5 to 130 meets five window states: unchanged, 10 m into a 90, 95 or
    // 108 window, and passed at -1. Signals stay at 0 and 1, since 19 and 20 act whatever the
    // type, and the parameters include the codes the rows above use, so 5 × 2 × 8 = 80 decodes per
    // type.
    Settings cfg{};
    const Change windows[] = {Nothing, Code(10.0, 90), Code(10.0, 95), Code(10.0, 108),
                              [](PluginState& s) { s.CodeWindow = -1.0; }};
    for (int32_t type = -5; type <= 130; ++type) {
        if (ListsBeaconType(PsBeaconTypes, type)) continue;
        for (const Change& window : windows) {
            for (int32_t signal : {0, 1}) {
                for (int32_t parameter : {0, 1, 80, 85, 90, 95, 103, 108}) {
                    PluginState expected = test::SupervisingState();
                    window(expected);
                    PluginState s = expected;
                    DecodePsBeacon(s, cfg, type, signal, parameter);
                    // The trace names type and parameter only; window and signal follow from the
                    // loop order.
                    SCOPED_TRACE("type " + std::to_string(type) + " parameter " +
                                 std::to_string(parameter));
                    ExpectDecoderFieldsEq(s, expected);
                }
            }
        }
    }
}

// Only gradients 35, 25 and 15 have their own distance (765, 560 and 455 m); every other value,
// zero, 10, negatives and both extremes, gives 390 m, the distance Pair12_Completes_Gradient10
// expects.
TEST(StopDistanceForGradient, KnownGradientsAndTheRest) {
    struct Row {
        int32_t gradient;
        double metres;
    };
    const Row rows[] = {{35, 765.0}, {25, 560.0},  {15, 455.0},       {0, 390.0},
                        {10, 390.0}, {-35, 390.0}, {Int32Min, 390.0}, {Int32Max, 390.0}};
    for (const Row& row : rows) EXPECT_EQ(StopDistanceForGradient(row.gradient), row.metres);
}

// Sequences where a later beacon depends on what an earlier one left.
TEST(DecodePsBeacon, CodeThenLimitInTheSameFrameIsIgnoredTenMetresOnLoads) {
    Settings cfg{};
    PluginState s = test::SupervisingState();
    // -1 stands for a code window already passed, the state in which type 14 may open a new one,
    // as in Code14_Moved_Opens90.
    s.CodeWindow = -1.0;
    DecodePsBeacon(s, cfg, 14, 0, 90);
    // In the same frame CodeWindow is still the full 25, and a limit beacon is refused then, as
    // Limit15_SameFrame_Nothing expects.
    DecodePsBeacon(s, cfg, 15, 0, 60);
    EXPECT_EQ(s.LimitDist[0], 0.0);
    s.CodeWindow -= 10.0;  // a frame runs 10 m
    DecodePsBeacon(s, cfg, 15, 0, 60);
    // At CodeWindow 15 the limit loads into slot 0: 555 m ahead at the beacon's 60 km/h.
    EXPECT_EQ(s.LimitDist[0], 555.0);
    EXPECT_EQ(s.LimitSpeed[0], 60);
}

TEST(DecodePsBeacon, StopBeaconInsideAFiftyWindowGivesTheSecondStage) {
    // A Type 50 always ends with a fresh 108 window, so a stop beacon
    // reported after it in the same frame sees CodeWindow at 25 (not open),
    // and one a few metres on sets the 100 m second stage.
    Settings cfg{};
    PluginState s = test::SupervisingState();
    // Type 50 with signal 0 and parameter 0 from the supervising state leaves a 108 window at 25.
    DecodePsBeacon(s, cfg, 50, 0, 0);
    DecodePsBeacon(s, cfg, 11, 0, 0);
    EXPECT_EQ(s.StopDistA, 655.0);
    EXPECT_EQ(s.StopDistA2, 0.0);
    // Four metres on leaves CodeWindow at 21, inside the 108 window, which gives the second stage
    // as in Stop_In108_SecondStageA.
    s.CodeWindow -= 4.0;
    DecodePsBeacon(s, cfg, 11, 0, 0);
    EXPECT_EQ(s.StopDistA2, 100.0);
}

}  // namespace
}  // namespace ats
