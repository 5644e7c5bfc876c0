// The settings file module over this build's platform layer: the key table,
// the read and write rules, the path beside the library and the number
// formats.
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/files.h"

namespace ats::test {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh temporary folder; At joins a file name onto it.
class SettingsFile : public ::testing::Test {
  protected:
    std::string At(const char* name) const { return folder_.At(name); }
    TempFolder folder_;
};

// ---- Numbers ----

TEST(FloatingValue, WholeTextMustBeANumber) {
    constexpr double Infinity = std::numeric_limits<double>::infinity();
    // Accepted: a sign, an exponent, no digit on one side of the point, and infinities. A comma, a
    // hex float, a doubled sign, a leading space, trailing text, and values too large or too small
    // for a double (1e999, 1e-999) all give 0.0.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"3.5", 3.5},      {"3.0abc", 0.0},
        {"", 0.0},         {"2.600000", 2.6},
        {"+2.5", 2.5},     {"-2.5", -2.5},
        {"1e1", 10.0},     {"1E-1", 0.1},
        {".5", 0.5},       {"5.", 5.0},
        {"2,6", 0.0},      {"0x1p3", 0.0},
        {"+-1", 0.0},      {"--1", 0.0},
        {"-", 0.0},        {"3.5 ; c", 0.0},
        {" 3.5", 0.0},     {"1e999", 0.0},
        {"-1e999", 0.0},   {"1e-999", 0.0},
        {"inf", Infinity}, {"-Infinity", -Infinity},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseFloating(c.text), c.value) << c.text;
    // NaN never equals itself, so the two NaN spellings are checked with isnan instead of in the
    // table.
    EXPECT_TRUE(std::isnan(ParseFloating("nan")));
    EXPECT_TRUE(std::isnan(ParseFloating("-NaN")));
}

std::string Formatted(double value) {
    char text[FloatingTextCapacity];
    FormatFloating(value, text);
    return text;
}

TEST(FloatingValue, SixDecimals) {
    EXPECT_EQ(Formatted(2.6), "2.600000");
    EXPECT_EQ(Formatted(140.0), "140.000000");
    EXPECT_EQ(Formatted(-0.5), "-0.500000");
    // Six decimals round rather than cut: 1.23456789 becomes 1.234568, and 0.0000004 becomes
    // 0.000000.
    EXPECT_EQ(Formatted(1.23456789), "1.234568");
    EXPECT_EQ(Formatted(0.0000004), "0.000000");
    EXPECT_EQ(Formatted(std::numeric_limits<double>::infinity()), "inf");
    // The largest double prints with 309 integer digits plus ".000000", 316 characters, so
    // FloatingTextCapacity must hold at least 317 with the terminator.
    const std::string largest = Formatted(std::numeric_limits<double>::max());
    EXPECT_EQ(largest.size(), 309u + 7u);
    EXPECT_EQ(largest.substr(309), ".000000");
}

// Restores the "C" locale at the end of a test.
struct LocaleGuard {
    // Runs even when the test skips or fails, so later tests are not left in a decimal-comma
    // locale.
    ~LocaleGuard() { std::setlocale(LC_ALL, "C"); }
};

// Tries common German and French locale names and accepts one only if its decimal point really is
// a comma. On false, the guard still resets whatever setlocale changed.
bool UseDecimalCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            if (std::localeconv()->decimal_point[0] == ',') return true;
        }
    }
    return false;
}

TEST_F(SettingsFile, NumbersIgnoreTheProcessLocale) {
    LocaleGuard guard;
    if (!UseDecimalCommaLocale()) GTEST_SKIP() << "no decimal-comma locale installed";
    // Writing the defaults under a comma locale must still give the fixture's dot-separated bytes,
    // and reading must still parse them. Psdecelerate is preset to 9.0 so that 2.6 can only come
    // from the file.
    Settings settings;
    TransferSettings(settings, At("a.ini").c_str(), Direction::Write);
    EXPECT_EQ(ReadBytes(At("a.ini")), ReadBytes(ATS_SETTINGS_FIXTURES "/default_settings.ini"));
    Settings back;
    back.Psdecelerate = 9.0;
    TransferSettings(back, At("a.ini").c_str(), Direction::Read);
    EXPECT_EQ(back.Psdecelerate, 2.6);
    EXPECT_EQ(ParseFloating("2,6"), 0.0);
}

