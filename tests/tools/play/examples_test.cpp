// The examples in examples/, each run against the plug-in library with its
// outcome asserted. These depend on the protective functions (Ps, Sn, EB)
// and on the settings file being read.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "output/report.h"
#include "play/host_loop.h"
#include "play/route_play.h"
#include "scenario/scenario.h"

namespace ats::run {
namespace {

RunResult RunExample(const std::string& name, Scenario* out = nullptr) {
    const Scenario s = ParseScenario(std::string(EXAMPLES_DIR) + "/" + name);
    if (out != nullptr) *out = s;
    return RunScenario(s, ATS_LIBRARY_PATH);
}

bool EverLit(const RunResult& r, size_t slot) {
    for (const FrameRecord& f : r.frames) {
        if (f.slots[slot] != 0) return true;
    }
    return false;
}

// First frame at or after `from` for which `pred` holds.
template <typename Pred>
std::optional<size_t> First(const RunResult& r, Pred pred, size_t from = 0) {
    for (size_t k = from; k < r.frames.size(); ++k) {
        if (pred(r.frames[k])) return k;
    }
    return std::nullopt;
}

bool Overridden(const FrameRecord& f) { return f.command.Brake != f.brake; }

// The first frame at or past position `x`; the last frame, with a failure,
// when the train never got there.
size_t At(const RunResult& r, double x) {
    const auto k = First(r, [x](const FrameRecord& f) { return f.position >= x; });
    if (!k) {
        ADD_FAILURE() << "the train never reached " << x << " m";
        return r.frames.size() - 1;
    }
    return *k;
}

TEST(Examples, CodedSpeedLimitRespected) {
    const RunResult r = RunExample("coded-speed-limit.toml");
    EXPECT_EQ(r.endReason, "end position passed");
    EXPECT_TRUE(r.interventions.empty());
    EXPECT_TRUE(EverLit(r, PanelOutput(PanelSlot::PsPatternLamp)));
    EXPECT_FALSE(EverLit(r, PanelOutput(PanelSlot::PsApproachLamp)));
    EXPECT_FALSE(EverLit(r, PanelOutput(PanelSlot::PsBrakeLamp)));
    // The scenario's PsMaxspeed of 100 reached the plug-in: before the code
    // beacon the pattern bar shows 60 x 100 / 140, truncated.
    EXPECT_EQ(r.frames[100].slots[PanelOutput(PanelSlot::PatternBar)], 42);
    // The train is down to the limit before the limit point (2574 m).
    for (const FrameRecord& f : r.frames) {
        if (f.position > 2574.0 && f.position < 2624.0) {
            EXPECT_LE(f.speed, 45.0f) << f.position;
        }
    }
}

TEST(Examples, PsOverrunBrakesAndResets) {
    const RunResult r = RunExample("ps-overrun-reset.toml");
    ASSERT_EQ(r.interventions.size(), 1u);
    const Intervention& iv = r.interventions[0];
    EXPECT_EQ(iv.cause, "Ps brake (Ps brake lamp lit)");
    // The approach lamp warns first; the brake lamp comes on one frame before
    // the brake command carries the emergency position.
    const auto approach = First(
        r, [](const FrameRecord& f) { return f.slots[PanelOutput(PanelSlot::PsApproachLamp)]; });
    ASSERT_TRUE(approach);
    EXPECT_LT(*approach, iv.start);
    EXPECT_EQ(r.frames[iv.start - 1].slots[PanelOutput(PanelSlot::PsBrakeLamp)], 1);
    EXPECT_EQ(r.frames[iv.start - 2].slots[PanelOutput(PanelSlot::PsBrakeLamp)], 0);
    EXPECT_EQ(r.frames[iv.start].command.Brake, 9);
    EXPECT_EQ(r.frames[iv.start].command.Power, 0);
    // At 80 km/h the curve is met about 234 m before the limit point
    // (2574 m); the train stops short of the point, is released by the
    // reset at the standstill, and the run goes on.
    EXPECT_GT(r.frames[iv.start].position, 2320.0);
    EXPECT_LT(r.frames[iv.start].position, 2360.0);
    ASSERT_GE(iv.stopFrame, 0);
    const FrameRecord& stop = r.frames[static_cast<size_t>(iv.stopFrame)];
    EXPECT_GT(stop.position, 2480.0);
    EXPECT_LT(stop.position, 2574.0);
    ASSERT_LT(iv.end, r.frames.size());
    EXPECT_EQ(r.frames[iv.end].speed, 0.0f);
    EXPECT_EQ(r.frames[iv.end].slots[PanelOutput(PanelSlot::PsBrakeLamp)], 0);
    EXPECT_EQ(r.endReason, "end position passed");
}

// The overrun example's layout driven by a careful driver: it keeps under
// the permitted speed its cab shows, so the protection never acts.
TEST(Examples, CarefulDriverNeedsNoIntervention) {
    std::ifstream in(std::string(EXAMPLES_DIR) + "/ps-overrun-reset.toml");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("careful = false");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 15, "careful = true ");
    const Scenario s = ParseScenarioText(text, "careful.toml");
    const RunResult r = RunScenario(s, ATS_LIBRARY_PATH);
    EXPECT_TRUE(r.interventions.empty());
    EXPECT_EQ(r.endReason, "end position passed");
    EXPECT_FALSE(EverLit(r, PanelOutput(PanelSlot::PsBrakeLamp)));
    for (const FrameRecord& f : r.frames) {
        if (f.position > 2574.0 && f.position < 2600.0) {
            EXPECT_LE(f.speed, 45.0f) << f.position;
        }
    }
}

TEST(Examples, StationStopInsideBothStopPatterns) {
    const RunResult r = RunExample("station-stop.toml");
    EXPECT_TRUE(r.interventions.empty());
    EXPECT_EQ(r.endReason, "end position passed");
    ASSERT_EQ(r.stops.size(), 1u);
    const FrameRecord& stop = r.frames[r.stops[0]];
    // Before the second-stage pattern ends (stop point 1655 m less 10 m).
    EXPECT_GT(stop.position, 1630.0);
    EXPECT_LT(stop.position, 1645.0);
    EXPECT_EQ(stop.slots[PanelOutput(PanelSlot::PsPatternLamp)], 1);
    EXPECT_TRUE(EverLit(r, PanelOutput(PanelSlot::PsApproachLamp)));
    EXPECT_FALSE(EverLit(r, PanelOutput(PanelSlot::PsBrakeLamp)));
    // The first stage holds the permitted speed at 65 km/h or above; the
    // second stage brings it down to the 10 km/h floor near the stop.
    const double barKmh = 140.0 / 60.0;
    EXPECT_GE(r.frames[At(r, 1240.0)].slots[PanelOutput(PanelSlot::PatternBar)] * barKmh, 64.0);
    EXPECT_LE(r.frames[At(r, 1625.0)].slots[PanelOutput(PanelSlot::PatternBar)] * barKmh, 25.0);
    // The clear beacon at 1650 m lifts the pattern; the train departs.
    EXPECT_EQ(r.frames[At(r, 1649.0)].slots[PanelOutput(PanelSlot::PsPatternLamp)], 1);
    EXPECT_EQ(r.frames[At(r, 1651.0)].slots[PanelOutput(PanelSlot::PsPatternLamp)], 0);
}

// The first frame in which the bell rings; it must be the first frame past
// the alarm beacon at `beacon`.
std::optional<size_t> BellFrame(const RunResult& r, double beacon) {
    const auto bell = First(r, [](const FrameRecord& f) {
        return f.slots[SoundOutput(SoundSlot::SnBell)] == SoundLoop;
    });
    if (bell && *bell > 0) {
        EXPECT_GE(r.frames[*bell].position, beacon);
        EXPECT_LT(r.frames[*bell - 1].position, beacon);
    }
    return bell;
}

TEST(Examples, SnAlarmConfirmedInTime) {
    const RunResult r = RunExample("sn-alarm.toml");
    EXPECT_TRUE(r.interventions.empty());
    EXPECT_FALSE(First(r, Overridden));
    const auto bellFrame = BellFrame(r, 2100.0);
    ASSERT_TRUE(bellFrame);
    const size_t bell = *bellFrame;
    // Confirmed 1.5 s later: the bell stops, the bell end sound plays and the
    // chime runs until it is silenced 2 s later.
    const auto quiet = First(
        r,
        [](const FrameRecord& f) { return f.slots[SoundOutput(SoundSlot::SnBell)] != SoundLoop; },
        bell);
    ASSERT_TRUE(quiet);
    EXPECT_NEAR(r.frames[*quiet].time - r.frames[bell].time, 1500, 100);
    EXPECT_EQ(r.frames[*quiet].slots[SoundOutput(SoundSlot::SnBellEnd)], SoundPlayOnce);
    const auto chime = First(
        r,
        [](const FrameRecord& f) { return f.slots[SoundOutput(SoundSlot::SnChime)] == SoundLoop; },
        bell);
    ASSERT_TRUE(chime);
    const auto chimeEnd = First(
        r,
        [](const FrameRecord& f) { return f.slots[SoundOutput(SoundSlot::SnChime)] != SoundLoop; },
        *chime);
    ASSERT_TRUE(chimeEnd);
    EXPECT_NEAR(r.frames[*chimeEnd].time - r.frames[*chime].time, 2000, 100);
    EXPECT_EQ(r.endReason, "end position passed");
}

TEST(Examples, SnAlarmMissedBrakesAfterFiveSeconds) {
    const RunResult r = RunExample("sn-alarm-missed.toml");
    ASSERT_EQ(r.interventions.size(), 1u);
    const Intervention& iv = r.interventions[0];
    EXPECT_EQ(iv.cause, "Sn alarm (bell ringing, alarm lamp blinking)");
    // The alarm starts at the clock of the frame before the beacon was
    // reported; the first frame more than 5000 ms later latches the brake and
    // the next one commands it.
    const auto bellFrame = BellFrame(r, 2100.0);
    ASSERT_TRUE(bellFrame);
    const size_t bell = *bellFrame;
    const int32_t start = r.frames[bell - 1].time;
    const auto latch = First(
        r, [start](const FrameRecord& f) { return f.time > start + 5000; }, bell);
    ASSERT_TRUE(latch);
    EXPECT_EQ(iv.start, *latch + 1);
    EXPECT_EQ(r.frames[iv.start].command.Brake, 9);
    ASSERT_GE(iv.stopFrame, 0);
    ASSERT_LT(iv.end, r.frames.size());  // reset at the standstill
    EXPECT_EQ(r.frames[iv.end].slots[SoundOutput(SoundSlot::SnBell)], SoundStop);
    // After the reset the chime runs and is silenced, and the train drives on.
    EXPECT_TRUE(First(
        r,
        [](const FrameRecord& f) { return f.slots[SoundOutput(SoundSlot::SnChime)] == SoundLoop; },
        iv.end));
    EXPECT_EQ(r.endReason, "end position passed");
}

TEST(Examples, SpeedCapHoldsUntilLifted) {
    const RunResult r = RunExample("speed-cap.toml");
    EXPECT_TRUE(r.interventions.empty());
    // The cap of 30 km/h acts from the cap beacon (pattern bar 12 of 60,
    // 28 km/h) until the type 1 beacon lifts it.
    EXPECT_EQ(r.frames[At(r, 2990.0)].slots[PanelOutput(PanelSlot::PsPatternLamp)], 0);
    EXPECT_EQ(r.frames[At(r, 3100.0)].slots[PanelOutput(PanelSlot::PsPatternLamp)], 1);
    EXPECT_EQ(r.frames[At(r, 3100.0)].slots[PanelOutput(PanelSlot::PatternBar)], 12);
    EXPECT_EQ(r.frames[At(r, 3310.0)].slots[PanelOutput(PanelSlot::PsPatternLamp)], 0);
    EXPECT_EQ(r.endReason, "end position passed");
}

TEST(Examples, SlowZoneHoldsFifteen) {
    const RunResult r = RunExample("slow-zone.toml");
    EXPECT_TRUE(r.interventions.empty());
    // Inside the zone: 15 km/h (bar 6 of 60) and the approach lamp above
    // 10 km/h; past it the first stage's 65 km/h (bar 27).
    EXPECT_EQ(r.frames[At(r, 1700.0)].slots[PanelOutput(PanelSlot::PatternBar)], 6);
    EXPECT_EQ(r.frames[At(r, 1700.0)].slots[PanelOutput(PanelSlot::PsApproachLamp)], 1);
    EXPECT_EQ(r.frames[At(r, 1800.0)].slots[PanelOutput(PanelSlot::PatternBar)], 27);
    EXPECT_EQ(r.frames[At(r, 1800.0)].slots[PanelOutput(PanelSlot::PsApproachLamp)], 0);
    EXPECT_FALSE(EverLit(r, PanelOutput(PanelSlot::PsBrakeLamp)));
}

TEST(Examples, MaximumSpeedLoweredAndPutBack) {
    const RunResult r = RunExample("maximum-speed.toml");
    EXPECT_TRUE(r.interventions.empty());
    EXPECT_EQ(r.frames[At(r, 4900.0)].slots[PanelOutput(PanelSlot::PatternBar)], 51);  // 120 km/h
    EXPECT_EQ(r.frames[At(r, 6000.0)].slots[PanelOutput(PanelSlot::PatternBar)], 34);  // 80 km/h
    EXPECT_EQ(r.frames[At(r, 8500.0)].slots[PanelOutput(PanelSlot::PatternBar)], 51);
    EXPECT_GT(r.frames.back().speed, 95.0f);
}

TEST(Examples, SnSpeedCheckBrakesAtOnce) {
    const RunResult r = RunExample("sn-speed-check.toml");
    ASSERT_EQ(r.interventions.size(), 1u);
    const Intervention& iv = r.interventions[0];
    EXPECT_EQ(iv.cause, "Sn alarm (bell ringing, alarm lamp blinking)");
    // The immediate alarm latches the brake in the first frame past the
    // beacon, with the bell; the command follows in the next frame.
    const auto bellFrame = BellFrame(r, 7500.0);
    ASSERT_TRUE(bellFrame);
    const size_t bell = *bellFrame;
    EXPECT_EQ(iv.start, bell + 1);
    ASSERT_LT(iv.end, r.frames.size());
    EXPECT_EQ(r.endReason, "end position passed");
}

TEST(Examples, InattentiveDriverTripsTheEbDevice) {
    Scenario s;
    const RunResult r = RunExample("eb-inattentive.toml", &s);
    ASSERT_EQ(r.interventions.size(), 1u);
    const Intervention& iv = r.interventions[0];
    EXPECT_EQ(iv.cause, "EB vigilance trip (EB lamp lit), braking through the Sn alarm");
    // The warning (lamp and buzzer) starts 60 s after the last control was
    // touched at 400 m; the buzzer falls silent at the trip, 5 s later.
    const auto idle = First(r, [](const FrameRecord& f) { return f.position >= 400.0; });
    const auto warn = First(r, [](const FrameRecord& f) {
        return f.slots[SoundOutput(SoundSlot::EbBuzzer)] == SoundLoop;
    });
    ASSERT_TRUE(idle && warn);
    EXPECT_NEAR(r.frames[*warn].time - r.frames[*idle].time, 60000, 50);
    EXPECT_EQ(r.frames[*warn].slots[PanelOutput(PanelSlot::EbLamp)], 1);
    const auto trip = First(
        r,
        [](const FrameRecord& f) { return f.slots[SoundOutput(SoundSlot::EbBuzzer)] != SoundLoop; },
        *warn);
    ASSERT_TRUE(trip);
    EXPECT_NEAR(r.frames[*trip].time - r.frames[*warn].time, 5000, 50);
    // The trip reaches the brake command two frames after the warning ends.
    EXPECT_EQ(iv.start, *trip + 2);
    EXPECT_EQ(r.frames[iv.start].command.Brake, s.vehicle.EmergencyNotch());
    EXPECT_EQ(r.endReason, "train at a standstill");
}

// ---- Routes played ----

RunResult RunRouteExample(const std::string& name) {
    const Scenario s = ParseScenario(std::string(EXAMPLES_DIR) + "/routes/" + name);
    const route::Route route = LoadRoute(*s.route);
    return RunScenario(s, ATS_LIBRARY_PATH, &route);
}

// The events whose text holds `part`, in order.
std::vector<Event> Logged(const RunResult& r, const std::string& part) {
    std::vector<Event> out;
    for (const Event& e : r.events) {
        if (e.text.find(part) != std::string::npos) out.push_back(e);
    }
    return out;
}

// The signal each route beacon reported, from its source line in the log:
// "<source>" -> signal.
int32_t SignalOf(const RunResult& r, const std::string& source) {
    const std::vector<Event> e = Logged(r, "[" + source + "]");
    for (const Event& event : e) {
        const size_t at = event.text.find(", signal ");
        if (at != std::string::npos) return std::stoi(event.text.substr(at + 9));
    }
    ADD_FAILURE() << source << " was never reported";
    return -1;
}

// Exactly one standstill, within the stop point's tolerances.
void StoppedWithin(const RunResult& r, double point, double tolerance) {
    ASSERT_EQ(Logged(r, "station ").size(), 1u);
    EXPECT_NE(Logged(r, "station ")[0].text.find("within its tolerances"), std::string::npos);
    bool seen = false;
    for (size_t k : r.stops) {
        if (std::fabs(r.frames[k].position - point) <= tolerance) seen = true;
    }
    EXPECT_TRUE(seen) << "no standstill within " << tolerance << " m of " << point << " m";
}

// A train rolling back against its reverser: the summary names the interlock and gives the
// speed signed, as the event log does.
TEST(Examples, RollingAgainstTheReverserSummarisedAsSuch) {
    const Scenario s = ParseScenarioText(R"(
[vehicle]
brake_notches = 8
power_notches = 5
acceleration = [1.0, 1.5, 2.0, 2.5, 3.0]
deceleration = [0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0]
emergency_deceleration = 5.0
top_speed = 120
[start]
position = 1000
speed = -20
reverser = 1
[run]
end_standstill = true
)",
                                         "backwards.toml");
    const RunResult r = RunScenario(s, ATS_LIBRARY_PATH);
    ASSERT_EQ(r.interventions.size(), 1u);
    EXPECT_EQ(r.interventions[0].cause,
              "Ps brake (Ps brake lamp lit), the train rolling against the reverser");
    const std::string summary = Summary(s, r);
    EXPECT_NE(summary.find("-20.0 km/h"), std::string::npos) << summary;
}

