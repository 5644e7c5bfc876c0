// Fuzz target: the scenario runner's parser with random scenario text. Text
// that is not a scenario the runner can play must be refused with a
// ScenarioError naming the place; nothing else may escape, crash or trip a
// sanitizer. A scenario that is accepted must parse the same way twice.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scenario/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const ats::run::Scenario first = ats::run::ParseScenarioText(text, "fuzz.toml");
        const ats::run::Scenario second = ats::run::ParseScenarioText(text, "fuzz.toml");
        if (first.beacons.size() != second.beacons.size() ||
            first.actions.size() != second.actions.size() || first.name != second.name) {
            std::abort();
        }
    } catch (const ats::run::ScenarioError&) {
        // Refused, with a message: what a bad file should get.
    }
    return 0;
}
