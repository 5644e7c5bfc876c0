// The Sn beacon reactions, row by row, on a fresh state at a fixed clock.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "host/plugin.h"
#include "sn/sn.h"
#include "state/int32_math.h"

namespace ats {
namespace {

// Clock of the latest frame in every row: an immediate alarm is expected at Now - 5000 = 95000,
// and a timer that a pass moves goes to Now + 550 = 100550.
constexpr int32_t Now = 100000;
constexpr int32_t Untouched = 7;  // preset of every timer, mark and deadline
constexpr int32_t Max = std::numeric_limits<int32_t>::max();

// What a row expects in SnAlarmStart after the beacon. None expects 0, Start expects Now, and
// Immediate expects Now - 5000, as Reacts computes.
enum class Alarm { None, Start, Immediate };

// One table row holds the beacon inputs, the state preset before SnBeacon and the state expected
// after it. Each expected field defaults to Untouched or to its preset, so a row lists only what
// changes.
struct BeaconCase {
    const char* name;
    int32_t type;
    int32_t signal;
    int32_t parameter;
    // State before the beacon.
    double speed = 50.0;
    double stopDist = 0.0;  // StopDistA (or StopDistB when negative, as its magnitude)
    uint8_t braked = 0;
    uint8_t powered = 1;
    int32_t deadline65 = Untouched;
    int32_t mark60 = Untouched;
    int32_t timer = Untouched;  // the timer of the beacon's type, if any
    // Expected after it.
    Alarm alarm = Alarm::None;
    int32_t timerAfter = Untouched;
    int32_t mark60After = Untouched;
    int32_t deadline65After = Untouched;

