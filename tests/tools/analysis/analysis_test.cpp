// Reading a run back: its events, blinking lamps and interventions.
#include "analysis/analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "record/cab_outputs.h"
#include "scenario/scenario.h"
#include "tools/scenario_texts.h"

namespace ats::run {
namespace {

// ---- Reading a run back ----

// 60 frames of 100 ms: the Ps brake lamp lights at frame 10 and the command
// overrides the handle from 11 until 30; the train stops at 25; the Sn alarm
// lamp blinks from 32 to 44; the Sn normal lamp blinks from 50 to the end.
TEST(Interpret, EventsBlinkingAndInterventions) {
    const Scenario s = ParseScenarioText(VehicleToml + RunToml, "frames.toml");
    RunResult r;
    for (int k = 0; k < 60; ++k) {
        FrameRecord f;
        f.time = 100 * k;
        f.position = k;
        f.speed = k < 25 ? 10.0f : 0.0f;
        f.command.Brake = k >= 11 && k < 30 ? 3 : 0;
        f.slots[PanelOutput(PanelSlot::PsBrakeLamp)] = k >= 10 && k < 30;
        f.slots[PanelOutput(PanelSlot::SnAlarmLamp)] = k >= 32 && k < 44 && (k / 4) % 2 == 0;
        f.slots[PanelOutput(PanelSlot::SnNormalLamp)] =
            k < 5 || (k >= 50 && ((k - 50) / 3) % 2 == 0);
        // The bell rings in the frame the Ps brake lamp lights: both caused it.
        f.slots[SoundOutput(SoundSlot::SnBell)] = k == 10 ? SoundLoop : SoundStop;
        r.frames.push_back(f);
    }
    // The reset key comes in the dark half of the alarm lamp's last blink:
    // the blinking ends with it, not before it.
    Interpret(s, r,
              {Event{25, EventKind::Driver, "driver: brake 3"},
               Event{46, EventKind::KeyDown, "driver: key 3 down"}});
    std::vector<std::pair<size_t, std::string>> events;
    for (const Event& e : r.events) events.emplace_back(e.frame, e.text);
    const std::vector<std::pair<size_t, std::string>> expected = {
        {0, "Sn normal lamp on"},
        {5, "Sn normal lamp off"},
        {10, "Ps brake lamp on"},
        {10, "Sn bell starts"},
        {11, "brake command overridden: emergency (3), handle at 0"},
        {11, "Sn bell stops"},
        {25, "driver: brake 3"},
        {25, "train stopped"},
        {30, "brake command back to the handle (0)"},
        {30, "Ps brake lamp off"},
        {32, "Sn alarm lamp blinking"},
        {46, "driver: key 3 down"},
        {46, "Sn alarm lamp off (blinking ends)"},
        {50, "Sn normal lamp blinking"},  // still blinking at the end: no end line
    };
    EXPECT_EQ(events, expected);
    ASSERT_EQ(r.interventions.size(), 1u);
    EXPECT_EQ(r.interventions[0].start, 11u);
    EXPECT_EQ(r.interventions[0].end, 30u);
    EXPECT_EQ(r.interventions[0].stopFrame, 25);
    EXPECT_EQ(r.interventions[0].cause,
              "Ps brake (Ps brake lamp lit) and Sn alarm (bell ringing, alarm lamp blinking)");
    EXPECT_EQ(r.stops, std::vector<size_t>{25});
}

}  // namespace
}  // namespace ats::run
