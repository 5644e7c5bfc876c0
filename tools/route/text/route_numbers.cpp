// Reads numbers, lengths and times from route-file arguments.
#include "route/text/route_numbers.h"

#include <charconv>
#include <cmath>
#include <string>

namespace ats::route {

namespace {

// Length of the longest leading decimal number of s (sign, digits, point,
// exponent), 0 when there is none.
size_t NumberPrefix(std::string_view s) {
    // The sign is taken before any digit is counted, so "+" or "-" alone gives 0 through the digit
    // check below. For "-987x456": sign at 0, digits up to index 4, no point, no exponent, so 4
    // and the number is "-987".
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    // A point counts even with no digits after it ("8400." gives 5). Digits after it count as
    // well, so ".5" has one digit and is a number.
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    }
    // "." and "-." have no digit and are not numbers, even with an exponent after them.
    if (digits == 0) return 0;
    // The exponent is kept only when a digit follows 'e' and its optional sign. "12e" and "12e+x"
    // both stop before the 'e' and give 2.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && IsDigit(s[j])) {
            while (j < s.size() && IsDigit(s[j])) ++j;
            i = j;
        }
    }
    return i;
}

std::optional<double> Convert(std::string_view s) {
    // std::from_chars does not accept a leading '+', which NumberPrefix allows.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    // from_chars wants digits before a trailing point: "8400." reads as 8400.
    std::string text(s);
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (text.size() >= 1 && text.front() == '.') text.insert(text.begin(), '0');
    if (text.size() >= 2 && text[0] == '-' && text[1] == '.') text.insert(text.begin() + 1, '0');
    double v = 0.0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The text always reached NumberPrefix first, so an 'e' here is always followed by a sign or
    // digit. "1e400" has no '-' after 'e' and gives +infinity; "-1e400" gives -infinity; "1e-400"
    // gives 0.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large: infinite with its sign; too small: zero.
        const bool huge = text.find_first_of("eE") == std::string::npos ||
                          text[text.find_first_of("eE") + 1] != '-';
        const bool negative = text[0] == '-';
        return huge ? (negative ? -HUGE_VAL : HUGE_VAL) : 0.0;
    }
    // Any character left unread makes the whole text no number.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<double> LooseNumber(std::string_view text) {
    // White space is dropped anywhere, not only around the text, so "- 5" reads as -5.
    std::string packed;
    packed.reserve(text.size());
    for (char c : text) {
        if (!IsSpace(c)) packed += c;
    }
    const size_t n = NumberPrefix(packed);
    if (n == 0) return std::nullopt;
    return Convert(std::string_view(packed).substr(0, n));
}

// White space inside ends the prefix early, so "12 34" gives 2 of 5 characters and is refused.
std::optional<double> StrictNumber(std::string_view text) {
    text = Trim(text);
    const size_t n = NumberPrefix(text);
    if (n == 0 || n != text.size()) return std::nullopt;
    return Convert(text);
}

