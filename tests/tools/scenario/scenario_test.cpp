// Scenario files: their errors with file, line and key, their warnings, and what they read.
#include "scenario/scenario.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "tools/scenario_texts.h"

namespace ats::run {
namespace {

// ---- Scenario files ----

struct BadCase {
    // Suffix of the generated test name, taken by the lambda at the end of the instantiation, so
    // it must be unique and usable in an identifier.
    const char* name;
    std::string text;
    int line;
    // Dotted path of the offending key, with array indices as in action[0]; empty for TOML syntax
    // errors, which name no key.
    const char* key;
    // A fragment the message must contain; an empty fragment matches any message, because find("")
    // returns 0.
    const char* message;
};

class ScenarioErrors : public testing::TestWithParam<BadCase> {};

TEST_P(ScenarioErrors, NameFileLineAndKey) {
    // Each case must make ParseScenarioText throw a ScenarioError; if it returns, FAIL ends the
    // case as accepted, and any other exception type is not caught here.
    const BadCase& c = GetParam();
    try {
        // The second argument is only the file name the error reports; no file is read.
        ParseScenarioText(c.text, "case.toml");
        FAIL() << "accepted";
    } catch (const ScenarioError& e) {
        EXPECT_EQ(e.file(), "case.toml");
        // Streaming what() prints the full error text when the comparison fails.
        EXPECT_EQ(e.line(), c.line) << e.what();
        EXPECT_EQ(e.key(), c.key) << e.what();
        EXPECT_NE(e.message().find(c.message), std::string::npos) << e.what();
        // rfind(prefix, 0) == 0 is a starts-with test: what() must begin with "case.toml:9:" for
        // UnknownKey, and a column may follow.
        EXPECT_EQ(std::string(e.what()).rfind("case.toml:" + std::to_string(c.line) + ":", 0), 0u)
            << e.what();
    }
}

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

// A folder and a file holding only a comment each need their own message rather than a generic
// parse failure.
TEST(Scenario, FolderAndEmptyFileHaveTheirOwnMessage) {
    const test::TempFolder scratch;
    // Only a comment, so the text is valid TOML with no tables at all.
    test::WriteBytes(scratch.path() / "empty.toml", "# nothing yet\n");
    const std::pair<std::string, const char*> cases[] = {
        {scratch.path().string(), "this is a folder"},
        {scratch.At("empty.toml"), "holds no scenario"},
    };
    // ADD_FAILURE rather than FAIL, so an accepted first path does not skip the second.
    for (const auto& [path, message] : cases) {
        try {
            ParseScenario(path);
            ADD_FAILURE() << path << " accepted";
        } catch (const ScenarioError& e) {
            // The fragment is looked for in what(), the full text with file and position.
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

// Odd settings still parse; each one only adds a warning to Scenario::warnings.
TEST(Scenario, StrangeSettingsWarnAndSayWhatHappens) {
    const Scenario s = ParseScenarioText(
        VehicleToml + "[settings]\nPsMaxspeed = -5\nPsdecelerate = 0\nSpeedmeter = 40\n" + RunToml,
        "odd.toml");
    // Three odd-looking settings, two warnings.
    ASSERT_EQ(s.warnings.size(), 2u);
    EXPECT_EQ(s.warnings[0].rfind("odd.toml:10:14: settings.PsMaxspeed: warning: ", 0), 0u)
        << s.warnings[0];
    EXPECT_NE(s.warnings[0].find("the Ps brake latches"), std::string::npos);
    EXPECT_NE(s.warnings[1].find("every limit curve into a step"), std::string::npos);
    // Without a [settings] table the list stays empty.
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
    // Non-ASCII text inside a string, and in the trailing comment, comes back byte for byte.
    EXPECT_EQ(s.name, name);
    // The line-ending backslash drops the newline, so the text is "a" followed directly by the
    // character on the next line, which is kept rather than skipped as whitespace.
    EXPECT_EQ(s.description, "a\xEF\xB9\xBF");
}

// The train's length, which the driver waits for before a higher limit:
// given, or 20 m for each car.
TEST(Scenario, VehicleLengthGivenOrPerCar) {
    // A given length is taken as it stands.
    EXPECT_EQ(ParseScenarioText(VehicleToml + "length = 85.5\n" + RunToml, "l.toml").vehicle.length,
              85.5);
    // Without a length, 3 cars give 3 × 20 m = 60 m.
    EXPECT_EQ(ParseScenarioText(VehicleToml + "cars = 3\n" + RunToml, "c.toml").vehicle.length,
              60.0);
}

// Clocks as a TOML local time, a quoted string with fractional seconds, and plain milliseconds
// since midnight.
TEST(Scenario, ReadsClocksInEveryForm) {
    const Scenario s = ParseScenarioText(VehicleToml +
                                             "[start]\ntime = 10:00:01.5\n[run]\nfps = 60\n"
                                             "end_time = \"10:00:02.25\"\n"
                                             "[[action]]\ntime = 36001700\nkey = 0\n",
                                         "ok.toml");
    // 10:00:01.5 is 10 × 3 600 000 + 1 000 + 500 = 36 001 500 ms.
    EXPECT_EQ(s.start.time, 36001500);
    // endTime is optional, so it is dereferenced; "10:00:02.25" gives 36 002 250 ms.
    EXPECT_EQ(*s.run.endTime, 36002250);
    // An integer time is taken as milliseconds unchanged, here between the start and the end.
    EXPECT_EQ(*s.actions[0].at.time, 36001700);
    // fps = 60 becomes frameMs = 1000/60 ≈ 16.667, a value that is not exact in binary, hence
    // EXPECT_DOUBLE_EQ.
    EXPECT_DOUBLE_EQ(s.run.frameMs, 1000.0 / 60.0);
    // FormatClock always writes three millisecond digits.
    EXPECT_EQ(FormatClock(36002250), "10:00:02.250");
    // A negative time is written as a minus sign before the clock of its magnitude: -1500 gives
    // -00:00:01.500.
    EXPECT_EQ(FormatClock(-1500), "-00:00:01.500");
}

}  // namespace
}  // namespace ats::run
