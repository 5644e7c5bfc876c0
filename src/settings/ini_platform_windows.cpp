// The settings file's platform services on Windows: the system's INI
// services, a wildcard-free existence test and the module's own path.
#include <windows.h>

#include <cstring>

#include "settings/ini_platform.h"

namespace ats::platform {

bool SettingsFileExists(const char* path) {
    // GetFileAttributesA takes the path literally: '*' and '?' are not
    // wildcards, unlike a file search.
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int32_t ReadIniInteger(const char* path, const char* section, const char* key, int32_t fallback) {
    const UINT value = GetPrivateProfileIntA(section, key, fallback, path);
    return static_cast<int32_t>(value);  // modulo 2^32
}

void ReadIniText(const char* path, const char* section, const char* key, const char* fallback,
                 char* out, std::size_t size) {
    const DWORD capacity = size > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(size);
    GetPrivateProfileStringA(section, key, fallback, out, capacity, path);
    out[size - 1] = '\0';
}

bool WriteIniText(const char* path, const char* section, const char* key, const char* value) {
    return WritePrivateProfileStringA(section, key, value, path) != 0;
}

std::size_t LibraryFilePath(char* out, std::size_t size) {
    // The module that holds this function is this library, whatever name
    // the host loaded it under.
    static const char anchor = 0;
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            &anchor, &module)) {
        return 0;
    }
    const DWORD capacity = size > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(size);
    const DWORD n = GetModuleFileNameA(module, out, capacity);
    // A path that filled the whole buffer may have been cut (and may lack
    // its terminator): never use it.
    if (n == 0 || n >= capacity) return 0;
    out[n] = '\0';
    return n;
}

}  // namespace ats::platform
