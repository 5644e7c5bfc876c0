// The route as the host plays it: section aspects with departure holds and the scenario's
// overrides, and the Signal and Distance each beacon reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "route/route_model.h"
#include "scenario/scenario.h"

namespace ats::run {

// Reads the scenario's route (its `file` named as the scenario writes it).
// Throws route::RouteError when it cannot be read.
route::Route LoadRoute(const RouteFile& file);

// The sections a signal override names, one entry per section; throws
// ScenarioError naming the scenario for an override that matches no section.
struct SectionForcing {
    std::vector<int8_t> forced;  // per section: -1 none, 0 at stop, 1 clear
};
SectionForcing ForcingOf(const route::Route& route, const RouteFile& file,
                         const std::string& scenarioFile);

// What a beacon reports when passed.
struct BeaconReport {
    int32_t signal = 0;
    float distance = 0.0f;
};

// A distance in metres as the host's record holds it (infinite beyond the
// float range).
float DistanceValue(double metres);

// The route's sections with no other train on the line. A section shows the
// aspect its host gives it when the sections ahead are clear, except that a
// section held by a station's departure hold is at stop until the train has
// reached the station's stop and the hold's time has come, and that the
// scenario's overrides force sections to stop or to clear.
class RoutePlay {
  public:
    RoutePlay(const route::Route& route, SectionForcing forcing, int32_t cars);

    // Releases the holds whose conditions the train (front at `front`) and
    // the clock (`now` ms since midnight) meet; true when an aspect changed.
    bool Update(double front, int32_t now);

    // What beacon `b` reports to a train whose front is at `front`.
    BeaconReport Report(const route::Beacon& b, double front) const;

    const std::vector<int32_t>& aspects() const { return aspects_; }
    const route::Route& route() const { return route_; }
    // Whether the hold of station `i` still keeps its section at stop.
    bool Holding(size_t station) const { return holding_[station]; }
    // The stop point of station `i` that a train of the vehicle's cars uses,
    // or nullptr for a station without stops.
    const route::StopPoint* StopFor(size_t station) const;

  private:
    void Recompute();
    // The section the train front at `front` is in.
    int32_t SectionAt(double front) const;
    // The nearest section at stop ahead of the train's one.
    BeaconReport NextRed(double front) const;

    const route::Route& route_;
    SectionForcing forcing_;
    int32_t cars_;
    std::vector<bool> holding_;  // per station
    std::vector<int32_t> aspects_;
};

// The aspect of every section, from the last backwards, given the sections at
// stop (`red`) and those forced clear (`clear`).
std::vector<int32_t> SectionAspects(const route::Route& route, const std::vector<bool>& red,
                                    const std::vector<bool>& clear);

// The stop a train of `cars` cars uses: the one for exactly that many cars,
// else one for any train, else the smallest car count above, else the first.
const route::StopPoint* ChooseStop(const route::Station& station, int32_t cars);

}  // namespace ats::run
