// EB vigilance device: the count of time without a driver action, the warning and the trip.
#include "eb/eb.h"

#include "state/int32_math.h"
#include "state/reset_key.h"

namespace ats {

namespace {

constexpr double LowSpeedKmh = 10.0;
constexpr int32_t WarningMs = 60000;
constexpr int32_t TripMs = 65000;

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

void EbSection(PluginState& s) {
    // Arming: the first frame with the brake handle out of the emergency
    // position starts the device afresh and counts from 0.
    int32_t count = s.EbElapsed;
    if (s.BrakeNotch < s.EmergencyNotch && !s.EbPowered) {
        s.EbPowered = 1;
        s.EbLamp = 0;
        s.EbTripped = 0;
        s.EbBuzzer = SoundStop;
        count = 0;
    }

    // Counting: the stored count decides before this frame's time is added,
    // so warning and trip come one frame after the count reaches them. At
    // low speed (or a NaN speed) only the count is cleared.
    if (!(s.Speed > LowSpeedKmh)) {
        s.EbElapsed = 0;
        return;
    }
    s.EbElapsed = WrapAdd(count, s.FrameDelta);
    if (count < WarningMs) {
        s.EbLamp = 0;
        s.EbBuzzer = SoundStop;
    } else if (count < TripMs) {
        s.EbLamp = 1;
        s.EbBuzzer = SoundLoop;
    } else {
        s.EbLamp = 1;
        s.EbBuzzer = SoundStop;
        s.EbTripped = 1;
    }
}

void EbDriverAction(PluginState& s, const Settings& cfg) {
    if (cfg.EBEnabled != 0 && !s.EbTripped) RestartCount(s);
}

void EbResetKey(PluginState& s) {
    if (ResetKeyRefusal(s) != ResetRefusal::None) return;
    s.EbPowered = 1;
    s.EbTripped = 0;
    RestartCount(s);
}

}  // namespace ats
