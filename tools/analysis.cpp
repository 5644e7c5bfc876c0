// The run analysis: what the plug-in's outputs and commands meant, frame by frame.
#include "analysis.h"

#include <algorithm>
#include <string>

#include "cab_outputs.h"

namespace ats::run {

namespace {

using Frames = std::vector<FrameRecord>;

// ---- Interventions ----

void FindStops(RunResult& r) {
    // A stop is a frame at exactly 0 whose predecessor moved. Speeds 5, 0, 0, 3, 0 give stops at
    // frames 1 and 4; a run starting at rest has no stop at frame 0.
    const Frames& frames = r.frames;
    for (size_t k = 0; k < frames.size(); ++k) {
        if (frames[k].speed == 0.0f && k > 0 && frames[k - 1].speed != 0.0f) r.stops.push_back(k);
    }
}

// What the driver sees of the plug-in's functions in a frame.
class Signs {
  public:
    // Holds references only, so the Settings and the frame vector must outlive it.
    Signs(const Settings& settings, const Frames& frames) : settings_(settings), frames_(frames) {}

    // A lamp counts only if its slot is enabled under the settings; a disabled slot's value is
    // ignored even when nonzero.
    bool Lit(size_t k, int panelSlot) const {
        const size_t i = PanelOutput(panelSlot);
        return SlotEnabled(CabOutputs[i], settings_) && frames_[k].slots[i] != 0;
    }
    // Only SoundLoop counts as ringing, so a one-shot play of the bell does not.
    bool Bell(size_t k) const {
        const size_t i = SoundOutput(SoundSlot::SnBell);
        return SlotEnabled(CabOutputs[i], settings_) && frames_[k].slots[i] == SoundLoop;
    }

