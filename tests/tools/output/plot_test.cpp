// The plot of every example: well-formed, a speed axis that holds every speed drawn, and no two
// labels on top of each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "check/check_report.h"
#include "check/layout_check.h"
#include "output/report.h"
#include "play/host_loop.h"
#include "scenario/scenario.h"

namespace ats::run {
namespace {

// Whether the text is well-formed XML as the plot writes it: elements
// nested and closed, attributes quoted, no bare '<' or '&' in text.
std::string XmlFault(const std::string& svg) {
    // Stack of open element names; each closing tag must match the top one.
    std::vector<std::string> open;
    size_t i = 0;
    while (i < svg.size()) {
        // The entity runs to the next ';'; with no ';' at all only the '&' is taken and fails.
        // Only these four entities pass, so "&amp;" passes and "& x;" fails.
        if (svg[i] == '&') {
            const size_t semi = svg.find(';', i);
            const std::string entity = svg.substr(i, semi == std::string::npos ? 1 : semi - i + 1);
            if (entity != "&amp;" && entity != "&lt;" && entity != "&gt;" && entity != "&quot;") {
                return "bare & at " + std::to_string(i);
            }
        }
        if (svg[i] != '<') {
            ++i;
            continue;
        }
        // Scans for the '>' outside quotes, so a '>' inside an attribute value does not end the
        // tag.
        size_t end = i + 1;
        bool quoted = false;
        while (end < svg.size() && (quoted || svg[end] != '>')) {
            if (svg[end] == '"') quoted = !quoted;
            if (!quoted && svg[end] == '<') return "'<' inside a tag at " + std::to_string(end);
            ++end;
        }
        if (end >= svg.size()) return "unclosed tag at " + std::to_string(i);
        const std::string tag = svg.substr(i + 1, end - i - 1);
        // For "/g" the slash is skipped and the name ends at the first space, slash, '>' or
        // newline after the first character.
        const std::string name = tag.substr(
            tag[0] == '/' ? 1 : 0, tag.find_first_of(" />\n", 1) - (tag[0] == '/' ? 1 : 0));
        if (tag[0] == '/') {
            if (open.empty() || open.back() != name) return "</" + name + "> closes nothing";
            open.pop_back();
        } else if (tag.back() != '/') {
            open.push_back(name);
        }
        i = end + 1;
    }
    // An empty result means well-formed; otherwise the innermost element still open is named.
    return open.empty() ? "" : "<" + open.back() + "> never closed";
}

// A label's box in SVG units, with y growing downward.
struct Label {
    std::string text;
    double x0, y0, x1, y1;
};

// Every text that is not rotated, with a box from its font size and anchor,
// its width estimated generously for the sans-serif font.
std::vector<Label> Labels(const std::string& svg) {
    // Matches only text elements with no child elements; an escaped entity counts as several
    // characters, which only widens its box.
    static const std::regex textRe(R"(<text ([^>]*)>([^<]*)</text>)");
    static const std::regex attrRe(R"re(([a-z-]+)="([^"]*)")re");
    std::vector<Label> labels;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), textRe);
         it != std::sregex_iterator(); ++it) {
        const std::string attrs = (*it)[1];
        if (attrs.find("transform") != std::string::npos) continue;
        // Font size 12 and anchor "start" are assumed when the attributes are absent.
        double x = 0, y = 0, size = 12;
        std::string anchor = "start";
        for (auto a = std::sregex_iterator(attrs.begin(), attrs.end(), attrRe);
             a != std::sregex_iterator(); ++a) {
            const std::string key = (*a)[1], value = (*a)[2];
            if (key == "x") x = std::stod(value);
            if (key == "y") y = std::stod(value);
            if (key == "font-size") size = std::stod(value);
            if (key == "text-anchor") anchor = value;
        }
        const std::string text = (*it)[2];
        // Each character is taken as 0.6 em wide: 10 characters at size 12 give 72 units.
        const double w = 0.6 * size * static_cast<double>(text.size());
        const double left = anchor == "end" ? x - w : anchor == "middle" ? x - w / 2 : x;
        // The box runs from 0.8 em above the baseline to 0.2 em below it; at y = 100 and size 10
        // that is 92 to 102.
        labels.push_back({text, left, y - 0.8 * size, left + w, y + 0.2 * size});
    }
    return labels;
}

// The highest number on the speed axis: the right-aligned numeric labels.
double SpeedAxisTop(const std::string& svg) {
    // Only labels whose text is purely numeric and whose last attribute is text-anchor="end"
    // count; with none, -1 is returned and the checks against the top speeds fail.
    static const std::regex tickRe(R"re(<text [^>]*text-anchor="end">([0-9.]+)</text>)re");
    double top = -1.0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tickRe);
         it != std::sregex_iterator(); ++it) {
        top = std::max(top, std::stod((*it)[1]));
    }
    return top;
}

class ExamplePlot : public testing::TestWithParam<std::string> {};

