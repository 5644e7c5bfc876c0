// The settings check: how each key's text reads and what the value in force does to the train.
#include "settings/settings_check.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace ats {

namespace {

// Appends texts to a fixed buffer, cutting what does not fit.
class Writer {
  public:
    // The buffer is terminated at once, so a description with nothing appended reads as "". `size`
    // must be at least 1.
    Writer(char* out, std::size_t size) : out_(out), size_(size) { out_[0] = '\0'; }
    Writer& Text(const char* text) {
        // The loop copies only while one byte is left for the terminator. Once the buffer is full,
        // each later append only rewrites the NUL. With size 4, "abcdef" leaves "abc".
        for (; *text != '\0' && used_ + 1 < size_; ++text) out_[used_++] = *text;
        out_[used_] = '\0';
        return *this;
    }
    Writer& Int(int64_t value) {
        // 24 bytes hold the 20 characters of the most negative int64_t. Capping to_chars one byte
        // short leaves room for the NUL written through its end pointer.
        char text[24];
        *std::to_chars(text, text + sizeof text - 1, value).ptr = '\0';
        return Text(text);
    }
    // The shortest text that reads back as `value`; "nan" and "inf" as they are.
    Writer& Number(double value) {
        // NaN is caught first so that a NaN with its sign bit set also prints as "nan" and not as
        // to_chars' "-nan".
        if (std::isnan(value)) return Text("nan");
        // Plain digits as a person writes them, up to where they grow unreadable.
        char text[32];
        // Below 1e15 the fixed form gives the shortest round-trip digits without an exponent, e.g.
        // 2.6 gives "2.6". At 1e15 and above, the shortest general form is used, e.g. 1e20 gives
        // "1e+20". Infinity prints as "inf" either way.
        const auto r = std::fabs(value) < 1e15 ? std::to_chars(text, text + sizeof text - 1, value,
                                                               std::chars_format::fixed)
                                               : std::to_chars(text, text + sizeof text - 1, value);
        *(r.ec == std::errc() ? r.ptr : text) = '\0';
        return Text(text);
    }

