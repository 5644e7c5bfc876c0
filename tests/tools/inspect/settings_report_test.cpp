// `ats-run settings`: every key's value as the plug-in reads it, its origin and each flag; and
// inspect's check of the settings file beside a library.
#include "inspect/settings_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "inspect/library_inspect.h"
#include "support/files.h"

namespace ats::run {
namespace {

namespace fs = std::filesystem;

TEST(SettingsCommand, EveryKeyWithItsOriginAndEachFlag) {
    // ATS_SETTINGS_DIR is pasted to the literal by adjacent-literal joining, so it must expand to
    // a string literal; the flagged fixture is expected to raise exactly five flags.
    const SettingsCheckResult flagged = CheckSettingsFile(ATS_SETTINGS_DIR "/flagged.ini");
    EXPECT_EQ(flagged.flagged, 5) << flagged.report;
    // Each line is matched as a substring; those ending in a newline also prove that no flag text
    // follows the origin, while the others allow more text after them.
    for (const char* line : {
             "SnEnabled     0 (from the file): MALFORMED, \"yes\" is not a number and reads as 0: "
             "the Sn alarm is OFF",
             "PsEnabled     1 (from the file)\n",
             "PsMaxspeed    120 (default)\n",
             "Psdecelerate  -5.000000 (from the file): WARNING, -5 km/h per s is no deceleration",
             "BarFullGauge  0.000000 (missing from the file): MISSING, the key is missing and "
             "reads as 0: 0 km/h fills no bar",
             "SnSpeedTimer  1215752191 (from the file): MALFORMED, \"99999999999\" is beyond the "
             "whole numbers a key holds and reads as 1215752191\n",
             "verdict       5 values flagged",
         }) {
        // On a miss, the line sought and the whole report are printed so the two can be compared.
        EXPECT_NE(flagged.report.find(line), std::string::npos) << line << "\n" << flagged.report;
    }
    const SettingsCheckResult clean = CheckSettingsFile(ATS_SETTINGS_DIR "/clean.ini");
    EXPECT_EQ(clean.flagged, 0) << clean.report;
    // A file that does not exist is reported as unreadable rather than as a count of zero flags.
    EXPECT_FALSE(CheckSettingsFile(ATS_SETTINGS_DIR "/none.ini").readable);
}

// inspect ends with the check of the settings file beside the library, counting its flags.
TEST(SettingsCommand, InspectChecksTheSettingsBesideTheLibrary) {
    // The library is copied into a fresh folder so that the only settings file beside it is the
    // one this test places there.
    const test::TempFolder folder;
    const fs::path library = folder.path() / "libats.so";
    fs::copy_file(ATS_LIBRARY_PATH, library);
    InspectOptions options;
    // Fixing the host family fixes the verdict wording, "a 64-bit host", that the report search
    // below relies on.
    options.host = HostFamily::OtherX64;
    const InspectResult alone = InspectLibrary(library.string(), options);
    EXPECT_TRUE(alone.loadable);
    // With no settings file beside the library, nothing is counted.
    EXPECT_EQ(alone.settingsFlagged, 0);
    // The settings file takes the library's stem with ".ini", so this copy is picked up by the
    // second inspection.
    fs::copy_file(ATS_SETTINGS_DIR "/flagged.ini", folder.path() / "libats.ini");
    const InspectResult result = InspectLibrary(library.string(), options);
    EXPECT_TRUE(result.loadable);
    EXPECT_EQ(result.settingsFlagged, 5) << result.report;
    // The settings section follows the verdict after one blank line and names the full path of the
    // file it read.
    EXPECT_NE(result.report.find("verdict       looks loadable by a 64-bit host\n\nsettings      " +
                                 (folder.path() / "libats.ini").string() + "\n"),
              std::string::npos)
        << result.report;
    EXPECT_NE(result.report.find("SnEnabled     0 (from the file): MALFORMED"), std::string::npos);
}

}  // namespace
}  // namespace ats::run
