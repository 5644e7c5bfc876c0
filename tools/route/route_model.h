// The route model that every route reader fills and the runner plays, each item with its source
// line.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ats::route {

// Where something was written: a route file and a 1-based line. `file` is the
// path relative to the main route file's folder, with '/' separators (the main
// file by its own name), so listings do not depend on where the route lies.
// Things the reader makes itself (the implicit section 0) have line 0.
struct SourceLocation {
    SourceLocation() = default;
    SourceLocation(std::string fileName, int lineNumber)
        : file(std::move(fileName)), line(lineNumber) {}

    std::string file;
    int line = 0;
    // The include lines that brought `file` in, innermost first, each without
    // a chain of its own; empty for the main file.
    std::vector<SourceLocation> includedFrom;
};

// The file family a route came from. Playing differs slightly between them
// (which sections count for a beacon at a section's position, what section 0
// and -1 report).
enum class RouteFormat : uint8_t { Csv, Rw, Map };

// The command a beacon was written with.
enum class BeaconCommand : uint8_t {
    Beacon,       // Track.Beacon / @Beacon
    Transponder,  // Track.Transponder, Track.Tr / @Transponder
    AtsSn,        // Track.AtsSn / @AtsSn
    AtsP,         // Track.AtsP / @AtsP
    Put,          // map file Beacon.Put
};

// Absolute section value meaning "the next red section at the moment of passing".
inline constexpr int32_t NextRedSection = -1;

struct Beacon {
    double position = 0.0;  // m
    int32_t type = 0;       // sent to the plug-in; types below 0 are ignored by it
    int32_t data = 0;       // sent to the plug-in unchanged
    // The section reference relative to the beacon's current section, after
    // the command's own mapping (Track.Tr's +1 included): 0 current, n the
    // n-th ahead, -1 the next red section when passed.
    int32_t sectionReference = 0;
    // Index into Route::sections, or NextRedSection (also for references past
    // the last section the route starts).
    int32_t section = NextRedSection;
    BeaconCommand command = BeaconCommand::Beacon;
    SourceLocation source;
};

// How a section's aspect follows from the sections ahead of it.
enum class AspectRule : uint8_t {
    // aspects[k] when k sections ahead are clear before a red one; the last
    // entry when more are clear; aspects[0] when occupied or held.
    Index,
    // aspects sorted ascending: the smallest one greater than the next
    // section's aspect, else the largest; the lowest when occupied or held.
    Value,
};

enum class SectionCommand : uint8_t {
    Implicit,  // section 0 from the route start
    Section,   // Track.Section / @Section
    SectionS,  // Track.SectionS (value-based)
    SectionP,  // Track.SectionP (permissive, played as Section)
    Signal,    // Track.Signal, Track.Sig / @Signal (value-based, fixed aspect set)
    Begin,     // map file Section.Begin / Section.BeginNew
};

struct Section {
    double position = 0.0;         // m, where the block begins
    std::vector<int32_t> aspects;  // aspect numbers (signal values); see AspectRule
    AspectRule rule = AspectRule::Index;
    SectionCommand command = SectionCommand::Implicit;
    // Speed (km/h) for aspect index k, map files only; an empty entry or a
    // missing index is no limit.
    std::vector<std::optional<double>> speedLimits;
    // Index into Route::stations whose departure hold keeps this section red.
    std::optional<int32_t> heldByStation;
    SourceLocation source;
};

// A visible signal head. Track.Signal heads also start a section; SigF,
// Relay and map Signal[key].Put only draw one for a section.
struct SignalHead {
    double position = 0.0;
    int32_t section = 0;     // index into Route::sections the head shows
    std::string kind;        // command as written, e.g. "Signal", "SigF", "Relay", "Put"
    int32_t signalType = 0;  // Track.Signal type; 0 where none applies
    bool visible = true;     // Track.Signal with X = 0 draws nothing but still works
    SourceLocation source;
};

// A point where a train of `cars` cars (0 = any) should stop.
struct StopPoint {
    double position = 0.0;
    int32_t direction = 0;           // post / door side: -1 left, 0 none, 1 right
    double backwardTolerance = 5.0;  // m a correct stop may fall short
    double forwardTolerance = 5.0;   // m a correct stop may overrun
    int32_t cars = 0;
    SourceLocation source;
};

