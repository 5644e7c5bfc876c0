// Writes the plug-in's beacons as a file in a route's own format, which the route includes with
// one line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "route/route_model.h"

namespace ats::route {

// A beacon the runner places, and why (written as a comment beside it).
struct PlacedBeacon {
    double position = 0.0;  // m
    int32_t type = 0;
    int32_t sectionReference = 0;  // as the route command takes it (0 current, 1 next ...)
    int32_t data = 0;
    std::string why;  // one line, e.g. "Ps stop pattern for the signal at 1655 m, set A"
};

struct BeaconFile {
    std::string text;        // the whole file, in the route format's encoding (UTF-8 + what the
                             // format needs)
    std::vector<int> lines;  // 1-based line of each beacon in `text`, same order as the input
};

// A file of `beacons` (any order; written by position) that a route of `format` includes with one
// line; `title` opens it as a comment. One beacon a line, its reason as a comment at the end of the
// line (characters that would end a comment in the format become harmless ones):
// - CSV: UTF-8 with a byte-order mark; "1655,Track.Beacon 12;-1;1;0,;why". Every command is
//   written in full, so the file neither needs nor changes the route's `With`.
// - RW: the same encoding; a [Railway] section of "1655 @Beacon(12;-1;1;0) ;why".
// - Map: a map header declaring UTF-8 (included map files need their own), then
//   "1655; Beacon.Put(12, 1, 0); # why".
// Positions are metres, written exactly. The file is meant to be included at the end of the main
// file (IncludeLine): its beacons then follow every command of the route at the same position, so
// a section the route begins at a beacon's position is already its current section (section 0),
// in every format. A CSV or RW route whose Options.UnitOfLength makes a plain number mean other
// than metres scales these positions too. Throws std::invalid_argument for a position that is
// negative or not a number, which no format places.
// A map file's header begins with `mapWord`: the route's own (Route::headerWord), since a host
// may insist on its word; empty gives DefaultMapWord.
BeaconFile WriteBeaconFile(RouteFormat format, const std::vector<PlacedBeacon>& beacons,
                           const std::string& title, std::string_view mapWord = {});

// The header word of this project's own map files, for a map file written with no route's word.
inline constexpr std::string_view DefaultMapWord = "Qwz";

// The one line the route's main file needs to include `fileName` (relative to the main file), at
// its end: "$Include(beacons.csv)" in CSV and RW files, "include 'beacons.txt';" in map files.
// Throws std::invalid_argument for a name the line cannot carry (empty, or holding a line break,
// ';', '(', ')' or '\'').
std::string IncludeLine(RouteFormat format, const std::string& fileName);

}  // namespace ats::route
