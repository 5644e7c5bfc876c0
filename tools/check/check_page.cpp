// The layout check's report page: the table, each point's runs and beacons, as the page's data.
#include "check/check_page.h"

#include <algorithm>

#include "check/check_report.h"
#include "output/report_html.h"

namespace ats::run {

namespace {

const char* VerdictClass(const PointResult& r) {
    const PointVerdict v = VerdictOf(r);
    if (r.point.speeds.empty()) return "unchecked";
    if (v.unprotected) return "warning";
    if (v.fails) return "fails";
    if (v.overRestrictive) return "restrictive";
    return "holds";
}

std::string Cells(const std::vector<std::string>& row) {
    std::string out = "[";
    for (size_t i = 0; i < row.size(); ++i) out += (i > 0 ? "," : "") + JsonText(row[i]);
    return out + "]";
}

// A run: its speed and driver, what it found, its trace. The check gives no
// cause and no replay command of a run yet: the page shows their place empty.
std::string Run(const RunOutcome& o, bool careful) {
    std::vector<int64_t> x, v, p;
    for (size_t i = 0; i < o.trace.size(); ++i) {
        x.push_back(Quantize(o.trace[i].first, 0.1));
        v.push_back(Quantize(o.trace[i].second, 0.1));
        const float permitted = i < o.permitted.size() ? o.permitted[i] : -1.0f;
        p.push_back(permitted >= 0.0f ? Quantize(permitted, 0.1) : -1);
    }
    return "{\"speed\":" + JsonNumber(o.speed, 1) + ",\"careful\":" + (careful ? "true" : "false") +
           ",\"holds\":" + (o.holds ? "true" : "false") +
           ",\"braked\":" + (o.braked ? "true" : "false") + ",\"cause\":null,\"replay\":null" +
           ",\"x\":" + DeltaColumn(x, 0.1) + ",\"v\":" + DeltaColumn(v, 0.1) +
           ",\"p\":" + DeltaColumn(p, 0.1) + "}";
}

// The scenario's and the route's beacons between `from` and `to`.
std::string Beacons(const Scenario& s, const route::Route* route, double from, double to) {
    std::vector<std::pair<double, std::string>> marks;
    for (const Beacon& b : s.beacons) {
        marks.emplace_back(b.position, std::to_string(b.type) + ":" + std::to_string(b.parameter));
    }
    if (route != nullptr) {
        for (const route::Beacon& b : route->beacons) {
            marks.emplace_back(b.position, std::to_string(b.type) + ":" + std::to_string(b.data));
        }
    }
    std::stable_sort(marks.begin(), marks.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out = "[";
    bool first = true;
    for (const auto& [x, label] : marks) {
        if (x < from || x > to) continue;
        out += std::string(first ? "" : ",") + "{\"x\":" + JsonNumber(x, 3) +
               ",\"label\":" + JsonText(label) + "}";
        first = false;
    }
    return out + "]";
}

std::string Row(const Scenario& s, const route::Route* route, const PointResult& r,
                const std::vector<std::string>& cells) {
    const CheckPoint& p = r.point;
    double to = p.position + 100.0;
    for (const auto* runs : {&r.careless, &r.careful}) {
        for (const RunOutcome& o : *runs) {
            for (const auto& point : o.trace) to = std::max(to, static_cast<double>(point.first));
        }
    }
    std::string out = "{\"cells\":" + Cells(cells) + ",\"verdict\":\"" + VerdictClass(r) +
                      "\",\"position\":" + JsonNumber(p.position, 3) +
                      ",\"entry\":" + JsonNumber(p.entry, 3) + ",\"kind\":\"" +
                      (p.kind == CheckPoint::Kind::Stop ? "stop" : "limit") +
                      "\",\"maxSpeed\":" + JsonNumber(p.maxSpeed, 1) +
                      ",\"beacons\":" + Beacons(s, route, p.entry, to) + ",\n   \"runs\":[";
    bool first = true;
    for (const bool careful : {false, true}) {
        for (const RunOutcome& o : careful ? r.careful : r.careless) {
            out += std::string(first ? "\n    " : ",\n    ") + Run(o, careful);
            first = false;
        }
    }
    return out + "]}";
}

}  // namespace

std::string CheckPageData(const Scenario& s, const route::Route* route,
                          const std::vector<PointResult>& results) {
    const std::vector<std::vector<std::string>> table = CheckTable(s, results);
    std::string o = "{\n\"page\": \"check\",\n\"title\": " +
                    JsonText("layout check of " + (s.name.empty() ? s.file : s.name)) +
                    ",\n\"report\": " + JsonText(CheckReport(s, results).text) +
                    ",\n\"head\": " + Cells(table.front()) + ",\n\"rows\": [";
    for (size_t i = 0; i < results.size(); ++i) {
        o += std::string(i == 0 ? "\n  " : ",\n  ") + Row(s, route, results[i], table[i + 1]);
    }
    return o + "\n]\n}\n";
}

}  // namespace ats::run
