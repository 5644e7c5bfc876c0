// The commands of a CSV or RW route: each preprocessed expression split once into name and
// arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "route/csv/route_preprocess.h"

namespace ats::route {

// One command of the route, or a track position, with the place it was written.
struct Command {
    std::string name;   // as written, with the With prefix: "Track.Beacon"
    std::string space;  // lower case: "track"
    std::string verb;   // lower case: "beacon"
    std::vector<std::string> args;
    int32_t file = 0;  // index into Preprocessed::files
    int line = 0;
    double offset = 0.0;      // metres the file's include adds to its track positions
    bool isPosition = false;  // a track position, its text in args[0]
    double position = 0.0;    // m, once the positions are placed
};

// The expressions in splice order as commands, with the With prefix applied
// (`With` itself gives none); a track position keeps its text until the unit
// options are known.
std::vector<Command> SplitCommands(const Preprocessed& pre);

}  // namespace ats::route
