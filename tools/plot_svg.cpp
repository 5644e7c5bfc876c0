// The plot: speed and permitted speed against position, drawn layer by layer into one SVG.
#include <algorithm>
#include <cmath>
#include <vector>

#include "cab_outputs.h"
#include "report.h"
#include "text_format.h"

namespace ats::run {

namespace {

// A round tick step giving about `want` intervals over `span`.
double NiceStep(double span, int want) {
    // Divides by the power of ten at or below the raw step and takes the first of 1, 2, 2.5, 5 or
    // 10 times it that is at or above the raw step. For example, span 121.8 with want 6 gives raw
    // 20.3, mag 10, and step 25. Layout only passes spans of at least 100 m or 20 km/h, so the
    // logarithm stays finite.
    const double raw = span / want;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (raw <= m * mag) return m * mag;
    }
    return 10.0 * mag;
}

// Escapes the characters that would break SVG text or a double-quoted attribute; single quotes
// pass through because every attribute written here is double-quoted.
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

// Every coordinate and label number is written with one decimal.
std::string F1(double v) { return Fixed(v, 1); }

// A lamp drawn as a strip below the chart, labelled with its name.
struct LampStrip {
    // Index into CabOutputs and into each frame's slots.
    size_t slot;  // into CabOutputs
    const char* color;
};

// Drawn top to bottom in this order; Layout keeps only the strips whose slot is enabled under the
// scenario's settings.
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

// The page: the chart's place and scales, the lamp strips below it.
struct Page {
    // Sizes are in SVG pixels. The chart is 1100 − 140 − 30 = 930 px wide, and the strips begin at
    // 468, 60 px below the chart, leaving room for tick labels, station names and the axis title.
    static constexpr double Width = 1100, Left = 140, Right = 30, Top = 78, ChartHeight = 330;
    static constexpr double StripHeight = 16, StripGap = 5;
    static constexpr double ChartWidth = Width - Left - Right;
    static constexpr double StripsTop = Top + ChartHeight + 60;

    double xmin = 0.0, xmax = 0.0;  // m
    double xstep = 0.0;
    double ytop = 0.0, ystep = 0.0;  // km/h
    double height = 0.0;

