// Integer helpers that keep every int32 computation defined for any input.
//
// The host's clock and the beacon parameters are arbitrary int32 values, and
// the plug-in's arithmetic on them wraps as 32-bit two's complement. Signed
// overflow is undefined in C++, so each wrapping operation goes through
// uint32_t, where it is defined, and converts back (modular since C++20).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ats {

constexpr int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

constexpr int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

constexpr int32_t WrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

constexpr int32_t WrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

// Truncates toward zero like a plain cast, but stays defined where a cast is
// not: NaN gives 0 and values beyond the int32 range saturate.
inline int32_t TruncToInt32(double v) {
#if defined(__SSE2__)
    // The SSE2 conversion gives INT32_MIN for NaN and for every value out of
    // range, and truncates every other: only INT32_MIN needs another look.
    const int32_t r = _mm_cvttsd_si32(_mm_set_sd(v));
    if (r != std::numeric_limits<int32_t>::min()) return r;
#endif
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace ats
