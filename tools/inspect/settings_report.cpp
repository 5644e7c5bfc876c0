// The settings file checked for a person: every key's value read, its origin, and the flags of
// the settings check.
#include "inspect/settings_report.h"

#include <fstream>
#include <iterator>

#include "loader/utf8_path.h"
#include "play/plugin_host.h"
#include "play/settings_source.h"
#include "settings/settings_check.h"

namespace ats::run {

namespace {

// Pads or cuts the label to exactly 14 characters so every value starts in the same column;
// "verdict" gets seven spaces, and a label longer than 14 loses its end.
std::string Labelled(std::string label, const std::string& text) {
    label.resize(14, ' ');
    return label + text + "\n";
}

// Reads the member the key points to from the settings in force. Integer keys print through
// to_string, and all other keys through FormatFloating. Text keys never reach here because the
// loop below skips them.
std::string ValueRead(const Settings& s, const SettingsKey& key) {
    if (key.format == KeyFormat::Integer) return std::to_string(s.*key.integer);
    char text[FloatingTextCapacity];
    FormatFloating(s.*key.floating, text);
    return text;
}

}  // namespace

SettingsCheckResult CheckSettingsFile(const std::filesystem::path& file) {
    SettingsCheckResult result;
    result.report = Labelled("settings", PathUtf8(file));
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    // Both the stream and the file-type test must pass, so a folder that happens to open is still
    // refused. A filesystem error counts as not a regular file.
    if (!in || !std::filesystem::is_regular_file(file, ec)) {
        result.readable = false;
        result.report += Labelled("verdict", "the file is missing, or cannot be read");
        return result;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Every printed value comes from this parse over default Settings, not from the raw text, so a
    // value that reads otherwise than it looks shows as it is read.
    const Settings inForce = ReadSettingsText(text, Settings{});
    for (const SettingsKey& key : SettingsKeys) {
        if (key.format == KeyFormat::Text) continue;
        std::string value;
        const bool found = SettingsValueIn(text, key, value);
        // A floating key that is present counts as from the file even when its value is empty. An
        // integer key with an empty value counts as the default.
        const bool fromFile = found && (key.format == KeyFormat::Floating || !value.empty());
        // A null raw value tells CheckKey and DescribeCheck that the key is absent from the file.
        const char* raw = found ? value.c_str() : nullptr;
        const KeyCheck check = CheckKey(key, raw, inForce);
        char said[CheckTextCapacity];
        DescribeCheck(key, check, raw, inForce, said, sizeof said);
        char name[32];
        KeyName(key, name, sizeof name);
        const char* origin = fromFile                            ? " (from the file)"
                             : key.format == KeyFormat::Floating ? " (missing from the file)"
                                                                 : " (default)";
        std::string line = ValueRead(inForce, key) + origin;
        if (said[0] != '\0') line += std::string(": ") + said;
        result.report += Labelled(name, line);
        // The verdict below counts these flags, and it says "value" for one and "values"
        // otherwise.
        if (check.flagged()) ++result.flagged;
    }
    result.report += Labelled(
        "verdict", result.flagged == 0
                       ? "every value reads as it is written, and none works against the protection"
                       : std::to_string(result.flagged) +
                             (result.flagged == 1 ? " value" : " values") +
                             " flagged: the train will run as the lines above say");
    return result;
}

}  // namespace ats::run