// ---- The file ----

TEST_F(SettingsFile, CreatedFileMatchesFixtureByteForByte) {
    Settings settings;
    TransferSettings(settings, At("libats.ini").c_str(), Direction::Write);
    EXPECT_EQ(ReadBytes(At("libats.ini")),
              ReadBytes(ATS_SETTINGS_FIXTURES "/default_settings.ini"));
}

// Extremes such as INT32_MIN and INT32_MAX, and negative values, must come back unchanged. Only
// the floating value loses what six decimals cannot hold.
TEST_F(SettingsFile, WrittenValuesReadBack) {
    Settings written;
    written.SnEnabled = 0;
    written.PsEnabled = -3;
    written.EBEnabled = 1;
    written.PsMaxspeed = 95;
    written.Speedmeter = INT32_MIN;
    written.Psdecelerate = 1.23456789;
    written.BarFullGauge = -0.25;
    written.BarFullNumber = INT32_MAX;
    written.SnSpeedTimer = 1;
    written.DIR = 1;
    written.Margin = 0;
    written.ATSStart = 0;
    written.PPrimary = 7;
    TransferSettings(written, At("x.ini").c_str(), Direction::Write);

    Settings back;
    TransferSettings(back, At("x.ini").c_str(), Direction::Read);
    Settings expected = written;
    expected.Psdecelerate = 1.234568;  // six decimals
    // Walks the key table and compares through each key's member pointer, so a key added to the
    // table is covered without changing this test. Text keys are skipped.
    for (const SettingsKey& key : SettingsKeys) {
        if (key.format == KeyFormat::Integer) {
            EXPECT_EQ(back.*key.integer, expected.*key.integer) << key.text;
        } else if (key.format == KeyFormat::Floating) {
            EXPECT_EQ(back.*key.floating, expected.*key.floating) << key.text;
        }
    }
}

TEST_F(SettingsFile, ReadRules) {
    // Integers missing from the file keep the values in force; floating
    // values missing or malformed become 0.0; "Version" is never read.
    WriteBytes(At("partial.ini"),
               "[DATA]\r\nPsEnabled=0\r\nPsMaxspeed=abc\r\nPsdecelerate=3.0abc\r\n"
               "Version=ver.9.99\r\n");
    Settings settings;
    // Both preset values differ from the defaults, so the checks below tell a kept value from a
    // reset one: the timer stays 777 while the gauge drops to 0.0.
    settings.SnSpeedTimer = 777;  // not the default: missing keys keep it
    settings.BarFullGauge = 99.0;
    TransferSettings(settings, At("partial.ini").c_str(), Direction::Read);
    EXPECT_EQ(settings.PsEnabled, 0);
    // A present but non-numeric integer reads as 0, unlike a missing one, which keeps its value.
    EXPECT_EQ(settings.PsMaxspeed, 0);
    EXPECT_EQ(settings.SnSpeedTimer, 777);
    EXPECT_EQ(settings.SnEnabled, 1);
    EXPECT_EQ(settings.Psdecelerate, 0.0);
    EXPECT_EQ(settings.BarFullGauge, 0.0);
    EXPECT_STREQ(settings.Version, "ver.3.00");

    // The file accepts spaces around the key and around the value, though ParseFloating alone
    // rejects " 3.5".
    WriteBytes(At("good.ini"), "[DATA]\r\nPsdecelerate     = 3.5 \r\n");
    TransferSettings(settings, At("good.ini").c_str(), Direction::Read);
    EXPECT_EQ(settings.Psdecelerate, 3.5);
}

TEST_F(SettingsFile, WriteStopsWhenTheFileCannotBeWritten) {
    // Neither a folder at the file's place nor a missing parent folder leads to anything being
    // created: the folder stays empty and no parent is made.
    fs::create_directory(At("folder.ini"));
    Settings settings;
    TransferSettings(settings, At("folder.ini").c_str(), Direction::Write);
    TransferSettings(settings, At("missing/x.ini").c_str(), Direction::Write);
    EXPECT_TRUE(fs::is_empty(At("folder.ini")));
    EXPECT_FALSE(fs::exists(At("missing")));
}

