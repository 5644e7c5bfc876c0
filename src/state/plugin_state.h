// PluginState: the one record that holds everything the plug-in remembers
// between calls. A value-initialised PluginState{} is the state at library
// load, so a test builds a fresh one per case; only the exported entry points
// touch the process-wide instance.
#pragma once

#include <cstdint>

#include "abi/cab_layout.h"

namespace ats {

inline constexpr int LimitSlotCount = 8;

struct PluginState {
    // ---- Frame inputs: what the host has reported. ----
    int32_t LastTime = 0;    // ms, clock of the latest frame
    int32_t FrameDelta = 0;  // ms, clock advance of the latest frame (wraps)
    double Speed = 0.0;      // km/h, absolute speed of the latest frame
    uint8_t DoorsClosed = 0;
    int32_t BrakeNotch = 0;
    int32_t PowerNotch = 0;
    int32_t Reverser = 0;
    int32_t EmergencyNotch = 0;  // service brake positions + 1
    int32_t ConfirmNotch = 0;

    // ---- Sn alarm. ----
    uint8_t SnPowered = 0;
    uint8_t SnAlarm = 0;  // bell and alarm lamp
    uint8_t SnBrake = 0;  // Sn emergency brake latched
    uint8_t SnChime = 0;
    uint8_t SnLamp = 0;        // normal lamp
    uint8_t ConfirmHeld = 0;   // key 0 held down
    int32_t SnAlarmStart = 0;  // >0 alarm start, <0 self-test end (negated), 0 idle
    int32_t SnTimer12 = 0;
    int32_t SnTimer50 = 0;
    int32_t SnTimer55 = 0;
    int32_t SnMark60 = 0;
    int32_t SnDeadline65 = 0;
    int32_t BellSound = 0;
    int32_t ChimeSound = 0;
    int32_t ChimeHighSound = 0;
    int32_t ChimeLowSound = 0;
    int32_t ChimeNextToggle = 0;  // 0: chime grid not started
    int32_t BellEndSound = 0;
    uint8_t ChimePhase = 0;  // 0: next tone high, 1: next tone low
    // An alarm raised while the clock is too low for SnAlarmStart to hold its
    // start (sn/sn_alarm_clock.h): SnAlarmStart then holds 1, and the brake
    // latches in the first frame whose clock is above SnAlarmDue.
    uint8_t SnAlarmEarly = 0;
    int32_t SnAlarmDue = 0;  // ms; read only while SnAlarmEarly is set

    // ---- Ps pattern supervision. ----
    double PsDecel = 2.6;  // km/h per s
    double PsDecelA = 0.0;
    double PsDecelB = 0.0;
    double StopDistA = 0.0;  // m; 0 = none
    double StopDistA2 = 0.0;
    double StopDistB = 0.0;
    double StopDistB2 = 0.0;
    double SlowZoneDist = 0.0;
    double LimitDist[LimitSlotCount] = {};
    int32_t SpeedCap1 = 0;  // km/h; 0 = none
    int32_t SpeedCap2 = 0;
    int32_t LimitSpeed[LimitSlotCount] = {};
    double PatternSpeed = 0.0;  // km/h, permitted speed shown on the bar
    int32_t GradientA = 0;      // per mille
    int32_t GradientB = 0;
    uint8_t PsApproach = 0;
    uint8_t PsBrake = 0;
    uint8_t PsPattern = 0;
    uint8_t PsPowered = 0;
    uint8_t PsActive = 0;
    uint8_t PsFault = 0;
    int32_t PsBrakeSound = 0;
    int32_t PsPatternSound = 0;
    int32_t PsClearSound = 0;
    int32_t PsApproachSound = 0;
    double CodeWindow = 0.0;  // m left of the code window
    double Window55 = 0.0;
    double Window12 = 0.0;
    double Window50 = 0.0;
    uint8_t UseSetB = 0;
    int32_t WindowCode = 0;
    int32_t MaxSpeed = 0;         // km/h
    int32_t OtherSystemFlag = 0;  // 0 or 1
    int32_t PsPowerUpAt = 0;      // ms; 0 = timer idle

    // ---- EB vigilance device. ----
    uint8_t EbPowered = 0;
    uint8_t EbLamp = 0;
    int32_t EbElapsed = 0;  // ms above 10 km/h since the last restart
    uint8_t EbTripped = 0;
    int32_t EbBuzzer = 0;
};

}  // namespace ats
