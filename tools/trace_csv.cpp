// The trace: one CSV row per frame with the handles, the command and every output slot written.
#include <charconv>

#include "cab_outputs.h"
#include "report.h"

namespace ats::run {

namespace {

void AppendInt(std::string& out, int64_t v) {
    char buf[24];
    // to_chars writes no terminator; r.ptr marks the end of the digits, so only those are
    // appended, and 24 chars hold any int64 with its sign.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendFixed(std::string& out, double v, int decimals) {
    char buf[64];
    // Fixed notation with a set number of decimals: 12.5 with 3 gives "12.500".
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    out.append(buf, r.ptr);
}

void AppendFloat(std::string& out, float v) {
    char buf[32];
    // With no format given, to_chars writes the shortest text that reads back as the same float.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

std::string TraceCsv(const Scenario& s, const RunResult& r) {
    // Only slots whose function the settings enable get a column, so the header and every row use
    // this same list.
    std::vector<size_t> columns;
    for (size_t i = 0; i < CabOutputCount; ++i) {
        if (SlotEnabled(CabOutputs[i], s.settings)) columns.push_back(i);
    }
    std::string out;
    // A size guess of 48 bytes per frame plus 4 per slot column; longer rows only make the string
    // grow.
    out.reserve(r.frames.size() * (48 + columns.size() * 4));
    out +=
        "time_ms,position_m,speed_kmh,brake_cmd,power_cmd,reverser_cmd,"
        "brake_handle,power_handle,reverser_handle";
    for (size_t i : columns) {
        out += ',';
        out += SlotColumn(CabOutputs[i]);
    }
    out += '\n';
    for (const FrameRecord& f : r.frames) {
        AppendInt(out, f.time);
        out += ',';
        AppendFixed(out, f.position, 3);
        out += ',';
        AppendFloat(out, f.speed);
        // Same order as the header: the plug-in's command first, then the driver's handles.
        for (int32_t v :
             {f.command.Brake, f.command.Power, f.command.Reverser, f.brake, f.power, f.reverser}) {
            out += ',';
            AppendInt(out, v);
        }
        for (size_t i : columns) {
            out += ',';
            // i indexes both CabOutputs and the frame's slot values.
            AppendInt(out, f.slots[i]);
        }
        out += '\n';
    }
    return out;
}

}  // namespace ats::run
