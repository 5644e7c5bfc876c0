// The settings file checked key by key: how each value's text reads, and the values that make the
// train behave otherwise than the author meant, said in the author's words.
//
// The plug-in reads the file exactly as the host's INI services read it (a whole number up to the
// first other character, wrapping beyond 32 bits; a decimal number only when the whole text is
// one). The check changes nothing of that: it says what was read and what it does to the train.
// It walks SettingsKeys, allocates nothing and never throws, so the diagnostics log and the
// runner share it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/settings_file.h"

namespace ats {

// How the text of one key reads.
enum class ValueReading : uint8_t {
    Absent,        // no such key: a whole number keeps the value in force, a decimal reads as 0
    Empty,         // the key with nothing after "=": the same as Absent
    AsWritten,     // the text is the number it reads as
    Word,          // no number at its start: reads as 0
    TrailingText,  // a number and more: a whole number reads as the number it starts with, a
                   // decimal as 0
    Overflow,      // beyond what the key holds: a whole number wraps, a decimal reads as 0
};

// What the value in force does to the train, beyond what its key plainly means.
enum class ValueEffect : uint8_t {
    None,
    FunctionOff,           // an enable key at 0, or another on/off key at 0 from a misread text
    NoSpeedPermitted,      // PsMaxspeed <= 0
    DecelerationStep,      // Psdecelerate == 0
    DecelerationDefeated,  // Psdecelerate < 0 or not a number
    DecelerationTooHigh,   // Psdecelerate above MaxPlausibleDeceleration
    DecelerationTooLow,    // Psdecelerate above 0, below MinPlausibleDeceleration
    BarGaugeNotPositive,   // BarFullGauge <= 0 or not a number
    BarNumberNegative,     // BarFullNumber < 0
    BarNumberZero,         // BarFullNumber == 0
    NegativeMargin,        // Margin < 0
    NegativeSpeedmeter,    // Speedmeter < 0
    TimerNotPositive,      // SnSpeedTimer <= 0
};

// The plausible range of a braking deceleration, km/h per s: no train's service brake gives more
// than the upper bound, and curves below the lower one brake far ahead of every limit.
inline constexpr double MinPlausibleDeceleration = 0.5;
inline constexpr double MaxPlausibleDeceleration = 10.0;

struct KeyCheck {
    ValueReading reading = ValueReading::Absent;
    ValueEffect effect = ValueEffect::None;

    // Whether the value reads otherwise than it looks or works against the train's protection.
    bool flagged() const;
};

// Checks one key (not "Version"): `text` is the value as the file holds it, without the blanks
// around it, or nullptr when the file lacks the key; `inForce` the settings after the read.
KeyCheck CheckKey(const SettingsKey& key, const char* text, const Settings& inForce);

// The check in words, NUL-terminated in `out` (cut to `size` - 1 bytes; `size` at least 1), empty
// when nothing is flagged. It starts with MISSING (a decimal key absent), MALFORMED (a text that
// reads otherwise than it looks) or WARNING (a value that works against the protection), e.g.
// MALFORMED, "yes" is not a number and reads as 0: the Sn alarm is OFF, ...
void DescribeCheck(const SettingsKey& key, const KeyCheck& check, const char* text,
                   const Settings& inForce, char* out, std::size_t size);

// The key's name without the blanks that pad its text, NUL-terminated in `out` (cut to fit).
void KeyName(const SettingsKey& key, char* out, std::size_t size);

// The room DescribeCheck needs for any text of up to 255 bytes.
inline constexpr std::size_t CheckTextCapacity = 768;

}  // namespace ats