enum class ArrivalKind : uint8_t {
    Stop,        // every train stops (a time or any time)
    AllPass,     // P, L
    PlayerPass,  // B: the player passes, others stop
    PlayerStop,  // S: the player stops, others pass
    Dummy,       // D: exists only for a departure hold
};

enum class DepartureKind : uint8_t {
    Normal,
    Terminal,    // T, =
    ChangeEnds,  // C
    Jump,        // J:index
};

enum class Doors : int8_t { Left = -1, None = 0, Right = 1, Both = 2 };

struct Station {
    std::string name;
    std::string key;        // map files: the station list key; empty otherwise
    double position = 0.0;  // where the station command stands
    ArrivalKind arrivalKind = ArrivalKind::Stop;
    std::optional<double> arrival;  // s since midnight (may exceed a day)
    DepartureKind departureKind = DepartureKind::Normal;
    std::optional<double> departure;  // s since midnight
    int32_t jumpIndex = -1;           // DepartureKind::Jump target station
    bool passAlarm = false;
    Doors doors = Doors::Both;
    bool atc = false;            // System ATC; generates host beacons of negative type
    double stopDuration = 15.0;  // s
    // Departure hold: `heldSection` stays red until the train has reached its
    // stop and the clock reaches departure - holdReleaseLead (else arrival);
    // terminal, change-ends and jump stations without departure hold forever.
    bool departureHold = false;
    std::optional<int32_t> heldSection;  // index into Route::sections
    double holdReleaseLead = 15.0;       // s before departure (map: stoppage time)
    std::vector<StopPoint> stops;        // in sorted order
    SourceLocation source;
};

// From `position` the limit is `speed` km/h; 0 lifts it. A lower limit
// applies at once, a higher one once the whole train has passed.
struct SpeedLimit {
    double position = 0.0;
    double speed = 0.0;  // km/h
    SourceLocation source;
};

// From `position` the line climbs `permille` (negative: falls), until the next gradient.
// With `linearToNext` the gradient changes evenly from `permille` here to the next gradient's
// value there (a map file's transition or interpolated points); without a next one it stays.
struct Gradient {
    double position = 0.0;  // m
    double permille = 0.0;
    SourceLocation source;
    bool linearToNext = false;
};

// Something the reader skipped, guessed or could not do exactly as the host.
struct Warning {
    SourceLocation source;
    std::string message;
};

// Everything sorted by position; equal positions keep file order.
struct Route {
    std::string file;  // the main route file as named by the scenario
    RouteFormat format = RouteFormat::Csv;
    // Map files: the first word of the main file's header, which a map file
    // written for the route repeats (hosts may insist on their own word).
    std::string headerWord;
    std::vector<Beacon> beacons;
    std::vector<Section> sections;  // [0] is the implicit section from the route start
    std::vector<SignalHead> signals;
    std::vector<Station> stations;
    std::vector<SpeedLimit> limits;
    std::vector<Gradient> gradients;  // level (0) before the first
    // Where the route first adds other trains (run intervals, a preceding
    // train); a static preview assumes none and says so.
    std::optional<SourceLocation> otherTrains;
    std::vector<Warning> warnings;  // in the order the reader met them
    // Worth knowing but no fault (a file found under another letter case):
    // printed with the warnings, never counted among them.
    std::vector<Warning> notes;
};

// The gradient (per mille) at `position`: level before the first gradient, the last one at or
// before `position` after it, evened out towards the next where that one changes linearly.
inline double GradientAt(const Route& route, double position) {
    const std::vector<Gradient>& g = route.gradients;
    const auto after = std::upper_bound(g.begin(), g.end(), position,
                                        [](double p, const Gradient& x) { return p < x.position; });
    if (after == g.begin()) return 0.0;
    const Gradient& at = *(after - 1);
    if (!at.linearToNext || after == g.end() || after->position <= at.position) return at.permille;
    const double share = (position - at.position) / (after->position - at.position);
    return at.permille + (after->permille - at.permille) * share;
}

}  // namespace ats::route
