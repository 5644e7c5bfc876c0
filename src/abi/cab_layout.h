// The cab layout: every panel and sound slot the plug-in writes or reads, with its name, and the
// host's sound commands.
//
// The names are those a person reads: the guides' slot tables, the runner's
// event log, summary, trace columns and plot all use them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ats {

// Sound commands understood by the host.
inline constexpr int32_t SoundStop = -10000;  // a looping sound is silent
inline constexpr int32_t SoundLoop = -1;      // a looping sound sounds
inline constexpr int32_t SoundPlayOnce = 1;   // a one-shot sound starts
inline constexpr int32_t SoundContinue = 2;   // a one-shot sound does not start again

// Panel slots.
namespace PanelSlot {
inline constexpr int SnNormalLamp = 0;
inline constexpr int SnAlarmLamp = 1;
inline constexpr int OtherSystem = 2;        // read: another system supervises the maximum speed
inline constexpr int OtherSystemCancel = 4;  // read: cancels slot 2
inline constexpr int ShutDown = 6;           // read: shuts Ps and Sn down while it holds exactly 1
inline constexpr int EbLamp = 10;
inline constexpr int PsInServiceLamp = 11;
inline constexpr int PsPoweredLamp = 12;
inline constexpr int PsPatternLamp = 13;
inline constexpr int PsApproachLamp = 14;
inline constexpr int PsBrakeLamp = 15;
inline constexpr int PsFaultLamp = 16;
inline constexpr int SpeedBar = 18;
inline constexpr int PatternBar = 19;
inline constexpr int ShutDownAny = 53;  // read: shuts Ps and Sn down while it holds any value but 0
}  // namespace PanelSlot

// Sound slots.
namespace SoundSlot {
inline constexpr int SnBell = 0;
inline constexpr int SnChime = 1;
inline constexpr int EbBuzzer = 3;
inline constexpr int PsPatternSound = 10;
inline constexpr int PsApproachSound = 11;
inline constexpr int PsPatternClearedSound = 12;
inline constexpr int PsBrakeSound = 13;
inline constexpr int SnBellEnd = 20;
inline constexpr int SnChimeLowTone = 21;
inline constexpr int SnChimeHighTone = 22;
}  // namespace SoundSlot

// The panel slots that the host or other equipment writes and the plug-in reads.
inline constexpr int PanelInputSlots[4] = {PanelSlot::OtherSystem, PanelSlot::OtherSystemCancel,
                                           PanelSlot::ShutDown, PanelSlot::ShutDownAny};

// The function a slot belongs to; settings/settings.h says whether it is on.
enum class CabFunction { Sn, Ps, Eb };

enum class OutputKind { Lamp, Bar, LoopingSound, OneShotSound };

// A slot the plug-in writes.
struct CabOutput {
    bool panel;  // false: a sound slot
    int slot;
    CabFunction function;
    OutputKind kind;
    const char* name;
};

// Every slot the plug-in writes: the panel slots, then the sound slots, each
// in slot order.
inline constexpr CabOutput CabOutputs[] = {
    {true, PanelSlot::SnNormalLamp, CabFunction::Sn, OutputKind::Lamp, "Sn normal lamp"},
    {true, PanelSlot::SnAlarmLamp, CabFunction::Sn, OutputKind::Lamp, "Sn alarm lamp"},
    {true, PanelSlot::EbLamp, CabFunction::Eb, OutputKind::Lamp, "EB lamp"},
    {true, PanelSlot::PsInServiceLamp, CabFunction::Ps, OutputKind::Lamp, "Ps in service lamp"},
    {true, PanelSlot::PsPoweredLamp, CabFunction::Ps, OutputKind::Lamp, "Ps powered lamp"},
    {true, PanelSlot::PsPatternLamp, CabFunction::Ps, OutputKind::Lamp, "Ps pattern lamp"},
    {true, PanelSlot::PsApproachLamp, CabFunction::Ps, OutputKind::Lamp, "Ps approach lamp"},
    {true, PanelSlot::PsBrakeLamp, CabFunction::Ps, OutputKind::Lamp, "Ps brake lamp"},
    {true, PanelSlot::PsFaultLamp, CabFunction::Ps, OutputKind::Lamp, "Ps fault lamp"},
    {true, PanelSlot::SpeedBar, CabFunction::Ps, OutputKind::Bar, "speed bar"},
    {true, PanelSlot::PatternBar, CabFunction::Ps, OutputKind::Bar, "pattern bar"},
    {false, SoundSlot::SnBell, CabFunction::Sn, OutputKind::LoopingSound, "Sn bell"},
    {false, SoundSlot::SnChime, CabFunction::Sn, OutputKind::LoopingSound, "Sn chime"},
    {false, SoundSlot::EbBuzzer, CabFunction::Eb, OutputKind::LoopingSound, "EB buzzer"},
    {false, SoundSlot::PsPatternSound, CabFunction::Ps, OutputKind::OneShotSound,
     "Ps pattern sound"},
    {false, SoundSlot::PsApproachSound, CabFunction::Ps, OutputKind::OneShotSound,
     "Ps approach sound"},
    {false, SoundSlot::PsPatternClearedSound, CabFunction::Ps, OutputKind::OneShotSound,
     "Ps pattern-cleared sound"},
    {false, SoundSlot::PsBrakeSound, CabFunction::Ps, OutputKind::OneShotSound, "Ps brake sound"},
    {false, SoundSlot::SnBellEnd, CabFunction::Sn, OutputKind::OneShotSound, "Sn bell end"},
    {false, SoundSlot::SnChimeLowTone, CabFunction::Sn, OutputKind::OneShotSound,
     "Sn chime low tone"},
    {false, SoundSlot::SnChimeHighTone, CabFunction::Sn, OutputKind::OneShotSound,
     "Sn chime high tone"},
};

inline constexpr std::size_t CabOutputCount = sizeof CabOutputs / sizeof CabOutputs[0];

// The position of a written slot in CabOutputs; CabOutputCount when the
// plug-in does not write it.
constexpr std::size_t CabOutputIndex(bool panel, int slot) {
    for (std::size_t i = 0; i < CabOutputCount; ++i) {
        if (CabOutputs[i].panel == panel && CabOutputs[i].slot == slot) return i;
    }
    return CabOutputCount;
}
constexpr std::size_t PanelOutput(int slot) { return CabOutputIndex(true, slot); }
constexpr std::size_t SoundOutput(int slot) { return CabOutputIndex(false, slot); }

}  // namespace ats
