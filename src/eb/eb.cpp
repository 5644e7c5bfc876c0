#include "eb/eb.h"

namespace ats {

namespace {

void RestartCount(PluginState& s) {
    s.EbLamp = 0;
    s.EbElapsed = 0;
    s.EbBuzzer = SoundStop;
}

}  // namespace

void EbInitialize(PluginState& s, const Settings& cfg) {
    s.EbTripped = 0;
    RestartCount(s);
    s.EbPowered = cfg.ATSStart != 0 ? 1 : 0;
}

void EbSection(PluginState& s) { (void)s; }

void EbDriverAction(PluginState& s, const Settings& cfg) {
    if (cfg.EBEnabled != 0 && !s.EbTripped) RestartCount(s);
}

void EbResetKey(PluginState& s) {
    if (s.BrakeNotch != s.EmergencyNotch || s.Speed != 0.0) return;
    s.EbPowered = 1;
    s.EbTripped = 0;
    RestartCount(s);
}

}  // namespace ats
