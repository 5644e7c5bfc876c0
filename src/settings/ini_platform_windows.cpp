// The settings file's platform services on Windows: the system's INI
// services, a wildcard-free existence test and the module's own path, all
// through the wide-character services so that any folder name works.
#include <windows.h>

#include <cstring>

#include "settings/ini_platform.h"
#include "settings/wide_text_windows.h"

namespace ats::platform {

namespace {

// A key's section and name in UTF-16, as the ANSI services would pass them.
struct WideKey {
    wchar_t section[64];
    wchar_t key[64];
    bool ok;
    WideKey(const char* sectionText, const char* keyText)
        : ok(TextToWide(sectionText, section, 64) && TextToWide(keyText, key, 64)) {}
};

}  // namespace

bool SettingsFileExists(const char* path) {
    wchar_t wide[WideCapacity];
    if (!PathToWide(path, wide, WideCapacity)) return false;
    // GetFileAttributesW takes the path literally: '*' and '?' are not
    // wildcards, unlike a file search.
    const DWORD attributes = GetFileAttributesW(wide);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int32_t ReadIniInteger(const char* path, const char* section, const char* key, int32_t fallback) {
    wchar_t wide[WideCapacity];
    const WideKey k(section, key);
    if (!PathToWide(path, wide, WideCapacity) || !k.ok) return fallback;
    const UINT value = GetPrivateProfileIntW(k.section, k.key, fallback, wide);
    return static_cast<int32_t>(value);  // modulo 2^32
}

void ReadIniText(const char* path, const char* section, const char* key, const char* fallback,
                 char* out, std::size_t size) {
    wchar_t wide[WideCapacity];
    wchar_t wideFallback[WideCapacity];
    wchar_t value[WideCapacity];
    const WideKey k(section, key);
    const int capacity = CapacityOf(size);
    if (!PathToWide(path, wide, WideCapacity) || !k.ok ||
        !TextToWide(fallback, wideFallback, WideCapacity)) {
        const std::size_t n = std::strlen(fallback) < size ? std::strlen(fallback) : size - 1;
        std::memmove(out, fallback, n);
        out[n] = '\0';
        return;
    }
    // The value read in as many characters as the caller has bytes, then
    // converted back: what GetPrivateProfileStringA hands back.
    GetPrivateProfileStringW(k.section, k.key, wideFallback, value, static_cast<DWORD>(capacity),
                             wide);
    value[capacity - 1] = L'\0';
    TextFromWide(value, out, capacity);
    out[size - 1] = '\0';
}

bool WriteIniText(const char* path, const char* section, const char* key, const char* value) {
    wchar_t wide[WideCapacity];
    wchar_t wideValue[WideCapacity];
    const WideKey k(section, key);
    if (!PathToWide(path, wide, WideCapacity) || !k.ok ||
        !TextToWide(value, wideValue, WideCapacity)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return WritePrivateProfileStringW(k.section, k.key, wideValue, wide) != 0;
}

std::size_t LibraryFilePath(char* out, std::size_t size) {
    // The module that holds this function is this library, whatever name
    // the host loaded it under.
    static const char anchor = 0;
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&anchor), &module)) {
        return 0;
    }
    wchar_t wide[WideCapacity];
    const DWORD n = GetModuleFileNameW(module, wide, WideCapacity);
    // A path that filled the whole buffer may have been cut (and may lack
    // its terminator): never use it.
    if (n == 0 || n >= static_cast<DWORD>(WideCapacity)) return 0;
    wide[n] = L'\0';
    if (!PathFromWide(wide, out, CapacityOf(size))) return 0;
    return std::strlen(out);
}

int LastSystemError() { return static_cast<int>(GetLastError()); }

}  // namespace ats::platform
