// The diagnostics log's file services on Windows, through the wide-character
// services so that any folder name works.
#include <windows.h>

#include <cstring>

#include "log/log_file.h"
#include "settings/wide_text_windows.h"

namespace ats::platform {

intptr_t OpenLogFile(const char* path) {
    wchar_t wide[WideCapacity];
    if (!PathToWide(path, wide, WideCapacity)) return -1;
    // OPEN_EXISTING: the file's presence is the switch. Appending only, and
    // others may read or delete it meanwhile.
    HANDLE file =
        CreateFileW(wide, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return -1;
    }
    return reinterpret_cast<intptr_t>(file);
}

bool AppendLogFile(intptr_t file, const char* data, std::size_t size) {
    HANDLE handle = reinterpret_cast<HANDLE>(file);
    while (size > 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

void CloseLogFile(intptr_t file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }

uint64_t LogFileSize(intptr_t file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(reinterpret_cast<HANDLE>(file), &size) || size.QuadPart < 0) return 0;
    return static_cast<uint64_t>(size.QuadPart);
}

int ReadableError(const char* path) {
    wchar_t wide[WideCapacity];
    if (!PathToWide(path, wide, WideCapacity)) return ERROR_INVALID_NAME;
    HANDLE file = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    CloseHandle(file);
    return 0;
}

void SystemErrorText(int code, char* out, std::size_t size) {
    if (size == 0) return;
    out[0] = '\0';
    wchar_t text[512];
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(code), 0, text, 512, nullptr);
    if (n == 0) return;
    // The system's text ends in a line break; the log line goes on.
    DWORD end = n;
    while (end > 0 && (text[end - 1] == L'\r' || text[end - 1] == L'\n' || text[end - 1] == L' ')) {
        --end;
    }
    text[end] = L'\0';
    PathFromWide(text, out, CapacityOf(size));
}

}  // namespace ats::platform
