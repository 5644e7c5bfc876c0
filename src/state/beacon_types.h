// The beacon types that the Sn reactions and the Ps decoder give a rule of their own.
#pragma once

#include <cstdint>

namespace ats {

// Types with a row in the Sn beacon table (sn_beacons.cpp checks it).
inline constexpr int32_t SnBeaconTypes[] = {0, 1, 9, 12, 50, 55, 60, 61, 65};

// Types with a rule in stage 1 or 3 of the Ps decoder. A beacon of any other
// type passes only its signal stage, which reads Signal 19 and 20 inside a
// 108 window.
inline constexpr int32_t PsBeaconTypes[] = {0, 1, 11, 12, 13, 14, 15, 16, 17, 18, 50, 55, 64, 70};

template <typename List>
constexpr bool ListsBeaconType(const List& list, int32_t type) {
    for (int32_t t : list) {
        if (t == type) return true;
    }
    return false;
}

}  // namespace ats