  private:
    char* out_;
    std::size_t size_;
    std::size_t used_ = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The reading of a whole-number text, by the integer read's rule: a sign, "0x" and hex digits or
// decimal digits, up to the first other character.
ValueReading IntegerReading(const char* text) {
    // The text is walked by hand rather than with from_chars, so that the kind of misreading can
    // be told apart.
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    // Only a lower-case "x" starts hex here. "0X1" reads as decimal 0 followed by trailing text.
    const bool hex = p[0] == '0' && p[1] == 'x';
    if (hex) p += 2;
    const int base = hex ? 16 : 10;
    const char* digits = p;
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; hex ? IsHexDigit(*p) : IsDigit(*p); ++p) {
        const char c = *p;
        const int digit = IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // The magnitude is clamped at 2^32, which is above both limits, so that a long run of
        // digits can never wrap the 64-bit sum while still flagging overflow.
        if (magnitude > (uint64_t{1} << 32)) overflow = true, magnitude = uint64_t{1} << 32;
    }
    // A text with no digits after its sign is a word, e.g. "-" or "yes". "12abc" stops at 'a' and
    // is trailing text.
    if (p == digits && !hex) return ValueReading::Word;
    if (*p != '\0') return ValueReading::TrailingText;
    // The negative limit is one larger: "-2147483648" is as written, but "2147483648" overflows.
    const uint64_t limit = negative ? (uint64_t{1} << 31) : (uint64_t{1} << 31) - 1;
    return overflow || magnitude > limit ? ValueReading::Overflow : ValueReading::AsWritten;
}

// The reading of a decimal text: the whole text one number, as TryParseFloating takes it.
ValueReading DecimalReading(const char* text) {
    double unused = 0.0;
    // A text the plug-in's own parse accepts whole is taken as written. Only texts it rejects are
    // classed further.
    if (TryParseFloating(text, unused)) return ValueReading::AsWritten;
    // The sign is skipped because from_chars takes no leading '+'. Its magnitude alone is enough
    // to tell a word from a number.
    const char* begin = text + ((*text == '+' || *text == '-') ? 1 : 0);
    const char* end = text + std::strlen(text);
    double parsed = 0.0;
    const auto r = std::from_chars(begin, end, parsed, std::chars_format::general);
    if (r.ptr == begin) return ValueReading::Word;
    // Only an out-of-range number that spans the whole text is overflow, e.g. "1e400". "1e400x"
    // and "2.6km" are trailing text.
    if (r.ec == std::errc::result_out_of_range && r.ptr == end) return ValueReading::Overflow;
    return ValueReading::TrailingText;
}

// These are the readings whose value differs from what the text shows. Absent and Empty are not
// among them.
bool Misread(ValueReading r) {
    return r == ValueReading::Word || r == ValueReading::TrailingText ||
           r == ValueReading::Overflow;
}

ValueEffect IntegerEffect(const SettingsKey& key, int32_t v, ValueReading reading) {
    const auto field = key.integer;
    // An Sn or Ps enable at 0 is flagged however it was written.
    if (field == &Settings::SnEnabled || field == &Settings::PsEnabled) {
        return v == 0 ? ValueEffect::FunctionOff : ValueEffect::None;
    }
    if (field == &Settings::EBEnabled || field == &Settings::ATSStart || field == &Settings::DIR) {
        // For these keys a written 0 is taken as meant. Only a 0 that came from misread text, such
        // as "off" or "no", is flagged.
        return v == 0 && Misread(reading) ? ValueEffect::FunctionOff : ValueEffect::None;
    }
    if (field == &Settings::PsMaxspeed && v <= 0) return ValueEffect::NoSpeedPermitted;
    // The negative case is tested before zero, so each BarFullNumber value gets exactly one
    // effect.
    if (field == &Settings::BarFullNumber && v < 0) return ValueEffect::BarNumberNegative;
    if (field == &Settings::BarFullNumber && v == 0) return ValueEffect::BarNumberZero;
    if (field == &Settings::Margin && v < 0) return ValueEffect::NegativeMargin;
    if (field == &Settings::Speedmeter && v < 0) return ValueEffect::NegativeSpeedmeter;
    if (field == &Settings::SnSpeedTimer && v <= 0) return ValueEffect::TimerNotPositive;
    return ValueEffect::None;
}

ValueEffect DecimalEffect(const SettingsKey& key, double v) {
    // "v > 0.0" is false for NaN, so NaN also counts as not positive.
    if (key.floating == &Settings::BarFullGauge) {
        return v > 0.0 ? ValueEffect::None : ValueEffect::BarGaugeNotPositive;
    }
    if (key.floating != &Settings::Psdecelerate) return ValueEffect::None;
    // An exact 0 is tested before "!(v > 0.0)", which then takes the negatives and NaN. Positive
    // values are then held to [0.5, 10]: 0.3 is too low, 12 too high.
    if (v == 0.0) return ValueEffect::DecelerationStep;
    if (!(v > 0.0)) return ValueEffect::DecelerationDefeated;
    if (v > MaxPlausibleDeceleration) return ValueEffect::DecelerationTooHigh;
    if (v < MinPlausibleDeceleration) return ValueEffect::DecelerationTooLow;
    return ValueEffect::None;
}

// What a function switched off, or another on/off key at 0, means for the train.
const char* OffText(const SettingsKey& key) {
    // This is reached only for FunctionOff, which IntegerEffect gives for SnEnabled, PsEnabled,
    // EBEnabled, ATSStart and DIR. The final text is therefore DIR's.
    const auto field = key.integer;
    if (field == &Settings::SnEnabled) {
        return "the Sn alarm is OFF: no beacon rings its bell, and an EB trip does not brake";
    }
    if (field == &Settings::PsEnabled) {
        return "Ps pattern supervision is OFF: no stop pattern or speed limit brakes the train";
    }
    if (field == &Settings::EBEnabled) return "the EB vigilance device is OFF";
    if (field == &Settings::ATSStart) {
        return "the functions start only when the driver first moves the brake handle out of "
               "the emergency position";
    }
    return "traction is not cut while the doors are open";
}

void EffectText(Writer& w, const SettingsKey& key, ValueEffect effect, const Settings& s) {
    // The numbers quoted come from the settings in force after the read, not from the file's text.
    // A key of the other format takes 0.
    const int32_t v = key.integer != nullptr ? s.*key.integer : 0;
    const double d = key.floating != nullptr ? s.*key.floating : 0.0;
    switch (effect) {
        case ValueEffect::None:
            break;
        case ValueEffect::FunctionOff:
            w.Text(OffText(key));
            break;
        case ValueEffect::NoSpeedPermitted:
            w.Int(v).Text(
                " km/h permits no speed at all: the Ps brake acts as soon as Ps is in "
                "service, even at a standstill");
            break;
        case ValueEffect::DecelerationStep:
            w.Text(
                "0 km/h per s turns every Ps curve into a step: the permitted speed drops to a "
                "limit as soon as its beacon is passed, so the Ps brake acts far ahead of it");
            break;
        case ValueEffect::DecelerationDefeated:
            w.Number(d).Text(
                " km/h per s is no deceleration: the Ps curves no longer bring the "
                "train down to its limits and stop points, and it passes them far "
                "too fast");
            break;
        case ValueEffect::DecelerationTooHigh:
            w.Number(d).Text(
                " km/h per s is more than any train brakes at: the Ps curves hold "
                "off until the train can no longer slow down in time, and it passes "
                "limits and stop points too fast");
            break;
        case ValueEffect::DecelerationTooLow:
            w.Number(d).Text(
                " km/h per s is gentler than any service brake: the Ps curves brake "
                "the train far ahead of every limit and stop point");
            break;
        case ValueEffect::BarGaugeNotPositive:
            w.Number(d).Text(
                " km/h fills no bar: the speed bar and the pattern bar stand full "
                "at any speed");
            break;
        case ValueEffect::BarNumberNegative:
            w.Text("a full bar of ")
                .Int(v)
                .Text(
                    ": the speed bar and the pattern bar get "
                    "negative values, which no gauge shows");
            break;
        case ValueEffect::BarNumberZero:
            w.Text("a full bar of 0: the speed bar and the pattern bar stay empty");
            break;
        case ValueEffect::NegativeMargin:
            // The negation is done in 64 bits so that INT32_MIN's magnitude does not overflow. A
            // Margin of -5 reads "end 5 m beyond".
            w.Text("the Ps stop curves end ")
                .Int(-static_cast<int64_t>(v))
                .Text(" m beyond the stop point: the train is let run past it");
            break;
        case ValueEffect::NegativeSpeedmeter:
            w.Int(v).Text(
                " km/h: a stop pattern permits no speed at all, so the Ps brake acts "
                "as soon as one is loaded");
            break;
        case ValueEffect::TimerNotPositive:
            w.Int(v).Text(
                " ms: the Sn timed speed checks never ring, however fast the train "
                "passes their beacons");
            break;
    }
}

void ReadingText(Writer& w, const SettingsKey& key, ValueReading reading, const char* text,
                 const Settings& s) {
    const bool integer = key.format == KeyFormat::Integer;
    switch (reading) {
        // Absent and Empty reach this only for decimal keys, through DescribeCheck's decimalGap,
        // so "reads as 0" holds for them.
        case ValueReading::Absent:
            w.Text("the key is missing and reads as 0");
            return;
        case ValueReading::Empty:
            w.Text("the value is empty and reads as 0");
            return;
        case ValueReading::AsWritten:
            return;
        case ValueReading::Word:
        case ValueReading::TrailingText:
        case ValueReading::Overflow:
            break;
    }
    w.Text("\"").Text(text).Text("\" ");
    if (reading == ValueReading::Overflow) {
        w.Text(integer ? "is beyond the whole numbers a key holds and reads as "
                       : "is beyond the numbers a key holds and reads as ");
    } else if (reading == ValueReading::Word) {
        w.Text("is not a number and reads as ");
    } else {
        w.Text(integer ? "is not a whole number and reads as "
                       : "is not a decimal number and "
                         "reads as ");
    }
    if (!integer) {
        // A misread decimal always reads as 0, whatever number the text starts with.
        w.Text("0");
        return;
    }
    // The integer shown is the value in force. "12abc" gives "reads as 12, the number it starts
    // with", and an overflowing text shows its wrapped value.
    w.Int(s.*key.integer);
    if (reading == ValueReading::TrailingText) w.Text(", the number it starts with");
}

}  // namespace

