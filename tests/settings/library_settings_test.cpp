// The settings as the built library applies them at load. Each case runs in
// a child process: it prepares "./ATS.ini" in a fresh current folder and
// files beside a private copy of the library, loads the copy, drives one
// frame, and reports the slots and every file left in both folders. The
// settings are observed only through the library's behaviour: which slots
// a frame writes, the bar scaling, the maximum speed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/plugin_library.h"

namespace ats::test {
namespace {

namespace fs = std::filesystem;

struct Prepared {
    std::string library = "libats.so";                    // relative path of the library copy
    std::map<std::string, std::string> cwdFiles = {};     // in the current folder
    std::map<std::string, std::string> besideFiles = {};  // relative to the copy's folder
    std::vector<std::string> besideFolders = {};
    float speed = 100.0f;
};

struct Observed {
    Slots slots;
    // Every entry left after the load: "cwd/<path>" or "lib/<path>" (the
    // library copy itself left out), with its bytes, or "<folder>".
    std::map<std::string, std::string> entries;
};

void List(const fs::path& root, const std::string& prefix, const fs::path& skip,
          std::map<std::string, std::string>& entries) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path() == skip) continue;
        const std::string name = prefix + fs::relative(entry.path(), root).string();
        entries[name] = entry.is_directory() ? "<folder>" : ReadBytes(entry.path());
    }
}

// Runs in the child: prepare, load, drive one frame, describe the outcome.
std::string RunInChild(const Prepared& p) {
    const TempFolder cwdFolder("ats-cwd-");
    const fs::path& cwd = cwdFolder.path();
    for (const auto& [name, bytes] : p.cwdFiles) WriteBytes(cwd / name, bytes);
    fs::current_path(cwd);

    std::ostringstream out;
    {
        PluginLibrary lib({.fileName = p.library,
                           .prepare =
                               [&](const fs::path& dir) {
                                   for (const auto& [name, bytes] : p.besideFiles) {
                                       WriteBytes(dir / name, bytes);
                                   }
                                   for (const auto& name : p.besideFolders) {
                                       fs::create_directories(dir / name);
                                   }
                               },
                           .loadInPrivateFolder = false});
        const VehicleSpec vehicleSpec{8, 5, 2, 0, 10};
        lib.SetVehicleSpec(vehicleSpec);
        lib.Initialize(0);
        Slots slots;
        lib.Elapse(Frame(0, 0.0f), slots.panel.data(), slots.sound.data());
        slots.Reset();
        lib.Elapse(Frame(100, p.speed), slots.panel.data(), slots.sound.data());
        for (int32_t v : slots.panel) out << v << ' ';
        for (int32_t v : slots.sound) out << v << ' ';

        std::map<std::string, std::string> entries;
        List(cwd, "cwd/", {}, entries);
        List(lib.folder(), "lib/", lib.path(), entries);
        for (const auto& [name, bytes] : entries) {
            out << name.size() << ' ' << name << bytes.size() << ' ' << bytes;
        }
    }
    fs::current_path("/");
    return out.str();
}

Observed LoadWith(const Prepared& p) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int code = 0;
        std::string payload;
        try {
            payload = RunInChild(p);
        } catch (const std::exception& e) {
            payload = e.what();
            code = 2;
        }
        for (std::size_t done = 0; done < payload.size();) {
            const ssize_t n = write(fds[1], payload.data() + done, payload.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        _exit(code);
    }
    close(fds[1]);
    std::string payload;
    char chunk[65536];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        payload.append(chunk, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("child failed: " + payload);
    }

    Observed o;
    std::istringstream in(payload);
    for (int32_t& v : o.slots.panel) in >> v;
    for (int32_t& v : o.slots.sound) in >> v;
    in.get();
    for (std::size_t size; in >> size;) {
        in.get();
        std::string name(size, '\0');
        in.read(name.data(), static_cast<std::streamsize>(size));
        in >> size;
        in.get();
        std::string bytes(size, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(size));
        o.entries[name] = bytes;
    }
    return o;
}

const std::string& Defaults() {
    static const std::string bytes = ReadBytes(ATS_SETTINGS_FIXTURES "/default_settings.ini");
    return bytes;
}

