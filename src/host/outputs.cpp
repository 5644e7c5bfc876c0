#include "host/plugin.h"
#include "state/int32_math.h"

namespace ats {

int32_t BarValue(const Settings& cfg, double speed) {
    if (cfg.BarFullGauge > speed) {
        // Multiply before dividing, in double; truncate toward zero.
        return TruncToInt32(static_cast<double>(cfg.BarFullNumber) * speed / cfg.BarFullGauge);
    }
    return cfg.BarFullNumber;
}

void WriteOutputs(const PluginState& s, const Settings& cfg, int32_t now, int32_t* panel,
                  int32_t* sound) {
    if (cfg.SnEnabled != 0) {
        panel[0] = s.ConfirmHeld ? 0 : s.SnLamp;
        // Blink on the clock's 750 ms grid while the Sn brake is latched;
        // truncating division, so a negative clock gives 0 or -1.
        panel[1] = s.SnBrake ? (now % 750) / 375 : s.SnAlarm;
        sound[20] = s.BellEndSound;
        sound[21] = s.ChimeLowSound;
        sound[22] = s.ChimeHighSound;
        sound[0] = s.BellSound;
        sound[1] = s.ChimeSound;
    }
    if (cfg.PsEnabled != 0) {
        panel[11] = s.PsActive;
        panel[12] = s.PsPowered;
        panel[13] = s.PsPattern;
        panel[14] = s.PsApproach;
        panel[15] = s.PsBrake;
        panel[16] = s.PsFault;
        sound[10] = s.PsPatternSound;
        sound[11] = s.PsApproachSound;
        sound[12] = s.PsClearSound;
        sound[13] = s.PsBrakeSound;
    }
    if (cfg.EBEnabled != 0) {
        sound[3] = s.EbBuzzer;
        panel[10] = s.EbLamp;
    }
    if (cfg.PsEnabled != 0) {
        if (s.PsActive) {
            panel[18] = BarValue(cfg, s.Speed);
            panel[19] = BarValue(cfg, s.PatternSpeed);
        } else {
            panel[18] = 0;
            panel[19] = cfg.BarFullNumber;
        }
    }
}

}  // namespace ats
