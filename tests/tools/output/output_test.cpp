// The outputs of a run: the trace's rows and columns, and the plot's bounded series.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "output/report.h"
#include "play/host_loop.h"
#include "record/cab_outputs.h"
#include "scenario/scenario.h"
#include "tools/scenario_texts.h"

namespace ats::run {
namespace {

// The trace has the columns of the enabled functions only, one row a frame.
TEST(HostCalls, TraceRowsAndColumns) {
    Scenario s =
        ParseScenarioText(RollingToml + "[settings]\nPsEnabled = 0\nEBEnabled = 1\n", "trace.toml");
    const RunResult r = RunScenario(s, FAKE_PLUGIN_PATH);
    const std::string csv = TraceCsv(s, r);
    const std::string header = csv.substr(0, csv.find('\n'));
    EXPECT_EQ(
        header,
        "time_ms,position_m,speed_kmh,brake_cmd,power_cmd,reverser_cmd,brake_handle,"
        "power_handle,reverser_handle,p0_sn_normal_lamp,p1_sn_alarm_lamp,p10_eb_lamp,s0_sn_bell,"
        "s1_sn_chime,s3_eb_buzzer,s20_sn_bell_end,s21_sn_chime_low_tone,"
        "s22_sn_chime_high_tone");
    // Frame 13 passed the beacon-free metre 12..13 at 36 km/h, 1300 ms in.
    const size_t row13 = csv.find("\n1300,");
    ASSERT_NE(row13, std::string::npos);
    EXPECT_EQ(csv.substr(row13 + 1, csv.find('\n', row13 + 1) - row13 - 1),
              "1300,13.000,36,0,0,1,0,0,1,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 22);
}

// ---- The plot's series ----

TEST(Streaming, PlotSeriesStaysBoundedAndKeepsEveryBlipAndExtreme) {
    PlotSeries series;
    PlotRecorder recorder(series);
    const size_t frames = 1'000'003;
    const size_t blip = 777'777;
    for (size_t k = 0; k < frames; ++k) {
        FrameRecord f;
        f.time = static_cast<int32_t>(k * 10);
        f.position = static_cast<double>(k) / 100.0;
        f.speed = k == blip + 5 ? 49.5f : 30.0f;                   // one frame's spike
        f.slots[PanelOutput(PanelSlot::PsBrakeLamp)] = k == blip;  // one frame lit
        recorder.Frame(f, -1.0);
    }
    recorder.Finish();
    EXPECT_LE(series.points.size(), PlotSeries::Capacity + 1);
    EXPECT_GE(series.points.size(), PlotSeries::Capacity / 2);
    EXPECT_FLOAT_EQ(series.topSpeed, 49.5f);
    EXPECT_DOUBLE_EQ(series.highPosition, static_cast<double>(frames - 1) / 100.0);
    EXPECT_EQ(series.points.back().time, static_cast<int32_t>((frames - 1) * 10));
    const uint32_t bit = uint32_t{1} << PanelOutput(PanelSlot::PsBrakeLamp);
    size_t lit = 0;
    float highest = 0.0f;
    for (const PlotPoint& p : series.points) {
        lit += (p.lit & bit) != 0;
        highest = std::max(highest, p.speedHigh);
    }
    EXPECT_EQ(lit, 1u);
    EXPECT_FLOAT_EQ(highest, 49.5f);
}

}  // namespace
}  // namespace ats::run
