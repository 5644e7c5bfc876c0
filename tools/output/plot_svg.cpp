// The plot: speed and permitted speed against position, drawn layer by layer into one SVG.
#include <algorithm>
#include <cmath>
#include <vector>

#include "output/lamp_strips.h"
#include "output/report.h"
#include "output/text_format.h"
#include "record/cab_outputs.h"

namespace ats::run {

namespace {

// A round tick step giving about `want` intervals over `span`.
double NiceStep(double span, int want) {
    // Divides the span into `want` parts, then rounds up to the next of 1, 2, 2.5, 5 or 10 times a
    // power of ten. For example, a span of 93.5 km/h over 6 gives raw 15.58 and mag 10, so the
    // step is 20; a span of 1234 m over 10 gives raw 123.4 and mag 100, so the step is 250. Layout
    // always passes a span of at least 10, so raw is positive and log10 is defined.
    const double raw = span / want;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (raw <= m * mag) return m * mag;
    }
    return 10.0 * mag;
}

// Escapes the four characters that would end or break the text of an element or a double-quoted
// attribute, one character at a time, so an ampersand already present is escaped once.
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

// Every coordinate and size in the SVG is written with one decimal through Fixed.
std::string F1(double v) { return Fixed(v, 1); }

// The width of a text in the plot's sans-serif font, estimated generously.
double TextWidth(const std::string& text, double fontSize) {
    // Counts bytes, not characters, so a label in multi-byte UTF-8 is estimated wider still. For
    // example, "speed" at 12 px gives 0.62 × 12 × 5 = 37.2 px.
    return 0.62 * fontSize * static_cast<double>(text.size());
}

// A text's box: left, top, width, height.
struct Box {
    double x, y, w, h;
    // The comparisons are strict, so boxes that only share an edge do not meet; labels can sit
    // exactly one row apart.
    bool Meets(const Box& o) const {
        return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
};

// The page: the chart's place and scales, the lamp strips below it.
struct Page {
    // The chart spans x 170 to 1070 (ChartWidth 900) and y 114 to 444; the lamp strips start at
    // 504.
    static constexpr double Width = 1100, Left = 170, Right = 30, Top = 114, ChartHeight = 330;
    static constexpr double StripHeight = 16, StripGap = 5;
    static constexpr double ChartWidth = Width - Left - Right;
    static constexpr double StripsTop = Top + ChartHeight + 60;

    // The x range is in metres, or in seconds on the time axis; Layout sets it and the steps
    // before anything is drawn.
    double xmin = 0.0, xmax = 0.0;  // m
    double xstep = 0.0;
    double ytop = 0.0, ystep = 0.0;  // km/h
    double height = 0.0;

