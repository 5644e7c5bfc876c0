// The guides in docs/ against the code: every marked table of a guide that
// mirrors a table of the code (distance bands, beacon rules, worked beacon
// placements, panel and sound slots, keys, settings) is read from the guide
// and compared with what the plug-in actually does. The expectations come
// from the guides and from running the plug-in's own functions, never from a
// second copy of the code's tables written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "host/plugin.h"
#include "markdown_tables.h"
#include "ps/ps.h"
#include "settings/settings_file.h"
#include "sn/sn.h"
#include "support/slots.h"

namespace ats {
namespace {

using test::MarkedTable;
using test::ReadMarkedTable;
using test::ReadMarkedTables;

const std::string RouteGuide = std::string(ATS_DOCS_DIR) + "/route-authors-guide.md";
const std::string VehicleGuide = std::string(ATS_DOCS_DIR) + "/vehicle-authors-guide.md";
const std::string DriversGuide = std::string(ATS_DOCS_DIR) + "/drivers-guide.md";

constexpr int32_t ClockStart = 36'000'000;  // 10:00:00
constexpr int32_t ServiceBrakes = 8;
constexpr int32_t ConfirmNotch = 1;
constexpr int32_t EmergencyNotch = ServiceBrakes + 1;

// ---- Reading cells ----

std::vector<double> Numbers(const std::string& text) {
    static const std::regex number(R"(-?\d+(\.\d+)?)");
    std::vector<double> found;
    for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it) {
        found.push_back(std::stod(it->str()));
    }
    return found;
}

// The whole number that a cell starts with ("0 (stop)" gives 0).
int32_t LeadingInt(const std::string& cell, const std::string& where) {
    const std::vector<double> numbers = Numbers(cell);
    if (numbers.empty() || numbers.front() != std::floor(numbers.front())) {
        ADD_FAILURE() << where << ": expected a whole number, found '" << cell << "'";
        return 0;
    }
    return static_cast<int32_t>(numbers.front());
}

bool IsDash(const std::string& cell) { return cell == "—" || cell == "-" || cell.empty(); }

// ---- Fresh plug-in states ----

// A state as the host leaves it after SetVehicleSpec and Initialize with the
// given settings: every enabled function in service.
PluginState Initialised(const Settings& cfg) {
    PluginState s{};
    VehicleSpec vehicleSpec{};
    vehicleSpec.BrakeNotchCount = ServiceBrakes;
    vehicleSpec.ConfirmNotch = ConfirmNotch;
    OnSetVehicleSpec(s, cfg, vehicleSpec);
    OnInitialize(s, cfg);
    return s;
}

// A supervising Ps function on a moving train, positioned by hand: `Move`
// runs the pattern evaluation over exact distances, so a beacon can be
// placed at a band edge to the millimetre.
struct PsBench {
    Settings cfg;
    PluginState s;

    PsBench() : s(Initialised(cfg)) {
        s.LastTime = ClockStart;
        s.Speed = 40.0;
        Move(1.0);  // a frame with motion: code beacons are accepted from now on
    }
    void Move(double metres) { EvaluatePsPatterns(s, cfg, metres); }
    void Beacon(int32_t type, int32_t signal, int32_t parameter) {
        BeaconData beacon{};
        beacon.Type = type;
        beacon.Signal = signal;
        beacon.Parameter = parameter;
        OnBeacon(s, cfg, beacon);
    }
};

// The limit slots whose distance or speed differ between two states.
std::vector<int> ChangedLimitSlots(const PluginState& before, const PluginState& after) {
    std::vector<int> changed;
    for (int i = 0; i < LimitSlotCount; ++i) {
        if (before.LimitDist[i] != after.LimitDist[i] ||
            before.LimitSpeed[i] != after.LimitSpeed[i]) {
            changed.push_back(i);
        }
    }
    return changed;
}

// ---- The distance bands of the coded speed limits ----

struct Band {
    double above = 0.0;  // the band starts above this distance
    double upTo = 0.0;
    bool upToIncluded = true;
};

Band ParseBand(const std::string& cell, const std::string& where) {
    static const std::regex moreThan(R"(more than ([\d.]+))");
    static const std::regex upTo(R"(up to ([\d.]+))");
    static const std::regex lessThan(R"(less than ([\d.]+))");
    Band band;
    std::smatch m;
    if (std::regex_search(cell, m, moreThan)) band.above = std::stod(m[1]);
    if (std::regex_search(cell, m, upTo)) {
        band.upTo = std::stod(m[1]);
    } else if (std::regex_search(cell, m, lessThan)) {
        band.upTo = std::stod(m[1]);
        band.upToIncluded = false;
    } else {
        ADD_FAILURE() << where << ": a band needs 'up to' or 'less than': '" << cell << "'";
    }
    return band;
}

// Distances inside a band: just above its start, its middle, and its end
// (or just below an end that the band excludes).
std::vector<double> ProbesOf(const Band& band) {
    return {band.above + 0.25, (band.above + band.upTo) / 2.0,
            band.upToIncluded ? band.upTo : band.upTo - 0.25};
}

// A Ps bench that has passed a 90 code beacon `distance` metres ago, after
// whatever `prepare` did; the coded beacon comes next.
PsBench CodedBeaconAt(double distance, const std::function<void(PsBench&)>& prepare = {}) {
    PsBench bench;
    if (prepare) prepare(bench);
    bench.Beacon(14, 0, 90);
    bench.Move(distance);
    return bench;
}

TEST(DistanceBands, GuideTableMatchesTheCodedBeacons) {
    const MarkedTable table = ReadMarkedTable(RouteGuide, "distance-bands");
    std::vector<int32_t> parameters;
    for (std::size_t c = 1; c < table.header.size(); ++c) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(table.header[c], m, std::regex(R"(parameter (\d+))")))
            << table.where << ": column '" << table.header[c] << "' names no parameter";
        parameters.push_back(std::stoi(m[1]));
    }

    // The bands, from the farthest down, must tile the whole 25 m code window.
    std::vector<Band> bands;
    for (const auto& row : table.rows) bands.push_back(ParseBand(row[0], table.where));
    ASSERT_FALSE(bands.empty());
    EXPECT_EQ(bands.front().upTo, 25.0);
    EXPECT_FALSE(bands.front().upToIncluded) << "the code window closes at 25 m";
    for (std::size_t r = 1; r < bands.size(); ++r) {
        EXPECT_EQ(bands[r].upTo, bands[r - 1].above) << "gap or overlap at row " << r;
        EXPECT_TRUE(bands[r].upToIncluded);
    }
    EXPECT_EQ(bands.back().above, 0.0);

    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        for (std::size_t c = 0; c < parameters.size(); ++c) {
            const std::string& cell = table.rows[r][c + 1];
            const int32_t parameter = parameters[c];
            for (double d : ProbesOf(bands[r])) {
                SCOPED_TRACE("parameter " + std::to_string(parameter) + " at " + std::to_string(d) +
                             " m, cell '" + cell + "'");
                if (cell == "lifts a limit") {
                    // Load a limit of this column in one window, then lift it
                    // from a second window.
                    PsBench loaded = CodedBeaconAt(10.0);
                    loaded.Beacon(70, 0, parameter);
                    const std::vector<int> slots =
                        ChangedLimitSlots(CodedBeaconAt(10.0).s, loaded.s);
                    ASSERT_EQ(slots.size(), 1u);
                    PsBench lifted = CodedBeaconAt(d, [&](PsBench& b) {
                        b.s = loaded.s;
                        b.Move(30.0);
                    });
                    lifted.Beacon(70, 0, parameter);
                    EXPECT_EQ(lifted.s.LimitDist[slots[0]], 0.0);
                    EXPECT_EQ(lifted.s.LimitSpeed[slots[0]], 0);
                    continue;
                }
                std::smatch m;
                ASSERT_TRUE(std::regex_match(cell, m, std::regex(R"((\d+) km/h)")));
                PsBench bench = CodedBeaconAt(d);
                const PluginState before = bench.s;
                bench.Beacon(70, 0, parameter);
                const std::vector<int> slots = ChangedLimitSlots(before, bench.s);
                ASSERT_EQ(slots.size(), 1u);
                EXPECT_EQ(bench.s.LimitSpeed[slots[0]], std::stoi(m[1]));
                EXPECT_EQ(bench.s.LimitDist[slots[0]], 555.0);
            }
        }
    }
}

