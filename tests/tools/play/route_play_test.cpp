// Playing a route: section aspects, departure holds, the Signal and Distance each beacon reports
// under each host's rules, the scenario's signal overrides, and the driver's limits.
#include "play/route_play.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "play/driver.h"
#include "scenario/scenario.h"

namespace ats::run {
namespace {

using route::AspectRule;

// Sections are index-based unless a rule is given; Line passes Value only for section 2.
route::Section MakeSection(double position, std::vector<int32_t> aspects,
                           AspectRule rule = AspectRule::Index) {
    route::Section s;
    s.position = position;
    s.aspects = std::move(aspects);
    s.rule = rule;
    return s;
}

// Sections 0 {0,4} from 0 m, 1 {0,2,4} at 100 m, 2 {0,1,2,4} value-based at
// 500 m, 3 {0,2,4} at 900 m.
route::Route Line(route::RouteFormat format = route::RouteFormat::Csv) {
    route::Route r;
    r.format = format;
    r.sections = {MakeSection(0, {0, 4}), MakeSection(100, {0, 2, 4}),
                  MakeSection(500, {0, 1, 2, 4}, AspectRule::Value), MakeSection(900, {0, 2, 4})};
    return r;
}

// red and clear hold one flag per section of Line; expected is the aspect each section should then
// show.
struct AspectCase {
    const char* name;
    std::vector<bool> red;
    std::vector<bool> clear;
    std::vector<int32_t> expected;
};

TEST(RoutePlay, SectionAspectsFollowTheRedOnesAhead) {
    const AspectCase cases[] = {
        {"all clear: every top aspect", {0, 0, 0, 0}, {0, 0, 0, 0}, {4, 4, 4, 4}},
        // 2 is value-based: the smallest aspect above the red one's 0.
        {"last red", {0, 0, 0, 1}, {0, 0, 0, 0}, {4, 4, 1, 0}},
        // 1 is index-based: one clear section before the red one.
        {"value-based red", {0, 0, 1, 0}, {0, 0, 0, 0}, {4, 2, 0, 4}},
        {"forced clear before a red one", {0, 0, 1, 0}, {0, 1, 0, 0}, {4, 4, 0, 4}},
        {"all red", {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    // A section that is neither red nor clear takes its aspect from the red ones ahead of it; with
    // nothing red ahead it shows its top aspect, as section 3 does in the value-based case.
    const route::Route r = Line();
    for (const AspectCase& c : cases) {
        EXPECT_EQ(SectionAspects(r, c.red, c.clear), c.expected) << c.name;
    }
}

route::Beacon BeaconTo(double position, int32_t reference, int32_t section) {
    route::Beacon b;
    b.position = position;
    b.sectionReference = reference;
    b.section = section;
    return b;
}

// signal and distance are what Report should return for a beacon at 190 m carrying these reference
// and section fields.
struct ReportCase {
    const char* name;
    route::RouteFormat format;
    int8_t forcedRed;  // section forced to stop, -1 none
    int32_t reference, section;
    int32_t signal;
    float distance;
};

TEST(RoutePlay, EachFormatReportsByItsHostsRules) {
    const float inf = std::numeric_limits<float>::infinity();
    using F = route::RouteFormat;
    // The train front at 200 m, in section 1.
    const ReportCase cases[] = {
        {"csv: next section", F::Csv, -1, 1, 2, 4, 300.0f},
        {"csv: current section, as if the train were not in it", F::Csv, -1, 0, 1, 4, -100.0f},
        {"csv: next section at stop", F::Csv, 2, 1, 2, 0, 300.0f},
        {"csv: section behind a red one", F::Csv, 3, 1, 2, 1, 300.0f},
        {"csv: next red section", F::Csv, 3, -1, route::NextRedSection, 0, 700.0f},
        {"csv: no red section ahead", F::Csv, -1, -1, route::NextRedSection, 0, inf},
        {"csv: past the last section, none red", F::Csv, -1, 5, route::NextRedSection, 0, inf},
        {"map: next section", F::Map, -1, 1, 2, 4, 300.0f},
        {"map: current section shows its stop value", F::Map, -1, 0, 1, 0, -100.0f},
        {"map: next red section", F::Map, 3, -1, route::NextRedSection, 0, 700.0f},
        {"map: no red section ahead", F::Map, -1, -1, route::NextRedSection, 0, 0.0f},
        {"map: a section that does not exist", F::Map, 3, 5, route::NextRedSection, 0, 0.0f},
    };
    for (const ReportCase& c : cases) {
        const route::Route r = Line(c.format);
        SectionForcing forcing;
        // -1 in every slot leaves each section to its own aspect; 0 forces the one named section
        // to stop.
        forcing.forced.assign(r.sections.size(), -1);
        if (c.forcedRed >= 0) forcing.forced[static_cast<size_t>(c.forcedRed)] = 0;
        const RoutePlay play(r, forcing, 1);
        // With the front at 200 m, distances run from the front to a section's start: section 2 at
        // 500 m gives 300, section 1 at 100 m gives -100 and a red section 3 at 900 m gives 700;
        // with nothing red ahead, Csv reports infinity and Map 0.
        const BeaconReport got = play.Report(BeaconTo(190, c.reference, c.section), 200.0);
        EXPECT_EQ(got.signal, c.signal) << c.name;
        // Exact float equality works because every expected distance is exactly representable.
        EXPECT_EQ(got.distance, c.distance) << c.name;
    }
    // Distances beyond the float range are infinite, never a wrapped value.
    EXPECT_EQ(DistanceValue(1e300), inf);
    EXPECT_EQ(DistanceValue(-1e300), -inf);
    EXPECT_EQ(DistanceValue(12.5), 12.5f);
}

// Station at 0 m, stop at 20 m (5 m short allowed), holding section 1 at
// 100 m; departure 10:00:00, released 15 s before.
route::Route HeldLine(route::DepartureKind kind, std::optional<double> departure,
                      std::optional<double> arrival) {
    route::Route r = Line();
    route::Station st;
    st.name = "A";
    st.departureHold = true;
    // heldSection indexes r.sections, so the hold is on the section that starts at 100 m.
    st.heldSection = 1;
    st.departureKind = kind;
    st.departure = departure;
    st.arrival = arrival;
    route::StopPoint p;
    p.position = 20.0;
    st.stops.push_back(p);
    r.stations.push_back(st);
    return r;
}

struct HoldCase {
    const char* name;
    route::DepartureKind kind;
    std::optional<double> departure, arrival;
    double front;
    int32_t now;  // ms since midnight
    bool held;
};

TEST(RoutePlay, DepartureHoldKeepsItsSectionAtStopUntilTrainAndClockAllowIt) {
    using K = route::DepartureKind;
    // 36000 s since midnight is 10:00:00; now is in ms, hence the factor ms in the cases.
    const double ten = 36000.0;
    const int32_t ms = 1000;
    // A front at 15.0 m is the 20 m stop less the 5 m allowed short, so 14.0 m is not yet at it.
    // Release comes at 36000 - 15 s and not a second earlier; without a departure, the arrival
    // time releases exactly at 36000 s. A terminal without a departure stays held even 4000 s
    // after its arrival.
    const HoldCase cases[] = {
        {"train not at the stop yet", K::Normal, ten, {}, 14.0, 36000 * ms, true},
        {"at the stop, too early", K::Normal, ten, {}, 15.0, (36000 - 16) * ms, true},
        {"at the stop, 15 s before departure", K::Normal, ten, {}, 15.0, (36000 - 15) * ms, false},
        {"no departure: the arrival time", K::Normal, {}, ten, 20.0, 36000 * ms, false},
        {"no departure, before the arrival time", K::Normal, {}, ten, 20.0, 35999 * ms, true},
        {"no time at all: the stop alone", K::Normal, {}, {}, 20.0, 0, false},
        {"terminal without a departure time", K::Terminal, {}, ten, 20.0, 40000 * ms, true},
    };
    for (const HoldCase& c : cases) {
        const route::Route r = HeldLine(c.kind, c.departure, c.arrival);
        SectionForcing forcing;
        forcing.forced.assign(r.sections.size(), -1);
        RoutePlay play(r, forcing, 1);
        // Before any Update, the held section already shows stop.
        ASSERT_EQ(play.aspects()[1], 0) << c.name;
        // In each case here, Update returns true exactly when the hold is released.
        EXPECT_EQ(play.Update(c.front, c.now), !c.held) << c.name;
        EXPECT_EQ(play.Holding(0), c.held) << c.name;
        EXPECT_EQ(play.aspects()[1], c.held ? 0 : 4) << c.name;
        // Section 0, in front of the held one, shows its aspect for one clear section.
        EXPECT_EQ(play.aspects()[0], 4) << c.name;
    }
}

TEST(RoutePlay, StopChoiceFollowsTheTrainsCars) {
    route::Station st;
    // Stops for 6, 0, 8 and 4 cars lie at 600, 0, 800 and 400 m; the 0 entry is the stop for any
    // train.
    for (int32_t cars : {6, 0, 8, 4}) {
        route::StopPoint p;
        p.position = 100.0 * cars;
        p.cars = cars;
        st.stops.push_back(p);
    }
    const struct {
        int32_t cars;
        int32_t chosen;
    } cases[] = {{4, 4}, {6, 6}, {5, 0}, {10, 0}};
    // An exact car count picks its own stop, while 5 and 10 match none and fall back to the 0-car
    // stop; every case returns a stop, so the dereference holds.
    for (const auto& c : cases) EXPECT_EQ(ChooseStop(st, c.cars)->cars, c.chosen) << c.cars;
    st.stops.erase(st.stops.begin() + 1);   // no stop for any train
    EXPECT_EQ(ChooseStop(st, 5)->cars, 6);  // the smallest above
    EXPECT_EQ(ChooseStop(st, 9)->cars, 6);  // none above: the first
    EXPECT_EQ(ChooseStop(route::Station{}, 1), nullptr);
}

// The [route] table comes last, so the keys each test appends land inside it.
const char* const ScenarioHead = R"(
[vehicle]
brake_notches = 8
power_notches = 5
acceleration = [1, 1, 1, 1, 1]
deceleration = [1, 1, 1, 1, 1, 1, 1, 1]
emergency_deceleration = 4
top_speed = 100
cars = 3
[run]
end_time = 60000
[route]
file = "line.csv"
)";

TEST(RoutePlay, ScenarioOverridesSignalsForAllOrBySectionOrPosition) {
    const route::Route r = Line();
    // signals = "stop" puts every section at stop; the two entries then clear section 2 by index
    // and section 3 by its 900 m start, giving {0, 0, 4, 4}.
    const Scenario s = ParseScenarioText(std::string(ScenarioHead) + R"(signals = "stop"
[[route.signal]]
section = 2
aspect = "clear"
[[route.signal]]
position = 900
aspect = "clear"
)",
                                         "s.toml");
    EXPECT_EQ(s.vehicle.length, 60.0);  // 3 cars of 20 m
    EXPECT_EQ(s.route->signals, SignalMode::Stop);
    // The third argument is the vehicle's car count, which this scenario sets to 3.
    const RoutePlay play(r, ForcingOf(r, *s.route, s.file), s.vehicle.cars);
    EXPECT_EQ(play.aspects(), (std::vector<int32_t>{0, 0, 4, 4}));

    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"signals = \"green\"\n", "route.signals: expected \"route\", \"stop\" or \"clear\""},
        {"[[route.signal]]\nsection = 1\nposition = 100\naspect = \"stop\"\n",
         "give exactly one of section and position"},
        {"[[route.signal]]\nsection = 1\naspect = \"red\"\n", "expected \"stop\" or \"clear\""},
        {"[[route.signal]]\nsection = 1\n", "route.signal[0].aspect: missing key"},
    };
    for (const auto& b : bad) {
        try {
            ParseScenarioText(std::string(ScenarioHead) + b.text, "s.toml");
            // ADD_FAILURE rather than FAIL keeps the loop going, since FAIL would return from the
            // whole test.
            ADD_FAILURE() << b.text;
        } catch (const ScenarioError& e) {
            EXPECT_NE(std::string(e.what()).find(b.error), std::string::npos) << e.what();
        }
    }
    // Both texts parse, but Line has no section 4 and no section starting at 450 m, so ForcingOf
    // rejects them rather than the parser.
    for (const char* none : {"section = 4", "position = 450"}) {
        const Scenario t = ParseScenarioText(
            std::string(ScenarioHead) + "[[route.signal]]\n" + none + "\naspect = \"stop\"\n",
            "s.toml");
        EXPECT_THROW(ForcingOf(r, *t.route, t.file), ScenarioError) << none;
    }
}

TEST(RoutePlay, DriverKeepsUnderTheLineLimitUntilItsRearHasPassed) {
    Driver d;
    d.enabled = true;
    d.targetSpeed = 100.0;
    d.brakeNotch = 2;  // 1 km/h per s; the driver plans with half of it
    Vehicle v;
    v.deceleration = {0.5, 1.0, 1.5};
    DriverTargets targets;
    // The 0 at 1200 m ends the 60 limit: once the rear is past it, the only cap is the braking
    // curve towards 80 at 1500 m.
    targets.limits = {{400.0, 60.0}, {1200.0, 0.0}, {1500.0, 80.0}};
    // The 80 m length means a limit's end counts only once the front is 80 m past it, so 1279 m is
    // still inside and 1280 m is clear.
    targets.length = 80.0;
    const Settings settings;
    const AutoDriver driver(d, v, settings, targets);
    // Each curve target is sqrt(limit² + 3.6 × d) in km/h, where 3.6 is 2 × 0.5 km/h per s (half
    // of notch 2's 1.0) × 3.6 and d is the metres left to the limit; at 0 m that gives 3600 + 3.6
    // × 400.
    const struct {
        double front;
        double target;
    } cases[] = {
        {0.0, std::sqrt(3600.0 + 3.6 * 400.0)},  // braking curve down to 60 at 400 m
        {399.0, std::sqrt(3600.0 + 3.6 * 1.0)},
        {400.0, 60.0},                              // a lower limit holds from the front
        {1279.0, 60.0},                             // the end of the limit: the rear still inside
        {1280.0, std::sqrt(6400.0 + 3.6 * 220.0)},  // the rear has passed; 80 ahead
        {1000.0, 60.0},
        {1500.0, 80.0},  // a lower limit again
        {1579.9, 80.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(driver.CappedTarget(c.front), c.target, 1e-9) << c.front;
}

}  // namespace
}  // namespace ats::run
