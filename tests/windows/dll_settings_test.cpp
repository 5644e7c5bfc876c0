// The settings as the Windows DLL applies them through its loader
// notifications and the system's INI services: the file beside the DLL read
// at process attach and again at every thread attach, "./ATS.ini" from the
// current folder, the file beside the DLL created when missing. The settings
// are observed only through the DLL's exported entry points: the speed bar
// (BarFullNumber) and the pattern bar (the maximum speed that Initialize
// copies from PsMaxspeed). A folder whose name lies outside the ANSI code
// page works like any other, and so does the diagnostics log beside the DLL.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "abi/ats_api.h"
#include "abi/cab_layout.h"
#include "loader/plugin_loader.h"
#include "support/files.h"

namespace ats::test {
namespace {

namespace fs = std::filesystem;

// Made absolute before any test changes the current folder: under Wine a
// path without a drive names a file on the current folder's drive.
const fs::path DllPath = fs::absolute(ATS_DLL_PATH);
const fs::path Fixtures = fs::absolute(ATS_SETTINGS_FIXTURES);

// A settings file with the given lines. The two floating keys are always
// there: a floating key missing from a file reads as 0.0.
std::string SettingsFile(const std::string& lines) {
    return "[DATA]\r\nPsdecelerate=2.6\r\nBarFullGauge=140\r\n" + lines;
}

// The file with the blanks between each key and its '=' removed. Wine's
// WritePrivateProfileStringA rewrites the whole file for every key it adds
// and drops the padding of the keys already there, so of a file the DLL
// creates key by key only the last padded key keeps its blanks; lines,
// order and values are as our own layer writes them.
std::string WithoutKeyPadding(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == ' ') {
            std::size_t j = i;
            while (j < bytes.size() && bytes[j] == ' ') ++j;
            if (j < bytes.size() && bytes[j] == '=') {
                i = j - 1;
                continue;
            }
        }
        out += bytes[i];
    }
    return out;
}

// Makes `folder` the current folder for the scope.
class InFolder {
  public:
    explicit InFolder(const fs::path& folder) : saved_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~InFolder() { fs::current_path(saved_); }

  private:
    fs::path saved_;
};

// A copy of the DLL in a private folder under `parent`, with `settings`
// beside it when given and whatever `prepare` puts there, loaded from the
// current folder. The folder stays when the DLL goes, so a test can look at
// the files left.
class Dll : public loader::PluginLibrary {
  public:
    explicit Dll(const fs::path& parent, std::optional<std::string> settings = std::nullopt,
                 std::function<void(const fs::path&)> prepare = {})
        : loader::PluginLibrary(DllPath, {.parent = parent,
                                          .settings = std::move(settings),
                                          .prepare = std::move(prepare),
                                          .loadInPrivateFolder = false,
                                          .keepFolder = true}) {}

    fs::path settings() const { return loader::SettingsFileBeside(path()); }

    // Starts the driving session: vehicle, Initialize, a first frame.
    void Start() {
        SetVehicleSpec(VehicleSpec{8, 5, 2, 0, 10});
        Initialize(0);
        time_ = 0;
        Bars(0.0f);
    }

    // One frame at `speed`; returns the speed bar and the pattern bar.
    std::array<int32_t, 2> Bars(float speed) {
        std::array<int32_t, 64> panel{};
        std::array<int32_t, 32> sound{};
        VehicleState state{};
        state.TrainSpeed = speed;
        state.Time = time_;
        time_ += 100;
        Elapse(state, panel.data(), sound.data());
        return {panel[PanelSlot::SpeedBar], panel[PanelSlot::PatternBar]};
    }

  private:
    int32_t time_ = 0;
};

// A thread of the process starts and ends: the DLL gets a thread-attach
// (and a thread-detach) notification.
void StartAndEndAThread() {
    std::thread([] {}).join();
}

// With the defaults, 70 km/h fills 70/140 of a 60-unit bar.
constexpr int32_t DefaultBarAt70 = 30;

TEST(DllSettings, MissingFileBesideIsCreatedWithTheDefaults) {
    TempFolder cwd, lib;
    InFolder in(cwd.path());
    {
        Dll dll(lib.path());
        EXPECT_EQ(WithoutKeyPadding(ReadBytes(dll.settings())),
                  WithoutKeyPadding(ReadBytes(Fixtures / "default_settings.ini")));
        dll.Start();
        EXPECT_EQ(dll.Bars(70.0f)[0], DefaultBarAt70);
    }
    EXPECT_TRUE(fs::is_empty(cwd.path()));
}

TEST(DllSettings, FileBesideIsReadAtLoadAndNeverRewritten) {
    TempFolder cwd, lib;
    InFolder in(cwd.path());
    const std::string file = SettingsFile("BarFullNumber = 100\r\n");
    fs::path beside;
    {
        Dll dll(lib.path(), file);
        beside = dll.settings();
        dll.Start();
        EXPECT_EQ(dll.Bars(70.0f)[0], 50);
        StartAndEndAThread();
    }
    EXPECT_EQ(ReadBytes(beside), file);
}

TEST(DllSettings, CurrentFolderFileIsReadFirstAndCopiedBeside) {
    TempFolder cwd, lib;
    InFolder in(cwd.path());
    WriteBytes(cwd.path() / "ATS.ini", SettingsFile("BarFullNumber=100\r\nPsMaxspeed=90\r\n"));
    Dll dll(lib.path());
    dll.Start();
    EXPECT_EQ(dll.Bars(70.0f)[0], 50);
    const std::string created = WithoutKeyPadding(ReadBytes(dll.settings()));
    EXPECT_NE(created.find("\nBarFullNumber=100\r\n"), std::string::npos) << created;
    EXPECT_NE(created.find("\nPsMaxspeed=90\r\n"), std::string::npos) << created;
    EXPECT_NE(created.find("\nMargin=10\r\n"), std::string::npos) << created;
}

