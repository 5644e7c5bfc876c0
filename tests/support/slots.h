// Panel and sound arrays for tests, filled with a sentinel so that a test sees which slots a frame
// wrote.
#pragma once

#include <array>
#include <cstdint>
#include <set>

#include "abi/cab_layout.h"

namespace ats::test {

// Larger than the plug-in may use. The panel slots the plug-in reads start
// at 0, the host's idle value: a non-zero slot 53 would shut the Ps and Sn
// functions down every frame.
struct Slots {
    static constexpr int32_t Sentinel = 0x5A5A5A5A;
    std::array<int32_t, 64> panel;
    std::array<int32_t, 32> sound;

    Slots() { Reset(); }

    void Reset() {
        panel.fill(Sentinel);
        sound.fill(Sentinel);
        for (int slot : PanelInputSlots) panel[slot] = 0;
    }

    // The slots no longer holding the sentinel, the panel inputs aside.
    std::set<int> WrittenPanel() const {
        std::set<int> written = Written(panel);
        for (int slot : PanelInputSlots) written.erase(slot);
        return written;
    }
    std::set<int> WrittenSound() const { return Written(sound); }

  private:
    template <typename Array>
    static std::set<int> Written(const Array& slots) {
        std::set<int> written;
        for (int i = 0; i < static_cast<int>(slots.size()); ++i) {
            if (slots[i] != Sentinel) written.insert(i);
        }
        return written;
    }
};

}  // namespace ats::test
