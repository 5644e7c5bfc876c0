// Paths as UTF-8 text: the runner keeps every path it is given as UTF-8 and makes a path of it
// only here, so that files in folders named outside the ANSI code page open on Windows too.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ats {

// The path that the UTF-8 text names (on Windows a wide-character path; elsewhere the same bytes).
inline std::filesystem::path Utf8Path(std::string_view utf8) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// A path as UTF-8 text.
inline std::string PathUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace ats