// The defaults file with some values changed, key by key.
std::string DefaultsWith(const std::map<std::string, std::string>& values) {
    std::string bytes = Defaults();
    for (const auto& [key, value] : values) {
        const std::size_t at = bytes.find(key);
        const std::size_t eq = bytes.find('=', at);
        const std::size_t end = bytes.find('\r', eq);
        bytes.replace(eq + 1, end - eq - 1, value);
    }
    return bytes;
}

using Entries = std::map<std::string, std::string>;

constexpr int32_t Untouched = Slots::Sentinel;

// Sn writes panel 0 and 1, Ps panel 11 to 16, EB panel 10.
void ExpectFunctions(const Observed& o, bool sn, bool ps, bool eb) {
    EXPECT_EQ(o.slots.panel[PanelSlot::SnNormalLamp] != Untouched, sn);
    EXPECT_EQ(o.slots.panel[PanelSlot::PsInServiceLamp] != Untouched, ps);
    EXPECT_EQ(o.slots.panel[PanelSlot::EbLamp] != Untouched, eb);
}

TEST(LibrarySettings, NoFileAnywhereRunsOnDefaultsAndCreatesTheFileBeside) {
    const Observed o = LoadWith({});
    ExpectFunctions(o, true, true, false);
    EXPECT_EQ(o.slots.panel[PanelSlot::SpeedBar], 42);  // 60 units * 100 km/h / 140 km/h
    EXPECT_EQ(o.entries, (Entries{{"lib/libats.ini", Defaults()}}));
}

TEST(LibrarySettings, DotAtsIniOnlyIsAppliedAndCopiedBeside) {
    const std::string ats =
        "[DATA]\r\nSnEnabled=0\r\nEBEnabled=1\r\nBarFullNumber=100\r\nBarFullGauge=200\r\n";
    const Observed o = LoadWith({.cwdFiles = {{"ATS.ini", ats}}});
    ExpectFunctions(o, false, true, true);
    EXPECT_EQ(o.slots.panel[PanelSlot::SpeedBar], 50);
    // Psdecelerate is missing from ./ATS.ini, so 0.0 is in force and written.
    EXPECT_EQ(o.entries,
              (Entries{{"cwd/ATS.ini", ats},
                       {"lib/libats.ini", DefaultsWith({{"SnEnabled", "0"},
                                                        {"EBEnabled", "1"},
                                                        {"BarFullNumber", "100"},
                                                        {"BarFullGauge", "200.000000"},
                                                        {"Psdecelerate", "0.000000"}})}}));
}

TEST(LibrarySettings, FileBesideOverridesDotAtsIniAndIsNotRewritten) {
    const std::string ats = "[DATA]\r\nEBEnabled=1\r\nBarFullNumber=100\r\nBarFullGauge=200\r\n";
    const std::string beside = "[DATA]\nBarFullGauge = 400.0\nSnEnabled=0\n";
    const Observed o =
        LoadWith({.cwdFiles = {{"ATS.ini", ats}}, .besideFiles = {{"libats.ini", beside}}});
    ExpectFunctions(o, false, true, true);  // EBEnabled kept from ./ATS.ini
    EXPECT_EQ(o.slots.panel[PanelSlot::SpeedBar],
              25);  // 100 units (./ATS.ini) * 100 / 400 (beside)
    EXPECT_EQ(o.entries, (Entries{{"cwd/ATS.ini", ats}, {"lib/libats.ini", beside}}));
}

TEST(LibrarySettings, MissingKeysBesideKeepIntegersAndZeroFloatingValues) {
    // ATSStart 0 leaves the Ps function unpowered: panel 19 shows a full bar.
    const std::string beside = "[DATA]\r\nEBEnabled=1\r\nBarFullNumber=77\r\nATSStart=0\r\n";
    const Observed unpowered = LoadWith({.besideFiles = {{"libats.ini", beside}}});
    ExpectFunctions(unpowered, true, true, true);
    EXPECT_EQ(unpowered.slots.panel[PanelSlot::SpeedBar], 0);
    EXPECT_EQ(unpowered.slots.panel[PanelSlot::PatternBar], 77);
    EXPECT_EQ(unpowered.entries, (Entries{{"lib/libats.ini", beside}}));

    // BarFullGauge is missing, so 0.0: every speed fills the bar.
    const Observed powered = LoadWith({.besideFiles = {{"libats.ini", "[DATA]\r\nDIR=1\r\n"}}});
    EXPECT_EQ(powered.slots.panel[PanelSlot::SpeedBar], 60);
}

