// ats-run protect: the distances it reads from the plug-in's own code, and every example route and
// the guide's layouts protected, read back with the written file and checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "check/layout_check.h"
#include "play/route_play.h"
#include "protect/protect_plan.h"
#include "protect/ps_figures.h"
#include "ps/ps.h"
#include "route/beacon_file.h"
#include "scenario/scenario.h"
#include "support/files.h"

namespace ats::run {
namespace {

namespace fs = std::filesystem;

// The figures are read by playing the decoder and the curves, so a state the
// probe sets up wrongly shows as a figure other than the plug-in's.
TEST(PsFigures, AreThePlugInsOwn) {
    const Settings cfg;
    const PsFigures f = ReadPsFigures(cfg);
    EXPECT_DOUBLE_EQ(f.firstStage, 655.0);
    EXPECT_DOUBLE_EQ(f.shortStage, 100.0);
    EXPECT_DOUBLE_EQ(f.limitAhead, 555.0);
    EXPECT_DOUBLE_EQ(SecondStageFor(cfg, 0).length, 390.0);
    EXPECT_DOUBLE_EQ(SecondStageFor(cfg, 25).length, 560.0);
    EXPECT_NEAR(SecondStageFor(cfg, 25).deceleration, 2.6 - 0.882, 1e-9);
    // Bands: "more than 17, up to 21" for 45 km/h in the first row, "more
    // than 13.5, up to 17" in the last; none for a speed the row lacks.
    EXPECT_NEAR(*CodedBandMiddle(0, 45), 19.0, 0.05);
    EXPECT_NEAR(*CodedBandMiddle(3, 45), 15.25, 0.05);
    EXPECT_FALSE(CodedBandMiddle(1, 45).has_value());
}

// The vehicle of the small routes these tests write.
const std::string SmallRouteScenario = R"(
[vehicle]
brake_notches = 8
power_notches = 5
acceleration = [0.8, 1.4, 2.0, 2.6, 3.0]
deceleration = [0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0]
emergency_deceleration = 4.5
top_speed = 110
[route]
file = "line.csv"
)";

// The plug-in's own decoder and curves walked over a route's planned
// beacons, one signal at stop and the others showing proceed: each signal's
// pair loads a second stage that ends at the signal, and no later beacon
// changes the gradient of that stage's set before the train gets there (a
// type 0 beacon records one for the set of the last 95 or 108 code).
void ExpectStagesAimAndKeepTheirGradient(const Scenario& s) {
    const route::Route route = LoadRoute(*s.route);
    const ProtectPlan plan = PlanProtection(s, route);
    const std::vector<PlannedBeacon> beacons = PlannedBeacons(plan);
    constexpr int32_t Proceed = 4;
    for (const ProtectedPoint& p : plan.points) {
        if (p.point.kind != CheckPoint::Kind::Stop) continue;
        PluginState st{};
        st.PsActive = 1;
        st.PsDecel = s.settings.Psdecelerate;
        st.CodeWindow = -1.0;
        double at = 0.0;
        std::optional<int32_t> gradient;  // of the set the pair loaded, once it has
        bool setB = false;
        for (const PlannedBeacon& b : beacons) {
            if (b.position >= p.point.position) break;
            EvaluatePsPatterns(st, s.settings, b.position - at);
            at = b.position;
            const double a2 = st.StopDistA2, b2 = st.StopDistB2;
            const bool atStop = b.section == p.point.section;
            DecodePsBeacon(st, s.settings, b.type, atStop ? 0 : Proceed, b.data);
            if (atStop && b.type == TypePair && (st.StopDistA2 != a2 || st.StopDistB2 != b2)) {
                setB = st.StopDistB2 != b2;
                gradient = setB ? st.GradientB : st.GradientA;
                EXPECT_DOUBLE_EQ((setB ? st.StopDistB2 : st.StopDistA2) + b.position,
                                 p.point.position);
            } else if (gradient) {
                EXPECT_EQ(setB ? st.GradientB : st.GradientA, *gradient)
                    << "beacon at " << b.position << " m, signal at " << p.point.position << " m";
            }
        }
        EXPECT_TRUE(gradient.has_value()) << p.point.position << " m";
    }
}

TEST(ProtectPlan, SecondStagesAimAtTheSignalAndKeepTheirGradient) {
    ExpectStagesAimAndKeepTheirGradient(
        ParseScenario(PROTECT_LAYOUTS_DIR "/guide-layouts.toml", ScenarioUse::Layout));
    // The signal at 1600 m takes set B on 25 per mille; the stop beacon of
    // the one at 2000 m, on set A, lies inside its second stage, after the
    // 95 code beacon its gradient beacon needed.
    const test::TempFolder folder;
    test::WriteBytes(folder.path() / "line.csv",
                     "With Track\n900, .Pitch 25\n1000, .Signal 4\n1600, .Signal 4\n"
                     "1700, .Pitch 0\n2000, .Signal 4\n");
    ExpectStagesAimAndKeepTheirGradient(
        ParseScenarioText(SmallRouteScenario, folder.At("line.toml"), ScenarioUse::Layout));
}

struct NoteCase {
    const char* name;
    std::string track;  // the commands after "With Track"
    double point;       // m
    std::string note;   // a part of one of the point's notes
};

class ProtectNotes : public testing::TestWithParam<NoteCase> {};

// Where a route leaves no room the point says what was done instead and what
// the author could change.
TEST_P(ProtectNotes, NameWhatTheRouteLacks) {
    const NoteCase& c = GetParam();
    const test::TempFolder folder;
    test::WriteBytes(folder.path() / "line.csv", "With Track\n" + c.track);
    const Scenario s =
        ParseScenarioText(SmallRouteScenario, folder.At("line.toml"), ScenarioUse::Layout);
    const ProtectPlan plan = PlanProtection(s, LoadRoute(*s.route));
    const auto point =
        std::find_if(plan.points.begin(), plan.points.end(),
                     [&](const ProtectedPoint& p) { return p.point.position == c.point; });
    ASSERT_NE(point, plan.points.end());
    std::string notes;
    for (const std::string& n : point->problems) notes += n + "\n";
    EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
}

INSTANTIATE_TEST_SUITE_P(
    Protect, ProtectNotes,
    testing::Values(
        // The third of three signals 300 m apart: a clear beacon of each set
        // lies between its stop beacon and it.
        NoteCase{"both_sets_taken", "1000, .Signal 4\n1300, .Signal 4\n1600, .Signal 4\n", 1600.0,
                 "the signals before it are too close"},
        // The route's own 95 code beacon 5 m before the stop beacon's place:
        // inside its window the stop beacon would load set B.
        NoteCase{"route_window", "895, .Beacon 14;-1;0;95\n1555, .Signal 4\n", 1555.0,
                 "the stop beacon moved"},
        NoteCase{"first_stage_before_start", "300, .Signal 4\n", 300.0,
                 "no room for the first stage: its stop beacon would lie at -355.0 m"},
        // Closer to the start at rest than the short stage: an alarm 6 m past
        // the start; closer, nearer the start; closer still, the alarm cannot
        // stop a train in time.
        NoteCase{"departure_alarm", "80, .Signal 4\n", 80.0,
                 "an Sn alarm 6.0 m past the start instead"},
        NoteCase{"departure_alarm_nearer", "45, .Signal 4\n", 45.0,
                 "an Sn alarm 3.0 m past the start instead, which stops a train that sets off "
                 "from there towards the signal at stop (a train that stood more than 3.0 m "
                 "beyond the start does not pass it)"},
        NoteCase{"too_close_for_the_alarm", "25, .Signal 4\n", 25.0, "but not before the signal"},
        NoteCase{"limit_never_lifted", "0, .Limit 90\n2000, .Limit 45\n", 2000.0, "never lifted"},
        NoteCase{"gradient_too_steep", "1000, .Pitch 35\n2000, .Signal 4\n2100, .Pitch 0\n", 2000.0,
                 "longer than the first stage's 655.0 m"}),
    [](const testing::TestParamInfo<NoteCase>& info) { return info.param.name; });

// A route that already carries some of the layout keeps them: a second pair
// beacon beside the route's own would complete the pair at the first one and
// aim the second stage 10 m short. A beacon that differs (here the route's
// stop beacon reports the next section) is no match.
TEST(ProtectPlan, TheRoutesOwnBeaconsAreKeptNotWrittenAgain) {
    const test::TempFolder folder;
    test::WriteBytes(folder.path() / "line.csv",
                     "With Track\n1000, .Beacon 11;0;-1;0\n1255, .Beacon 12;0;1;0\n"
                     "1265, .Beacon 12;0;1;0\n1655, .Signal 4\n");
    const Scenario s =
        ParseScenarioText(SmallRouteScenario, folder.At("line.toml"), ScenarioUse::Layout);
    const route::Route route = LoadRoute(*s.route);
    const ProtectPlan plan = PlanProtection(s, route);
    ASSERT_EQ(plan.points.size(), 1u);
    std::vector<std::string> kept;
    for (const PlannedBeacon& b : plan.points[0].beacons) {
        if (!b.routeOwn.empty()) kept.push_back(std::to_string(b.type) + " " + b.routeOwn);
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"12 line.csv:3", "12 line.csv:4"}));
    EXPECT_TRUE(plan.points[0].problems.empty());
    for (const PlannedBeacon& b : PlannedBeacons(plan)) EXPECT_NE(b.type, 12);
}

