// The outcomes that the route author's guide states, played through the
// scenario runner against the built library: each marked "outcomes" table
// names a worked placement of the guide (or its copy-ready scenario), a
// train, and where the approach lamp and the Ps brake come on; the scenario
// to copy is run as printed. And the layout check of every example scenario
// the guide names, with the verdicts the guide gives for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "check/check_report.h"
#include "check/layout_check.h"
#include "markdown_tables.h"
#include "play/host_loop.h"
#include "play/route_play.h"
#include "scenario/scenario.h"
#include "support/files.h"

namespace ats::run {
namespace {

using test::MarkedTable;
using test::ReadMarkedTable;
using test::ReadMarkedTables;

const std::string RouteGuide = std::string(ATS_DOCS_DIR) + "/route-authors-guide.md";

// A lamp change happens in the first frame past its cause; at 120 km/h and
// 60 frames per second a frame runs 0.6 m.
constexpr double PositionTolerance = 2.0;

// The ```toml block that follows the line `<!-- scenario: NAME -->`.
std::string MarkedScenario(const std::string& path, const std::string& name) {
    const std::string text = test::ReadBytes(path);
    const std::string marker = "<!-- scenario: " + name + " -->";
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) return {};
    const std::size_t open = text.find("```toml\n", at);
    const std::size_t close = text.find("\n```", open);
    if (open == std::string::npos || close == std::string::npos) return {};
    return text.substr(open + 8, close - open - 8 + 1);
}

std::vector<Beacon> PlacementBeacons(const std::string& name) {
    const MarkedTable table = ReadMarkedTable(RouteGuide, "placement " + name);
    const std::size_t position = table.Column("Position");
    const std::size_t type = table.Column("Type");
    const std::size_t signal = table.Column("Signal");
    const std::size_t parameter = table.Column("Parameter");
    std::vector<Beacon> beacons;
    for (const auto& row : table.rows) {
        Beacon b;
        b.position = std::stod(row[position]);
        b.type = std::stoi(row[type]);
        b.signal = std::stoi(row[signal]);
        b.parameter = std::stoi(row[parameter]);
        beacons.push_back(b);
    }
    return beacons;
}

// "85 km/h", "85 km/h, slows to 80 km/h when the approach lamp lights",
// "60 km/h, stops at 1640 m braking at 1.5 km/h per s", or both clauses.
struct Train {
    double speed = 0.0;
    std::optional<double> slowTo;
    std::optional<double> stopAt;
    double stopDecel = 0.0;
};

std::optional<Train> ParseTrain(const std::string& cell) {
    static const std::regex form(
        R"((\d+) km/h(?:, slows to (\d+) km/h when the approach lamp lights)?)"
        R"((?:, stops at ([\d.]+) m braking at ([\d.]+) km/h per s)?)");
    std::smatch m;
    if (!std::regex_match(cell, m, form)) return std::nullopt;
    Train t;
    t.speed = std::stod(m[1]);
    if (m[2].matched) t.slowTo = std::stod(m[2]);
    if (m[3].matched) {
        t.stopAt = std::stod(m[3]);
        t.stopDecel = std::stod(m[4]);
    }
    return t;
}

// The runner's driver starts braking for a stop once the deceleration it
// needs reaches 85 % of its stop brake's, then holds the lowest position that
// is enough: with eight even steps up to d / 0.85 it brakes at about d.
Vehicle VehicleFor(const Train& t) {
    Vehicle v;
    v.brakeNotches = 8;
    v.powerNotches = 5;
    v.acceleration = {0.8, 1.4, 2.0, 2.6, 3.0};
    const double full = t.stopAt ? t.stopDecel / 0.85 : 4.0;
    for (int k = 1; k <= 8; ++k) v.deceleration.push_back(full * k / 8.0);
    v.emergencyDeceleration = 4.5;
    v.topSpeed = 130.0;
    return v;
}

// A train at its speed from 600 m before the first beacon (or from 0 m), a
// driver who holds that speed and ignores every warning, unless the train
// says otherwise; the run ends at a standstill or 700 m past the last beacon.
Scenario ScenarioFor(const std::vector<Beacon>& beacons, const Train& t,
                     std::optional<double> slowAt) {
    Scenario s;
    s.file = "outcome";
    s.vehicle = VehicleFor(t);
    s.beacons = beacons;
    s.start.position = std::max(0.0, beacons.front().position - 600.0);
    s.start.speed = t.speed;
    s.driver.enabled = true;
    s.driver.careful = false;
    s.driver.targetSpeed = t.speed;
    s.driver.brakeNotch = 8;
    if (t.stopAt) {
        s.driver.stopAt = {*t.stopAt};
        s.driver.stopBrake = 8;
    }
    if (slowAt) {
        Action slow;
        slow.at.position = *slowAt;
        slow.targetSpeed = *t.slowTo;
        s.actions.push_back(slow);
    }
    s.run.endPosition = beacons.back().position + 700.0;
    s.run.endStandstill = true;
    s.run.limitTime = 3'600'000;
    return s;
}

// Where a lamp first comes on, and where it goes off again after that.
struct Lit {
    std::optional<double> from;
    std::optional<double> to;
};

Lit LampSpan(const RunResult& r, size_t lamp) {
    Lit lit;
    for (const FrameRecord& f : r.frames) {
        if (!lit.from && f.slots[lamp] != 0) lit.from = f.position;
        if (lit.from && !lit.to && f.slots[lamp] == 0) lit.to = f.position;
    }
    return lit;
}

// "none", "from 1095 m" or "from 2525 m to 3505 m".
void ExpectSpan(const std::string& cell, const Lit& lit, const std::string& what) {
    static const std::regex form(R"(from ([\d.]+) m(?: to ([\d.]+) m)?)");
    std::smatch m;
    if (cell == "none") {
        EXPECT_FALSE(lit.from) << what << " came on at " << lit.from.value_or(0) << " m";
        return;
    }
    ASSERT_TRUE(std::regex_match(cell, m, form)) << what << ": cannot read '" << cell << "'";
    ASSERT_TRUE(lit.from) << what << " never came on";
    EXPECT_NEAR(*lit.from, std::stod(m[1]), PositionTolerance) << what << " on";
    if (m[2].matched) {
        ASSERT_TRUE(lit.to) << what << " never went off";
        EXPECT_NEAR(*lit.to, std::stod(m[2]), PositionTolerance) << what << " off";
    }
}

RunResult Play(const Scenario& s) { return RunScenario(s, ATS_LIBRARY_PATH); }

class StatedOutcome : public testing::TestWithParam<std::pair<MarkedTable, std::size_t>> {};

TEST_P(StatedOutcome, RunnerAgrees) {
    const MarkedTable& table = GetParam().first;
    const std::vector<std::string>& row = table.rows[GetParam().second];
    const std::string layout = row[table.Column("Layout")];
    const std::string trainCell = row[table.Column("Train")];
    SCOPED_TRACE(table.where + ": " + layout + ", " + trainCell);

    Scenario s;
    std::smatch m;
    if (std::regex_match(layout, m, std::regex(R"(scenario (\S+))"))) {
        const std::string text = MarkedScenario(RouteGuide, m[1]);
        ASSERT_FALSE(text.empty()) << "no scenario '" << m[1] << "' in the guide";
        s = ParseScenarioText(text, "guide scenario");
        ASSERT_EQ(trainCell, "as in the scenario");
    } else {
        ASSERT_TRUE(std::regex_match(layout, m, std::regex(R"(placement (\S+))")))
            << "the layout names a placement or a scenario: '" << layout << "'";
        const std::vector<Beacon> beacons = PlacementBeacons(m[1]);
        const std::optional<Train> train = ParseTrain(trainCell);
        ASSERT_TRUE(train) << "cannot read the train '" << trainCell << "'";
        std::optional<double> slowAt;
        if (train->slowTo) {
            // The driver reacts where the approach lamp lights for a train
            // that holds its speed.
            Train careless = *train;
            careless.slowTo.reset();
            careless.stopAt.reset();
            const Lit warned = LampSpan(Play(ScenarioFor(beacons, careless, {})),
                                        PanelOutput(PanelSlot::PsApproachLamp));
            ASSERT_TRUE(warned.from) << "no approach lamp to react to";
            slowAt = *warned.from;
        }
        s = ScenarioFor(beacons, *train, slowAt);
    }
    const RunResult r = Play(s);
    ExpectSpan(row[table.Column("Approach")], LampSpan(r, PanelOutput(PanelSlot::PsApproachLamp)),
               "approach lamp");
    ExpectSpan(row[table.Column("Ps brake")], LampSpan(r, PanelOutput(PanelSlot::PsBrakeLamp)),
               "Ps brake lamp");
}

std::vector<std::pair<MarkedTable, std::size_t>> OutcomeRows() {
    std::vector<std::pair<MarkedTable, std::size_t>> rows;
    try {
        for (const MarkedTable& table : ReadMarkedTables(RouteGuide)) {
            if (table.name.rfind("outcomes ", 0) != 0) continue;
            for (std::size_t i = 0; i < table.rows.size(); ++i) rows.emplace_back(table, i);
        }
    } catch (const std::exception&) {
        return {};
    }
    return rows;
}

std::string OutcomeName(const testing::TestParamInfo<std::pair<MarkedTable, std::size_t>>& info) {
    std::string name = info.param.first.name.substr(std::string("outcomes ").size()) + "_" +
                       std::to_string(info.param.second);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(RouteGuide, StatedOutcome, testing::ValuesIn(OutcomeRows()), OutcomeName);

TEST(StatedOutcomes, GuideStatesOutcomesForTheGradientsTheApproachLampAndItsScenario) {
    std::vector<std::string> names;
    ASSERT_NO_THROW(for (const MarkedTable& t
                         : ReadMarkedTables(RouteGuide)) names.push_back(t.name));
    for (const char* expected :
         {"outcomes gradient-step", "outcomes approach-lamp", "outcomes scenario-to-copy"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    }
    EXPECT_FALSE(MarkedScenario(RouteGuide, "to-copy").empty());
}

// ---- The recipes' scenarios, checked ----

// The check's rows of one example: position, "careless fails at", verdict.
std::vector<std::vector<std::string>> CheckRows(const std::string& example) {
    const Scenario s = ParseScenario(std::string(ATS_EXAMPLES_DIR) + "/" + example);
    std::optional<route::Route> route;
    if (s.route) route = LoadRoute(*s.route);
    const std::vector<PointResult> results =
        RunCheck(s, route ? &*route : nullptr, ATS_LIBRARY_PATH, {});
    const std::vector<std::vector<std::string>> table = CheckTable(s, results);
    const auto column = [&](const std::string& name) {
        const auto at = std::find(table.front().begin(), table.front().end(), name);
        EXPECT_NE(at, table.front().end()) << "no column '" << name << "' in the check's table";
        return static_cast<std::size_t>(at - table.front().begin());
    };
    const std::size_t position = column("position");
    const std::size_t fails = column("careless fails at");
    const std::size_t verdict = column("verdict");
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 1; i < table.size(); ++i) {
        rows.push_back({table[i][position], table[i][fails], table[i][verdict]});
    }
    return rows;
}

std::string Unquoted(std::string cell) {
    cell.erase(std::remove(cell.begin(), cell.end(), '`'), cell.end());
    return cell;
}

// Each example the guide names is in its table of checked recipes, and
// `ats-run check` gives each of its points the verdict the table states.
TEST(RecipeChecks, EveryExampleGivesTheVerdictTheGuideStates) {
    const MarkedTable table = ReadMarkedTable(RouteGuide, "recipe-checks");
    const std::size_t scenario = table.Column("Scenario");
    const std::size_t point = table.Column("Point");
    const std::size_t fails = table.Column("Careless fails at");
    const std::size_t verdict = table.Column("Verdict");
    std::vector<std::string> stated;
    for (const auto& row : table.rows) {
        const std::string example = Unquoted(row[scenario]);
        if (std::find(stated.begin(), stated.end(), example) == stated.end()) {
            stated.push_back(example);
        }
    }
    std::set<std::string> named;
    std::smatch m;
    const std::string guide = test::ReadBytes(RouteGuide);
    for (auto it = guide.cbegin();
         std::regex_search(it, guide.cend(), m, std::regex(R"(`(examples/[\w/.-]+\.toml)`)"));
         it = m.suffix().first) {
        named.insert(m[1].str());
    }
    for (const std::string& example : named) {
        EXPECT_NE(std::find(stated.begin(), stated.end(), example), stated.end())
            << example << " is named in the guide but not in its table recipe-checks";
    }
    for (const std::string& example : stated) {
        SCOPED_TRACE(example);
        std::vector<std::vector<std::string>> expected;
        for (const auto& row : table.rows) {
            if (Unquoted(row[scenario]) != example) continue;
            expected.push_back({Unquoted(row[point]), row[fails], row[verdict]});
        }
        EXPECT_EQ(CheckRows(example.substr(std::string("examples/").size())), expected);
    }
}

}  // namespace
}  // namespace ats::run
