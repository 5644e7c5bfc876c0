// The one table of the map format's statement names.
#include "route/map/map_statements.h"

#include <algorithm>
#include <array>

namespace ats::route {

namespace {

// Sorted, so that a name is found by binary search.
constexpr std::array<std::string_view, 73> KnownStatements = {
    "adhesion.change",
    "background.change",
    "beacon.put",
    "cabilluminance.interpolate",
    "cabilluminance.set",
    "crack.put",
    "curve.begin",
    "curve.begincircular",
    "curve.begintransition",
    "curve.change",
    "curve.end",
    "curve.gauge",
    "curve.interpolate",
    "curve.setcenter",
    "curve.setfunction",
    "curve.setgauge",
    "drawdistance.change",
    "flangenoise.change",
    "fog.interpolate",
    "fog.set",
    "gradient.begin",
    "gradient.beginconst",
    "gradient.begintransition",
    "gradient.end",
    "gradient.interpolate",
    "irregularity.change",
    "jointnoise.play",
    "legacy.curve",
    "legacy.fog",
    "legacy.pitch",
    "legacy.turn",
    "light.ambient",
    "light.diffuse",
    "light.direction",
    "pretrain.pass",
    "repeater.begin",
    "repeater.begin0",
    "repeater.end",
    "rollingnoise.change",
    "section.begin",
    "section.beginnew",
    "section.setspeedlimit",
    "signal.load",
    "signal.put",
    "signal.speedlimit",
    "sound.load",
    "sound.play",
    "sound3d.load",
    "sound3d.put",
    "sound3d.putbetween",
    "speedlimit.begin",
    "speedlimit.end",
    "station.load",
    "station.put",
    "structure.load",
    "structure.put",
    "structure.put0",
    "structure.putbetween",
    "track.cant.begin",
    "track.cant.begintransition",
    "track.cant.end",
    "track.cant.interpolate",
    "track.cant.setcenter",
    "track.cant.setfunction",
    "track.cant.setgauge",
    "track.gauge",
    "track.position",
    "track.x.interpolate",
    "track.y.interpolate",
    "train.add",
    "train.enable",
    "train.load",
    "train.stop",
};

// The order is checked when compiling: std::binary_search assumes it, and a name added out of
// place would otherwise be silently missed at run time.
static_assert(std::is_sorted(KnownStatements.begin(), KnownStatements.end()));

}  // namespace

// A whole-name match that is exact and case-sensitive: "track.cant.begin" is found, but
// "Track.Cant.Begin" or "track.cant" is not. Callers pass names already lower-cased, as ReadName
// makes them, and string_view compares bytes in the same order the assertion checks.
bool IsKnownStatement(std::string_view names) {
    return std::binary_search(KnownStatements.begin(), KnownStatements.end(), names);
}

}  // namespace ats::route
