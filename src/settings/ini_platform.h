// The platform services the settings file needs, behind one interface. The
// build picks one implementation: on Windows the system's own INI services,
// elsewhere our reader and writer of the same format (ini_format.h).
//
// Every function takes NUL-terminated narrow-character texts (a path is
// UTF-8 on Windows, where the services are reached through their
// wide-character forms), never throws
// and reports failure only through its result.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ats::platform {

// True when `path` names an existing regular file. Folders and other kinds
// of file do not count, and no character of the path is a wildcard.
bool SettingsFileExists(const char* path);

// The integer under `key` in `section`, or `fallback` when the file, the
// section or the key is missing or the value is empty.
int32_t ReadIniInteger(const char* path, const char* section, const char* key, int32_t fallback);

// Copies the text under `key` in `section` into `out` (cut to `size` - 1
// bytes, NUL-terminated; `size` is at least 1), or `fallback` when the file,
// the section or the key is missing. An empty value gives "".
void ReadIniText(const char* path, const char* section, const char* key, const char* fallback,
                 char* out, std::size_t size);

// Writes `value` under `key` in `section`, creating the file and the section
// when they are missing. Returns false when nothing could be written.
bool WriteIniText(const char* path, const char* section, const char* key, const char* value);

// The full path of the file this library was loaded from, NUL-terminated in
// `out`. Returns its length, or 0 when it cannot be had or does not fit in
// `size` bytes: a cut path is never returned.
std::size_t LibraryFilePath(char* out, std::size_t size);

// The system's code for the reason of the latest failure of a function
// above (errno, or GetLastError() on Windows).
int LastSystemError();

}  // namespace ats::platform
