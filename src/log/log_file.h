// The diagnostics log's file services: open an existing file for appending,
// append, close, and the system's words for an error code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ats::platform {

// The file at `path` (UTF-8 on Windows) opened for appending, or -1 when it
// does not exist, is not a regular file or cannot be written. Never creates
// a file.
intptr_t OpenLogFile(const char* path);

// Appends all of `data`; false when the system refused.
bool AppendLogFile(intptr_t file, const char* data, std::size_t size);

void CloseLogFile(intptr_t file);

// The size of an open file in bytes.
uint64_t LogFileSize(intptr_t file);

// 0 when the file at `path` can be opened for reading, else the system's
// error code (errno, or GetLastError() on Windows).
int ReadableError(const char* path);

// The system's text for an error code, NUL-terminated in `out`.
void SystemErrorText(int code, char* out, std::size_t size);

}  // namespace ats::platform
