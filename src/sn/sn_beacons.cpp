// Sn beacon reactions: the rule table by beacon type, applied by one loop.
#include "sn/sn.h"
#include "sn/sn_alarm_clock.h"
#include "state/beacon_types.h"
#include "state/int32_math.h"

namespace ats {

namespace {

// Which Parameter values a row takes. For type 12 the speed test belongs to
// the match: a train faster than a positive Parameter takes the speed-check
// row, any other train the timed-check row.
enum class ParamMatch : uint8_t {
    Any,
    Zero,
    NonZero,
    One,
    Two,
    Positive,
    NonPositive,
    PositiveBelowSpeed,  // Parameter > 0 and Speed > Parameter
};

// Further conditions of a row; all named ones must hold.
enum Condition : uint8_t {
    Unconditional = 0,
    SignalZero = 1 << 0,       // Signal = 0
    NotBraked = 1 << 1,        // SnBrake = 0
    NoStopPattern = 1 << 2,    // StopDistA and StopDistB both exactly 0
    InWindow65 = 1 << 3,       // now < SnDeadline65
    Powered = 1 << 4,          // SnPowered set
    FasterThanParam = 1 << 5,  // Speed > Parameter
    Within60 = 1 << 6,         // now < SnMark60 + Parameter
};

enum class Action : uint8_t {
    Nothing,
    StartAlarm,
    ImmediateAlarm,
    TimedCheck12,
    TimedCheck50,
    TimedCheck55,
    Mark60,
    Open65,
};

struct BeaconRow {
    int32_t type;
    ParamMatch param;
    uint8_t conditions;
    Action action;
};

// Within a type the first row whose Parameter column matches applies; when
// its conditions fail nothing happens (no later row is tried, no timer moves).
// Types absent from the table are ignored.
// clang-format off
constexpr BeaconRow BeaconTable[] = {
    // {type, Parameter match, further conditions, action}
    {0,   ParamMatch::Zero,                SignalZero | NotBraked,                   Action::StartAlarm},
    {0,   ParamMatch::NonZero,             InWindow65 | NotBraked,                   Action::StartAlarm},
    {1,   ParamMatch::Zero,                SignalZero | NotBraked,                   Action::ImmediateAlarm},
    {1,   ParamMatch::One,                 InWindow65 | SignalZero | NotBraked,      Action::ImmediateAlarm},
    {1,   ParamMatch::Two,                 InWindow65 | NotBraked,                   Action::ImmediateAlarm},
    {1,   ParamMatch::Any,                 Unconditional,                            Action::Nothing},
    {9,   ParamMatch::Positive,            FasterThanParam | NotBraked,              Action::ImmediateAlarm},
    {9,   ParamMatch::NonPositive,         Unconditional,                            Action::Nothing},
    {12,  ParamMatch::PositiveBelowSpeed,  SignalZero | NoStopPattern | NotBraked,   Action::ImmediateAlarm},
    {12,  ParamMatch::Any,                 SignalZero | NoStopPattern,               Action::TimedCheck12},
    {50,  ParamMatch::Zero,                Unconditional,                            Action::TimedCheck50},
    {50,  ParamMatch::NonZero,             SignalZero | NoStopPattern,               Action::TimedCheck50},
    {55,  ParamMatch::Zero,                SignalZero | NoStopPattern,               Action::TimedCheck55},
    {55,  ParamMatch::NonZero,             Powered | NotBraked | FasterThanParam,    Action::ImmediateAlarm},
    {60,  ParamMatch::Any,                 Unconditional,                            Action::Mark60},
    {61,  ParamMatch::Positive,            SignalZero | Within60,                    Action::ImmediateAlarm},
    {61,  ParamMatch::NonPositive,         Unconditional,                            Action::Nothing},
    {65,  ParamMatch::Any,                 Unconditional,                            Action::Open65},
};
// clang-format on

// The list of handled types that tools show must be this table's.
constexpr bool TableTypesListed() {
    for (const BeaconRow& row : BeaconTable) {
        if (!ListsBeaconType(SnBeaconTypes, row.type)) return false;
    }
    for (int32_t type : SnBeaconTypes) {
        bool inTable = false;
        for (const BeaconRow& row : BeaconTable) inTable = inTable || row.type == type;
        if (!inTable) return false;
    }
    return true;
}
static_assert(TableTypesListed(), "SnBeaconTypes must list exactly the types of BeaconTable");

bool FasterThan(const PluginState& s, int32_t parameter) {
    return s.Speed > static_cast<double>(parameter);
}

bool Matches(ParamMatch match, const PluginState& s, int32_t parameter) {
    switch (match) {
        case ParamMatch::Any:
            return true;
        case ParamMatch::Zero:
            return parameter == 0;
        case ParamMatch::NonZero:
            return parameter != 0;
        case ParamMatch::One:
            return parameter == 1;
        case ParamMatch::Two:
            return parameter == 2;
        case ParamMatch::Positive:
            return parameter > 0;
        case ParamMatch::NonPositive:
            return parameter <= 0;
        case ParamMatch::PositiveBelowSpeed:
            return parameter > 0 && FasterThan(s, parameter);
    }
    return false;
}

bool ConditionsHold(uint8_t conditions, const PluginState& s, int32_t now, int32_t signal,
                    int32_t parameter) {
    auto needs = [conditions](Condition c) { return (conditions & c) != 0; };
    if (needs(SignalZero) && signal != 0) return false;
    if (needs(NotBraked) && s.SnBrake) return false;
    if (needs(NoStopPattern) && !(s.StopDistA == 0.0 && s.StopDistB == 0.0)) return false;
    if (needs(InWindow65) && !(now < s.SnDeadline65)) return false;
    if (needs(Powered) && !s.SnPowered) return false;
    if (needs(FasterThanParam) && !FasterThan(s, parameter)) return false;
    if (needs(Within60) && !(now < WrapAdd(s.SnMark60, parameter))) return false;
    return true;
}

// Alarms when this pass comes less than SnSpeedTimer ms after the latest
// qualifying pass of the same type; the timer moves on every pass that gets
// here, braked or not.
void TimedCheck(PluginState& s, int32_t& timer, int32_t now, int32_t speedTimer) {
    if (now < timer && !s.SnBrake) StartSnAlarm(s, now, /*immediate=*/true);
    timer = WrapAdd(now, speedTimer);
}

void Act(Action action, PluginState& s, const Settings& cfg, int32_t now, int32_t parameter) {
    switch (action) {
        case Action::Nothing:
            break;
        case Action::StartAlarm:
            StartSnAlarm(s, now, /*immediate=*/false);
            break;
        case Action::ImmediateAlarm:
            StartSnAlarm(s, now, /*immediate=*/true);
            break;
        case Action::TimedCheck12:
            TimedCheck(s, s.SnTimer12, now, cfg.SnSpeedTimer);
            break;
        case Action::TimedCheck50:
            TimedCheck(s, s.SnTimer50, now, cfg.SnSpeedTimer);
            break;
        case Action::TimedCheck55:
            TimedCheck(s, s.SnTimer55, now, cfg.SnSpeedTimer);
            break;
        case Action::Mark60:
            s.SnMark60 = now;
            break;
        case Action::Open65:
            s.SnDeadline65 = WrapAdd(now, parameter);
            break;
    }
}

// The words for a condition that holds a row back, in the order checked.
struct ConditionText {
    Condition condition;
    const char* text;
};
constexpr ConditionText ConditionTexts[] = {
    {SignalZero, "held back, the signal is not 0"},
    {NotBraked, "held back, the Sn brake is already latched"},
    {NoStopPattern, "held back, a Ps stop pattern is loaded"},
    {InWindow65, "held back, no type 65 window is open"},
    {Powered, "held back, Sn is not powered"},
    {FasterThanParam, "held back, the train is not faster than the parameter (km/h)"},
    {Within60, "held back, the type 60 beacon was passed parameter ms or more before"},
};

// The row a beacon takes, or nullptr.
const BeaconRow* RowFor(const PluginState& s, int32_t type, int32_t parameter) {
    for (const BeaconRow& row : BeaconTable) {
        if (row.type == type && Matches(row.param, s, parameter)) return &row;
    }
    return nullptr;
}

}  // namespace

const char* SnBeaconHeldBack(const PluginState& s, int32_t type, int32_t signal,
                             int32_t parameter) {
    const BeaconRow* row = RowFor(s, type, parameter);
    if (row == nullptr) return "no rule for this type";
    if (row->action == Action::Nothing) return "no rule for this parameter";
    for (const ConditionText& c : ConditionTexts) {
        if ((row->conditions & c.condition) != 0 &&
            !ConditionsHold(c.condition, s, s.LastTime, signal, parameter)) {
            return c.text;
        }
    }
    return nullptr;
}

void SnBeacon(PluginState& s, const Settings& cfg, int32_t type, int32_t signal,
              int32_t parameter) {
    // The beacon is reported between frames: its clock is the latest frame's.
    const int32_t now = s.LastTime;
    for (const BeaconRow& row : BeaconTable) {
        if (row.type != type || !Matches(row.param, s, parameter)) continue;
        if (ConditionsHold(row.conditions, s, now, signal, parameter)) {
            Act(row.action, s, cfg, now, parameter);
        }
        return;
    }
}

}  // namespace ats