// A train that brakes less than the examples' vehicles.
NamedVehicle Heavy() {
    NamedVehicle v;
    v.name = "heavy";
    v.vehicle.brakeNotches = 8;
    v.vehicle.powerNotches = 4;
    v.vehicle.confirmNotch = 3;
    v.vehicle.cars = 10;
    v.vehicle.length = 200.0;
    v.vehicle.acceleration = {0.5, 0.9, 1.3, 1.6};
    v.vehicle.deceleration = {0.4, 0.8, 1.2, 1.6, 2.0, 2.4, 2.8, 3.2};
    v.vehicle.emergencyDeceleration = 3.6;
    v.vehicle.topSpeed = 110.0;
    return v;
}

struct RouteCase {
    const char* name;
    std::string scenario;
    // Points too close to the start for any layout: protect says so, and the
    // check finds them failing.
    std::vector<double> noRoom;
};

// CTest lists each case by its name.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.name; }

class ProtectRoute : public testing::TestWithParam<RouteCase> {};

// Protected, written, read back and checked for the route's vehicle and a
// heavier one: every point holds from 10 km/h to the line's limit, none is
// over-restrictive, and the written file adds no warning to the route's.
TEST_P(ProtectRoute, EveryPointHolds) {
    const RouteCase& c = GetParam();
    Scenario s = ParseScenario(c.scenario, ScenarioUse::Layout);
    if (s.check.vehicles.empty()) s.check.vehicles.push_back(Heavy());
    // protect writes beside the route: a copy of its folder.
    const test::TempFolder folder;
    const fs::path routeDir = fs::path(s.route->path).parent_path();
    fs::copy(routeDir, folder.path(), fs::copy_options::recursive);
    s.route->path = (folder.path() / fs::path(s.route->path).filename()).string();
    const route::Route route = LoadRoute(*s.route);
    const ProtectPlan plan = PlanProtection(s, route);
    const std::string name = "protect-" + std::string(c.name) + ".txt";
    test::WriteBytes(folder.path() / name,
                     route::WriteBeaconFile(route.format, PlacedBeacons(route, plan), "t").text);
    const route::Route protectedRoute = ReadProtectedRoute(*s.route, name);
    EXPECT_EQ(protectedRoute.warnings.size(), route.warnings.size());
    EXPECT_EQ(protectedRoute.beacons.size(), route.beacons.size() + PlannedBeacons(plan).size());

    CheckRunOptions options;
    const std::vector<PointResult> results =
        RunCheck(s, &protectedRoute, ATS_LIBRARY_PATH, options);
    ASSERT_FALSE(results.empty());
    std::vector<double> failing;  // points whose row fails for some vehicle
    for (const PointResult& r : results) {
        const bool noRoom =
            std::find(c.noRoom.begin(), c.noRoom.end(), r.point.position) != c.noRoom.end();
        const PointVerdict v = VerdictOf(r);
        if (v.fails || v.unprotected) failing.push_back(r.point.position);
        if (noRoom) continue;
        const std::string row =
            std::to_string(r.point.position) + " m, vehicle " + std::to_string(r.vehicle);
        EXPECT_FALSE(v.fails) << row;
        EXPECT_FALSE(v.overRestrictive) << row;
        EXPECT_FALSE(v.unprotected) << row;
    }
    // A point no layout protects fails for the train that sets off fastest or
    // brakes least, and protect has said so.
    for (const ProtectedPoint& p : plan.points) {
        const double at = p.point.position;
        if (std::find(c.noRoom.begin(), c.noRoom.end(), at) == c.noRoom.end()) continue;
        EXPECT_NE(std::find(failing.begin(), failing.end(), at), failing.end()) << at << " m";
        EXPECT_FALSE(p.problems.empty()) << at << " m";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Protect, ProtectRoute,
    testing::Values(
        // Departure signals 80 m and 85 m from a start at rest.
        RouteCase{"two_stations", EXAMPLES_DIR "/routes/two-stations.toml", {}},
        RouteCase{"branch", EXAMPLES_DIR "/routes/branch.toml", {}},
        // A signal 25 m from the start, a limit 300 m from it: closer than
        // the departure alarm and the limit beacon can be.
        RouteCase{"too_close", PROTECT_LAYOUTS_DIR "/too-close-to-start.toml", {25.0, 300.0}},
        // A map route that already carries the stop point's beacons.
        RouteCase{"kita", EXAMPLES_DIR "/routes/kita-approach.toml", {}},
        // Signals closer than a pattern, gradients, nested and held limits.
        RouteCase{"guide", PROTECT_LAYOUTS_DIR "/guide-layouts.toml", {}},
        // The route author's guide's example.
        RouteCase{"my_line", PROTECT_LAYOUTS_DIR "/my-line.toml", {}}),
    [](const testing::TestParamInfo<RouteCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ats::run
