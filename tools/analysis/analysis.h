// The run analysis: standstills, interventions and events, read from the frames as they come.
#pragma once

#include <array>
#include <vector>

#include "record/run_record.h"
#include "scenario/scenario.h"

namespace ats::run {

// Reads a run frame by frame and keeps only what it reports: standstills,
// interventions (with every cause seen from the lamps and the bell), the
// lamps lit, and the output events (lamps, sounds, the command overriding
// the handles), merged frame by frame after the inputs, the between-frame
// calls; the end last. Its memory grows with what it reports, not with the
// run.
class RunAnalysis {
  public:
    explicit RunAnalysis(const Scenario& s);

    // A between-frame call, before the frame it precedes.
    void Input(Event e);
    // Frame k, in order from 0.
    void Frame(size_t k, const FrameRecord& f);
    // Everything found, into r, after the last frame.
    void Finish(RunResult& r);

  private:
    struct Change {
        size_t frame = 0;
        Moment at{};
        bool lit = false;
    };
    // Changes of one lamp less than 500 ms apart: one spell, reported once
    // as blinking when it holds three changes or more.
    struct LampSpell {
        size_t count = 0;
        Change first, second, last;
        bool hinted = false;  // an input came after the last change, within 500 ms
        Change hint;
    };

    void Output(size_t k, const FrameRecord& f, EventKind kind, unsigned order, std::string text);
    void Interventions(size_t k, const FrameRecord& f);
    void Commands(size_t k, const FrameRecord& f);
    void Lamp(size_t i, size_t k, const FrameRecord& f);
    void CloseSpell(size_t i, int32_t endTime);
    void Sounds(size_t i, size_t k, const FrameRecord& f);
    bool Lit(const FrameRecord& f, int panelSlot) const;
    bool Bell(const FrameRecord& f) const;
    std::string Cause(const FrameRecord& f) const;

    const Scenario& s_;
    FrameRecord prev_{};
    bool first_ = true;
    size_t frames_ = 0;
    std::vector<Event> inputs_;
    std::vector<Event> out_;
    std::vector<unsigned> outSlot_;  // per output event: its slot, the merge order within a frame
    std::vector<Intervention> interventions_;
    std::vector<LampLit> lampsLit_;
    bool braking_ = false;
    Intervention open_{};
    std::vector<size_t> stops_;
    std::vector<Moment> stopsAt_;
    std::array<LampSpell, CabOutputCount> spells_{};
};

// The analysis of a run whose frames are all in r.frames, with the inputs
// given: the frames read in order, then Finish.
void Interpret(const Scenario& s, RunResult& r, std::vector<Event> inputs);

}  // namespace ats::run
