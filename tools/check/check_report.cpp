// The layout check's report and plots, from the outcomes of the runs.
#include "check/check_report.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "check/check_causes.h"
#include "check/check_driver.h"
#include "loader/utf8_path.h"
#include "output/report.h"
#include "output/text_format.h"

namespace ats::run {

namespace {

// Text as SVG character data.
std::string Esc(const std::string& text) {
    // Only &, < and > are replaced; quotes pass through unchanged, so the result is meant for
    // element text such as the <text> bodies here, not for attribute values.
    std::string out;
    for (char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out += c;
        }
    }
    return out;
}

// Whole numbers bare, others with one decimal, or two where one would round.
std::string Kmh(double v) {
    // The tolerances absorb float error from adding speed steps. For example, 50 prints "50", 47.5
    // prints "47.5", and 47.25 prints "47.25", because 472.5 is not whole.
    if (std::fabs(v - std::round(v)) < 1e-9) return Fixed(v, 0);
    return std::fabs(v * 10.0 - std::round(v * 10.0)) < 1e-6 ? Fixed(v, 1) : Fixed(v, 2);
}

// The entries of `chosen` among `all` as ranges of neighbours: "10-45, 60".
std::string SpeedList(const std::vector<double>& all, const std::vector<bool>& chosen) {
    // `chosen` needs an entry for each entry of `all`. Neighbouring chosen entries collapse into
    // first-last, printed once when both ends format alike. For example, speeds 10, 15, 20, 25
    // with chosen T, T, F, T give "10-15, 25". With nothing chosen the result is "-".
    std::string out;
    for (size_t i = 0; i < all.size();) {
        if (!chosen[i]) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j + 1 < all.size() && chosen[j + 1]) ++j;
        if (!out.empty()) out += ", ";
        out += Kmh(all[i]);
        if (j > i && Kmh(all[j]) != Kmh(all[i])) {
            out += '-';
            out += Kmh(all[j]);
        }
        i = j + 1;
    }
    return out.empty() ? "-" : out;
}

std::string WhatOf(const CheckPoint& p) {
    // A stop reads "stand before", with "signal" added when the point came from a route signal; a
    // limit shows its speed.
    if (p.kind == CheckPoint::Kind::Stop) {
        return p.from == CheckPoint::From::RouteSignal ? "stand before signal" : "stand before";
    }
    return "limit " + Kmh(p.maxSpeed) + " km/h";
}

std::string VehicleName(const Scenario& s, size_t i) {
    // Index 0 is the scenario's own vehicle, and higher indices shift down by one into
    // check.vehicles.
    return i == 0 ? std::string("scenario's") : s.check.vehicles[i - 1].name;
}

// The worst of the careless runs: the longest overrun where the point did
// not hold, else the smallest margin.
std::string Worst(const PointResult& r) {
    // The ±1e300 values mean "none yet". A failing run counts as running through when it has no
    // measured metres, or, at a stop, when it was never decided; otherwise its metres feed the
    // longest overrun. topSpeed is collected only from failing runs.
    bool failed = false;
    bool ranThrough = false;
    const bool stop = r.point.kind == CheckPoint::Kind::Stop;
    double overrun = -1e300, margin = 1e300, fastest = 0.0;
    for (const RunOutcome& o : r.careless) {
        if (!o.holds) {
            failed = true;
            if (!o.metres || (stop && !o.decided)) {
                ranThrough = true;
            } else {
                overrun = std::max(overrun, *o.metres);
            }
            if (o.topSpeed) fastest = std::max(fastest, *o.topSpeed);
        } else if (o.metres) {
            margin = std::min(margin, -*o.metres);
        }
    }
    std::string text;
    if (failed) {
        // At a stop, a single run that ran through outweighs any measured overrun.
        if (stop) {
            return ranThrough ? "not stopped within 1000 m past it"
                              : "overrun " + Fixed(overrun, 1) + " m";
        }
        const double stretch = r.point.end - r.point.position;
        if (!ranThrough) {
            text = Fixed(overrun, 1) + " m over";
        } else if (stretch < CheckRunThrough) {
            text =
                "not down to the limit by the stretch's end, " + Fixed(stretch, 1) + " m past it";
        } else {
            text = "not down to the limit within 1000 m past it";
        }
        // The top speed is rounded to hundredths before Kmh, so 63.999 becomes 64 and prints bare.
        return text + ", " + Kmh(std::round(fastest * 100.0) / 100.0) + " km/h at most";
    }
    // A holding run's margin is the negated metres, and the smallest margin is reported. If no
    // holding run measured metres, the cell is "-".
    return margin < 1e299 ? "margin " + Fixed(margin, 1) + " m" : std::string("-");
}