TEST(LibrarySettings, FloatingValueMustBeWhollyANumber) {
    const struct {
        const char* value;
        int32_t bar;  // 60 units * 1.75 km/h / gauge, or full for a gauge of 0.0
    } cases[] = {{"3.5", 30}, {"3.0abc", 60}, {"", 60}, {"7e-1", 60}, {"1.75e1", 6}};
    for (const auto& c : cases) {
        const Observed o =
            LoadWith({.besideFiles = {{"libats.ini",
                                       std::string("[DATA]\r\nBarFullGauge=") + c.value + "\r\n"}},
                      .speed = 1.75f});
        EXPECT_EQ(o.slots.panel[PanelSlot::SpeedBar], c.bar) << c.value;
    }
}

TEST(LibrarySettings, MaximumSpeedFromTheFile) {
    const Observed o = LoadWith({.besideFiles = {{"libats.ini",
                                                  "[DATA]\r\nPsMaxspeed=95\r\nBarFullGauge=1000\r\n"
                                                  "BarFullNumber=1000\r\n"}},
                                 .speed = 50.0f});
    // The pattern bar shows the permitted speed, at most the maximum speed.
    EXPECT_EQ(o.slots.panel[PanelSlot::PatternBar], 95);
}

TEST(LibrarySettings, ExtensionIsReplacedOnlyAtTheEndOfTheFileName) {
    // The first ".so" of the path lies in a folder name; a file at the place
    // that replacing it would give must stay untouched.
    const Observed o = LoadWith({.library = "plugins.so.d/libats.so",
                                 .besideFiles = {{"plugins.ini.d/libats.so", "decoy"}}});
    EXPECT_EQ(o.entries, (Entries{{"lib/plugins.so.d", "<folder>"},
                                  {"lib/plugins.so.d/libats.ini", Defaults()},
                                  {"lib/plugins.ini.d", "<folder>"},
                                  {"lib/plugins.ini.d/libats.so", "decoy"}}));
}

TEST(LibrarySettings, LibraryWithoutTheExtensionSkipsTheFileBeside) {
    const Observed o = LoadWith({.library = "libats.so.1",
                                 .cwdFiles = {{"ATS.ini", "[DATA]\r\nEBEnabled=1\r\n"}},
                                 .besideFiles = {{"libats.ini", "[DATA]\r\nSnEnabled=0\r\n"}}});
    ExpectFunctions(o, true, true, true);
    EXPECT_EQ(o.entries.size(), 2u);  // ./ATS.ini and the unrelated libats.ini, as they were
}

TEST(LibrarySettings, LongPathIsUsedWhole) {
    const std::string folder(100, 'f');
    const std::string library = folder + "/" + folder + "/" + folder + "/libats.so";
    const Observed o = LoadWith({.library = library});
    EXPECT_EQ(o.entries.at("lib/" + folder + "/" + folder + "/" + folder + "/libats.ini"),
              Defaults());
    EXPECT_EQ(o.entries.size(), 4u);  // three folders and the file
}

TEST(LibrarySettings, FolderWhereTheFileShouldBeChangesNothing) {
    const Observed o = LoadWith({.besideFolders = {"libats.ini"}});
    ExpectFunctions(o, true, true, false);
    EXPECT_EQ(o.slots.panel[PanelSlot::SpeedBar], 42);  // defaults, floating values included
    EXPECT_EQ(o.entries, (Entries{{"lib/libats.ini", "<folder>"}}));
}

TEST(LibrarySettings, WildcardCharactersAreLiteral) {
    const std::string other = "[DATA]\r\nSnEnabled=0\r\n";
    const Observed o = LoadWith({.library = "lib?.so", .besideFiles = {{"libA.ini", other}}});
    ExpectFunctions(o, true, true, false);
    EXPECT_EQ(o.entries, (Entries{{"lib/libA.ini", other}, {"lib/lib?.ini", Defaults()}}));
}

}  // namespace
}  // namespace ats::test