// ---- Worked placements: drive a train over each one ----

struct PlacedBeacon {
    double position;
    int32_t type;
    int32_t signal;
    int32_t parameter;
    std::string effect;
};

std::vector<PlacedBeacon> ReadPlacement(const MarkedTable& table) {
    const std::size_t position = table.Column("Position");
    const std::size_t type = table.Column("Type");
    const std::size_t signal = table.Column("Signal");
    const std::size_t parameter = table.Column("Parameter");
    const std::size_t effect = table.Column("What it does");
    std::vector<PlacedBeacon> beacons;
    for (const auto& row : table.rows) {
        const std::vector<double> at = Numbers(row[position]);
        if (at.empty()) {
            ADD_FAILURE() << table.where << ": no position in '" << row[position] << "'";
            continue;
        }
        beacons.push_back({at.front(), LeadingInt(row[type], table.where),
                           LeadingInt(row[signal], table.where),
                           LeadingInt(row[parameter], table.where), row[effect]});
        if (beacons.size() > 1) {
            EXPECT_GE(beacons.back().position, beacons[beacons.size() - 2].position)
                << table.where << ": beacons must be listed in track order";
        }
    }
    return beacons;
}

// What the check of one claim sees: the state just before and just after
// the beacon was reported, and where the train was then.
struct Passing {
    const PluginState& before;
    const PluginState& after;
    const Settings& cfg;
    double position;
};

constexpr double PositionTolerance = 0.5;  // m: a frame's run and rounding

bool At(double position, double metres, const std::string& expected) {
    return std::fabs(position + metres - std::stod(expected)) <= PositionTolerance;
}

bool IsAlarm(const PluginState& s) { return s.SnAlarmStart == s.LastTime; }
bool IsImmediateAlarm(const PluginState& s) { return s.SnAlarmStart == s.LastTime - 5000; }

// One phrase of the guides' "What it does" cells and what it claims.
struct Claim {
    std::regex phrase;
    std::function<bool(const std::smatch&, const Passing&)> holds;
};

