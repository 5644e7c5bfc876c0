// The plug-in run as installed: the author's settings file beside the private copy byte for byte,
// the scenario's [settings] over single keys, the diagnostics log beside the library.
#include "play/settings_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "play/host_loop.h"
#include "scenario/scenario.h"
#include "support/files.h"

namespace ats::run {
namespace {

namespace fs = std::filesystem;

using test::ReadBytes;

const std::string ScenarioToml = R"(
[vehicle]
brake_notches = 8
power_notches = 5
acceleration = [1.0, 1.5, 2.0, 2.5, 3.0]
deceleration = [0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0]
emergency_deceleration = 5.0
top_speed = 120
[settings]
PsMaxspeed = 80
[start]
speed = 60
[driver]
target_speed = 60
[run]
end_time = "00:00:02"
)";

// A settings file written by hand: odd spacing, a word, a key the scenario overrides.
const std::string AuthorsFile = "[DATA]\r\nSnEnabled = yes\r\nPsMaxspeed=120\r\n; mine\r\n";

TEST(InstalledSettings, AuthorsFileKeptAndTheScenarioOverridesSingleKeys) {
    const test::TempFolder folder;
    const fs::path library = folder.path() / "libats.so";
    fs::copy_file(ATS_LIBRARY_PATH, library);
    std::ofstream(folder.path() / "libats.ini", std::ios::binary) << AuthorsFile;
    std::ofstream(folder.path() / "libats.log", std::ios::binary) << "earlier line\n";

    Scenario s = ParseScenarioText(ScenarioToml, "installed.toml");
    const PluginSettings settings = ComposeSettings(s, library, {});
    EXPECT_EQ(settings.text, "[DATA]\r\nSnEnabled = yes\r\nPsMaxspeed=80\r\n; mine\r\n");
    EXPECT_EQ(s.settings.SnEnabled, 0);  // the word reads as 0, in the runner as in the plug-in
    EXPECT_EQ(s.settings.PsMaxspeed, 80);
    EXPECT_EQ(s.settings.Psdecelerate, 0.0);  // missing from the file
    ASSERT_EQ(settings.notes.size(), 3u);
    EXPECT_NE(settings.notes[0].find("libats.log lies beside the library"), std::string::npos);
    EXPECT_NE(settings.notes[1].find("libats.ini, read as the plug-in reads it"),
              std::string::npos);
    EXPECT_EQ(settings.notes[2],
              "settings: the scenario's PsMaxspeed = 80 in place of the file's 120");

    RunOptions options;
    options.settings = &settings;
    const RunResult r = RunScenario(s, library.string(), options);
    EXPECT_NE(r.events.at(0).text.find("settings: the diagnostics log"), std::string::npos);
    // The log beside the library grew by the copy's lines, as the host's would.
    const std::string log = ReadBytes(folder.path() / "libats.log");
    EXPECT_EQ(log.rfind("earlier line\n", 0), 0u);
    EXPECT_NE(log.find("setting SnEnabled = 0 (from "), std::string::npos) << log;
    EXPECT_NE(log.find("MALFORMED, \"yes\" is not a number and reads as 0: the Sn alarm is OFF"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("setting PsMaxspeed = 80 (from "), std::string::npos) << log;
    EXPECT_EQ(ReadBytes(folder.path() / "libats.ini"), AuthorsFile);  // never touched
}

TEST(InstalledSettings, GivenFileWinsAndNoFileKeepsTheScenariosOwn) {
    const test::TempFolder folder;
    std::ofstream(folder.path() / "other.ini", std::ios::binary) << "[DATA]\r\nPsEnabled=0\r\n";
    Scenario s = ParseScenarioText(ScenarioToml, "installed.toml");
    const PluginSettings given = ComposeSettings(s, ATS_LIBRARY_PATH, folder.path() / "other.ini");
    EXPECT_EQ(s.settings.PsEnabled, 0);
    EXPECT_EQ(s.settings.PsMaxspeed, 80);

    Scenario own = ParseScenarioText(ScenarioToml, "installed.toml");
    const PluginSettings none = ComposeSettings(own, folder.path() / "libats.so", {});
    EXPECT_EQ(none.text, SettingsFileText(own.settings));
    EXPECT_TRUE(none.notes.empty());
    EXPECT_TRUE(none.authorLog.empty());
}

}  // namespace
}  // namespace ats::run
