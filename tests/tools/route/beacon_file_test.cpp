// Beacon files written for each route format, read back through the route with their include line.
#include "route/beacon_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "route_test_support.h"

namespace ats::route {
namespace {

using test::RouteFiles;
using test::Warnings;
using Lines = std::vector<std::string>;

struct FormatCase {
    const char* name;
    RouteFormat format;
    const char* mainFile;
    const char* beaconFile;
    // Sections begin at 0 (implicit), 500 and 1000; one beacon of the route's own at 100. Each
    // ends in a state a careless include would trip over: CSV another With, RW another section,
    // the map another distance.
    const char* route;
};

std::ostream& operator<<(std::ostream& os, const FormatCase& c) { return os << c.name; }

const FormatCase FormatCases[] = {
    {"Csv", RouteFormat::Csv, "main.csv", "ats-beacons.csv",
     "With Track\n"
     "100, .Beacon 7;-1;0;0\n"
     "500, .Section 0;4\n"
     "1000, .Section 0;2;4\n"
     "With Structure\n"},
    {"Rw", RouteFormat::Rw, "main.rw", "ats-beacons.rw",
     "[Railway]\n"
     "100 @Beacon(7;-1;0;0)\n"
     "500 @Section(0;4)\n"
     "1000 @Section(0;2;4)\n"
     "[Cycle]\n"},
    {"Map", RouteFormat::Map, "main.txt", "ats-beacons.txt",
     "Qwz Map 2.02\n"
     "100; Beacon.Put(7, 0, 0);\n"
     "500; Section.Begin(0, 4);\n"
     "1000; Section.Begin(0, 2, 4);\n"
     "2000;"},
};

// Out of position order; two at one position; one at a section's start counting it as current;
// the next red section; int32 extremes; exact fractions; reasons holding what would end a
// comment or start a command or a directive in some format.
const std::vector<PlacedBeacon> Placed = {
    {1000.0, 12, 0, 0, "Ps stop pattern for the signal at 1000 m, set A"},
    {100.25, 0, -1, INT32_MIN, "Sn alarm; $Chr(44), Track.Beacon 9;-1;0;0"},
    {999.875, 14, 1, 108, "code 108 (pair) # not a comment, // nor this"},
    {999.875, 3, 2, INT32_MAX, "two\nlines"},
    {0.0, 50, 0, -5, ""},
};

class BeaconFiles : public testing::TestWithParam<FormatCase> {};

// The route reads with no warning and exactly the placed beacons beside its own, each at the line
// the writer gave, whether the include line is added in memory or to the file on disk.
TEST_P(BeaconFiles, ReadBackThroughTheRouteWithNoWarning) {
    const FormatCase& c = GetParam();
    RouteFiles f;
    const BeaconFile file = WriteBeaconFile(c.format, Placed, "Beacons, for the route (test)");
    f.Write(c.beaconFile, file.text);
    f.Write(c.mainFile, c.route);
    const Route inMemory = f.Read(c.mainFile, {}, {c.beaconFile});
    f.Write(c.mainFile, std::string(c.route) + "\n" + IncludeLine(c.format, c.beaconFile) + "\n");
    const Route onDisk = f.Read(c.mainFile);

    for (const Route* r : {&inMemory, &onDisk}) {
        EXPECT_EQ(Warnings(*r), Lines{});
        ASSERT_EQ(r->beacons.size(), Placed.size() + 1);
        ASSERT_EQ(file.lines.size(), Placed.size());
        for (size_t i = 0; i < Placed.size(); ++i) {
            const PlacedBeacon& p = Placed[i];
            const Beacon* read = nullptr;
            for (const Beacon& b : r->beacons) {
                if (b.source.file == c.beaconFile && b.source.line == file.lines[i]) read = &b;
            }
            ASSERT_NE(read, nullptr) << "beacon " << i << " at line " << file.lines[i];
            EXPECT_EQ(read->position, p.position) << i;
            EXPECT_EQ(read->type, p.type) << i;
            EXPECT_EQ(read->sectionReference, p.sectionReference) << i;
            EXPECT_EQ(read->data, p.data) << i;
        }
        // Sections 2 (from 1000 m) and 3 (the one after it, past the last: the next red one).
        EXPECT_EQ(r->beacons.back().section, 2);
        EXPECT_EQ(r->beacons.back().type, 12);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, BeaconFiles, testing::ValuesIn(FormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BeaconFile, WritesOneLineABeaconByPosition) {
    const std::vector<PlacedBeacon> beacons = {
        {1655.5, 12, 1, 0, "stop, set A"},
        {1000.0, 14, 1, 108, ""},
    };
    EXPECT_EQ(WriteBeaconFile(RouteFormat::Csv, beacons, "Title").text,
              "\xEF\xBB\xBF; Title\r\n"
              "1000,Track.Beacon 14;-1;1;108\r\n"
              "1655.5,Track.Beacon 12;-1;1;0,; stop; set A\r\n");
    EXPECT_EQ(WriteBeaconFile(RouteFormat::Rw, beacons, "Title").text,
              "\xEF\xBB\xBF; Title\r\n"
              "[Railway]\r\n"
              "1000 @Beacon(14;-1;1;108)\r\n"
              "1655.5 @Beacon(12;-1;1;0) ; stop, set A\r\n");
    const BeaconFile map = WriteBeaconFile(RouteFormat::Map, beacons, "");
    EXPECT_EQ(map.text,
              "Qwz Map 2.02:utf-8\r\n"
              "1000; Beacon.Put(14, 1, 108);\r\n"
              "1655.5; Beacon.Put(12, 1, 0); # stop, set A\r\n");
    EXPECT_EQ(map.lines, (std::vector<int>{3, 2}));
    EXPECT_EQ(WriteBeaconFile(RouteFormat::Map, {}, "").lines, std::vector<int>{});
    // A map file written for a route repeats the route's header word.
    EXPECT_EQ(WriteBeaconFile(RouteFormat::Map, {}, "", "Xyzzy").text, "Xyzzy Map 2.02:utf-8\r\n");
    for (const double position : {-0.5, std::nan(""), HUGE_VAL}) {
        EXPECT_THROW(WriteBeaconFile(RouteFormat::Csv, {{position, 12, 1, 0, ""}}, ""),
                     std::invalid_argument)
            << position;
    }
}

TEST(BeaconFile, IncludeLineRefusesANameItCannotCarry) {
    EXPECT_EQ(IncludeLine(RouteFormat::Csv, "ats\\beacons.csv"), "$Include(ats\\beacons.csv)");
    EXPECT_EQ(IncludeLine(RouteFormat::Rw, "beacons.rw"), "$Include(beacons.rw)");
    EXPECT_EQ(IncludeLine(RouteFormat::Map, "ats/beacons.txt"), "include 'ats/beacons.txt';");
    for (const char* name : {"", "a;b.csv", "a(1).csv", "it's.txt", "a\nb"}) {
        EXPECT_THROW(IncludeLine(RouteFormat::Map, name), std::invalid_argument) << name;
    }
}

// A missing extra include is reported at the line after the main file's last, like a line there.
TEST(ExtraInclude, IsReadAsALineAfterTheMainFile) {
    RouteFiles f;
    f.Write("main.csv", "With Track\n100, .Beacon 7;-1;0;0");
    EXPECT_EQ(Warnings(f.Read("main.csv", {}, {"gone.csv"})),
              Lines{"main.csv:3: cannot read the included file 'gone.csv'; skipped"});
    f.Write("main.txt", "Qwz Map 2.02\n100;\n");
    EXPECT_EQ(Warnings(f.Read("main.txt", {}, {"gone.txt"})),
              Lines{"main.txt:3: included file 'gone.txt' cannot be opened; statement skipped"});
}

// The route keeps its header word for files written to go with it.
TEST(ExtraInclude, MapRouteKeepsItsHeaderWord) {
    RouteFiles f;
    f.Write("main.txt", "Xyzzy map 2.02:utf-8\n100;\n");
    EXPECT_EQ(f.Read("main.txt", {}, {}).headerWord, "Xyzzy");
}

}  // namespace
}  // namespace ats::route
