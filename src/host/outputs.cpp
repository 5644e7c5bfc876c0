// The output step: the lamp, bar and sound slots of every enabled function.
#include "abi/cab_layout.h"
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
        panel[PanelSlot::SnNormalLamp] = s.ConfirmHeld ? 0 : s.SnLamp;
        // Blink on the clock's 750 ms grid while the Sn brake is latched;
        // truncating division, so a negative clock gives 0 or -1.
        panel[PanelSlot::SnAlarmLamp] = s.SnBrake ? (now % 750) / 375 : s.SnAlarm;
        sound[SoundSlot::SnBellEnd] = s.BellEndSound;
        sound[SoundSlot::SnChimeLowTone] = s.ChimeLowSound;
        sound[SoundSlot::SnChimeHighTone] = s.ChimeHighSound;
        sound[SoundSlot::SnBell] = s.BellSound;
        sound[SoundSlot::SnChime] = s.ChimeSound;
    }
    if (cfg.PsEnabled != 0) {
        panel[PanelSlot::PsInServiceLamp] = s.PsActive;
        panel[PanelSlot::PsPoweredLamp] = s.PsPowered;
        panel[PanelSlot::PsPatternLamp] = s.PsPattern;
        panel[PanelSlot::PsApproachLamp] = s.PsApproach;
        panel[PanelSlot::PsBrakeLamp] = s.PsBrake;
        panel[PanelSlot::PsFaultLamp] = s.PsFault;
        sound[SoundSlot::PsPatternSound] = s.PsPatternSound;
        sound[SoundSlot::PsApproachSound] = s.PsApproachSound;
        sound[SoundSlot::PsPatternClearedSound] = s.PsClearSound;
        sound[SoundSlot::PsBrakeSound] = s.PsBrakeSound;
    }
    if (cfg.EBEnabled != 0) {
        sound[SoundSlot::EbBuzzer] = s.EbBuzzer;
        panel[PanelSlot::EbLamp] = s.EbLamp;
    }
    if (cfg.PsEnabled != 0) {
        if (s.PsActive) {
            panel[PanelSlot::SpeedBar] = BarValue(cfg, s.Speed);
            panel[PanelSlot::PatternBar] = BarValue(cfg, s.PatternSpeed);
        } else {
            panel[PanelSlot::SpeedBar] = 0;
            panel[PanelSlot::PatternBar] = cfg.BarFullNumber;
        }
    }
}

}  // namespace ats
