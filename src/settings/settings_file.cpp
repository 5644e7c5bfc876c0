// The settings file: the key table read and written, the file beside the library, the start-up.
#include "settings/settings_file.h"

#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstring>

#include "settings/ini_platform.h"

namespace ats {
namespace {

// strlen that stops at `limit`.
std::size_t BoundedLength(const char* text, std::size_t limit) {
    // This returns `limit` when no NUL lies within it, which OpenSettingsFile takes as a path too
    // long to keep.
    std::size_t n = 0;
    while (n < limit && text[n] != '\0') ++n;
    return n;
}

// Only ASCII letters are folded. Other bytes, including each byte of a UTF-8 character, compare
// exactly.
constexpr char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Stores a field with one untorn store: a thread-attach notification re-reads
// the file on a new thread while the host's thread may be reading settings.
template <typename T>
void StoreOnce(T& field, T value) {
    // Being always lock-free keeps each store a single untorn write with no hidden lock.
    static_assert(std::atomic_ref<T>::is_always_lock_free);
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

// atomic_ref requires its object to be aligned to required_alignment. These asserts hold that for
// both double fields at compile time.
static_assert(offsetof(Settings, Psdecelerate) % std::atomic_ref<double>::required_alignment == 0);
static_assert(offsetof(Settings, BarFullGauge) % std::atomic_ref<double>::required_alignment == 0);
static_assert(alignof(Settings) >= std::atomic_ref<double>::required_alignment);

void ReadKeys(Settings& values, const char* path) {
    for (const SettingsKey& key : SettingsKeys) {
        switch (key.format) {
            case KeyFormat::Integer:
                // The value already in `values` is the fallback, so a missing or empty integer key
                // keeps what was in force.
                values.*key.integer =
                    platform::ReadIniInteger(path, SettingsSection, key.text, values.*key.integer);
                break;
            case KeyFormat::Floating: {
                char text[256];
                // The fallback is "", so a missing decimal key gets whatever ParseFloating makes
                // of the empty text.
                platform::ReadIniText(path, SettingsSection, key.text, "", text, sizeof text);
                values.*key.floating = ParseFloating(text);
                break;
            }
            case KeyFormat::Text:
                break;  // "Version" is written, never read.
        }
    }
}

// The loop stops at the first failed write. Earlier keys stay written, and the failure's reason is
// left for LastSystemError.
bool WriteKeys(const Settings& settings, const char* path) {
    for (const SettingsKey& key : SettingsKeys) {
        char text[FloatingTextCapacity];
        switch (key.format) {
            case KeyFormat::Integer: {
                const auto end = std::to_chars(text, text + sizeof text - 1, settings.*key.integer);
                *end.ptr = '\0';
                break;
            }
            case KeyFormat::Floating:
                FormatFloating(settings.*key.floating, text);
                break;
            case KeyFormat::Text: {
                const char* value = settings.*key.textField;
                // Version is bounded to its array, so at most 15 bytes are written even without a
                // terminator.
                const std::size_t n = BoundedLength(value, sizeof(Settings::Version) - 1);
                std::memcpy(text, value, n);
                text[n] = '\0';
                break;
            }
        }
        if (!platform::WriteIniText(path, SettingsSection, key.text, text)) return false;
    }
    return true;
}

}  // namespace

bool SettingsPathBesideLibrary(const char* libraryPath, LibraryExtension extension, char* out,
                               std::size_t size) {
    return PathBesideLibrary(libraryPath, extension, ".ini", out, size);
}

bool PathBesideLibrary(const char* libraryPath, LibraryExtension extension, const char* replacement,
                       char* out, std::size_t size) {
    // The extension must end the path, compared case-folded when anyCase is set. "/opt/x/ATS.so"
    // with ".so" gives "/opt/x/ATS.ini". The size check counts the terminator.
    const std::size_t length = std::strlen(libraryPath);
    const std::size_t extensionLength = std::strlen(extension.text);
    if (length < extensionLength) return false;
    const std::size_t stem = length - extensionLength;
    for (std::size_t i = 0; i < extensionLength; ++i) {
        const char a = libraryPath[stem + i];
        const char b = extension.text[i];
        if (extension.anyCase ? FoldCase(a) != FoldCase(b) : a != b) return false;
    }
    const std::size_t replacementSize = std::strlen(replacement) + 1;
    if (stem + replacementSize > size) return false;
    std::memmove(out, libraryPath, stem);
    std::memcpy(out + stem, replacement, replacementSize);
    return true;
}

bool TransferSettings(Settings& settings, const char* path, Direction direction) {
    if (direction == Direction::Write) return WriteKeys(settings, path);
    // The read goes into a copy, then each number is stored into `settings` with one atomic store.
    // A concurrent reader sees each field either old or new, never torn, though fields may mix old
    // and new. Reading always reports success.
    Settings values = settings;
    ReadKeys(values, path);
    for (const SettingsKey& key : SettingsKeys) {
        if (key.format == KeyFormat::Integer) StoreOnce(settings.*key.integer, values.*key.integer);
        if (key.format == KeyFormat::Floating) {
            StoreOnce(settings.*key.floating, values.*key.floating);
        }
    }
    return true;
}

bool OpenSettingsFile(Settings& settings, const char* path) {
    // A null or empty path means the default path, which is relative to the current directory.
    if (path == nullptr || path[0] == '\0') path = settings.DefaultSettingsPath;
    const std::size_t length = BoundedLength(path, SettingsPathCapacity);
    // A path too long to keep fails before CurrentSettingsPath changes. A path that fits is
    // recorded even when no file exists there.
    if (length == SettingsPathCapacity) return false;
    std::memmove(settings.CurrentSettingsPath, path, length + 1);
    if (!platform::SettingsFileExists(settings.CurrentSettingsPath)) return false;
    TransferSettings(settings, settings.CurrentSettingsPath, Direction::Read);
    return true;
}

// This always returns true. Only process and thread attach do any work, and each attach re-reads
// the file. `beside` is advanced before each step, so it names the last stage reached.
bool OnLibraryNotification(Settings& settings, uint32_t reason, NotificationReport* report) {
    NotificationReport unused;
    NotificationReport& said = report != nullptr ? *report : unused;
    said = NotificationReport{};
    if (reason != static_cast<uint32_t>(LibraryNotification::ProcessAttach) &&
        reason != static_cast<uint32_t>(LibraryNotification::ThreadAttach)) {
        return true;
    }
    said.beside = BesideFile::NoLibraryPath;
    char library[SettingsPathCapacity];
    if (platform::LibraryFilePath(library, sizeof library) == 0) return true;
    said.beside = BesideFile::NotALibraryName;
    char path[SettingsPathCapacity];
    if (!SettingsPathBesideLibrary(library, PlatformLibraryExtension, path, sizeof path)) {
        return true;
    }
    said.beside = BesideFile::Read;
    if (OpenSettingsFile(settings, path)) return true;
    said.beside = BesideFile::Created;
    // With no readable file beside the library, the settings in force are written there, and
    // WriteIniText creates the file.
    if (!TransferSettings(settings, path, Direction::Write)) {
        said.beside = BesideFile::NotCreated;
        said.systemError = platform::LastSystemError();
    }
    return true;
}

bool RunLoadTimeStartup(Settings& settings) {
    // Defaults are applied first, so keys missing from the file keep their default values. The
    // result tells whether the default file was found and read.
    ApplyDefaults(settings);
    return OpenSettingsFile(settings, "");
}

}  // namespace ats
