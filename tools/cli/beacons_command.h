// The runner's "beacons" command: lists the beacons of a scenario's route.
#pragma once

#include <string>

namespace ats::run {

// Prints the listing to stdout and the reader's warnings to stderr. Returns
// the exit code: 0 listed, 2 the scenario or its route cannot be read.
int ListBeacons(const std::string& scenarioPath);

}  // namespace ats::run
