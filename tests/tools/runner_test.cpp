// The runner on its own: scenario files, the train model, the host's calls as
// the stand-in plug-in sees them, library loading, determinism.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "analysis/analysis.h"
#include "output/report.h"
#include "play/host_loop.h"
#include "play/plugin_host.h"
#include "play/train.h"
#include "record/cab_outputs.h"
#include "scenario/scenario.h"
#include "support/files.h"

namespace ats::run {
namespace {

// Lines 1 to 8 of most test scenarios.
const std::string VehicleToml = R"(
[vehicle]
brake_notches = 2
power_notches = 2
acceleration = [1.0, 2.0]
deceleration = [1.0, 2.0]
emergency_deceleration = 5.0
top_speed = 50
)";

// ---- Scenario files ----

struct BadCase {
    // Doubles as the googletest parameter name, so it must be a valid identifier.
    const char* name;
    std::string text;
    int line;
    // Dotted key path, with array tables indexed as in "action[0].position"; empty for errors that
    // belong to no key.
    const char* key;
    // Substring the message must hold; an empty string matches any message.
    const char* message;
};

class ScenarioErrors : public testing::TestWithParam<BadCase> {};

// Each case must throw ScenarioError naming the file, line and key, and what() must begin with
// "case.toml:<line>:".
TEST_P(ScenarioErrors, NameFileLineAndKey) {
    const BadCase& c = GetParam();
    try {
        ParseScenarioText(c.text, "case.toml");
        // Reached only when the text was accepted.
        FAIL() << "accepted";
    } catch (const ScenarioError& e) {
        EXPECT_EQ(e.file(), "case.toml");
        EXPECT_EQ(e.line(), c.line) << e.what();
        EXPECT_EQ(e.key(), c.key) << e.what();
        EXPECT_NE(e.message().find(c.message), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).rfind("case.toml:" + std::to_string(c.line) + ":", 0), 0u)
            << e.what();
    }
}

// Appended after VehicleToml, its three lines fall on 9 to 11, which the cases' line numbers count
// on.
const std::string RunToml = "[run]\nframe_ms = 20\nend_time = 60000\n";  // lines 9 to 11

