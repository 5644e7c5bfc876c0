// Numbers, lengths and times as route files write them.
#include "route/text/route_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace ats::route {
namespace {

// Expected value for rows where the parser must give no value; ExpectNumber tests it with
// std::isnan, because NaN never compares equal to itself.
constexpr double None = std::numeric_limits<double>::quiet_NaN();

// A NaN expectation requires an empty optional. Any other expectation first asserts that a value
// is present, so *actual is never read from an empty optional.
void ExpectNumber(const std::optional<double>& actual, double expected, const char* text) {
    if (std::isnan(expected)) {
        EXPECT_FALSE(actual.has_value()) << text;
    } else {
        ASSERT_TRUE(actual.has_value()) << text;
        EXPECT_DOUBLE_EQ(*actual, expected) << text;
    }
}

// Loose reading keeps the leading number and drops spaces inside it ("77 11" gives 7711, "987,333"
// stops at the comma). Strict reading allows only surrounding spaces, so any trailing text gives
// no value. Overflow gives infinity, not an empty result.
TEST(RouteNumbers, LooseAndStrictNumbers) {
    struct Row {
        const char* text;
        double loose;
        double strict;
    };
    const Row rows[] = {
        {"77 11", 7711, None},         {"-987x456", -987, None}, {"987,333", 987, None},
        {"8400.", 8400, 8400},         {" .5 ", 0.5, 0.5},       {"-.25", -0.25, -0.25},
        {"1e3", 1000, 1000},           {"2e", 2, None},          {"+7", 7, 7},
        {"abc", None, None},           {"", None, None},         {"-", None, None},
        {"1e999", HUGE_VAL, HUGE_VAL},
    };
    for (const Row& r : rows) {
        ExpectNumber(LooseNumber(r.text), r.loose, r.text);
        ExpectNumber(StrictNumber(r.text), r.strict, r.text);
    }
}

// Rounding is half to even before the range check. 2147483647.5 rounds up to 2147483648 and is out
// of range, while -2147483648.5 rounds to the even -2147483648 and fits.
TEST(RouteNumbers, WholeNumbersRoundHalfToEvenInsideInt32) {
    struct Row {
        double value;
        std::optional<int32_t> expected;
    };
    const Row rows[] = {
        {2.5, 2},
        {3.5, 4},
        {-2.5, -2},
        {-3.5, -4},
        {0.49, 0},
        {2147483647.4, 2147483647},
        {-2147483648.5, -2147483648},
        {2147483647.5, {}},
        {-2147483649.0, {}},
        {HUGE_VAL, {}},
        {None, {}},
    };
    for (const Row& r : rows) EXPECT_EQ(RoundToInt32(r.value), r.expected) << r.value;
}

// Colon parts meet the factors from the right. With chains, "5" is 5 × 20.1168 and "1:5" is
// 1609.344 + 5 × 20.1168, while three parts for two factors give no value. Strict mode rejects
// trailing text; loose mode keeps the leading number.
TEST(RouteNumbers, LengthPartsAreRightAligned) {
    const std::vector<double> chains = {1609.344, 20.1168};
    struct Row {
        const char* text;
        std::vector<double> factors;
        bool strict;
        double metres;
    };
    const Row rows[] = {
        {"5", chains, true, 5 * 20.1168},   {"1:5", chains, true, 1609.344 + 5 * 20.1168},
        {"1:2:5", chains, true, None},      {"250", {1.0}, true, 250},
        {"1:0", {1000.0, 1.0}, true, 1000}, {"1000 .Beacon", {1.0}, true, None},
        {"12 m", {1.0}, false, 12},
    };
    for (const Row& r : rows)
        ExpectNumber(ParseLength(r.text, r.factors, r.strict), r.metres, r.text);
}

// Digits after '.' are read in pairs as minutes and then seconds, and a lone digit counts as tens:
// "10.3" is 10:30 and "10.305" is 10:30:50. More than four digits give no value, and hours may
// pass 24.
TEST(RouteNumbers, TimesOfDay) {
    struct Row {
        const char* text;
        double seconds;
    };
    const Row rows[] = {
        {"10.3", 10 * 3600 + 30 * 60},
        {"10.30", 10 * 3600 + 30 * 60},
        {"10.305", 10 * 3600 + 30 * 60 + 50},
        {"10.3015", 10 * 3600 + 30 * 60 + 15},
        {"25", 25 * 3600},
        {"100.01", 100 * 3600 + 60},
        {"9:30", 9 * 3600 + 30 * 60},
        {"9:30:05", 9 * 3600 + 30 * 60 + 5},
        {"10.30150", None},
        {"10.x", None},
        {"", None},
        {"1:2:3:4", None},
    };
    for (const Row& r : rows) ExpectNumber(ParseTime(r.text), r.seconds, r.text);
}

}  // namespace
}  // namespace ats::route
