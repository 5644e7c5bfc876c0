// The runner's load of the plug-in library: the scenario's settings as the settings file beside the
// copy.
#include "play/plugin_host.h"

#include <charconv>
#include <fstream>
#include <iterator>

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

namespace {

// The log file beside the copy: its name with ".log" in place of the ending.
std::filesystem::path LogFileBeside(const std::filesystem::path& copy) {
    std::filesystem::path log = copy;
    return log.replace_extension(".log");
}

loader::LoadOptions HostOptions(const Settings& settings, bool pluginLog) {
    loader::LoadOptions options{.folderPrefix = "ats-run-", .settings = SettingsFileText(settings)};
    if (pluginLog) {
        // Placed before the load, so that the plug-in logs its load too.
        options.prepare = [](const std::filesystem::path& folder) {
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                const std::filesystem::path& p = entry.path();
                if (p.extension() == ".ini" || p.extension() == ".log") continue;
                std::ofstream create(LogFileBeside(p), std::ios::binary);
                if (!create) {
                    throw LibraryError("cannot create the plug-in's log file beside the copy");
                }
            }
        };
    }
    return options;
}

}  // namespace

PluginHost::PluginHost(const std::string& library, const Settings& settings, bool pluginLog)
    : loader::PluginLibrary(library, HostOptions(settings, pluginLog)) {
    if (pluginLog) log_ = LogFileBeside(path());
}

std::vector<std::string> PluginHost::NewLogLines() {
    std::vector<std::string> lines;
    if (log_.empty()) return lines;
    std::ifstream in(log_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(logRead_));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only whole lines; a line still being written waits for the next call.
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') --stop;
        lines.push_back(text.substr(start, stop - start));
    }
    logRead_ += start;
    return lines;
}

}  // namespace ats::run
