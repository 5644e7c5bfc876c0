// The host loop: its calls as the stand-in plug-in sees them, the automatic driver over a
// plug-in that never intervenes, and runs that repeat and stream alike.
#include "play/host_loop.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "output/report.h"
#include "record/cab_outputs.h"
#include "scenario/scenario.h"
#include "support/files.h"
#include "tools/scenario_texts.h"

namespace ats::run {
namespace {

// ---- The host's calls, read back through the stand-in plug-in ----

int32_t Panel(const FrameRecord& f, size_t slot) { return f.slots[slot]; }

TEST(HostCalls, BeaconsOncePerPassInTheOrderPassed) {
    const Scenario s = ParseScenarioText(RollingToml + R"(
[[beacon]]
position = 2.7
type = 2
[[beacon]]
position = 2.5
type = 1
[[beacon]]
position = 0.0
type = 9
[[beacon]]
position = 12.5
type = 3
parameter = -7
)",
                                         "beacons.toml");
    const RunResult r = RunScenario(s, FAKE_PLUGIN_PATH);
    int32_t reported = 0;
    for (const FrameRecord& f : r.frames)
        reported += Panel(f, PanelOutput(PanelSlot::SnNormalLamp));
    EXPECT_EQ(reported, 3);  // the one at the start position is not passed
    // Frame 3 (2 m to 3 m) passed 2.5 then 2.7; frame 13 passed 12.5.
    EXPECT_EQ(Panel(r.frames[3], PanelOutput(PanelSlot::SnNormalLamp)), 2);
    EXPECT_EQ(Panel(r.frames[3], PanelOutput(PanelSlot::SnAlarmLamp)), 2);
    EXPECT_EQ(Panel(r.frames[13], PanelOutput(PanelSlot::SnNormalLamp)), 1);
    EXPECT_EQ(Panel(r.frames[13], PanelOutput(PanelSlot::EbLamp)), -7);
}

TEST(HostCalls, BeaconsPassedBackwards) {
    Scenario s = ParseScenarioText(RollingToml + R"(
[[beacon]]
position = -2.7
type = 2
[[beacon]]
position = -2.5
type = 1
)",
                                   "back.toml");
    s.start.speed = -36.0;
    s.start.reverser = -1;
    const RunResult r = RunScenario(s, FAKE_PLUGIN_PATH);
    EXPECT_EQ(Panel(r.frames[3], PanelOutput(PanelSlot::SnNormalLamp)), 2);
    EXPECT_EQ(Panel(r.frames[3], PanelOutput(PanelSlot::SnAlarmLamp)), 2);  // -2.7 is passed last
}

TEST(HostCalls, ScriptedKeysDoorsAndClock) {
    const Scenario s = ParseScenarioText(RollingToml + R"(
[[action]]
time = 250
key = 0
[[action]]
position = 4.5
doors = "closed"
)",
                                         "keys.toml");
    const RunResult r = RunScenario(s, FAKE_PLUGIN_PATH);
    // Key 0 goes down before the first frame at or after 250 ms (frame 3) and
    // comes up before the first frame 200 ms later (frame 5).
    EXPECT_EQ(Panel(r.frames[2], PanelOutput(PanelSlot::PsInServiceLamp)), -1);
    EXPECT_EQ(Panel(r.frames[3], PanelOutput(PanelSlot::PsInServiceLamp)), 0);
    EXPECT_EQ(Panel(r.frames[3], PanelOutput(PanelSlot::PsPoweredLamp)), 1);
    EXPECT_EQ(Panel(r.frames[4], PanelOutput(PanelSlot::PsPoweredLamp)), 1);
    EXPECT_EQ(Panel(r.frames[5], PanelOutput(PanelSlot::PsPoweredLamp)), 0);
    // Doors closed once the train passed 4.5 m.
    EXPECT_EQ(Panel(r.frames[4], PanelOutput(PanelSlot::PsPatternLamp)), 0);
    EXPECT_EQ(Panel(r.frames[5], PanelOutput(PanelSlot::PsPatternLamp)), 1);
    // The script's key comes up as the script's.
    std::vector<std::string> keys;
    for (const Event& e : r.events) {
        if (e.text.find("key 0") != std::string::npos) keys.push_back(e.text);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"script: key 0 down", "script: key 0 up"}));
    // One Elapse per frame, 100 ms apart, ending at the end time.
    EXPECT_EQ(r.frames.size(), 21u);
    EXPECT_EQ(Panel(r.frames[20], PanelOutput(PanelSlot::PsFaultLamp)), 21);
    EXPECT_EQ(Panel(r.frames[7], PanelOutput(PanelSlot::PatternBar)), 100);
    EXPECT_EQ(r.frames.back().time, 2000);
    EXPECT_EQ(r.endReason, "end time reached");
}