TEST(RouteExamples, HeldDepartureSignalMetAtStop) {
    const RunResult r = RunRouteExample("kita-approach.toml");
    EXPECT_TRUE(r.interventions.empty());
    EXPECT_EQ(r.endReason, "end position passed");
    // Every beacon before the stop reports the held home signal at 0 ...
    for (const char* source : {"kita/home-signal.txt:6", "kita/home-signal.txt:8",
                               "kita/home-signal.txt:9", "kita/home-signal.txt:10"}) {
        EXPECT_EQ(SignalOf(r, source), 0) << source;
    }
    // ... and the plug-in reacts to it: the Sn alarm at the alarm point,
    // confirmed; the stop pattern from the stop beacon.
    const std::optional<size_t> bell = BellFrame(r, 600.0);
    ASSERT_TRUE(bell);
    EXPECT_LT(r.frames[*bell].position, 620.0);
    EXPECT_EQ(r.frames[At(r, 1001.0)].slots[PanelOutput(PanelSlot::PsPatternLamp)], 1);
    ASSERT_EQ(r.stops.size(), 1u);
    StoppedWithin(r, 1640.0, 5.0);
    // The doors open at the stop and close before the 08:17:30 departure;
    // the hold ends 20 s before it, and the clear beacon then sees the
    // signal clear and lifts the pattern.
    ASSERT_EQ(Logged(r, "driver: doors open").size(), 1u);
    ASSERT_EQ(Logged(r, "driver: doors closed").size(), 1u);
    EXPECT_EQ(r.frames[Logged(r, "departure hold released")[0].frame].time,
              (8 * 3600 + 17 * 60 + 10) * 1000);
    const auto leaves = First(r, [](const FrameRecord& f) { return f.position > 1641.0; });
    ASSERT_TRUE(leaves);
    EXPECT_GE(r.frames[*leaves].time, (8 * 3600 + 17 * 60 + 30) * 1000);
    EXPECT_EQ(SignalOf(r, "kita/home-signal.txt:13"), 4);
    EXPECT_EQ(r.frames[At(r, 1651.0)].slots[PanelOutput(PanelSlot::PsPatternLamp)], 0);
}