// Traces: 2.5 has floor 2, fraction .5 and even floor, so it stays 2. 3.5 has odd floor 3 and
// gives 4. -2.5 has floor -3, fraction .5 and odd floor, so it gives -2.
std::optional<int32_t> RoundToInt32(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    double r = std::floor(value);
    const double frac = value - r;
    if (frac > 0.5 || (frac == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    // The range is checked after rounding: 2147483647.4 is kept, while 2147483647.5 rounds to
    // 2147483648 and gives nothing.
    if (r < -2147483648.0 || r > 2147483647.0) return std::nullopt;
    return static_cast<int32_t>(r);
}

std::optional<int32_t> LooseInt32(std::string_view text) {
    const auto v = LooseNumber(text);
    if (!v) return std::nullopt;
    return RoundToInt32(*v);
}

WholeArgument LooseWholeArgument(std::string_view text, std::string_view what, int32_t fallback) {
    // Only a truly empty text falls back without a note. " " is not empty; it packs to nothing and
    // falls back with a note.
    if (text.empty()) return {fallback, {}};
    if (const auto v = LooseInt32(text)) return {v, {}};
    return {fallback, std::string(what) + " '" + std::string(text) +
                          "' is not a whole number in range; " + std::to_string(fallback) +
                          " used"};
}

WholeArgument ExactWholeArgument(std::optional<double> value, std::string_view what,
                                 int32_t fallback) {
    if (!value) return {fallback, {}};
    const std::optional<int32_t> v = RoundToInt32(*value);
    // A value passes silently only when rounding left it unchanged. 4.0 is taken as 4; 4.5 becomes
    // 4 with a note; 3e9 gives no value with a note.
    if (v && static_cast<double>(*v) == *value) return {v, {}};
    const std::string written = std::string(what) + " " + FormatNumber(*value);
    if (!v) return {std::nullopt, written + " is out of range"};
    return {v, written + " is not a whole number; " + std::to_string(*v) + " taken"};
}

std::optional<double> ParseLength(std::string_view text, const std::vector<double>& factors,
                                  bool strict) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Empty parts are kept: "1::2" has three parts, and its empty middle part reads as no number,
    // so the whole length fails.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ':') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // More parts than factors gives nothing. An empty text is one empty part and also fails.
    // Example with factors {1000, 1}: "2:500" is 2*1000+500 = 2500, and "500" has skip 1 and gives
    // 500*1.
    if (parts.size() > factors.size()) return std::nullopt;
    double metres = 0.0;
    const size_t skip = factors.size() - parts.size();
    for (size_t k = 0; k < parts.size(); ++k) {
        const auto v = strict ? StrictNumber(parts[k]) : LooseNumber(parts[k]);
        if (!v) return std::nullopt;
        metres += *v * factors[skip + k];
    }
    // Each part may be infinite (Convert maps overflow to infinity), so an infinite sum is refused
    // here.
    if (!std::isfinite(metres)) return std::nullopt;
    return metres;
}

std::string FormatNumber(double value) {
    char buffer[512];  // the longest fixed form of a double, 4.9e-324, needs 327
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // When the fixed form does not fit, the shortest form is written instead, which may carry an
    // exponent.
    if (result.ec != std::errc()) result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::optional<double> ParseTime(std::string_view text) {
    text = Trim(text);
    if (text.empty()) return std::nullopt;
    // Only plain digits, at most nine of them, so no sign, point or space, and at most 999999999.
    const auto whole = [](std::string_view s) -> std::optional<double> {
        if (s.empty() || s.size() > 9) return std::nullopt;
        double v = 0.0;
        for (char c : s) {
            if (!IsDigit(c)) return std::nullopt;
            v = v * 10.0 + (c - '0');
        }
        return v;
    };
    const size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
        const auto hours = whole(text.substr(0, dot));
        std::string rest(text.substr(dot + 1));
        // An empty part after the point is allowed: "10." is 10 hours exactly.
        if (!hours || rest.size() > 4 || (!rest.empty() && !whole(rest))) return std::nullopt;
        rest.resize(4, '0');  // mmss, digits right-padded: "10.3" is 10:30
        // "10.305" pads to "3050", giving 30 minutes and 50 seconds: 36000+1800+50 = 37850.
        const double minutes = (rest[0] - '0') * 10 + (rest[1] - '0');
        const double seconds = (rest[2] - '0') * 10 + (rest[3] - '0');
        return *hours * 3600.0 + minutes * 60.0 + seconds;
    }
    double total = 0.0;
    int fields = 0;
    size_t start = 0;
    // "1:02:03" gives 3600+120+3 = 3723, and "5" alone is 5 hours. Minutes and seconds are not
    // bounded ("1:75" adds 4500 seconds). An empty field or a fourth field gives nothing.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ':') {
            const auto v = whole(text.substr(start, i - start));
            if (!v || fields == 3) return std::nullopt;
            total += *v * (fields == 0 ? 3600.0 : fields == 1 ? 60.0 : 1.0);
            ++fields;
            start = i + 1;
        }
    }
    return total;
}

}  // namespace ats::route