  private:
    const Settings& settings_;
    const Frames& frames_;
};

// The cause of an intervention starting at frame k, from the lamps and the
// bell of that frame and of the one before, which latched the brake flag.
std::string Cause(const Signs& signs, size_t k) {
    // Frame 0 has no predecessor, so it is checked against itself.
    const size_t before = k > 0 ? k - 1 : k;
    auto either = [&](auto sign) { return sign(k) || sign(before); };
    // The order sets priority: Ps lamp, then EB lamp, then bell; the first sign found names the
    // cause.
    if (either([&](size_t j) { return signs.Lit(j, PanelSlot::PsBrakeLamp); })) {
        return "Ps brake (Ps brake lamp lit)";
    }
    if (either([&](size_t j) { return signs.Lit(j, PanelSlot::EbLamp); })) {
        return "EB vigilance trip (EB lamp lit), braking through the Sn alarm";
    }
    if (either([&](size_t j) { return signs.Bell(j); })) {
        return "Sn alarm (bell ringing, alarm lamp blinking)";
    }
    return "no lamp lit (the reverse-running interlock of a disabled Ps, or unknown)";
}

void FindInterventions(const Scenario& s, RunResult& r) {
    const Frames& frames = r.frames;
    // The emergency notch decides when a driver's emergency brake extends an intervention.
    const int32_t emergency = s.vehicle.EmergencyNotch();
    const Signs signs(s.settings, frames);
    // It lasts while the command overrides the handle, and on while the
    // driver holds the handle at emergency under a latch still shown.
    auto holds = [&](size_t j) {
        const FrameRecord& f = frames[j];
        // While the command differs from the handle, the plug-in is still overriding.
        if (f.command.Brake != f.brake) return true;
        // With command and handle both at emergency, the intervention goes on only while a Ps lamp
        // or the bell still shows a latch.
        return f.brake == emergency && (signs.Lit(j, PanelSlot::PsBrakeLamp) || signs.Bell(j));
    };
    // An intervention starts only at a frame where the brake command overrides the handle.
    for (size_t k = 0; k < frames.size(); ++k) {
        if (frames[k].command.Brake == frames[k].brake) continue;
        Intervention iv;
        iv.start = k;
        iv.cause = Cause(signs, k);
        // k leaves the loop at the first frame not held, and the outer ++k skips it; that frame
        // has the command equal to the handle, so it could not start an intervention anyway.
        while (k < frames.size() && holds(k)) {
            // Records only the first standstill inside the intervention.
            if (iv.stopFrame < 0 && frames[k].speed == 0.0f) iv.stopFrame = static_cast<long>(k);
            ++k;
        }
        // end is exclusive: the first frame not held, or frames.size() if the run ends held.
        iv.end = k;
        r.interventions.push_back(iv);
    }
}

// ---- Output events ----

std::string BrakeText(int32_t brake, int32_t emergency) {
    // With emergency at 3, a brake of 3 reads "emergency (3)" and 2 reads "2".
    return brake == emergency ? "emergency (" + std::to_string(brake) + ")" : std::to_string(brake);
}

// The handle command of frame k against the handles: overridden, cut, back.
void CommandEvents(const Frames& frames, size_t k, int32_t emergency, std::vector<Event>& out) {
    const FrameRecord& f = frames[k];
    const FrameRecord* p = k > 0 ? &frames[k - 1] : nullptr;
    const bool brakeOver = f.command.Brake != f.brake;
    const bool prevBrakeOver = p != nullptr && p->command.Brake != p->brake;
    // An override is reported when it begins and again each time the commanded notch changes while
    // overriding, so commands of 2 and then emergency over a handle at 0 give two events.
    if (brakeOver && (!prevBrakeOver || p->command.Brake != f.command.Brake)) {
        out.push_back({k, EventKind::Command,
                       "brake command overridden: " + BrakeText(f.command.Brake, emergency) +
                           ", handle at " + std::to_string(f.brake)});
    } else if (!brakeOver && prevBrakeOver) {
        out.push_back({k, EventKind::Command,
                       "brake command back to the handle (" + std::to_string(f.brake) + ")"});
    }
    // A power cut is reported only when it starts and ends; a change of the cut value in between
    // is not.
    const bool cut = f.command.Power != f.power;
    const bool prevCut = p != nullptr && p->command.Power != p->power;
    if (cut && !prevCut) {
        out.push_back({k, EventKind::Command,
                       "power cut: " + std::to_string(f.command.Power) + ", handle at " +
                           std::to_string(f.power)});
    } else if (!cut && prevCut) {
        out.push_back(
            {k, EventKind::Command, "power back to the handle (" + std::to_string(f.power) + ")"});
    }
    const bool revOver = f.command.Reverser != f.reverser;
    const bool prevRevOver = p != nullptr && p->command.Reverser != p->reverser;
    // One event per change of the override state; a new overriding value during an override gives
    // none.
    if (revOver != prevRevOver) {
        out.push_back({k, EventKind::Command,
                       revOver ? "reverser overridden: " + std::to_string(f.command.Reverser)
                               : std::string("reverser back to the handle")});
    }
}

// A lamp on and off; a run of changes less than 500 ms apart is reported once
// as blinking, and its end, unless the run ends while it still blinks.
void LampEvents(const Frames& frames, size_t i, std::vector<Event>& out) {
    const std::string name = CabOutputs[i].name;
    std::vector<size_t> changes;
    // prev starts at 0, so a lamp lit in frame 0 counts as a change at frame 0.
    int32_t prev = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        // Reduced to 0 or 1, so a switch between two nonzero values is not a change.
        const int32_t lit = frames[k].slots[i] != 0;
        if (lit != prev) changes.push_back(k);
        prev = lit;
    }
    // Times are widened to 64 bits before the subtraction.
    auto gap = [&](size_t a, size_t b) { return int64_t{frames[b].time} - frames[a].time; };
    for (size_t a = 0; a < changes.size();) {
        size_t b = a;
        while (b + 1 < changes.size() && gap(changes[b], changes[b + 1]) <= 500) ++b;
        // Three or more close changes are a blink, for example changes at 0, 300 and 600 ms; one
        // or two are reported as plain on and off.
        if (b - a >= 2) {
            out.push_back({changes[a], EventKind::Lamp, name + " blinking"});
            const bool lit = frames[changes[b]].slots[i] != 0;
            // The end of the blinking is reported only when the last change lies more than 500 ms
            // before the last frame; otherwise the lamp still blinks when the run ends.
            if (gap(changes[b], frames.size() - 1) > 500) {
                out.push_back({changes[b], EventKind::Lamp,
                               name + (lit ? " steady on" : " off") + " (blinking ends)"});
            }
        } else {
            for (size_t c = a; c <= b; ++c) {
                const bool lit = frames[changes[c]].slots[i] != 0;
                out.push_back({changes[c], EventKind::Lamp, name + (lit ? " on" : " off")});
            }
        }
        a = b + 1;
    }
}

// Reports entering and leaving SoundLoop; a loop already playing in frame 0 starts at frame 0.
void LoopingSoundEvents(const Frames& frames, size_t i, std::vector<Event>& out) {
    bool prev = false;
    for (size_t k = 0; k < frames.size(); ++k) {
        const bool on = frames[k].slots[i] == SoundLoop;
        if (on != prev) {
            out.push_back({k, EventKind::Sound,
                           std::string(CabOutputs[i].name) + (on ? " starts" : " stops")});
        }
        prev = on;
    }
}

// A sound held at SoundPlayOnce over consecutive frames is reported once.
void OneShotSoundEvents(const Frames& frames, size_t i, std::vector<Event>& out) {
    int32_t prev = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        const int32_t v = frames[k].slots[i];
        if (v == SoundPlayOnce && prev != SoundPlayOnce) {
            out.push_back({k, EventKind::Sound, std::string(CabOutputs[i].name) + " played"});
        }
        prev = v;
    }
}

