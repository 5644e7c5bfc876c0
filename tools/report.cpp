/*
 * Turns a finished run into four texts: an event log, a plain summary, a per-frame CSV trace and
 * an SVG chart. Events, standstills and interventions name frames by index, and the log, summary
 * and plot look those up in the run's frame list, so those indices must lie inside it. The
 * summary, trace and plot also read the scenario's settings to decide which cab output slots are
 * enabled, using the one CabOutputs table for the lamp count, the CSV columns and the lamp strips.
 * Nothing is kept between calls; each function builds and returns its own string.
 */
#include "report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace ats::run {

namespace {

// printf-style fixed notation for the human-readable texts, e.g. Fixed(12.345, 1) gives "12.3".
std::string Fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// 24 bytes hold any int64_t: the longest form, the most negative value, takes 20 characters.
void AppendInt(std::string& out, int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// to_chars ignores the C locale, unlike snprintf, so the CSV gets a '.' decimal point whatever the
// locale.
void AppendFixed(std::string& out, double v, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    out.append(buf, r.ptr);
}

// With no format given, to_chars writes the shortest digits that read back as the same float, e.g.
// 12.5f gives "12.5".
void AppendFloat(std::string& out, float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The summary's way of placing a frame: clock, position to 0.1 m and speed with its sign dropped
// by fabs, e.g. "<clock> at 152.3 m, 40.0 km/h".
std::string Where(const FrameRecord& f) {
    return FormatClock(f.time) + " at " + Fixed(f.position, 1) + " m, " +
           Fixed(std::fabs(f.speed), 1) + " km/h";
}

}  // namespace

// One fixed-width line per event, in stored order, placed by the frame the event names; the speed
// here keeps its sign, unlike Where.
std::string EventLog(const RunResult& r) {
    std::string out;
    // 64 bytes per event is only an estimate of a line's length; the string grows past it as
    // needed.
    out.reserve(r.events.size() * 64);
    out += "clock            position      speed  event\n";
    char buf[96];
    for (const Event& e : r.events) {
        // e.frame is used as an index without a check, so it must be below r.frames.size().
        const FrameRecord& f = r.frames[e.frame];
        std::snprintf(buf, sizeof buf, "%-12s %10.1f m %6.1f km/h  ", FormatClock(f.time).c_str(),
                      f.position, static_cast<double>(f.speed));
        out += buf;
        out += e.text;
        out += '\n';
    }
    return out;
}

// Needs at least one frame, since the end line reads frames.back(); interventions are numbered
// from 1 in their stored order.
std::string Summary(const Scenario& s, const RunResult& r) {
    std::string out = "Summary\n";
    const FrameRecord& last = r.frames.back();
    out += "  scenario: " + (s.name.empty() ? s.file : s.name) + "\n";
    char buf[160];
    // Frame count and frame length together give the run's length, e.g. 3000 frames of 10.000 ms
    // is 30 s; the plug-in version is printed in hex.
    std::snprintf(buf, sizeof buf, "  frames: %zu of %.3f ms; plug-in interface version 0x%X\n",
                  r.frames.size(), s.run.frameMs, static_cast<unsigned>(r.pluginVersion));
    out += buf;
    out += "  end: " + r.endReason + ", " + Where(last) + "\n";

    out += "  standstills: " + std::to_string(r.stops.size()) + "\n";
    for (size_t k : r.stops) out += "    stopped " + Where(r.frames[k]) + "\n";

    out += "  interventions: " + std::to_string(r.interventions.size()) + "\n";
    int n = 0;
    for (const Intervention& iv : r.interventions) {
        out += "    " + std::to_string(++n) + ". " + iv.cause + "\n";
        out += "       brake from " + Where(r.frames[iv.start]) + "\n";
        // A negative stopFrame prints no stop line; the value is cast to size_t only after this
        // check.
        if (iv.stopFrame >= 0) {
            out += "       stopped " + Where(r.frames[static_cast<size_t>(iv.stopFrame)]) + "\n";
        }
        // An end index at or past the frame count means the brake was not released within the run.
        if (iv.end < r.frames.size()) {
            out += "       released " + Where(r.frames[iv.end]) + "\n";
        } else {
            out += "       still applied at the end\n";
        }
    }

    // How often each warning lamp came on, a blinking spell counting once.
    std::string lamps;
    for (size_t i = 0; i < CabOutputCount; ++i) {
        const CabOutput& slot = CabOutputs[i];
        // Only lamp outputs that the settings enable are counted, and the three lamps named next
        // are never counted.
        if (slot.kind != OutputKind::Lamp || !SlotEnabled(slot, s.settings)) continue;
        if (slot.slot == PanelSlot::PsInServiceLamp || slot.slot == PanelSlot::PsPoweredLamp ||
            slot.slot == PanelSlot::SnNormalLamp) {
            continue;
        }
        const std::string on = std::string(slot.name) + " on";
        const std::string blinking = std::string(slot.name) + " blinking";
        int count = 0;
        // Only Lamp events whose text is exactly "<name> on" or "<name> blinking" count; any other
        // text for the same lamp adds nothing.
        for (const Event& e : r.events) {
            if (e.kind == EventKind::Lamp && (e.text == on || e.text == blinking)) ++count;
        }
        // Lamps with no count are left out; e.g. two lamps lit 3 and 1 times give "A 3x, B 1x", in
        // table order.
        if (count > 0) {
            lamps += std::string(lamps.empty() ? "" : ", ") + slot.name + " " +
                     std::to_string(count) + "x";
        }
    }
    out += "  warning lamps lit: " + (lamps.empty() ? std::string("none") : lamps) + "\n";
    return out;
}

// The columns chosen here set both the header and each row's trailing fields in CabOutputs order,
// so header and rows stay aligned.
std::string TraceCsv(const Scenario& s, const RunResult& r) {
    std::vector<size_t> columns;
    for (size_t i = 0; i < CabOutputCount; ++i) {
        if (SlotEnabled(CabOutputs[i], s.settings)) columns.push_back(i);
    }
    std::string out;
    // 48 bytes for the fixed fields and 4 per slot column is only an estimate per row.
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
        // Commanded brake, power and reverser, then the driver's handles, matching the header's
        // order.
        for (int32_t v :
             {f.command.Brake, f.command.Power, f.command.Reverser, f.brake, f.power, f.reverser}) {
            out += ',';
            AppendInt(out, v);
        }
        for (size_t i : columns) {
            out += ',';
            // f.slots is indexed by CabOutputs position, not by column number.
            AppendInt(out, f.slots[i]);
        }
        out += '\n';
    }
    return out;
}

namespace {

// A round tick step giving about `want` intervals over `span`.
double NiceStep(double span, int want) {
    // mag is the power of ten at or below raw, so raw/mag lies in [1, 10) and the loop returns the
    // first of 1, 2, 2.5, 5 or 10 times mag that covers raw. E.g. span 115.5 over 6 intervals: raw
    // 19.25, mag 10, step 20.
    const double raw = span / want;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (raw <= m * mag) return m * mag;
    }
    return 10.0 * mag;
}

// Escapes the characters that would break SVG text or a double-quoted attribute; single quotes are
// left alone, and every attribute written here uses double quotes.
std::string Esc(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string F1(double v) { return Fixed(v, 1); }

// A lamp drawn as a strip below the chart, labelled with its name.
struct LampStrip {
    // Index of the lamp's output in CabOutputs, which is also its index in a frame's slots.
    size_t slot;  // into CabOutputs
    const char* color;
};

// Strips are drawn top to bottom in this order, each only when its slot is enabled.
constexpr LampStrip Strips[] = {
    {PanelOutput(PanelSlot::SnNormalLamp), "#2e9d3a"},
    {PanelOutput(PanelSlot::SnAlarmLamp), "#d62728"},
    {PanelOutput(PanelSlot::EbLamp), "#8c4fc4"},
    {PanelOutput(PanelSlot::PsInServiceLamp), "#2b8cbe"},
    {PanelOutput(PanelSlot::PsPatternLamp), "#e6a100"},
    {PanelOutput(PanelSlot::PsApproachLamp), "#f07f1a"},
    {PanelOutput(PanelSlot::PsBrakeLamp), "#c0101a"},
    {PanelOutput(PanelSlot::PsFaultLamp), "#555555"},
};

}  // namespace

// Needs at least one frame, since front() and back() are read. Draws in layers: intervention bands
// first, then grid, axes and beacons, then the permitted-speed and speed lines, standstill marks,
// and lamp strips under the chart.
std::string PlotSvg(const Scenario& s, const RunResult& r) {
    const auto& frames = r.frames;
    std::vector<const LampStrip*> strips;
    for (const LampStrip& st : Strips) {
        if (SlotEnabled(CabOutputs[st.slot], s.settings)) strips.push_back(&st);
    }

    // Ranges.
    double xmin = frames.front().position, xmax = xmin, vmax = 0.0;
    for (const FrameRecord& f : frames) {
        xmin = std::min(xmin, f.position);
        xmax = std::max(xmax, f.position);
        vmax = std::max(vmax, std::fabs(static_cast<double>(f.speed)));
    }
    // A zero BarFullNumber hides the permitted-speed line, and that also keeps the division below
    // from dividing by zero.
    const bool psShown = s.settings.PsEnabled != 0 && s.settings.BarFullNumber != 0;
    const double barScale = psShown ? s.settings.BarFullGauge / s.settings.BarFullNumber : 0.0;
    // -1 marks frames with no permitted speed (Ps not shown, or its in-service lamp off); these
    // frames split the dashed line into pieces and never raise pmax.
    std::vector<double> permitted(frames.size(), -1.0);
    if (psShown) {
        for (size_t k = 0; k < frames.size(); ++k) {
            if (frames[k].slots[PanelOutput(PanelSlot::PsInServiceLamp)] != 0) {
                permitted[k] = frames[k].slots[PanelOutput(PanelSlot::PatternBar)] * barScale;
            }
        }
    }
    double pmax = 0.0;
    for (double p : permitted) pmax = std::max(pmax, p);
    // A span under 100 m is widened to 100 m about its middle, which also keeps X from dividing by
    // zero when the train never moved; e.g. 300 to 320 m becomes 260 to 360 m.
    if (xmax - xmin < 100.0) {
        const double mid = (xmin + xmax) / 2.0;
        xmin = mid - 50.0;
        xmax = mid + 50.0;
    }
    // Room above the speed, at least 20 km/h, and room for the permitted line capped at 1.6 times
    // the top speed plus 20. E.g. vmax 80, pmax 110: max(92, 20, 115.5) = 115.5, step 20, top
    // rounded up to 120.
    double ytop = std::max({vmax * 1.15, 20.0, std::min(pmax, vmax * 1.6 + 20.0) * 1.05});
    const double ystep = NiceStep(ytop, 6);
    ytop = std::ceil(ytop / ystep) * ystep;
    const double xstep = NiceStep(xmax - xmin, 10);

    const double W = 1100, left = 140, right = 30, top = 78, chartH = 330;
    const double stripH = 16, stripGap = 5;
    const double chartW = W - left - right;
    const double stripsTop = top + chartH + 60;
    // Height grows with the strip count: strips start 60 px under the chart and each takes 21 px,
    // e.g. 468 + 3 * 21 + 34 = 565 for three strips.
    const double H = stripsTop + strips.size() * (stripH + stripGap) + 34;
    auto X = [&](double x) { return left + (x - xmin) / (xmax - xmin) * chartW; };
    // Y clamps at ytop, so a permitted speed above the top is drawn along the chart's top edge.
    auto Y = [&](double v) { return top + chartH - std::min(v, ytop) / ytop * chartH; };

    std::string o;
    o.reserve(1 << 16);
    o += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + F1(W) + "\" height=\"" + F1(H) +
         "\" viewBox=\"0 0 " + F1(W) + " " + F1(H) +
         "\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"12\">\n";
    o += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    const std::string title = s.name.empty() ? s.file : s.name;
    o += "<text x=\"" + F1(left) + "\" y=\"22\" font-size=\"16\" font-weight=\"bold\">" +
         Esc(title) + "</text>\n";
    std::string sub = "end: " + r.endReason + " at " + F1(frames.back().position) + " m; " +
                      std::to_string(r.interventions.size()) + " brake intervention" +
                      (r.interventions.size() == 1 ? "" : "s");
    o += "<text x=\"" + F1(left) + "\" y=\"40\" fill=\"#444\">" + Esc(sub) + "</text>\n";

    // Legend.
    double lx = left;
    auto legend = [&](const std::string& swatch, const std::string& label) {
        o += swatch;
        o += "<text x=\"" + F1(lx + 26) + "\" y=\"62\">" + Esc(label) + "</text>\n";
        // The next entry starts after a rough text width of 7 px per character; each swatch is
        // built from lx before the call, so it lands at its entry's start.
        lx += 40 + 7.0 * label.size();
    };
    legend("<line x1=\"" + F1(lx) + "\" y1=\"58\" x2=\"" + F1(lx + 20) +
               "\" y2=\"58\" stroke=\"#1f5fbf\" stroke-width=\"2.5\"/>\n",
           "speed");
    if (psShown) {
        legend(
            "<line x1=\"" + F1(lx) + "\" y1=\"58\" x2=\"" + F1(lx + 20) +
                "\" y2=\"58\" stroke=\"#e07b00\" stroke-width=\"2\" stroke-dasharray=\"6 3\"/>\n",
            "permitted speed (Ps pattern bar)");
    }
    legend("<rect x=\"" + F1(lx) +
               "\" y=\"52\" width=\"20\" height=\"12\" fill=\"#d62728\" "
               "fill-opacity=\"0.2\"/>\n",
           "emergency brake by the plug-in");
    legend("<line x1=\"" + F1(lx + 10) + "\" y1=\"52\" x2=\"" + F1(lx + 10) +
               "\" y2=\"64\" stroke=\"#888\" stroke-dasharray=\"3 2\"/>\n",
           "beacon (type:parameter)");

    // Brake intervals, under everything else.
    for (const Intervention& iv : r.interventions) {
        double a = frames[iv.start].position, b = a;
        // An intervention still applied at the end has its end past the frame list, so the scan
        // stops at the last frame.
        const size_t end = std::min(iv.end, frames.size());
        for (size_t k = iv.start; k < end; ++k) {
            a = std::min(a, frames[k].position);
            b = std::max(b, frames[k].position);
        }
        double xa = X(a), xb = X(b);
        // A band under 3 px wide, e.g. a brake held at one spot, is widened to 3 px starting 1.5
        // px left of its start so it stays visible.
        if (xb - xa < 3.0) {
            xa -= 1.5;
            xb = xa + 3.0;
        }
        o += "<rect x=\"" + F1(xa) + "\" y=\"" + F1(top) + "\" width=\"" + F1(xb - xa) +
             "\" height=\"" + F1(chartH) + "\" fill=\"#d62728\" fill-opacity=\"0.18\"/>\n";
    }

    // Grid and axes.
    for (double v = 0.0; v <= ytop + 1e-9; v += ystep) {
        // The 1e-9 slack keeps the top gridline when repeated adding of ystep lands just above
        // ytop.
        o += "<line x1=\"" + F1(left) + "\" y1=\"" + F1(Y(v)) + "\" x2=\"" + F1(left + chartW) +
             "\" y2=\"" + F1(Y(v)) + "\" stroke=\"#e4e4e4\"/>\n";
        o += "<text x=\"" + F1(left - 6) + "\" y=\"" + F1(Y(v) + 4) + "\" text-anchor=\"end\">" +
             Fixed(v, ystep < 1 ? 1 : 0) + "</text>\n";
    }
    // x0 is the first multiple of xstep at or right of xmin, so vertical ticks fall on round
    // positions.
    const double x0 = std::ceil(xmin / xstep) * xstep;
    for (double x = x0; x <= xmax + 1e-9; x += xstep) {
        o += "<line x1=\"" + F1(X(x)) + "\" y1=\"" + F1(top) + "\" x2=\"" + F1(X(x)) + "\" y2=\"" +
             F1(top + chartH) + "\" stroke=\"#efefef\"/>\n";
        o += "<text x=\"" + F1(X(x)) + "\" y=\"" + F1(top + chartH + 16) +
             "\" text-anchor=\"middle\">" + Fixed(x, xstep < 1 ? 1 : 0) + "</text>\n";
    }
    o += "<rect x=\"" + F1(left) + "\" y=\"" + F1(top) + "\" width=\"" + F1(chartW) +
         "\" height=\"" + F1(chartH) + "\" fill=\"none\" stroke=\"#333\"/>\n";
    o += "<text x=\"" + F1(left + chartW / 2) + "\" y=\"" + F1(top + chartH + 33) +
         "\" text-anchor=\"middle\">position (m)</text>\n";
    o += "<text transform=\"translate(" + F1(left - 48) + "," + F1(top + chartH / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">speed (km/h)</text>\n";

    // Beacons, labels staggered over three rows so they do not overlap.
    double lastLabel[3] = {-1e9, -1e9, -1e9};
    for (const Beacon& b : s.beacons) {
        // Beacons outside the widened position range are neither drawn nor labelled.
        if (b.position < xmin || b.position > xmax) continue;
        const double bx = X(b.position);
        o += "<line x1=\"" + F1(bx) + "\" y1=\"" + F1(top) + "\" x2=\"" + F1(bx) + "\" y2=\"" +
             F1(top + chartH) + "\" stroke=\"#888\" stroke-dasharray=\"3 2\"/>\n";
        std::string label = std::to_string(b.type) + ":" + std::to_string(b.parameter);
        if (b.signal != 0) label += " s" + std::to_string(b.signal);
        // A label takes the first of rows 0 and 1 whose last label lies at least its estimated
        // width (7 px per character plus 4) to its left; failing both, it takes row 2 even if it
        // overlaps there.
        int row = 0;
        while (row < 2 && bx - lastLabel[row] < 7.0 * label.size() + 4) ++row;
        lastLabel[row] = bx;
        o += "<text x=\"" + F1(bx + 2) + "\" y=\"" + F1(top + 12 + 12 * row) +
             "\" font-size=\"10\" fill=\"#555\">" + Esc(label) + "</text>\n";
    }

    // A polyline thinned to points at least half a pixel apart.
    auto polyline = [&](const std::vector<std::pair<double, double>>& pts,
                        const std::string& style) {
        if (pts.empty()) return;
        o += "<polyline fill=\"none\" " + style + " points=\"";
        double px = -1e9, py = -1e9;
        for (size_t i = 0; i < pts.size(); ++i) {
            const double x = pts[i].first, y = pts[i].second;
            // A point within half a pixel of the last written one in both x and y is dropped,
            // except the last point, which is kept so the line reaches its end.
            if (i + 1 < pts.size() && std::fabs(x - px) < 0.5 && std::fabs(y - py) < 0.5) continue;
            o += F1(x) + "," + F1(y) + " ";
            px = x;
            py = y;
        }
        o += "\"/>\n";
    };
    if (psShown) {
        std::vector<std::pair<double, double>> seg;
        // k runs one past the end so the final piece is drawn; each frame with no permitted speed
        // also ends the current piece, and an empty piece draws nothing.
        for (size_t k = 0; k <= frames.size(); ++k) {
            if (k < frames.size() && permitted[k] >= 0.0) {
                seg.emplace_back(X(frames[k].position), Y(permitted[k]));
            } else {
                polyline(seg, "stroke=\"#e07b00\" stroke-width=\"2\" stroke-dasharray=\"6 3\"");
                seg.clear();
            }
        }
    }
    {
        std::vector<std::pair<double, double>> pts;
        pts.reserve(frames.size());
        for (const FrameRecord& f : frames) {
            pts.emplace_back(X(f.position), Y(std::fabs(static_cast<double>(f.speed))));
        }
        polyline(pts, "stroke=\"#1f5fbf\" stroke-width=\"2.5\" stroke-linejoin=\"round\"");
    }
    // Standstills.
    for (size_t k : r.stops) {
        const double sx = X(frames[k].position), sy = Y(0.0);
        o += "<path d=\"M" + F1(sx) + "," + F1(sy - 2) + " l-6,-10 h12 z\" fill=\"#222\"/>\n";
        // Labels within 50 px of either chart edge are anchored toward the inside so they stay
        // within the chart.
        const char* anchor =
            sx > left + chartW - 50 ? "end" : (sx < left + 50 ? "start" : "middle");
        o += "<text x=\"" + F1(sx) + "\" y=\"" + F1(sy - 15) + "\" text-anchor=\"" + anchor +
             "\" font-size=\"10\">stop " + F1(frames[k].position) + " m</text>\n";
    }

    // Lamp strips.
    o += "<text x=\"" + F1(left) + "\" y=\"" + F1(stripsTop - 8) +
         "\" fill=\"#444\">lamps (lit = filled) against position</text>\n";
    for (size_t i = 0; i < strips.size(); ++i) {
        const double y = stripsTop + i * (stripH + stripGap);
        o += "<text x=\"" + F1(left - 6) + "\" y=\"" + F1(y + 12) + "\" text-anchor=\"end\">" +
             CabOutputs[strips[i]->slot].name + "</text>\n";
        o += "<rect x=\"" + F1(left) + "\" y=\"" + F1(y) + "\" width=\"" + F1(chartW) +
             "\" height=\"" + F1(stripH) + "\" fill=\"#f4f4f4\" stroke=\"#ddd\"/>\n";
        // Lit runs in pixel space, merged when they touch.
        double runA = 0, runB = 0;
        bool open = false;
        auto flush = [&]() {
            if (!open) return;
            // A run is at least 1.5 px wide, so a lamp lit at a single position still shows.
            const double w = std::max(runB - runA, 1.5);
            o += "<rect x=\"" + F1(runA) + "\" y=\"" + F1(y) + "\" width=\"" + F1(w) +
                 "\" height=\"" + F1(stripH) + "\" fill=\"" + strips[i]->color + "\"/>\n";
            open = false;
        };
        for (size_t k = 0; k < frames.size(); ++k) {
            if (frames[k].slots[strips[i]->slot] == 0) continue;
            // A lit frame covers the pixels from its own position to the next frame's, whichever
            // way the train moved; a lit last frame covers none.
            const double a = X(frames[k].position);
            const double b = k + 1 < frames.size() ? X(frames[k + 1].position) : a;
            const double lo = std::min(a, b), hi = std::max(a, b);
            // The span joins the open run when it overlaps it or comes within 1 px; otherwise the
            // open run is drawn and a new one starts.
            if (open && lo <= runB + 1.0 && hi >= runA - 1.0) {
                runA = std::min(runA, lo);
                runB = std::max(runB, hi);
            } else {
                flush();
                runA = lo;
                runB = hi;
                open = true;
            }
        }
        // Draws the run still open after the last frame.
        flush();
    }
    o += "</svg>\n";
    return o;
}

}  // namespace ats::run
