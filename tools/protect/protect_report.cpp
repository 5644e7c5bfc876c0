// The protect command's table: points, beacons with their positions, file lines and reasons.
#include "protect/protect_report.h"

#include <algorithm>
#include <map>

#include "output/text_format.h"

namespace ats::run {

namespace {

// Right-aligns by padding on the left. Text already at least `width` long comes back whole, never
// cut, so a long value pushes the later columns of its row to the right. For example, "12.5 m" at
// width 10 gets four leading spaces.
std::string Pad(std::string text, size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

std::string PadRight(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string FormatName(route::RouteFormat f) {
    switch (f) {
        case route::RouteFormat::Csv:
            return "CSV";
        case route::RouteFormat::Rw:
            return "RW";
        case route::RouteFormat::Map:
            return "map";
    }
    // Reached only for a value outside the three enumerators; it yields an empty name in the
    // heading.
    return "";
}

std::string Count(size_t n, const std::string& thing) {
    // The plural is made by appending "s" for every count but 1, zero included: "0 points", "1
    // beacon", "3 beacons".
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

std::string SectionText(int32_t section) {
    // The NextRedSection marker prints as "red", which the table's header line explains; any other
    // value prints as its section index.
    return section == route::NextRedSection ? "red" : std::to_string(section);
}

// The file line of every planned beacon, found by its place in the plan.
std::map<const PlannedBeacon*, int> LinesByBeacon(const ProtectPlan& plan,
                                                  const std::vector<int>& lines) {
    // Collects only the beacons to be written (empty routeOwn), in plan order. The stable sort by
    // position then rebuilds the order of PlannedBeacons, with equal positions kept in plan order,
    // so the i-th pointer pairs with lines[i]. The keys are addresses into `plan`, so PointLines
    // must be given beacons from this same plan.
    std::vector<const PlannedBeacon*> order;
    for (const ProtectedPoint& p : plan.points) {
        for (const PlannedBeacon& b : p.beacons) {
            if (b.routeOwn.empty()) order.push_back(&b);
        }
    }
    std::stable_sort(
        order.begin(), order.end(),
        [](const PlannedBeacon* a, const PlannedBeacon* b) { return a->position < b->position; });
    std::map<const PlannedBeacon*, int> out;
    // The loop stops at the shorter list, so beacons beyond the given lines get no entry and show
    // "-" in their row.
    for (size_t i = 0; i < order.size() && i < lines.size(); ++i) out[order[i]] = lines[i];
    return out;
}

std::string PointLines(const ProtectedPoint& p, const std::map<const PlannedBeacon*, int>& lines,
                       const std::string& fileName, size_t whereWidth) {
    // The point's position is right-aligned in 10 columns with one decimal, followed by its
    // description and, in parentheses, where the check took it from.
    std::string out =
        Pad(Fixed(p.point.position, 1) + " m", 10) + "  " + p.what + "  (" + p.point.source + ")\n";
    for (const PlannedBeacon& b : p.beacons) {
        const auto line = lines.find(&b);
        std::string where =
            line == lines.end() ? "-" : fileName + ":" + std::to_string(line->second);
        // The route's own beacon, already there: its line, and nothing written.
        if (!b.routeOwn.empty()) where = b.routeOwn;
        // Position, type and data are right-aligned in widths 10, 6 and 6. The section and line
        // columns are left-aligned, the line column to whereWidth, so every reason starts in the
        // same column.
        out += "    " + Pad(Fixed(b.position, 1) + " m", 10) + Pad(std::to_string(b.type), 6) +
               Pad(std::to_string(b.data), 6) + "  " + PadRight(SectionText(b.section), 7) +
               PadRight(where, whereWidth) + b.why + "\n";
    }
    for (const std::string& problem : p.problems) out += "    note: " + problem + "\n";
    return out;
}

// The route's own beacons that the plug-in acts on, with what they do.
std::string OwnBeacons(const route::Route& route, const std::vector<BeaconMeaning>& own) {
    std::string out;
    size_t count = 0;
    // `own` runs parallel to route.beacons; bounding by both sizes means a shorter meaning list
    // covers only the first beacons.
    for (size_t i = 0; i < own.size() && i < route.beacons.size(); ++i) {
        if (!own[i].Acts()) continue;
        const route::Beacon& b = route.beacons[i];
        ++count;
        out += Pad(Fixed(b.position, 1) + " m", 12) + "  type " + std::to_string(b.type) +
               ", data " + std::to_string(b.data) + "  (" + b.source.file + ":" +
               std::to_string(b.source.line) + ")\n";
        for (const std::string& line : own[i].Lines()) out += "      " + line + "\n";
    }
    // When no route beacon acts on the plug-in, no warning text is produced at all.
    if (count == 0) return "";
    return "warning: " + Count(count, "beacon") + " of the route itself " +
           (count == 1 ? "acts" : "act") +
           " on this plug-in, by their type numbers (equipment of another kind may share them); "
           "what each does, from the plug-in's log:\n" +
           out + "\n";
}

}  // namespace

std::string ProtectReport(const Scenario& s, const route::Route& route, const ProtectPlan& plan,
                          const std::vector<int>& lines, const std::string& fileName,
                          const std::string& includeLine, const std::vector<BeaconMeaning>& own) {
    size_t beacons = 0, kept = 0, problems = 0;
    for (const ProtectedPoint& p : plan.points) {
        // The conditional picks which counter to increment: beacons to write versus beacons the
        // route already carries. `problems` counts points with notes, not notes.
        for (const PlannedBeacon& b : p.beacons) ++(b.routeOwn.empty() ? beacons : kept);
        problems += p.problems.empty() ? 0 : 1;
    }
    std::string out =
        "protection of " + route.file + " (" + FormatName(route.format) + ") for " + s.file + ": " +
        Count(plan.points.size(), "point") + ", " + Count(beacons, "beacon") + " written to " +
        fileName + (kept > 0 ? ", " + Count(kept, "beacon") + " the route already has" : "") + "\n";
    out +=
        "each point, then its beacons: position, type, data, the section whose signal it "
        "reports (red: the next section at stop), its line, why\n\n";
    const std::map<const PlannedBeacon*, int> byBeacon = LinesByBeacon(plan, lines);
    // The line column is at least the file name plus six characters, widened to fit the longest
    // routeOwn reference plus two spaces.
    size_t whereWidth = fileName.size() + 6;
    for (const ProtectedPoint& p : plan.points) {
        for (const PlannedBeacon& b : p.beacons) {
            whereWidth = std::max(whereWidth, b.routeOwn.size() + 2);
        }
    }
    for (const ProtectedPoint& p : plan.points) {
        out += PointLines(p, byBeacon, fileName, whereWidth) + "\n";
    }
    if (problems > 0) {
        out += std::to_string(problems) + (problems == 1 ? " point" : " points") +
               " with notes: the route left no room for a beacon as it should be, or the point "
               "needs the author's attention\n\n";
    }
    // The own-beacon warning comes after the table and before the include instruction, which
    // always ends the report.
    out += OwnBeacons(route, own);
    out += "add this line at the end of " + route.file + ":\n  " + includeLine + "\n";
    return out;
}

}  // namespace ats::run
