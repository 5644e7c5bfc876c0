// The cab outputs as the runner reports them.
#include "record/cab_outputs.h"

namespace ats::run {

bool SlotEnabled(const CabOutput& slot, const Settings& s) {
    // Enabled or not depends only on the slot's function, as FunctionEnabled decides it for these
    // settings.
    return FunctionEnabled(s, slot.function);
}

std::string SlotColumn(const CabOutput& slot) {
    // The column starts with 'p' for a panel slot or 's' for a sound slot, then the slot number
    // and '_'. In the name, A–Z is lowercased, a–z and digits are kept, and any other character
    // becomes '_'; a name "In Service" in panel slot 11 traces to "p11_in_service".
    std::string column(1, slot.panel ? 'p' : 's');
    column += std::to_string(slot.slot);
    column += '_';
    for (const char* c = slot.name; *c != '\0'; ++c) {
        const bool alnum = (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9');
        const bool upper = *c >= 'A' && *c <= 'Z';
        column += upper ? static_cast<char>(*c - 'A' + 'a') : alnum ? *c : '_';
    }
    return column;
}

bool SlotLogged(const CabOutput& slot) {
    // Bars are never logged. Every other panel slot is logged, and so is every sound slot except
    // the two chime tones.
    if (slot.kind == OutputKind::Bar) return false;
    return slot.panel ||
           (slot.slot != SoundSlot::SnChimeLowTone && slot.slot != SoundSlot::SnChimeHighTone);
}

}  // namespace ats::run
