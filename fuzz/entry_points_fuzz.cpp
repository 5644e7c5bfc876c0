// Fuzz target: random settings and random sequences of entry-point calls
// (tests/support/call_sequence.h), run on the plug-in's logic with its own
// state, checking after every call what must hold whatever the host does:
//
// - the returned Brake is the recorded brake position or the emergency
//   position, Power the recorded power position or 0, Reverser the recorded
//   reverser;
// - lamp slots hold 0 or 1, except the alarm lamp while the Sn brake blinks
//   it, which holds (Time mod 750) / 375 with truncating division (-1 for some
//   negative clocks);
// - every sound slot holds only the sound commands its sound can take, or 0
//   before its first setting;
// - the bars lie between 0 and BarFullNumber for any speed that is not
//   negative (the train speed is a magnitude; a negative pattern speed, which
//   a negative cap or limit code gives, has no bound: bars are not clamped);
// - the panel and sound arrays have exactly 54 and 23 slots on the heap, so a
//   read or write beyond them is an AddressSanitizer report; every slot that
//   no enabled function writes keeps its value;
// - flags hold 0 or 1, and PsActive is set only while PsPowered is;
// - the diagnostics log's explanation of the permitted speed agrees with the
//   Ps evaluation on the state the frame leaves, as it stands and made active
//   (support/explanation_check.h).
//
// Set ATS_FUZZ_STATS=1 to print the number of calls made when the run ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/call_sequence.h"
#include "support/explanation_check.h"

namespace {

using namespace ats;
using namespace ats::test;

// At most this many calls per input: runs of frames make an input long.
constexpr int MaxCalls = 20000;

uint64_t g_calls = 0;

void PrintStats() {
    std::fprintf(stderr, "entry-point calls: %llu\n", (unsigned long long)g_calls);
}

[[noreturn]] void Fail(const char* what, long detail) {
    std::fprintf(stderr, "invariant broken: %s (%ld)\n", what, detail);
    std::abort();
}

void Expect(bool ok, const char* what, long detail = 0) {
    if (!ok) Fail(what, detail);
}

// What the host has told the plug-in, tracked independently of the plug-in.
struct HostRecord {
    int32_t brake = 0;
    int32_t power = 0;
    int32_t reverser = 0;
    int32_t emergency = 0;

    void Note(const Call& c) {
        switch (c.op) {
            case Op::SetBrake:
                brake = c.arg[0];
                break;
            case Op::SetPower:
                power = c.arg[0];
                break;
            case Op::SetReverser:
                reverser = c.arg[0];
                break;
            case Op::SetVehicleSpec:
                emergency = WrapAdd(c.arg[0], 1);
                break;
            default:
                break;
        }
    }
};

enum SlotKind : uint8_t { Unwritten, Lamp, AlarmLamp, Bar, LoopSound, BuzzerSound, OneShotSound };

struct SlotMap {
    SlotKind panel[ATS_PANEL_SLOTS] = {};
    SlotKind sound[ATS_SOUND_SLOTS] = {};

    explicit SlotMap(const Settings& cfg) {
        for (const CabOutput& out : CabOutputs) {
            if (!FunctionEnabled(cfg, out.function)) continue;
            if (out.panel) {
                panel[out.slot] = Kind(out);
            } else {
                sound[out.slot] = Kind(out);
            }
        }
    }