// A missing or empty decimal key is not misread by itself. It is flagged through its effect, since
// Psdecelerate and BarFullGauge both treat 0 as an effect.
bool KeyCheck::flagged() const { return Misread(reading) || effect != ValueEffect::None; }

KeyCheck CheckKey(const SettingsKey& key, const char* text, const Settings& inForce) {
    KeyCheck check;
    // A text key returns the defaults, Absent and None, which flagged() reports as clean.
    if (key.format == KeyFormat::Text) return check;
    check.reading = text == nullptr                    ? ValueReading::Absent
                    : text[0] == '\0'                  ? ValueReading::Empty
                    : key.format == KeyFormat::Integer ? IntegerReading(text)
                                                       : DecimalReading(text);
    // The effect is judged on the value in force, so an absent integer key is judged by the value
    // it kept.
    check.effect = key.format == KeyFormat::Integer
                       ? IntegerEffect(key, inForce.*key.integer, check.reading)
                       : DecimalEffect(key, inForce.*key.floating);
    return check;
}

void DescribeCheck(const SettingsKey& key, const KeyCheck& check, const char* text,
                   const Settings& inForce, char* out, std::size_t size) {
    Writer w(out, size);
    // A decimal key without a value reads as 0, which its effect then says.
    const bool decimalGap =
        key.format == KeyFormat::Floating &&
        (check.reading == ValueReading::Absent || check.reading == ValueReading::Empty);
    const bool misread = Misread(check.reading) || decimalGap;
    if (!misread && check.effect == ValueEffect::None) return;
    // MISSING is used only for an absent decimal key. An empty decimal value counts as MALFORMED.
    w.Text(check.reading == ValueReading::Absent && decimalGap ? "MISSING, "
           : misread                                           ? "MALFORMED, "
                                                               : "WARNING, ");
    if (misread) ReadingText(w, key, check.reading, text, inForce);
    // The separator appears only when both a reading and an effect are described.
    if (misread && check.effect != ValueEffect::None) w.Text(": ");
    EffectText(w, key, check.effect, inForce);
}

void KeyName(const SettingsKey& key, char* out, std::size_t size) {
    std::size_t n = std::strlen(key.text);
    while (n > 0 && key.text[n - 1] == ' ') --n;
    if (n >= size) n = size - 1;
    std::memcpy(out, key.text, n);
    out[n] = '\0';
}

}  // namespace ats
