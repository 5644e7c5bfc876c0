// The runner's settings for the plug-in: the author's file read as the plug-in reads it, the
// scenario's keys written over it.
#include "play/settings_source.h"

#include <fstream>
#include <iterator>

#include "loader/utf8_path.h"
#include "play/plugin_host.h"
#include "settings/ini_format.h"

namespace ats::run {

namespace fs = std::filesystem;

namespace {

// The key's text with trailing blanks cut, which is the form compared with the names the scenario
// gives; a text of blanks only becomes empty, since npos + 1 wraps to 0.
std::string Name(const SettingsKey& key) {
    std::string name = key.text;
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

// Reads in binary mode, so the bytes handed on are exactly the file's with no newline translation;
// a file that cannot be opened throws LibraryError naming it.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw LibraryError("cannot read the settings file '" + PathUtf8(path) + "'");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// The buffer holds ValueCap characters plus one more, and its whole size is passed as the bound; a
// found value is copied out as a C string.
bool SettingsValueIn(std::string_view fileText, const SettingsKey& key, std::string& value) {
    char text[ini::Lookup::ValueCap + 1];
    if (!ini::LookupInText(fileText, SettingsSection, key.text, text, sizeof text)) return false;
    value = text;
    return true;
}

// Each key writes its field through the key's member pointer into a copy of base, so a field the
// key leaves alone keeps base's value.
Settings ReadSettingsText(std::string_view fileText, const Settings& base) {
    Settings s = base;
    for (const SettingsKey& key : SettingsKeys) {
        std::string value;
        const bool found = SettingsValueIn(fileText, key, value);
        // An integer key changes its field only when the file has a non-empty value; a decimal key
        // is always assigned, from an empty value when the file lacks it.
        if (key.format == KeyFormat::Integer && found && !value.empty()) {
            s.*key.integer = ini::ParseInteger(value);
        } else if (key.format == KeyFormat::Floating) {
            // The plug-in reads a decimal value into 256 bytes.
            if (value.size() > 255) value.resize(255);
            s.*key.floating = ParseFloating(value.c_str());
        }
    }
    return s;
}

// Names match keys without regard to case; a name that matches no key writes nothing.
std::string WithKeys(std::string fileText, const Settings& s,
                     const std::vector<std::string>& keys) {
    for (const SettingsKey& key : SettingsKeys) {
        for (const std::string& name : keys) {
            if (ini::EqualsNoCase(name, Name(key))) {
                ini::ApplyWrite(fileText, SettingsSection, key.text, SettingsValueText(s, key));
            }
        }
    }
    return fileText;
}

fs::path SettingsBesideLibrary(const fs::path& library) {
    const fs::path beside = loader::SettingsFileBeside(library);
    // The error_code overload keeps a failing check from throwing; an error counts as no file.
    std::error_code ec;
    return fs::is_regular_file(beside, ec) ? beside : fs::path();
}

PluginSettings ComposeSettings(Scenario& scenario, const fs::path& library,
                               const fs::path& settingsFile) {
    PluginSettings out;
    std::error_code ec;
    fs::path log = library;
    log.replace_extension(".log");
    // The log path is the library's path with its extension replaced: dir/ats.dll gives
    // dir/ats.log.
    if (fs::is_regular_file(log, ec)) {
        out.authorLog = log;
        out.notes.push_back("settings: the diagnostics log " + PathUtf8(log) +
                            " lies beside the library: the plug-in logs, and its lines are "
                            "appended there");
    }
    const fs::path file = settingsFile.empty() ? SettingsBesideLibrary(library) : settingsFile;
    // With no file given and none beside the library, the text comes from the scenario's settings
    // alone, and scenario.settings is left unchanged.
    if (file.empty()) {
        out.text = SettingsFileText(scenario.settings);
        return out;
    }
    const std::string authors = ReadBytes(file);
    out.notes.push_back("settings: " + PathUtf8(file) + ", read as the plug-in reads it");
    const Settings fromFile = ReadSettingsText(authors, Settings{});
    for (const SettingsKey& key : SettingsKeys) {
        for (const std::string& name : scenario.settingsGiven) {
            if (name != Name(key)) continue;
            std::string was;
            // One note for each given key, saying what the scenario's value replaces: the file's
            // own text, or 0 for a missing decimal, or, for a missing whole number, the default
            // read over Settings{}.
            out.notes.push_back("settings: the scenario's " + name + " = " +
                                SettingsValueText(scenario.settings, key) + " in place of " +
                                (SettingsValueIn(authors, key, was) ? "the file's " + was
                                 : key.format == KeyFormat::Floating
                                     ? "0 (the file lacks the key, and a missing decimal "
                                       "reads as 0)"
                                     : "the default " + SettingsValueText(fromFile, key) +
                                           " (the file lacks the key)"));
        }
    }
    out.text = WithKeys(authors, scenario.settings, scenario.settingsGiven);
    // Re-reading the composed text makes scenario.settings what the plug-in will see, including
    // the file's values for keys the scenario did not give.
    scenario.settings = ReadSettingsText(out.text, Settings{});
    return out;
}

}  // namespace ats::run
