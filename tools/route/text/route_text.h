// Route file text: reading the bytes and turning any of the encodings authors use into UTF-8.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace ats::route {

// A route that cannot be read at all; what() reads "file:line: message" or
// "file: message".
class RouteError : public std::runtime_error {
  public:
    RouteError(const std::string& file, int line, const std::string& message);
};

// The whole file, or nothing when it cannot be opened. `path` is UTF-8 on
// every platform.
std::optional<std::string> ReadFileBytes(const std::string& path);

// Whether a file or folder exists at `path` (UTF-8).
bool FileExists(const std::string& path);

// The legacy code page for files that are neither marked nor valid UTF-8:
// a name such as "CP932", "windows-1252", "shift_jis" or "big5", turned into
// the platform's own converter. Throws std::invalid_argument for a name it
// does not know.
struct LegacyEncoding {
    std::string name;       // canonical, e.g. "CP932"
    unsigned codePage = 0;  // the Windows code page number
};
LegacyEncoding FindLegacyEncoding(const std::string& name);

struct DecodedText {
    std::string utf8;
    // Bytes the legacy code page has no character for, each replaced by U+FFFD.
    int replaced = 0;
    bool legacy = false;  // decoded with the legacy code page
};

// A byte-order mark decides (UTF-8, UTF-16 LE or BE); otherwise valid UTF-8
// stays as it is; otherwise the legacy code page converts it. The mark is
// dropped.
DecodedText DecodeText(const std::string& bytes, const LegacyEncoding& legacy);

bool IsValidUtf8(const std::string& bytes);
// The bytes that start no valid UTF-8 sequence (a cut-off sequence counts each of its bytes).
size_t InvalidUtf8Bytes(const std::string& bytes);

// Appends the code point `c` to `out` in UTF-8.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace ats::route
