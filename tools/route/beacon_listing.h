// The beacon listing of a route: the layout the runner understood, one line per beacon, for authors
// to read and diff.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "route/route_model.h"

namespace ats::route {

// A few header lines starting with '#', a column header, then one line per
// beacon in route order: position, type, data, the section it reports
// (absolute number, or "red" for the next red section) and the reference
// written in the file, which plug-in functions have a rule for the type, and
// the source file:line. With `signals` (one per beacon) a column gives the
// signal value each beacon reports, described by `signalNote`. With
// `meanings` (one list of lines per beacon, described by `meaningNote`) the
// lines follow their beacon's, indented.
std::string BeaconListing(const Route& route, const std::vector<int32_t>& signals = {},
                          const std::string& signalNote = "",
                          const std::vector<std::vector<std::string>>& meanings = {},
                          const std::string& meaningNote = "");

// The sections of the route, one line each: number, position, the aspects it
// can show, the aspect it shows in the static preview (`preview`, one per
// section), and the source; a section held by a station's departure says so.
std::string SectionTable(const Route& route, const std::vector<int32_t>& preview);

// "file:line", then ", included from file:line" for each include that brought
// the file in, innermost first.
std::string SourceText(const SourceLocation& s);

// One line per note, then one per warning: "file:line: note: message",
// "file:line: warning: message".
std::string WarningLines(const Route& route);

// The plug-in functions with a rule for `type`: "Sn Ps", "Sn", "Ps", "-" for
// none, "ignored" for the types below 0 that plug-ins ignore.
const char* ReactingFunctions(int32_t type);

}  // namespace ats::route