    double X(double x) const { return Left + (x - xmin) / (xmax - xmin) * ChartWidth; }
    // Speeds above ytop are drawn on the chart's top edge; 0 km/h maps to y 444, the chart's
    // bottom.
    double Y(double v) const { return Top + ChartHeight - std::min(v, ytop) / ytop * ChartHeight; }
};

// What is drawn: the run and its series, the lamps with strips, the page;
// and the SVG text so far.
struct Plot {
    // Holds references to the caller's scenario, run and view, valid only for the one PlotSvg call
    // that builds it.
    const Scenario& s;
    const RunResult& r;
    const PlotSeries& series;
    const PlotView& view;
    bool psShown = false;
    std::vector<const LampStrip*> strips{};
    Page page{};
    // Only PlaceLabel and Legend add to this, so a later label gives way to every earlier one.
    std::vector<Box> labels{};  // every text placed so far
    std::string o{};
};

// Where a moment lies across the chart: its position, or its clock in s.
double Across(const Plot& p, double position, int32_t time) {
    // Clocks are in milliseconds, so 90500 becomes 90.5 s on the time axis.
    return p.view.timeAxis ? time / 1000.0 : position;
}
double Across(const Plot& p, const Moment& m) { return Across(p, m.position, m.time); }
double Across(const Plot& p, const PlotPoint& m) { return Across(p, m.position, m.time); }
bool Inside(const Plot& p, double across) { return across >= p.page.xmin && across <= p.page.xmax; }

// A label at (x, y), or at the first of `rows` rows `rowStep` apart where it
// meets no label placed before; left out when every row is taken.
void PlaceLabel(Plot& p, double x, double y, double rowStep, int rows, const std::string& text,
                const std::string& style, double fontSize) {
    const double w = TextWidth(text, fontSize);
    // Shifts a label that would run past the page so that it ends 2 px inside the right edge.
    if (x + w > Page::Width - 2) x = Page::Width - 2 - w;
    for (int row = 0; row < rows; ++row) {
        const double ty = y + row * rowStep;
        // The box's top is 0.8 font sizes above the baseline, roughly the text's ascent. A
        // negative rowStep tries rows upwards from y.
        const Box box{x, ty - fontSize * 0.8, w, fontSize};
        bool free = true;
        for (const Box& other : p.labels) free = free && !box.Meets(other);
        // A row is taken if the box meets any earlier label; when all `rows` rows are taken,
        // nothing is drawn and no box is kept.
        if (!free) continue;
        p.labels.push_back(box);
        p.o += "<text x=\"" + F1(x) + "\" y=\"" + F1(ty) + "\" " + style + ">" + Esc(text) +
               "</text>\n";
        return;
    }
}

// The ranges of position and speed, at least 100 m and 20 km/h, in round
// steps; the speed axis spans the train's and the permitted speed with a
// tenth to spare.
void Layout(Plot& p) {
    const PlotSeries& series = p.series;
    Page& g = p.page;
    p.psShown = p.s.settings.PsEnabled != 0;
    // Each axis gets a minimum span, 10 s or 100 m, so a run that never moves still gets a
    // readable axis and NiceStep a positive span.
    if (p.view.timeAxis) {
        g.xmin = series.lowTime / 1000.0;
        g.xmax = std::max(series.highTime / 1000.0, g.xmin + 10.0);
    } else {
        g.xmin = series.lowPosition;
        g.xmax = std::max(series.highPosition, g.xmin + 100.0);
    }
    const double vmax = series.topSpeed;
    // The permitted speed only widens the speed axis when Ps is enabled in the scenario's
    // settings.
    const double pmax = p.psShown ? series.topPermitted : 0.0;
    // For example, a top speed of 85 km/h gives 93.5; its step is 20, and the axis is rounded up
    // to 100. A run at rest gets 20 with a step of 5.
    g.ytop = std::max({vmax * 1.1, pmax * 1.1, 20.0});
    g.ystep = NiceStep(g.ytop, 6);
    g.ytop = std::ceil(g.ytop / g.ystep) * g.ystep;
    g.xstep = NiceStep(g.xmax - g.xmin, 10);
    for (const LampStrip& st : Strips) {
        // Only the lamps and sounds that SlotEnabled allows under the scenario's settings get a
        // strip, in the order of Strips.
        if (SlotEnabled(CabOutputs[st.slot], p.s.settings)) p.strips.push_back(&st);
    }
    // Each strip takes 21 px and 34 px are left below the last one; eight strips give 504 + 168 +
    // 34 = 706 px.
    g.height = Page::StripsTop + p.strips.size() * (Page::StripHeight + Page::StripGap) + 34;
}

void Title(Plot& p) {
    const Page& g = p.page;
    std::string& o = p.o;
    o += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + F1(g.Width) + "\" height=\"" +
         F1(g.height) + "\" viewBox=\"0 0 " + F1(g.Width) + " " + F1(g.height) +
         "\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"12\">\n";
    o += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    // A scenario without a name is titled with its file.
    const std::string title = p.s.name.empty() ? p.s.file : p.s.name;
    o += "<text x=\"" + F1(g.Left) + "\" y=\"22\" font-size=\"16\" font-weight=\"bold\">" +
         Esc(title) + "</text>\n";
    const size_t n = p.r.interventions.size();
    const std::string sub = "end: " + p.r.endReason + " at " + F1(p.r.last.position) + " m; " +
                            std::to_string(n) + " brake intervention" + (n == 1 ? "" : "s");
    o += "<text x=\"" + F1(g.Left) + "\" y=\"40\" fill=\"#444\">" + Esc(sub) + "</text>\n";
}

// The legend, its entries in rows that wrap at the page's width.
void Legend(Plot& p) {
    std::string& o = p.o;
    double lx = Page::Left;
    double ly = 58;
    // Each entry is a 34 px swatch and gap, the label, and 14 px of spacing. An entry that would
    // pass x 1070 starts a new row 18 px lower at the left edge.
    auto legend = [&](const std::string& swatchAt00, const std::string& label) {
        const double width = 34 + TextWidth(label, 12.0) + 14;
        if (lx + width > Page::Width - Page::Right) {
            lx = Page::Left;
            ly += 18;
        }
        o += "<g transform=\"translate(" + F1(lx) + "," + F1(ly) + ")\">" + swatchAt00 + "</g>\n";
        o += "<text x=\"" + F1(lx + 26) + "\" y=\"" + F1(ly + 4) + "\">" + Esc(label) + "</text>\n";
        // The legend's text boxes are recorded as labels, so labels placed later, which move
        // upwards, are kept clear of the legend rows.
        p.labels.push_back({lx + 26, ly + 4 - 12 * 0.8, TextWidth(label, 12.0), 12.0});
        lx += width;
    };
    legend("<line x1=\"0\" y1=\"0\" x2=\"20\" y2=\"0\" stroke=\"#1f5fbf\" stroke-width=\"2.5\"/>",
           "speed");
    if (p.psShown) {
        legend(
            "<line x1=\"0\" y1=\"0\" x2=\"20\" y2=\"0\" stroke=\"#e07b00\" stroke-width=\"2\" "
            "stroke-dasharray=\"6 3\"/>",
            "permitted speed (Ps pattern, read to 0.01 km/h from a second copy with a fine bar)");
    }
    legend(
        "<rect x=\"0\" y=\"-6\" width=\"20\" height=\"12\" fill=\"#d62728\" fill-opacity=\"0.2\"/>",
        "emergency brake by the plug-in");
    legend(
        "<line x1=\"10\" y1=\"-6\" x2=\"10\" y2=\"6\" stroke=\"#888\" stroke-dasharray=\"3 2\"/>",
        "beacon (type:parameter, sN: signal N)");
    legend("<path d=\"M10,6 l-6,-10 h12 z\" fill=\"#222\"/>", "standstill");
    if (!p.s.driver.stopAt.empty()) {
        legend("<path d=\"M10,-6 l5,6 l-5,6 l-5,-6 z\" fill=\"#1b9e77\"/>",
               "stop point given to the driver (stop_at)");
    }
    // The stop_before entry is shown only on the position axis, matching StopPoints, which draws
    // those marks only there.
    const bool stopBefore = std::any_of(p.s.expects.begin(), p.s.expects.end(),
                                        [](const Expect& e) { return e.stopBefore.has_value(); });
    if (!p.view.timeAxis && stopBefore) {
        legend("<path d=\"M10,-8 v16 M4,-8 h12\" stroke=\"#b00\" stroke-width=\"2\"/>",
               "stop point the train must stand before ([[expect]] stop_before)");
    }
    if (!p.view.timeAxis && !p.r.route.limits.empty()) {
        legend(
            "<line x1=\"0\" y1=\"0\" x2=\"20\" y2=\"0\" stroke=\"#7a7a7a\" stroke-width=\"1.5\"/>",
            "line limit");
    }
    if (!p.view.timeAxis && !p.r.route.signals.empty()) {
        legend("<circle cx=\"10\" cy=\"0\" r=\"4\" fill=\"#2e9d3a\"/>",
               "signal: aspect as reached");
    }
    if (!p.view.timeAxis && !p.r.route.stations.empty()) {
        legend("<path d=\"M6,6 v-12 h8 v5 h-8\" fill=\"#1f5fbf\" stroke=\"#1f5fbf\"/>",
               "station stop point");
    }
}

// The stretches braked by the plug-in, under everything else.
void BrakeIntervals(Plot& p) {
    const Page& g = p.page;
    for (const Intervention& iv : p.r.interventions) {
        // An intervention still running when the run ended (end not below frameCount) is drawn up
        // to the run's last frame.
        const Moment end = iv.end < p.r.frameCount ? iv.endAt : MomentOf(p.r.last);
        double a = p.view.timeAxis ? iv.startAt.time / 1000.0 : iv.lowPosition;
        double b = p.view.timeAxis ? end.time / 1000.0 : iv.highPosition;
        // Clipped to the axis; an interval wholly outside the axis ends with b below a and is
        // skipped.
        a = std::max(a, g.xmin);
        b = std::min(b, g.xmax);
        if (b < a) continue;
        double xa = g.X(a), xb = g.X(b);
        // Very short brake stretches are widened to 3 px so they stay visible. For example, 300 to
        // 301 becomes 298.5 to 301.5.
        if (xb - xa < 3.0) {
            xa -= 1.5;
            xb = xa + 3.0;
        }
        p.o += "<rect x=\"" + F1(xa) + "\" y=\"" + F1(g.Top) + "\" width=\"" + F1(xb - xa) +
               "\" height=\"" + F1(g.ChartHeight) + "\" fill=\"#d62728\" fill-opacity=\"0.18\"/>\n";
    }
}

// A tick's text: metres, or the clock to the second.
std::string AxisText(const Plot& p, double x) {
    // Positions get one decimal only when the tick step is below 1 m.
    if (!p.view.timeAxis) return Fixed(x, p.page.xstep < 1 ? 1 : 0);
    const std::string clock = FormatClock(static_cast<int32_t>(std::llround(x * 1000.0)));
    // Unless the ticks are less than a second apart, the last four characters of FormatClock's
    // text are dropped.
    return p.page.xstep < 1 ? clock : clock.substr(0, clock.size() - 4);
}

void GridAndAxes(Plot& p) {
    const Page& g = p.page;
    std::string& o = p.o;
    // The 1e-9 tolerance keeps the top grid line, which repeated addition of ystep may overshoot
    // by a rounding error.
    for (double v = 0.0; v <= g.ytop + 1e-9; v += g.ystep) {
        o += "<line x1=\"" + F1(g.Left) + "\" y1=\"" + F1(g.Y(v)) + "\" x2=\"" +
             F1(g.Left + g.ChartWidth) + "\" y2=\"" + F1(g.Y(v)) + "\" stroke=\"#e4e4e4\"/>\n";
        o += "<text x=\"" + F1(g.Left - 6) + "\" y=\"" + F1(g.Y(v) + 4) +
             "\" text-anchor=\"end\">" + Fixed(v, g.ystep < 1 ? 1 : 0) + "</text>\n";
    }
    // The first x tick is the first multiple of xstep at or after xmin; xmin 1234 with step 250
    // starts at 1250.
    const double x0 = std::ceil(g.xmin / g.xstep) * g.xstep;
    for (double x = x0; x <= g.xmax + 1e-9; x += g.xstep) {
        o += "<line x1=\"" + F1(g.X(x)) + "\" y1=\"" + F1(g.Top) + "\" x2=\"" + F1(g.X(x)) +
             "\" y2=\"" + F1(g.Top + g.ChartHeight) + "\" stroke=\"#efefef\"/>\n";
        o += "<text x=\"" + F1(g.X(x)) + "\" y=\"" + F1(g.Top + g.ChartHeight + 16) +
             "\" text-anchor=\"middle\">" + AxisText(p, x) + "</text>\n";
    }
    o += "<rect x=\"" + F1(g.Left) + "\" y=\"" + F1(g.Top) + "\" width=\"" + F1(g.ChartWidth) +
         "\" height=\"" + F1(g.ChartHeight) + "\" fill=\"none\" stroke=\"#333\"/>\n";
    o += "<text x=\"" + F1(g.Left + g.ChartWidth / 2) + "\" y=\"" + F1(g.Top + g.ChartHeight + 33) +
         "\" text-anchor=\"middle\">" + (p.view.timeAxis ? "clock" : "position (m)") + "</text>\n";
    o += "<text transform=\"translate(" + F1(g.Left - 48) + "," + F1(g.Top + g.ChartHeight / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">speed (km/h)</text>\n";
}

// Beacons as dashed lines; their labels over up to four rows, left out
// where no row has room.
void BeaconLine(Plot& p, double across, const std::string& label) {
    const Page& g = p.page;
    // Beacons outside the axis range get neither a line nor a label.
    if (!Inside(p, across)) return;
    const double bx = g.X(across);
    p.o += "<line x1=\"" + F1(bx) + "\" y1=\"" + F1(g.Top) + "\" x2=\"" + F1(bx) + "\" y2=\"" +
           F1(g.Top + g.ChartHeight) + "\" stroke=\"#888\" stroke-dasharray=\"3 2\"/>\n";
    // Labels start just inside the chart's top and try four rows, each 12 px further down, beside
    // the line.
    PlaceLabel(p, bx + 2, g.Top + 12, 12, 4, label, "font-size=\"10\" fill=\"#555\"", 10.0);
}

// Beacons at their positions, or on the clock at each passing.
void Beacons(Plot& p) {
    if (!p.view.timeAxis) {
        // On the position axis each beacon is drawn once, wherever it lies; on the time axis it is
        // drawn at every passing, so a beacon passed twice gives two lines.
        for (const BeaconMark& b : p.r.beacons) BeaconLine(p, b.position, BeaconLabel(b));
        return;
    }
    for (const BeaconPassing& passing : p.r.passings) {
        BeaconLine(p, Across(p, passing.at), BeaconLabel(passing.beacon));
    }
}

// The stop points given to the driver, as marks on the position axis.
void StopPoints(Plot& p) {
    const Page& g = p.page;
    if (p.view.timeAxis) return;
    for (double stop : p.s.driver.stopAt) {
        if (stop < g.xmin || stop > g.xmax) continue;
        const double sx = g.X(stop), sy = g.Y(0.0);
        // A diamond centred on the zero-speed line.
        p.o += "<path d=\"M" + F1(sx) + "," + F1(sy - 6) +
               " l5,6 l-5,6 l-5,-6 z\" fill=\"#1b9e77\"/>\n";
        // Labels go upwards from 30 px above the axis, three rows; stop_before labels start at 44
        // px, so the two kinds clash less.
        PlaceLabel(p, sx + 7, sy - 30, -12, 3, "stop_at " + F1(stop) + " m",
                   "font-size=\"10\" fill=\"#1b9e77\"", 10.0);
    }
    // The points the layout check expects the train to stand before.
    for (const Expect& e : p.s.expects) {
        if (!e.stopBefore || *e.stopBefore < g.xmin || *e.stopBefore > g.xmax) continue;
        const double sx = g.X(*e.stopBefore), sy = g.Y(0.0);
        p.o += "<path d=\"M" + F1(sx) + "," + F1(sy) +
               " v-16 m-6,0 h12\" stroke=\"#b00\" "
               "stroke-width=\"2\"/>\n";
        PlaceLabel(p, sx + 7, sy - 44, -12, 3, "stop_before " + F1(*e.stopBefore) + " m",
                   "font-size=\"10\" fill=\"#b00\"", 10.0);
    }
}

// The route: the line's limit as a grey step line, each section's start as a
// small signal post with the aspect it showed as the train reached it, each
// station's stop point as a flag with its name under the chart.
void RouteLimits(Plot& p) {
    const auto& limits = p.r.route.limits;
    if (limits.empty() || p.view.timeAxis) return;
    const Page& g = p.page;
    std::string d;
    // Speed 0 means no limit known yet, so nothing is drawn before the first limit or over a
    // stretch whose limit is 0.
    double speed = 0.0;
    double x = g.xmin;
    auto segment = [&](double to) {
        if (speed > 0.0 && to > x) {
            d += "M" + F1(g.X(x)) + "," + F1(g.Y(speed)) + " H" + F1(g.X(to)) + " ";
        }
    };
    for (const RouteMark& l : limits) {
        // Limits before or after the axis are clamped to its ends. For example, with limits 80 at
        // 0 m and 45 at 500 m on an axis from 100 to 1000, the line runs at 80 from 100 to 500 and
        // at 45 from 500 to 1000.
        const double at = std::clamp(l.position, g.xmin, g.xmax);
        segment(at);
        speed = l.speed;
        x = at;
    }
    // The last limit holds to the end of the axis.
    segment(g.xmax);
    if (!d.empty()) {
        p.o += "<path d=\"" + d + "\" fill=\"none\" stroke=\"#7a7a7a\" stroke-width=\"1.5\"/>\n";
    }
}

void RouteSignals(Plot& p) {
    const Page& g = p.page;
    if (p.view.timeAxis) return;
    for (const RouteMark& m : p.r.route.signals) {
        if (m.position < g.xmin || m.position > g.xmax) continue;
        const double x = g.X(m.position), y = g.Top + g.ChartHeight;
        // An aspect labelled "0" is drawn red, any other green.
        const char* color = m.label == "0" ? "#d62728" : "#2e9d3a";
        p.o += "<line x1=\"" + F1(x) + "\" y1=\"" + F1(y) + "\" x2=\"" + F1(x) + "\" y2=\"" +
               F1(y - 18) + "\" stroke=\"#333\"/>\n";
        p.o += "<circle cx=\"" + F1(x) + "\" cy=\"" + F1(y - 22) + "\" r=\"4\" fill=\"" + color +
               "\"/>\n";
        PlaceLabel(p, x + 6, y - 19, -12, 2, m.label, "font-size=\"10\"", 10.0);
    }
}

void RouteStations(Plot& p) {
    const Page& g = p.page;
    if (p.view.timeAxis) return;
    for (const RouteMark& m : p.r.route.stations) {
        if (m.position < g.xmin || m.position > g.xmax) continue;
        const double x = g.X(m.position), y = g.Top + g.ChartHeight;
        p.o += "<path d=\"M" + F1(x) + "," + F1(y) +
               " v-34 h10 v7 h-10\" fill=\"#1f5fbf\" "
               "stroke=\"#1f5fbf\"/>\n";
        // The station's name is centred over its flag and moved up a row at a time, up to four
        // rows, when it collides.
        PlaceLabel(p, x - TextWidth(m.label, 10.0) / 2, y - 38, -12, 4, m.label,
                   "font-size=\"10\" fill=\"#1f5fbf\"", 10.0);
    }
}

// A polyline thinned to points at least half a pixel apart.
void Polyline(std::string& o, const std::vector<std::pair<double, double>>& pts,
              const std::string& style) {
    if (pts.empty()) return;
    o += "<polyline fill=\"none\" " + style + " points=\"";
    // The starting sentinel keeps the first point always.
    double px = -1e9, py = -1e9;
    for (size_t i = 0; i < pts.size(); ++i) {
        const double x = pts[i].first, y = pts[i].second;
        // A point within half a pixel of the last kept point on both axes is dropped, unless it is
        // the last point, so the line always ends where the data ends.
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
    const auto& points = p.series.points;
    std::vector<std::pair<double, double>> seg;
    // Running one past the end flushes the last stretch. A negative permitted speed ends a
    // stretch, so the dashed line breaks wherever Ps was not active.
    for (size_t k = 0; k <= points.size(); ++k) {
        if (k < points.size() && points[k].permitted >= 0.0f) {
            seg.emplace_back(p.page.X(Across(p, points[k])), p.page.Y(points[k].permitted));
        } else {
            Polyline(p.o, seg, "stroke=\"#e07b00\" stroke-width=\"2\" stroke-dasharray=\"6 3\"");
            seg.clear();
        }
    }
}

// The speed through every point, with the lowest and highest speed of the
// frames a point stands for, in the order they came.
void SpeedLine(Plot& p) {
    std::vector<std::pair<double, double>> pts;
    pts.reserve(p.series.points.size() * 3);
    for (const PlotPoint& point : p.series.points) {
        const double x = p.page.X(Across(p, point));
        // When the frames behind a point spread more than 0.5 km/h, their low and high are drawn
        // in the order they came, before the point's own, last frame's speed; spikes survive the
        // thinning this way.
        if (point.speedHigh - point.speedLow > 0.5f) {
            const float a = point.lowFirst ? point.speedLow : point.speedHigh;
            const float b = point.lowFirst ? point.speedHigh : point.speedLow;
            pts.emplace_back(x, p.page.Y(a));
            pts.emplace_back(x, p.page.Y(b));
        }
        pts.emplace_back(x, p.page.Y(point.speed));
    }
    Polyline(p.o, pts, "stroke=\"#1f5fbf\" stroke-width=\"2.5\" stroke-linejoin=\"round\"");
}

void Standstills(Plot& p) {
    const Page& g = p.page;
    for (const Moment& at : p.r.stopsAt) {
        const double position = at.position;
        // Standstills are placed on either axis, but the label always gives the position in
        // metres.
        if (!Inside(p, Across(p, at))) continue;
        const double sx = g.X(Across(p, at)), sy = g.Y(0.0);
        p.o += "<path d=\"M" + F1(sx) + "," + F1(sy - 2) + " l-6,-10 h12 z\" fill=\"#222\"/>\n";
        PlaceLabel(p, sx + 8, sy - 16, -12, 4, "stop " + F1(position) + " m", "font-size=\"10\"",
                   10.0);
    }
}

// One lamp's strip: its name, and its lit runs in pixel space, merged when
// they touch.
void LampStripAt(Plot& p, const LampStrip& strip, double y) {
    const Page& g = p.page;
    const auto& points = p.series.points;
    std::string& o = p.o;
    o += "<text x=\"" + F1(g.Left - 6) + "\" y=\"" + F1(y + 12) + "\" text-anchor=\"end\">" +
         CabOutputs[strip.slot].name + "</text>\n";
    o += "<rect x=\"" + F1(g.Left) + "\" y=\"" + F1(y) + "\" width=\"" + F1(g.ChartWidth) +
         "\" height=\"" + F1(g.StripHeight) + "\" fill=\"#f4f4f4\" stroke=\"#ddd\"/>\n";
    double runA = 0, runB = 0;
    bool open = false;
    auto flush = [&]() {
        if (!open) return;
        const double w = std::max(runB - runA, 1.5);
        o += "<rect x=\"" + F1(runA) + "\" y=\"" + F1(y) + "\" width=\"" + F1(w) + "\" height=\"" +
             F1(g.StripHeight) + "\" fill=\"" + strip.color + "\"/>\n";
        open = false;
    };
    // A point stands for the frames from just after the point before it.
    for (size_t k = 0; k < points.size(); ++k) {
        // Each point carries one bit per output, set when the output was on in any of the frames
        // the point stands for.
        if ((points[k].lit & (uint32_t{1} << strip.slot)) == 0) continue;
        const double a = g.X(Across(p, points[k]));
        // A lit point covers the span from the previous point to itself; the first point covers
        // only its own x.
        const double b = k > 0 ? g.X(Across(p, points[k - 1])) : a;
        const double lo = std::min(a, b), hi = std::max(a, b);
        // Runs that overlap or come within 1 px are merged. flush draws each run at least 1.5 px
        // wide, so a single lit frame still shows.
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
           "\" fill=\"#444\">lamps lit and sounds sounding (filled) against " +
           (p.view.timeAxis ? "the clock" : "position") + "</text>\n";
    for (size_t i = 0; i < p.strips.size(); ++i) {
        // Strips follow the order Layout chose, 21 px apart.
        LampStripAt(p, *p.strips[i], Page::StripsTop + i * (Page::StripHeight + Page::StripGap));
    }
}

}  // namespace

std::string BeaconLabel(const BeaconMark& b) {
    std::string label = std::to_string(b.type) + ":" + std::to_string(b.parameter);
    // A beacon of type 3 and parameter 45 at signal 2 reads "3:45 s2"; signal 0 adds nothing.
    if (b.signal != 0) label += " s" + std::to_string(b.signal);
    return label;
}

// ---- The series, frame by frame ----

PlotRecorder::PlotRecorder(PlotSeries& series, const PlotView& view)
    : series_(series), view_(view) {
    // PlotPoint::lit has one bit per cab output, so there can be at most 32 outputs.
    static_assert(CabOutputCount <= 32, "one bit per output in PlotPoint::lit");
    // Resets the caller's series, so one recorder starts each series from empty.
    series_ = PlotSeries{};
    series_.points.reserve(PlotSeries::Capacity + 1);
}

// `later` folded into `into`: the run of both, ending with `later`.
void PlotRecorder::Merge(PlotPoint& into, const PlotPoint& later) const {
    // Ties count as coming from `into`, the earlier point.
    const bool lowFromInto = into.speedLow <= later.speedLow;
    const bool highFromInto = into.speedHigh >= later.speedHigh;
    // When low and high come from the same point, that point's order is kept. When the low is
    // earlier and the high later, the low came first, and the other way round.
    if (lowFromInto == highFromInto) {
        if (!lowFromInto) into.lowFirst = later.lowFirst;
    } else {
        into.lowFirst = lowFromInto;
    }
    into.speedLow = std::min(into.speedLow, later.speedLow);
    into.speedHigh = std::max(into.speedHigh, later.speedHigh);
    // Keeps the lowest permitted speed that is not negative; a negative one (Ps not active) gives
    // way to any real value.
    if (into.permitted < 0.0f || (later.permitted >= 0.0f && later.permitted < into.permitted)) {
        into.permitted = later.permitted;
    }
    into.lit |= later.lit;
    // The merged point stands at its last frame's clock, position and speed.
    into.time = later.time;
    into.position = later.position;
    into.speed = later.speed;
}

// Every two points made one, each standing for twice as many frames.
void PlotRecorder::Halve() {
    auto& points = series_.points;
    size_t n = 0;
    // Points pair as 0 and 1, 2 and 3 and so on; an odd last point stays alone.
    for (size_t i = 0; i < points.size(); i += 2) {
        PlotPoint p = points[i];
        if (i + 1 < points.size()) Merge(p, points[i + 1]);
        points[n++] = p;
    }
    points.resize(n);
    // A point already pending keeps gathering frames, now up to the doubled count.
    series_.framesPerPoint *= 2;
}

void PlotRecorder::Frame(const FrameRecord& f, double permitted) {
    // Frames the view does not show change neither the points nor the ranges.
    if (!view_.Shows(f)) return;
    PlotPoint p;
    p.time = f.time;
    p.position = f.position;
    // Speeds are kept as magnitudes, so running backwards plots above zero.
    p.speed = p.speedLow = p.speedHigh = std::fabs(f.speed);
    p.permitted = permitted >= 0.0 ? static_cast<float>(permitted) : -1.0f;
    for (size_t i = 0; i < CabOutputCount; ++i) {
        if (OutputOn(CabOutputs[i], f.slots[i])) p.lit |= uint32_t{1} << i;
    }
    series_.topSpeed = std::max(series_.topSpeed, p.speed);
    // A frame without Ps carries -1 here, so topPermitted only rises with real values.
    series_.topPermitted = std::max(series_.topPermitted, p.permitted);
    // The first shown frame sets the position bounds and the starting clock; the later comparisons
    // then widen the position bounds.
    if (first_) {
        series_.lowPosition = series_.highPosition = f.position;
        series_.lowTime = f.time;
        first_ = false;
    }
    series_.highTime = f.time;
    series_.lowPosition = std::min(series_.lowPosition, f.position);
    series_.highPosition = std::max(series_.highPosition, f.position);
    if (pendingFrames_ == 0) {
        pending_ = p;
    } else {
        Merge(pending_, p);
    }
    // Frames are folded into pending_ until framesPerPoint have come. For example, at 2 frames a
    // point, every second shown frame pushes one merged point.
    if (++pendingFrames_ < series_.framesPerPoint) return;
    series_.points.push_back(pending_);
    pendingFrames_ = 0;
    // Reaching Capacity halves the points and doubles framesPerPoint, so any run length fits in
    // fewer than Capacity points.
    if (series_.points.size() >= PlotSeries::Capacity) Halve();
}

void PlotRecorder::Finish() {
    // Must be called after the last Frame, or the frames of a partly gathered point are lost from
    // the plot.
    if (pendingFrames_ > 0) series_.points.push_back(pending_);
    pendingFrames_ = 0;
}

std::string PlotSvg(const Scenario& s, const RunResult& r, const PlotView& view) {
    Plot p{s, r, r.plot, view};
    p.o.reserve(1 << 16);
    // Layout must come first: every later step reads the scales and the strips it sets.
    Layout(p);
    // Back to front.
    Title(p);
    Legend(p);
    BrakeIntervals(p);
    GridAndAxes(p);
    // Labels are placed in this order, so beacons get the first choice of rows, then signals,
    // stations, stop points and standstills.
    Beacons(p);
    RouteLimits(p);
    RouteSignals(p);
    RouteStations(p);
    PermittedSpeedLine(p);
    SpeedLine(p);
    StopPoints(p);
    Standstills(p);
    LampStrips(p);
    p.o += "</svg>\n";
    return p.o;
}

}  // namespace ats::run
