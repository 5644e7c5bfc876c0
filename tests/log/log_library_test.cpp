// The built library with its diagnostics log: switching it on changes none
// of the commands and slots over long call sequences, and its load lines
// name every settings file, every key's value with its origin and every
// malformed value.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "settings/settings_file.h"
#include "support/call_programs.h"
#include "support/files.h"
#include "support/ordinary_user.h"

namespace ats::test {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A library copy reading `cfg` from the settings file beside it, with the
// log on or off.
std::unique_ptr<PluginLibrary> LoadWith(Settings cfg, bool log) {
    return std::make_unique<PluginLibrary>(loader::LoadOptions{.prepare = [&](const fs::path& dir) {
        TransferSettings(cfg, (dir / "libats.ini").string().c_str(), Direction::Write);
        if (log) std::ofstream(dir / "libats.log");
    }});
}

// Every frame's command and slots, in order.
struct Recorder {
    std::vector<int32_t> values;
    void Before(const Call&) {}
    void AfterFrame(const HandleCommand& cmd, const int32_t* panel, const int32_t* sound) {
        values.insert(values.end(), {cmd.Brake, cmd.Power, cmd.Reverser, cmd.ConstantSpeed});
        values.insert(values.end(), panel, panel + ATS_PANEL_SLOTS);
        values.insert(values.end(), sound, sound + ATS_SOUND_SLOTS);
    }
};

TEST(LogLibrary, SwitchingTheLogOnChangesNoCommandAndNoSlot) {
    std::size_t frames = 0, logged = 0;
    for (const Program& p : Programs(ATS_FUZZ_CORPUS_DIR)) {
        // The program's own settings, each run from a fresh load.
        const auto off = LoadWith(p.cfg, false);
        const auto on = LoadWith(p.cfg, true);
        Recorder withoutLog, withLog;
        RunOnLibrary(*off, p, withoutLog);
        RunOnLibrary(*on, p, withLog);
        ASSERT_EQ(withLog.values, withoutLog.values) << p.name;
        EXPECT_FALSE(fs::exists(off->folder() / "libats.log"));
        const auto size = fs::file_size(on->folder() / "libats.log");
        EXPECT_LT(size, 10u * 1024 * 1024) << p.name << ": the log reached its cap";
        frames += withLog.values.size() / (4 + ATS_PANEL_SLOTS + ATS_SOUND_SLOTS);
        logged += size;
    }
    EXPECT_GT(frames, 100000u);
    RecordProperty("frames", static_cast<int>(frames));
    RecordProperty("bytesLogged", static_cast<int>(logged));
}

// The load lines, from a library whose settings file holds malformed,
// missing and good values: each flagged in the words of the settings check.
TEST(LogLibrary, LoadLinesNameEveryKeyWithItsOriginAndEveryFlaggedValue) {
    PluginLibrary lib(loader::LoadOptions{.prepare = [](const fs::path& dir) {
        std::ofstream(dir / "libats.ini", std::ios::binary)
            << "[DATA]\r\nPsMaxspeed=12abc\r\nMargin = "
               "5\r\nPsdecelerate=3.0abc\r\nSnEnabled=yes\r\n"
               "SnSpeedTimer=\r\nBarFullNumber=2147483648\r\nDIR=-2147483648\r\n";
        std::ofstream(dir / "libats.log");
    }});
    const std::string log = ReadBytes(lib.folder() / "libats.log");
    const std::string ini = (lib.folder() / "libats.ini").string();
    const std::string lines[] = {
        "library " + (lib.folder() / "libats.so").string() + " loaded, diagnostics log on",
        "settings file ./ATS.ini: not there",
        "settings file " + ini + ": read",
        "setting PsMaxspeed = 12 (from " + ini +
            "): MALFORMED, \"12abc\" is not a whole number and reads as 12, the number it starts "
            "with\n",
        "setting Margin = 5 (from " + ini + ")\n",
        "setting Psdecelerate = 0.000000 (from " + ini +
            "): MALFORMED, \"3.0abc\" is not a decimal number and reads as 0: 0 km/h per s turns "
            "every Ps curve into a step",
        "setting BarFullGauge = 0.000000 (from " + ini +
            "): MISSING, the key is missing and reads as 0: 0 km/h fills no bar",
        "setting SnSpeedTimer = 550 (default)",
        "setting BarFullNumber = -2147483648 (from " + ini +
            "): MALFORMED, \"2147483648\" is beyond the whole numbers a key holds and reads as "
            "-2147483648: a full bar of -2147483648: the speed bar and the pattern bar get "
            "negative "
            "values",
        "setting DIR = -2147483648 (from " + ini + ")\n",
        "setting SnEnabled = 0 (from " + ini +
            "): MALFORMED, \"yes\" is not a number and reads as 0: the Sn alarm is OFF",
        "setting EBEnabled = 0 (default)\n",
    };
    for (const std::string& line : lines) {
        EXPECT_NE(log.find(line), std::string::npos) << "missing: " << line << "\nlog:\n" << log;
    }
}

// A settings file that cannot be created is logged with the system's reason,
// and the library runs on with the settings in force.
TEST(LogLibrary, ASettingsFileThatCannotBeCreatedIsLoggedWithTheReason) {
    PluginLibrary lib(loader::LoadOptions{.prepare = [](const fs::path& dir) {
        fs::create_directories(dir / "libats.ini");  // a folder where the file belongs
        std::ofstream(dir / "libats.log");
    }});
    const std::string log = ReadBytes(lib.folder() / "libats.log");
    const std::string line = "settings file " + (lib.folder() / "libats.ini").string() +
                             ": not there, and it could not be created: Is a directory (error 21)";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_NE(log.find("setting PsMaxspeed = 120 (default)"), std::string::npos) << log;
}

// Without its file the log stays off and leaves no file behind; the same
// holds for a log file the plug-in may not write.
TEST(LogLibrary, OffWithoutItsFileOrWithoutTheRightToWriteIt) {
    {
        PluginLibrary lib;
        EXPECT_FALSE(fs::exists(lib.folder() / "libats.log"));
    }
    // A log file the plug-in may not write: as root, checked as the user
    // nobody, whom the library's private folder is handed to.
    TempFolder parent;
    AsOrdinaryUser(parent.path(), [&] {
        PluginLibrary lib(
            loader::LoadOptions{.parent = parent.path(), .prepare = [](const fs::path& dir) {
                                    std::ofstream(dir / "libats.log");
                                    fs::permissions(dir / "libats.log", fs::perms::owner_read);
                                }});
        Slots slots;
        lib.Elapse(Frame(0, 0.0f), slots.panel.data(), slots.sound.data());
        EXPECT_EQ(fs::file_size(lib.folder() / "libats.log"), 0u);
    });
}

}  // namespace
}  // namespace ats::test
