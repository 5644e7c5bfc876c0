// `ats-run settings FILE`: what the plug-in will read from a settings file, key by key, with
// each value that reads otherwise than it looks or works against the train's protection
// flagged in the author's words. `inspect` adds the same lines for the settings file that lies
// beside a library.
#pragma once

#include <filesystem>
#include <string>

namespace ats::run {

struct SettingsCheckResult {
    std::string report;  // the lines a person reads, the verdict last
    int flagged = 0;     // values flagged
    bool readable = true;
};

// Checks the settings file at `file` as the plug-in reads it when it lies beside the library.
SettingsCheckResult CheckSettingsFile(const std::filesystem::path& file);

}  // namespace ats::run
