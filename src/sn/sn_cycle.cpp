// Sn alarm cycle: power-up and self-test, bell, brake, confirmation, chime, shut-down.
#include "ps/ps.h"
#include "sn/sn.h"
#include "sn/sn_alarm_clock.h"
#include "state/int32_math.h"
#include "state/reset_key.h"

namespace ats {

namespace {

constexpr int32_t ChimeToneMs = 250;

// Power-up as the brake handle leaves the emergency position, and the start
// of the Ps power-up timer under the same handle and panel conditions.
void PowerUp(PluginState& s, int32_t now, const int32_t* panel) {
    if (s.BrakeNotch >= s.EmergencyNotch || panel[PanelSlot::ShutDown] == 1 ||
        panel[PanelSlot::ShutDownAny] != 0) {
        return;
    }
    if (!s.SnPowered) {
        s.SnPowered = 1;
        s.SnAlarm = 1;
        s.SnChime = 0;
        // An alarm that is already running keeps ringing instead.
        if (s.SnAlarmStart == 0) StartSnSelfTest(s, now);
    }
    StartPsPowerUpTimer(s, now);
}

void EndSelfTest(PluginState& s, int32_t now) {
    if (!SnSelfTestOver(s, now)) return;
    s.SnAlarm = 0;
    ClearSnAlarmClock(s);
    s.SnChime = 1;
    s.SnLamp = 1;
}

// Exactly one of brake, alarm, bell held or idle.
void BellAndBrake(PluginState& s, int32_t now) {
    int32_t bell = SoundLoop;
    if (SnAlarmOverdue(s, now) || s.EbTripped) {
        s.SnAlarm = 1;
        s.SnBrake = 1;
        s.SnChime = 0;
        s.SnLamp = 0;
        ClearSnAlarmClock(s);
    } else if (s.SnAlarmStart > 0) {
        s.SnAlarm = 1;
        s.SnChime = 0;
        s.SnLamp = 0;
    } else if (s.SnAlarm) {
        // Self-test or braked: the bell keeps ringing.
    } else {
        // The end sound plays once, in the first idle frame after the bell.
        s.BellEndSound = s.BellSound == SoundLoop ? SoundPlayOnce : SoundContinue;
        bell = SoundStop;
    }
    s.BellSound = bell;
}

// The chime alternates high and low tones on a 250 ms grid counted from its
// first frame, at most one tone per frame, so long frames fall behind the
// grid and catch up one tone per frame.
void Chime(PluginState& s, int32_t now) {
    if (!s.SnChime) {
        s.ChimeSound = SoundStop;
        s.ChimeHighSound = SoundContinue;
        s.ChimeLowSound = SoundContinue;
        s.ChimeNextToggle = 0;
        s.ChimePhase = 0;
        return;
    }
    s.ChimeSound = SoundLoop;
    if (s.ChimeNextToggle == 0) {
        s.ChimeNextToggle = now;
    } else if (s.ChimeNextToggle < now) {
        s.ChimeNextToggle = WrapAdd(s.ChimeNextToggle, ChimeToneMs);
        if (s.ChimePhase == 0) {
            s.ChimeHighSound = SoundPlayOnce;
            s.ChimePhase = 1;
        } else {
            s.ChimeLowSound = SoundPlayOnce;
            s.ChimePhase = 0;
        }
    } else {
        s.ChimeHighSound = SoundContinue;
        s.ChimeLowSound = SoundContinue;
    }
}

// Clears the alarm, brake and chime, the alarm clock and the beacon timers,
// and silences the chime; Initialize and the shut-down share this. The bell
// fields and the key state are left alone.
void ClearSnCycle(PluginState& s) {
    s.SnBrake = 0;
    s.SnChime = 0;
    s.SnAlarm = 0;
    ClearSnAlarmClock(s);
    s.SnTimer12 = 0;
    s.SnTimer50 = 0;
    s.SnTimer55 = 0;
    s.SnMark60 = 0;
    s.SnDeadline65 = 0;
    s.ChimeNextToggle = 0;
    s.ChimePhase = 0;
    s.ChimeSound = SoundStop;
    s.ChimeHighSound = SoundContinue;
    s.ChimeLowSound = SoundContinue;
}

// The panel inputs switch the function off; the bell fields and the key
// state are left alone, so the bell stops with its end sound next frame.
void ShutDown(PluginState& s, const int32_t* panel) {
    if (panel[PanelSlot::ShutDown] != 1 && panel[PanelSlot::ShutDownAny] == 0) return;
    ClearSnCycle(s);
    s.SnPowered = 0;
    s.SnLamp = 0;
}

}  // namespace

void SnInitialize(PluginState& s, const Settings& cfg) {
    ClearSnCycle(s);
    const uint8_t powered = cfg.ATSStart != 0 ? 1 : 0;
    s.SnPowered = powered;
    s.SnLamp = powered;
}

void SnSection(PluginState& s, const Settings& /*cfg*/, int32_t now, const int32_t* panel) {
    PowerUp(s, now, panel);
    EndSelfTest(s, now);
    BellAndBrake(s, now);
    Chime(s, now);
    ShutDown(s, panel);
}

void SnKeyConfirm(PluginState& s) {
    if (s.SnAlarmStart > 0 && s.BrakeNotch >= s.ConfirmNotch && !s.SnBrake) {
        s.SnChime = 1;
        s.SnLamp = 1;
        ClearSnAlarmClock(s);
        s.SnAlarm = 0;
    }
    s.ConfirmHeld = 1;
}

void SnKeyChimeStop(PluginState& s) {
    if (s.SnChime) {
        s.SnChime = 0;
        s.SnLamp = 1;
        ClearSnAlarmClock(s);
        s.SnAlarm = 0;
    }
}

void SnResetKey(PluginState& s) {
    if (ResetKeyRefusal(s) != ResetRefusal::None) return;
    if (s.SnBrake) {
        ClearSnAlarmClock(s);
        s.SnAlarm = 0;
        s.SnBrake = 0;
        s.SnChime = 1;
        s.SnLamp = 1;
    }
}

}  // namespace ats
