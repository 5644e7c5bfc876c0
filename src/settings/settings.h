// Settings: the tunable values of the plug-in, with their defaults.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/cab_layout.h"

namespace ats {

// Longest path the settings code keeps, terminator included.
inline constexpr std::size_t SettingsPathCapacity = 4096;

struct Settings {
    int32_t SnEnabled = 1;     // Sn alarm on
    int32_t PsEnabled = 1;     // Ps pattern supervision on
    int32_t EBEnabled = 0;     // EB vigilance device on
    int32_t PsMaxspeed = 120;  // km/h
    int32_t Speedmeter = 65;   // km/h, floor of the first-stage stop patterns
    // 8-byte aligned on every target (32-bit x86 Linux aligns a double
    // member to 4 only): the settings file stores them untorn.
    alignas(8) double Psdecelerate = 2.6;    // km/h per s
    alignas(8) double BarFullGauge = 140.0;  // km/h that fills a bar
    int32_t BarFullNumber = 60;              // value of a full bar
    int32_t SnSpeedTimer = 550;              // ms
    int32_t DIR = 0;                         // cut traction while the doors are open
    int32_t Margin = 10;                     // m
    int32_t ATSStart = 1;                    // functions start powered at Initialize
    int32_t PPrimary = 1;                    // factor of the 1000 km/h other-system lift
    char Version[16] = "ver.3.00";

    char DefaultSettingsPath[16] = "./ATS.ini";
    char CurrentSettingsPath[SettingsPathCapacity] = {};
};

// Sets every field to its default.
void ApplyDefaults(Settings& settings);

// Whether the settings switch the function on: its slots are written only then.
inline bool FunctionEnabled(const Settings& cfg, CabFunction function) {
    switch (function) {
        case CabFunction::Sn:
            return cfg.SnEnabled != 0;
        case CabFunction::Ps:
            return cfg.PsEnabled != 0;
        case CabFunction::Eb:
            return cfg.EBEnabled != 0;
    }
    return false;
}

}  // namespace ats