TEST(DllSettings, FileBesideOverridesTheCurrentFolderFile) {
    TempFolder cwd, lib;
    InFolder in(cwd.path());
    WriteBytes(cwd.path() / "ATS.ini", SettingsFile("BarFullNumber=100\r\n"));
    Dll dll(lib.path(), SettingsFile("BarFullNumber=80\r\n"));
    dll.Start();
    EXPECT_EQ(dll.Bars(70.0f)[0], 40);
}

TEST(DllSettings, ThreadAttachReadsTheFileBesideAgain) {
    TempFolder cwd, lib;
    InFolder in(cwd.path());
    Dll dll(lib.path(), SettingsFile("BarFullNumber=100\r\n"));
    dll.Start();
    EXPECT_EQ(dll.Bars(70.0f)[0], 50);

    WriteBytes(dll.settings(), SettingsFile("BarFullNumber=80\r\n"));
    EXPECT_EQ(dll.Bars(70.0f)[0], 50) << "read again without a new thread";
    StartAndEndAThread();
    EXPECT_EQ(dll.Bars(70.0f)[0], 40);
}

TEST(DllSettings, ThreadAttachOnlyReadsSettings) {
    // PsMaxspeed reaches the Ps function only through Initialize: a thread
    // attach that read the new value and ran nothing else leaves the pattern
    // bar where it was until the next Initialize.
    TempFolder cwd, lib;
    InFolder in(cwd.path());
    Dll dll(lib.path(), SettingsFile("PsMaxspeed=140\r\n"));
    dll.Start();
    const int32_t pattern140 = dll.Bars(20.0f)[1];

    WriteBytes(dll.settings(), SettingsFile("PsMaxspeed=70\r\n"));
    StartAndEndAThread();
    EXPECT_EQ(dll.Bars(20.0f)[1], pattern140);
    dll.Initialize(0);
    EXPECT_LT(dll.Bars(20.0f)[1], pattern140);
}

// A folder named in Japanese: outside the ANSI code page of a Western
// system, so any path that went through the ANSI services would lose it.
const fs::path Japanese = fs::path(L"\u8eca\u4e21");  // "vehicle"

TEST(DllSettings, AFolderOutsideTheAnsiCodePageReadsTheFileBeside) {
    TempFolder cwd, lib;
    InFolder in(cwd.path());
    const fs::path folder = lib.path() / Japanese;
    fs::create_directories(folder);
    Dll dll(folder, SettingsFile("BarFullNumber=100\r\n"));
    dll.Start();
    EXPECT_EQ(dll.Bars(70.0f)[0], 50);
}

TEST(DllSettings, AFolderOutsideTheAnsiCodePageGetsTheSameCreatedFile) {
    TempFolder cwd, lib;
    InFolder in(cwd.path());
    const fs::path folder = lib.path() / Japanese;
    fs::create_directories(folder);
    std::string created;
    {
        Dll dll(folder);
        dll.Start();
        EXPECT_EQ(dll.Bars(70.0f)[0], DefaultBarAt70);
        created = ReadBytes(dll.settings());
    }
    // Byte for byte what the DLL writes in a plain folder.
    TempFolder plain;
    std::string plainCreated;
    {
        Dll dll(plain.path());
        plainCreated = ReadBytes(dll.settings());
    }
    EXPECT_FALSE(created.empty());
    EXPECT_EQ(created, plainCreated);
    EXPECT_TRUE(fs::is_empty(cwd.path()));
}

// An empty "ats.log" beside the copy, which switches the diagnostics log on.
void PlaceLog(const fs::path& folder) { WriteBytes(folder / "ats.log", ""); }

TEST(DllSettings, TheLogBesideTheDllNamesItsFilesInAnyFolder) {
    TempFolder cwd, lib;
    InFolder in(cwd.path());
    const fs::path folder = lib.path() / Japanese;
    fs::create_directories(folder);
    fs::path ini, logFile;
    {
        Dll dll(folder, SettingsFile("PsMaxspeed=abc\r\n"), PlaceLog);
        dll.Start();
        dll.Bars(0.0f);
        ini = dll.settings();
        logFile = fs::path(dll.path()).replace_extension(".log");
    }
    const std::string log = ReadBytes(logFile);
    const auto u8 = ini.u8string();
    const std::string iniText(u8.begin(), u8.end());
    EXPECT_NE(log.find("settings file " + iniText + ": read"), std::string::npos) << log;
    EXPECT_NE(log.find("setting PsMaxspeed = 0 (from " + iniText + "): MALFORMED, \"abc\""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Initialize: Sn on, powered"), std::string::npos) << log;
}

TEST(DllSettings, ASettingsFileThatCannotBeCreatedIsLoggedWithTheSystemsReason) {
    TempFolder cwd, lib;
    InFolder in(cwd.path());
    fs::path logFile;
    {
        // A folder where the settings file belongs.
        Dll dll(lib.path(), std::nullopt, [](const fs::path& folder) {
            fs::create_directories(folder / "ats.ini");
            PlaceLog(folder);
        });
        logFile = fs::path(dll.path()).replace_extension(".log");
    }
    const std::string log = ReadBytes(logFile);
    EXPECT_NE(log.find("ats.ini: not there, and it could not be created: "), std::string::npos)
        << log;
    EXPECT_NE(log.find("(error "), std::string::npos) << log;
}

}  // namespace
}  // namespace ats::test
