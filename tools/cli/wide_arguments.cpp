// The runner's arguments in UTF-8 whatever the system's code page.
#include "cli/wide_arguments.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// shellapi.h after windows.h, which it needs.
#include <shellapi.h>
#endif

namespace ats::run {

#ifdef _WIN32
namespace {

std::string Utf8Of(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The size counts the terminating null, so 1 means an empty argument and 0 a failed
    // conversion; both give an empty text.
    if (size <= 1) return {};
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();  // the terminator
    return out;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // If the wide command line cannot be split, the narrow argv is returned instead, in the ANSI
    // code page.
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(Utf8Of(wide[i]));
    // CommandLineToArgvW returns one block that LocalFree releases, so every argument is copied
    // into `out` first.
    LocalFree(wide);
    return out;
}

void ConsoleSpeaksUtf8() { SetConsoleOutputCP(CP_UTF8); }
#else
std::vector<std::string> Utf8Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void ConsoleSpeaksUtf8() {}
#endif

}  // namespace ats::run
