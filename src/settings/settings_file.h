// The settings file: "./ATS.ini" and the file beside the library.
//
// The file holds one section, "DATA", with one line per key. The key table
// below is the only list of keys: the reader and the writer both walk it, in
// its order. The first ten key texts are padded with blanks to 17
// characters and "Version" to 18, so that the values of a written file line
// up; the blanks are part of the key text passed to the INI services.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/settings.h"

namespace ats {

inline constexpr const char* SettingsSection = "DATA";

enum class KeyFormat {
    Integer,   // written as a signed decimal; read as the INI integer read
    Floating,  // written with six decimals; read as a whole decimal number
    Text,      // written unchanged; never read
};

struct SettingsKey {
    const char* text;
    KeyFormat format;
    int32_t Settings::*integer;
    double Settings::*floating;
    char (Settings::*textField)[sizeof(Settings::Version)];
};

inline constexpr SettingsKey SettingsKeys[] = {
    {"SnEnabled        ", KeyFormat::Integer, &Settings::SnEnabled, nullptr, nullptr},
    {"PsEnabled        ", KeyFormat::Integer, &Settings::PsEnabled, nullptr, nullptr},
    {"PsMaxspeed       ", KeyFormat::Integer, &Settings::PsMaxspeed, nullptr, nullptr},
    {"Speedmeter       ", KeyFormat::Integer, &Settings::Speedmeter, nullptr, nullptr},
    {"Psdecelerate     ", KeyFormat::Floating, nullptr, &Settings::Psdecelerate, nullptr},
    {"BarFullGauge     ", KeyFormat::Floating, nullptr, &Settings::BarFullGauge, nullptr},
    {"BarFullNumber    ", KeyFormat::Integer, &Settings::BarFullNumber, nullptr, nullptr},
    {"SnSpeedTimer     ", KeyFormat::Integer, &Settings::SnSpeedTimer, nullptr, nullptr},
    {"DIR              ", KeyFormat::Integer, &Settings::DIR, nullptr, nullptr},
    {"Margin           ", KeyFormat::Integer, &Settings::Margin, nullptr, nullptr},
    {"EBEnabled", KeyFormat::Integer, &Settings::EBEnabled, nullptr, nullptr},
    {"ATSStart", KeyFormat::Integer, &Settings::ATSStart, nullptr, nullptr},
    {"PPrimary", KeyFormat::Integer, &Settings::PPrimary, nullptr, nullptr},
    {"Version           ", KeyFormat::Text, nullptr, nullptr, &Settings::Version},
};

enum class Direction { Read, Write };

// The library's notification reasons, numbered as the platform numbers them.
enum class LibraryNotification : uint32_t {
    ProcessDetach = 0,
    ProcessAttach = 1,
    ThreadAttach = 2,
    ThreadDetach = 3,
};

// Tests whether the file at `path` exists (an empty path stands for
// DefaultSettingsPath) and reads it when it does. Records the path in
// CurrentSettingsPath. A path too long to record is neither recorded nor
// read. Returns true when the file exists.
bool OpenSettingsFile(Settings& settings, const char* path);

// Read: every key but "Version", each integer defaulting to the value in
// force and each floating value becoming 0.0 unless its whole text is a
// number. The values are read into a copy first and then stored one field
// at a time, so no reader of `settings` ever sees a value in between.
// Write: all fourteen keys with the values in force; stops at the first
// write that fails. Returns false when a write failed, with the system's
// reason left in platform::LastSystemError().
bool TransferSettings(Settings& settings, const char* path, Direction direction);

// What a notification did with the file beside the library, for the
// diagnostics log.
enum class BesideFile : uint8_t {
    Untouched,        // not a process or thread attach
    NoLibraryPath,    // the library's own path could not be had
    NotALibraryName,  // the path does not end in the library extension
    Read,             // the file exists and was read
    Created,          // the file was missing and has been written
    NotCreated,       // the file was missing and could not be written
};
struct NotificationReport {
    BesideFile beside = BesideFile::Untouched;
    int systemError = 0;  // the system's reason when NotCreated
};

// Process and thread attach: reads the file beside the library, or creates
// it with the settings in force when it is missing. Other reasons do
// nothing. Always reports success. Says what it did in `report` when given.
bool OnLibraryNotification(Settings& settings, uint32_t reason,
                           NotificationReport* report = nullptr);

// The load-time start-up, before any notification: the defaults, then
// "./ATS.ini" when it exists. Returns true when "./ATS.ini" was read.
bool RunLoadTimeStartup(Settings& settings);

// ---- Helpers, exposed for the tests ----

// The extension a library file carries and whether its letter case counts:
// ".dll" in any case on Windows, the shared-library extension elsewhere.
struct LibraryExtension {
    const char* text;
    bool anyCase;
};
#if defined(_WIN32)
inline constexpr LibraryExtension PlatformLibraryExtension{".dll", true};
#elif defined(__APPLE__)
inline constexpr LibraryExtension PlatformLibraryExtension{".dylib", false};
#else
inline constexpr LibraryExtension PlatformLibraryExtension{".so", false};
#endif

// The path of the settings file beside the library at `libraryPath`: the
// extension at the very end of the path replaced with ".ini". Returns false,
// leaving `out` unspecified, when the path does not end in the extension or
// the result does not fit in `size` bytes.
bool SettingsPathBesideLibrary(const char* libraryPath, LibraryExtension extension, char* out,
                               std::size_t size);

// The same with any replacement, `replacement` being a dot and at most a
// few characters (".log" names the diagnostics log beside the library).
bool PathBesideLibrary(const char* libraryPath, LibraryExtension extension, const char* replacement,
                       char* out, std::size_t size);

// A floating value as written: six decimals, whatever the process's locale.
// `out` must hold at least FloatingTextCapacity bytes.
inline constexpr std::size_t FloatingTextCapacity = 400;
void FormatFloating(double value, char* out);

// A floating value as read: an optional sign and a decimal number (or "inf",
// "infinity", "nan"), which must take up the whole text; anything else,
// the empty text and a number beyond the range of a double give 0.0.
// Independent of the process's locale.
double ParseFloating(const char* text);
// The same, saying whether the text was a number: false where ParseFloating
// gives 0.0 for want of one.
bool TryParseFloating(const char* text, double& value);

}  // namespace ats
