// The report page of a run: its frames kept compactly, its data block, and the page around it.
#include "output/report_html.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "output/lamp_strips.h"
#include "output/report.h"
#include "output/text_format.h"
#include "record/cab_outputs.h"

namespace ats::run {

// The page's inlined files, generated at build time from the installed
// charting package and from output/page/.
namespace page {
// Each is read as a NUL-terminated string, so its text ends at the first zero byte; the CSS and
// scripts go into the page unchanged, and only the licence passes through HtmlText.
extern const char UplotJs[];
extern const char UplotCss[];
extern const char UplotLicence[];
extern const char ReportJs[];
extern const char ReportCss[];
}  // namespace page

namespace {

constexpr const char* DataTagOpen = "<script type=\"application/json\" id=\"ats-data\">";
constexpr const char* DataTagClose = "</script>";

// Clamp of Quantize: differences of two values fit in 32 bits.
constexpr double QuantizeLimit = 1e9;

// Standard base64 with '=' padding: each group of up to three bytes becomes four digits, and the
// reserve is the exact output length. For the single byte 0x4D, v is 0x4D0000, the digits are 19
// ('T') and 16 ('Q'), then two '=', giving "TQ==".
std::string Base64(const std::vector<uint8_t>& bytes) {
    static constexpr char Digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t v = uint32_t{bytes[i]} << 16;
        if (n > 1) v |= uint32_t{bytes[i + 1]} << 8;
        if (n > 2) v |= bytes[i + 2];
        for (size_t k = 0; k < 4; ++k) {
            out += k <= n ? Digits[(v >> (18 - 6 * k)) & 63u] : '=';
        }
    }
    return out;
}

// Each value as `width` bytes, little-endian, two's complement.
std::vector<uint8_t> Bytes(const std::vector<int64_t>& values, size_t width) {
    std::vector<uint8_t> out;
    out.reserve(values.size() * width);
    for (int64_t v : values) {
        const uint64_t u = static_cast<uint64_t>(v);
        for (size_t b = 0; b < width; ++b) out.push_back(static_cast<uint8_t>(u >> (8 * b)));
    }
    return out;
}

// Driver and KeyDown events share the name "driver"; a value outside the listed kinds falls
// through to "other".
const char* KindName(EventKind kind) {
    switch (kind) {
        case EventKind::Start:
            return "start";
        case EventKind::Beacon:
            return "beacon";
        case EventKind::Route:
            return "route";
        case EventKind::Input:
            return "input";
        case EventKind::Driver:
        case EventKind::KeyDown:
            return "driver";
        case EventKind::Command:
            return "command";
        case EventKind::Lamp:
            return "lamp";
        case EventKind::Sound:
            return "sound";
        case EventKind::Stop:
            return "stop";
        case EventKind::End:
            return "end";
        case EventKind::Plugin:
            return "plugin";
    }
    return "other";
}

// A list as a JSON array, one item a line.
std::string Array(const std::vector<std::string>& items) {
    // Items are already JSON text and go in unchanged, two spaces in; an empty list is the bare
    // "[]".
    if (items.empty()) return "[]";
    std::string out = "[\n";
    for (size_t i = 0; i < items.size(); ++i) {
        out += "  " + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
    }
    return out + "]";
}

std::string Marks(const std::vector<RouteMark>& marks) {
    std::vector<std::string> items;
    for (const RouteMark& m : marks) {
        items.push_back("{\"x\":" + JsonNumber(m.position, 3) + ",\"label\":" + JsonText(m.label) +
                        ",\"speed\":" + JsonNumber(m.speed, 1) + "}");
    }
    return Array(items);
}

std::string Positions(const std::vector<double>& positions) {
    std::vector<std::string> items;
    for (double x : positions) items.push_back(JsonNumber(x, 3));
    return Array(items);
}

// Every lamp and sound the settings have the plug-in write: its bit in the
// `lit` column, and its strip's colour where it has one.
std::string Outputs(const Scenario& s) {
    std::vector<std::string> items;
    for (size_t i = 0; i < CabOutputCount; ++i) {
        const CabOutput& slot = CabOutputs[i];
        // Bars are left out, as are the slots the settings disable.
        if (slot.kind == OutputKind::Bar || !SlotEnabled(slot, s.settings)) continue;
        std::string color = "null";
        // When several strips name the same slot, the last one's colour stays; with none, the
        // strip is null.
        for (const LampStrip& strip : Strips) {
            if (strip.slot == i) color = JsonText(strip.color);
        }
        // `bit` is the index i itself, the same bit ReportRecorder::Frame sets in `lit`; a slot
        // not on the panel is flagged as a sound.
        items.push_back("{\"name\":" + JsonText(slot.name) + ",\"bit\":" + std::to_string(i) +
                        ",\"sound\":" + (slot.panel ? "false" : "true") + ",\"strip\":" + color +
                        "}");
    }
    return Array(items);
}

std::string Interventions(const RunResult& r) {
    std::vector<std::string> items;
    for (const Intervention& iv : r.interventions) {
        // An intervention still applied at the end has `end` at or past frameCount and is cut to
        // frameCount, the same test Summary uses to print "still applied at the end".
        items.push_back("{\"from\":" + std::to_string(iv.start) +
                        ",\"to\":" + std::to_string(std::min(iv.end, r.frameCount)) +
                        ",\"low\":" + JsonNumber(iv.lowPosition, 3) + ",\"high\":" +
                        JsonNumber(iv.highPosition, 3) + ",\"cause\":" + JsonText(iv.cause) + "}");
    }
    return Array(items);
}

std::string Events(const RunResult& r) {
    std::vector<std::string> items;
    for (const Event& e : r.events) {
        // `line` is the text EventLine gives the event log, so the page and the log agree.
        items.push_back("{\"frame\":" + std::to_string(e.frame) + ",\"kind\":\"" +
                        KindName(e.kind) + "\",\"line\":" + JsonText(EventLine(e)) + "}");
    }
    return Array(items);
}

std::string Beacons(const RunResult& r) {
    std::vector<std::string> items;
    for (const BeaconMark& b : r.beacons) {
        items.push_back("{\"x\":" + JsonNumber(b.position, 3) +
                        ",\"label\":" + JsonText(BeaconLabel(b)) + "}");
    }
    return Array(items);
}

// Text as HTML character data.
std::string HtmlText(const char* text) {
    std::string out;
    for (const char* c = text; *c != '\0'; ++c) {
        out += *c == '<'   ? std::string("&lt;")
               : *c == '&' ? std::string("&amp;")
                           : std::string(1, *c);
    }
    return out;
}

}  // namespace

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (u < 0x20 || c == '<') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string JsonNumber(double v, int decimals) {
    if (!std::isfinite(v)) return "null";
    // Fixed rounds first, so -0.0004 with 3 decimals gives "-0.000". That text holds only '-', '0'
    // and '.', and is written as "0.000".
    std::string text = Fixed(v, decimals);
    // "-0.000" and "0.000" alike.
    if (text.find_first_not_of("-0.") == std::string::npos) return Fixed(0.0, decimals);
    return text;
}

