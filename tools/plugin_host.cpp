// The runner's load of the plug-in library: the scenario's settings as the settings file beside the
// copy.
#include "plugin_host.h"

#include <charconv>

#include "settings/settings_file.h"

namespace ats::run {

namespace {

// Shortest text that reads back as the same double.
std::string DoubleText(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

std::string SettingsFileText(const Settings& s) {
    std::string text = std::string("[") + SettingsSection + "]\r\n";
    for (const SettingsKey& key : SettingsKeys) {
        if (key.format == KeyFormat::Integer) {
            text += std::string(key.text) + "=" + std::to_string(s.*key.integer) + "\r\n";
        } else if (key.format == KeyFormat::Floating) {
            text += std::string(key.text) + "=" + DoubleText(s.*key.floating) + "\r\n";
        }
    }
    return text;
}

PluginHost::PluginHost(const std::string& library, const Settings& settings)
    : loader::PluginLibrary(library,
                            {.folderPrefix = "ats-run-", .settings = SettingsFileText(settings)}) {}

}  // namespace ats::run
