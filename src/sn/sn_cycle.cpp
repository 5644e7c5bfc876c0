#include "sn/sn.h"

namespace ats {

void SnInitialize(PluginState& s, const Settings& cfg) {
    s.SnBrake = 0;
    s.SnChime = 0;
    s.SnAlarm = 0;
    s.SnAlarmStart = 0;
    s.SnTimer12 = 0;
    s.SnTimer50 = 0;
    s.SnTimer55 = 0;
    s.SnMark60 = 0;
    s.SnDeadline65 = 0;
    s.ChimeNextToggle = 0;
    s.ChimePhase = 0;
    s.ChimeHighSound = SoundContinue;
    s.ChimeLowSound = SoundContinue;
    s.ChimeSound = SoundStop;
    const uint8_t powered = cfg.ATSStart != 0 ? 1 : 0;
    s.SnPowered = powered;
    s.SnLamp = powered;
}

void SnSection(PluginState& s, const Settings& cfg, int32_t now, const int32_t* panel) {
    (void)s;
    (void)cfg;
    (void)now;
    (void)panel;
}

void SnKeyConfirm(PluginState& s) {
    if (s.SnAlarmStart > 0 && s.BrakeNotch >= s.ConfirmNotch && !s.SnBrake) {
        s.SnChime = 1;
        s.SnLamp = 1;
        s.SnAlarmStart = 0;
        s.SnAlarm = 0;
    }
    s.ConfirmHeld = 1;
}

void SnKeyChimeStop(PluginState& s) {
    if (s.SnChime) {
        s.SnChime = 0;
        s.SnLamp = 1;
        s.SnAlarmStart = 0;
        s.SnAlarm = 0;
    }
}

void SnResetKey(PluginState& s) {
    if (s.BrakeNotch != s.EmergencyNotch || s.Speed != 0.0) return;
    if (s.SnBrake) {
        s.SnAlarmStart = 0;
        s.SnAlarm = 0;
        s.SnBrake = 0;
        s.SnChime = 1;
        s.SnLamp = 1;
    }
}

}  // namespace ats