int64_t Quantize(double v, double unit) {
    // NaN, infinities and a unit that is zero, negative or NaN all give 0. Otherwise v/unit is
    // clamped to ±1e9 and rounded half away from zero, so 12.3456 in units of 0.001 gives 12346.
    // Any two clamped values then differ by at most 2e9, below INT32_MAX.
    if (!std::isfinite(v) || !(unit > 0.0)) return 0;
    return std::llround(std::clamp(v / unit, -QuantizeLimit, QuantizeLimit));
}

std::string DeltaColumn(const std::vector<int64_t>& values, double unit) {
    std::vector<int64_t> deltas;
    // low and high start at 0, so an empty or one-value column has no deltas and takes the i8
    // type; an empty column's first value is written as 0.
    int64_t low = 0, high = 0;
    for (size_t i = 1; i < values.size(); ++i) {
        deltas.push_back(values[i] - values[i - 1]);
        low = std::min(low, deltas.back());
        high = std::max(high, deltas.back());
    }
    // fits(127) accepts -128..127, the full signed range of that width. For values {1000, 1005,
    // 1250} the deltas are 5 and 245; 245 exceeds 127, so the column is i16 with first 1000.
    const auto fits = [&](int64_t limit) { return low >= -limit - 1 && high <= limit; };
    const size_t width = fits(INT8_MAX) ? 1 : fits(INT16_MAX) ? 2 : 4;
    const char* type = width == 1 ? "i8" : width == 2 ? "i16" : "i32";
    return "{\"unit\":" + JsonNumber(unit, 3) +
           ",\"first\":" + std::to_string(values.empty() ? 0 : values.front()) + ",\"type\":\"" +
           type + "\",\"deltas\":\"" + Base64(Bytes(deltas, width)) + "\"}";
}

// Frame 0 is always recorded. For {0, 0, 3, 3, 3, 0}, `at` is {0, 2, 5} and `values` is {0, 3, 0};
// both are written as 4-byte integers.
std::string StepsColumn(const std::vector<int64_t>& values) {
    std::vector<int64_t> at, changed;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i == 0 || values[i] != values[i - 1]) {
            at.push_back(static_cast<int64_t>(i));
            changed.push_back(values[i]);
        }
    }
    return "{\"at\":\"" + Base64(Bytes(at, 4)) + "\",\"values\":\"" + Base64(Bytes(changed, 4)) +
           "\"}";
}

