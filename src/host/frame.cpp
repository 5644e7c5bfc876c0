// The frame cycle and the handlers behind the between-frame entry points.
#include <cmath>

#include "eb/eb.h"
#include "host/plugin.h"
#include "ps/ps.h"
#include "sn/sn.h"
#include "state/int32_math.h"

namespace ats {

void OnSetVehicleSpec(PluginState& s, const Settings& cfg, const VehicleSpec& vehicleSpec) {
    s.EmergencyNotch = WrapAdd(vehicleSpec.BrakeNotchCount, 1);
    s.ConfirmNotch = vehicleSpec.ConfirmNotch;
    s.PsDecel = cfg.Psdecelerate;
}

void OnInitialize(PluginState& s, const Settings& cfg) {
    s.Speed = 0.0;
    s.MaxSpeed = cfg.PsMaxspeed;
    if (cfg.SnEnabled != 0) SnInitialize(s, cfg);
    if (cfg.PsEnabled != 0) PsReset(s, cfg);
    s.ConfirmHeld = 0;
    if (cfg.EBEnabled != 0) EbInitialize(s, cfg);
}

void OnSetPower(PluginState& s, const Settings& cfg, int32_t notch) {
    s.PowerNotch = notch;
    EbDriverAction(s, cfg);
}

void OnSetBrake(PluginState& s, const Settings& cfg, int32_t notch) {
    s.BrakeNotch = notch;
    EbDriverAction(s, cfg);
}

void OnSetReverser(PluginState& s, const Settings& cfg, int32_t position) {
    s.Reverser = position;
    EbDriverAction(s, cfg);
}

void OnHornBlow(PluginState& s, const Settings& cfg) { EbDriverAction(s, cfg); }

void OnKeyDown(PluginState& s, const Settings& cfg, int32_t key) {
    switch (key) {
        case 0:
            SnKeyConfirm(s);
            break;
        case 1:
            SnKeyChimeStop(s);
            break;
        case 2:
            EbDriverAction(s, cfg);
            break;
        case 3:
            // Each side checks standstill in the emergency position itself.
            SnResetKey(s);
            PsResetKey(s);
            EbResetKey(s);
            break;
        default:
            break;
    }
}

void OnKeyUp(PluginState& s, int32_t key) {
    if (key == 0) s.ConfirmHeld = 0;
}

void OnDoorOpen(PluginState& s) { s.DoorsClosed = 0; }

void OnDoorClose(PluginState& s) { s.DoorsClosed = 1; }

bool OnBeacon(PluginState& s, const Settings& cfg, const BeaconData& beacon) {
    // A beacon passed while the latest frame stood reaches neither function.
    if (s.Speed == 0.0) return false;
    if (cfg.PsEnabled != 0) DecodePsBeacon(s, cfg, beacon.Type, beacon.Signal, beacon.Parameter);
    if (cfg.SnEnabled != 0) SnBeacon(s, cfg, beacon.Type, beacon.Signal, beacon.Parameter);
    return true;
}

double FrameDistance(float trainSpeed, int32_t frameDelta) {
    // Single precision throughout, widened at the end: the last bit matters.
    const float metres = (trainSpeed / 3600.0f) * static_cast<float>(frameDelta);
    return static_cast<double>(metres);
}

HandleCommand RunFrame(PluginState& s, const Settings& cfg, const VehicleState& vs, int32_t* panel,
                       int32_t* sound) {
    // Clock and speed.
    s.FrameDelta = WrapSub(vs.Time, s.LastTime);
    s.LastTime = vs.Time;
    s.Speed = std::fabs(static_cast<double>(vs.TrainSpeed));
    const bool psBrakeAtStart = s.PsBrake != 0;
    const bool snBrakeAtStart = s.SnBrake != 0;

    const double distance = FrameDistance(vs.TrainSpeed, s.FrameDelta);

    // Brake command from the brake flags as the previous frame left them.
    HandleCommand cmd{};
    cmd.Brake = (psBrakeAtStart || snBrakeAtStart) ? s.EmergencyNotch : s.BrakeNotch;

    PsReverseInterlock(s, vs.TrainSpeed);

    // Power: cut by the door interlock, by any PsBrake (the interlock's of
    // this frame included) and by the frame-start SnBrake.
    const bool doorCut = cfg.DIR != 0 && !s.DoorsClosed;
    cmd.Power = (doorCut || s.PsBrake || snBrakeAtStart) ? 0 : s.PowerNotch;
    cmd.Reverser = s.Reverser;
    cmd.ConstantSpeed = 0;

    if (cfg.PsEnabled != 0) PsSection(s, cfg, vs.Time, distance, panel);
    if (cfg.SnEnabled != 0) SnSection(s, cfg, vs.Time, panel);
    if (cfg.EBEnabled != 0) EbSection(s);
    PsStatusUpdate(s);
    WriteOutputs(s, cfg, vs.Time, panel, sound);
    return cmd;
}

}  // namespace ats