    // X divides by xmax − xmin, which Layout keeps at 100 m or more. Y clips speeds above ytop to
    // the chart's top edge; with ytop 125, a speed of 62.5 lands at 78 + 165 = 243.
    double X(double x) const { return Left + (x - xmin) / (xmax - xmin) * ChartWidth; }
    double Y(double v) const { return Top + ChartHeight - std::min(v, ytop) / ytop * ChartHeight; }
};

// What is drawn: the run, the permitted speed of each frame (-1 where Ps is
// not active), the lamps with strips, the page; and the SVG text so far.
struct Plot {
    const Scenario& s;
    const RunResult& r;
    bool psShown = false;
    std::vector<double> permitted{};
    std::vector<const LampStrip*> strips{};
    Page page{};
    // The SVG text; each drawing step appends to it, so the order of the calls is the painting
    // order.
    std::string o{};
};

// The permitted speed: the pattern bar scaled back to km/h while Ps is active.
void PermittedSpeeds(Plot& p) {
    const Settings& settings = p.s.settings;
    // A zero BarFullNumber hides the line, and this also keeps the division below from dividing by
    // zero.
    p.psShown = settings.PsEnabled != 0 && settings.BarFullNumber != 0;
    p.permitted.assign(p.r.frames.size(), -1.0);
    if (!p.psShown) return;
    const double barScale = settings.BarFullGauge / settings.BarFullNumber;
    for (size_t k = 0; k < p.r.frames.size(); ++k) {
        const FrameRecord& f = p.r.frames[k];
        if (f.slots[PanelOutput(PanelSlot::PsInServiceLamp)] != 0) {
            // The bar value times gauge per number: gauge 120 over number 60 with bar 40 gives 80
            // km/h. Frames with the in-service lamp off keep −1, and PermittedSpeedLine breaks the
            // line at them.
            p.permitted[k] = f.slots[PanelOutput(PanelSlot::PatternBar)] * barScale;
        }
    }
}

// The ranges of position and speed, at least 100 m and 20 km/h, in round steps.
void Layout(Plot& p) {
    const auto& frames = p.r.frames;
    Page& g = p.page;
    double vmax = 0.0;
    // Needs at least one frame, since it reads frames.front().
    g.xmin = g.xmax = frames.front().position;
    for (const FrameRecord& f : frames) {
        g.xmin = std::min(g.xmin, f.position);
        g.xmax = std::max(g.xmax, f.position);
        vmax = std::max(vmax, std::fabs(static_cast<double>(f.speed)));
    }
    double pmax = 0.0;
    for (double v : p.permitted) pmax = std::max(pmax, v);
    // A span under 100 m is widened about its middle, so 1000..1030 becomes 965..1065.
    if (g.xmax - g.xmin < 100.0) {
        const double mid = (g.xmin + g.xmax) / 2.0;
        g.xmin = mid - 50.0;
        g.xmax = mid + 50.0;
    }
    // Adds 15% headroom over the top speed with a floor of 20, and makes room for the permitted
    // speed only up to 1.6 × vmax + 20, so a high pattern cannot flatten the speed line. For vmax
    // 60 and pmax 200 this gives 121.8, then step 25 and a top of 125.
    g.ytop = std::max({vmax * 1.15, 20.0, std::min(pmax, vmax * 1.6 + 20.0) * 1.05});
    g.ystep = NiceStep(g.ytop, 6);
    g.ytop = std::ceil(g.ytop / g.ystep) * g.ystep;
    g.xstep = NiceStep(g.xmax - g.xmin, 10);
    for (const LampStrip& st : Strips) {
        if (SlotEnabled(CabOutputs[st.slot], p.s.settings)) p.strips.push_back(&st);
    }
    // 34 px of margin below the last strip.
    g.height = Page::StripsTop + p.strips.size() * (Page::StripHeight + Page::StripGap) + 34;
}

void Title(Plot& p) {
    const Page& g = p.page;
    std::string& o = p.o;
    o += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + F1(g.Width) + "\" height=\"" +
         F1(g.height) + "\" viewBox=\"0 0 " + F1(g.Width) + " " + F1(g.height) +
         "\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"12\">\n";
    o += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    // A scenario with an empty name is titled by its file.
    const std::string title = p.s.name.empty() ? p.s.file : p.s.name;
    o += "<text x=\"" + F1(g.Left) + "\" y=\"22\" font-size=\"16\" font-weight=\"bold\">" +
         Esc(title) + "</text>\n";
    const size_t n = p.r.interventions.size();
    const std::string sub = "end: " + p.r.endReason + " at " + F1(p.r.frames.back().position) +
                            " m; " + std::to_string(n) + " brake intervention" +
                            (n == 1 ? "" : "s");
    o += "<text x=\"" + F1(g.Left) + "\" y=\"40\" fill=\"#444\">" + Esc(sub) + "</text>\n";
}

// The route's marks, explained at the right end of the subtitle's line.
void RouteLegend(Plot& p) {
    // Drawn only when the route has limits or signals, 300 px left of the chart's right edge on
    // the subtitle's line.
    if (p.r.route.limits.empty() && p.r.route.signals.empty()) return;
    const double x = Page::Width - Page::Right - 300;
    p.o += "<line x1=\"" + F1(x) + "\" y1=\"36\" x2=\"" + F1(x + 20) +
           "\" y2=\"36\" stroke=\"#7a7a7a\" stroke-width=\"1.5\"/>\n";
    p.o += "<text x=\"" + F1(x + 26) + "\" y=\"40\">line limit</text>\n";
    p.o += "<circle cx=\"" + F1(x + 110) + "\" cy=\"36\" r=\"4\" fill=\"#2e9d3a\"/>\n";
    p.o += "<text x=\"" + F1(x + 120) + "\" y=\"40\">signal: aspect as reached</text>\n";
}

void Legend(Plot& p) {
    std::string& o = p.o;
    double lx = Page::Left;
    // Each swatch string is built from lx before the call, then lx advances by 40 px plus about 7
    // px per label character, so the next entry starts after this label.
    auto legend = [&](const std::string& swatch, const std::string& label) {
        o += swatch;
        o += "<text x=\"" + F1(lx + 26) + "\" y=\"62\">" + Esc(label) + "</text>\n";
        lx += 40 + 7.0 * label.size();
    };
    legend("<line x1=\"" + F1(lx) + "\" y1=\"58\" x2=\"" + F1(lx + 20) +
               "\" y2=\"58\" stroke=\"#1f5fbf\" stroke-width=\"2.5\"/>\n",
           "speed");
    if (p.psShown) {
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
    RouteLegend(p);
}

// The stretches braked by the plug-in, under everything else.
void BrakeIntervals(Plot& p) {
    const auto& frames = p.r.frames;
    const Page& g = p.page;
    for (const Intervention& iv : p.r.interventions) {
        // The band spans the lowest to highest position over the frames from start up to end; end
        // is clamped to the frame count, while start must be a valid frame.
        double a = frames[iv.start].position, b = a;
        const size_t end = std::min(iv.end, frames.size());
        for (size_t k = iv.start; k < end; ++k) {
            a = std::min(a, frames[k].position);
            b = std::max(b, frames[k].position);
        }
        double xa = g.X(a), xb = g.X(b);
        // A band narrower than 3 px becomes 3 px wide, centred on its left edge, so short
        // interventions stay visible.
        if (xb - xa < 3.0) {
            xa -= 1.5;
            xb = xa + 3.0;
        }
        p.o += "<rect x=\"" + F1(xa) + "\" y=\"" + F1(g.Top) + "\" width=\"" + F1(xb - xa) +
               "\" height=\"" + F1(g.ChartHeight) + "\" fill=\"#d62728\" fill-opacity=\"0.18\"/>\n";
    }
}

void GridAndAxes(Plot& p) {
    const Page& g = p.page;
    std::string& o = p.o;
    // The 1e-9 slack keeps the line at ytop despite rounding in the repeated additions; labels get
    // a decimal only for steps below 1.
    for (double v = 0.0; v <= g.ytop + 1e-9; v += g.ystep) {
        o += "<line x1=\"" + F1(g.Left) + "\" y1=\"" + F1(g.Y(v)) + "\" x2=\"" +
             F1(g.Left + g.ChartWidth) + "\" y2=\"" + F1(g.Y(v)) + "\" stroke=\"#e4e4e4\"/>\n";
        o += "<text x=\"" + F1(g.Left - 6) + "\" y=\"" + F1(g.Y(v) + 4) +
             "\" text-anchor=\"end\">" + Fixed(v, g.ystep < 1 ? 1 : 0) + "</text>\n";
    }
    // X ticks start at the first multiple of the step at or above xmin: xmin 965 with step 10
    // starts at 970.
    const double x0 = std::ceil(g.xmin / g.xstep) * g.xstep;
    for (double x = x0; x <= g.xmax + 1e-9; x += g.xstep) {
        o += "<line x1=\"" + F1(g.X(x)) + "\" y1=\"" + F1(g.Top) + "\" x2=\"" + F1(g.X(x)) +
             "\" y2=\"" + F1(g.Top + g.ChartHeight) + "\" stroke=\"#efefef\"/>\n";
        o += "<text x=\"" + F1(g.X(x)) + "\" y=\"" + F1(g.Top + g.ChartHeight + 16) +
             "\" text-anchor=\"middle\">" + Fixed(x, g.xstep < 1 ? 1 : 0) + "</text>\n";
    }
    o += "<rect x=\"" + F1(g.Left) + "\" y=\"" + F1(g.Top) + "\" width=\"" + F1(g.ChartWidth) +
         "\" height=\"" + F1(g.ChartHeight) + "\" fill=\"none\" stroke=\"#333\"/>\n";
    o += "<text x=\"" + F1(g.Left + g.ChartWidth / 2) + "\" y=\"" + F1(g.Top + g.ChartHeight + 33) +
         "\" text-anchor=\"middle\">position (m)</text>\n";
    o += "<text transform=\"translate(" + F1(g.Left - 48) + "," + F1(g.Top + g.ChartHeight / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">speed (km/h)</text>\n";
}

// Beacons as dashed lines, labels staggered over three rows so they do not
// overlap.
void Beacons(Plot& p) {
    const Page& g = p.page;
    // The x of the last label drawn in each of the three rows.
    double lastLabel[3] = {-1e9, -1e9, -1e9};
    for (const BeaconMark& b : p.r.beacons) {
        if (b.position < g.xmin || b.position > g.xmax) continue;
        const double bx = g.X(b.position);
        p.o += "<line x1=\"" + F1(bx) + "\" y1=\"" + F1(g.Top) + "\" x2=\"" + F1(bx) + "\" y2=\"" +
               F1(g.Top + g.ChartHeight) + "\" stroke=\"#888\" stroke-dasharray=\"3 2\"/>\n";
        std::string label = std::to_string(b.type) + ":" + std::to_string(b.parameter);
        if (b.signal != 0) label += " s" + std::to_string(b.signal);
        // A label takes the first row whose last label lies at least 7 px per character plus 4 to
        // its left; a 3-character label needs 25 px. When the first two rows are crowded, row 2 is
        // used regardless.
        int row = 0;
        while (row < 2 && bx - lastLabel[row] < 7.0 * label.size() + 4) ++row;
        lastLabel[row] = bx;
        p.o += "<text x=\"" + F1(bx + 2) + "\" y=\"" + F1(g.Top + 12 + 12 * row) +
               "\" font-size=\"10\" fill=\"#555\">" + Esc(label) + "</text>\n";
    }
}

// The route: the line's limit as a grey step line, each section's start as a
// small signal post with the aspect it showed as the train reached it, each
// station's stop point as a flag with its name under the chart.
void RouteLimits(Plot& p) {
    const auto& limits = p.r.route.limits;
    if (limits.empty()) return;
    const Page& g = p.page;
    std::string d;
    double speed = 0.0;
    double x = g.xmin;
    // Draws a horizontal run at the current limit from x to `to`, only for a positive speed and a
    // positive length. The stretch before the first limit therefore draws nothing, and so does a
    // mark behind the previous one.
    auto segment = [&](double to) {
        if (speed > 0.0 && to > x) {
            d += "M" + F1(g.X(x)) + "," + F1(g.Y(speed)) + " H" + F1(g.X(to)) + " ";
        }
    };
    for (const RouteMark& l : limits) {
        // Clamping to the view makes marks outside it start or end the line at the chart's edge:
        // limits 80 at 0 m and 60 at 500 m in a 100..700 view draw 80 over 100..500 and 60 over
        // 500..700.
        const double at = std::clamp(l.position, g.xmin, g.xmax);
        segment(at);
        speed = l.speed;
        x = at;
    }
    segment(g.xmax);
    if (!d.empty()) {
        p.o += "<path d=\"" + d + "\" fill=\"none\" stroke=\"#7a7a7a\" stroke-width=\"1.5\"/>\n";
    }
}

void RouteSignals(Plot& p) {
    const Page& g = p.page;
    for (const RouteMark& m : p.r.route.signals) {
        if (m.position < g.xmin || m.position > g.xmax) continue;
        const double x = g.X(m.position), y = g.Top + g.ChartHeight;
        // Only a label of exactly "0" draws red; any other label draws green.
        const char* color = m.label == "0" ? "#d62728" : "#2e9d3a";
        p.o += "<line x1=\"" + F1(x) + "\" y1=\"" + F1(y) + "\" x2=\"" + F1(x) + "\" y2=\"" +
               F1(y - 18) + "\" stroke=\"#333\"/>\n";
        p.o += "<circle cx=\"" + F1(x) + "\" cy=\"" + F1(y - 22) + "\" r=\"4\" fill=\"" + color +
               "\"/>\n";
        p.o += "<text x=\"" + F1(x + 6) + "\" y=\"" + F1(y - 19) + "\" font-size=\"10\">" +
               Esc(m.label) + "</text>\n";
    }
}

void RouteStations(Plot& p) {
    const Page& g = p.page;
    for (const RouteMark& m : p.r.route.stations) {
        if (m.position < g.xmin || m.position > g.xmax) continue;
        const double x = g.X(m.position), y = g.Top + g.ChartHeight;
        // A 34 px pole up from the chart's bottom with a 10 × 7 flag; the name goes 28 px below,
        // under the tick labels.
        p.o += "<path d=\"M" + F1(x) + "," + F1(y) +
               " v-34 h10 v7 h-10\" fill=\"#1f5fbf\" "
               "stroke=\"#1f5fbf\"/>\n";
        p.o += "<text x=\"" + F1(x) + "\" y=\"" + F1(y + 28) +
               "\" text-anchor=\"middle\" "
               "font-size=\"10\" fill=\"#1f5fbf\">" +
               Esc(m.label) + "</text>\n";
    }
}

// A polyline thinned to points at least half a pixel apart.
void Polyline(std::string& o, const std::vector<std::pair<double, double>>& pts,
              const std::string& style) {
    if (pts.empty()) return;
    o += "<polyline fill=\"none\" " + style + " points=\"";
    // The start values are far off screen so the first point is always kept; the last point is
    // kept regardless, so the line ends where the data does.
    double px = -1e9, py = -1e9;
    for (size_t i = 0; i < pts.size(); ++i) {
        const double x = pts[i].first, y = pts[i].second;
        if (i + 1 < pts.size() && std::fabs(x - px) < 0.5 && std::fabs(y - py) < 0.5) continue;
        o += F1(x) + "," + F1(y) + " ";
        px = x;
        py = y;
    }
    o += "\"/>\n";
}

// The permitted speed, one dashed line for each stretch with Ps active.
void PermittedSpeedLine(Plot& p) {
    if (!p.psShown) return;
    const auto& frames = p.r.frames;
    std::vector<std::pair<double, double>> seg;
    // Runs one index past the end so the last stretch is drawn; each −1 frame ends a stretch, and
    // empty stretches draw nothing.
    for (size_t k = 0; k <= frames.size(); ++k) {
        if (k < frames.size() && p.permitted[k] >= 0.0) {
            seg.emplace_back(p.page.X(frames[k].position), p.page.Y(p.permitted[k]));
        } else {
            Polyline(p.o, seg, "stroke=\"#e07b00\" stroke-width=\"2\" stroke-dasharray=\"6 3\"");
            seg.clear();
        }
    }
}

void SpeedLine(Plot& p) {
    std::vector<std::pair<double, double>> pts;
    pts.reserve(p.r.frames.size());
    for (const FrameRecord& f : p.r.frames) {
        // Plots the absolute speed, so running backwards draws above zero.
        pts.emplace_back(p.page.X(f.position), p.page.Y(std::fabs(static_cast<double>(f.speed))));
    }
    Polyline(p.o, pts, "stroke=\"#1f5fbf\" stroke-width=\"2.5\" stroke-linejoin=\"round\"");
}

void Standstills(Plot& p) {
    const Page& g = p.page;
    for (size_t k : p.r.stops) {
        const double position = p.r.frames[k].position;
        const double sx = g.X(position), sy = g.Y(0.0);
        p.o += "<path d=\"M" + F1(sx) + "," + F1(sy - 2) + " l-6,-10 h12 z\" fill=\"#222\"/>\n";
        // Within 50 px of either chart edge the label is anchored to that side so it stays inside
        // the chart.
        const char* anchor =
            sx > g.Left + g.ChartWidth - 50 ? "end" : (sx < g.Left + 50 ? "start" : "middle");
        p.o += "<text x=\"" + F1(sx) + "\" y=\"" + F1(sy - 15) + "\" text-anchor=\"" + anchor +
               "\" font-size=\"10\">stop " + F1(position) + " m</text>\n";
    }
}

// One lamp's strip: its name, and its lit runs in pixel space, merged when
// they touch.
void LampStripAt(Plot& p, const LampStrip& strip, double y) {
    const Page& g = p.page;
    const auto& frames = p.r.frames;
    std::string& o = p.o;
    o += "<text x=\"" + F1(g.Left - 6) + "\" y=\"" + F1(y + 12) + "\" text-anchor=\"end\">" +
         CabOutputs[strip.slot].name + "</text>\n";
    o += "<rect x=\"" + F1(g.Left) + "\" y=\"" + F1(y) + "\" width=\"" + F1(g.ChartWidth) +
         "\" height=\"" + F1(g.StripHeight) + "\" fill=\"#f4f4f4\" stroke=\"#ddd\"/>\n";
    // The lit run being gathered, in pixels.
    double runA = 0, runB = 0;
    bool open = false;
    auto flush = [&]() {
        if (!open) return;
        const double w = std::max(runB - runA, 1.5);
        o += "<rect x=\"" + F1(runA) + "\" y=\"" + F1(y) + "\" width=\"" + F1(w) + "\" height=\"" +
             F1(g.StripHeight) + "\" fill=\"" + strip.color + "\"/>\n";
        open = false;
    };
    for (size_t k = 0; k < frames.size(); ++k) {
        if (frames[k].slots[strip.slot] == 0) continue;
        const double a = g.X(frames[k].position);
        // A lit frame covers the stretch to the next frame's position; the last frame covers none,
        // and flush widens it to 1.5 px.
        const double b = k + 1 < frames.size() ? g.X(frames[k + 1].position) : a;
        const double lo = std::min(a, b), hi = std::max(a, b);
        // Runs that overlap or lie within 1 px of each other merge, in either direction of travel.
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
    flush();
}

void LampStrips(Plot& p) {
    p.o += "<text x=\"" + F1(Page::Left) + "\" y=\"" + F1(Page::StripsTop - 8) +
           "\" fill=\"#444\">lamps (lit = filled) against position</text>\n";
    for (size_t i = 0; i < p.strips.size(); ++i) {
        // Each strip sits 21 px below the one before it.
        LampStripAt(p, *p.strips[i], Page::StripsTop + i * (Page::StripHeight + Page::StripGap));
    }
}

}  // namespace

std::string PlotSvg(const Scenario& s, const RunResult& r) {
    Plot p{s, r};
    p.o.reserve(1 << 16);
    // PermittedSpeeds must come before Layout, which sizes the speed axis from the permitted
    // speeds, and Layout before any drawing. The run needs at least one frame, since Layout and
    // Title read the first and last.
    PermittedSpeeds(p);
    Layout(p);
    // Back to front.
    Title(p);
    Legend(p);
    BrakeIntervals(p);
    GridAndAxes(p);
    Beacons(p);
    RouteLimits(p);
    RouteSignals(p);
    RouteStations(p);
    PermittedSpeedLine(p);
    SpeedLine(p);
    Standstills(p);
    LampStrips(p);
    p.o += "</svg>\n";
    return p.o;
}

}  // namespace ats::run
