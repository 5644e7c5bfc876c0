// Gradients read from each route format, and the gradient at any position between them.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "route_test_support.h"

namespace ats::route {
namespace {

using test::RouteFiles;
using test::Warnings;
using Lines = std::vector<std::string>;

// "position permille file:line", with " ~" where the gradient changes evenly to the next.
Lines GradientLines(const Route& r) {
    Lines out;
    for (const Gradient& g : r.gradients) {
        char text[64];
        std::snprintf(text, sizeof text, "%g %g", g.position, g.permille);
        out.push_back(std::string(text) + (g.linearToNext ? " ~ " : " ") + g.source.file + ":" +
                      std::to_string(g.source.line));
    }
    return out;
}

struct GradientCase {
    const char* name;
    const char* file;
    const char* text;
    Lines gradients;
    Lines warnings;
};

std::ostream& operator<<(std::ostream& os, const GradientCase& c) { return os << c.name; }

const GradientCase GradientCases[] = {
    // Sorted by position like every command, file order kept at one position; a missing rate is
    // level, a rate that is not a number warns and is level too; the length unit counts.
    {"CsvPitch",
     "main.csv",
     "Options.UnitOfLength 1;2\n"
     "With Track\n"
     "500, .Pitch -25\n"
     "100, .pitch 10.5, .Pitch(15)\n"
     "700, .Pitch\n"
     "800, .Pitch abc\n",
     {"200 10.5 main.csv:4", "200 15 main.csv:4", "1000 -25 main.csv:3", "1400 0 main.csv:5",
      "1600 0 main.csv:6"},
     {"main.csv:6: Track.Pitch: rate 'abc' is not a number; default used"}},
    {"RwPitch",
     "main.rw",
     "[Railway]\n"
     "0 @Pitch(5)\n"
     "250 @Pitch(-35) @Beacon(3;-1;1;0)\n",
     {"0 5 main.rw:2", "250 -35 main.rw:3"},
     {}},
    // Plain values, a transition from the gradient so far to the next value, interpolated points
    // (one without a value keeps the one before), the end back to level, statements out of
    // distance order; a value that is missing or not a number skips the statement with a warning.
    {"MapGradients",
     "main.txt",
     "Qwz Map 2.02\n"
     "600; Gradient.Begin(-10);\n"
     "100; Gradient.Begin(5);\n"
     "200; gradient.BeginTransition();\n"
     "300; Gradient.BeginConst(25);\n"
     "700; Gradient.Interpolate(-10); 800; Gradient.Interpolate();\n"
     "900; Gradient.Interpolate(20);\n"
     "1000; Gradient.End();\n"
     "1100; Gradient.Begin(); Gradient.Begin('x');\n",
     {"100 5 main.txt:3", "200 5 ~ main.txt:4", "300 25 main.txt:5", "600 -10 main.txt:2",
      "700 -10 ~ main.txt:6", "800 -10 ~ main.txt:6", "900 20 ~ main.txt:7", "1000 0 main.txt:8"},
     {"main.txt:9: a gradient without its per mille; statement skipped",
      "main.txt:9: 'x' is not a number; statement skipped"}},
};

class Gradients : public testing::TestWithParam<GradientCase> {};

TEST_P(Gradients, AreReadInPositionOrderWithTheirLines) {
    const GradientCase& c = GetParam();
    RouteFiles f;
    f.Write(c.file, c.text);
    const Route r = f.Read(c.file);
    EXPECT_EQ(GradientLines(r), c.gradients);
    EXPECT_EQ(Warnings(r), c.warnings);
}

INSTANTIATE_TEST_SUITE_P(Formats, Gradients, testing::ValuesIn(GradientCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GradientAt, IsLevelBeforeTheFirstThenStepsOrChangesEvenly) {
    RouteFiles f;
    f.Write("main.txt", GradientCases[2].text);
    const Route r = f.Read("main.txt");
    const struct {
        double position;
        double permille;
    } rows[] = {
        {0.0, 0.0},    {99.9, 0.0},   {100.0, 5.0},   {200.0, 5.0},   {250.0, 15.0},
        {299.0, 24.8}, {300.0, 25.0}, {650.0, -10.0}, {750.0, -10.0}, {850.0, 5.0},
        {950.0, 10.0}, {1000.0, 0.0}, {5000.0, 0.0},
    };
    for (const auto& row : rows) {
        EXPECT_NEAR(GradientAt(r, row.position), row.permille, 1e-9) << "at " << row.position;
    }
    Route none;
    EXPECT_EQ(GradientAt(none, 100.0), 0.0);
}

}  // namespace
}  // namespace ats::route