const std::vector<Claim>& Claims() {
    static const std::vector<Claim> claims = {
        {std::regex(R"(opens a (\d+) code window)"),
         [](const std::smatch& m, const Passing& p) {
             return p.after.WindowCode == std::stoi(m[1]) && p.after.CodeWindow == 25.0;
         }},
        {std::regex(R"((\d+) km/h limit from ([\d.]+) m)"),
         [](const std::smatch& m, const Passing& p) {
             for (int i = 0; i < LimitSlotCount; ++i) {
                 if (p.after.LimitSpeed[i] == std::stoi(m[1]) && p.after.LimitDist[i] == 555.0 &&
                     At(p.position, 555.0, m[2])) {
                     return true;
                 }
             }
             return false;
         }},
        {std::regex(R"(lifts the (\d+) km/h limit)"),
         [](const std::smatch& m, const Passing& p) {
             for (int i = 0; i < LimitSlotCount; ++i) {
                 if (p.before.LimitSpeed[i] == std::stoi(m[1]) && p.before.LimitDist[i] != 0.0 &&
                     p.after.LimitSpeed[i] == 0 && p.after.LimitDist[i] == 0.0) {
                     return true;
                 }
             }
             return false;
         }},
        {std::regex(R"(stop point at ([\d.]+) m, (first|second) stage)"),
         [](const std::smatch& m, const Passing& p) {
             const bool first = m[2] == "first";
             const double PluginState::*sets[] = {
                 first ? &PluginState::StopDistA : &PluginState::StopDistA2,
                 first ? &PluginState::StopDistB : &PluginState::StopDistB2};
             for (const auto field : sets) {
                 if (p.after.*field != p.before.*field && At(p.position, p.after.*field, m[1])) {
                     return true;
                 }
             }
             return false;
         }},
        {std::regex(R"(opens the pair window)"),
         [](const std::smatch&, const Passing& p) {
             return p.after.Window12 == 25.0 || p.after.Window50 == 25.0 ||
                    p.after.Window55 == 25.0;
         }},
        {std::regex(R"(clears the stop pattern)"),
         [](const std::smatch&, const Passing& p) {
             const bool clearedA = (p.before.StopDistA != 0.0 || p.before.StopDistA2 != 0.0) &&
                                   p.after.StopDistA == 0.0 && p.after.StopDistA2 == 0.0;
             const bool clearedB = (p.before.StopDistB != 0.0 || p.before.StopDistB2 != 0.0) &&
                                   p.after.StopDistB == 0.0 && p.after.StopDistB2 == 0.0;
             return clearedA || clearedB;
         }},
        {std::regex(R"(records the gradient (\d+) per mille)"),
         [](const std::smatch& m, const Passing& p) {
             return p.after.GradientA == std::stoi(m[1]) || p.after.GradientB == std::stoi(m[1]);
         }},
        {std::regex(R"(speed cap (\d+) km/h)"),
         [](const std::smatch& m, const Passing& p) {
             return p.after.SpeedCap1 == std::stoi(m[1]);
         }},
        {std::regex(R"(second speed cap (\d+) km/h)"),
         [](const std::smatch& m, const Passing& p) {
             return p.after.SpeedCap2 == std::stoi(m[1]);
         }},
        {std::regex(R"(lifts the speed cap)"),
         [](const std::smatch&, const Passing& p) {
             return p.before.SpeedCap1 != 0 && p.after.SpeedCap1 == 0;
         }},
        {std::regex(R"(slow zone of (\d+) km/h to ([\d.]+) m)"),
         [](const std::smatch& m, const Passing& p) {
             // The permitted speed that the next frame computes, standing.
             PluginState next = p.after;
             EvaluatePsPatterns(next, p.cfg, 0.0);
             return p.after.SlowZoneDist > 0.0 && At(p.position, p.after.SlowZoneDist, m[2]) &&
                    next.PatternSpeed == std::stod(m[1]);
         }},
        {std::regex(R"(maximum speed (\d+) km/h)"),
         [](const std::smatch& m, const Passing& p) {
             return p.after.MaxSpeed == std::stoi(m[1]);
         }},
        {std::regex(R"(takes Ps out of service)"),
         [](const std::smatch&, const Passing& p) { return p.after.PsFault == 1; }},
        {std::regex(R"(puts Ps back in service)"),
         [](const std::smatch&, const Passing& p) {
             return p.before.PsFault == 1 && p.after.PsFault == 0;
         }},
        {std::regex(R"(Sn alarm)"),
         [](const std::smatch&, const Passing& p) { return IsAlarm(p.after); }},
        {std::regex(R"(Sn immediate alarm)"),
         [](const std::smatch&, const Passing& p) { return IsImmediateAlarm(p.after); }},
        {std::regex(R"(starts the Sn timer)"),
         [](const std::smatch&, const Passing& p) {
             const int32_t end = p.after.LastTime + p.cfg.SnSpeedTimer;
             return p.after.SnTimer12 == end || p.after.SnTimer50 == end ||
                    p.after.SnTimer55 == end;
         }},
        {std::regex(R"(records the time)"),
         [](const std::smatch&, const Passing& p) { return p.after.SnMark60 == p.after.LastTime; }},
        {std::regex(R"(opens the Sn window of (\d+) s)"),
         [](const std::smatch& m, const Passing& p) {
             return p.after.SnDeadline65 == p.after.LastTime + std::stoi(m[1]) * 1000;
         }},
    };
    return claims;
}

// "Sn alarm when faster than 36 km/h": holds at a speed above the figure and
// not below it.
const std::regex ConditionalAlarm(R"(Sn (immediate )?alarm when faster than ([\d.]+) km/h)");

std::vector<std::string> ClaimsOf(const std::string& effect) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= effect.size()) {
        const std::size_t end = std::min(effect.find(';', begin), effect.size());
        parts.push_back(test::Trim(effect.substr(begin, end - begin)));
        begin = end + 1;
    }
    return parts;
}

// Runs a train at a constant speed from 0 m over the beacons, reporting each
// beacon between the frames as the host does once the train has reached it.
// The driver acknowledges every Sn alarm at once, as a driver who knows the
// route does, so that one alarm never keeps a later one from ringing.
void Drive(const std::vector<PlacedBeacon>& beacons, float speedKmh,
           const std::function<void(std::size_t, const Passing&)>& check) {
    const Settings cfg;
    PluginState s = Initialised(cfg);
    OnSetBrake(s, cfg, ConfirmNotch);
    std::array<int32_t, 64> panel{};
    std::array<int32_t, 32> sound{};
    VehicleState frame{};
    frame.Time = ClockStart;
    RunFrame(s, cfg, frame, panel.data(), sound.data());

    constexpr int32_t FrameMs = 10;
    frame.TrainSpeed = speedKmh;
    double position = 0.0;
    std::size_t next = 0;
    while (next < beacons.size()) {
        frame.Time += FrameMs;
        RunFrame(s, cfg, frame, panel.data(), sound.data());
        position += FrameDistance(speedKmh, FrameMs);
        for (; next < beacons.size() && beacons[next].position <= position; ++next) {
            const PluginState before = s;
            BeaconData beacon{};
            beacon.Type = beacons[next].type;
            beacon.Signal = beacons[next].signal;
            beacon.Parameter = beacons[next].parameter;
            OnBeacon(s, cfg, beacon);
            check(next, Passing{before, s, cfg, position});
            if (s.SnAlarmStart > 0) {
                OnKeyDown(s, cfg, 0);
                OnKeyUp(s, 0);
            }
        }
    }
}

class WorkedPlacement : public testing::TestWithParam<MarkedTable> {};

