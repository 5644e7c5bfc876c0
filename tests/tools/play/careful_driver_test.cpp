// The careful automatic driver against the plug-in: under the permitted speed its cab shows, at
// stops, stop patterns and slow zones.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "play/host_loop.h"
#include "play/route_play.h"
#include "scenario/scenario.h"
#include "support/files.h"

namespace ats::run {
namespace {

// The permitted speed the cab shows in a frame: the pattern bar in km/h.
double Shown(const Scenario& s, const FrameRecord& f) {
    return f.slots[PanelOutput(PanelSlot::PatternBar)] *
           (s.settings.BarFullGauge / s.settings.BarFullNumber);
}

bool EverLit(const RunResult& r, int lamp) {
    return std::any_of(r.frames.begin(), r.frames.end(),
                       [lamp](const FrameRecord& f) { return f.slots[PanelOutput(lamp)] != 0; });
}

RunResult Play(const Scenario& s) {
    if (!s.route) return RunScenario(s, ATS_LIBRARY_PATH);
    const route::Route route = LoadRoute(*s.route);
    return RunScenario(s, ATS_LIBRARY_PATH, &route);
}

// An example as written, or with each `from` text replaced by its `to`.
struct Layout {
    std::string example;
    std::vector<std::pair<std::string, std::string>> edits;
};

Scenario Edited(const Layout& layout) {
    const std::string path = std::string(EXAMPLES_DIR) + "/" + layout.example;
    std::string text = test::ReadBytes(path);
    for (const auto& [from, to] : layout.edits) {
        const size_t at = text.find(from);
        if (at == std::string::npos) {
            ADD_FAILURE() << layout.example << " holds no '" << from << "'";
            continue;
        }
        text.replace(at, from.size(), to);
    }
    return ParseScenarioText(text, path);
}

// Under a correct layout a careful run has no intervention: the Ps brake
// lamp never lights, the run reaches its end, and while Ps is in service the
// train is never faster than the pattern bar shows. The overrun and slow-zone
// examples are correct layouts driven carelessly on purpose; here they are
// driven with care.
TEST(CarefulDriver, CorrectLayoutsNeedNoIntervention) {
    const std::pair<std::string, std::string> carefulToo{"careful = false", "careful = true "};
    const std::pair<std::string, std::string> defaultStopBrake{"stop_brake = 5", "#"};
    const std::vector<Layout> layouts = {
        {"station-stop.toml", {}},
        {"station-stop.toml", {defaultStopBrake}},
        // The stop asked for lies 7 m past the end of the second stage (1645 m).
        {"station-stop.toml", {defaultStopBrake, {"stop_at = [1640.0]", "stop_at = [1652.0]"}}},
        {"ps-overrun-reset.toml", {carefulToo}},
        {"slow-zone.toml", {carefulToo}},
        {"coded-speed-limit.toml", {}},
        {"speed-cap.toml", {}},
        {"maximum-speed.toml", {}},
        {"sn-alarm.toml", {}},
        {"one-hour.toml", {}},
        {"routes/kita-approach.toml", {}},
        {"routes/two-stations.toml", {}},
        {"routes/two-stations-stop.toml", {}},
        {"routes/branch.toml", {}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.example + (layout.edits.empty() ? "" : ", edited"));
        const Scenario s = Edited(layout);
        ASSERT_TRUE(s.driver.careful);
        const RunResult r = Play(s);
        EXPECT_TRUE(r.interventions.empty());
        EXPECT_FALSE(EverLit(r, PanelSlot::PsBrakeLamp));
        EXPECT_TRUE(r.endReason == "end position passed" || r.endReason == "end time reached")
            << r.endReason;
        size_t over = 0;
        for (const FrameRecord& f : r.frames) {
            if (f.slots[PanelOutput(PanelSlot::PsInServiceLamp)] != 0 && f.speed > Shown(s, f)) {
                if (over++ == 0) ADD_FAILURE() << f.speed << " km/h at " << f.position << " m";
            }
        }
        EXPECT_EQ(over, 0u) << "frames faster than the pattern bar";
    }
}

const std::string Vehicle = R"(
[vehicle]
brake_notches = 8
power_notches = 5
acceleration = [0.8, 1.4, 2.0, 2.6, 3.0]
deceleration = [0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0]
emergency_deceleration = 4.5
top_speed = 110
)";

// After the dwell at a stop under a stop pattern the driver leaves only as
// fast as the cab permits: under the second stage's 10 km/h floor it creeps
// below the approach lamp's 5 km/h to the clear beacon, then drives on; where
// the first stage (floor 0 here) falls to nothing before the signal, it waits.
TEST(CarefulDriver, CreepsOrWaitsUnderAStopPattern) {
    const std::string stopBeacon = "[[beacon]]\nposition = 1000.0\ntype = 11\n";
    const std::string pair =
        "[[beacon]]\nposition = 1255.0\ntype = 12\n[[beacon]]\nposition = 1265.0\ntype = 12\n";
    const std::string clearBeacon = "[[beacon]]\nposition = 1650.0\ntype = 13\nsignal = 1\n";
    struct Case {
        std::string name;
        std::string settings;
        std::string beacons;
        double stopAt;
        bool waits;  // true: never reaches the clear beacon
    };
    const std::vector<Case> cases = {
        {"second stage", "", stopBeacon + pair + clearBeacon, 1640.0, false},
        {"first stage falling to 0", "[settings]\nSpeedmeter = 0\n", stopBeacon + clearBeacon,
         1630.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = "name = \"stop pattern\"\n" + Vehicle + c.settings +
                                 "[start]\nposition = 900.0\nspeed = 50.0\n"
                                 "[driver]\ntarget_speed = 50\ndwell_s = 10\nstop_at = [" +
                                 std::to_string(c.stopAt) + "]\n" + c.beacons +
                                 "[run]\nend_position = 1800.0\nlimit_time = 300000\n";
        const Scenario s = ParseScenarioText(text, "stop-pattern.toml");
        const RunResult r = Play(s);
        EXPECT_TRUE(r.interventions.empty());
        ASSERT_FALSE(r.stops.empty());
        const FrameRecord& stop = r.frames[r.stops[0]];
        EXPECT_NEAR(stop.position, c.stopAt, 1.0);
        // From the stop to the clear beacon: never as fast as the approach
        // lamp's 5 km/h, never past the pattern's stop point (1655 m less
        // the 10 m margin).
        double fastest = 0.0;
        double furthest = 0.0;
        double after = 0.0;  // fastest past the clear beacon
        for (size_t k = r.stops[0]; k < r.frames.size(); ++k) {
            const FrameRecord& f = r.frames[k];
            if (f.position < 1650.0) {
                fastest = std::max(fastest, double{f.speed});
                furthest = std::max(furthest, f.position);
            } else {
                after = std::max(after, double{f.speed});
            }
        }
        EXPECT_LT(fastest, 5.0);
        EXPECT_GT(fastest, c.waits ? 0.0 : 2.0);
        EXPECT_FALSE(EverLit(r, PanelSlot::PsBrakeLamp));
        if (c.waits) {
            EXPECT_LT(furthest, 1645.0);
            EXPECT_EQ(r.endReason, "time limit reached before the end");
            EXPECT_EQ(r.frames.back().speed, 0.0f);
        } else {
            EXPECT_GT(after, 40.0);
            EXPECT_EQ(r.endReason, "end position passed");
        }
    }
}

// A train that meets a slow zone too fast is braked to a standstill inside
// it; after the reset the careful driver keeps under the 15 km/h the cab
// still shows, where a driver who ignores the cab is braked again and again.
TEST(CarefulDriver, KeepsToASlowZoneAfterAReset) {
    struct Case {
        bool careful;
        size_t interventions;
    };
    for (const Case c : {Case{true, 1}, Case{false, 3}}) {
        SCOPED_TRACE(c.careful ? "careful" : "careless");
        const std::string text =
            "name = \"slow zone\"\n" + Vehicle +
            "[start]\nposition = 900.0\nspeed = 40.0\n"
            "[driver]\ntarget_speed = 40\nreset_after_stop = true\ncareful = " +
            (c.careful ? "true" : "false") +
            "\n[[beacon]]\nposition = 1000.0\ntype = 11\n"              // stop pattern: 1655 m
            "[[beacon]]\nposition = 1100.0\ntype = 1\nparameter = 3\n"  // 80 m slow zone
            "[run]\nend_position = 1300.0\n";
        const Scenario s = ParseScenarioText(text, "slow-zone-reset.toml");
        const RunResult r = Play(s);
        ASSERT_EQ(r.interventions.size(), c.interventions);
        EXPECT_EQ(r.endReason, "end position passed");
        if (!c.careful) continue;
        const Intervention& iv = r.interventions[0];
        ASSERT_LT(iv.end, r.frames.size());
        for (size_t k = iv.end; k < r.frames.size(); ++k) {
            if (r.frames[k].position < 1180.0) {
                EXPECT_LE(r.frames[k].speed, 10.0f) << r.frames[k].position;
            }
        }
        EXPECT_GT(r.frames.back().speed, 30.0f);
    }
}

}  // namespace
}  // namespace ats::run
