// The run analysis: what the plug-in's outputs and commands meant, frame by frame.
#include "analysis/analysis.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "record/cab_outputs.h"

namespace ats::run {

namespace {

// Time gaps are compared against this: changes of one lamp up to 500 apart join one spell, and a
// larger gap closes it. For example, changes at 1000, 1400 and 1800 make one spell of three,
// reported as blinking.
constexpr int32_t BlinkGapMs = 500;  // changes closer than this are one blinking spell

// With the emergency notch at 8, brake 8 gives "emergency (8)" and brake 5 gives "5".
std::string BrakeText(int32_t brake, int32_t emergency) {
    return brake == emergency ? "emergency (" + std::to_string(brake) + ")" : std::to_string(brake);
}

}  // namespace

RunAnalysis::RunAnalysis(const Scenario& s) : s_(s) {}

void RunAnalysis::Input(Event e) {
    // A key pressed soon after the last change of a blinking lamp (the
    // reset, in the lamp's dark half) is what ended the spell: the end is
    // reported with it, not before it.
    for (LampSpell& spell : spells_) {
        // Only a spell already counted as blinking takes a hint, and only from the first key press
        // that comes in a later frame than its last change and within the gap. Each new change
        // clears the hint, so only a key after the final change counts.
        if (e.kind == EventKind::KeyDown && spell.count >= 3 && !spell.hinted &&
            e.frame > spell.last.frame && int64_t{e.at.time} - spell.last.at.time <= BlinkGapMs) {
            spell.hinted = true;
            spell.hint = {e.frame, e.at, spell.last.lit};
        }
    }
    // Kept in arrival order; Finish merges them by frame and expects that order to be ascending.
    inputs_.push_back(std::move(e));
}

bool RunAnalysis::Lit(const FrameRecord& f, int panelSlot) const {
    const size_t i = PanelOutput(panelSlot);
    // A lamp whose slot the settings disable reads as dark, whatever the frame recorded.
    return SlotEnabled(CabOutputs[i], s_.settings) && f.slots[i] != 0;
}

bool RunAnalysis::Bell(const FrameRecord& f) const {
    const size_t i = SoundOutput(SoundSlot::SnBell);
    // Only the looping value counts as ringing; a one-shot value in the bell slot does not.
    return SlotEnabled(CabOutputs[i], s_.settings) && f.slots[i] == SoundLoop;
}

// Every cause of an intervention starting at frame f, from the lamps and the
// bell of that frame and of the one before, which latched the brake flag.
std::string RunAnalysis::Cause(const FrameRecord& f) const {
    // The first frame has no predecessor, so it is checked against itself.
    const FrameRecord& before = first_ ? f : prev_;
    auto either = [&](auto sign) { return sign(f) || sign(before); };
    std::vector<std::string> causes;
    if (either([&](const FrameRecord& j) { return Lit(j, PanelSlot::PsBrakeLamp); })) {
        causes.push_back("Ps brake (Ps brake lamp lit)");
    }
    // The EB lamp outranks the bell, since the bell is named only when the EB lamp is dark in both
    // frames. The Ps lamp is checked on its own, so two causes can be joined.
    if (either([&](const FrameRecord& j) { return Lit(j, PanelSlot::EbLamp); })) {
        causes.push_back("EB vigilance trip (EB lamp lit), braking through the Sn alarm");
    } else if (either([&](const FrameRecord& j) { return Bell(j); })) {
        causes.push_back("Sn alarm (bell ringing, alarm lamp blinking)");
    }
    if (causes.empty()) {
        return "no lamp lit (the reverse-running interlock of a disabled Ps, or unknown)";
    }
    std::string text = causes[0];
    for (size_t i = 1; i < causes.size(); ++i) text += " and " + causes[i];
    return text;
}

void RunAnalysis::Output(size_t k, const FrameRecord& f, EventKind kind, unsigned order,
                         std::string text) {
    // outSlot_ must grow in step with out_: Finish sorts indexes into both.
    out_.push_back({k, kind, std::move(text), MomentOf(f)});
    outSlot_.push_back(order);
}

// An intervention lasts while the command overrides the handle, and on while
// the driver holds the handle at emergency under a latch still shown.
void RunAnalysis::Interventions(size_t k, const FrameRecord& f) {
    const bool overridden = f.command.Brake != f.brake;
    if (!braking_ && overridden) {
        braking_ = true;
        // A fresh record, so no field of an earlier intervention carries into this one.
        open_ = Intervention{};
        open_.start = k;
        open_.startAt = MomentOf(f);
        open_.cause = Cause(f);
        open_.lowPosition = open_.highPosition = f.position;
    }
    if (!braking_) return;
    // Once the command agrees with the handle, the intervention still holds while the handle sits
    // at the emergency notch and the Ps lamp is lit or the bell rings.
    const bool holds = overridden || (f.brake == s_.vehicle.EmergencyNotch() &&
                                      (Lit(f, PanelSlot::PsBrakeLamp) || Bell(f)));
    if (holds) {
        // Set once, at the first held frame whose speed is exactly zero.
        if (open_.stopFrame < 0 && f.speed == 0.0f) {
            open_.stopFrame = static_cast<long>(k);
            open_.stopAt = MomentOf(f);
        }
        open_.lowPosition = std::min(open_.lowPosition, f.position);
        open_.highPosition = std::max(open_.highPosition, f.position);
        return;
    }
    // The end is the first frame that no longer holds, so it lies one past the braking.
    open_.end = k;
    open_.endAt = MomentOf(f);
    interventions_.push_back(open_);
    braking_ = false;
}

// The handle command of frame k against the handles: overridden, cut, back.
void RunAnalysis::Commands(size_t k, const FrameRecord& f) {
    const int32_t emergency = s_.vehicle.EmergencyNotch();
    // Null on the first frame, so an override already present there is reported as new.
    const FrameRecord* p = first_ ? nullptr : &prev_;
    const bool brakeOver = f.command.Brake != f.brake;
    const bool prevBrakeOver = p != nullptr && p->command.Brake != p->brake;
    // A brake override is reported again whenever the commanded notch changes while still
    // overridden. Power and reverser are reported only where an override starts or ends.
    if (brakeOver && (!prevBrakeOver || p->command.Brake != f.command.Brake)) {
        Output(k, f, EventKind::Command, 0,
               "brake command overridden: " + BrakeText(f.command.Brake, emergency) +
                   ", handle at " + std::to_string(f.brake));
    } else if (!brakeOver && prevBrakeOver) {
        Output(k, f, EventKind::Command, 0,
               "brake command back to the handle (" + std::to_string(f.brake) + ")");
    }
    const bool cut = f.command.Power != f.power;
    const bool prevCut = p != nullptr && p->command.Power != p->power;
    if (cut && !prevCut) {
        Output(k, f, EventKind::Command, 0,
               "power cut: " + std::to_string(f.command.Power) + ", handle at " +
                   std::to_string(f.power));
    } else if (!cut && prevCut) {
        Output(k, f, EventKind::Command, 0,
               "power back to the handle (" + std::to_string(f.power) + ")");
    }
    const bool revOver = f.command.Reverser != f.reverser;
    const bool prevRevOver = p != nullptr && p->command.Reverser != p->reverser;
    if (revOver != prevRevOver) {
        Output(k, f, EventKind::Command, 0,
               revOver ? "reverser overridden: " + std::to_string(f.command.Reverser)
                       : std::string("reverser back to the handle"));
    }
}

// The spell of lamp i as events: on and off for one or two changes;
// blinking, and its end unless it still blinks at `endTime`, for more.
void RunAnalysis::CloseSpell(size_t i, int32_t endTime) {
    LampSpell& spell = spells_[i];
    const std::string name = CabOutputs[i].name;
    const auto event = [&](const Change& c, std::string text) {
        out_.push_back({c.frame, EventKind::Lamp, std::move(text), c.at});
        outSlot_.push_back(static_cast<unsigned>(i));
    };
    // The lamp coming on, as the summary counts it.
    const auto lit = [&](const Change& c, bool blinking) {
        lampsLit_.push_back({i, c.frame, c.at, blinking});
    };
    // Three or more changes make one blinking report. An end is reported only if the lamp stayed
    // unchanged for more than the gap before endTime. Finish passes the last frame's time, so a
    // lamp still blinking at the end gets no end event.
    if (spell.count >= 3) {
        event(spell.first, name + " blinking");
        lit(spell.first, true);
        if (int64_t{endTime} - spell.last.at.time > BlinkGapMs) {
            // With a hint, the end is placed at the key press that ended the spell rather than at
            // the lamp's last change.
            const Change& end = spell.hinted ? spell.hint : spell.last;
            event(end, name + (spell.last.lit ? " steady on" : " off") + " (blinking ends)");
        }
    } else {
        // One or two changes are reported one by one, and only the "on" changes are counted as
        // lamps lit.
        for (const Change* c : {&spell.first, &spell.second}) {
            if (c == &spell.second && spell.count < 2) break;
            if (spell.count == 0) break;
            event(*c, name + (c->lit ? " on" : " off"));
            if (c->lit) lit(*c, false);
        }
    }
    // Resets count to zero, so Lamp starts a new spell.
    spell = LampSpell{};
}

void RunAnalysis::Lamp(size_t i, size_t k, const FrameRecord& f) {
    const bool lit = f.slots[i] != 0;
    // On the first frame the lamp is taken as having been dark, so a lamp lit at frame 0 is a
    // change.
    const bool wasLit = !first_ && prev_.slots[i] != 0;
    if (lit == wasLit) return;
    LampSpell& spell = spells_[i];
    // For example, changes at 1000 and 1300 followed by one at 2000 (a gap of 700) close a
    // two-change spell as on and off, and 2000 starts a new spell.
    if (spell.count > 0 && int64_t{f.time} - spell.last.at.time > BlinkGapMs) {
        CloseSpell(i, f.time);
    }
    const Change c{k, MomentOf(f), lit};
    // first and second are kept only for the first two changes; last and the hint reset follow
    // every change.
    if (spell.count == 0) spell.first = c;
    if (spell.count == 1) spell.second = c;
    spell.last = c;
    spell.hinted = false;
    ++spell.count;
}

void RunAnalysis::Sounds(size_t i, size_t k, const FrameRecord& f) {
    const int32_t v = f.slots[i];
    // The first frame compares against 0, so a sound already playing there is reported.
    const int32_t before = first_ ? 0 : prev_.slots[i];
    const std::string name = CabOutputs[i].name;
    if (CabOutputs[i].kind == OutputKind::LoopingSound) {
        const bool on = v == SoundLoop;
        if (on != (before == SoundLoop)) {
            Output(k, f, EventKind::Sound, static_cast<unsigned>(i),
                   name + (on ? " starts" : " stops"));
        }
    } else if (v == SoundPlayOnce && before != SoundPlayOnce) {
        Output(k, f, EventKind::Sound, static_cast<unsigned>(i), name + " played");
    }
}

void RunAnalysis::Frame(size_t k, const FrameRecord& f) {
    // Only a change from moving to exactly zero is a stop, so a run that starts at rest records
    // none at frame 0.
    if (f.speed == 0.0f && !first_ && prev_.speed != 0.0f) {
        stops_.push_back(k);
        stopsAt_.push_back(MomentOf(f));
        Output(k, f, EventKind::Stop, 0, "train stopped");
    }
    // Interventions, Commands, Lamp and Sounds all read prev_, so prev_ must be replaced only
    // after them.
    Interventions(k, f);
    Commands(k, f);
    for (size_t i = 0; i < CabOutputCount; ++i) {
        const CabOutput& slot = CabOutputs[i];
        // Unlogged or disabled slots produce no events and keep no spell.
        if (!SlotLogged(slot) || !SlotEnabled(slot, s_.settings)) continue;
        if (slot.kind == OutputKind::Lamp) Lamp(i, k, f);
        if (slot.kind == OutputKind::LoopingSound || slot.kind == OutputKind::OneShotSound) {
            Sounds(i, k, f);
        }
    }
    prev_ = f;
    first_ = false;
    frames_ = k + 1;
}

// Inputs come before the frame's outputs; within the outputs, the command
// first, then lamps, sounds and the standstill, each in the order of the
// cab layout.
void RunAnalysis::Finish(RunResult& r) {
    for (size_t i = 0; i < CabOutputCount; ++i) {
        // Spells still open are closed with the last frame's time.
        if (spells_[i].count > 0) CloseSpell(i, prev_.time);
    }
    if (braking_) {
        // An intervention still braking at the end closes at frames_, one past the last frame,
        // with endAt left unset.
        open_.end = frames_;
        interventions_.push_back(open_);
        braking_ = false;
    }
    std::vector<size_t> order(out_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Indexes are sorted, not events, so that outSlot_ stays matched. The stable sort keeps push
    // order among equal keys, such as several command events, which all use slot 0.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const Event& x = out_[a];
        const Event& y = out_[b];
        if (x.frame != y.frame) return x.frame < y.frame;
        if (x.kind != y.kind) return static_cast<int>(x.kind) < static_cast<int>(y.kind);
        return outSlot_[a] < outSlot_[b];
    });
    std::vector<Event> events;
    events.reserve(inputs_.size() + out_.size() + 1);
    size_t a = 0;
    for (size_t i : order) {
        // Inputs at or before an output's frame go in first, so a frame's inputs precede its
        // outputs.
        while (a < inputs_.size() && inputs_[a].frame <= out_[i].frame) {
            events.push_back(std::move(inputs_[a++]));
        }
        events.push_back(std::move(out_[i]));
    }
    while (a < inputs_.size()) events.push_back(std::move(inputs_[a++]));
    if (!r.endReason.empty()) {
        events.push_back({frames_ - 1, EventKind::End, "end: " + r.endReason, MomentOf(prev_)});
    }
    r.events = std::move(events);
    r.interventions = std::move(interventions_);
    // Spells close as they end, lamp by lamp: into the order of their frames.
    std::stable_sort(lampsLit_.begin(), lampsLit_.end(), [](const LampLit& x, const LampLit& y) {
        // Ties in frame are ordered by output index, the cab layout order.
        return x.frame != y.frame ? x.frame < y.frame : x.output < y.output;
    });
    r.lampsLit = std::move(lampsLit_);
    r.stops = std::move(stops_);
    r.stopsAt = std::move(stopsAt_);
    r.frameCount = frames_;
    r.last = prev_;
}

void Interpret(const Scenario& s, RunResult& r, std::vector<Event> inputs) {
    RunAnalysis analysis(s);
    size_t next = 0;
    for (size_t k = 0; k < r.frames.size(); ++k) {
        // Inputs up to frame k are fed before frame k, with their moment taken from the frame they
        // name.
        while (next < inputs.size() && inputs[next].frame <= k) {
            Event e = inputs[next++];
            e.at = MomentOf(r.frames[e.frame]);
            analysis.Input(std::move(e));
        }
        analysis.Frame(k, r.frames[k]);
    }
    while (next < inputs.size()) analysis.Input(inputs[next++]);
    analysis.Finish(r);
}

}  // namespace ats::run