TEST_P(WorkedPlacement, EveryBeaconDoesWhatTheGuideSays) {
    const MarkedTable& table = GetParam();
    const std::vector<PlacedBeacon> beacons = ReadPlacement(table);

    // Every claim a row makes must be one this test knows how to check.
    struct Conditional {
        std::size_t row;
        bool immediate;
        double speed;
    };
    std::vector<Conditional> conditionals;
    for (std::size_t i = 0; i < beacons.size(); ++i) {
        for (const std::string& claim : ClaimsOf(beacons[i].effect)) {
            std::smatch m;
            if (std::regex_match(claim, m, ConditionalAlarm)) {
                conditionals.push_back({i, m[1].matched, std::stod(m[2])});
                continue;
            }
            bool known = false;
            for (const Claim& c : Claims()) known = known || std::regex_match(claim, m, c.phrase);
            EXPECT_TRUE(known) << table.where << ": '" << claim << "' is not a phrase this "
                               << "test can check; use one of the phrases of the other rows";
        }
    }

    // The plain claims hold for a train at any of the speeds driven here.
    auto checkPlainClaims = [&](std::size_t row, const Passing& p) {
        for (const std::string& claim : ClaimsOf(beacons[row].effect)) {
            for (const Claim& c : Claims()) {
                std::smatch m;
                if (std::regex_match(claim, m, c.phrase)) {
                    EXPECT_TRUE(c.holds(m, p))
                        << table.where << ", beacon at " << beacons[row].position << " m: '"
                        << claim << "' does not hold (train at " << p.position << " m, "
                        << p.after.Speed << " km/h)";
                }
            }
        }
    };
    Drive(beacons, 40.0f, checkPlainClaims);

    for (const Conditional& c : conditionals) {
        for (const double offset : {3.0, -3.0}) {
            const float speed = static_cast<float>(c.speed + offset);
            Drive(beacons, speed, [&](std::size_t row, const Passing& p) {
                checkPlainClaims(row, p);
                if (row != c.row) return;
                const bool alarmed = c.immediate ? IsImmediateAlarm(p.after) : IsAlarm(p.after);
                EXPECT_EQ(alarmed, offset > 0)
                    << table.where << ", beacon at " << beacons[row].position << " m, train at "
                    << speed << " km/h";
                if (offset < 0) {
                    EXPECT_EQ(p.after.SnAlarmStart, p.before.SnAlarmStart);
                }
            });
        }
    }
}

// Read when the tests are registered; a guide that cannot be read gives no
// placements here and fails PlacementTablesAreReadable instead of aborting.
std::vector<MarkedTable> PlacementTables() {
    std::vector<MarkedTable> placements;
    try {
        for (MarkedTable& table : ReadMarkedTables(RouteGuide)) {
            if (table.name.rfind("placement ", 0) == 0) placements.push_back(std::move(table));
        }
    } catch (const std::exception&) {
        return {};
    }
    return placements;
}

TEST(WorkedPlacements, PlacementTablesAreReadable) {
    std::vector<MarkedTable> tables;
    ASSERT_NO_THROW(tables = ReadMarkedTables(RouteGuide));
    bool codedSpeedLimit = false;
    for (const MarkedTable& table : tables) {
        codedSpeedLimit = codedSpeedLimit || table.name == "placement coded-speed-limit";
    }
    EXPECT_TRUE(codedSpeedLimit) << "the worked 45 km/h limit is missing from " << RouteGuide;
}

