// The settings check: how a value's text reads and what the value in force does to the train,
// said in one text that the diagnostics log and the runner share.
#include "settings/settings_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/ini_format.h"

namespace ats::test {
namespace {

// Finds a key by the name KeyName gives it, compared exactly. An unknown name throws, so a
// misspelt key in the table below fails its case instead of checking some other key.
const SettingsKey& Key(const char* name) {
    for (const SettingsKey& key : SettingsKeys) {
        char n[32];
        KeyName(key, n, sizeof n);
        if (std::strcmp(n, name) == 0) return key;
    }
    throw std::invalid_argument(name);
}

// The settings after the plug-in has read `text` (nullptr: no such key) for `name`.
Settings ReadAs(const SettingsKey& key, const char* text) {
    // Starts from the defaults and applies the plug-in's read rules. An integer key changes only
    // for present, non-empty text. A floating key becomes ParseFloating of the text, or 0.0 when
    // missing. A text key is left as it is.
    Settings s;
    // An empty or missing integer keeps its default, which is why the empty Margin case flags
    // nothing.
    if (key.format == KeyFormat::Integer && text != nullptr && text[0] != '\0') {
        s.*key.integer = ini::ParseInteger(text);
    } else if (key.format == KeyFormat::Floating) {
        // A missing floating key reads as 0.0, the value behind the MISSING Psdecelerate case.
        s.*key.floating = text != nullptr ? ParseFloating(text) : 0.0;
    }
    return s;
}

struct Case {
    const char* key;
    const char* text;  // nullptr: the key is missing
    // The reading (as written, a word, trailing text, overflow, empty, absent) and the effect of
    // the resulting value on the train are both compared with what CheckKey returns.
    ValueReading reading;
    ValueEffect effect;
    const char* said;  // the whole text, or "" when nothing is flagged
};

// Each entry of Cases below becomes one instance of this fixture.
class Check : public testing::TestWithParam<Case> {};

// Each case takes the same path as the plug-in: read the text into settings, classify it, then
// describe it.
TEST_P(Check, ReadingEffectAndWords) {
    const Case& c = GetParam();
    const SettingsKey& key = Key(c.key);
    const Settings s = ReadAs(key, c.text);
    // CheckKey gets the raw text as well as the settings in force. "yes" and "0" both leave 0, and
    // only the text tells a Word reading from one read as written.
    const KeyCheck check = CheckKey(key, c.text, s);
    EXPECT_EQ(check.reading, c.reading);
    EXPECT_EQ(check.effect, c.effect);
    char said[CheckTextCapacity];
    DescribeCheck(key, check, c.text, s, said, sizeof said);
    EXPECT_STREQ(said, c.said);
    // flagged() and a non-empty text must agree in every case.
    EXPECT_EQ(check.flagged(), c.said[0] != '\0');
}

using R = ValueReading;
using E = ValueEffect;
// Overflowing integers are expected to keep their low 32 bits: 99999999999 − 23 × 4294967296 =
// 1215752191, and 2147483648 turns into -2147483648. "0x50" counts as written, while "12abc" keeps
// only its leading 12.
const Case Cases[] = {
    {"SnEnabled", "1", R::AsWritten, E::None, ""},
    {"SnEnabled", "yes", R::Word, E::FunctionOff,
     "MALFORMED, \"yes\" is not a number and reads as 0: the Sn alarm is OFF: no beacon rings its "
     "bell, and an EB trip does not brake"},
    {"SnEnabled", "0", R::AsWritten, E::FunctionOff,
     "WARNING, the Sn alarm is OFF: no beacon rings its bell, and an EB trip does not brake"},
    {"PsEnabled", "on", R::Word, E::FunctionOff,
     "MALFORMED, \"on\" is not a number and reads as 0: Ps pattern supervision is OFF: no stop "
     "pattern or speed limit brakes the train"},
    {"EBEnabled", "0", R::AsWritten, E::None, ""},
    {"EBEnabled", "true", R::Word, E::FunctionOff,
     "MALFORMED, \"true\" is not a number and reads as 0: the EB vigilance device is OFF"},
    {"PsMaxspeed", "12abc", R::TrailingText, E::None,
     "MALFORMED, \"12abc\" is not a whole number and reads as 12, the number it starts with"},
    {"PsMaxspeed", "0x50", R::AsWritten, E::None, ""},
    {"PsMaxspeed", "-3", R::AsWritten, E::NoSpeedPermitted,
     "WARNING, -3 km/h permits no speed at all: the Ps brake acts as soon as Ps is in service, "
     "even at a standstill"},
    {"SnSpeedTimer", "99999999999", R::Overflow, E::None,
     "MALFORMED, \"99999999999\" is beyond the whole numbers a key holds and reads as 1215752191"},
    {"SnSpeedTimer", "-550", R::AsWritten, E::TimerNotPositive,
     "WARNING, -550 ms: the Sn timed speed checks never ring, however fast the train passes their "
     "beacons"},
    {"DIR", "-2147483648", R::AsWritten, E::None, ""},
    {"DIR", "2147483648", R::Overflow, E::None,
     "MALFORMED, \"2147483648\" is beyond the whole numbers a key holds and reads as -2147483648"},
    {"Margin", "", R::Empty, E::None, ""},
    {"Margin", "-20", R::AsWritten, E::NegativeMargin,
     "WARNING, the Ps stop curves end 20 m beyond the stop point: the train is let run past it"},
    {"Speedmeter", "-1", R::AsWritten, E::NegativeSpeedmeter,
     "WARNING, -1 km/h: a stop pattern permits no speed at all, so the Ps brake acts as soon as "
     "one is loaded"},
    {"BarFullNumber", "-5", R::AsWritten, E::BarNumberNegative,
     "WARNING, a full bar of -5: the speed bar and the pattern bar get negative values, which no "
     "gauge shows"},
    {"BarFullNumber", "0", R::AsWritten, E::BarNumberZero,
     "WARNING, a full bar of 0: the speed bar and the pattern bar stay empty"},
    {"Psdecelerate", "2.6", R::AsWritten, E::None, ""},
    {"Psdecelerate", nullptr, R::Absent, E::DecelerationStep,
     "MISSING, the key is missing and reads as 0: 0 km/h per s turns every Ps curve into a step: "
     "the permitted speed drops to a limit as soon as its beacon is passed, so the Ps brake acts "
     "far ahead of it"},
    {"Psdecelerate", "3,0", R::TrailingText, E::DecelerationStep,
     "MALFORMED, \"3,0\" is not a decimal number and reads as 0: 0 km/h per s turns every Ps "
     "curve into a step: the permitted speed drops to a limit as soon as its beacon is passed, so "
     "the Ps brake acts far ahead of it"},
    {"Psdecelerate", "-5", R::AsWritten, E::DecelerationDefeated,
     "WARNING, -5 km/h per s is no deceleration: the Ps curves no longer bring the train down to "
     "its limits and stop points, and it passes them far too fast"},
    {"Psdecelerate", "nan", R::AsWritten, E::DecelerationDefeated,
     "WARNING, nan km/h per s is no deceleration: the Ps curves no longer bring the train down to "
     "its limits and stop points, and it passes them far too fast"},
    {"Psdecelerate", "1e9", R::AsWritten, E::DecelerationTooHigh,
     "WARNING, 1000000000 km/h per s is more than any train brakes at: the Ps curves hold off "
     "until the train can no longer slow down in time, and it passes limits and stop points too "
     "fast"},
    {"Psdecelerate", "0.2", R::AsWritten, E::DecelerationTooLow,
     "WARNING, 0.2 km/h per s is gentler than any service brake: the Ps curves brake the train "
     "far ahead of every limit and stop point"},
    {"Psdecelerate", "1e999", R::Overflow, E::DecelerationStep,
     "MALFORMED, \"1e999\" is beyond the numbers a key holds and reads as 0: 0 km/h per s turns "
     "every Ps curve into a step: the permitted speed drops to a limit as soon as its beacon is "
     "passed, so the Ps brake acts far ahead of it"},
    {"BarFullGauge", "", R::Empty, E::BarGaugeNotPositive,
     "MALFORMED, the value is empty and reads as 0: 0 km/h fills no bar: the speed bar and the "
     "pattern bar stand full at any speed"},
};
// Several cases share a key, so each test name adds the case's index to the key to stay unique.
INSTANTIATE_TEST_SUITE_P(Values, Check, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.key) + "_" + std::to_string(info.index);
                         });

// The defaults, as the plug-in creates its file, flag nothing.
TEST(Check, DefaultsFlagNothing) {
    const Settings defaults;
    for (const SettingsKey& key : SettingsKeys) {
        if (key.format == KeyFormat::Text) continue;
        // A null text is passed and only the effect is compared, so each default value in force
        // must itself cause no effect.
        EXPECT_EQ(CheckKey(key, nullptr, defaults).effect, ValueEffect::None) << key.text;
    }
}

// A text is cut to the room given, never overrun.
TEST(Check, WordsCutToTheRoomGiven) {
    const SettingsKey& key = Key("SnEnabled");
    const Settings s = ReadAs(key, "yes");
    // Twelve bytes, prefilled with 'x' so any byte left unwritten would show. "MALFORMED, " is 11
    // characters, which with the terminator fills the room exactly and cuts the rest of the text.
    char said[12];
    std::memset(said, 'x', sizeof said);
    DescribeCheck(key, CheckKey(key, "yes", s), "yes", s, said, sizeof said);
    EXPECT_STREQ(said, "MALFORMED, ");
}

}  // namespace
}  // namespace ats::test
