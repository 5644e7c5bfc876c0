// Ps speed-limit codes: the limit slots loaded and lifted by coded beacons.
#include "ps/ps.h"

namespace ats {

namespace {

constexpr double LoadedLimitDistance = 555.0;
// A first slot above this distance was loaded less than 5 m ago and is
// overwritten by the next load of its pair.
constexpr double RecentLoadDistance = 550.0;

// Column of DistanceLimitTable for a coded beacon `distance` metres beyond
// its code beacon, or -1 when it lies too close (3 m or less). Every band is
// open on its lower side.
int DistanceColumn(double distance) {
    if (distance > 21.0) return 0;
    if (distance > 17.0) return 1;
    if (distance > 13.5) return 2;
    if (distance > 10.5) return 3;
    if (distance > 8.0) return 4;
    if (distance > 5.5) return 5;
    if (distance > 3.0) return 6;
    return -1;
}

void SetSlot(PluginState& s, int slot, double distance, int32_t speed) {
    s.LimitDist[slot] = distance;
    s.LimitSpeed[slot] = speed;
}

void LoadLimit(PluginState& s, int first, int32_t speed) {
    const double d = s.LimitDist[first];
    const int slot = (d == 0.0 || d > RecentLoadDistance) ? first : first + 1;
    SetSlot(s, slot, LoadedLimitDistance, speed);
}

// Frees the nearer slot of the pair (the second one on a tie), or the only
// slot in use.
void CancelLimit(PluginState& s, int first) {
    const int second = first + 1;
    int slot;
    if (s.LimitDist[second] == 0.0) {
        slot = first;
    } else if (!(s.LimitDist[second] > s.LimitDist[first])) {
        slot = second;
    } else if (s.LimitDist[first] == 0.0) {
        slot = second;
    } else {
        slot = first;
    }
    SetSlot(s, slot, 0.0, 0);
}

}  // namespace

int32_t LookupDistanceLimit(const PluginState& s, double distance, int32_t row) {
    if (!s.PsActive) return 0;
    const int column = DistanceColumn(distance);
    return column < 0 ? 0 : DistanceLimitTable[row][column];
}

void ApplyLimitCode(PluginState& s, int32_t pair, int32_t speed) {
    const int first = 2 * pair;
    if (speed != 0) {
        LoadLimit(s, first, speed);
    } else {
        CancelLimit(s, first);
    }
}

}  // namespace ats