TEST_F(SettingsFile, OpenRecordsThePathAndReadsOnlyExistingFiles) {
    WriteBytes(At("a.ini"), "[DATA]\r\nMargin=33\r\nBarFullGauge=70\r\n");
    fs::create_directory(At("folder.ini"));
    Settings settings;
    // OpenSettingsFile reports whether a file was read, and records the path it was given even
    // when nothing could be read.
    EXPECT_TRUE(OpenSettingsFile(settings, At("a.ini").c_str()));
    EXPECT_EQ(settings.Margin, 33);
    EXPECT_STREQ(settings.CurrentSettingsPath, At("a.ini").c_str());

    // A folder is no settings file: nothing is read, so the floating values
    // do not drop to 0.0.
    EXPECT_FALSE(OpenSettingsFile(settings, At("folder.ini").c_str()));
    EXPECT_STREQ(settings.CurrentSettingsPath, At("folder.ini").c_str());
    EXPECT_EQ(settings.BarFullGauge, 70.0);
    EXPECT_FALSE(OpenSettingsFile(settings, At("none.ini").c_str()));

    // A path too long to record is not opened at all.
    const std::string tooLong =
        folder_.path().string() + "/" + std::string(SettingsPathCapacity, 'a');
    // The path is refused before it is recorded, so CurrentSettingsPath keeps the previous call's
    // path.
    EXPECT_FALSE(OpenSettingsFile(settings, tooLong.c_str()));
    EXPECT_STREQ(settings.CurrentSettingsPath, At("none.ini").c_str());
}

TEST_F(SettingsFile, EmptyPathMeansDotAtsIni) {
    const fs::path before = fs::current_path();
    // The current folder is switched to the temporary one and restored before the checks run, so
    // later tests start in the original folder.
    fs::current_path(folder_.path());
    WriteBytes("ATS.ini", "[DATA]\r\nDIR=1\r\n");
    Settings settings;
    const bool opened = OpenSettingsFile(settings, "");
    fs::current_path(before);
    EXPECT_TRUE(opened);
    EXPECT_EQ(settings.DIR, 1);
    EXPECT_STREQ(settings.CurrentSettingsPath, "./ATS.ini");
}

// A re-read runs on a new thread while the host's thread may be reading the
// settings: a field must go from its old value to its new one in one step,
// never through 0.0 or another value in between.
TEST_F(SettingsFile, ReReadNeverShowsAnIntermediateValue) {
    WriteBytes(At("r.ini"), "[DATA]\r\nPsdecelerate=3.5\r\nBarFullNumber=80\r\n");
    Settings settings;
    std::atomic<bool> stop{false};
    std::atomic<int> strange{0};
    // The watcher reads through atomic_ref so its own loads cannot tear. Any value other than the
    // old pair (2.6, 60) or the file's pair (3.5, 80) counts as strange.
    std::thread watcher([&] {
        while (!stop.load()) {
            const double d = std::atomic_ref<double>(settings.Psdecelerate).load();
            const int32_t n = std::atomic_ref<int32_t>(settings.BarFullNumber).load();
            if ((d != 2.6 && d != 3.5) || (n != 60 && n != 80)) strange.fetch_add(1);
        }
    });
    // Each round puts the old values back and re-reads the file, so 300 changes from old to new
    // are watched.
    for (int i = 0; i < 300; ++i) {
        std::atomic_ref<double>(settings.Psdecelerate).store(2.6);
        std::atomic_ref<int32_t>(settings.BarFullNumber).store(60);
        TransferSettings(settings, At("r.ini").c_str(), Direction::Read);
    }
    stop = true;
    watcher.join();
    EXPECT_EQ(strange.load(), 0);
    EXPECT_EQ(settings.Psdecelerate, 3.5);
}