// Across position and across the clock.
TEST_P(ExamplePlot, WellFormedSpeedsInsideAndLabelsApart) {
    const Scenario s = ParseScenario(std::string(EXAMPLES_DIR) + "/" + GetParam() + ".toml");
    RunOptions options;
    // Without kept frames the plot is drawn from the bounded series in r.plot.
    options.keepFrames = false;
    const RunResult r = RunScenario(s, ATS_LIBRARY_PATH, options);
    for (const bool timeAxis : {false, true}) {
        SCOPED_TRACE(timeAxis ? "across the clock" : "across position");
        PlotView view;
        view.timeAxis = timeAxis;
        const std::string svg = PlotSvg(s, r, view);
        EXPECT_EQ(XmlFault(svg), "");
        const double top = SpeedAxisTop(svg);
        EXPECT_GE(top, r.plot.topSpeed);
        EXPECT_GE(top, r.plot.topPermitted);
        const std::vector<Label> labels = Labels(svg);
        for (size_t a = 0; a < labels.size(); ++a) {
            for (size_t b = a + 1; b < labels.size(); ++b) {
                const Label& p = labels[a];
                const Label& q = labels[b];
                // Strict comparisons, so boxes that only touch edge to edge do not count as
                // overlapping.
                const bool meet = p.x0 < q.x1 && q.x0 < p.x1 && p.y0 < q.y1 && q.y0 < p.y1;
                EXPECT_FALSE(meet) << "'" << p.text << "' and '" << q.text << "' overlap";
            }
        }
    }
}

// A window keeps only the frames inside it, and the axis follows it.
TEST(PlotWindow, KeepsOnlyTheFramesInside) {
    const Scenario s = ParseScenario(std::string(EXAMPLES_DIR) + "/station-stop.toml");
    RunOptions options;
    options.keepFrames = false;
    // Only frames between 1200 m and 1800 m enter the series, and the position axis follows that
    // range.
    options.plotView.fromPosition = 1200.0;
    options.plotView.toPosition = 1800.0;
    const RunResult r = RunScenario(s, ATS_LIBRARY_PATH, options);
    EXPECT_GE(r.plot.lowPosition, 1200.0);
    EXPECT_LE(r.plot.highPosition, 1800.0);
    const std::string svg = PlotSvg(s, r, options.plotView);
    EXPECT_EQ(svg.find(">11:0<"), std::string::npos);  // the beacon at 1000 m is outside
    EXPECT_NE(svg.find(">13:0 s1<"), std::string::npos);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search resumes one character past each match, so overlapping occurrences are all
    // counted.
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at) ++n;
    return n;
}

// The layout check's plot of each point: well-formed whatever the names
// hold, one line per run, the permitted speed where Ps showed one, the
// beacons labelled, the point marked.
TEST(CheckPlot, OneLinePerRunAndThePointMarked) {
    Scenario s = ParseScenario(std::string(EXAMPLES_DIR) + "/station-stop.toml");
    // A name holding '<' and '&' shows whether the check plot escapes the text it writes.
    s.check.vehicles.push_back({"<light & quick>", s.vehicle});
    s.check.highestSpeed = 40.0;
    CheckRunOptions options;
    options.trace = true;
    // Two results are expected; the name check below gives the second the suffix "vehicle2".
    const std::vector<PointResult> results = RunCheck(s, nullptr, ATS_LIBRARY_PATH, options);
    ASSERT_EQ(results.size(), 2u);
    for (const PointResult& r : results) {
        const std::string svg = CheckPlotSvg(s, nullptr, r);
        EXPECT_EQ(XmlFault(svg), "");
        // Each run draws one polyline in one of these three colours, so together they count the
        // careless and careful runs.
        const size_t runs = Count(svg, "<polyline fill=\"none\" stroke=\"#1f5fbf\"") +
                            Count(svg, "<polyline fill=\"none\" stroke=\"#d62728\"") +
                            Count(svg, "<polyline fill=\"none\" stroke=\"#999\"");
        EXPECT_EQ(runs, r.careless.size() + r.careful.size());
        // The orange permitted-speed line appears at least once per run.
        EXPECT_GE(Count(svg, "<polyline fill=\"none\" stroke=\"#e08a00\""),
                  r.careless.size() + r.careful.size());
        for (const char* beacon : {">11:0<", ">13:0 s1<"})
            EXPECT_NE(svg.find(beacon), std::string::npos);
        EXPECT_NE(svg.find("1655.0 m: stand before"), std::string::npos);
    }
    EXPECT_EQ(CheckPlotName(s, results, 1), "point-01-1655m-vehicle2.svg");
}

std::vector<std::string> Examples() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES_DIR)) {
        if (entry.path().extension() == ".toml") names.push_back(entry.path().stem().string());
    }
    // Sorting keeps the instantiation order fixed, whatever order the directory lists its files
    // in.
    std::sort(names.begin(), names.end());
    return names;
}

INSTANTIATE_TEST_SUITE_P(Examples, ExamplePlot, testing::ValuesIn(Examples()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             // Test names may hold only letters, digits and underscores, so a name
                             // like "station-stop" becomes "station_stop".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace ats::run
