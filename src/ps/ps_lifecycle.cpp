// Ps life cycle: reset, power-up timer and power-up, shut-down, status, reverse-running interlock.
#include "ps/ps.h"
#include "state/int32_math.h"
#include "state/reset_key.h"

namespace ats {

namespace {

// Panel slot 6 holds exactly 1, or slot 53 anything but 0: the function is
// shut down (slot 6 also keeps the timer from being armed).
bool PanelHoldsShutDown(const int32_t* panel) {
    return panel[PanelSlot::ShutDown] == 1 || panel[PanelSlot::ShutDownAny] != 0;
}

void ArmPowerUpTimer(PluginState& s, int32_t now, const int32_t* panel) {
    // Armed whether or not the function is powered already; a powered
    // function just lets it expire.
    if (s.BrakeNotch < s.EmergencyNotch && panel[PanelSlot::ShutDown] != 1) {
        StartPsPowerUpTimer(s, now);
    }
}

void PowerUpOnExpiry(PluginState& s, int32_t now) {
    // The handle is not looked at again: once armed, the timer powers up.
    if (s.PsPowerUpAt == 0 || !(s.PsPowerUpAt < now)) return;
    if (!s.PsPowered) {
        ClearPatternData(s);
        s.PsActive = 1;
        s.PsFault = 0;
        s.PsPowered = 1;
    }
    s.PsPowerUpAt = 0;
}

void ShutDown(PluginState& s) {
    ClearPatternData(s);
    s.PsPowered = 0;
    s.PsActive = 0;
    s.PsFault = 0;
    s.PsPowerUpAt = 0;
}

}  // namespace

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
    if (RunsAgainstReverser(s, trainSpeed)) s.PsBrake = 1;
}

void PsSection(PluginState& s, const Settings& cfg, int32_t now, double frameDistance,
               const int32_t* panel) {
    s.OtherSystemFlag =
        (panel[PanelSlot::OtherSystem] != 0 && panel[PanelSlot::OtherSystemCancel] == 0) ? 1 : 0;
    ArmPowerUpTimer(s, now, panel);
    PowerUpOnExpiry(s, now);
    // The evaluation runs powered or not, and on the state as it stands
    // before a shut-down of this frame.
    EvaluatePsPatterns(s, cfg, frameDistance);
    if (PanelHoldsShutDown(panel)) ShutDown(s);
}

void PsStatusUpdate(PluginState& s) {
    if (s.PsPowered) s.PsActive = s.PsFault ? 0 : 1;
}

void PsResetKey(PluginState& s) {
    if (ResetKeyRefusal(s) == ResetRefusal::None) s.PsBrake = 0;
}

}  // namespace ats