    // Presets of a field also expect it unchanged unless the row says more.
    // clang-format off
    BeaconCase& Speed(double v) { speed = v; return *this; }
    BeaconCase& StopDist(double v) { stopDist = v; return *this; }
    BeaconCase& Braked() { braked = 1; return *this; }
    BeaconCase& Unpowered() { powered = 0; return *this; }
    // Sets the preset and the expectation together, so a row expects the value to stay unchanged
    // unless it names a new one.
    BeaconCase& Deadline65(int32_t v) { deadline65 = deadline65After = v; return *this; }
    BeaconCase& Mark60(int32_t v) { mark60 = mark60After = v; return *this; }
    // A row that expects a moved timer must call TimerAfter after Timer. For example,
    // Timer(0).TimerAfter(Next) expects 0 to become Now + 550; in the other order, Timer would
    // overwrite the expectation.
    BeaconCase& Timer(int32_t v) { timer = timerAfter = v; return *this; }
    BeaconCase& Alarms(Alarm v) { alarm = v; return *this; }
    BeaconCase& TimerAfter(int32_t v) { timerAfter = v; return *this; }
    BeaconCase& Mark60After(int32_t v) { mark60After = v; return *this; }
    BeaconCase& Deadline65After(int32_t v) { deadline65After = v; return *this; }
    // clang-format on
};

// Builds a case from the beacon inputs only. The state keeps its defaults: speed 50, not braked,
// powered, every timer, mark and deadline at Untouched, and no alarm expected.
BeaconCase Row(const char* name, int32_t type, int32_t signal, int32_t parameter) {
    BeaconCase c;
    c.name = name;
    c.type = type;
    c.signal = signal;
    c.parameter = parameter;
    return c;
}

class SnBeaconTable : public testing::TestWithParam<BeaconCase> {};

// Only types 12, 50 and 55 own a timer; any other type yields nullptr. Reacts uses that to skip
// the timer preset, and its check loop asks only for these three types, so its dereference always
// has a field.
int32_t* TimerOf(PluginState& s, int32_t type) {
    switch (type) {
        case 12:
            return &s.SnTimer12;
        case 50:
            return &s.SnTimer50;
        case 55:
            return &s.SnTimer55;
        default:
            return nullptr;
    }
}

TEST_P(SnBeaconTable, Reacts) {
    const BeaconCase& c = GetParam();
    Settings cfg;  // SnSpeedTimer 550
    PluginState s{};
    s.LastTime = Now;
    s.Speed = c.speed;
    // A negative stopDist selects StopDistB and stores its magnitude. For example, StopDist(-1.0)
    // sets StopDistB to 1.0 and leaves StopDistA at 0.
    if (c.stopDist >= 0.0) {
        s.StopDistA = c.stopDist;
    } else {
        s.StopDistB = -c.stopDist;
    }
    s.SnBrake = c.braked;
    s.SnPowered = c.powered;
    s.SnDeadline65 = c.deadline65;
    s.SnMark60 = c.mark60;
    // All three timers start at Untouched before the row's own preset overrides the one of its
    // type. The checks below can then tell that a beacon wrote only its own type's timer.
    s.SnTimer12 = s.SnTimer50 = s.SnTimer55 = Untouched;
    if (int32_t* timer = TimerOf(s, c.type)) *timer = c.timer;

    SnBeacon(s, cfg, c.type, c.signal, c.parameter);

    // An immediate alarm is backdated by 5000 ms, so with Now = 100000 it is stored as 95000.
    const int32_t expectedStart = c.alarm == Alarm::Start       ? Now
                                  : c.alarm == Alarm::Immediate ? Now - 5000
                                                                : 0;
    EXPECT_EQ(s.SnAlarmStart, expectedStart);
    // Every row checks all three timers, so a reaction that writes another type's timer fails here
    // too.
    for (int32_t type : {12, 50, 55}) {
        const int32_t expected = type == c.type ? c.timerAfter : Untouched;
        EXPECT_EQ(*TimerOf(s, type), expected) << "timer " << type;
    }
    EXPECT_EQ(s.SnMark60, c.mark60After);
    EXPECT_EQ(s.SnDeadline65, c.deadline65After);
    // Every row expects SnBrake to keep its preset, so no beacon reaction in the table latches or
    // clears the brake.
    EXPECT_EQ(s.SnBrake, c.braked);
}

// Open and Soon share the value Now + 1 but serve different roles. A deadline equal to Now already
// counts as closed (row T0WindowEndsAtNow), and a timer equal to Now counts as reached (row
// T50P1TimerReachedExactly).
constexpr int32_t Open = Now + 1;  // a type 65 window still open at Now
constexpr int32_t Soon = Now + 1;  // a timer that Now has not reached
// Where a pass moves a type 12, 50 or 55 timer: Now plus the 550 ms of the default settings.
constexpr int32_t Next = Now + 550;
constexpr Alarm Start = Alarm::Start;
constexpr Alarm Immediate = Alarm::Immediate;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, SnBeaconTable, testing::Values(
    //  name                         type sig param  state before, expected after
    Row("T0SignalZero",              0,  0,  0).Alarms(Start),
    Row("T0SignalNonZero",           0,  1,  0),
    Row("T0Braked",                  0,  0,  0).Braked(),
    Row("T0InWindowAnySignal",       0,  3,  5).Deadline65(Open).Alarms(Start),
    Row("T0WindowEndsAtNow",         0,  0,  5).Deadline65(Now),
    Row("T0InWindowBraked",          0,  0,  5).Braked().Deadline65(Open),
    Row("T1SignalZero",              1,  0,  0).Alarms(Immediate),
    Row("T1SignalNonZero",           1,  2,  0),
    Row("T1P1InWindow",              1,  0,  1).Deadline65(Open).Alarms(Immediate),
    Row("T1P1InWindowSignal",        1,  1,  1).Deadline65(Open),
    Row("T1P1NoWindow",              1,  0,  1),
    Row("T1P2InWindowAnySignal",     1,  9,  2).Deadline65(Open).Alarms(Immediate),
    Row("T1P2Braked",                1,  0,  2).Braked().Deadline65(Open),
    Row("T1P3InWindow",              1,  0,  3).Deadline65(Open),
    Row("T9Faster",                  9,  5,  49).Alarms(Immediate),
    Row("T9SpeedEqual",              9,  0,  50),
    Row("T9Braked",                  9,  0,  49).Braked(),
    Row("T9ParamZero",               9,  0,  0),
    Row("T9ParamNegative",           9,  0,  -5),
    // Type 12: the speed test picks the row; a failing row does nothing.
    Row("T12FasterAlarmsTimerKept",  12, 0,  49).Timer(0).Alarms(Immediate),
    Row("T12FasterStopPattern",      12, 0,  49).StopDist(80.0),
    Row("T12FasterBraked",           12, 0,  49).Braked(),
    Row("T12FasterSignal",           12, 1,  49),
    Row("T12SlowerFirstPass",        12, 0,  50).Timer(0).TimerAfter(Next),
    Row("T12ParamZeroTimedAlarm",    12, 0,  0).Speed(300.0).Timer(Soon).Alarms(Immediate).TimerAfter(Next),
    Row("T12TimedStopPatternB",      12, 0,  0).StopDist(-1.0).Timer(Soon),
    Row("T12TimedSignal",            12, 4,  -3).Timer(Soon),
    Row("T50P0AnySignalAndPattern",  50, 6,  0).StopDist(80.0).Timer(Soon).Alarms(Immediate).TimerAfter(Next),
    Row("T50P1Signal",               50, 6,  1).Timer(Soon),
    Row("T50P1StopPattern",          50, 0,  1).StopDist(80.0).Timer(Soon),
    Row("T50P1TimerReachedExactly",  50, 0,  1).Timer(Now).TimerAfter(Next),
    Row("T50BrakedMovesTimerOnly",   50, 0,  0).Braked().Timer(Soon).TimerAfter(Next),
    Row("T55P0Timed",                55, 0,  0).Timer(Soon).Alarms(Immediate).TimerAfter(Next),
    Row("T55P0StopPattern",          55, 0,  0).StopDist(80.0).Timer(Soon),
    Row("T55P0Signal",               55, 1,  0).Timer(Soon),
    Row("T55Faster",                 55, 1,  49).Alarms(Immediate),
    Row("T55SpeedEqual",             55, 0,  50),
    Row("T55Unpowered",              55, 0,  49).Unpowered(),
    Row("T55Braked",                 55, 0,  49).Braked(),
    Row("T55NegativeParamAnySpeed",  55, 0,  -1).Speed(0.5).Alarms(Immediate),
    Row("T60Marks",                  60, 3,  -9).Mark60After(Now),
    Row("T61SameClock",              61, 0,  1000).Mark60(Now).Alarms(Immediate),
    Row("T61OneMsShort",             61, 0,  1000).Mark60(Now - 999).Alarms(Immediate),
    Row("T61Exactly",                61, 0,  1000).Mark60(Now - 1000),
    Row("T61Signal",                 61, 1,  1000).Mark60(Now),
    Row("T61ParamZero",              61, 0,  0).Mark60(Now),
    Row("T65Opens",                  65, 1,  3000).Deadline65After(Now + 3000),
    Row("T65Negative",               65, 0,  -3000).Deadline65After(Now - 3000),
    Row("UnknownType",               2,  0,  0),
    // Clock arithmetic wraps at the int32 edge instead of overflowing.
    Row("T61MarkPlusParamWraps",     61, 0,  Max).Mark60(Now),
    Row("T65NowPlusParamWraps",      65, 0,  Max).Deadline65After(WrapAdd(Now, Max))
), [](const testing::TestParamInfo<BeaconCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(SnBeacon, TimerNearTheClockEdgeWraps) {
    Settings cfg;
    PluginState s{};
    // The pass moves SnTimer50 to Max - 100 + 550, which wraps to Min + 449. That is what the cast
    // of Max + 450u gives.
    s.LastTime = Max - 100;
    s.Speed = 50.0;
    SnBeacon(s, cfg, 50, 0, 0);
    EXPECT_EQ(s.SnTimer50, static_cast<int32_t>(static_cast<uint32_t>(Max) + 450u));
    SnBeacon(s, cfg, 50, 0, 0);  // the wrapped timer lies behind now: no alarm
    EXPECT_EQ(s.SnAlarmStart, 0);
}

TEST(SnBeacon, SecondPassBetweenTheSameFramesAlarms) {
    Settings cfg;
    PluginState s{};
    s.LastTime = Now;
    s.Speed = 50.0;
    SnBeacon(s, cfg, 50, 0, 0);
    EXPECT_EQ(s.SnAlarmStart, 0);  // first pass after load: timer 0
    // The first pass left SnTimer50 at Now + 550, still ahead of the unchanged clock. With
    // parameter 0, this pass raises an immediate alarm dated Now - 5000.
    SnBeacon(s, cfg, 50, 0, 0);
    EXPECT_EQ(s.SnAlarmStart, Now - 5000);
}

TEST(SnBeacon, NewAlarmReplacesARunningOneAndASelfTest) {
    Settings cfg;
    PluginState s{};
    s.LastTime = Now;
    s.Speed = 50.0;
    // A negative start stands for a running self-test here. The type 0 beacon overwrites it with
    // Now, and a second one 300 ms later replaces that running alarm with the new clock.
    s.SnAlarmStart = -(Now + 1000);
    SnBeacon(s, cfg, 0, 0, 0);
    EXPECT_EQ(s.SnAlarmStart, Now);
    s.LastTime = Now + 300;
    SnBeacon(s, cfg, 0, 0, 0);
    EXPECT_EQ(s.SnAlarmStart, Now + 300);
}

TEST(SnBeacon, StandingTrainOrDisabledFunctionIgnoresEveryBeacon) {
    struct Gate {
        const char* name;
        double speed;
        int32_t snEnabled;
    };
    // Two gates: a standing train with Sn enabled, and a moving train with Sn disabled. Each sends
    // all nine types with five parameters through OnBeacon, and no alarm, timer, mark or deadline
    // may change.
    for (Gate gate : {Gate{"standing", 0.0, 1}, Gate{"disabled", 50.0, 0}}) {
        Settings cfg;
        cfg.PsEnabled = 0;
        cfg.SnEnabled = gate.snEnabled;
        PluginState s{};
        s.LastTime = Now;
        s.Speed = gate.speed;
        // Powered, so the unpowered case that already stops type 55 cannot be the reason a beacon
        // is ignored.
        s.SnPowered = 1;
        s.SnTimer12 = s.SnTimer50 = s.SnTimer55 = Soon;
        s.SnMark60 = Now;
        s.SnDeadline65 = Open;
        for (int32_t type : {0, 1, 9, 12, 50, 55, 60, 61, 65}) {
            for (int32_t parameter : {-1, 0, 1, 2, 20}) {
                // Signal 0 throughout, which on a live train alarms for types 0 and 1.
                OnBeacon(s, cfg, BeaconData{type, 0, 0.0f, parameter});
            }
        }
        EXPECT_EQ(s.SnAlarmStart, 0) << gate.name;
        EXPECT_EQ(s.SnTimer12, Soon) << gate.name;
        EXPECT_EQ(s.SnTimer50, Soon) << gate.name;
        EXPECT_EQ(s.SnTimer55, Soon) << gate.name;
        EXPECT_EQ(s.SnMark60, Now) << gate.name;
        EXPECT_EQ(s.SnDeadline65, Open) << gate.name;
    }
}

}  // namespace
}  // namespace ats
