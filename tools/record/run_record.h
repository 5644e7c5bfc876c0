// What a run records: the events, the interventions, the standstills, the lamps lit, the beacons
// passed and the end, and on request the frames and the plot's series.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "abi/ats_api.h"
#include "abi/cab_layout.h"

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

// Where and when something happened: the clock, position and speed of its frame.
struct Moment {
    int32_t time = 0;
    double position = 0.0;
    float speed = 0.0f;
};

inline Moment MomentOf(const FrameRecord& f) { return {f.time, f.position, f.speed}; }

// KeyDown: a key pressed by the driver or the script, also a Driver input.
enum class EventKind {
    Start,
    Beacon,
    Route,
    Input,
    Driver,
    KeyDown,
    Command,
    Lamp,
    Sound,
    Stop,
    End,
    Plugin
};

// A beacon: where it lies and what it sends.
struct BeaconMark {
    double position = 0.0;
    int32_t type = 0;
    int32_t signal = 0;
    int32_t parameter = 0;
};

// A beacon reported to the plug-in as the train passed it: what it sent on
// this passing, and the frame it came before with that frame's moment.
struct BeaconPassing {
    size_t frame = 0;
    Moment at{};
    BeaconMark beacon{};
    float distance = 0.0f;  // m, as sent
    bool backwards = false;
};

// A lamp coming on, as its events tell it: a steady light, or a blinking
// spell (changes less than half a second apart) counted once at its start.
struct LampLit {
    size_t output = 0;  // into CabOutputs
    size_t frame = 0;
    Moment at{};
    bool blinking = false;
};

struct Event {
    size_t frame = 0;
    EventKind kind = EventKind::Start;
    std::string text;
    Moment at{};
};

// A stretch of frames in which the plug-in's brake command differs from the
// driver's brake handle.
struct Intervention {
    size_t start = 0;
    size_t end = 0;       // first frame released; the frame count while still held
    std::string cause;    // every cause seen from the lamps and the bell
    long stopFrame = -1;  // first standstill inside, or -1
    Moment startAt{}, stopAt{}, endAt{};
    double lowPosition = 0.0, highPosition = 0.0;  // the stretch braked
};

// The plot's series: at most Capacity points, each standing for a run of
// frames (one at first, twice as many each time the series fills), so it
// keeps its size however long the run. A point holds the last frame of its
// run, the lowest and highest speed in it, the lowest permitted speed shown
// and every lamp lit at any frame of it, so no short event is lost.
struct PlotPoint {
    int32_t time = 0;
    double position = 0.0;
    float speed = 0.0f, speedLow = 0.0f, speedHigh = 0.0f;
    bool lowFirst = true;     // the lowest speed came before the highest
    float permitted = -1.0f;  // km/h; -1 where Ps was not in service
    uint32_t lit = 0;         // bit i: CabOutputs[i] lit or sounding at some frame
};

struct PlotSeries {
    static constexpr size_t Capacity = 4096;
    std::vector<PlotPoint> points;
    size_t framesPerPoint = 1;
    float topSpeed = 0.0f, topPermitted = 0.0f;  // over every frame
    double lowPosition = 0.0, highPosition = 0.0;
    int32_t lowTime = 0, highTime = 0;
};

// What the plot shows: position or clock across, and an optional window of
// positions (m) or clocks (ms); frames outside it are left out.
struct PlotView {
    bool timeAxis = false;
    std::optional<double> fromPosition, toPosition;
    std::optional<int32_t> fromTime, toTime;
    bool Shows(const FrameRecord& f) const {
        return !(fromPosition && f.position < *fromPosition) &&
               !(toPosition && f.position > *toPosition) && !(fromTime && f.time < *fromTime) &&
               !(toTime && f.time > *toTime);
    }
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
    std::vector<FrameRecord> frames;  // only when asked for
    size_t frameCount = 0;
    FrameRecord last{};         // the last frame
    std::vector<Event> events;  // in the order they happened
    std::vector<Intervention> interventions;
    std::vector<size_t> stops;  // frames in which the train came to a standstill
    std::vector<Moment> stopsAt;
    std::vector<LampLit> lampsLit;        // in the order of their frames
    std::vector<BeaconPassing> passings;  // every beacon reported, in order
    // The scenario's and the route's beacons by position: what each sent when
    // first passed, or, never passed, what the scenario gives it.
    std::vector<BeaconMark> beacons;
    RouteMarks route;
    std::string endReason;
    bool timedOut = false;  // stopped at the limit clock before its end
    int32_t pluginVersion = 0;
    PlotSeries plot;  // only when asked for
};

}  // namespace ats::run
