// How route files write numbers, lengths and times, read the way the open host reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "route/text/ascii.h"

namespace ats::route {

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

// A whole-number argument as a reader takes it, and, when it was not taken as
// written, the note the reader warns with (without the place).
struct WholeArgument {
    std::optional<int32_t> value;
    std::string note;
};

// Open-host files: the text read the loose way (LooseInt32), its fraction
// rounded without a word; an empty text gives `fallback`, and so does a text
// that gives no int32, with a note.
WholeArgument LooseWholeArgument(std::string_view text, std::string_view what, int32_t fallback);

// Map files: an evaluated number; nothing given gives `fallback`; a fraction is
// rounded half to even with a note; a number outside int32 gives nothing, with a
// note, for the reader to skip what it belongs to.
WholeArgument ExactWholeArgument(std::optional<double> value, std::string_view what,
                                 int32_t fallback);

// A length "p1:p2:...:pk" in metres: parts right-aligned against the unit
// factors, so a plain number takes the last factor. `strict` asks every part
// to be a whole number (track positions); otherwise parts are loose.
std::optional<double> ParseLength(std::string_view text, const std::vector<double>& factors,
                                  bool strict);

// "12.5" for 12.5, "3000000000" for 3e9: the shortest text without an exponent that reads
// back as the same double.
std::string FormatNumber(double value);

// A time of day "hhh.mmss" (also hhh.mms, hhh.mm, hhh.m, hhh) or "h:mm[:ss]",
// in seconds since midnight; hours may exceed 23.
std::optional<double> ParseTime(std::string_view text);

}  // namespace ats::route
