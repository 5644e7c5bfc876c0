// The layout check's report and plots, from the outcomes of the runs.
#include "check/check_report.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "text_format.h"

namespace ats::run {

namespace {

// Text as SVG character data.
std::string Esc(const std::string& text) {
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

std::string Kmh(double v) {
    return std::fabs(v - std::round(v)) < 1e-9 ? Fixed(v, 0) : Fixed(v, 1);
}

// The entries of `chosen` among `all` as ranges of neighbours: "10-45, 60".
std::string SpeedList(const std::vector<double>& all, const std::vector<bool>& chosen) {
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
        if (j > i) {
            out += '-';
            out += Kmh(all[j]);
        }
        i = j + 1;
    }
    return out.empty() ? "-" : out;
}

std::string WhatOf(const CheckPoint& p) {
    if (p.kind == CheckPoint::Kind::Stop) {
        return p.from == CheckPoint::From::RouteSignal ? "stand before signal" : "stand before";
    }
    return "limit " + Kmh(p.maxSpeed) + " km/h";
}

std::string VehicleName(const Scenario& s, size_t i) {
    return i == 0 ? std::string("scenario's") : s.check.vehicles[i - 1].name;
}

// The worst of the careless runs: the longest overrun where the point did
// not hold, else the smallest margin.
std::string Worst(const PointResult& r) {
    bool failed = false;
    bool ranThrough = false;
    double overrun = -1e300, margin = 1e300, fastest = 0.0;
    for (const RunOutcome& o : r.careless) {
        if (!o.holds) {
            failed = true;
            if (!o.metres || (r.point.kind == CheckPoint::Kind::Stop && !o.decided)) {
                ranThrough = true;
            } else {
                overrun = std::max(overrun, *o.metres);
            }
            if (o.speedAtPoint) fastest = std::max(fastest, *o.speedAtPoint);
        } else if (o.metres) {
            margin = std::min(margin, -*o.metres);
        }
    }
    std::string text;
    if (failed) {
        const bool stop = r.point.kind == CheckPoint::Kind::Stop;
        text = !ranThrough ? "overrun " + Fixed(overrun, 1) + " m"
               : stop      ? "not stopped within 1000 m past it"
                           : "not down to the limit within 1000 m past it";
        if (r.point.kind == CheckPoint::Kind::Limit && fastest > 0.0) {
            text += ", " + Fixed(fastest, 1) + " km/h at the point";
        }
        return text;
    }
    return margin < 1e299 ? "margin " + Fixed(margin, 1) + " m" : std::string("-");
}

std::string VerdictText(const PointResult& r, const PointVerdict& v) {
    if (r.point.speeds.empty()) return "not checked: no entry speed";
    if (v.unprotected) return "unprotected (warning)";
    if (v.fails && v.overRestrictive) return "FAILS, over-restrictive";
    if (v.fails) return "FAILS";
    if (v.overRestrictive) return "over-restrictive";
    return "holds";
}

// Rows as columns padded to their widest cell.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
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

CheckSummary CheckReport(const Scenario& s, const std::vector<PointResult>& results) {
    const bool vehicles = !s.check.vehicles.empty();
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> head = {"position", "entry", "check", "source"};
    if (vehicles) head.push_back("vehicle");
    for (const char* h : {"speeds", "careless fails at", "worst", "careful braked at", "verdict"}) {
        head.push_back(h);
    }
    rows.push_back(head);
    size_t runs = 0, fails = 0, restrictive = 0, unprotected = 0, unchecked = 0;
    std::string warnings;
    for (const PointResult& r : results) {
        const CheckPoint& p = r.point;
        const PointVerdict v = VerdictOf(r);
        runs += r.careless.size() + r.careful.size();
        fails += v.fails ? 1 : 0;
        restrictive += v.overRestrictive ? 1 : 0;
        unprotected += v.unprotected ? 1 : 0;
        unchecked += p.speeds.empty() ? 1 : 0;
        std::vector<bool> failing, braked;
        for (const RunOutcome& o : r.careless) failing.push_back(!o.holds);
        for (const RunOutcome& o : r.careful) braked.push_back(o.braked);
        // An entry at the scenario's start has less run-up than asked for.
        const bool atStart = p.entry == s.start.position;
        std::vector<std::string> row = {Fixed(p.position, 1) + " m",
                                        Fixed(p.entry, 1) + (atStart ? " m (start)" : " m"),
                                        WhatOf(p), p.source};
        if (vehicles) row.push_back(VehicleName(s, r.vehicle));
        row.push_back(p.speeds.empty() ? "-" : Kmh(p.speeds.front()) + "-" + Kmh(p.speeds.back()));
        row.push_back(v.unprotected ? "-" : SpeedList(p.speeds, failing));
        row.push_back(Worst(r));
        row.push_back(SpeedList(p.speeds, braked));
        row.push_back(VerdictText(r, v));
        rows.push_back(row);
        if (v.unprotected) {
            warnings += "warning: the limit of " + Kmh(p.maxSpeed) + " km/h at " +
                        Fixed(p.position, 1) + " m (" + p.source +
                        ") is protected by no beacon: the plug-in never braked a train that "
                        "passed it too fast (entry speeds " +
                        SpeedList(p.speeds, failing) + ")\n";
        }
        if (p.speeds.empty()) {
            warnings += "warning: the point at " + Fixed(p.position, 1) + " m (" + p.source +
                        ") has no entry speed: the highest speed there lies below the lowest\n";
        }
    }
    std::string text =
        "layout check of " + std::filesystem::path(s.file).filename().string() + "\n";
    text += "each point from " + Fixed(s.check.entryDistance, 0) +
            " m before its first beacon, entry speeds every " + Kmh(s.check.speedStep) +
            " km/h from " + Kmh(s.check.lowestSpeed) + " km/h to " +
            (s.check.highestSpeed ? Kmh(*s.check.highestSpeed) + " km/h"
                                  : std::string("the line's limit there")) +
            "; a careless and a careful driver at each speed: " + Plural(runs, "run", "runs") +
            "\n\n";
    text += Table(rows) + "\n";
    text += warnings;
    if (!warnings.empty()) text += "\n";
    const size_t points = results.size();
    std::string verdict;
    if (fails == 0 && restrictive == 0) {
        verdict =
            points == 1 ? "the point holds" : "all " + std::to_string(points) + " points hold";
        if (unprotected + unchecked > 0) {
            verdict += " (" + Plural(unprotected + unchecked, "warning", "warnings") + ")";
        }
    } else {
        if (fails > 0) verdict = Plural(fails, "point fails", "points fail");
        if (restrictive > 0) {
            if (!verdict.empty()) verdict += ", ";
            verdict +=
                Plural(restrictive, "point is over-restrictive", "points are over-restrictive");
        }
        verdict += " (of " + std::to_string(points) + ")";
    }
    text += "verdict: " + verdict + "\n";
    return {text, fails == 0 && restrictive == 0};
}

std::string CheckPlotName(const Scenario& s, const std::vector<PointResult>& results,
                          size_t index) {
    size_t number = 0;
    for (size_t i = 0; i <= index; ++i) {
        if (i == 0 || results[i].point.position != results[i - 1].point.position ||
            results[i].point.source != results[i - 1].point.source) {
            ++number;
        }
    }
    char name[96];
    std::snprintf(name, sizeof name, "point-%02zu-%.0fm", number, results[index].point.position);
    std::string out = name;
    if (!s.check.vehicles.empty()) out += "-vehicle" + std::to_string(results[index].vehicle + 1);
    return out + ".svg";
}

std::string CheckPlotSvg(const Scenario& s, const PointResult& r) {
    const CheckPoint& p = r.point;
    constexpr double W = 900, H = 420, L = 60, R = 20, T = 40, B = 50;
    double x0 = p.entry, x1 = p.position + 100.0, vmax = 10.0;
    for (const auto* runs : {&r.careless, &r.careful}) {
        for (const RunOutcome& o : *runs) {
            for (const auto& [x, v] : o.trace) {
                x1 = std::max(x1, static_cast<double>(x));
                vmax = std::max(vmax, static_cast<double>(v));
            }
        }
    }
    vmax = std::ceil(vmax / 20.0) * 20.0;
    const auto px = [&](double x) { return L + (x - x0) / (x1 - x0) * (W - L - R); };
    const auto py = [&](double v) { return H - B - v / vmax * (H - T - B); };
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << W << "\" height=\"" << H
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg << "<text x=\"" << L << "\" y=\"20\" font-size=\"14\">"
        << Esc(Fixed(p.position, 1) + " m: " + WhatOf(p) + " (" + p.source + ")" +
               (s.check.vehicles.empty() ? "" : ", vehicle " + VehicleName(s, r.vehicle)))
        << "</text>\n";
    // Axes with a grid every 20 km/h and about ten position marks.
    for (double v = 0.0; v <= vmax + 1e-9; v += 20.0) {
        svg << "<line x1=\"" << L << "\" y1=\"" << Fixed(py(v), 1) << "\" x2=\"" << W - R
            << "\" y2=\"" << Fixed(py(v), 1) << "\" stroke=\"#ddd\"/>"
            << "<text x=\"" << L - 6 << "\" y=\"" << Fixed(py(v) + 4, 1)
            << "\" text-anchor=\"end\">" << Kmh(v) << "</text>\n";
    }
    // A round step of 1, 2 or 5 times a power of ten: at most about eight marks.
    const double raw = std::max(1.0, (x1 - x0) / 8.0);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double step = magnitude * (raw <= magnitude       ? 1.0
                                     : raw <= 2 * magnitude ? 2.0
                                     : raw <= 5 * magnitude ? 5.0
                                                            : 10.0);
    for (double x = std::ceil(x0 / step) * step; x <= x1; x += step) {
        svg << "<text x=\"" << Fixed(px(x), 1) << "\" y=\"" << H - B + 16
            << "\" text-anchor=\"middle\">" << Fixed(x, 0) << "</text>\n";
    }
    svg << "<text x=\"" << (W - R) << "\" y=\"" << H - 12
        << "\" text-anchor=\"end\">position (m)</text>"
        << "<text x=\"12\" y=\"" << T - 8 << "\">km/h</text>\n";
    // The point, and a limit's speed beyond it.
    svg << "<line x1=\"" << Fixed(px(p.position), 1) << "\" y1=\"" << T << "\" x2=\""
        << Fixed(px(p.position), 1) << "\" y2=\"" << H - B
        << "\" stroke=\"#b00\" stroke-width=\"2\"/>\n";
    if (p.kind == CheckPoint::Kind::Limit) {
        svg << "<line x1=\"" << Fixed(px(p.position), 1) << "\" y1=\"" << Fixed(py(p.maxSpeed), 1)
            << "\" x2=\"" << W - R << "\" y2=\"" << Fixed(py(p.maxSpeed), 1)
            << "\" stroke=\"#b00\" stroke-dasharray=\"6,3\"/>\n";
    }
    const auto line = [&](const RunOutcome& o, const char* colour, const char* dash) {
        if (o.trace.empty()) return;
        svg << "<polyline fill=\"none\" stroke=\"" << colour << "\"" << dash << " points=\"";
        for (const auto& [x, v] : o.trace) svg << Fixed(px(x), 1) << "," << Fixed(py(v), 1) << " ";
        svg << "\"/>\n";
    };
    for (const RunOutcome& o : r.careful) line(o, "#999", " stroke-dasharray=\"4,3\"");
    for (const RunOutcome& o : r.careless) line(o, o.holds ? "#1f5fbf" : "#d62728", "");
    // The legend.
    svg << "<g transform=\"translate(" << W - R - 330 << "," << T - 24 << ")\">"
        << "<line x1=\"0\" y1=\"0\" x2=\"20\" y2=\"0\" stroke=\"#1f5fbf\"/>"
        << "<text x=\"24\" y=\"4\">careless, holds</text>"
        << "<line x1=\"110\" y1=\"0\" x2=\"130\" y2=\"0\" stroke=\"#d62728\"/>"
        << "<text x=\"134\" y=\"4\">careless, fails</text>"
        << "<line x1=\"220\" y1=\"0\" x2=\"240\" y2=\"0\" stroke=\"#999\" "
           "stroke-dasharray=\"4,3\"/><text x=\"244\" y=\"4\">careful</text></g>\n";
    svg << "</svg>\n";
    return svg.str();
}

}  // namespace ats::run
