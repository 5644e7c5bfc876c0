// What each beacon of a route means to the plug-in, found by passing it with each aspect its
// section can show and reading the plug-in's own diagnostics log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "play/route_play.h"
#include "route/route_model.h"
#include "settings/settings.h"

namespace ats::run {

// What the plug-in said when a beacon was passed with some signal values.
struct AspectMeaning {
    std::vector<int32_t> signals;  // ascending
    // What it did, in its log's words, "m ahead" turned into route positions;
    // empty: nothing.
    std::vector<std::string> effects;
    // Why a function with a rule for the beacon did nothing ("Sn held back:
    // the signal is not 0").
    std::vector<std::string> heldBack;

    bool operator==(const AspectMeaning& o) const {
        return effects == o.effects && heldBack == o.heldBack;
    }
};

struct BeaconMeaning {
    // One entry per distinct meaning, in the order of their lowest signal.
    std::vector<AspectMeaning> bySignal;

    // Whether the plug-in does something with the beacon at some signal.
    bool Acts() const;
    // One line per entry: "signal 0: ...", "signal 2, 4: ..." or, when every
    // signal means the same, "any signal: ..."; "ignored" when the plug-in
    // does nothing at any signal and no rule of it looked at the beacon.
    std::vector<std::string> Lines() const;
};

struct MeaningOptions {
    // Per beacon of the route, the signal it reports in the static preview
    // (the beacons before a probed one are passed with these); empty: the
    // route with no other train and no overrides.
    std::vector<int32_t> preview;
    // km/h: the speed of the probing train.
    double speed = 40.0;
    // m: how far back from a probed beacon the route's beacons are passed
    // first, so that code windows, patterns and timers stand as they would.
    double context = 1000.0;
};

// The parts of the plug-in's logged answer to a beacon (what follows "beacon
// type T, signal S, parameter P: "), one per effect; a part that goes on
// after "; " ("the bell rings; within 5 s ...") stays whole.
std::vector<std::string> BeaconAnswerParts(const std::string& answer);

// The signals beacon by beacon as they report them to a train arriving at
// each, with the holds and overrides of `play` as they stand.
std::vector<int32_t> PreviewSignals(const RoutePlay& play);

// The meaning of every beacon of `route`, in route order. One private copy of
// `library` is loaded, its diagnostics log on, with `settings` (every function
// powered from the start, the EB device off: no key is pressed). For each
// beacon and each signal value its section can show (the preview's for a
// beacon that reports the next red section), the plug-in is reset, the
// beacons of the `context` before it are passed at `speed` (those of the same
// section at its stop aspect, as if the signal cleared when the train reached
// the beacon; the others with their preview signals), any Sn alarm confirmed,
// and the beacon is passed: its log line gives the meaning. Throws
// LibraryError.
std::vector<BeaconMeaning> DescribeBeacons(const route::Route& route, const std::string& library,
                                           const Settings& settings,
                                           const MeaningOptions& options = {});

}  // namespace ats::run
