// The diagnostics log's lines about the load: the library, the settings
// files and every key's value with where it came from.
#include <charconv>
#include <cstring>

#include "log/log_events.h"
#include "log/log_file.h"
#include "settings/ini_platform.h"
#include "settings/settings_check.h"

namespace ats {

namespace {

// Passed to ReadIniText as the default, so a result equal to it marks a key the file does not
// hold, apart from a key present with an empty value.
constexpr char Missing[] = "\x01";

// The key's name without the padding blanks of its text.
void KeyName(DiagLog& log, const SettingsKey& key) {
    char name[32];
    ats::KeyName(key, name, sizeof name);
    log.Text(name);
}

void Reason(DiagLog& log, int code) {
    char text[256];
    platform::SystemErrorText(code, text, sizeof text);
    // Falls back to "unknown reason" when the system has no text; the code always follows, as in
    // "… (error 2)".
    log.Text(text[0] != '\0' ? text : "unknown reason").Text(" (error ").Int(code).Text(")");
}

void FileLine(DiagLog& log, const char* path, const char* what) {
    // Leaves the line open so callers can append a reason; each caller must End it.
    log.Begin(DiagLog::NoClock, 0.0).Text("settings file ").Text(path).Text(": ").Text(what);
}

// A file that was read: say so, or why its keys all read as missing.
void ReadFileLine(DiagLog& log, const char* path) {
    // Opens the file again for reading only to explain why its keys read as missing.
    const int error = platform::ReadableError(path);
    if (error == 0) {
        FileLine(log, path, "read");
    } else {
        FileLine(log, path, "there, but it cannot be read: ");
        Reason(log, error);
        log.Text("; every key counts as missing");
    }
    log.End();
}

// One key: its value in force and the file that gave it, or the default, and what the settings
// check flags in it.
void KeyLine(DiagLog& log, const Settings& cfg, const SettingsKey& key, const char* const* files,
             int fileCount) {
    const char* source = nullptr;
    char text[256] = {};
    bool absent = true;
    // Files come in order, default first, so the last file that gives the key wins. Example: the
    // default file holds 5 and the beside file an empty value. An integer key keeps source =
    // default file, text "5". A decimal key gets source = beside file, text "".
    for (int f = 0; f < fileCount; ++f) {
        char raw[256] = {};
        platform::ReadIniText(files[f], SettingsSection, key.text, Missing, raw, sizeof raw);
        const bool missing = std::strcmp(raw, Missing) == 0;
        // A whole number without a value keeps the one in force; a decimal reads as 0.
        if (key.format == KeyFormat::Integer && (missing || raw[0] == '\0')) continue;
        source = files[f];
        absent = missing;
        std::memcpy(text, raw, sizeof text);
    }
    log.Begin(DiagLog::NoClock, 0.0).Text("setting ");
    KeyName(log, key);
    log.Text(" = ");
    if (key.format == KeyFormat::Integer) {
        // Pointer-to-member: the same Settings field the key names.
        log.Int(cfg.*key.integer);
    } else {
        log.Fixed(cfg.*key.floating, 6);
    }
    if (source == nullptr) {
        log.Text(" (default)");
    } else {
        log.Text(" (from ").Text(source).Text(")");
    }
    // A decimal key never skips a file, so source ends as the last file read even when that file
    // lacks the key; absent then passes no text to the check.
    const char* value = source == nullptr || absent ? nullptr : text;
    // A decimal key that no file holds keeps its default: nothing was read.
    if (source != nullptr || key.format == KeyFormat::Integer) {
        char said[CheckTextCapacity];
        DescribeCheck(key, CheckKey(key, value, cfg), value, cfg, said, sizeof said);
        if (said[0] != '\0') log.Text(": ").Text(said);
    }
    log.End();
}

}  // namespace

void OpenLogBesideLibrary(DiagLog& log, const char* libraryPath) {
    char path[SettingsPathCapacity];
    if (!PathBesideLibrary(libraryPath, PlatformLibraryExtension, ".log", path, sizeof path)) {
        return;
    }
    log.Open(path);
}

void LogSettingsLoad(DiagLog& log, const Settings& cfg, const char* libraryPath,
                     bool defaultFileRead, const NotificationReport& report) {
    log.Begin(DiagLog::NoClock, 0.0).Text("library ").Text(libraryPath);
    log.Text(" loaded, diagnostics log on").End();

    // At most two files, default then beside, matching KeyLine's last-one-wins order.
    const char* files[2];
    int fileCount = 0;
    const char* defaultPath = cfg.DefaultSettingsPath;
    if (defaultFileRead) {
        ReadFileLine(log, defaultPath);
        files[fileCount++] = defaultPath;
    } else {
        FileLine(log, defaultPath, "not there (looked for in the host's current folder)");
        log.End();
    }

    const char* beside = cfg.CurrentSettingsPath;
    switch (report.beside) {
        case BesideFile::Read:
            ReadFileLine(log, beside);
            files[fileCount++] = beside;
            break;
        // A created file is not added to `files`, so its keys are reported as defaults.
        case BesideFile::Created:
            FileLine(log, beside, "not there, created with the settings below");
            log.End();
            break;
        case BesideFile::NotCreated:
            FileLine(log, beside, "not there, and it could not be created: ");
            Reason(log, report.systemError);
            log.End();
            break;
        case BesideFile::NoLibraryPath:
            log.Begin(DiagLog::NoClock, 0.0).Text("the library's path could not be had: no ");
            log.Text("settings file beside it").End();
            break;
        case BesideFile::NotALibraryName:
            log.Begin(DiagLog::NoClock, 0.0).Text("the library's name does not end in ");
            log.Text(PlatformLibraryExtension.text).Text(": no settings file beside it").End();
            break;
        case BesideFile::Untouched:
            break;
    }

    for (const SettingsKey& key : SettingsKeys) {
        // Text-format keys get no line.
        if (key.format != KeyFormat::Text) KeyLine(log, cfg, key, files, fileCount);
    }
    // Written out once, after every load line.
    log.Flush();
}

void LogSettingsReread(DiagLog& log, const Settings& before, const Settings& after,
                       const NotificationReport& report) {
    // Only a re-read of the beside file is reported; any other outcome writes nothing.
    if (report.beside != BesideFile::Read) return;
    // Built on this thread's stack: the frame's lines are another thread's.
    char line[1024];
    std::size_t n = 0;
    auto put = [&](const char* text) {
        const std::size_t k = std::strlen(text);
        // A text that would not fit whole is dropped. One byte stays free for the line break added
        // at the end.
        if (n + k < sizeof line - 1) {
            std::memcpy(line + n, text, k);
            n += k;
        }
    };
    put("--:--:--.---             settings file re-read on a new host thread, changed:");
    bool changed = false;
    for (const SettingsKey& key : SettingsKeys) {
        const bool differs =
            (key.format == KeyFormat::Integer && before.*key.integer != after.*key.integer) ||
            (key.format == KeyFormat::Floating &&
             std::memcmp(&(before.*key.floating), &(after.*key.floating), sizeof(double)) != 0);
        if (!differs) continue;
        changed = true;
        char name[32];
        std::size_t k = std::strlen(key.text);
        while (k > 0 && key.text[k - 1] == ' ') --k;
        if (k >= sizeof name) k = sizeof name - 1;
        std::memcpy(name, key.text, k);
        name[k] = '\0';
        put(" ");
        put(name);
        put(" =");
        char value[64];
        // to_chars writes no terminator and has one byte of room kept for it. On failure the value
        // becomes empty.
        const auto r = key.format == KeyFormat::Integer
                           ? std::to_chars(value, value + sizeof value - 1, after.*key.integer)
                           : std::to_chars(value, value + sizeof value - 1, after.*key.floating,
                                           std::chars_format::fixed, 6);
        *(r.ec == std::errc() ? r.ptr : value) = '\0';
        put(" ");
        put(value);
        put(";");
    }
    // Nothing changed: no line at all.
    if (!changed) return;
    line[n++] = '\n';
    // Written aside rather than through Begin/End, which build the frame thread's lines.
    log.WriteAside(line, n);
}

}  // namespace ats
