// The route as the host plays it: aspects, departure holds, overrides, and what each beacon
// reports.
#include "play/route_play.h"

#include <algorithm>
#include <limits>

#include "route/route_reader.h"

namespace ats::run {

namespace {

using route::AspectRule;
using route::Section;

int32_t StopValue(const Section& s) {
    return s.aspects.empty() ? 0 : *std::min_element(s.aspects.begin(), s.aspects.end());
}

int32_t TopValue(const Section& s) {
    if (s.aspects.empty()) return 0;
    return s.rule == AspectRule::Index ? s.aspects.back()
                                       : *std::max_element(s.aspects.begin(), s.aspects.end());
}

// The aspect of a section that is neither at stop nor forced clear, with
// `clearAhead` clear sections before a red one (-1: no red one ahead) and the
// next section's aspect (`next`, or none at the route's end).
int32_t FreeAspect(const Section& s, int32_t clearAhead, const int32_t* next) {
    if (s.aspects.empty()) return 0;
    if (s.rule == AspectRule::Index) {
        if (clearAhead < 0) return s.aspects.back();
        const size_t k = std::min(static_cast<size_t>(clearAhead), s.aspects.size() - 1);
        return s.aspects[k];
    }
    if (next == nullptr) return TopValue(s);
    int32_t best = TopValue(s);
    bool found = false;
    for (int32_t a : s.aspects) {
        if (a > *next && (!found || a < best)) {
            best = a;
            found = true;
        }
    }
    return best;
}

// Seconds since midnight to ms, within the clock's range.
int64_t Ms(double seconds) { return static_cast<int64_t>(seconds * 1000.0 + 0.5); }

}  // namespace

route::Route LoadRoute(const RouteFile& file) {
    route::Route r = route::ReadRoute(file.path, route::ReadOptions{file.encoding});
    r.file = file.file;  // as the scenario names it, wherever the runner starts
    return r;
}

SectionForcing ForcingOf(const route::Route& route, const RouteFile& file,
                         const std::string& scenarioFile) {
    SectionForcing f;
    const int8_t all = file.signals == SignalMode::Stop    ? 0
                       : file.signals == SignalMode::Clear ? 1
                                                           : -1;
    f.forced.assign(route.sections.size(), all);
    for (const SignalOverride& o : file.signalOverrides) {
        bool matched = false;
        for (size_t i = 0; i < route.sections.size(); ++i) {
            const bool hit = o.section ? static_cast<size_t>(*o.section) == i
                                       : route.sections[i].position == *o.position;
            if (!hit) continue;
            f.forced[i] = o.clear ? 1 : 0;
            matched = true;
        }
        if (!matched) {
            const std::string what = o.section ? "section " + std::to_string(*o.section)
                                               : "no section begins at this position";
            throw ScenarioError(scenarioFile, o.line, 1, "route.signal",
                                o.section ? "the route has no " + what : what);
        }
    }
    return f;
}

std::vector<int32_t> SectionAspects(const route::Route& route, const std::vector<bool>& red,
                                    const std::vector<bool>& clear) {
    const size_t n = route.sections.size();
    std::vector<int32_t> aspect(n, 0);
    // Clear sections from the one being computed to the first red one ahead;
    // -1 while no red one lies ahead.
    int32_t clearAhead = -1;
    for (size_t i = n; i-- > 0;) {
        const Section& s = route.sections[i];
        if (red[i]) {
            aspect[i] = StopValue(s);
            clearAhead = 0;
        } else if (clear[i]) {
            aspect[i] = TopValue(s);
            clearAhead = -1;
        } else {
            // One more clear section before the red one than the next section has.
            if (clearAhead >= 0) ++clearAhead;
            aspect[i] = FreeAspect(s, clearAhead, i + 1 < n ? &aspect[i + 1] : nullptr);
        }
    }
    return aspect;
}

const route::StopPoint* ChooseStop(const route::Station& station, int32_t cars) {
    const auto& stops = station.stops;
    if (stops.empty()) return nullptr;
    for (const auto& s : stops)
        if (s.cars == cars) return &s;
    for (const auto& s : stops)
        if (s.cars == 0) return &s;
    const route::StopPoint* best = nullptr;
    for (const auto& s : stops)
        if (s.cars > cars && (best == nullptr || s.cars < best->cars)) best = &s;
    return best != nullptr ? best : &stops.front();
}

RoutePlay::RoutePlay(const route::Route& route, SectionForcing forcing, int32_t cars)
    : route_(route), forcing_(std::move(forcing)), cars_(cars) {
    holding_.assign(route.stations.size(), false);
    for (size_t i = 0; i < route.stations.size(); ++i) {
        const route::Station& st = route.stations[i];
        holding_[i] = st.departureHold && st.heldSection.has_value();
    }
    Recompute();
}

const route::StopPoint* RoutePlay::StopFor(size_t station) const {
    return ChooseStop(route_.stations[station], cars_);
}

bool RoutePlay::Update(double front, int32_t now) {
    bool released = false;
    for (size_t i = 0; i < holding_.size(); ++i) {
        if (!holding_[i]) continue;
        const route::Station& st = route_.stations[i];
        const route::StopPoint* stop = StopFor(i);
        const double reach =
            stop != nullptr ? stop->position - stop->backwardTolerance : st.position;
        if (front < reach) continue;
        const bool forever = st.departureKind != route::DepartureKind::Normal && !st.departure;
        if (forever) continue;
        if (st.departure && now < Ms(*st.departure - st.holdReleaseLead)) continue;
        if (!st.departure && st.arrival && now < Ms(*st.arrival)) continue;
        holding_[i] = false;
        released = true;
    }
    if (released) Recompute();
    return released;
}

void RoutePlay::Recompute() {
    const size_t n = route_.sections.size();
    std::vector<bool> red(n, false), clear(n, false);
    for (size_t i = 0; i < holding_.size(); ++i) {
        if (holding_[i]) red[static_cast<size_t>(*route_.stations[i].heldSection)] = true;
    }
    for (size_t i = 0; i < n; ++i) {
        if (forcing_.forced[i] == 0) red[i] = true;
        if (forcing_.forced[i] == 1) {
            red[i] = false;
            clear[i] = true;
        }
    }
    aspects_ = SectionAspects(route_, red, clear);
}

int32_t RoutePlay::SectionAt(double front) const {
    int32_t current = 0;
    for (size_t i = 0; i < route_.sections.size(); ++i) {
        if (route_.sections[i].position <= front) current = static_cast<int32_t>(i);
    }
    return current;
}

// A distance as the host's record holds it: beyond the float range it is
// infinite rather than an undefined conversion.
float DistanceValue(double metres) {
    constexpr double Max = std::numeric_limits<float>::max();
    if (metres > Max) return std::numeric_limits<float>::infinity();
    if (metres < -Max) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(metres);
}

BeaconReport RoutePlay::NextRed(double front) const {
    const bool map = route_.format == route::RouteFormat::Map;
    for (size_t i = static_cast<size_t>(SectionAt(front)) + 1; i < aspects_.size(); ++i) {
        if (aspects_[i] == 0) return {0, DistanceValue(route_.sections[i].position - front)};
    }
    // None: the open host reports the greatest distance it has, the other
    // family a section that does not exist.
    return {0, map ? 0.0f : std::numeric_limits<float>::infinity()};
}

BeaconReport RoutePlay::Report(const route::Beacon& b, double front) const {
    const bool map = route_.format == route::RouteFormat::Map;
    const bool nextRed = b.sectionReference == route::NextRedSection;
    if (nextRed || b.section == route::NextRedSection) {
        // A reference past the route's last section is the next red section
        // for the open host, a section that does not exist for the other family.
        if (map && !nextRed) return {0, 0.0f};
        return NextRed(front);
    }
    const size_t i = static_cast<size_t>(b.section);
    const route::Section& section = route_.sections[i];
    // The other family reports the stop value for the beacon's own section.
    const int32_t signal = map && b.sectionReference == 0 ? StopValue(section) : aspects_[i];
    return {signal, DistanceValue(section.position - front)};
}

}  // namespace ats::run