std::string PlacementName(const testing::TestParamInfo<MarkedTable>& info) {
    std::string name = info.param.name.substr(std::string("placement ").size());
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(RouteGuide, WorkedPlacement, testing::ValuesIn(PlacementTables()),
                         PlacementName);

// ---- The beacon reference: which types each function reacts to ----

static_assert(std::is_trivially_copyable_v<PluginState>);

// Copies every byte, padding included, so that a copy compares equal to its
// original byte for byte until one of its fields changes. Compared states are
// always an original and such a copy, never two objects built apart.
void CopyBytes(PluginState& to, const PluginState& from) {
    std::memcpy(static_cast<void*>(&to), &from, sizeof to);
}

bool Changed(const PluginState& original, const PluginState& copy) {
    return std::memcmp(&original, &copy, sizeof original) != 0;
}

// States in which a beacon can show a reaction: a moving train, with no code
// window, inside each code window (near and far from its code beacon), with
// a stop pattern loaded, and inside the windows of the Sn timing beacons.
std::vector<PluginState> ProbeStates() {
    std::vector<PluginState> states;
    auto add = [&](const std::function<void(PsBench&)>& prepare) {
        PsBench bench;
        bench.s.Speed = 100.0;
        prepare(bench);
        states.push_back(bench.s);
    };
    add([](PsBench&) {});
    for (int32_t code : {90, 95, 108}) {
        for (double d : {2.0, 5.0, 10.0, 23.0}) {
            add([&](PsBench& b) {
                b.Beacon(14, 0, code);
                b.Move(d);
            });
        }
    }
    add([](PsBench& b) { b.Beacon(11, 0, 0); });
    add([](PsBench& b) {
        b.Beacon(11, 0, 0);
        b.Beacon(12, 0, 0);
        b.Move(10.0);
    });
    add([](PsBench& b) {
        b.Beacon(60, 0, 0);
        b.Beacon(65, 0, 100000);
    });
    return states;
}

using BeaconHandler = std::function<void(PluginState&, const Settings&, int32_t, int32_t, int32_t)>;

// The beacon types to which `handler` reacts with signal values 0 and 1 (the
// signal values 19 and 20 act on every type and are checked on their own).
std::set<int32_t> ReactingTypes(const BeaconHandler& handler) {
    const Settings cfg;
    const std::vector<PluginState> states = ProbeStates();
    std::set<int32_t> types;
    for (int32_t type = -1; type <= 300; ++type) {
        for (const PluginState& base : states) {
            for (int32_t signal : {0, 1}) {
                for (int32_t parameter : {-1, 0, 1, 2, 3, 25, 45, 80, 85, 90, 95, 103, 108, 2000}) {
                    PluginState s;
                    CopyBytes(s, base);
                    handler(s, cfg, type, signal, parameter);
                    if (Changed(base, s)) types.insert(type);
                }
            }
        }
    }
    return types;
}

// "15" gives {15}; "15–18" or "15-18" gives {15, 16, 17, 18}.
std::set<int32_t> TypesOf(const std::string& cell, const std::string& where) {
    std::smatch m;
    if (std::regex_match(cell, m, std::regex(R"((\d+)\s*(?:–|-|to)\s*(\d+))"))) {
        std::set<int32_t> types;
        for (int32_t t = std::stoi(m[1]); t <= std::stoi(m[2]); ++t) types.insert(t);
        return types;
    }
    return {LeadingInt(cell, where)};
}

TEST(BeaconReference, ListsExactlyTheTypesEachFunctionReactsTo) {
    const MarkedTable table = ReadMarkedTable(RouteGuide, "beacon-types");
    const std::size_t type = table.Column("Type");
    const std::size_t ps = table.Column("Ps");
    const std::size_t sn = table.Column("Sn");
    std::set<int32_t> psTypes;
    std::set<int32_t> snTypes;
    for (const auto& row : table.rows) {
        for (int32_t t : TypesOf(row[type], table.where)) {
            if (!IsDash(row[ps])) psTypes.insert(t);
            if (!IsDash(row[sn])) snTypes.insert(t);
        }
    }
    EXPECT_EQ(psTypes, ReactingTypes(DecodePsBeacon)) << "Ps column of " << table.where;
    EXPECT_EQ(snTypes, ReactingTypes(SnBeacon)) << "Sn column of " << table.where;
}

TEST(BeaconReference, ListsExactlyTheSignalValuesThatActOnEveryType) {
    // A type that no function reacts to, so that only the signal value acts.
    const MarkedTable types = ReadMarkedTable(RouteGuide, "beacon-types");
    std::set<int32_t> listed;
    for (const auto& row : types.rows) {
        for (int32_t t : TypesOf(row[0], types.where)) listed.insert(t);
    }
    int32_t inert = 0;
    while (listed.count(inert) != 0) ++inert;

    const MarkedTable table = ReadMarkedTable(RouteGuide, "beacon-signals");
    std::set<int32_t> expected;
    for (const auto& row : table.rows) expected.insert(LeadingInt(row[0], table.where));

    const Settings cfg;
    std::set<int32_t> acting;
    for (const PluginState& base : ProbeStates()) {
        for (int32_t signal = -2; signal <= 40; ++signal) {
            for (int32_t parameter : {0, 45}) {
                PluginState s;
                CopyBytes(s, base);
                DecodePsBeacon(s, cfg, inert, signal, parameter);
                SnBeacon(s, cfg, inert, signal, parameter);
                if (Changed(base, s)) acting.insert(signal);
            }
        }
    }
    EXPECT_EQ(expected, acting) << table.where << " (probed with type " << inert << ")";
}

// ---- Gradients: which second stages can be placed, and the step at the pair ----

// A bench that has passed a stop beacon and then, inside a 108 code window,
// a gradient beacon for `gradient`, standing `toPair` metres before the
// second beacon of a pair that it passes next (the first 10 m before it).
PsBench BeforeGradientPair(int32_t gradient, double toPair) {
    PsBench bench;
    bench.Beacon(11, 0, 0);
    const double firstStage = bench.s.StopDistA;
    bench.Move(1.0);
    bench.Beacon(14, 0, 108);
    bench.Move(10.0);
    // Parameter 1 gives 0 by the distance from the code beacon.
    bench.Beacon(0, 0, gradient == 0 ? 1 : gradient);
    bench.Move(firstStage - 11.0 - 10.0 - toPair);
    bench.Beacon(12, 0, 0);
    bench.Move(10.0);
    return bench;
}

std::vector<int32_t> GradientsOf(const std::string& cell) {
    if (cell.find("any other value") != std::string::npos) return {0, 5, 10, 20, 34, 40, 100};
    return {static_cast<int32_t>(std::stoi(cell))};
}

TEST(Gradients, GuideSaysWhichSecondStagesCanBePlacedAndWhere) {
    const MarkedTable table = ReadMarkedTable(RouteGuide, "gradients");
    const std::size_t lengthCol = table.Column("Second stage length");
    const std::size_t decelCol = table.Column("Second stage deceleration");
    const std::size_t placedCol = table.Column("Can be placed");
    const std::size_t pairCol = table.Column("Pair's second beacon");
    std::set<int32_t> rowsFor15_25_35;
    PsBench stopBeacon;
    stopBeacon.Beacon(11, 0, 0);
    const double firstStage = stopBeacon.s.StopDistA;
    for (const auto& row : table.rows) {
        for (const int32_t gradient : GradientsOf(row[0])) {
            SCOPED_TRACE(table.where + ", gradient " + std::to_string(gradient));
            rowsFor15_25_35.insert(gradient);
            // The second stage's length: a pair completed anywhere after the
            // stop beacon sets it.
            PsBench bench = BeforeGradientPair(gradient, 100.0);
            bench.Beacon(12, 0, 0);
            const double length = bench.s.StopDistA2;
            EXPECT_EQ(length, std::stod(row[lengthCol]));
            const std::vector<double> decel = Numbers(row[decelCol]);
            if (decel.size() == 1) {
                bench.Move(0.0);
                EXPECT_NEAR(bench.s.PsDecelA, decel[0], 0.005);
            }

            const bool placeable = length < firstStage;
            EXPECT_EQ(row[placedCol], placeable ? "yes" : "no");
            if (!placeable) {
                EXPECT_EQ(row[pairCol], "none");
                // Where the second stage would have to start, no first stage
                // is loaded yet: the pair does nothing there.
                PsBench early;
                early.Beacon(12, 0, 0);
                early.Move(10.0);
                early.Beacon(12, 0, 0);
                EXPECT_EQ(early.s.StopDistA2, 0.0);
                // Right after the stop beacon it aims past the stop point.
                PsBench late = BeforeGradientPair(gradient, firstStage - 25.0);
                late.Beacon(12, 0, 0);
                EXPECT_GT(late.s.StopDistA2, late.s.StopDistA);
                continue;
            }
            const std::vector<double> where = Numbers(row[pairCol]);
            ASSERT_EQ(where.size(), 2u) << row[pairCol];
            EXPECT_EQ(where[0], length);
            EXPECT_EQ(where[1], firstStage - length);
            // Placed there, both stages end at the same stop point.
            PsBench placed = BeforeGradientPair(gradient, length);
            placed.Beacon(12, 0, 0);
            EXPECT_NEAR(placed.s.StopDistA2, placed.s.StopDistA, 1e-6);
        }
    }
    for (int32_t g : {15, 25, 35}) EXPECT_EQ(rowsFor15_25_35.count(g), 1u) << g;
}

TEST(Gradients, GuideGivesThePermittedSpeedOnEitherSideOfThePair) {
    const MarkedTable table = ReadMarkedTable(RouteGuide, "gradient-step");
    for (const auto& row : table.rows) {
        const int32_t gradient = LeadingInt(row[0], table.where);
        SCOPED_TRACE(table.where + ", gradient " + std::to_string(gradient));
        // Placed as the gradient table says: the second beacon of the pair
        // as far before the stop point as the second stage is long.
        PsBench probe = BeforeGradientPair(gradient, 100.0);
        probe.Beacon(12, 0, 0);
        const double length = probe.s.StopDistA2;
        PsBench bench = BeforeGradientPair(gradient, length);
        const double before = bench.s.PatternSpeed;
        bench.Beacon(12, 0, 0);
        bench.Move(0.0);
        const double after = bench.s.PatternSpeed;
        EXPECT_EQ(LeadingInt(row[1], table.where), static_cast<int32_t>(std::floor(before)));
        EXPECT_EQ(LeadingInt(row[2], table.where), static_cast<int32_t>(std::floor(after)));
    }
}

// ---- The approach lamp: one description, word for word, in every guide ----

std::string ApproachLampText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const std::string open = "<!-- approach-lamp -->";
    const std::size_t begin = all.find(open);
    const std::size_t end = all.find("<!-- /approach-lamp -->");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return {};
    return all.substr(begin + open.size(), end - begin - open.size());
}