std::string VerdictText(const PointResult& r, const PointVerdict& v) {
    // The checks run in priority order: a row without speeds, then an unprotected one, then the
    // fail and over-restrictive combinations.
    if (r.point.speeds.empty()) return "not checked: no entry speed";
    if (v.unprotected) return "unprotected (warning)";
    if (v.fails && v.overRestrictive) return "FAILS, over-restrictive";
    if (v.fails) return "FAILS";
    if (v.overRestrictive) return "over-restrictive";
    return "holds";
}

// Rows as columns padded to their widest cell.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
    // Rows may differ in length, so the width list grows to the longest row. The first two
    // columns, position and entry, are right-aligned. Trailing spaces are trimmed, so a short last
    // cell leaves no padding.
    std::vector<size_t> width;
    for (const auto& row : rows) {
        width.resize(std::max(width.size(), row.size()), 0);
        for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line = "  ";
        for (size_t i = 0; i < row.size(); ++i) {
            // The position columns right-aligned, the others left.
            const std::string pad(width[i] - row[i].size(), ' ');
            line += i < 2 ? pad + row[i] : row[i] + pad;
            if (i + 1 < row.size()) line += "  ";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

std::string Plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

namespace {

// What the rows add up to.
struct Counts {
    // `warnings` counts unprotected rows and rows without entry speeds, and a row can add both.
    // The never-lifted note is not counted.
    size_t points = 0, runs = 0, fails = 0, restrictive = 0, warnings = 0;
};

std::vector<std::string> Head(bool vehicles) {
    // The vehicle column appears only when extra vehicles are listed, which is the same test Row
    // uses before pushing the vehicle name.
    std::vector<std::string> head = {"position", "entry", "check", "source"};
    if (vehicles) head.push_back("vehicle");
    for (const char* h : {"speeds", "careless fails at", "worst", "careful braked at", "verdict"}) {
        head.push_back(h);
    }
    return head;
}

// The row of one point, counted; its warnings added to `warnings`.
std::vector<std::string> Row(const Scenario& s, const PointResult& r, Counts& n,
                             std::string& warnings) {
    const CheckPoint& p = r.point;
    const PointVerdict v = VerdictOf(r);
    ++n.points;
    n.runs += r.careless.size() + r.careful.size();
    n.fails += v.fails ? 1 : 0;
    n.restrictive += v.overRestrictive ? 1 : 0;
    // A row with no entry speeds adds one warning, and an unprotected row adds another.
    n.warnings += (v.unprotected ? 1 : 0) + (p.speeds.empty() ? 1 : 0);
    std::vector<bool> failing, braked;
    for (const RunOutcome& o : r.careless) failing.push_back(!o.holds);
    for (const RunOutcome& o : r.careful) braked.push_back(o.braked);
    std::vector<std::string> row = {Fixed(p.position, 1) + " m",
                                    Fixed(p.entry, 1) + (p.fromStart ? " m (start)" : " m"),
                                    WhatOf(p), p.source};
    if (!s.check.vehicles.empty()) row.push_back(VehicleName(s, r.vehicle));
    row.push_back(p.speeds.empty() ? "-" : Kmh(p.speeds.front()) + "-" + Kmh(p.speeds.back()));
    // An unprotected row shows "-" for its failing speeds, because the warning below lists them
    // instead.
    row.push_back(v.unprotected ? "-" : SpeedList(p.speeds, failing));
    row.push_back(Worst(r));
    row.push_back(SpeedList(p.speeds, braked));
    row.push_back(VerdictText(r, v));
    if (v.unprotected) {
        warnings += "warning: the limit of " + Kmh(p.maxSpeed) + " km/h at " +
                    Fixed(p.position, 1) + " m (" + p.source +
                    ") is protected by no beacon: the plug-in never braked a train that "
                    "passed it too fast (entry speeds " +
                    SpeedList(p.speeds, failing) + ")\n";
    }
    // The note is written only for vehicle 0, so a point checked with several vehicles prints it
    // once.
    if (p.kind == CheckPoint::Kind::Limit && p.neverLifted && r.vehicle == 0) {
        warnings += "note: the limit of " + Kmh(p.maxSpeed) + " km/h at " + Fixed(p.position, 1) +
                    " m (" + p.source + ") is never lifted: checked to the end of the line at " +
                    Fixed(p.end, 1) + " m\n";
    }
    if (p.speeds.empty()) {
        warnings += "warning: the point at " + Fixed(p.position, 1) + " m (" + p.source +
                    ") has no entry speed: the highest speed there lies below the lowest\n";
    }
    return row;
}

// For example, one holding point gives "the point holds", while 3 fails and 1 over-restrictive of
// 10 give "3 points fail, 1 point is over-restrictive (of 10)". The row warning count is shown
// only when everything holds; input warnings are always appended.
std::string VerdictLine(const Counts& n, size_t inputWarnings) {
    std::string verdict;
    if (n.fails == 0 && n.restrictive == 0) {
        verdict =
            n.points == 1 ? "the point holds" : "all " + std::to_string(n.points) + " points hold";
        if (n.warnings > 0) verdict += " (" + Plural(n.warnings, "warning", "warnings") + ")";
    } else {
        if (n.fails > 0) verdict = Plural(n.fails, "point fails", "points fail");
        if (n.restrictive > 0) {
            if (!verdict.empty()) verdict += ", ";
            verdict +=
                Plural(n.restrictive, "point is over-restrictive", "points are over-restrictive");
        }
        verdict += " (of " + std::to_string(n.points) + ")";
    }
    if (inputWarnings > 0) {
        verdict += "; the scenario and its route were read with " +
                   Plural(inputWarnings, "warning", "warnings");
    }
    return "verdict: " + verdict + "\n";
}

}  // namespace

CheckSummary CheckReport(const Scenario& s, const std::vector<PointResult>& results,
                         size_t inputWarnings) {
    // The report prints, in order: the file, the check settings, the start note, the careful
    // profile, the table, the causes, the warnings and the verdict line.
    std::vector<std::vector<std::string>> rows = {Head(!s.check.vehicles.empty())};
    Counts n;
    std::string warnings;
    for (const PointResult& r : results) rows.push_back(Row(s, r, n, warnings));
    std::string text = "layout check of " + PathUtf8(Utf8Path(s.file).filename()) + "\n";
    text +=
        "each point from " + Fixed(s.check.entryDistance, 0) +
        " m before its first beacon, entry speeds every " + Kmh(s.check.speedStep) + " km/h from " +
        Kmh(s.check.lowestSpeed) + " km/h to " +
        (s.check.highestSpeed ? Kmh(*s.check.highestSpeed) + " km/h"
                              : std::string("the line's limit before it")) +
        ", each edge between them found to " + Kmh(EdgeResolution) +
        " km/h; a careless and a careful driver at each speed: " + Plural(n.runs, "run", "runs") +
        "\n";
    // The start note is added only when at least one row's entry was moved back to the scenario's
    // start.
    if (std::any_of(results.begin(), results.end(),
                    [](const PointResult& r) { return r.point.fromStart; })) {
        text +=
            "an entry marked (start) has less run-up than that: its runs set off from the "
            "scenario's start at rest, as its train does, the driver powering up to each "
            "speed, and go no higher than the vehicle can reach there\n";
    }
    text += CarefulProfileText(s) + "\n";
    text += Table(rows) + "\n";
    const std::string causes = CausesText(results);
    if (!causes.empty()) text += causes + "\n";
    text += warnings;
    if (!warnings.empty()) text += "\n";
    text += VerdictLine(n, inputWarnings);
    // The check passes when no point fails or is over-restrictive; warnings alone do not fail it.
    return {text, n.fails == 0 && n.restrictive == 0};
}

std::vector<std::vector<std::string>> CheckTable(const Scenario& s,
                                                 const std::vector<PointResult>& results) {
    // The rows are built the same way as in CheckReport, with the counts and warnings thrown away,
    // so the page's table matches the printed one.
    std::vector<std::vector<std::string>> rows = {Head(!s.check.vehicles.empty())};
    Counts n;
    std::string warnings;
    for (const PointResult& r : results) rows.push_back(Row(s, r, n, warnings));
    return rows;
}

std::vector<BeaconMark> BeaconMarks(const Scenario& s, const route::Route* route, double from,
                                    double to) {
    // Scenario beacons are added first, then route beacons (signal 0), each kept only inside
    // [from, to]. stable_sort keeps scenario beacons ahead of route beacons at the same position.
    // A null route adds nothing.
    std::vector<BeaconMark> marks;
    const auto add = [&](const BeaconMark& b) {
        if (b.position >= from && b.position <= to) marks.push_back(b);
    };
    for (const Beacon& b : s.beacons) add({b.position, b.type, b.signal, b.parameter});
    if (route != nullptr) {
        for (const route::Beacon& b : route->beacons) add({b.position, b.type, 0, b.data});
    }
    std::stable_sort(marks.begin(), marks.end(), [](const BeaconMark& a, const BeaconMark& b) {
        return a.position < b.position;
    });
    return marks;
}

std::string CheckPlotName(const Scenario& s, const std::vector<PointResult>& results,
                          size_t index) {
    // Points are numbered by runs of neighbouring results with the same position and source, so
    // one point's results for several vehicles share a number when they are adjacent. For example,
    // 100 m, 100 m (same source), 250 m give 1, 1, 2.
    size_t number = 0;
    for (size_t i = 0; i <= index; ++i) {
        if (i == 0 || results[i].point.position != results[i - 1].point.position ||
            results[i].point.source != results[i - 1].point.source) {
            ++number;
        }
    }
    char name[96];
    // The position is rounded by %.0f, and extra vehicles add "-vehicle" with the 1-based vehicle
    // index, as in point-01-100m-vehicle1.svg.
    std::snprintf(name, sizeof name, "point-%02zu-%.0fm", number, results[index].point.position);
    std::string out = name;
    if (!s.check.vehicles.empty()) out += "-vehicle" + std::to_string(results[index].vehicle + 1);
    return out + ".svg";
}

namespace {

// The page of a point's plot: position across, speed up.
struct PlotPage {
    // W and H are the page size in px, and L, R, T, B are its margins. For example, with x0 = 1000
    // and x1 = 1820, X(1410) = 60 + 410/820·820 = 470. With vmax = 120, Y(60) = 440 − 50 − 165 =
    // 225, since SVG's y grows downward.
    static constexpr double W = 900, H = 440, L = 60, R = 20, T = 60, B = 50;
    double x0 = 0.0, x1 = 1.0, vmax = 10.0;
    double X(double x) const { return L + (x - x0) / (x1 - x0) * (W - L - R); }
    double Y(double v) const { return H - B - v / vmax * (H - T - B); }
};

PlotPage PageOf(const PointResult& r) {
    // The plot starts at the entry and reaches at least 100 m past the point. Negative permitted
    // markers cannot raise vmax above its floor of 10.
    PlotPage g;
    g.x0 = r.point.entry;
    g.x1 = r.point.position + 100.0;
    for (const auto* runs : {&r.careless, &r.careful}) {
        for (const RunOutcome& o : *runs) {
            for (const auto& [x, v] : o.trace) {
                g.x1 = std::max(g.x1, static_cast<double>(x));
                g.vmax = std::max(g.vmax, static_cast<double>(v));
            }
            for (const float v : o.permitted) g.vmax = std::max(g.vmax, static_cast<double>(v));
        }
    }
    // vmax is rounded up to a multiple of 20 so the top grid line sits on it. For example, 87
    // becomes 100, and the floor of 10 becomes 20.
    g.vmax = std::ceil(g.vmax / 20.0) * 20.0;
    return g;
}

// A grid every 20 km/h and position marks at a round step of 1, 2 or 5
// times a power of ten, about eight of them.
void Axes(std::ostringstream& svg, const PlotPage& g) {
    using P = PlotPage;
    // The 1e-9 tolerance keeps the top grid line at vmax from being lost to float error.
    for (double v = 0.0; v <= g.vmax + 1e-9; v += 20.0) {
        svg << "<line x1=\"" << P::L << "\" y1=\"" << Fixed(g.Y(v), 1) << "\" x2=\"" << P::W - P::R
            << "\" y2=\"" << Fixed(g.Y(v), 1) << "\" stroke=\"#ddd\"/>"
            << "<text x=\"" << P::L - 6 << "\" y=\"" << Fixed(g.Y(v) + 4, 1)
            << "\" text-anchor=\"end\">" << Kmh(v) << "</text>\n";
    }
    // For example, a 1300 m span gives raw = 162.5 and magnitude = 100. Since raw ≤ 200, the step
    // is 200, and the marks start at the first multiple of 200 at or after x0.
    const double raw = std::max(1.0, (g.x1 - g.x0) / 8.0);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double step = magnitude * (raw <= magnitude       ? 1.0
                                     : raw <= 2 * magnitude ? 2.0
                                     : raw <= 5 * magnitude ? 5.0
                                                            : 10.0);
    for (double x = std::ceil(g.x0 / step) * step; x <= g.x1; x += step) {
        svg << "<text x=\"" << Fixed(g.X(x), 1) << "\" y=\"" << P::H - P::B + 16
            << "\" text-anchor=\"middle\">" << Fixed(x, 0) << "</text>\n";
    }
    svg << "<text x=\"" << (P::W - P::R) << "\" y=\"" << P::H - 12
        << "\" text-anchor=\"end\">position (m)</text>"
        << "<text x=\"12\" y=\"" << P::T - 8 << "\">km/h</text>\n";
}

// A polyline through (position m, speed km/h) points. A point closer than a
// pixel to the last one drawn, or inside a level stretch, adds nothing but
// bytes; the ends are drawn.
void Line(std::ostringstream& svg, const PlotPage& g,
          const std::vector<std::pair<float, float>>& points, const std::string& style) {
    // The first and last points are always drawn. An interior point is skipped when it lies within
    // 1 px of the last drawn point on both axes, or when it and its successor both sit at the last
    // drawn pixel height.
    if (points.empty()) return;
    svg << "<polyline fill=\"none\" " << style << " points=\"";
    const auto at = [&](size_t i) {
        return std::pair{g.X(points[i].first), g.Y(points[i].second)};
    };
    auto [lastX, lastY] = at(0);
    svg << Fixed(lastX, 1) << "," << Fixed(lastY, 1) << " ";
    for (size_t i = 1; i < points.size(); ++i) {
        const auto [x, y] = at(i);
        if (i + 1 < points.size()) {
            const bool near = std::fabs(x - lastX) < 1.0 && std::fabs(y - lastY) < 1.0;
            const bool level = y == lastY && at(i + 1).second == y;
            if (near || level) continue;
        }
        svg << Fixed(x, 1) << "," << Fixed(y, 1) << " ";
        lastX = x;
        lastY = y;
    }
    svg << "\"/>\n";
}

// A run's permitted speed, one line for each stretch where Ps was in service.
void Permitted(std::ostringstream& svg, const PlotPage& g, const RunOutcome& o) {
    // A negative permitted speed ends the current stretch, so each continuous period of Ps in
    // service is drawn as its own polyline. Drawing an empty stretch outputs nothing, because Line
    // returns early. The loop stops at the shorter of trace and permitted.
    std::vector<std::pair<float, float>> stretch;
    const auto draw = [&]() {
        Line(svg, g, stretch, "stroke=\"#e08a00\" stroke-opacity=\"0.6\" stroke-dasharray=\"2,2\"");
        stretch.clear();
    };
    for (size_t i = 0; i < o.trace.size() && i < o.permitted.size(); ++i) {
        if (o.permitted[i] < 0.0f) {
            draw();
        } else {
            stretch.emplace_back(o.trace[i].first, o.permitted[i]);
        }
    }
    draw();
}

// Each beacon in the plot: a thin line, its type and parameter at the top.
void Beacons(std::ostringstream& svg, const PlotPage& g, const std::vector<BeaconMark>& marks) {
    using P = PlotPage;
    // Each label is rotated −90° so it reads upward and ends at the top margin. It is escaped
    // because labels are free text.
    for (const BeaconMark& b : marks) {
        const std::string x = Fixed(g.X(b.position), 1);
        svg << "<line x1=\"" << x << "\" y1=\"" << P::T << "\" x2=\"" << x << "\" y2=\""
            << P::H - P::B << "\" stroke=\"#888\" stroke-dasharray=\"1,3\"/>"
            << "<text transform=\"translate(" << Fixed(g.X(b.position) - 3, 1) << "," << P::T + 4
            << ") rotate(-90)\" text-anchor=\"end\" font-size=\"10\" fill=\"#555\">"
            << Esc(BeaconLabel(b)) << "</text>\n";
    }
}

// The point, a limit's speed beyond it, every run, the legend.
void Runs(std::ostringstream& svg, const PlotPage& g, const PointResult& r) {
    using P = PlotPage;
    // Drawing order sets stacking: the point, the limit line, the permitted speeds, the careful
    // traces, and the careless traces last, on top. The limit's dashed line runs from the point to
    // the right edge at the limit's speed.
    const CheckPoint& p = r.point;
    svg << "<line x1=\"" << Fixed(g.X(p.position), 1) << "\" y1=\"" << P::T << "\" x2=\""
        << Fixed(g.X(p.position), 1) << "\" y2=\"" << P::H - P::B
        << "\" stroke=\"#b00\" stroke-width=\"2\"/>\n";
    if (p.kind == CheckPoint::Kind::Limit) {
        svg << "<line x1=\"" << Fixed(g.X(p.position), 1) << "\" y1=\"" << Fixed(g.Y(p.maxSpeed), 1)
            << "\" x2=\"" << P::W - P::R << "\" y2=\"" << Fixed(g.Y(p.maxSpeed), 1)
            << "\" stroke=\"#b00\" stroke-dasharray=\"6,3\"/>\n";
    }
    for (const auto* runs : {&r.careless, &r.careful}) {
        for (const RunOutcome& o : *runs) Permitted(svg, g, o);
    }
    for (const RunOutcome& o : r.careful) {
        Line(svg, g, o.trace, "stroke=\"#999\" stroke-dasharray=\"4,3\"");
    }
    for (const RunOutcome& o : r.careless) {
        Line(svg, g, o.trace, o.holds ? "stroke=\"#1f5fbf\"" : "stroke=\"#d62728\"");
    }
    // Under the title, each entry 130 px wide: room for its longest text at 12 px.
    svg << "<g transform=\"translate(" << P::L << "," << P::T - 24 << ")\">"
        << "<line x1=\"0\" y1=\"0\" x2=\"20\" y2=\"0\" stroke=\"#1f5fbf\"/>"
        << "<text x=\"24\" y=\"4\">careless, holds</text>"
        << "<line x1=\"130\" y1=\"0\" x2=\"150\" y2=\"0\" stroke=\"#d62728\"/>"
        << "<text x=\"154\" y=\"4\">careless, fails</text>"
        << "<line x1=\"260\" y1=\"0\" x2=\"280\" y2=\"0\" stroke=\"#999\" "
           "stroke-dasharray=\"4,3\"/><text x=\"284\" y=\"4\">careful</text>"
        << "<line x1=\"350\" y1=\"-7\" x2=\"350\" y2=\"7\" stroke=\"#b00\" "
           "stroke-width=\"2\"/><text x=\"356\" y=\"4\">the point</text>"
        << "<line x1=\"440\" y1=\"0\" x2=\"460\" y2=\"0\" stroke=\"#e08a00\" "
           "stroke-dasharray=\"2,2\"/><text x=\"464\" y=\"4\">permitted (pattern bar)</text>"
        << "<line x1=\"620\" y1=\"-7\" x2=\"620\" y2=\"7\" stroke=\"#888\" "
           "stroke-dasharray=\"1,3\"/><text x=\"626\" y=\"4\">beacon (type:parameter)</text>"
           "</g>\n";
}

}  // namespace

std::string CheckPlotSvg(const Scenario& s, const route::Route* route, const PointResult& r) {
    const CheckPoint& p = r.point;
    const PlotPage g = PageOf(r);
    std::ostringstream svg;
    // The beacons drawn cover the page's x0 to x1, the same window the report page lists. The
    // title is escaped because the source and vehicle names are free text.
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << PlotPage::W << "\" height=\""
        << PlotPage::H << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg << "<text x=\"" << PlotPage::L << "\" y=\"20\" font-size=\"14\">"
        << Esc(Fixed(p.position, 1) + " m: " + WhatOf(p) + " (" + p.source + ")" +
               (s.check.vehicles.empty() ? "" : ", vehicle " + VehicleName(s, r.vehicle)))
        << "</text>\n";
    Axes(svg, g);
    Beacons(svg, g, BeaconMarks(s, route, g.x0, g.x1));
    Runs(svg, g, r);
    svg << "</svg>\n";
    return svg.str();
}

}  // namespace ats::run
