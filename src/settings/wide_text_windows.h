// Texts for the wide-character services of Windows. Inside the plug-in a
// path is UTF-8, so that a folder name outside the ANSI code page survives;
// INI sections, keys and values travel in the ANSI code page, converted just
// as the ANSI services convert them, so the file's bytes stay the same.
#pragma once

#include <windows.h>

#include <cstddef>

namespace ats::platform {

// Longest path or INI text converted, terminator included.
inline constexpr int WideCapacity = 4096;

inline int CapacityOf(std::size_t size) {
    return size > static_cast<std::size_t>(WideCapacity) ? WideCapacity : static_cast<int>(size);
}

// UTF-8 path to UTF-16; false when it is not valid UTF-8 or does not fit.
inline bool PathToWide(const char* path, wchar_t* out, int capacity) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, out, capacity) > 0;
}

// UTF-16 path to UTF-8; false when it does not fit or holds a lone surrogate.
inline bool PathFromWide(const wchar_t* path, char* out, int capacity) {
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, -1, out, capacity, nullptr,
                               nullptr) > 0;
}

// ANSI code page text to UTF-16, as the ANSI services take their texts.
inline bool TextToWide(const char* text, wchar_t* out, int capacity) {
    return MultiByteToWideChar(CP_ACP, 0, text, -1, out, capacity) > 0;
}

// UTF-16 text back to the ANSI code page, cut to fit and always terminated.
inline void TextFromWide(const wchar_t* text, char* out, int capacity) {
    if (capacity <= 0) return;
    const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, out, capacity, nullptr, nullptr);
    if (n == 0) out[capacity - 1] = '\0';
}

}  // namespace ats::platform
