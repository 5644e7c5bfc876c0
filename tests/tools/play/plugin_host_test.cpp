// The plug-in loaded for a run: the settings file beside its private copy, loading errors, the
// private folder removed.
#include "play/plugin_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/files.h"

namespace ats::run {
namespace {

// ---- Settings file ----

TEST(SettingsFile, PaddedKeysCrlfAndExactValues) {
    // Only Psdecelerate and EBEnabled leave their defaults, so every other value below is the one
    // a default Settings gives, and a changed default fails this test too.
    Settings s;
    s.Psdecelerate = 2.75;
    s.EBEnabled = 1;
    // The first ten keys are padded to 17 characters before the '=' and the last three are not;
    // every line ends in CRLF, and 2.75 comes out exactly as set.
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
    // The settings file takes the library's name with its last extension replaced: libats.so gives
    // libats.ini.
    EXPECT_EQ(loader::SettingsFileBeside("libats.so"), "libats.ini");
    EXPECT_EQ(loader::CopyFileName("libats.so"), "libats.so");
    // A name that does not already end in .so gets .so appended for the copy, so libats.so.1
    // becomes libats.so.1.so.
    EXPECT_EQ(loader::CopyFileName("libats.so.1"), "libats.so.1.so");
}

// ---- Library loading ----

TEST(PluginHost, ReportsMissingLibraryAndEntryPoint) {
    const Settings s;
    try {
        PluginHost host("/nonexistent/libats.so", s);
        FAIL();
    } catch (const LibraryError& e) {
        EXPECT_NE(std::string(e.what()).find("'/nonexistent/libats.so' not found"),
                  std::string::npos);
    }
    try {
        // This library opens, so the error names the entry point it lacks rather than the file.
        PluginHost host(FAKE_PLUGIN_INCOMPLETE_PATH, s);
        FAIL();
    } catch (const LibraryError& e) {
        EXPECT_NE(std::string(e.what()).find("no entry point 'SetBeaconData'"), std::string::npos);
    }
    const test::TempFolder scratch;
    const std::string notLibrary = (scratch.path() / "not-a-library.so").string();
    // The temporary stream writes and closes within this statement, so the file exists with
    // non-library content and the error is 'cannot load', not 'not found'.
    std::ofstream(notLibrary) << "text";
    try {
        PluginHost host(notLibrary, s);
        FAIL();
    } catch (const LibraryError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot load"), std::string::npos);
    }
}

TEST(PluginHost, PrivateFolderIsRemoved) {
    std::filesystem::path folder;
    {
        // The inner block ends the host's lifetime before the check below; while it lives, its
        // private folder holds the settings file named after the fake library.
        PluginHost host(FAKE_PLUGIN_PATH, Settings{});
        folder = host.folder();
        EXPECT_TRUE(std::filesystem::exists(folder / "libats_fake_plugin.ini"));
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace ats::run
