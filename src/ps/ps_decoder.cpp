// The Ps beacon decoder. Each beacon runs three stages: a rule by type (0, 1
// and 11 to 18), the signal rules (19, 20) for every beacon, and a rule by
// type (50, 55, 64, 70). Every condition reads the state as the earlier
// stages of the same beacon left it, so the code distance d is recomputed
// where it is used, never cached.
#include "ps/ps.h"

namespace ats {

namespace {

constexpr int32_t CodeLimits = 90;    // speed-limit codes and the fault switch
constexpr int32_t CodeSetB = 95;      // stop and clear beacons act on set B
constexpr int32_t CodeStation = 108;  // second stage, gradients, speed caps

// ---- Code window terms ----

bool WindowOpenWithCode(const PluginState& s, int32_t code) {
    return CodeWindowOpen(s) && s.WindowCode == code;
}

bool SetBSelected(const PluginState& s) { return WindowOpenWithCode(s, CodeSetB); }

bool WithinMetres(double d, double above, double upTo) { return d > above && d <= upTo; }

void OpenCodeWindow(PluginState& s, int32_t code) {
    s.CodeWindow = PsWindowLength;
    s.WindowCode = code;
}

// ---- Shared rules ----

void ClearSelectedSet(PluginState& s) {
    if (SetBSelected(s)) {
        s.StopDistB = 0.0;
        s.StopDistB2 = 0.0;
        s.GradientB = 0;
    } else {
        s.StopDistA = 0.0;
        s.StopDistA2 = 0.0;
        s.GradientA = 0;
    }
}

void StopBeaconRule(PluginState& s) {
    if (WindowOpenWithCode(s, CodeStation)) {
        s.StopDistA2 = 100.0;
    } else if (WindowOpenWithCode(s, CodeSetB)) {
        s.StopDistB = 655.0;
    } else {
        s.StopDistA = 655.0;
    }
}

// The pair rule for a beacon of Type 12, 50 or 55: `own` is its pair window,
// `otherA` and `otherB` the two other pair windows.
void PairRule(PluginState& s, int32_t type, int32_t signal, double& own, double otherA,
              double otherB) {
    // Type 12 counts its window as open at exactly 25 m, so two of them in
    // one frame complete a pair; Types 50 and 55 do not.
    const bool ownOpen = type == 12 ? own > 0.0 : (own > 0.0 && own < PsWindowLength);
    const bool stopSet = s.StopDistA != 0.0 || s.StopDistB != 0.0;
    const bool signalFits = type == 50 || signal == 0;
    if (ownOpen && stopSet && signalFits) {
        if (s.UseSetB && s.StopDistB != 0.0) {
            s.StopDistB2 = StopDistanceForGradient(s.GradientB);
        } else if (s.StopDistA != 0.0) {
            s.StopDistA2 = StopDistanceForGradient(s.GradientA);
        }
        return;
    }
    if (otherA == 0.0 && otherB == 0.0) {
        own = PsWindowLength;
        s.UseSetB = SetBSelected(s) ? 1 : 0;
    }
}

// ---- Stage 1: by type ----

// Gradient from a beacon of magnitude 0 or 1, by its distance from the code
// beacon.
int32_t GradientByDistance(double d) {
    if (d < 3.0) return 15;
    if (d < 5.0) return 25;
    if (d < 7.5) return 35;
    return 0;
}

void SetGradientForCode(PluginState& s, int32_t gradient) {
    if (s.WindowCode == CodeStation) {
        s.GradientA = gradient;
    } else if (s.WindowCode == CodeSetB) {
        s.GradientB = gradient;
    }
}

// Type 0. No open window is needed: d alone is compared.
void GradientBeacon(PluginState& s, int32_t signal, int32_t parameter) {
    const int32_t magnitude = GradientMagnitude(parameter);
    const double d = CodeDistance(s);
    if (magnitude >= 2) {
        if (d > 7.5) SetGradientForCode(s, magnitude);
    } else if (magnitude == 0 || magnitude == 1) {
        SetGradientForCode(s, GradientByDistance(d));
    }
    if (signal != 0) s.SpeedCap1 = 0;
}

// Type 1.
void SlowZoneBeacon(PluginState& s, int32_t signal) {
    if (signal == 0) {
        if (s.StopDistA != 0.0 || s.StopDistA2 != 0.0) s.SlowZoneDist = 80.0;
    } else {
        ClearSelectedSet(s);
        s.SpeedCap1 = 0;
    }
}

// Type 11.
void StopBeacon(PluginState& s, int32_t signal) {
    if (signal == 0) StopBeaconRule(s);
}

// Type 12.
void PairBeacon12(PluginState& s, int32_t signal) {
    PairRule(s, 12, signal, s.Window12, s.Window55, s.Window50);
}

// Type 13: clears the selected set, leaves SpeedCap1.
void ClearBeacon(PluginState& s, int32_t signal) {
    if (signal != 0) ClearSelectedSet(s);
}

// Type 14: opens the window only once a frame has moved it below 0.
void CodeBeacon(PluginState& s, int32_t parameter) {
    const bool known = parameter == CodeLimits || parameter == CodeSetB || parameter == CodeStation;
    if (known && s.CodeWindow < 0.0) OpenCodeWindow(s, parameter);
}

// Types 15 to 18: a direct speed for pairs 0 to 3.
void LimitBeacon(PluginState& s, int32_t type, int32_t parameter) {
    if (WindowOpenWithCode(s, CodeLimits)) ApplyLimitCode(s, type - 15, parameter);
}

void StageByType(PluginState& s, int32_t type, int32_t signal, int32_t parameter) {
    switch (type) {
        case 0:
            GradientBeacon(s, signal, parameter);
            break;
        case 1:
            SlowZoneBeacon(s, signal);
            break;
        case 11:
            StopBeacon(s, signal);
            break;
        case 12:
            PairBeacon12(s, signal);
            break;
        case 13:
            ClearBeacon(s, signal);
            break;
        case 14:
            CodeBeacon(s, parameter);
            break;
        case 15:
        case 16:
        case 17:
        case 18:
            LimitBeacon(s, type, parameter);
            break;
        default:
            break;
    }
}

// ---- Stage 2: by signal, for every beacon, inside a 108 code ----

// Signal 19.
void SpeedCapSignal(PluginState& s, int32_t parameter) {
    const double d = CodeDistance(s);
    if (WithinMetres(d, 0.0, 6.0) && parameter != 0) {
        s.SpeedCap1 = parameter;
    } else if (WithinMetres(d, 0.0, 3.0)) {
        s.SpeedCap1 = 50;
    } else if (WithinMetres(d, 3.0, 6.0)) {
        s.SpeedCap1 = 30;
    }
}

// Signal 20.
void SecondCapSignal(PluginState& s) {
    if (WithinMetres(CodeDistance(s), 0.0, 3.0)) s.SpeedCap2 = 25;
}

void StageBySignal(PluginState& s, int32_t signal, int32_t parameter) {
    if (s.WindowCode != CodeStation) return;
    switch (signal) {
        case 19:
            SpeedCapSignal(s, parameter);
            break;
        case 20:
            SecondCapSignal(s);
            break;
        default:
            break;
    }
}

// ---- Stage 3: by type ----

// Type 50: the fault switch inside a 90 code, the pair rule, then always a
// fresh 108 window.
void PairAndCodeBeacon50(PluginState& s, int32_t signal, int32_t parameter) {
    if (parameter != 0 && signal != 0) return;
    if (s.WindowCode == CodeLimits) {
        if (s.CodeWindow > 0.0 && s.CodeWindow < 3.0) {
            s.PsFault = 1;
        } else if (s.CodeWindow > 3.0 && s.CodeWindow < 6.0) {
            s.PsFault = 0;
        }
    }
    PairRule(s, 50, signal, s.Window50, s.Window55, s.Window12);
    OpenCodeWindow(s, CodeStation);
}

// Type 55.
void PairBeacon55(PluginState& s, int32_t signal) {
    PairRule(s, 55, signal, s.Window55, s.Window12, s.Window50);
}

// Type 64: only a value strictly between 0 and the setting lowers the
// maximum speed; any other restores the setting.
void MaxSpeedBeacon(PluginState& s, const Settings& cfg, int32_t parameter) {
    s.MaxSpeed = (parameter > 0 && parameter < cfg.PsMaxspeed) ? parameter : cfg.PsMaxspeed;
}

// A coded beacon inside a 90 window: its distance from the code beacon
// chooses the speed of its pair.
void CodedLimit(PluginState& s, int32_t pair) {
    ApplyLimitCode(s, pair, LookupDistanceLimit(s, CodeDistance(s), pair));
}

// Type 70, Parameter 95.
void Coded95(PluginState& s) {
    if (WindowOpenWithCode(s, CodeLimits)) {
        CodedLimit(s, 0);
    } else {
        OpenCodeWindow(s, CodeSetB);
    }
}

// Type 70, Parameter 85.
void Coded85(PluginState& s) {
    if (WindowOpenWithCode(s, CodeLimits)) {
        CodedLimit(s, 1);
    } else if (s.WindowCode == CodeStation && WithinMetres(CodeDistance(s), 0.0, 3.0)) {
        s.SpeedCap2 = 25;
    }
}

// Type 70, Parameter 80.
void Coded80(PluginState& s, int32_t signal) {
    if (WindowOpenWithCode(s, CodeLimits)) {
        CodedLimit(s, 2);
    } else if (signal == 0) {
        StopBeaconRule(s);
    }
}

// Type 70, Parameter 90.
void Coded90(PluginState& s) {
    if (WindowOpenWithCode(s, CodeLimits)) {
        CodedLimit(s, 3);
    } else if (s.WindowCode == CodeStation && WithinMetres(CodeDistance(s), 0.0, 3.0)) {
        s.SpeedCap1 = 50;
    } else if (s.WindowCode == CodeStation && WithinMetres(CodeDistance(s), 3.0, 6.0)) {
        s.SpeedCap1 = 30;
    } else {
        OpenCodeWindow(s, CodeLimits);
    }
}

// Type 70, Parameter 103.
void Coded103(PluginState& s, int32_t signal) {
    if (signal != 0) {
        ClearSelectedSet(s);
        s.SpeedCap1 = 0;
    }
}

// Type 70.
void CodedBeacon(PluginState& s, int32_t signal, int32_t parameter) {
    switch (parameter) {
        case 95:
            Coded95(s);
            break;
        case 85:
            Coded85(s);
            break;
        case 80:
            Coded80(s, signal);
            break;
        case 90:
            Coded90(s);
            break;
        case 103:
            Coded103(s, signal);
            break;
        default:
            break;
    }
}

void StageAfterSignal(PluginState& s, const Settings& cfg, int32_t type, int32_t signal,
                      int32_t parameter) {
    switch (type) {
        case 50:
            PairAndCodeBeacon50(s, signal, parameter);
            break;
        case 55:
            PairBeacon55(s, signal);
            break;
        case 64:
            MaxSpeedBeacon(s, cfg, parameter);
            break;
        case 70:
            CodedBeacon(s, signal, parameter);
            break;
        default:
            break;
    }
}

}  // namespace

double StopDistanceForGradient(int32_t gradient) {
    switch (gradient) {
        case 35:
            return 765.0;
        case 25:
            return 560.0;
        case 15:
            return 455.0;
        default:
            return 390.0;
    }
}

void DecodePsBeacon(PluginState& s, const Settings& cfg, int32_t type, int32_t signal,
                    int32_t parameter) {
    StageByType(s, type, signal, parameter);
    StageBySignal(s, signal, parameter);
    StageAfterSignal(s, cfg, type, signal, parameter);
}

}  // namespace ats
