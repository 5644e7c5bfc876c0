// The plug-in library as the runner loads it: a private copy with the scenario's settings written
// beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "loader/plugin_loader.h"
#include "settings/settings.h"

namespace ats::run {

using LibraryError = loader::LoadError;

// The settings file text for `s`: section [DATA], every key the plug-in reads
// with its padded key text, key=value, CRLF line ends; floating values in the
// shortest text that reads back as the same number.
std::string SettingsFileText(const Settings& s);

// A fresh load of the library with its own global state, from a private
// folder ("ats-run-...") that goes with it. With `pluginLog` an empty
// "<name>.log" is placed beside the copy too, which switches the plug-in's
// diagnostics log on. Throws LibraryError.
class PluginHost : public loader::PluginLibrary {
  public:
    PluginHost(const std::string& library, const Settings& settings, bool pluginLog = false);

    // The whole lines the plug-in has added to its log since the last call,
    // without their line ends; none when the log is off.
    std::vector<std::string> NewLogLines();

  private:
    std::filesystem::path log_;  // empty: no plug-in log
    std::uintmax_t logRead_ = 0;
};

}  // namespace ats::run
