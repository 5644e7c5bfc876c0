// A scenario for the runner: the vehicle, the settings the plug-in runs with,
// the start, the beacon layout, panel inputs, scripted driver actions, the
// automatic driver and the end of the run. ParseScenario reads it from a TOML
// file and rejects anything it does not understand with a ScenarioError that
// names the file, the line and the key.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace ats::run {

// A scenario file the runner refuses; what() reads "file:line:column: key: message".
class ScenarioError : public std::runtime_error {
  public:
    ScenarioError(const std::string& file, int line, int column, const std::string& key,
                  const std::string& message);
    const std::string& file() const { return file_; }
    int line() const { return line_; }
    const std::string& key() const { return key_; }
    const std::string& message() const { return message_; }

  private:
    std::string file_;
    int line_;
    std::string key_;
    std::string message_;
};

struct Vehicle {
    int32_t brakeNotches = 8;  // service brake positions; emergency = brakeNotches + 1
    int32_t powerNotches = 5;
    int32_t confirmNotch = 1;  // lowest brake position for the Sn confirmation
    int32_t cars = 1;
    double length = 20.0;                // m from the front to the rear; default 20 m for each car
    std::vector<double> acceleration;    // km/h per s, one per power position
    std::vector<double> deceleration;    // km/h per s, one per service brake position
    double emergencyDeceleration = 0.0;  // km/h per s
    double coastDeceleration = 0.0;      // km/h per s with no power and no brake
    double topSpeed = 0.0;               // km/h
    int32_t EmergencyNotch() const { return brakeNotches + 1; }
};

struct Start {
    int32_t time = 0;  // ms of the simulation clock
    double position = 0.0;
    double speed = 0.0;  // km/h, signed
    int32_t brake = 0;
    int32_t power = 0;
    int32_t reverser = 1;
    bool doorsClosed = true;
};

// Where a panel input or scripted action takes effect: before the first frame
// whose clock reaches `time`, or once the train has passed `position`.
struct Trigger {
    std::optional<int32_t> time;
    std::optional<double> position;
};

struct Beacon {
    double position = 0.0;
    int32_t type = 0;
    int32_t signal = 0;
    int32_t parameter = 0;
    float distance = 0.0f;
    int line = 0;
};

struct PanelInput {
    Trigger at;
    int32_t slot = 0;
    int32_t value = 0;
};

struct Action {
    Trigger at;
    std::optional<bool> doorsOpen;
    std::optional<int32_t> reverser;
    std::optional<int32_t> power;
    std::optional<int32_t> brake;
    std::optional<int32_t> horn;
    std::optional<int32_t> keyDown;
    std::optional<int32_t> keyUp;
    std::optional<int32_t> key;  // down now, up after the driver's key hold
    std::optional<double> targetSpeed;
    std::optional<bool> inattentive;
};

struct Driver {
    bool enabled = false;
    double targetSpeed = 0.0;  // km/h
    int32_t powerNotch = 0;    // 0: the highest
    int32_t brakeNotch = 1;    // service position used to slow down to the target
    bool reactToBell = false;
    double confirmDelay = 1.0;           // s from the bell to key 0
    std::optional<double> silenceChime;  // s from the chime to key 1
    bool resetAfterStop = false;
    double resetDelay = 2.0;     // s between the reset key and releasing the brake
    double keyHold = 0.2;        // s a key is held down
    std::vector<double> stopAt;  // m
    int32_t stopBrake = 0;       // 0: the highest service position
    // s at each stop; stop_at stops wait 30 s when none is given, a route's
    // stations until their departure time.
    std::optional<double> dwell;
    bool inattentive = false;
    // Keeps below the permitted speed the cab shows (pattern bar, approach
    // lamp) and plans stops inside the Ps curves; false: holds its target
    // whatever the cab shows.
    bool careful = true;
};

struct Run {
    double frameMs = 1000.0 / 60.0;
    std::optional<int32_t> endTime;
    std::optional<double> endPosition;
    bool endStandstill = false;
    double standstillSeconds = 0.0;
    int32_t limitTime = 0;  // ms clock at which the run stops whatever happens
};

// What the route's signals show: as the route gives them with no other train
// on the line, or all at stop, or all clear.
enum class SignalMode { Route, Stop, Clear };

// One signal forced to stop or clear ([[route.signal]]): the section with
// that number (as the beacon listing numbers them) or the one beginning at
// that position.
struct SignalOverride {
    std::optional<int32_t> section;
    std::optional<double> position;  // m
    bool clear = false;
    int line = 0;
};

// The route file the scenario names ([route]).
struct RouteFile {
    std::string file;                // as written, relative to the scenario
    std::string path;                // the file as the runner opens it
    std::optional<double> from;      // m
    std::optional<double> to;        // m
    std::string encoding = "CP932";  // for files neither marked nor valid UTF-8
    SignalMode signals = SignalMode::Route;
    std::vector<SignalOverride> signalOverrides;
};

// A point the layout check tries (`ats-run check`): the train must stand
// before `stopBefore`, or pass `at` at `maxSpeed` km/h or below.
struct Expect {
    std::optional<double> stopBefore;  // m
    std::optional<double> at;          // m
    double maxSpeed = 0.0;             // km/h, with `at`
    int line = 0;
    std::optional<double> until;  // m, with `at`: where the limit ends
};

// A vehicle the layout check runs besides the scenario's ([[check.vehicle]]).
struct NamedVehicle {
    std::string name;
    Vehicle vehicle;
};

// How the layout check sweeps each point ([check]).
struct CheckOptions {
    double entryDistance = 1500.0;       // m before the point's first beacon
    double speedStep = 5.0;              // km/h between entry speeds
    double lowestSpeed = 10.0;           // km/h
    std::optional<double> highestSpeed;  // km/h; none: the line's limit or the vehicle's top
    std::vector<NamedVehicle> vehicles;  // besides the scenario's own
};

struct Scenario {
    std::string file;
    std::string name;
    std::string description;
    Vehicle vehicle;
    Settings settings;                       // the plug-in's own record, with its defaults
    std::vector<std::string> settingsGiven;  // the keys [settings] gives, in the key table's order
    Start start;
    std::vector<Beacon> beacons;
    std::vector<PanelInput> panel;
    std::vector<Action> actions;
    Driver driver;
    Run run;
    // "file:line:column: key: warning: ..." for settings the plug-in takes but
    // acts on strangely; the run goes on.
    std::vector<std::string> warnings;
    std::optional<RouteFile> route;
    std::vector<Expect> expects;  // in file order
    CheckOptions check;
};

// What a scenario is read for: a run needs its [run] table and an end it
// can reach; the layout alone (a layout check, which plays runs of its own,
// or a beacon listing) needs neither.
enum class ScenarioUse { Run, Layout };

// Reads and checks a scenario file. Throws ScenarioError.
Scenario ParseScenario(const std::string& path, ScenarioUse use = ScenarioUse::Run);
// The same for a scenario given as text; `file` names it in errors.
Scenario ParseScenarioText(const std::string& text, const std::string& file,
                           ScenarioUse use = ScenarioUse::Run);

// A clock written "hh:mm:ss" or "hh:mm:ss.mmm", in ms; nothing for other text.
std::optional<int32_t> ParseClock(const std::string& text);

// "hh:mm:ss.mmm" for a clock in ms (negative clocks get a sign).
std::string FormatClock(int32_t ms);

}  // namespace ats::run
