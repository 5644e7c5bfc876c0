// The layout check's report page: the table, each point's runs and beacons, as the page's data.
#include "check/check_page.h"

#include <algorithm>

#include "check/check_causes.h"
#include "check/check_report.h"
#include "output/report.h"
#include "output/report_html.h"

namespace ats::run {

namespace {

// Rows without entry speeds are classed "unchecked" before anything else. An unprotected row is
// classed "warning" even when it also fails, and a failing row is classed "fails" even when it is
// also over-restrictive.
const char* VerdictClass(const PointResult& r) {
    const PointVerdict v = VerdictOf(r);
    if (r.point.speeds.empty()) return "unchecked";
    if (v.unprotected) return "warning";
    if (v.fails) return "fails";
    if (v.overRestrictive) return "restrictive";
    return "holds";
}

// Each cell goes through JsonText and the cells are joined as a JSON array; an empty row gives
// "[]".
std::string Cells(const std::vector<std::string>& row) {
    std::string out = "[";
    for (size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out += ',';
        out += JsonText(row[i]);
    }
    out += ']';
    return out;
}

// What the page says of a run of row `r` beside its result: the cause when
// the row's causes come from this run, the replay command of a run that
// failed or was braked; JSON, null when there is none.
std::string CauseJson(const PointResult& r, const RunOutcome& o, bool careful) {
    // A cause belongs to the run with the same driver kind and entry speed, and the first match
    // wins. The text is the cause's end line followed by CauseLines with no indent.
    for (const RunCause& c : r.causes) {
        if (c.careful == careful && c.speed == o.speed) {
            return JsonText(c.end + "\n" + CauseLines(c, ""));
        }
    }
    return "null";
}

std::string ReplayJson(const Scenario& s, const PointResult& r, const RunOutcome& o, bool careful) {
    // A careful run needs a replay only when it braked, and a careless run only when it did not
    // hold; every other run gets null.
    const bool bad = careful ? o.braked : !o.holds;
    return bad ? JsonText(ReplayCommand(s, r, o.speed, careful)) : "null";
}

// A run: its speed and driver, what it found, why, its replay, its trace.
std::string Run(const Scenario& s, const PointResult& r, const RunOutcome& o, bool careful) {
    // The x, v and p columns get one entry for each trace sample. A sample with no permitted
    // speed, or a negative one (Ps not in service), is written as -1 so that the columns stay
    // aligned.
    std::vector<int64_t> x, v, p;
    for (size_t i = 0; i < o.trace.size(); ++i) {
        x.push_back(Quantize(o.trace[i].first, 0.1));
        v.push_back(Quantize(o.trace[i].second, 0.1));
        const float permitted = i < o.permitted.size() ? o.permitted[i] : -1.0f;
        p.push_back(permitted >= 0.0f ? Quantize(permitted, 0.1) : -1);
    }
    return "{\"speed\":" + JsonNumber(o.speed, 1) + ",\"careful\":" + (careful ? "true" : "false") +
           ",\"holds\":" + (o.holds ? "true" : "false") +
           ",\"braked\":" + (o.braked ? "true" : "false") +
           ",\"cause\":" + CauseJson(r, o, careful) +
           ",\"replay\":" + ReplayJson(s, r, o, careful) + ",\"x\":" + DeltaColumn(x, 0.1) +
           ",\"v\":" + DeltaColumn(v, 0.1) + ",\"p\":" + DeltaColumn(p, 0.1) + "}";
}

// Only beacons inside [from, to] are included, in the order BeaconMarks sorts them. A comma goes
// before every entry except the first.
std::string Beacons(const Scenario& s, const route::Route* route, double from, double to) {
    std::string out = "[";
    bool first = true;
    for (const BeaconMark& b : BeaconMarks(s, route, from, to)) {
        out += std::string(first ? "" : ",") + "{\"x\":" + JsonNumber(b.position, 3) +
               ",\"label\":" + JsonText(BeaconLabel(b)) + "}";
        first = false;
    }
    return out + "]";
}

std::string Row(const Scenario& s, const route::Route* route, const PointResult& r,
                const std::vector<std::string>& cells) {
    const CheckPoint& p = r.point;
    // The beacon window runs at least 100 m past the point and stretches to the farthest trace
    // position of any run, so every beacon a run passed is listed. This matches the span PageOf
    // gives the SVG plot.
    double to = p.position + 100.0;
    for (const auto* runs : {&r.careless, &r.careful}) {
        for (const RunOutcome& o : *runs) {
            for (const auto& point : o.trace) to = std::max(to, static_cast<double>(point.first));
        }
    }
    std::string out = "{\"cells\":" + Cells(cells) + ",\"verdict\":\"" + VerdictClass(r) +
                      "\",\"position\":" + JsonNumber(p.position, 3) +
                      ",\"entry\":" + JsonNumber(p.entry, 3) +
                      ",\"fromStart\":" + (p.fromStart ? "true" : "false") + ",\"kind\":\"" +
                      (p.kind == CheckPoint::Kind::Stop ? "stop" : "limit") +
                      "\",\"maxSpeed\":" + JsonNumber(p.maxSpeed, 1) +
                      ",\"beacons\":" + Beacons(s, route, p.entry, to) + ",\n   \"runs\":[";
    bool first = true;
    // Careless runs come first, then careful runs, each in stored order. The single `first` flag
    // puts commas correctly across both lists.
    for (const bool careful : {false, true}) {
        for (const RunOutcome& o : careful ? r.careful : r.careless) {
            out += std::string(first ? "\n    " : ",\n    ") + Run(s, r, o, careful);
            first = false;
        }
    }
    return out + "]}";
}

}  // namespace

std::string CheckPageData(const Scenario& s, const route::Route* route,
                          const std::vector<PointResult>& results, const std::string& report) {
    // CheckTable's first row is always the header, so results[i] pairs with table[i + 1], and
    // table.front() exists even when there are no results.
    const std::vector<std::vector<std::string>> table = CheckTable(s, results);
    std::string o = "{\n\"page\": \"check\",\n\"title\": " +
                    JsonText("layout check of " + (s.name.empty() ? s.file : s.name)) +
                    ",\n\"report\": " + JsonText(report) + ",\n\"head\": " + Cells(table.front()) +
                    ",\n\"rows\": [";
    for (size_t i = 0; i < results.size(); ++i) {
        o += std::string(i == 0 ? "\n  " : ",\n  ") + Row(s, route, results[i], table[i + 1]);
    }
    return o + "\n]\n}\n";
}

}  // namespace ats::run
