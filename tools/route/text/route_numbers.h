// How route files write numbers, lengths and times, read the way the open host reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ats::route {

// White space as the route readers take it: blank, tab, line ends, vertical
// tab and form feed.
inline bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// `s` without the white space around it.
inline std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// The loose number model: white space removed, then the longest leading
// prefix that is a decimal number ("77 11" is 7711, "-987x456" is -987,
// "8400." is 8400). Nothing when no digit leads.
std::optional<double> LooseNumber(std::string_view text);

// The whole text (white space around it allowed) is one decimal number.
std::optional<double> StrictNumber(std::string_view text);

// A real number rounded half to even into int32; nothing outside the range
// or for a value that is not finite.
std::optional<int32_t> RoundToInt32(double value);

// LooseNumber then RoundToInt32.
std::optional<int32_t> LooseInt32(std::string_view text);

// A length "p1:p2:...:pk" in metres: parts right-aligned against the unit
// factors, so a plain number takes the last factor. `strict` asks every part
// to be a whole number (track positions); otherwise parts are loose.
std::optional<double> ParseLength(std::string_view text, const std::vector<double>& factors,
                                  bool strict);

// A time of day "hhh.mmss" (also hhh.mms, hhh.mm, hhh.m, hhh) or "h:mm[:ss]",
// in seconds since midnight; hours may exceed 23.
std::optional<double> ParseTime(std::string_view text);

}  // namespace ats::route
