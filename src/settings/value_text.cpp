// The numbers of the settings file as text: decimal values written and read, whatever the locale.
#include <charconv>
#include <cstring>

#include "settings/settings_file.h"

namespace ats {

void FormatFloating(double value, char* out) {
    // Fixed notation with six decimals, as "%f" in the "C" locale; the
    // longest double takes 309 digits before the point.
    const auto end =
        std::to_chars(out, out + FloatingTextCapacity - 1, value, std::chars_format::fixed, 6);
    *end.ptr = '\0';
}

bool TryParseFloating(const char* text, double& value) {
    value = 0.0;
    const char* begin = text;
    const char* end = text + std::strlen(text);
    bool negative = false;
    if (begin < end && (*begin == '+' || *begin == '-')) negative = *begin++ == '-';
    // from_chars takes a '-' of its own: a second sign is not a number.
    if (begin == end || *begin == '+' || *begin == '-') return false;
    double parsed = 0.0;
    const auto result = std::from_chars(begin, end, parsed, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != end) return false;
    value = negative ? -parsed : parsed;
    return true;
}

double ParseFloating(const char* text) {
    double value = 0.0;
    TryParseFloating(text, value);
    return value;
}

}  // namespace ats
