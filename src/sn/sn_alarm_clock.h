// The Sn alarm clock: every write and every overdue test of SnAlarmStart goes
// through these helpers, so its packing and its low-clock guard live in one
// place.
//
// SnAlarmStart packs three states into one int32: above 0 the clock time at
// which the running alarm started, below 0 the negated end of a running
// self-test, 0 neither. An alarm brakes in the first frame whose clock is
// later than its start plus 5000 ms; an immediate alarm is written as started
// 5000 ms before the latest frame, so it brakes in the next later frame.
//
// Low-clock guard. A start that is not above 0 cannot be stored: a plain
// alarm raised at a clock of 0 or below, or an immediate alarm raised at a
// clock of 5000 or below, would read as no alarm or as a self-test, and the
// driver would never be braked. Such an alarm is stored as the smallest
// alarm start, 1, so that it rings, can be confirmed and is cleared like any
// other, and its true brake time (raised clock + 5000, or the raised clock
// for an immediate alarm; no overflow, as that clock is at most 5000) goes to
// SnAlarmDue with SnAlarmEarly set. The frame cycle then brakes it in the
// first frame whose clock is above SnAlarmDue, exactly when the alarm would
// have braked had its start been storable. Above those clocks the guard
// never engages, and the fields hold what they always held.
#pragma once

#include <cstdint>

#include "state/int32_math.h"
#include "state/plugin_state.h"

namespace ats {

inline constexpr int32_t SnConfirmWindowMs = 5000;

// Clears the alarm clock (no alarm, no self-test).
inline void ClearSnAlarmClock(PluginState& s) {
    s.SnAlarmStart = 0;
    s.SnAlarmEarly = 0;
    s.SnAlarmDue = 0;
}

// Starts the alarm raised at `clock`: the driver has 5000 ms to confirm, or
// none at all when `immediate` is set.
inline void StartSnAlarm(PluginState& s, int32_t clock, bool immediate) {
    const int32_t lowest = immediate ? SnConfirmWindowMs : 0;
    if (clock > lowest) {
        s.SnAlarmStart = immediate ? WrapSub(clock, SnConfirmWindowMs) : clock;
        s.SnAlarmEarly = 0;
        s.SnAlarmDue = 0;
        return;
    }
    s.SnAlarmStart = 1;
    s.SnAlarmEarly = 1;
    s.SnAlarmDue = immediate ? clock : clock + SnConfirmWindowMs;
}

// True when the clock holds an immediate alarm raised at `clock`, as
// StartSnAlarm writes one.
inline bool SnAlarmImmediate(const PluginState& s, int32_t clock) {
    return s.SnAlarmEarly ? s.SnAlarmDue == clock
                          : s.SnAlarmStart == WrapSub(clock, SnConfirmWindowMs);
}

// Starts the power-up self-test, which ends once the clock passes now + 1000.
inline void StartSnSelfTest(PluginState& s, int32_t now) {
    s.SnAlarmStart = WrapNeg(WrapAdd(now, 1000));
    s.SnAlarmEarly = 0;
    s.SnAlarmDue = 0;
}

// True while a self-test runs whose end the clock `now` has passed.
inline bool SnSelfTestOver(const PluginState& s, int32_t now) {
    return s.SnAlarmStart < 0 && WrapNeg(s.SnAlarmStart) < now;
}

// True when a running alarm has gone unconfirmed for longer than 5000 ms at
// the clock `now`.
inline bool SnAlarmOverdue(const PluginState& s, int32_t now) {
    if (s.SnAlarmStart <= 0) return false;
    if (s.SnAlarmStart < WrapSub(now, SnConfirmWindowMs)) return true;
    return s.SnAlarmEarly != 0 && now > s.SnAlarmDue;
}

}  // namespace ats
