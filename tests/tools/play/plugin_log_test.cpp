// The runner with the plug-in's diagnostics log (--plugin-log): the log's
// lines join the event log, the run is otherwise the same frame for frame,
// and the event log of the README's example is guarded by a golden file
// (scripts/update-golden.sh rewrites it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "output/report.h"
#include "play/host_loop.h"
#include "scenario/scenario.h"

namespace ats::run {
namespace {

const char Example[] = "ps-overrun-reset.toml";

RunResult RunExample(bool pluginLog) {
    const Scenario s = ParseScenario(std::string(EXAMPLES_DIR) + "/" + Example);
    RunOptions options;
    options.pluginLog = pluginLog;
    return RunScenario(s, ATS_LIBRARY_PATH, options);
}

// The private folder's name changes from run to run.
std::string WithoutPrivateFolder(const std::string& text) {
    static const std::regex folder(R"([^ ]*ats-run-[^/\\ ]*[/\\])");
    return std::regex_replace(text, folder, "<folder>/");
}

TEST(PluginLog, SameRunWithTheLogOnAndItsLinesInTheEventLog) {
    const RunResult off = RunExample(false);
    const RunResult on = RunExample(true);
    ASSERT_EQ(on.frames.size(), off.frames.size());
    for (size_t k = 0; k < on.frames.size(); ++k) {
        ASSERT_EQ(on.frames[k].command.Brake, off.frames[k].command.Brake) << k;
        ASSERT_EQ(on.frames[k].command.Power, off.frames[k].command.Power) << k;
        ASSERT_EQ(on.frames[k].slots, off.frames[k].slots) << k;
    }
    size_t lines = 0;
    for (const Event& e : off.events) EXPECT_NE(e.kind, EventKind::Plugin);
    for (const Event& e : on.events) lines += e.kind == EventKind::Plugin;
    EXPECT_GT(lines, 10u);
}

TEST(PluginLog, StampIsDroppedFromTheLogLines) {
    EXPECT_EQ(PluginLogEvent("10:01:58.650   80.0 km/h  Ps brake latched"),
              "plug-in: Ps brake latched");
    EXPECT_EQ(PluginLogEvent("--:--:--.---             library x loaded"),
              "plug-in: library x loaded");
    EXPECT_EQ(PluginLogEvent("-00:00:01.000 1000.0 km/h  x"), "plug-in: x");
}

TEST(PluginLog, ExampleEventLogMatchesItsGoldenFile) {
    const std::string actual = WithoutPrivateFolder(EventLog(RunExample(true)));
    const std::string golden =
        std::string(GOLDEN_DIR) + "/examples/ps-overrun-reset.plugin-log.txt";
    if (std::getenv("ATS_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(golden, std::ios::binary) << actual;
        GTEST_SKIP() << "golden file rewritten: " << golden;
    }
    std::ifstream in(golden, std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    EXPECT_EQ(actual, expected)
        << "rewrite it with scripts/update-golden.sh if the change is meant";
}

}  // namespace
}  // namespace ats::run
