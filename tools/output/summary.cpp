// The summary: the end, the standstills, each intervention with its cause, the warning lamps.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "output/report.h"
#include "output/text_format.h"
#include "record/cab_outputs.h"

namespace ats::run {

namespace {

// Speed is printed as its magnitude, so a train moving backwards shows a positive km/h; the
// position is given to 0.1 m.
std::string Where(const Moment& f) {
    return FormatClock(f.time) + " at " + Fixed(f.position, 1) + " m, " +
           Fixed(std::fabs(f.speed), 1) + " km/h";
}

std::string Interventions(const RunResult& r) {
    // Interventions are numbered from 1, in the order of r.interventions.
    std::string out = "  interventions: " + std::to_string(r.interventions.size()) + "\n";
    int n = 0;
    for (const Intervention& iv : r.interventions) {
        out += "    " + std::to_string(++n) + ". " + iv.cause + "\n";
        out += "       brake from " + Where(iv.startAt) + "\n";
        // A negative stopFrame means the train did not stop while the brake was applied, and then
        // no stop line is printed.
        if (iv.stopFrame >= 0) out += "       stopped " + Where(iv.stopAt) + "\n";
        // `end` at or past frameCount means no release within the run, the same case the report
        // page clamps to frameCount.
        if (iv.end < r.frameCount) {
            out += "       released " + Where(iv.endAt) + "\n";
        } else {
            out += "       still applied at the end\n";
        }
    }
    return out;
}

// How often each warning lamp came on, a blinking spell counting once. The
// lamps that show the functions in service are no warnings.
std::string WarningLamps(const Scenario& s, const RunResult& r) {
    std::string lamps;
    for (size_t output = 0; output < CabOutputCount; ++output) {
        const CabOutput& slot = CabOutputs[output];
        // Only lamps count, and only those the settings enable. They are listed in CabOutputs
        // order as "name 2x", or as "none" when no lamp came on.
        if (slot.kind != OutputKind::Lamp || !SlotEnabled(slot, s.settings)) continue;
        if (slot.slot == PanelSlot::PsInServiceLamp || slot.slot == PanelSlot::PsPoweredLamp ||
            slot.slot == PanelSlot::SnNormalLamp) {
            continue;
        }
        // Each entry of r.lampsLit for this output counts as one time lit.
        const auto count = std::count_if(r.lampsLit.begin(), r.lampsLit.end(),
                                         [&](const LampLit& l) { return l.output == output; });
        if (count > 0) {
            lamps += std::string(lamps.empty() ? "" : ", ") + slot.name + " " +
                     std::to_string(count) + "x";
        }
    }
    return "  warning lamps lit: " + (lamps.empty() ? std::string("none") : lamps) + "\n";
}

}  // namespace

std::string Summary(const Scenario& s, const RunResult& r) {
    std::string out = "Summary\n";
    const Moment last = MomentOf(r.last);
    // With an empty name, the scenario's file is shown instead.
    out += "  scenario: " + (s.name.empty() ? s.file : s.name) + "\n";
    // A longer line is cut to fit the 160-byte buffer.
    char buf[160];
    std::snprintf(buf, sizeof buf, "  frames: %zu of %.3f ms; plug-in interface version 0x%X\n",
                  r.frameCount, s.run.frameMs, static_cast<unsigned>(r.pluginVersion));
    out += buf;
    out += "  end: " + r.endReason + ", " + Where(last) + "\n";
    out += "  standstills: " + std::to_string(r.stops.size()) + "\n";
    for (const Moment& at : r.stopsAt) out += "    stopped " + Where(at) + "\n";
    out += Interventions(r);
    out += WarningLamps(s, r);
    return out;
}

}  // namespace ats::run
