// The int32 helpers: arithmetic that wraps as two's complement, and the
// truncating conversion that stays defined for any double.
#include "state/int32_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace ats::test {
namespace {

constexpr int32_t Min = std::numeric_limits<int32_t>::min();
constexpr int32_t Max = std::numeric_limits<int32_t>::max();

// Each row gives the wrapped sum, difference and product. For example, 46341 squared is
// 2147488281, which is 4634 above Max and wraps to Min + 4633 = -2147479015.
TEST(Int32Math, WrapsAsTwosComplement) {
    const struct {
        int32_t a, b;
        int32_t sum, difference, product;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {2, -3, -1, 5, -6},
        {Max, 1, Min, Max - 1, Max},
        {Min, -1, Max, Min + 1, Min},
        {Max, Max, -2, 0, 1},
        {Min, Min, 0, 0, 0},
        {Min, Max, -1, 1, Min},
        {Max, Min, -1, -1, Min},
        {65536, 65536, 131072, 0, 0},
        {46341, 46341, 92682, 0, -2147479015},
        {-1, Min, Max, Max, Min},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WrapAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(WrapSub(c.a, c.b), c.difference) << c.a << " - " << c.b;
        EXPECT_EQ(WrapMul(c.a, c.b), c.product) << c.a << " * " << c.b;
    }
    const struct {
        int32_t a, negated;
    } negations[] = {{0, 0}, {1, -1}, {-1, 1}, {Max, Min + 1}, {Min, Min}};
    for (const auto& n : negations) EXPECT_EQ(WrapNeg(n.a), n.negated) << n.a;
    // Fails to compile unless WrapAdd is constexpr.
    static_assert(WrapAdd(Max, 1) == Min, "usable in constant expressions");
}

// Fractions truncate toward zero, values beyond the int32 range saturate to Max or Min, and NaN of
// either sign maps to 0. For example, -2.5 gives -2 and 2147483647.5 gives Max.
TEST(Int32Math, TruncationIsDefinedForAnyDouble) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int32_t truncated;
    } cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {0.9999, 0},
        {-0.9999, 0},
        {2.5, 2},
        {-2.5, -2},
        {2147483646.9, 2147483646},
        {2147483647.0, Max},
        {2147483647.5, Max},
        {2147483648.0, Max},
        {-2147483647.9, -2147483647},
        {-2147483648.0, Min},
        {-2147483648.5, Min},
        {-2147483649.0, Min},
        {1e300, Max},
        {-1e300, Min},
        {inf, Max},
        {-inf, Min},
        {std::numeric_limits<double>::denorm_min(), 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {-std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TruncToInt32(c.value), c.truncated) << c.value;
}

}  // namespace
}  // namespace ats::test