TEST(ApproachLamp, EveryGuideDescribesItInTheSameWords) {
    const std::string route = ApproachLampText(RouteGuide);
    ASSERT_FALSE(route.empty()) << RouteGuide << " has no marked approach-lamp description";
    EXPECT_EQ(ApproachLampText(VehicleGuide), route);
    EXPECT_EQ(ApproachLampText(DriversGuide), route);
}

// ---- Panel and sound slots ----

enum class Function { Sn, Ps, EB };

Function FunctionNamed(const std::string& cell, const std::string& where) {
    if (cell == "Sn") return Function::Sn;
    if (cell == "Ps") return Function::Ps;
    if (cell != "EB") ADD_FAILURE() << where << ": unknown function '" << cell << "'";
    return Function::EB;
}

struct SlotSets {
    std::set<int> panel;
    std::set<int> sound;
};

// The slots one frame's outputs write with only `function` switched on.
SlotSets WrittenSlots(Function function) {
    Settings cfg;
    cfg.SnEnabled = function == Function::Sn;
    cfg.PsEnabled = function == Function::Ps;
    cfg.EBEnabled = function == Function::EB;
    test::Slots slots;
    WriteOutputs(PluginState{}, cfg, ClockStart, slots.panel.data(), slots.sound.data());
    return {slots.WrittenPanel(), slots.WrittenSound()};
}

std::map<Function, std::set<int>> SlotsByFunction(const MarkedTable& table) {
    std::map<Function, std::set<int>> slots;
    const std::size_t slot = table.Column("Slot");
    const std::size_t function = table.Column("Function");
    for (const auto& row : table.rows) {
        slots[FunctionNamed(row[function], table.where)].insert(LeadingInt(row[slot], table.where));
    }
    return slots;
}

TEST(Slots, GuideListsExactlyTheSlotsEachFunctionWrites) {
    const MarkedTable panel = ReadMarkedTable(VehicleGuide, "panel-slots");
    const MarkedTable sound = ReadMarkedTable(VehicleGuide, "sound-slots");
    std::map<Function, std::set<int>> panelSlots = SlotsByFunction(panel);
    std::map<Function, std::set<int>> soundSlots = SlotsByFunction(sound);
    for (Function f : {Function::Sn, Function::Ps, Function::EB}) {
        SCOPED_TRACE(static_cast<int>(f));
        const SlotSets written = WrittenSlots(f);
        EXPECT_EQ(panelSlots[f], written.panel) << panel.where;
        EXPECT_EQ(soundSlots[f], written.sound) << sound.where;
    }
}

// Slot to name, as the guide's table lists them and as the cab layout names
// them: the runner's log, summary, trace columns and plot use the layout's.
TEST(Slots, GuideNamesEverySlotAsTheCabLayoutDoes) {
    for (const bool panel : {true, false}) {
        const MarkedTable table =
            ReadMarkedTable(VehicleGuide, panel ? "panel-slots" : "sound-slots");
        const std::size_t slot = table.Column("Slot");
        const std::size_t name = table.Column(panel ? "Indicator" : "Sound");
        std::map<int, std::string> listed;
        for (const auto& row : table.rows) listed[LeadingInt(row[slot], table.where)] = row[name];
        std::map<int, std::string> named;
        for (const CabOutput& output : CabOutputs) {
            if (output.panel == panel) named[output.slot] = output.name;
        }
        EXPECT_EQ(listed, named) << table.where;
    }
}

// The name that the guide's slot tables give each slot ("panel 11": "Ps in
// service lamp").
std::map<std::string, std::string> SlotNames() {
    std::map<std::string, std::string> names;
    const MarkedTable panel = ReadMarkedTable(VehicleGuide, "panel-slots");
    for (const auto& row : panel.rows) {
        names["panel " + row[panel.Column("Slot")]] = row[panel.Column("Indicator")];
    }
    const MarkedTable sound = ReadMarkedTable(VehicleGuide, "sound-slots");
    for (const auto& row : sound.rows) {
        names["sound " + row[sound.Column("Slot")]] = row[sound.Column("Sound")];
    }
    return names;
}

TEST(CabWiring, GuideWiresEverySlotUnderItsName) {
    const MarkedTable table = ReadMarkedTable(VehicleGuide, "cab-wiring");
    const std::map<std::string, std::string> names = SlotNames();
    SlotSets wired;
    for (const auto& row : table.rows) {
        const std::string slot = row[table.Column("Slot")];
        std::smatch m;
        ASSERT_TRUE(std::regex_match(slot, m, std::regex(R"((panel|sound) (\d+))")))
            << table.where << ": '" << slot << "'";
        (m[1] == "panel" ? wired.panel : wired.sound).insert(std::stoi(m[2]));
        const auto name = names.find(slot);
        ASSERT_NE(name, names.end()) << table.where << ": " << slot << " is in no slot table";
        EXPECT_EQ(row[table.Column("Cab item")], name->second) << table.where << ", " << slot;
    }
    SlotSets written;
    for (Function f : {Function::Sn, Function::Ps, Function::EB}) {
        const SlotSets one = WrittenSlots(f);
        written.panel.insert(one.panel.begin(), one.panel.end());
        written.sound.insert(one.sound.begin(), one.sound.end());
    }
    EXPECT_EQ(wired.panel, written.panel) << table.where;
    EXPECT_EQ(wired.sound, written.sound) << table.where;
}