  private:
    // The alarm lamp blinks; the buzzer holds 0 until its first setting.
    static SlotKind Kind(const CabOutput& out) {
        switch (out.kind) {
            case OutputKind::Lamp:
                return out.slot == PanelSlot::SnAlarmLamp ? AlarmLamp : Lamp;
            case OutputKind::Bar:
                return Bar;
            case OutputKind::LoopingSound:
                return out.slot == SoundSlot::EbBuzzer ? BuzzerSound : LoopSound;
            case OutputKind::OneShotSound:
                return OneShotSound;
        }
        return Unwritten;
    }
};

bool IsFlag(uint8_t v) { return v == 0 || v == 1; }

void CheckState(const PluginState& s) {
    const uint8_t flags[] = {s.DoorsClosed, s.SnPowered,   s.SnAlarm,    s.SnBrake,    s.SnChime,
                             s.SnLamp,      s.ConfirmHeld, s.ChimePhase, s.PsApproach, s.PsBrake,
                             s.PsPattern,   s.PsPowered,   s.PsActive,   s.PsFault,    s.UseSetB,
                             s.EbPowered,   s.EbLamp,      s.EbTripped};
    for (uint8_t f : flags) Expect(IsFlag(f), "flag not 0 or 1", f);
    Expect(s.OtherSystemFlag == 0 || s.OtherSystemFlag == 1, "OtherSystemFlag", s.OtherSystemFlag);
    Expect(!s.PsActive || s.PsPowered, "PsActive without PsPowered");
}

// A bar for a speed that is not negative (or NaN) lies between 0 and
// BarFullNumber, on the side of 0 that BarFullNumber is on.
void CheckBar(int32_t bar, double speed, int32_t full, const char* what) {
    if (speed < 0.0) return;
    const int32_t lo = full < 0 ? full : 0;
    const int32_t hi = full < 0 ? 0 : full;
    Expect(bar >= lo && bar <= hi, what, bar);
}

void CheckFrame(const CoreTarget& t, const HostRecord& host, const Call& c, const SlotMap& map,
                const int32_t* panelBefore, const int32_t* soundBefore, const int32_t* panel,
                const int32_t* sound) {
    const HandleCommand& cmd = t.command;
    Expect(cmd.Brake == host.brake || cmd.Brake == host.emergency, "Brake", cmd.Brake);
    Expect(cmd.Power == host.power || cmd.Power == 0, "Power", cmd.Power);
    Expect(cmd.Reverser == host.reverser, "Reverser", cmd.Reverser);

    const PluginState& s = t.state;
    const int32_t full = t.cfg.BarFullNumber;
    for (int i = 0; i < ATS_PANEL_SLOTS; ++i) {
        const int32_t v = panel[i];
        switch (map.panel[i]) {
            case Unwritten:
                Expect(v == panelBefore[i], "unwritten panel slot changed", i);
                break;
            case Lamp:
                Expect(v == 0 || v == 1, "lamp slot", i);
                break;
            case AlarmLamp:
                if (s.SnBrake) {
                    Expect(v == (c.arg[0] % 750) / 375, "blinking alarm lamp", v);
                } else {
                    Expect(v == 0 || v == 1, "alarm lamp", v);
                }
                break;
            case Bar:
                if (!s.PsActive) {
                    Expect(v == (i == PanelSlot::SpeedBar ? 0 : full), "bar while Ps is not active",
                           i);
                } else {
                    CheckBar(v, i == PanelSlot::SpeedBar ? s.Speed : s.PatternSpeed, full,
                             "bar out of range");
                }
                break;
            default:
                Expect(false, "sound kind on a panel slot", i);
        }
    }
    for (int i = 0; i < ATS_SOUND_SLOTS; ++i) {
        const int32_t v = sound[i];
        switch (map.sound[i]) {
            case Unwritten:
                Expect(v == soundBefore[i], "unwritten sound slot changed", i);
                break;
            case LoopSound:
                Expect(v == SoundLoop || v == SoundStop, "looping sound", i);
                break;
            case BuzzerSound:
                Expect(v == SoundLoop || v == SoundStop || v == 0, "buzzer", v);
                break;
            case OneShotSound:
                Expect(v == SoundPlayOnce || v == SoundContinue || v == 0, "one-shot sound", i);
                break;
            default:
                Expect(false, "lamp kind on a sound slot", i);
        }
    }
}

void CheckExplanation(const PluginState& s, const Settings& cfg) {
    PluginState active = s;
    active.PsActive = 1;
    for (const PluginState* state : {&s, static_cast<const PluginState*>(&active)}) {
        const char* mismatch = ExplainEvaluation(*state, cfg).mismatch;
        Expect(mismatch == nullptr, mismatch, state->PsActive);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool stats = [] {
        const bool on = std::getenv("ATS_FUZZ_STATS") != nullptr;
        if (on) std::atexit(PrintStats);
        return on;
    }();
    (void)stats;

    ByteReader in(data, size);
    CoreTarget target;
    target.cfg = DecodeSettings(in);
    const SlotMap map(target.cfg);

    // Exactly the slots the host must provide, on the heap: one slot more
    // read or written is an AddressSanitizer report. Distinct start values
    // show any write to a slot that should keep its value.
    auto panel = std::make_unique<int32_t[]>(ATS_PANEL_SLOTS);
    auto sound = std::make_unique<int32_t[]>(ATS_SOUND_SLOTS);
    for (int i = 0; i < ATS_PANEL_SLOTS; ++i) panel[i] = 1000 + i;
    for (int i = 0; i < ATS_SOUND_SLOTS; ++i) sound[i] = 2000 + i;
    int32_t panelBefore[ATS_PANEL_SLOTS];
    int32_t soundBefore[ATS_SOUND_SLOTS];

    HostRecord host;
    CallDecoder decoder;
    Call call;
    for (int n = 0; n < MaxCalls && decoder.Next(in, call); ++n) {
        host.Note(call);
        if (call.op == Op::Elapse) {
            for (int i = 0; i < 4; ++i) panel[PanelInputSlots[i]] = call.panelIn[i];
            std::copy(panel.get(), panel.get() + ATS_PANEL_SLOTS, panelBefore);
            std::copy(sound.get(), sound.get() + ATS_SOUND_SLOTS, soundBefore);
        }
        target.Apply(call, panel.get(), sound.get());
        ++g_calls;
        if (call.op == Op::Elapse) {
            CheckFrame(target, host, call, map, panelBefore, soundBefore, panel.get(), sound.get());
            CheckExplanation(target.state, target.cfg);
        }
        CheckState(target.state);
    }
    return 0;
}
