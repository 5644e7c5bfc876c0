// The settings the runner gives the plug-in: the author's settings file when there is one, the
// scenario's [settings] over it key by key, and the diagnostics log switch beside the library.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/scenario.h"
#include "settings/settings_file.h"

namespace ats::run {

// The settings the plug-in has after reading a settings file of this text over `base`, read
// key by key as it reads them (a whole number up to its first other character, a decimal only
// when its whole text is one, a missing decimal as 0).
Settings ReadSettingsText(std::string_view fileText, const Settings& base);

// The value text of `key` in a settings file, without the blanks around it; false when the
// file lacks the key.
bool SettingsValueIn(std::string_view fileText, const SettingsKey& key, std::string& value);

// `fileText` with each key named in `keys` set to its value in `s`; every other byte is kept.
std::string WithKeys(std::string fileText, const Settings& s, const std::vector<std::string>& keys);

// The settings file the private copy gets, and what the event log says of it.
struct PluginSettings {
    std::string text;                 // the settings file beside the copy, byte for byte
    std::vector<std::string> notes;   // for the event log's start
    std::filesystem::path authorLog;  // the diagnostics log beside the author's library, or empty
};

// The settings file that lies beside `library` ("ats.ini" beside "ats.dll"), or empty when
// there is none.
std::filesystem::path SettingsBesideLibrary(const std::filesystem::path& library);

// The settings of a run of `scenario` with `library`: from `settingsFile` (the author's, read
// byte for byte) when it is given, else from the settings file beside the library when there is
// one, else the scenario's own settings as today. Sets scenario.settings to what the plug-in will
// read. Throws LibraryError when a given settings file cannot be read.
PluginSettings ComposeSettings(Scenario& scenario, const std::filesystem::path& library,
                               const std::filesystem::path& settingsFile);

}  // namespace ats::run