// The README's table of keys lists every key of the key table, in its
// order, with the default as the plug-in writes it.
TEST(KeyTable, ReadmeListsEveryKeyWithItsDefault) {
    // Skips to the "### Keys" heading and takes every table row starting with "| `" up to the next
    // "###" heading.
    std::ifstream readme(ATS_README);
    std::string line;
    while (std::getline(readme, line) && line != "### Keys") {
    }
    std::vector<std::pair<std::string, std::string>> rows;
    while (std::getline(readme, line) && line.rfind("###", 0) != 0) {
        if (line.rfind("| `", 0) != 0) continue;
        // For a row "| `Name` | 12 | ..." the key is the text between the backticks, and the
        // default lies between the next two pipes. One space is stripped from each side of the
        // default, giving "12".
        const std::size_t keyEnd = line.find('`', 3);
        const std::size_t defaultBegin = line.find('|', keyEnd) + 1;
        const std::size_t defaultEnd = line.find('|', defaultBegin);
        std::string value = line.substr(defaultBegin, defaultEnd - defaultBegin);
        value = value.substr(1, value.size() - 2);
        rows.emplace_back(line.substr(3, keyEnd - 3), value);
    }
    // ASSERT stops the test here, so the loop below never indexes past the end of the key table.
    ASSERT_EQ(rows.size(), std::size(SettingsKeys));
    const Settings defaults;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SettingsKey& key = SettingsKeys[i];
        std::string name = key.text;
        // key.text may carry trailing spaces, which are stripped before the name is compared.
        name.erase(name.find_last_not_of(' ') + 1);
        std::string value;
        // Each default is rendered as the file writes it: integers in decimal, floating values
        // with six decimals, text keys as stored.
        if (key.format == KeyFormat::Integer) value = std::to_string(defaults.*key.integer);
        if (key.format == KeyFormat::Floating) value = Formatted(defaults.*key.floating);
        if (key.format == KeyFormat::Text) value = defaults.*key.textField;
        EXPECT_EQ(rows[i].first, name);
        EXPECT_EQ(rows[i].second, value) << name;
    }
}

// ---- The path beside the library ----

std::string Beside(const char* library, LibraryExtension extension, std::size_t size = 4096) {
    char out[4096];
    return SettingsPathBesideLibrary(library, extension, out, size) ? out : "<none>";
}

TEST(PathBesideLibrary, ReplacesOnlyTheExtensionAtTheEnd) {
    // With the second field false, the extension matches only as written (".SO" fails); with it
    // true, ".DLL" and ".Dll" match too. The extension must end the path: one inside a folder
    // name, or followed by more text, gives no path.
    constexpr LibraryExtension so{".so", false};
    constexpr LibraryExtension dll{".dll", true};
    const struct {
        const char* library;
        LibraryExtension extension;
        const char* settings;
    } cases[] = {
        {"/opt/sim/libats.so", so, "/opt/sim/libats.ini"},
        {"/opt/plugins.so.d/libats.so", so, "/opt/plugins.so.d/libats.ini"},
        {"/opt/plugins.dll.d/libats.so", so, "/opt/plugins.dll.d/libats.ini"},
        {"libats.so", so, "libats.ini"},
        {"/opt/sim/libats.so.1", so, "<none>"},
        {"/opt/sim/libats.SO", so, "<none>"},
        {"/opt/sim/libats", so, "<none>"},
        {"so", so, "<none>"},
        {"", so, "<none>"},
        {"C:\\Sim\\Plugins\\ATS.dll", dll, "C:\\Sim\\Plugins\\ATS.ini"},
        {"C:\\plugins.dll.d\\ats.DLL", dll, "C:\\plugins.dll.d\\ats.ini"},
        {"C:\\x\\ats.Dll", dll, "C:\\x\\ats.ini"},
        {"C:\\x\\ats.dll.bak", dll, "<none>"},
        {"C:\\x.dll\\ats", dll, "<none>"},
    };
    for (const auto& c : cases) EXPECT_EQ(Beside(c.library, c.extension), c.settings) << c.library;
}

TEST(PathBesideLibrary, NeverCutsTheResult) {
    constexpr LibraryExtension so{".so", false};
    // "/a/b.so" gives "/a/b.ini": 8 characters and the terminator.
    EXPECT_EQ(Beside("/a/b.so", so, 9), "/a/b.ini");
    // One byte short gives no path at all rather than a cut one.
    EXPECT_EQ(Beside("/a/b.so", so, 8), "<none>");
}

}  // namespace
}  // namespace ats::test
