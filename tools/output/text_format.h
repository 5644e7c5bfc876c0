// Number formats shared by the runner's outputs.
#pragma once

#include <cstdio>
#include <string>

namespace ats::run {

// `v` with `decimals` decimals, as printf's "%.*f".
inline std::string Fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// `v` with at most `decimals` decimals, trailing zeros dropped: "45", "45.01".
inline std::string Trimmed(double v, int decimals) {
    std::string text = Fixed(v, decimals);
    if (text.find('.') == std::string::npos) return text;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

}  // namespace ats::run
