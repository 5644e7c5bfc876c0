#include "ps/ps.h"

namespace ats {

void ClearPatternData(PluginState& s) {
    s.StopDistA = 0.0;
    s.StopDistA2 = 0.0;
    s.StopDistB = 0.0;
    s.StopDistB2 = 0.0;
    s.SlowZoneDist = 0.0;
    for (int i = 0; i < LimitSlotCount; ++i) {
        s.LimitDist[i] = 0.0;
        s.LimitSpeed[i] = 0;
    }
    s.SpeedCap1 = 0;
    s.SpeedCap2 = 0;
    s.GradientA = 0;
    s.GradientB = 0;
    s.CodeWindow = 0.0;
    s.Window55 = 0.0;
    s.Window12 = 0.0;
    s.WindowCode = 0;
    s.PsBrake = 0;
}

void PsReset(PluginState& s, const Settings& cfg) {
    ClearPatternData(s);
    s.PsFault = 0;
    const uint8_t powered = cfg.ATSStart != 0 ? 1 : 0;
    s.PsPowered = powered;
    s.PsActive = powered;
    s.PsPowerUpAt = 0;
}

void PsReverseInterlock(PluginState& s, float trainSpeed) {
    // Single precision on purpose: the host's speed is a float and the
    // threshold is compared as one.
    if (static_cast<float>(s.Reverser) * trainSpeed < -7.0f) s.PsBrake = 1;
}

void PsSection(PluginState& s, const Settings& cfg, int32_t now, double frameDistance,
               const int32_t* panel) {
    (void)s;
    (void)cfg;
    (void)now;
    (void)frameDistance;
    (void)panel;
}

void PsStatusUpdate(PluginState& s) {
    if (s.PsPowered) s.PsActive = s.PsFault ? 0 : 1;
}

void PsResetKey(PluginState& s) {
    if (s.BrakeNotch == s.EmergencyNotch && s.Speed == 0.0) s.PsBrake = 0;
}

}  // namespace ats