TEST(RouteExamples, EverySignalAtStopRingsTheAlarmPoint) {
    const RunResult clear = RunRouteExample("two-stations.toml");
    const RunResult stop = RunRouteExample("two-stations-stop.toml");
    // Every beacon reports 0 when forced to stop; with the route's aspects
    // the line ahead is clear after the hold, but for the beacon past the
    // last section, which finds no red section.
    for (const char* source : {"two-stations.csv:7", "two-stations.csv:8", "two-stations.csv:14",
                               "two-stations.csv:16"}) {
        EXPECT_EQ(SignalOf(clear, source), 4) << source;
        EXPECT_EQ(SignalOf(stop, source), 0) << source;
    }
    EXPECT_EQ(SignalOf(clear, "two-stations.csv:20"), 0);
    EXPECT_EQ(Logged(clear, "distance infinite").size(), 1u);
    // The alarm point at 500 m (parameter 0) rings only for a signal at
    // stop; the one at 1650 m rings inside the Sn window whatever the signal.
    EXPECT_EQ(BellFrame(clear, 1650.0).value_or(0) > 0, true);
    const std::optional<size_t> bell = BellFrame(stop, 500.0);
    ASSERT_TRUE(bell);
    EXPECT_LT(stop.frames[*bell].position, 520.0);
    for (const RunResult* r : {&clear, &stop}) {
        EXPECT_TRUE(r->interventions.empty());
        EXPECT_EQ(r->endReason, "end position passed");
        StoppedWithin(*r, 1900.0, 5.0);
        // Leaves Ekimae at 10:00, Kawabe not before 10:05.
        EXPECT_EQ(
            r->frames[*First(*r, [](const FrameRecord& f) { return f.position > 20.0; })].time,
            36000 * 1000 + 17);
        // Never above the 60 km/h limit (with the driver's 2 km/h margin)
        // until the rear of the 4 cars has passed its end at 1200 m.
        for (const FrameRecord& f : r->frames) {
            if (f.position >= 700.0 && f.position < 1280.0) {
                EXPECT_LE(f.speed, 62.0f) << f.position;
            }
        }
    }
}

TEST(RouteExamples, RwBranchStopsAtTheFarStationUnderItsLimit) {
    const RunResult r = RunRouteExample("branch.toml");
    EXPECT_TRUE(r.interventions.empty());
    StoppedWithin(r, 1000.0, 5.0);
    EXPECT_EQ(Logged(r, "driver: doors open").size(), 2u);  // Yama's at the start, then Tani's
    for (const FrameRecord& f : r.frames) {
        if (f.position >= 700.0) {
            EXPECT_LE(f.speed, 47.0f) << f.position;
        }
    }
    // The stop beacon refers to its own section, Yama's departure signal,
    // cleared before the train left.
    EXPECT_EQ(SignalOf(r, "branch.rw:13"), 4);
}

}  // namespace
}  // namespace ats::run
