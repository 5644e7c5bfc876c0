// The trace: one CSV row per frame with the handles, the command and every output slot written.
#include <charconv>
#include <sstream>

#include "output/report.h"
#include "record/cab_outputs.h"

namespace ats::run {

namespace {

// to_chars writes no terminator and ignores the locale; 24 bytes hold any int64, which takes at
// most 20 characters.
void AppendInt(std::string& out, int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendFixed(std::string& out, double v, int decimals) {
    char buf[64];
    // Fixed with three decimals, so 12.3456 is written as 12.346.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    out.append(buf, r.ptr);
}

void AppendFloat(std::string& out, float v) {
    char buf[32];
    // Without a format, to_chars gives the shortest text that reads back as the same float.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

TraceWriter::TraceWriter(const Scenario& s, std::ostream& out) : out_(out) {
    // The header and every row walk columns_, so each slot value lands under its own header. The
    // header is written here, before any Row.
    for (size_t i = 0; i < CabOutputCount; ++i) {
        if (SlotEnabled(CabOutputs[i], s.settings)) columns_.push_back(i);
    }
    line_ =
        "time_ms,position_m,speed_kmh,brake_cmd,power_cmd,reverser_cmd,"
        "brake_handle,power_handle,reverser_handle";
    for (size_t i : columns_) {
        line_ += ',';
        line_ += SlotColumn(CabOutputs[i]);
    }
    line_ += '\n';
    out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
}

void TraceWriter::Row(const FrameRecord& f) {
    // One string is reused for every row, and each row goes out in one write.
    line_.clear();
    AppendInt(line_, f.time);
    line_ += ',';
    AppendFixed(line_, f.position, 3);
    line_ += ',';
    AppendFloat(line_, f.speed);
    for (int32_t v :
         {f.command.Brake, f.command.Power, f.command.Reverser, f.brake, f.power, f.reverser}) {
        line_ += ',';
        AppendInt(line_, v);
    }
    for (size_t i : columns_) {
        line_ += ',';
        AppendInt(line_, f.slots[i]);
    }
    line_ += '\n';
    out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
}

// With no frames kept, the result is the header line alone.
std::string TraceCsv(const Scenario& s, const RunResult& r) {
    std::ostringstream out;
    TraceWriter writer(s, out);
    for (const FrameRecord& f : r.frames) writer.Row(f);
    return out.str();
}

}  // namespace ats::run
