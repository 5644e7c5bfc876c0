// The runner's default library: looked for beside the runner executable, never at a path fixed
// when the runner was built.
#include "cli/default_library.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include <string>
#include <system_error>

#include "loader/utf8_path.h"

namespace ats::run {

namespace fs = std::filesystem;

namespace {

// The runner's own executable, or empty.
fs::path ThisProgram() {
#ifdef _WIN32
    // The buffer holds 32768 wide characters; a result of n equal to the buffer size means the
    // path was cut short, so it counts as failure like n == 0, and the empty path tells callers
    // the runner's own path cannot be had.
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) return {};
    path.resize(n);
    return fs::path(path);
#else
    // Off Windows the executable is read through the /proc/self/exe link; any error gives the
    // empty path instead of throwing.
    std::error_code ec;
    fs::path path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : path;
#endif
}

#ifdef _WIN32
constexpr const char* LibraryName = "ats.dll";
#else
constexpr const char* LibraryName = "libats.so";
#endif

}  // namespace

DefaultLibrary FindDefaultLibrary() {
    DefaultLibrary library;
    const fs::path program = ThisProgram();
    // With no program path, looked stays empty and found false, so Missing says the runner's own
    // path cannot be had.
    if (program.empty()) return library;
    const fs::path folder = program.parent_path();
    // Two candidates in order, e.g. for /opt/x/bin/ats-run: /opt/x/bin/libats.so, then
    // /opt/x/src/libats.so, the second normalised so no ".." remains.
    library.looked = {folder / LibraryName,
                      (folder.parent_path() / "src" / LibraryName).lexically_normal()};
    // path starts as the first candidate, so it names a place even when nothing is found.
    library.path = PathUtf8(library.looked.front());
    for (const fs::path& candidate : library.looked) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) {
            library.path = PathUtf8(candidate);
            library.found = true;
            break;
        }
    }
    return library;
}

std::string DefaultLibrary::Missing() const {
    std::string places;
    // Candidates are joined with ", ", with no separator before the first.
    for (const fs::path& p : looked) places += (places.empty() ? "" : ", ") + PathUtf8(p);
    if (places.empty()) places = "nothing: the runner's own path cannot be had";
    return "no plug-in library beside the runner (looked for " + places +
           "); name one with --library";
}

}  // namespace ats::run
