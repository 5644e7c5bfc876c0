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

}  // namespace ats::run
