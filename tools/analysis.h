// The run analysis: standstills, interventions with their causes, and the events of a finished run.
#pragma once

#include <vector>

#include "run_record.h"
#include "scenario.h"

namespace ats::run {

// Reads a run's frames back: standstills, interventions (with their causes as
// seen from the lamps and the bell) and the output events (lamps, sounds, the
// command overriding the handles), merged frame by frame after `inputs`, the
// between-frame calls; the end last.
void Interpret(const Scenario& s, RunResult& r, std::vector<Event> inputs);

}  // namespace ats::run