// One wired item of an example file: "panel 11" or "sound 11", with the
// element (PilotLamp, DigitalNumber, Needle; a sound's kind is not in the
// file), its image or sound file and the keys of its section.
struct WiredItem {
    std::string element;
    std::string file;
    std::map<std::string, std::string> keys;
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    all.erase(std::remove(all.begin(), all.end(), '\r'), all.end());
    return all;
}

// Reads a panel file's sections and a sound file's [Ats] entries.
std::map<std::string, WiredItem> ReadWiring(const std::string& panelPath,
                                            const std::string& soundPath) {
    std::map<std::string, WiredItem> items;
    std::stringstream panel(ReadText(panelPath));
    std::string section;
    WiredItem item;
    auto flush = [&] {
        const auto subject = item.keys.find("subject");
        if (subject == item.keys.end()) return;
        std::smatch m;
        if (std::regex_match(subject->second, m, std::regex(R"(ats(\d+))"))) {
            item.element = section;
            item.file = item.keys["daytimeimage"];
            EXPECT_EQ(items.count("panel " + m[1].str()), 0u) << panelPath << ": " << m[1];
            items["panel " + m[1].str()] = item;
        }
    };
    for (std::string line; std::getline(panel, line);) {
        line = test::Trim(line.substr(0, line.find(';')));
        if (line.empty()) continue;
        if (line.front() == '[') {
            flush();
            section = line.substr(1, line.find(']') - 1);
            item = {};
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        item.keys[test::Lower(test::Trim(line.substr(0, eq)))] = test::Trim(line.substr(eq + 1));
    }
    flush();

    std::stringstream sound(ReadText(soundPath));
    bool inAts = false;
    for (std::string line; std::getline(sound, line);) {
        line = test::Trim(line);
        if (!line.empty() && line.front() == '[') {
            inAts = test::Lower(line) == "[ats]";
            continue;
        }
        std::smatch m;
        if (inAts && std::regex_match(line, m, std::regex(R"((\d+)\s*=\s*(.+))"))) {
            EXPECT_EQ(items.count("sound " + m[1].str()), 0u) << soundPath << ": " << m[1];
            items["sound " + m[1].str()] = {"", m[2], {}};
        }
    }
    return items;
}

TEST(CabWiring, ExampleFilesWireWhatTheGuideSays) {
    const MarkedTable table = ReadMarkedTable(VehicleGuide, "cab-wiring");
    const std::string examples = std::string(ATS_EXAMPLES_DIR) + "/vehicle/";
    const std::vector<std::pair<std::string, std::string>> families = {
        {"open-source-host/panel2.cfg", "open-source-host/sound.cfg"},
        {"vehicle-file-host/Panel.txt", "vehicle-file-host/Sound.txt"}};
    const Settings defaults;
    for (const auto& [panelFile, soundFile] : families) {
        SCOPED_TRACE(panelFile);
        const std::map<std::string, WiredItem> items =
            ReadWiring(examples + panelFile, examples + soundFile);
        EXPECT_EQ(items.size(), table.rows.size()) << "items wired that the guide does not list";
        for (const auto& row : table.rows) {
            const std::string slot = row[table.Column("Slot")];
            const std::string element = row[table.Column("Element")];
            std::string file = row[table.Column("File")];
            file.erase(std::remove(file.begin(), file.end(), '`'), file.end());
            const auto it = items.find(slot);
            ASSERT_NE(it, items.end()) << slot << " (" << row[0] << ") is not wired";
            const WiredItem& item = it->second;
            EXPECT_EQ(item.file, file) << slot;
            if (slot.rfind("sound ", 0) == 0) continue;
            // "PilotLamp", "DigitalNumber, 2 frames", "Needle, 0 to 60".
            EXPECT_EQ(element.substr(0, element.find(',')), item.element) << slot;
            std::smatch m;
            if (std::regex_search(element, m, std::regex(R"((\d+) to (\d+))"))) {
                EXPECT_EQ(item.keys.at("minimum"), m[1].str()) << slot;
                EXPECT_EQ(item.keys.at("maximum"), m[2].str()) << slot;
                EXPECT_EQ(std::stoi(m[2]), defaults.BarFullNumber) << slot;
            }
            if (std::regex_search(element, m, std::regex(R"((\d+) frames)"))) {
                // A strip shows every value of the slot: 0 and 1 for a lamp,
                // 0 to BarFullNumber for a bar.
                const bool bar = row[0].find("bar") != std::string::npos;
                EXPECT_EQ(std::stoi(m[1]), bar ? defaults.BarFullNumber + 1 : 2) << slot;
            }
        }
    }
}

// The lines the guide tells authors to write are those of the example files.
TEST(CabWiring, GuideShowsTheExamplesLinesThatNameThePlugin) {
    const std::string guide = ReadText(VehicleGuide);
    const std::string examples = std::string(ATS_EXAMPLES_DIR) + "/vehicle/";
    for (const char* file : {"open-source-host/ats.cfg", "vehicle-file-host/Vehicle.txt"}) {
        const std::string text = ReadText(examples + file);
        ASSERT_FALSE(text.empty()) << file;
        EXPECT_NE(guide.find("```\n" + text + "```\n"), std::string::npos)
            << file << " is not shown as it is in " << VehicleGuide;
    }
}

// A cab with every function switched on and in service, standing with the
// brake released, after one frame with an idle panel.
struct PanelBench {
    Settings cfg;
    PluginState base;

    PanelBench() {
        cfg.EBEnabled = 1;
        base = Initialised(cfg);
        OnSetBrake(base, cfg, 0);
        std::array<int32_t, 64> panel{};
        std::array<int32_t, 32> sound{};
        VehicleState frame{};
        frame.Time = ClockStart;
        RunFrame(base, cfg, frame, panel.data(), sound.data());
    }

    // Whether the next frame comes out differently with the panel inputs `a`
    // than with `b` (slot to value; every other slot holds 0).
    bool Differ(const std::map<int, int32_t>& a, const std::map<int, int32_t>& b) const {
        PluginState sa;
        PluginState sb;
        CopyBytes(sa, base);
        CopyBytes(sb, base);
        const HandleCommand ca = Frame(sa, a);
        const HandleCommand cb = Frame(sb, b);
        return ca.Brake != cb.Brake || ca.Power != cb.Power || Changed(sa, sb);
    }

  private:
    HandleCommand Frame(PluginState& s, const std::map<int, int32_t>& inputs) const {
        std::array<int32_t, 64> panel{};
        std::array<int32_t, 32> sound{};
        for (const auto& [slot, value] : inputs) panel[slot] = value;
        VehicleState frame{};
        frame.Time = ClockStart + 100;
        return RunFrame(s, cfg, frame, panel.data(), sound.data());
    }
};

TEST(Slots, GuideListsExactlyThePanelSlotsThePluginReads) {
    const MarkedTable table = ReadMarkedTable(VehicleGuide, "panel-inputs");
    const std::size_t slot = table.Column("Slot");
    const std::size_t actsWhen = table.Column("Acts when");
    std::set<int> listed;
    for (const auto& row : table.rows) listed.insert(LeadingInt(row[slot], table.where));

    // A slot is read when setting it changes the frame, alone or together
    // with another slot (slot 4 acts only while slot 2 is set).
    const PanelBench bench;
    std::set<int> read;
    for (int partner = -1; partner < 64; ++partner) {
        std::map<int, int32_t> base;
        if (partner >= 0) base[partner] = 1;
        for (int candidate = 0; candidate < 64; ++candidate) {
            if (candidate == partner) continue;
            std::map<int, int32_t> inputs = base;
            inputs[candidate] = 1;
            if (bench.Differ(base, inputs)) read.insert(candidate);
        }
    }
    EXPECT_EQ(listed, read) << table.where;

    // "exactly 1" acts with 1 and not with 2; "any value but 0" also with -1.
    for (const auto& row : table.rows) {
        const int s = LeadingInt(row[slot], table.where);
        std::map<int, int32_t> base;
        if (s == 4) base[2] = 1;
        auto actsWith = [&](int32_t value) {
            std::map<int, int32_t> inputs = base;
            inputs[s] = value;
            return bench.Differ(base, inputs);
        };
        SCOPED_TRACE("panel slot " + std::to_string(s) + ": " + row[actsWhen]);
        if (row[actsWhen].find("exactly 1") != std::string::npos) {
            EXPECT_TRUE(actsWith(1));
            EXPECT_FALSE(actsWith(2));
        } else if (row[actsWhen].find("any value but 0") != std::string::npos) {
            EXPECT_TRUE(actsWith(-1));
            EXPECT_TRUE(actsWith(7));
        } else {
            ADD_FAILURE() << "unknown condition";
        }
    }
}

// ---- Keys ----

// States in which a key can show an effect: an alarm ringing with the brake
// handle at the confirmation position, the chime running, the EB device
// warning, and a train stopped with every brake applied and the handle in
// the emergency position.
std::vector<PluginState> KeyProbeStates(const Settings& cfg) {
    std::vector<PluginState> states;
    PsBench ringing;
    OnSetBrake(ringing.s, cfg, ConfirmNotch);
    ringing.Beacon(0, 0, 0);
    states.push_back(ringing.s);

    PluginState chime = Initialised(cfg);
    chime.SnChime = 1;
    states.push_back(chime);

    PluginState warning = Initialised(cfg);
    warning.EbLamp = 1;
    warning.EbElapsed = 61000;
    warning.EbBuzzer = SoundLoop;
    states.push_back(warning);

    PluginState braked = Initialised(cfg);
    OnSetBrake(braked, cfg, EmergencyNotch);
    braked.SnBrake = 1;
    braked.SnAlarm = 1;
    braked.PsBrake = 1;
    braked.EbTripped = 1;
    states.push_back(braked);
    return states;
}

TEST(Keys, GuideListsExactlyTheKeysThatDoSomething) {
    const MarkedTable table = ReadMarkedTable(VehicleGuide, "keys");
    std::set<int32_t> listed;
    for (const auto& row : table.rows) listed.insert(LeadingInt(row[0], table.where));

    Settings cfg;
    cfg.EBEnabled = 1;
    std::set<int32_t> acting;
    for (const PluginState& base : KeyProbeStates(cfg)) {
        for (int32_t key = -2; key <= 20; ++key) {
            PluginState s;
            CopyBytes(s, base);
            OnKeyDown(s, cfg, key);
            if (Changed(base, s)) acting.insert(key);
        }
    }
    EXPECT_EQ(listed, acting) << table.where;
}

// ---- Settings ----

TEST(Settings, GuideListsEveryReadKeyWithItsDefault) {
    const MarkedTable table = ReadMarkedTable(VehicleGuide, "settings");
    const std::size_t key = table.Column("Key");
    const std::size_t value = table.Column("Default");
    const Settings defaults;
    std::size_t row = 0;
    for (const SettingsKey& k : SettingsKeys) {
        if (k.format == KeyFormat::Text) continue;  // written, never read
        std::string name = k.text;
        name.erase(name.find_last_not_of(' ') + 1);
        ASSERT_LT(row, table.rows.size()) << table.where << ": no row for " << name;
        EXPECT_EQ(table.rows[row][key], name) << table.where;
        const double expected =
            k.format == KeyFormat::Integer ? defaults.*k.integer : defaults.*k.floating;
        const std::vector<double> listed = Numbers(table.rows[row][value]);
        ASSERT_EQ(listed.size(), 1u) << table.where << ", " << name;
        EXPECT_EQ(listed.front(), expected) << table.where << ", " << name;
        ++row;
    }
    EXPECT_EQ(row, table.rows.size()) << table.where << ": rows for keys the plug-in lacks";
}

}  // namespace
}  // namespace ats
