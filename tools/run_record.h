// What a run records: the frames, the events, the interventions and the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/ats_api.h"
#include "host/cab_layout.h"

namespace ats::run {

struct FrameRecord {
    int32_t time = 0;
    double position = 0.0;
    float speed = 0.0f;  // as reported to Elapse
    HandleCommand command{};
    int32_t brake = 0;  // the driver's handles as reported before this frame
    int32_t power = 0;
    int32_t reverser = 0;
    std::array<int32_t, CabOutputCount> slots{};  // in the order of CabOutputs
};

enum class EventKind {
    Start,
    Beacon,
    Route,
    Input,
    Driver,
    Command,
    Lamp,
    Sound,
    Stop,
    End,
    Plugin
};

struct Event {
    size_t frame = 0;
    EventKind kind = EventKind::Start;
    std::string text;
};

// A stretch of frames in which the plug-in's brake command differs from the
// driver's brake handle.
struct Intervention {
    size_t start = 0;
    size_t end = 0;       // first frame released; frames.size() while still held
    std::string cause;    // as seen from the lamps and the bell
    long stopFrame = -1;  // first standstill inside, or -1
};

// A beacon as the plot marks it: what it sent when first passed (or, never
// passed, what the scenario gives it).
struct BeaconMark {
    double position = 0.0;
    int32_t type = 0;
    int32_t signal = 0;
    int32_t parameter = 0;
};

// A place on the route the plot marks: a station's stop point, a section's
// start with the aspect it showed as the train reached it, a speed limit
// (`speed` km/h from here, 0 none).
struct RouteMark {
    double position = 0.0;
    std::string label;
    double speed = 0.0;
};

struct RouteMarks {
    std::vector<RouteMark> stations;
    std::vector<RouteMark> signals;
    std::vector<RouteMark> limits;
};

struct RunResult {
    std::vector<FrameRecord> frames;
    std::vector<Event> events;  // in the order they happened
    std::vector<Intervention> interventions;
    std::vector<size_t> stops;        // frames in which the train came to a standstill
    std::vector<BeaconMark> beacons;  // scenario's and route's, by position
    RouteMarks route;
    std::string endReason;
    int32_t pluginVersion = 0;
};

}  // namespace ats::run
