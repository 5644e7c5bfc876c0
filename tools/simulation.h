// The host simulation: a train model, the automatic driver and the frame loop
// that plays a scenario against a loaded plug-in.
//
// Each frame, in the order of the host's calls:
//   1. the train moves over the frame's clock advance under the handle command
//      the plug-in returned in the previous frame (MoveTrain);
//   2. every beacon whose position the train passed in that move is reported
//      with SetBeaconData, in the order of passing;
//   3. panel inputs, scripted actions and the automatic driver act (handles,
//      keys, horn, doors), as the host reports them between frames;
//   4. Elapse gets the new position, speed and clock, and the host's panel and
//      sound arrays; its handle command moves the train in the next frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/ats_api.h"
#include "scenario.h"

namespace ats::run {

// Host sound commands.
inline constexpr int32_t kSoundStop = -10000;
inline constexpr int32_t kSoundLoop = -1;
inline constexpr int32_t kSoundPlayOnce = 1;

enum class Function { Sn, Ps, Eb };
enum class SlotKind { Lamp, Gauge, LoopSound, OnceSound };

// An output slot the plug-in writes, with what it means to a driver.
struct SlotInfo {
    bool panel;  // false: a sound slot
    int32_t index;
    Function function;
    SlotKind kind;
    const char* name;    // for the event log
    const char* column;  // for the trace
    bool logged;         // chime tones tick every 250 ms: traced, not logged
};

// Indices into OutputSlots() and FrameRecord::slots.
enum TrackedSlot : int {
    kSnLamp,
    kSnAlarmLamp,
    kEbLamp,
    kPsActiveLamp,
    kPsPowerLamp,
    kPsPatternLamp,
    kPsApproachLamp,
    kPsBrakeLamp,
    kPsFaultLamp,
    kSpeedBar,
    kPatternBar,
    kBell,
    kChime,
    kEbBuzzer,
    kPsPatternSound,
    kPsApproachSound,
    kPsClearSound,
    kPsBrakeSound,
    kBellEndSound,
    kChimeLowTone,
    kChimeHighTone,
    kTrackedSlotCount
};

const std::array<SlotInfo, kTrackedSlotCount>& OutputSlots();

// Whether the settings have the plug-in write the slot's function.
bool SlotEnabled(const SlotInfo& slot, const PluginSettings& s);

// The train between two frames.
struct TrainState {
    double position = 0.0;  // m
    double speed = 0.0;     // km/h, negative while running backwards
};

// The train model. Over `dtSeconds` the command acts as follows:
//   - brake at the emergency position or above: the speed falls towards 0 by
//     emergencyDeceleration; a service position n (1..brakeNotches) by
//     deceleration[n-1]; a brake position wins over power;
//   - otherwise power n > 0 with the reverser at 1 or -1: the speed grows by
//     acceleration[n-1] in the reverser's direction, up to topSpeed either way
//     (a train rolling against the reverser is slowed, then driven back);
//   - otherwise (no power, or the reverser at 0): the speed falls towards 0
//     by coastDeceleration.
// Braking and coasting never reverse the train. The position advances by the
// mean of the two speeds, or exactly to the stopping point when the train
// stops within the frame. Positions below 0 and power above the highest
// position are taken as 0 and the highest.
TrainState MoveTrain(const Vehicle& v, TrainState t, const HandleCommand& cmd, double dtSeconds);

// Whether a move from `from` to `to` passes `point`: forwards when
// from < point <= to, backwards when to < point <= from.
bool Passes(double from, double to, double point);

struct FrameRecord {
    int32_t time = 0;
    double position = 0.0;
    float speed = 0.0f;  // as reported to Elapse
    HandleCommand command{};
    int32_t brake = 0;  // the driver's handles as reported before this frame
    int32_t power = 0;
    int32_t reverser = 0;
    std::array<int32_t, kTrackedSlotCount> slots{};
};

enum class EventKind { Start, Beacon, Input, Driver, Command, Lamp, Sound, Stop, End, Plugin };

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

struct RunResult {
    std::vector<FrameRecord> frames;
    std::vector<Event> events;  // in the order they happened
    std::vector<Intervention> interventions;
    std::vector<size_t> stops;  // frames in which the train came to a standstill
    std::string endReason;
    int32_t pluginVersion = 0;
};

// Reads a run's frames back: standstills, interventions (with their causes as
// seen from the lamps and the bell) and the output events (lamps, sounds, the
// command overriding the handles), merged frame by frame after `inputs`, the
// between-frame calls.
void Interpret(const Scenario& s, RunResult& r, std::vector<Event> inputs);

// Plays `s` against the library at `library`. Throws LibraryError. With
// `pluginLog` the plug-in's diagnostics log is switched on and its lines
// join the events ("plug-in: ..."), after the frame that wrote them.
RunResult RunScenario(const Scenario& s, const std::string& library, bool pluginLog = false);

// A line of the plug-in's log as an event text: its own clock and speed
// stamp dropped (the event log has its own), "plug-in: " in front.
std::string PluginLogEvent(const std::string& line);

}  // namespace ats::run