void ReportRecorder::Frame(const FrameRecord& f, double permitted) {
    // Each vector gets exactly one entry per frame, so all columns share frames() as their length,
    // which RunPageData writes as frameCount.
    time_.push_back(f.time);
    // Millimetres here and hundredths of km/h below. RunPageData passes these same units to
    // DeltaColumn, so the two must change together.
    position_.push_back(Quantize(f.position, 0.001));
    speed_.push_back(Quantize(static_cast<double>(f.speed), 0.01));
    // A negative `permitted` is kept as -1. Any shown value quantizes to 0 or more, so 45.0 km/h
    // becomes 4500 and never collides with -1.
    permitted_.push_back(permitted >= 0.0 ? Quantize(permitted, 0.01) : -1);
    brakeCommand_.push_back(f.command.Brake);
    powerCommand_.push_back(f.command.Power);
    reverserCommand_.push_back(f.command.Reverser);
    brake_.push_back(f.brake);
    power_.push_back(f.power);
    reverser_.push_back(f.reverser);
    uint32_t lit = 0;
    for (size_t i = 0; i < CabOutputCount; ++i) {
        if (OutputOn(CabOutputs[i], f.slots[i])) lit |= uint32_t{1} << i;
    }
    lit_.push_back(static_cast<int32_t>(lit));
}

std::string RunPageData(const Scenario& s, const RunResult& r, const ReportRecorder& f) {
    std::string o = "{\n";
    // `o` starts as "{\n", two characters, so the first key gets no comma and each later one is
    // preceded by ",\n". The keys come in a fixed order, so the same run gives the same block.
    const auto key = [&o](const char* name, const std::string& value) {
        o += std::string(o.size() > 2 ? ",\n" : "") + "\"" + name + "\": " + value;
    };
    key("page", "\"run\"");
    key("title", JsonText(s.name.empty() ? s.file : s.name));
    key("summary", JsonText(Summary(s, r)));
    key("frameCount", std::to_string(f.frames()));
    key("psShown", s.settings.PsEnabled != 0 ? "true" : "false");
    // The clock is already whole ms, hence unit 1.0; the other units repeat those of
    // ReportRecorder::Frame.
    key("time", DeltaColumn(f.time_, 1.0));
    key("position", DeltaColumn(f.position_, 0.001));
    key("speed", DeltaColumn(f.speed_, 0.01));
    key("permitted", DeltaColumn(f.permitted_, 0.01));
    key("brakeCommand", StepsColumn(f.brakeCommand_));
    key("powerCommand", StepsColumn(f.powerCommand_));
    key("reverserCommand", StepsColumn(f.reverserCommand_));
    key("brake", StepsColumn(f.brake_));
    key("power", StepsColumn(f.power_));
    key("reverser", StepsColumn(f.reverser_));
    key("lit", StepsColumn(f.lit_));
    key("outputs", Outputs(s));
    key("beacons", Beacons(r));
    key("stations", Marks(r.route.stations));
    key("signals", Marks(r.route.signals));
    key("limits", Marks(r.route.limits));
    key("stopAt", Positions(s.driver.stopAt));
    std::vector<double> stopBefore;
    for (const Expect& e : s.expects) {
        if (e.stopBefore) stopBefore.push_back(*e.stopBefore);
    }
    key("stopBefore", Positions(stopBefore));
    std::vector<std::string> stops;
    for (size_t k : r.stops) stops.push_back(std::to_string(k));
    key("standstills", Array(stops));
    key("interventions", Interventions(r));
    key("events", Events(r));
    return o + "\n}\n";
}

std::string ReportPage(const std::string& title, const std::string& data) {
    std::string o;
    // Room for the data plus 128 KiB for the inlined files; the string still grows if these are
    // larger.
    o.reserve(data.size() + (1 << 17));
    o += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    o += "<meta name=\"generator\" content=\"ats-run\">\n";
    o += "<title>" + HtmlText(title.c_str()) + "</title>\n";
    o += "<style>\n" + std::string(page::UplotCss) + "\n" + page::ReportCss + "\n</style>\n";
    o += "</head>\n<body>\n<div id=\"app\"></div>\n";
    // The data element comes before both scripts, so it is already parsed when they run; the
    // charting library is inlined before the page's own script.
    o += std::string(DataTagOpen) + "\n" + data + DataTagClose + "\n";
    o += "<script>\n" + std::string(page::UplotJs) + "\n</script>\n";
    o += "<script>\n" + std::string(page::ReportJs) + "\n</script>\n";
    o += "<details class=\"licence\"><summary>Licence of the charting library "
         "(uPlot)</summary><pre>";
    o += HtmlText(page::UplotLicence) + "</pre></details>\n</body>\n</html>\n";
    return o;
}

}  // namespace ats::run