INSTANTIATE_TEST_SUITE_P(
    Runner, ScenarioErrors,
    testing::Values(
        BadCase{"UnknownKey", VehicleToml + "colour = \"red\"\n" + RunToml, 9, "vehicle.colour",
                "unknown key"},
        BadCase{"UnknownTable", VehicleToml + RunToml + "[drivr]\ntarget_speed = 5\n", 12, "drivr",
                "unknown table [drivr]; did you mean [driver]?"},
        // A misspelt name is named before the name it stands for is missed.
        BadCase{"MisspeltKeyBeforeMissingKey",
                "[vehicle]\nbrake_notches = 2\npower_notches = 2\ntop_sped = 50\n", 4,
                "vehicle.top_sped", "unknown key; did you mean top_speed?"},
        BadCase{"MisspeltTableBeforeMissingTable", "[vehical]\nbrake_notches = 2\n" + RunToml, 1,
                "vehical", "did you mean [vehicle]?"},
        BadCase{"ShortenedKeyBeforeMissingEnd", VehicleToml + "[run]\nend_pos = 100.0\n", 10,
                "run.end_pos", "did you mean end_position?"},
        BadCase{"EndBehindATrainRunningAway",
                VehicleToml + "[start]\nspeed = 10\n[run]\nend_position = -100.0\n", 12,
                "run.end_position", "the train never runs that way"},
        BadCase{"StopBehindTheStart",
                VehicleToml + "[driver]\ntarget_speed = 30\nstop_at = [-5.0]\n" + RunToml, 11,
                "driver.stop_at", "not ahead of the start"},
        BadCase{"StopsOutOfOrder",
                VehicleToml + "[driver]\ntarget_speed = 30\nstop_at = [500.0, 200.0]\n" + RunToml,
                11, "driver.stop_at", "stops are taken in order"},
        BadCase{"ActionBehindTheStart",
                VehicleToml + RunToml + "[[action]]\nposition = -10.0\npower = 1\n", 13,
                "action[0].position", "the train never runs backwards"},
        BadCase{"PanelInputBehindTheStart",
                VehicleToml + "[start]\nspeed = 10\n" + RunToml +
                    "[[panel]]\nposition = 0.0\nslot = 1\nvalue = 1\n",
                15, "panel[0].position", "would never be taken"},
        BadCase{"WrongType", "[vehicle]\nbrake_notches = \"eight\"\n", 2, "vehicle.brake_notches",
                "expected an integer"},
        // The layout check's points and options.
        BadCase{"ExpectKeyMisspelt", VehicleToml + RunToml + "[[expect]]\nstop_befor = 100.0\n", 13,
                "expect[0].stop_befor", "did you mean stop_before?"},
        BadCase{"ExpectOfBothKinds",
                VehicleToml + RunToml + "[[expect]]\nstop_before = 100.0\nat = 50.0\n", 12,
                "expect[0]", "give stop_before = <m>, or at = <m> with max_speed"},
        BadCase{"ExpectLimitWithoutSpeed", VehicleToml + RunToml + "[[expect]]\nat = 50.0\n", 12,
                "expect[0].max_speed", "missing key"},
        BadCase{"ExpectStopWithSpeed",
                VehicleToml + RunToml + "[[expect]]\nstop_before = 100.0\nmax_speed = 30\n", 14,
                "expect[0].max_speed", "a stop_before point has no max_speed"},
        BadCase{
            "ExpectBehindTheStart",
            VehicleToml + RunToml + "[start]\nposition = 500.0\n[[expect]]\nstop_before = 400\n",
            15, "expect[0].stop_before", "400 m is not ahead of the start at 500 m"},
        BadCase{"CheckStepZero", VehicleToml + RunToml + "[check]\nspeed_step = 0\n", 13,
                "check.speed_step", "must be greater than 0"},
        BadCase{"CheckHighestBelowLowest",
                VehicleToml + RunToml + "[check]\nlowest_speed = 20\nhighest_speed = 15\n", 14,
                "check.highest_speed", "must be at least 20"},
        BadCase{"CheckVehicleIncomplete",
                VehicleToml + RunToml + "[[check.vehicle]]\nname = \"heavy\"\n", 12,
                "check.vehicle[0].brake_notches", "missing key"},
        BadCase{"CheckVehicleKeyMisspelt",
                VehicleToml + RunToml + "[[check.vehicle]]\ntop_sped = 50\n", 13,
                "check.vehicle[0].top_sped", "did you mean top_speed?"},
        BadCase{"ZeroFrame", VehicleToml + "[run]\nframe_ms = 0\nend_time = 60000\n", 10,
                "run.frame_ms", "greater than 0"},
        BadCase{"NegativeFrame", VehicleToml + "[run]\nframe_ms = -16.7\nend_time = 60000\n", 10,
                "run.frame_ms", "greater than 0"},
        BadCase{"EndBeforeStart",
                VehicleToml + "[start]\ntime = \"10:00:00\"\n[run]\nend_time = \"09:59:59\"\n", 12,
                "run.end_time", "can never be reached"},
        BadCase{"EndPositionNeverReached", VehicleToml + "[run]\nend_position = 100.0\n", 10,
                "run.end_position", "can never be reached"},
        BadCase{"NoEnd", VehicleToml + "[run]\nframe_ms = 20\n", 9, "run", "needs an end"},
        BadCase{"BeaconParameterAboveInt32",
                VehicleToml + RunToml +
                    "[[beacon]]\nposition = 5.0\ntype = 0\nparameter = 2147483648\n",
                15, "beacon[0].parameter", "32-bit integer range"},
        BadCase{"BeaconTypeBelowInt32",
                VehicleToml + RunToml + "[[beacon]]\nposition = 5.0\ntype = -2147483649\n", 14,
                "beacon[0].type", "32-bit integer range"},
        BadCase{"AccelerationPerNotch",
                "[vehicle]\nbrake_notches = 2\npower_notches = 3\nacceleration = [1.0]\n", 4,
                "vehicle.acceleration", "expected 3 values"},
        BadCase{"ActionWithoutEffect", VehicleToml + RunToml + "[[action]]\ntime = 1000\n", 12,
                "action[0]", "does nothing"},
        BadCase{"ActionNeedsTheDriver",
                VehicleToml + RunToml + "[[action]]\ntime = 1000\ntarget_speed = 30\n", 14,
                "action[0].target_speed", "add a [driver] table"},
        BadCase{"BadClock", VehicleToml + "[start]\ntime = \"10:61:00\"\n" + RunToml, 10,
                "start.time", "expected a clock"},
        BadCase{"MissingRun", VehicleToml, 1, "run", "missing table [run]"},
        BadCase{"TomlSyntax", VehicleToml + "[run\n", 9, "", ""},
        // Characters beyond ASCII where the TOML library tests for whitespace
        // (U+00A1, U+3001, U+0139): refused, not undefined behaviour.
        BadCase{"NonAsciiWhereAKeyBegins", VehicleToml + "\xC2\xA1 = 1\n" + RunToml, 9, "", ""},
        BadCase{"NonAsciiAfterAValue", VehicleToml + "cars = 2 \xE3\x80\x81\n" + RunToml, 9, "",
                ""},
        BadCase{"NonAsciiInAMalformedValue", VehicleToml + "cars = 0r\"\"={o=\"\xC4\xB9\n", 9, "",
                ""},
        BadCase{"PrivateUseCharacter", "name = \"\xEE\x80\x80\"\n", 1, "", "private-use"},
        // Text that reaches an internal assertion of the TOML library.
        BadCase{"TomlTableHeaderOpeningAnInlineTable", "[{\n", 1, "", ""},
        BadCase{"TomlBrokenDateBeforeAnotherLine", "e=3416-05-2= 3\ne\n", 1, "", ""}),
    [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

// A folder and a file holding only a comment each fail with a message naming its case.
TEST(Scenario, FolderAndEmptyFileHaveTheirOwnMessage) {
    const test::TempFolder scratch;
    test::WriteBytes(scratch.path() / "empty.toml", "# nothing yet\n");
    const std::pair<std::string, const char*> cases[] = {
        {scratch.path().string(), "this is a folder"},
        {scratch.At("empty.toml"), "holds no scenario"},
    };
    for (const auto& [path, message] : cases) {
        try {
            ParseScenario(path);
            ADD_FAILURE() << path << " accepted";
        } catch (const ScenarioError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

// Of three settings, PsMaxspeed = -5 and Psdecelerate = 0 warn and Speedmeter = 40 does not.
TEST(Scenario, StrangeSettingsWarnAndSayWhatHappens) {
    const Scenario s = ParseScenarioText(
        VehicleToml + "[settings]\nPsMaxspeed = -5\nPsdecelerate = 0\nSpeedmeter = 40\n" + RunToml,
        "odd.toml");
    ASSERT_EQ(s.warnings.size(), 2u);
    EXPECT_EQ(s.warnings[0].rfind("odd.toml:10:14: settings.PsMaxspeed: warning: ", 0), 0u)
        << s.warnings[0];
    EXPECT_NE(s.warnings[0].find("the Ps brake latches"), std::string::npos);
    EXPECT_NE(s.warnings[1].find("every limit curve into a step"), std::string::npos);
    // A scenario without [settings] has no warnings at all.
    EXPECT_TRUE(ParseScenarioText(VehicleToml + RunToml, "plain.toml").warnings.empty());
}

TEST(Scenario, KeepsTextBeyondAscii) {
    // U+00E9, U+3001, U+FEFD and U+0416: each would upset the TOML library
    // outside a string, and each comes back unchanged from inside one.
    const std::string name = "Caf\xC3\xA9\xE3\x80\x81 \xEF\xBB\xBD \xD0\x96";
    // After a line-ending backslash the library skips whitespace with the
    // same test: U+FE7F there.
    const Scenario s = ParseScenarioText("name = \"" + name + "\"  # \xC2\xA1\n" +
                                             "description = \"\"\"a\\\n\xEF\xB9\xBF\"\"\"\n" +
                                             VehicleToml + RunToml,
                                         "text.toml");
    // The name comes back byte for byte, the comment's U+00A1 outside the string causing no error.
    EXPECT_EQ(s.name, name);
    // The line-ending backslash drops the newline, and the U+FE7F after it is kept, not skipped as
    // whitespace.
    EXPECT_EQ(s.description, "a\xEF\xB9\xBF");
}

// The train's length, which the driver waits for before a higher limit:
// given, or 20 m for each car.
TEST(Scenario, VehicleLengthGivenOrPerCar) {
    // A given length is taken as written, whatever the car count.
    EXPECT_EQ(ParseScenarioText(VehicleToml + "length = 85.5\n" + RunToml, "l.toml").vehicle.length,
              85.5);
    // Without a length, 3 cars at 20 m each give 60 m.
    EXPECT_EQ(ParseScenarioText(VehicleToml + "cars = 3\n" + RunToml, "c.toml").vehicle.length,
              60.0);
}

// Clocks become milliseconds after midnight: the TOML time 10:00:01.5 is 36000000 + 1500 =
// 36001500, the quoted "10:00:02.25" is 36002250, and a bare integer is already milliseconds.
TEST(Scenario, ReadsClocksInEveryForm) {
    const Scenario s = ParseScenarioText(VehicleToml +
                                             "[start]\ntime = 10:00:01.5\n[run]\nfps = 60\n"
                                             "end_time = \"10:00:02.25\"\n"
                                             "[[action]]\ntime = 36001700\nkey = 0\n",
                                         "ok.toml");
    EXPECT_EQ(s.start.time, 36001500);
    EXPECT_EQ(*s.run.endTime, 36002250);
    EXPECT_EQ(*s.actions[0].at.time, 36001700);
    // fps = 60 sets the frame to 1000 / 60, about 16.667 ms.
    EXPECT_DOUBLE_EQ(s.run.frameMs, 1000.0 / 60.0);
    EXPECT_EQ(FormatClock(36002250), "10:00:02.250");
    // A negative clock prints a leading minus before the magnitude, so -1500 is "-00:00:01.500".
    EXPECT_EQ(FormatClock(-1500), "-00:00:01.500");
}

// ---- Train model ----

struct MoveCase {
    const char* name;
    // km/h at the start of the second; negative runs backwards.
    double speed;
    // Handle positions for the whole second.
    HandleCommand cmd;
    double speedAfter;
    // The test compares to within 1e-12 m, so the expected values are written as the exact
    // formula.
    double distance;  // m over one second
};

class TrainModel : public testing::TestWithParam<MoveCase> {};

// Moves a train from 100 m for one second: notch accelerations and decelerations are km/h per
// second, coasting loses 0.5 km/h per second, emergency 5, top speed 50.
TEST_P(TrainModel, OneSecond) {
    const MoveCase& c = GetParam();
    Vehicle v;
    v.brakeNotches = 2;
    v.powerNotches = 2;
    v.acceleration = {1.0, 2.0};
    v.deceleration = {1.0, 2.0};
    v.emergencyDeceleration = 5.0;
    v.coastDeceleration = 0.5;
    v.topSpeed = 50.0;
    const TrainState t = MoveTrain(v, TrainState{100.0, c.speed}, c.cmd, 1.0);
    EXPECT_DOUBLE_EQ(t.speed, c.speedAfter);
    // Distance is the mean of the two speeds over 3.6: 0 to 2 km/h averages 1 km/h, so 1 / 3.6 m
    // in the second.
    EXPECT_NEAR(t.position - 100.0, c.distance, 1e-12);
}

// Power pushes in the reverser's direction even against motion (-10 becomes -8); the top speed
// caps 49.5 + 2 at 50 while the distance still uses the plain mean of 49.5 and 50; a brake of
// brakeNotches + 1 or more is emergency; a reverser of 0 or a negative brake coasts; braking
// backwards slows toward 0 (-10 to -9).
INSTANTIATE_TEST_SUITE_P(
    Runner, TrainModel,
    testing::Values(
        // name, speed, {brake, power, reverser}, speed after, metres
        MoveCase{"PowerForward", 0.0, {0, 2, 1, 0}, 2.0, 1.0 / 3.6},
        MoveCase{"PowerBackward", 0.0, {0, 1, -1, 0}, -1.0, -0.5 / 3.6},
        MoveCase{"PowerAgainstMotion", -10.0, {0, 2, 1, 0}, -8.0, -9.0 / 3.6},
        MoveCase{"PowerUpToTopSpeed", 49.5, {0, 2, 1, 0}, 50.0, 49.75 / 3.6},
        MoveCase{"NoReverserCoasts", 10.0, {0, 2, 0, 0}, 9.5, 9.75 / 3.6},
        MoveCase{"ServiceBrake", 10.0, {1, 0, 1, 0}, 9.0, 9.5 / 3.6},
        MoveCase{"BrakeWinsOverPower", 10.0, {2, 2, 1, 0}, 8.0, 9.0 / 3.6},
        MoveCase{"Emergency", 10.0, {3, 0, 1, 0}, 5.0, 7.5 / 3.6},
        MoveCase{"AboveEmergencyIsEmergency", 10.0, {7, 0, 1, 0}, 5.0, 7.5 / 3.6},
        MoveCase{"BrakeBackward", -10.0, {1, 0, -1, 0}, -9.0, -9.5 / 3.6},
        // Stops after 0.6 s: 3 km/h on average 1.5 for 0.6 s.
        MoveCase{"StopsWithinTheFrame", 3.0, {3, 0, 1, 0}, 0.0, 1.5 * 0.6 / 3.6},
        MoveCase{"StandingStaysPut", 0.0, {1, 0, 1, 0}, 0.0, 0.0},
        MoveCase{"NegativeBrakeCoasts", 10.0, {-4, 0, 1, 0}, 9.5, 9.75 / 3.6}),
    [](const testing::TestParamInfo<MoveCase>& info) { return info.param.name; });

// Forward, a point counts when from < point <= to, so a train standing on it does not pass it
// again; backward, a train leaving the point does pass it; no motion passes nothing.
TEST(Passes, EachWayOnceWithHalfOpenBounds) {
    EXPECT_TRUE(Passes(9.0, 10.0, 10.0));    // arriving exactly on it
    EXPECT_FALSE(Passes(10.0, 11.0, 10.0));  // already there
    EXPECT_TRUE(Passes(11.0, 9.0, 10.0));    // backwards
    EXPECT_TRUE(Passes(10.0, 9.0, 10.0));    // backwards off it
    EXPECT_FALSE(Passes(9.0, 9.99, 10.0));
    EXPECT_FALSE(Passes(10.0, 10.0, 10.0));
}

// ---- Settings file ----

TEST(SettingsFile, PaddedKeysCrlfAndExactValues) {
    Settings s;
    s.Psdecelerate = 2.75;
    s.EBEnabled = 1;
    // The first ten keys are padded so '=' sits in column 18 ("SnEnabled" plus 8 spaces), the last
    // three are not; every line ends in CRLF, and 2.75 is written exactly.
    EXPECT_EQ(SettingsFileText(s),
              "[DATA]\r\n"
              "SnEnabled        =1\r\n"
              "PsEnabled        =1\r\n"
              "PsMaxspeed       =120\r\n"
              "Speedmeter       =65\r\n"
              "Psdecelerate     =2.75\r\n"
              "BarFullGauge     =140\r\n"
              "BarFullNumber    =60\r\n"
              "SnSpeedTimer     =550\r\n"
              "DIR              =0\r\n"
              "Margin           =10\r\n"
              "EBEnabled=1\r\n"
              "ATSStart=1\r\n"
              "PPrimary=1\r\n");
    // The settings file beside the library takes its name with .ini in place of .so.
    EXPECT_EQ(loader::SettingsFileBeside("libats.so"), "libats.ini");
    EXPECT_EQ(loader::CopyFileName("libats.so"), "libats.so");
    // A name not ending in .so gets .so appended, "libats.so.1" becoming "libats.so.1.so".
    EXPECT_EQ(loader::CopyFileName("libats.so.1"), "libats.so.1.so");
}

// ---- Library loading ----

TEST(PluginHost, ReportsMissingLibraryAndEntryPoint) {
    // Three load failures each throw LibraryError with a message of their own: no file, a library
    // lacking SetBeaconData, and a file that is no library.
    const Settings s;
    try {
        PluginHost host("/nonexistent/libats.so", s);
        FAIL();
    } catch (const LibraryError& e) {
        EXPECT_NE(std::string(e.what()).find("'/nonexistent/libats.so' not found"),
                  std::string::npos);
    }
    try {
        PluginHost host(FAKE_PLUGIN_INCOMPLETE_PATH, s);
        FAIL();
    } catch (const LibraryError& e) {
        EXPECT_NE(std::string(e.what()).find("no entry point 'SetBeaconData'"), std::string::npos);
    }
    const test::TempFolder scratch;
    const std::string notLibrary = (scratch.path() / "not-a-library.so").string();
    // A .so name holding plain text gives the loader a file that exists but cannot be loaded.
    std::ofstream(notLibrary) << "text";
    try {
        PluginHost host(notLibrary, s);
        FAIL();
    } catch (const LibraryError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot load"), std::string::npos);
    }
}

// The host works from a folder of its own holding a settings file named after the library, and
// that folder is gone once the host is destroyed.
TEST(PluginHost, PrivateFolderIsRemoved) {
    std::filesystem::path folder;
    {
        PluginHost host(FAKE_PLUGIN_PATH, Settings{});
        folder = host.folder();
        EXPECT_TRUE(std::filesystem::exists(folder / "libats_fake_plugin.ini"));
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// ---- The host's calls, read back through the stand-in plug-in ----

int32_t Panel(const FrameRecord& f, size_t slot) { return f.slots[slot]; }

// 36 km/h is 1 m per 100 ms frame.
const std::string RollingToml = VehicleToml + R"(
[start]
time = 0
speed = 36.0
doors = "open"
[run]
frame_ms = 100
end_time = 2000
)";

// The beacons are listed out of order; each must reach the plug-in in the frame that passes it, in
// the order passed. As this test reads the panel, SnNormalLamp holds the number reported in a
// frame, SnAlarmLamp the last type and EbLamp the last parameter.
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
    // Three of the four beacons: the train starts on the one at 0.0 and never passes it.
    EXPECT_EQ(reported, 3);  // the one at the start position is not passed
    // Frame 3 (2 m to 3 m) passed 2.5 then 2.7; frame 13 passed 12.5.
    EXPECT_EQ(Panel(r.frames[3], PanelOutput(PanelSlot::SnNormalLamp)), 2);
    // Type 2 shows because 2.7 is met after 2.5 going forward.
    EXPECT_EQ(Panel(r.frames[3], PanelOutput(PanelSlot::SnAlarmLamp)), 2);
    EXPECT_EQ(Panel(r.frames[13], PanelOutput(PanelSlot::SnNormalLamp)), 1);
    EXPECT_EQ(Panel(r.frames[13], PanelOutput(PanelSlot::EbLamp)), -7);
}

// At -36 km/h, frame 3 covers -2 m to -3 m and meets -2.5 before -2.7.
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
    // A negative speed with the reverser at -1 runs the train backwards 1 m per frame.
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
    // Frame 20 reads 21, one for each frame so far; frame 7's PatternBar of 100 is the step from
    // the frame before.
    EXPECT_EQ(Panel(r.frames[20], PanelOutput(PanelSlot::PsFaultLamp)), 21);
    EXPECT_EQ(Panel(r.frames[7], PanelOutput(PanelSlot::PatternBar)), 100);
    EXPECT_EQ(r.frames.back().time, 2000);
    EXPECT_EQ(r.endReason, "end time reached");
}

// 1000 / 60 ms is no whole number, so each step is 16 or 17 ms, and 60 steps must add up to
// exactly 1000 for the clock not to drift.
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
    // The scenario asks for 95 while the current folder's ATS.ini says 33; seeing 95 shows which
    // file the library read.
    Scenario s = ParseScenarioText(RollingToml + "[settings]\nPsMaxspeed = 95\n", "set.toml");
    const std::filesystem::path cwd = std::filesystem::current_path();
    const test::TempFolder scratch;
    const std::filesystem::path& dir = scratch.path();
    std::ofstream(dir / "ATS.ini") << "[DATA]\r\nPsMaxspeed       =33\r\n";
    // The current folder is switched for the run only and set back right after it.
    std::filesystem::current_path(dir);
    const RunResult r = RunScenario(s, FAKE_PLUGIN_PATH);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(Panel(r.frames[0], PanelOutput(PanelSlot::PsApproachLamp)), 95);
    EXPECT_EQ(Panel(r.frames[0], PanelOutput(PanelSlot::PsBrakeLamp)), 0);
}

// ---- The automatic driver, over a plug-in that never intervenes ----

TEST(Driver, CruisesAtTheTargetAndStopsAtTheStop) {
    // With careful = false the driver runs up to 40 km/h and brakes with notch 2 for the stop at
    // 500 m; no end_time is given, so only standstill ends the run.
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
    // The train stops within 5 m short of the mark and never beyond it.
    EXPECT_GT(r.frames.back().position, 495.0);
    EXPECT_LE(r.frames.back().position, 500.0);
    for (const FrameRecord& f : r.frames) {
        // Between 100 m and 300 m, after the run-up and before braking, the speed holds within 2.1
        // km/h of 40.
        if (f.position > 100.0 && f.position < 300.0) {
            EXPECT_NEAR(f.speed, 40.0, 2.1) << f.position;
        }
    }
}

// The trace has the columns of the enabled functions only, one row a frame.
TEST(HostCalls, TraceRowsAndColumns) {
    // PsEnabled = 0 drops the Ps columns and EBEnabled = 1 adds the EB lamp p10 and buzzer s3;
    // p<n> names panel slot n and s<n> sound slot n.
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
    // Row 13: 1300 ms, 13.000 m, 36 km/h, reverser 1 in both command and handle, every lamp and
    // sound 0.
    EXPECT_EQ(csv.substr(row13 + 1, csv.find('\n', row13 + 1) - row13 - 1),
              "1300,13.000,36,0,0,1,0,0,1,0,0,0,0,0,0,0,0,0");
    // 22 line ends: the header and one per frame for 21 frames.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 22);
}

// ---- Reading a run back ----

// 60 frames of 100 ms: the Ps brake lamp lights at frame 10 and the command
// overrides the handle from 11 until 30; the train stops at 25; the Sn alarm
// lamp blinks from 32 to 44; the Sn normal lamp blinks from 50 to the end.
TEST(Interpret, EventsBlinkingAndInterventions) {
    // The frames are built by hand, with no plug-in run, so Interpret is checked alone; position k
    // is k m.
    const Scenario s = ParseScenarioText(VehicleToml + RunToml, "frames.toml");
    RunResult r;
    for (int k = 0; k < 60; ++k) {
        FrameRecord f;
        f.time = 100 * k;
        f.position = k;
        f.speed = k < 25 ? 10.0f : 0.0f;
        f.command.Brake = k >= 11 && k < 30 ? 3 : 0;
        f.slots[PanelOutput(PanelSlot::PsBrakeLamp)] = k >= 10 && k < 30;
        // (k / 4) % 2 lights 32-35 and 40-43 and leaves 36-39 and 44 onward dark.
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
    // A lamp that lights once and goes out gives on and off lines; one that turns on and off again
    // is reported as blinking from its first lit frame, and the alarm lamp's end lands on the
    // reset key at 46, not on 44.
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
    // One intervention, from frame 11, where the brake command first differs from the handle, to
    // frame 30, where they agree again, with the stop at 25 inside it.
    ASSERT_EQ(r.interventions.size(), 1u);
    EXPECT_EQ(r.interventions[0].start, 11u);
    EXPECT_EQ(r.interventions[0].end, 30u);
    EXPECT_EQ(r.interventions[0].stopFrame, 25);
    EXPECT_EQ(r.interventions[0].cause,
              "Ps brake (Ps brake lamp lit) and Sn alarm (bell ringing, alarm lamp blinking)");
    // Frames where the train came to rest: only 25, when the speed drops to 0.
    EXPECT_EQ(r.stops, std::vector<size_t>{25});
}

// ---- Determinism ----

TEST(Determinism, TwoRunsGiveIdenticalOutputs) {
    // Two runs of one example against the real library must give byte-identical event log,
    // summary, trace and plot.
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
    // With keepFrames off and a trace stream given, no frames are stored, yet frameCount still
    // counts them.
    options.keepFrames = false;
    const RunResult streamed = RunScenario(s, ATS_LIBRARY_PATH, options);
    EXPECT_TRUE(streamed.frames.empty());
    EXPECT_EQ(streamed.frameCount, kept.frames.size());
    // Each streamed output must equal the one built from the kept frames.
    EXPECT_EQ(trace.str(), TraceCsv(s, kept));
    EXPECT_EQ(EventLog(streamed), EventLog(kept));
    EXPECT_EQ(Summary(s, streamed), Summary(s, kept));
    EXPECT_EQ(PlotSvg(s, streamed), PlotSvg(s, kept));
}

TEST(Streaming, PlotSeriesStaysBoundedAndKeepsEveryBlipAndExtreme) {
    PlotSeries series;
    PlotRecorder recorder(series);
    // 1,000,003 frames of 10 ms and 0.01 m each: 10,000 s and 10,000.02 m of running.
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
    // However many frames come in, the series holds between Capacity / 2 and Capacity + 1 points.
    EXPECT_LE(series.points.size(), PlotSeries::Capacity + 1);
    EXPECT_GE(series.points.size(), PlotSeries::Capacity / 2);
    EXPECT_FLOAT_EQ(series.topSpeed, 49.5f);
    // highPosition is the last frame's position, (1,000,003 - 1) / 100 = 10000.02 m.
    EXPECT_DOUBLE_EQ(series.highPosition, static_cast<double>(frames - 1) / 100.0);
    EXPECT_EQ(series.points.back().time, static_cast<int32_t>((frames - 1) * 10));
    // PlotPoint::lit keeps one bit per panel slot; this one marks the Ps brake lamp.
    const uint32_t bit = uint32_t{1} << PanelOutput(PanelSlot::PsBrakeLamp);
    size_t lit = 0;
    float highest = 0.0f;
    for (const PlotPoint& p : series.points) {
        lit += (p.lit & bit) != 0;
        highest = std::max(highest, p.speedHigh);
    }
    // The single lit frame survives thinning in exactly one point, and the one-frame 49.5 km/h
    // spike survives as the highest speed.
    EXPECT_EQ(lit, 1u);
    EXPECT_FLOAT_EQ(highest, 49.5f);
}

}  // namespace
}  // namespace ats::run