TEST(HostCalls, SixtyFramesASecondAlternateClockSteps) {
    Scenario s = ParseScenarioText(RollingToml, "fps.toml");
    s.run.frameMs = 1000.0 / 60.0;
    const RunResult r = RunScenario(s, FAKE_PLUGIN_PATH);
    int32_t total = 0;
    for (size_t k = 1; k <= 60; ++k) {
        const int32_t step = Panel(r.frames[k], PanelOutput(PanelSlot::PatternBar));
        EXPECT_TRUE(step == 16 || step == 17) << step;
        total += step;
    }
    EXPECT_EQ(total, 1000);
}

// The settings file beside the copy reaches the library; an ATS.ini in the
// runner's current folder does not.
TEST(HostCalls, SettingsBesideTheCopyNotFromTheCurrentFolder) {
    Scenario s = ParseScenarioText(RollingToml + "[settings]\nPsMaxspeed = 95\n", "set.toml");
    const std::filesystem::path cwd = std::filesystem::current_path();
    const test::TempFolder scratch;
    const std::filesystem::path& dir = scratch.path();
    std::ofstream(dir / "ATS.ini") << "[DATA]\r\nPsMaxspeed       =33\r\n";
    std::filesystem::current_path(dir);
    const RunResult r = RunScenario(s, FAKE_PLUGIN_PATH);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(Panel(r.frames[0], PanelOutput(PanelSlot::PsApproachLamp)), 95);
    EXPECT_EQ(Panel(r.frames[0], PanelOutput(PanelSlot::PsBrakeLamp)), 0);
}

// ---- The automatic driver, over a plug-in that never intervenes ----

TEST(Driver, CruisesAtTheTargetAndStopsAtTheStop) {
    const Scenario s = ParseScenarioText(VehicleToml + R"(
[start]
time = 0
[driver]
target_speed = 40
stop_at = [500.0]
stop_brake = 2
dwell_s = 1000
careful = false  # the stand-in plug-in's panel is no cab
[run]
fps = 60
end_standstill = true
)",
                                         "drive.toml");
    const RunResult r = RunScenario(s, FAKE_PLUGIN_PATH);
    EXPECT_EQ(r.endReason, "train at a standstill");
    EXPECT_GT(r.frames.back().position, 495.0);
    EXPECT_LE(r.frames.back().position, 500.0);
    for (const FrameRecord& f : r.frames) {
        if (f.position > 100.0 && f.position < 300.0) {
            EXPECT_NEAR(f.speed, 40.0, 2.1) << f.position;
        }
    }
}

// ---- Determinism ----

TEST(Determinism, TwoRunsGiveIdenticalOutputs) {
    const Scenario s = ParseScenario(EXAMPLES_DIR "/ps-overrun-reset.toml");
    const RunResult a = RunScenario(s, ATS_LIBRARY_PATH);
    const RunResult b = RunScenario(s, ATS_LIBRARY_PATH);
    EXPECT_EQ(EventLog(a), EventLog(b));
    EXPECT_EQ(Summary(s, a), Summary(s, b));
    EXPECT_EQ(TraceCsv(s, a), TraceCsv(s, b));
    EXPECT_EQ(PlotSvg(s, a), PlotSvg(s, b));
}

// ---- Streaming ----

TEST(Streaming, TraceWrittenAsTheRunGoesMatchesTheKeptFrames) {
    const Scenario s = ParseScenario(EXAMPLES_DIR "/ps-overrun-reset.toml");
    const RunResult kept = RunScenario(s, ATS_LIBRARY_PATH);
    std::ostringstream trace;
    RunOptions options;
    options.trace = &trace;
    options.keepFrames = false;
    const RunResult streamed = RunScenario(s, ATS_LIBRARY_PATH, options);
    EXPECT_TRUE(streamed.frames.empty());
    EXPECT_EQ(streamed.frameCount, kept.frames.size());
    EXPECT_EQ(trace.str(), TraceCsv(s, kept));
    EXPECT_EQ(EventLog(streamed), EventLog(kept));
    EXPECT_EQ(Summary(s, streamed), Summary(s, kept));
    EXPECT_EQ(PlotSvg(s, streamed), PlotSvg(s, kept));
}

}  // namespace
}  // namespace ats::run
