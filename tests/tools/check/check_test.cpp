// The layout check: which points it tries, where and how fast its runs begin, and that a worker's
// copy played again gives what a fresh load gives.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "check/layout_check.h"
#include "play/plugin_host.h"
#include "play/route_play.h"
#include "scenario/scenario.h"
#include "support/files.h"

namespace ats::run {
namespace {

// Top speed 50 km/h.
const std::string Layout = R"(
[vehicle]
brake_notches = 2
power_notches = 2
acceleration = [1.0, 2.0]
deceleration = [1.0, 2.0]
emergency_deceleration = 5.0
top_speed = 50
[run]
end_time = 600000
)";

struct PlanCase {
    const char* name;
    std::string extra;                 // appended to Layout
    std::vector<double> entries;       // of the points, in order
    std::vector<double> firstAndLast;  // the last point's lowest and highest speed
    size_t speedCount;                 // of the last point
    bool fromStart = false;            // the last point's runs set off from the start at rest
};

class CheckPlan : public testing::TestWithParam<PlanCase> {};

TEST_P(CheckPlan, EntriesAndSpeeds) {
    const PlanCase& c = GetParam();
    const Scenario s = ParseScenarioText(Layout + c.extra, "plan.toml");
    const std::vector<CheckPoint> points = PlanCheck(s, nullptr, s.vehicle);
    ASSERT_EQ(points.size(), c.entries.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_DOUBLE_EQ(points[i].entry, c.entries[i]) << "point " << i;
    }
    const std::vector<double>& speeds = points.back().speeds;
    ASSERT_EQ(speeds.size(), c.speedCount);
    EXPECT_DOUBLE_EQ(speeds.front(), c.firstAndLast[0]);
    EXPECT_DOUBLE_EQ(speeds.back(), c.firstAndLast[1]);
    EXPECT_EQ(points.back().fromStart, c.fromStart);
}

INSTANTIATE_TEST_SUITE_P(
    Check, CheckPlan,
    testing::Values(
        // 1500 m before the first beacon within 1500 m of the point, every
        // 5 km/h from 10 km/h up to the top speed.
        PlanCase{"BeforeTheFirstBeaconInReach",
                 "[[beacon]]\nposition = 1000.0\ntype = 0\n[[beacon]]\nposition = 2000.0\n"
                 "type = 0\n[[beacon]]\nposition = 2900.0\ntype = 11\n"
                 "[[expect]]\nstop_before = 3000.0\n",
                 {500.0},
                 {10.0, 50.0},
                 9},
        PlanCase{
            "NoBeaconInReach", "[[expect]]\nstop_before = 3000.0\n", {1500.0}, {10.0, 50.0}, 9},
        PlanCase{"NeverBeforeTheStart",
                 "[start]\nposition = 800.0\n[[beacon]]\nposition = 1200.0\ntype = 11\n"
                 "[[expect]]\nstop_before = 1500.0\n",
                 {800.0},
                 {10.0, 50.0},
                 9,
                 true},
        // From a start at rest a train reaches 100 m at 37.9 km/h at most
        // (2 km/h per s): no run goes above the next step, 40 km/h. One that
        // starts at speed could have come at any.
        PlanCase{"FromAStartAtRestNoFasterThanTheTrainCanBe",
                 "[[expect]]\nstop_before = 100.0\n",
                 {0.0},
                 {10.0, 40.0},
                 7,
                 true},
        PlanCase{"FromAStartAtSpeedEverySpeed",
                 "[start]\nspeed = 30.0\n[[expect]]\nstop_before = 100.0\n",
                 {0.0},
                 {10.0, 50.0},
                 9},
        // Without a route the stop point before is always at stop: no run
        // starts behind it. A limit point lowers the speeds after it.
        PlanCase{"NotBeforeTheStopPointBefore",
                 "[[beacon]]\nposition = 900.0\ntype = 11\n[[beacon]]\nposition = 1500.0\n"
                 "type = 11\n[[expect]]\nstop_before = 1800.0\n[[expect]]\nstop_before = 1000.0\n"
                 "[[expect]]\nat = 1200.0\nmax_speed = 25\n",
                 {0.0, 1000.0, 1000.0},
                 {10.0, 25.0},
                 4},
        // A limit point is tried just above its limit too: 30.01, 30.1 to 30.5.
        PlanCase{"OptionsAndTheHighestOffTheGrid",
                 "[check]\nentry_distance = 400\nlowest_speed = 12\nspeed_step = 10\n"
                 "highest_speed = 47\n[[expect]]\nat = 3000.0\nmax_speed = 30\n",
                 {2600.0},
                 {12.0, 47.0},
                 11},
        PlanCase{"PsMaximumSpeedCaps",
                 "[settings]\nPsMaxspeed = 35\n[[expect]]\nstop_before = 3000\n",
                 {1500.0},
                 {10.0, 35.0},
                 6}),
    [](const testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

// A scenario written for the check alone needs no [run]: its runs are the
// check's own. An ordinary run of it is refused, and a [run] given is read.
TEST(CheckPlan, TheLayoutAloneNeedsNoRun) {
    const std::string layout =
        Layout.substr(0, Layout.find("[run]")) + "[[expect]]\nstop_before = 2000.0\n";
    const Scenario s = ParseScenarioText(layout, "layout.toml", ScenarioUse::Layout);
    EXPECT_EQ(PlanCheck(s, nullptr, s.vehicle).size(), 1u);
    EXPECT_GT(s.run.limitTime, s.start.time);
    try {
        ParseScenarioText(layout, "layout.toml");
        ADD_FAILURE() << "a run without [run] was read";
    } catch (const ScenarioError& e) {
        EXPECT_EQ(e.message(), "missing table [run]");
    }
    const Scenario framed =
        ParseScenarioText(layout + "[run]\nframe_ms = 20\n", "layout.toml", ScenarioUse::Layout);
    EXPECT_DOUBLE_EQ(framed.run.frameMs, 20.0);
}

TEST(CheckPlan, RoutePointsAndTheirSpeeds) {
    // Signals at 100, 1100 and 1700 m can show stop; the 60 km/h limit at
    // 700 m is a point, the lift at 1200 m is not; an [[expect]] at 700 m
    // stands for the route's limit.
    Scenario s = ParseScenario(EXAMPLES_DIR "/routes/two-stations.toml");
    const route::Route route = LoadRoute(*s.route);
    std::vector<CheckPoint> points = PlanCheck(s, &route, s.vehicle);
    ASSERT_EQ(points.size(), 4u);
    const double positions[] = {100.0, 700.0, 1100.0, 1700.0};
    for (size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(points[i].position, positions[i]);
    EXPECT_EQ(points[0].section, 1);
    EXPECT_EQ(points[0].source, "two-stations.csv:6");
    EXPECT_EQ(points[1].kind, CheckPoint::Kind::Limit);
    EXPECT_EQ(points[1].from, CheckPoint::From::RouteLimit);
    EXPECT_DOUBLE_EQ(points[1].maxSpeed, 60.0);
    // Under the 60 km/h limit the signal at 1100 m is tried up to 60 km/h.
    EXPECT_DOUBLE_EQ(points[2].speeds.back(), 60.0);
    EXPECT_DOUBLE_EQ(points[3].speeds.back(), 110.0);

    s.expects.push_back({std::nullopt, 700.0, 60.0, 40, std::nullopt});
    points = PlanCheck(s, &route, s.vehicle);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[1].from, CheckPoint::From::Expect);
    EXPECT_EQ(points[1].source, "two-stations.toml:40");
}

// A worker plays run after run on one copy; each must see the plug-in as a
// fresh load would show it: the same outcomes, the same speed at every
// trace point.
TEST(CheckRuns, ACopyPlayedAgainActsAsAFreshLoad) {
    for (const char* layout : {"protected.toml", "over-restrictive.toml"}) {
        SCOPED_TRACE(layout);
        const Scenario s = ParseScenario(std::string(CHECK_LAYOUTS_DIR "/") + layout);
        CheckRunOptions options;
        options.jobs = 1;
        options.trace = true;
        const std::vector<PointResult> reused = RunCheck(s, nullptr, ATS_LIBRARY_PATH, options);
        options.freshCopies = true;
        const std::vector<PointResult> fresh = RunCheck(s, nullptr, ATS_LIBRARY_PATH, options);
        ASSERT_EQ(reused.size(), fresh.size());
        bool anyBraked = false;
        for (size_t i = 0; i < reused.size(); ++i) {
            for (bool careful : {false, true}) {
                const auto& a = careful ? reused[i].careful : reused[i].careless;
                const auto& b = careful ? fresh[i].careful : fresh[i].careless;
                ASSERT_EQ(a.size(), b.size());
                for (size_t k = 0; k < a.size(); ++k) {
                    SCOPED_TRACE(std::to_string(a[k].speed) + (careful ? " careful" : " careless"));
                    EXPECT_EQ(a[k].holds, b[k].holds);
                    EXPECT_EQ(a[k].braked, b[k].braked);
                    EXPECT_EQ(a[k].interventions, b[k].interventions);
                    EXPECT_EQ(a[k].metres, b[k].metres);
                    EXPECT_EQ(a[k].trace, b[k].trace);
                    anyBraked = anyBraked || a[k].braked;
                }
            }
        }
        EXPECT_TRUE(anyBraked) << "the layout should make the plug-in brake";
    }
}

// Many workers give what one gives, in the same order.
TEST(CheckRuns, WorkersShareTheRunsWithoutChangingThem) {
    const Scenario s = ParseScenario(CHECK_LAYOUTS_DIR "/too-close.toml");
    CheckRunOptions options;
    options.jobs = 1;
    const std::vector<PointResult> one = RunCheck(s, nullptr, ATS_LIBRARY_PATH, options);
    options.jobs = 4;
    const std::vector<PointResult> four = RunCheck(s, nullptr, ATS_LIBRARY_PATH, options);
    ASSERT_EQ(one.size(), four.size());
    for (size_t i = 0; i < one.size(); ++i) {
        ASSERT_EQ(one[i].careless.size(), four[i].careless.size());
        for (size_t k = 0; k < one[i].careless.size(); ++k) {
            EXPECT_EQ(one[i].careless[k].speed, four[i].careless[k].speed);
            EXPECT_EQ(one[i].careless[k].metres, four[i].careless[k].metres);
            EXPECT_EQ(one[i].careful[k].braked, four[i].careful[k].braked);
        }
    }
}

// The outcome at `speed` km/h of one driver at a point.
const RunOutcome& At(const std::vector<RunOutcome>& runs, double speed) {
    for (const RunOutcome& o : runs) {
        if (std::fabs(o.speed - speed) < 1e-9) return o;
    }
    ADD_FAILURE() << "no run at " << speed << " km/h";
    return runs.front();
}

std::vector<PointResult> CheckOf(const Scenario& s) {
    std::optional<route::Route> route;
    if (s.route) route = LoadRoute(*s.route);
    return RunCheck(s, route ? &*route : nullptr, ATS_LIBRARY_PATH, {});
}

// A maximum-speed beacon of 80 km/h on an 85 km/h line brakes a careful train
// at the line's limit, whatever brake position the scenario's driver slows
// with: the check's careful driver brakes late for the curve beyond.
TEST(CheckCases, AMaximumSpeedUnderTheLineIsOverRestrictive) {
    const std::string file = CHECK_LAYOUTS_DIR "/max-speed-early.toml";
    for (const char* driver : {"", "[driver]\nbrake_notch = 4\n", "[driver]\nbrake_notch = 1\n"}) {
        SCOPED_TRACE(driver);
        const Scenario s =
            ParseScenarioText(test::ReadBytes(file) + driver, file, ScenarioUse::Layout);
        const std::vector<PointResult> results = CheckOf(s);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_TRUE(VerdictOf(results[0]).overRestrictive);
        EXPECT_TRUE(At(results[0].careful, 85.0).braked);
        EXPECT_TRUE(At(results[0].careful, 80.1).braked);
        EXPECT_FALSE(At(results[0].careful, 80.0).braked);
    }
}

// A Ps curve that ends at the limit itself lets a train a hundredth of a
// km/h over it run past the limit's start; 5 km/h either side hold.
TEST(CheckCases, AnEdgeBetweenTheGridsSpeedsIsFound) {
    const std::vector<PointResult> results =
        CheckOf(ParseScenario(CHECK_LAYOUTS_DIR "/limit-edge.toml", ScenarioUse::Layout));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(VerdictOf(results[0]).fails);
    EXPECT_TRUE(At(results[0].careless, 45.0).holds);
    EXPECT_FALSE(At(results[0].careless, 45.01).holds);
    EXPECT_TRUE(At(results[0].careless, 50.0).holds);
}

// Runs from a start at rest set off from there and power up to their speed:
// the fastest passes a limit 100 m on at the most the train can reach there,
// 37.9 km/h, which the grid's 40 km/h covers; the slower ones keep to theirs.
// The same with the strongest position below the highest: the careless
// driver powers with the strongest.
TEST(CheckCases, FromAStartAtRestTheRunsPowerUp) {
    std::string weakTop = Layout;
    weakTop.replace(weakTop.find("[1.0, 2.0]"), 10, "[2.0, 1.0]");
    for (const std::string& layout : {Layout, weakTop}) {
        const Scenario s = ParseScenarioText(
            layout + "[[expect]]\nat = 100.0\nmax_speed = 30\nuntil = 150.0\n", "rest.toml");
        const std::vector<PointResult> results = CheckOf(s);
        ASSERT_EQ(results.size(), 1u);
        const double reach = std::sqrt(2.0 * 2.0 * 3.6 * 100.0);
        EXPECT_NEAR(*At(results[0].careless, 40.0).speedAtPoint, reach, 0.1);
        EXPECT_NEAR(*At(results[0].careless, 35.0).speedAtPoint, 35.0, 0.1);
        EXPECT_TRUE(At(results[0].careless, 30.0).holds);
        EXPECT_FALSE(At(results[0].careless, 30.5).holds);
        EXPECT_TRUE(VerdictOf(results[0]).fails);
    }
}

// A run from rest whose driver never gets going has not stood before the
// point: it stood before it set off. Nothing here would stop a train.
TEST(CheckCases, AStandstillBeforeSettingOffDecidesNothing) {
    const Scenario s = ParseScenarioText(Layout +
                                             "[check]\nlowest_speed = 0.1\nhighest_speed = 0.1\n"
                                             "[[expect]]\nstop_before = 100.0\n",
                                         "crawl.toml");
    const std::vector<PointResult> results = CheckOf(s);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(At(results[0].careless, 0.1).holds);
    EXPECT_TRUE(VerdictOf(results[0]).fails);
}

// A point inside a curve is tried from the line's limit before the curve; a
// limit never lifted runs to the end of the line.
TEST(CheckCases, LimitsOverTheirWholeStretch) {
    const Scenario s = ParseScenario(CHECK_LAYOUTS_DIR "/limit-stretch.toml", ScenarioUse::Layout);
    const route::Route route = LoadRoute(*s.route);
    const std::vector<CheckPoint> points = PlanCheck(s, &route, s.vehicle);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_DOUBLE_EQ(points[1].position, 3100.0);
    EXPECT_DOUBLE_EQ(points[1].speeds.back(), 85.0);
    EXPECT_DOUBLE_EQ(points[1].end, 3250.0);
    EXPECT_FALSE(points[1].neverLifted);
    EXPECT_TRUE(points[2].neverLifted);
    EXPECT_DOUBLE_EQ(points[2].end, 4500.0);
}

TEST(CheckRuns, MissingLibraryIsALibraryError) {
    const Scenario s = ParseScenario(CHECK_LAYOUTS_DIR "/too-close.toml");
    EXPECT_THROW(RunCheck(s, nullptr, "/nonexistent/libats.so", {}), LibraryError);
}

// The guide shows the report of an example route as the golden file holds it.
TEST(CheckReport, TheGuideShowsTheGoldenReport) {
    const std::string guide = test::ReadBytes(ATS_DOCS_DIR "/route-authors-guide.md");
    const std::string marker = "<!-- check report: two-stations -->\n```\n";
    const size_t at = guide.find(marker);
    ASSERT_NE(at, std::string::npos);
    const size_t begin = at + marker.size();
    const size_t end = guide.find("```\n", begin);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(guide.substr(begin, end - begin),
              test::ReadBytes(GOLDEN_DIR "/check/route-two-stations.txt"));
}

}  // namespace
}  // namespace ats::run
