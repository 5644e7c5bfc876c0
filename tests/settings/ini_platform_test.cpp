// The shared INI case table against this build's platform layer. Uses only
// the platform interface, GoogleTest and the standard library, so the same
// file runs against the Windows services.
#include "settings/ini_platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "settings/ini_cases.h"
#include "support/files.h"

namespace ats::test {
namespace {

namespace fs = std::filesystem;

// One test instance per row of IniReadCases, named after the row.
class IniRead : public ::testing::TestWithParam<IniReadCase> {};

TEST_P(IniRead, IntegerAndText) {
    const IniReadCase& c = GetParam();
    TempFolder dir;
    const std::string path = (dir.path() / "case.ini").string();
    // Each row gets a fresh folder and the row's bytes as the whole file.
    WriteBytes(path, c.file);

    EXPECT_EQ(platform::ReadIniInteger(path.c_str(), c.section, c.key, IntegerFallback), c.integer);
    char text[256];
    platform::ReadIniText(path.c_str(), c.section, c.key, TextFallback, text, sizeof text);
    // A row with a null text expects the fallback, which is how a missing key is told apart from
    // an empty value.
    EXPECT_STREQ(text, c.text != nullptr ? c.text : TextFallback);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniRead, ::testing::ValuesIn(IniReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

class IniWrite : public ::testing::TestWithParam<IniWriteCase> {};

TEST_P(IniWrite, Bytes) {
    const IniWriteCase& c = GetParam();
    TempFolder dir;
    const fs::path path = dir.path() / "case.ini";
    // When fileExists is false no file is written beforehand, so the write itself must create it.
    if (c.fileExists) WriteBytes(path, c.before);

    EXPECT_TRUE(platform::WriteIniText(path.string().c_str(), "DATA", c.key, c.value));
#if defined(_WIN32)
    // On Windows, a row that records other bytes for the services expects those bytes and stops.
    // Every other row, and every row elsewhere, expects our layer's bytes.
    if (c.windowsAfter != nullptr) {
        EXPECT_EQ(ReadBytes(path), c.windowsAfter) << "our layer writes other bytes: " << c.whyOurs;
        return;
    }
#endif
    EXPECT_EQ(ReadBytes(path), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniWrite, ::testing::ValuesIn(IniWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniPlatform, MissingFileReadsAsFallbacks) {
    TempFolder dir;
    const std::string path = (dir.path() / "none.ini").string();
    EXPECT_EQ(platform::ReadIniInteger(path.c_str(), "DATA", "K", 42), 42);
    char text[16];
    platform::ReadIniText(path.c_str(), "DATA", "K", "fb", text, sizeof text);
    EXPECT_STREQ(text, "fb");
    // Reading a missing file returns both fallbacks and does not create the file.
    EXPECT_FALSE(fs::exists(path));
}

TEST(IniPlatform, LongValueIsCutToTheBuffer) {
    TempFolder dir;
    const fs::path path = dir.path() / "long.ini";
    WriteBytes(path, "[DATA]\r\nK=" + std::string(300, 'a') + "\r\nNext=1\r\n");
    char text[256];
    // The '#' fill makes a missing terminator visible. The 300-character value must come back as
    // 255 characters plus NUL, and reading Next afterwards shows the rest of the long line does
    // not disturb the following key.
    std::fill(std::begin(text), std::end(text), '#');
    platform::ReadIniText(path.string().c_str(), "DATA", "K", "", text, 256);
    EXPECT_EQ(std::string(text), std::string(255, 'a'));
    EXPECT_EQ(platform::ReadIniInteger(path.string().c_str(), "DATA", "Next", 0), 1);
}

TEST(IniPlatform, ExistenceTestTakesRegularFilesOnly) {
    TempFolder dir;
    WriteBytes(dir.path() / "case.ini", "[DATA]\r\n");
    fs::create_directory(dir.path() / "folder.ini");
    const auto exists = [&](const char* name) {
        return platform::SettingsFileExists((dir.path() / name).string().c_str());
    };
    EXPECT_TRUE(exists("case.ini"));
    EXPECT_FALSE(exists("other.ini"));
    // Only a regular file counts, so a folder named like a settings file does not.
    EXPECT_FALSE(exists("folder.ini"));
    // No wildcards: these name files that do not exist.
    EXPECT_FALSE(exists("c?se.ini"));
    EXPECT_FALSE(exists("*.ini"));
}

TEST(IniPlatform, WriteIntoMissingFolderFails) {
    TempFolder dir;
    const fs::path path = dir.path() / "missing" / "case.ini";
    EXPECT_FALSE(platform::WriteIniText(path.string().c_str(), "DATA", "K", "1"));
    // The write fails without creating the missing parent folder.
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(IniPlatform, WriteOntoFolderFailsAndLeavesIt) {
    TempFolder dir;
    const fs::path path = dir.path() / "folder.ini";
    fs::create_directory(path);
    EXPECT_FALSE(platform::WriteIniText(path.string().c_str(), "DATA", "K", "1"));
    // The folder survives the failed write, still a directory and still empty.
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(fs::is_empty(path));
}

}  // namespace
}  // namespace ats::test