// Inputs come before the frame's outputs; within the outputs, the command
// first, then lamps, sounds and the standstill.
std::vector<Event> Merge(const std::vector<Event>& inputs, std::vector<Event> out) {
    // Sorted by frame, then by the order of EventKind; stable_sort keeps equal events in insertion
    // order: commands, then slots in table order, then stops.
    std::stable_sort(out.begin(), out.end(), [](const Event& a, const Event& b) {
        if (a.frame != b.frame) return a.frame < b.frame;
        return static_cast<int>(a.kind) < static_cast<int>(b.kind);
    });
    std::vector<Event> events;
    events.reserve(inputs.size() + out.size());
    size_t a = 0;
    for (const Event& e : out) {
        while (a < inputs.size() && inputs[a].frame <= e.frame) events.push_back(inputs[a++]);
        events.push_back(e);
    }
    while (a < inputs.size()) events.push_back(inputs[a++]);
    return events;
}

// The plug-in's outputs turned into events: the handle command overriding
// the driver, lamps, sounds and standstills, merged after the inputs.
void DeriveEvents(const Scenario& s, RunResult& r, const std::vector<Event>& inputs) {
    const Frames& frames = r.frames;
    std::vector<Event> out;
    for (size_t k = 0; k < frames.size(); ++k) {
        CommandEvents(frames, k, s.vehicle.EmergencyNotch(), out);
    }
    for (size_t i = 0; i < CabOutputCount; ++i) {
        const CabOutput& slot = CabOutputs[i];
        // Slots that are not logged, or are disabled by the settings, give no events.
        if (!SlotLogged(slot) || !SlotEnabled(slot, s.settings)) continue;
        if (slot.kind == OutputKind::Lamp) LampEvents(frames, i, out);
        if (slot.kind == OutputKind::LoopingSound) LoopingSoundEvents(frames, i, out);
        if (slot.kind == OutputKind::OneShotSound) OneShotSoundEvents(frames, i, out);
    }
    for (size_t k : r.stops) out.push_back({k, EventKind::Stop, "train stopped"});
    r.events = Merge(inputs, std::move(out));
}

}  // namespace

// FindStops must run before DeriveEvents, which turns r.stops into "train stopped" events.
void Interpret(const Scenario& s, RunResult& r, std::vector<Event> inputs) {
    FindStops(r);
    FindInterventions(s, r);
    DeriveEvents(s, r, inputs);
    // The end event is appended after the merge, so it is the last event, and only when a reason
    // was recorded.
    if (!r.endReason.empty()) {
        r.events.push_back({r.frames.size() - 1, EventKind::End, "end: " + r.endReason});
    }
}

}  // namespace ats::run
