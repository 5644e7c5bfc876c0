// The CSV and RW readers on small route files: splitting, positions, includes, units, directives,
// sections, stations, RW, encodings and bad lines.
#include "route/route_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "route/route_builder.h"
#include "route/text/route_paths.h"
#include "route_test_support.h"
#include "scenario/scenario.h"

namespace ats::route {
namespace {

using test::Beacons;
using test::HasWarning;
using test::RouteFiles;
using test::Warnings;
using Lines = std::vector<std::string>;

// A ';' that opens an expression comments out the text up to the next comma outside parentheses,
// so the 100 after "note," is still a position. Characters made by $Chr neither split nor start
// comments: $Chr(44) stays in the station name, and after $Chr(59) the 400 is still the position.
// Commas inside parentheses do not split, and .Sta(...) takes its arguments in parentheses.
TEST(CsvRoute, CommentsEndAtTheNextTopLevelComma) {
    RouteFiles f;
    f.Write("main.csv",
            "With Track\n"
            "; note, 100, .Beacon 1;-1;0;7\n"
            "200, .Beacon 2;-1;0;5 ; text\n"
            "300, .Sta A$Chr(44) B (x, y);10.00, .Beacon 4;-1;0;0\n"
            "$Chr(59) 400, .Beacon 5;-1;0;0\n"
            ".Sta(C (d);10.30)\n");
    const Route r = f.Read("main.csv");
    // Each listed beacon gives its position, type/data, the section it refers to, its section
    // argument and its file:line.
    EXPECT_EQ(Beacons(r), (Lines{"100 1/7 s0 0 main.csv:2", "200 2/5 s0 0 main.csv:3",
                                 "300 4/0 s0 0 main.csv:4", "300 5/0 s0 0 main.csv:5"}));
    ASSERT_EQ(r.stations.size(), 2u);
    EXPECT_EQ(r.stations[0].name, "A, B (x, y)");
    // Times are seconds from midnight: 10.00 is 36000 and 10.30 is 37800.
    EXPECT_EQ(r.stations[0].arrival, 36000.0);
    EXPECT_EQ(r.stations[1].name, "C (d)");
    EXPECT_EQ(r.stations[1].arrival, 37800.0);
    EXPECT_EQ(Warnings(r), Lines{});
}

// A .Beacon on the With line sits at position 0. Beacons are sorted stably by position, so the two
// at 100 and the two at 500 keep file order, and each source line still points where it was
// written. The CRLF line and the last line without a newline read like the others, and "8400." is
// a valid position.
TEST(CsvRoute, PositionsSortStablyAndMayJumpBack) {
    RouteFiles f;
    f.Write("main.csv",
            "With Track, .Beacon 6;-1;0;0\n"
            "500, .Beacon 1;-1;0;0\n"
            "100, .Beacon 2;-1;0;0, .Beacon 3;-1;0;0\n"
            "500, .Beacon 4;-1;0;0\r\n"
            "8400., .Beacon 5;-1;0;0");
    EXPECT_EQ(
        Beacons(f.Read("main.csv")),
        (Lines{"0 6/0 s0 0 main.csv:1", "100 2/0 s0 0 main.csv:3", "100 3/0 s0 0 main.csv:3",
               "500 1/0 s0 0 main.csv:2", "500 4/0 s0 0 main.csv:4", "8400 5/0 s0 0 main.csv:5"}));
}

// The last position set in an included file carries into the including file, so main's .Beacon 1
// lands at the 50 from head.csv. An offset after ':' is added only within that inclusion, so
// reading offset.csv twice gives 1010 and 2010. A weighted list of files uses the first one with a
// warning, and $include is accepted in lower case.
TEST(CsvRoute, IncludesSpliceFilesWithTheirPositionsAndWith) {
    RouteFiles f;
    f.Write("main.csv",
            "$Include(parts\\head.csv)\n"
            ".Beacon 1;-1;0;0\n"
            "$Include(parts/offset.csv:1000)\n"
            "$Include (parts/a.csv; 3; parts/b.csv)\n"
            "$include(parts/missing.csv)\n"
            "$Include(parts/self.csv)\n"
            "$Include(parts/offset.csv:2000)\n");
    // Nested includes are relative to the main file's folder too; each
    // inclusion of a file names its own including line.
    f.Write("parts/head.csv", "With Track\n$Include(parts/nested.csv)\n50\n");
    f.Write("parts/nested.csv", "20, .Beacon 3;-1;0;0\n");
    f.Write("parts/offset.csv", "10, .Beacon 2;-1;0;0\n");
    f.Write("parts/a.csv", "30, .Beacon 4;-1;0;0\n");
    f.Write("parts/b.csv", "40, .Beacon 9;-1;0;0\n");
    f.Write("parts/self.csv", "$Include(parts/self.csv)\n60, .Beacon 5;-1;0;0\n");
    const Route r = f.Read("main.csv");
    EXPECT_EQ(
        Beacons(r),
        (Lines{"20 3/0 s0 0 parts/nested.csv:1, included from parts/head.csv:2, included "
               "from main.csv:1",
               "30 4/0 s0 0 parts/a.csv:1, included from main.csv:4", "50 1/0 s0 0 main.csv:2",
               "60 5/0 s0 0 parts/self.csv:2, included from main.csv:6",
               "1010 2/0 s0 0 parts/offset.csv:1, included from main.csv:3",
               "2010 2/0 s0 0 parts/offset.csv:1, included from main.csv:7"}));
    EXPECT_TRUE(
        HasWarning(r, "main.csv:4", "at random between 2 files; the runner takes the first"));
    EXPECT_TRUE(HasWarning(r, "main.csv:5", "cannot read the included file 'parts/missing.csv'"));
    EXPECT_TRUE(HasWarning(r, "parts/self.csv:1", "includes itself"));
    // Exactly three warnings: the random choice, the unreadable file and the self include each
    // warn once, and none of them stops the read, so the rest of self.csv is still read.
    EXPECT_EQ(r.warnings.size(), 3u) << testing::PrintToString(Warnings(r));
}

// A chain of distinct files, each including the next: every format reads the
// main file and MaxIncludeDepth includes below it, and says where the next
// include would nest deeper.
struct IncludeChain {
    // Suffix of the test name, also what PrintTo prints.
    const char* name;
    const char* extension;
    // Text before the include; the Map header puts the include on each file's second line.
    const char* header;
    const char* include;  // then the next file's name and `close`
    const char* close;
    const char* beacon;   // after the file's number as its position
    const char* warning;  // on the deepest file read
};

// Lets gtest print a failing parameter by its name instead of its raw bytes.
void PrintTo(const IncludeChain& c, std::ostream* os) { *os << c.name; }

class IncludeDepth : public testing::TestWithParam<IncludeChain> {};

// Each file f<k> includes f<k+1> and then holds a beacon at position k. MaxIncludeDepth + 6 files
// are written so the chain outruns the limit. Reading f0 must give the beacons of f0 through
// f<MaxIncludeDepth> and one warning on the deepest file read.
TEST_P(IncludeDepth, StopsAtTheSameDepthInEveryFormat) {
    const IncludeChain& c = GetParam();
    RouteFiles f;
    const auto name = [&](size_t k) { return "f" + std::to_string(k) + c.extension; };
    for (size_t k = 0; k <= MaxIncludeDepth + 5; ++k) {
        f.Write(name(k), std::string(c.header) + c.include + name(k + 1) + c.close + "\n" +
                             std::to_string(k) + c.beacon + "\n");
    }
    const Route r = f.Read(name(0));
    EXPECT_EQ(r.beacons.size(), MaxIncludeDepth + 1);
    EXPECT_EQ(Warnings(r), Lines{name(MaxIncludeDepth) + c.warning});
}

// The CSV warning names 'f33.csv' as the skipped file, and the test compares it with the warning
// on f<MaxIncludeDepth>, so this row holds only while MaxIncludeDepth is 32.
INSTANTIATE_TEST_SUITE_P(
    Formats, IncludeDepth,
    testing::Values(IncludeChain{"Csv", ".csv", "", "$Include(", ")", ", Track.Beacon 1;0;0;0",
                                 ":1: includes nest too deeply; 'f33.csv' skipped"},
                    IncludeChain{"Map", ".txt", "Qwz Map 2.02\n", "include '", "';",
                                 "; Beacon.Put(1, 0, 0);",
                                 ":2: includes nest too deeply; statement skipped"}),
    [](const testing::TestParamInfo<IncludeChain>& i) { return std::string(i.param.name); });

// Paths as authors write them, resolved the one way every reader and the
// scenario use.
TEST(RoutePaths, AuthorsPathsResolveAgainstAFolder) {
    // Backslashes become '/', and '.' and '..' are folded. A '..' that climbs past a relative
    // folder is kept, and an absolute or drive-letter path ignores the folder; in '/abs/../c.csv'
    // the '..' removes only 'abs'.
    const struct {
        const char* folder;
        const char* written;
        const char* resolved;
    } cases[] = {
        {"", "parts\\a.csv", "parts/a.csv"}, {"sub", "..\\x.txt", "x.txt"},
        {"sub", "../../x.txt", "../x.txt"},  {"/r/sub", "./a/../b.txt", "/r/sub/b.txt"},
        {"/r", "/abs/../c.csv", "/c.csv"},   {"sub", "C:\\lines\\a.csv", "C:/lines/a.csv"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolvePath(c.folder, c.written), c.resolved) << c.folder << " " << c.written;
    }
}

// Routes written on Windows mix letter case freely. A route, include or station list that is not
// there as written is the one file that matches it ignoring case, used with a note that is no
// warning; several matches are a warning, and none is used.
TEST(RoutePaths, FilesNotThereAsWrittenAreFoundIgnoringLetterCase) {
    // The files are stored in lower case while the routes name them in mixed case, so each lookup
    // must fall back to the match that ignores case.
    RouteFiles f;
    f.Write("route.csv", "$Include(Parts\\Signals.CSV)\n");
    f.Write("parts/signals.csv", "100, Track.Beacon 7;-1;0;0\n");
    f.Write("map.txt",
            "Qwz Map 2.02\nStation.Load('Lists\\Stations.CSV');\ninclude 'PARTS\\Signals.txt';\n"
            "Station['s1'].Put(1, -5, 5);\n");
    f.Write("parts/signals.txt", "Qwz Map 2.02\n100; Beacon.Put(7, 0, 0);\n");
    f.Write("lists/stations.csv", "Qwz Station List 2.00\ns1,One,p,,,,\n");
    f.Write("twice.csv", "$Include(a/X.CSV)\n");
    f.Write("a/x.csv", "");
    f.Write("A/x.csv", "");

    // Shared tail of each note. The first quoted name is the path as written with backslashes
    // turned to '/', and the second is the file found.
    const std::string used = "', its name in other letter case, is used";
    const Route csv = f.Read("route.csv");
    EXPECT_EQ(test::Notes(csv),
              Lines{"route.csv:1: 'Parts/Signals.CSV' is not there as written; 'parts/signals.csv" +
                    used});
    EXPECT_EQ(Warnings(csv), Lines{});
    EXPECT_EQ(Beacons(csv), Lines{"100 7/0 s0 0 parts/signals.csv:1, included from route.csv:1"});

    // The map finds both its station list and its include this way, with each note on its own
    // statement's line, and the station list still loads its one station.
    const Route map = f.Read("map.txt");
    EXPECT_EQ(test::Notes(map),
              (Lines{"map.txt:2: 'Lists/Stations.CSV' is not there as written; "
                     "'lists/stations.csv" +
                         used,
                     "map.txt:3: 'PARTS/Signals.txt' is not there as written; 'parts/signals.txt" +
                         used}));
    EXPECT_EQ(Warnings(map), Lines{});
    EXPECT_EQ(Beacons(map), Lines{"100 7/0 s0 0 parts/signals.txt:2, included from map.txt:3"});
    EXPECT_EQ(map.stations.size(), 1u);

    // The main file is found the same way. It gets one note whose message ends the found path with
    // '/route.csv', and its include gets the second note.
    const Route main = f.Read("Route.CSV");  // and its include, as above
    ASSERT_EQ(main.notes.size(), 2u);
    EXPECT_EQ(main.notes[0].source.file, "route.csv");
    EXPECT_NE(main.notes[0].message.find("/route.csv" + used), std::string::npos);
    EXPECT_EQ(main.beacons.size(), 1u);

    // Two files differ only in the case of their folder, so the match is ambiguous. A warning
    // lists both candidates in sorted order and none is used, and the include then fails with its
    // own warning.
    const Route twice = f.Read("twice.csv");
    EXPECT_EQ(test::Notes(twice), Lines{});
    EXPECT_EQ(Warnings(twice),
              (Lines{"twice.csv:1: 'a/X.CSV' is not there as written, and 2 files match it in "
                     "other letter case ('A/x.csv', 'a/x.csv'); none is used",
                     "twice.csv:1: cannot read the included file 'a/X.CSV'; skipped"}));
}

// Options apply to the whole route even when they come last. Earlier positions use both length
// factors, with "5" giving 5 × 20.1168, and the limit's 30 is multiplied by the speed factor. The
// include offset stays in metres, so u.csv's beacon lands at 100 + 20.1168.
TEST(CsvRoute, UnitOptionsActOnTheWholeRoute) {
    RouteFiles f;
    f.Write("main.csv",
            "With Track\n"
            "5, .Beacon 1;-1;0;0\n"
            "1:5, .Limit 30\n"
            "$Include(u.csv:100)\n"
            "Options.UnitOfLength 1609.344;20.1168\n"
            "Options.UnitOfSpeed 1.609344\n");
    f.Write("u.csv", "1, .Beacon 2;-1;0;0\n");  // the offset is in metres, the 1 in chains
    const Route r = f.Read("main.csv");
    ASSERT_EQ(r.beacons.size(), 2u);
    EXPECT_DOUBLE_EQ(r.beacons[0].position, 5 * 20.1168);
    EXPECT_DOUBLE_EQ(r.beacons[1].position, 100 + 20.1168);
    ASSERT_EQ(r.limits.size(), 1u);
    EXPECT_DOUBLE_EQ(r.limits[0].position, 1609.344 + 5 * 20.1168);
    EXPECT_DOUBLE_EQ(r.limits[0].speed, 30 * 1.609344);
}

// $Rnd gives its lower bound with a warning, so every read yields the same route. $If, $ElseIf and
// $Else nest, and a branch that is not taken is not evaluated, so the unreadable condition inside
// $Else raises no error. Substitutions join the text around them: "1$Chr(48)" reads as type 10 and
// the data as 77.
TEST(CsvRoute, DirectivesGiveOneDeterministicRoute) {
    RouteFiles f;
    f.Write("main.csv",
            "With Track\n"
            "$Sub(0) = $Rnd(3;5)\n"
            "100, .Beacon $Sub(0);-1;0;0\n"
            "$If(0)\n"
            "200, .Beacon 10;-1;0;0\n"
            "$ElseIf(1)\n"
            "$If(0)\n"
            "300, .Beacon 11;-1;0;0\n"
            "$Else()\n"
            "300, .Beacon 12;-1;0;0\n"
            "$EndIf()\n"
            "$Else()\n"
            "400, .Beacon 13;-1;0;0\n"
            "$If(not evaluated here)\n"
            "$EndIf()\n"
            "$EndIf()\n"
            "500, .Beacon 1$Chr(48);-1;0;$ChrAscii(55)$Chr(55)\n");
    const Route r = f.Read("main.csv");
    EXPECT_EQ(Beacons(r), (Lines{"100 3/0 s0 0 main.csv:3", "300 12/0 s0 0 main.csv:10",
                                 "500 10/77 s0 0 main.csv:17"}));
    EXPECT_EQ(Warnings(r), (Lines{"main.csv:2: $Rnd(3;5) gives its lower bound 3 (the runner does "
                                  "not choose at random)"}));
}

// Bad lines are skipped with a warning, but a $If condition that is not a number throws
// RouteError, and its message names the file and line.
TEST(CsvRoute, AConditionThatIsNotANumberStopsTheReaderWithItsLine) {
    RouteFiles f;
    f.Write("main.csv", "With Track\n$If(a)\n100, .Beacon 1;-1;0;0\n$EndIf()\n");
    try {
        f.Read("main.csv");
        FAIL() << "no error";
    } catch (const RouteError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("main.csv:2: cannot evaluate the condition of $If(a)"),
                  std::string::npos)
            << what;
    }
}

TEST(CsvRoute, SectionReferencesFollowSortedOrder) {
    RouteFiles f;
    f.Write("main.csv",
            "With Track\n"
            "100, .Beacon 0;-1;1;0, .Section 0;2;4\n"  // the section after it is not yet current
            "100, .Beacon 1;-1;0;0\n"
            "200, .Tr 2;0;5, .AtsSn, .AtsP\n"  // Tr's signal 0 is the next section
            "300, .Signal 4\n"
            "300, .Beacon 3;-1;-1;0\n"
            "400, .Beacon 4;-1;5;0\n"  // past the last section: the next red one
            "400, .Beacon 5;-1;-3;0\n"
            "400, .Tr -2;-4;0\n"
            "400, .Beacon -1;-1;0;0\n"
            "400, .Transponder 7;1;0\n");
    const Route r = f.Read("main.csv");
    EXPECT_EQ(Beacons(r), (Lines{"100 0/0 s1 1 main.csv:2", "100 1/0 s1 0 main.csv:3",
                                 "200 2/5 s2 1 main.csv:4", "200 0/0 s2 1 main.csv:4",
                                 "200 3/0 s2 1 main.csv:4", "300 3/0 sred -1 main.csv:6",
                                 "400 4/0 sred 5 main.csv:7", "400 5/0 sred 1 main.csv:8",
                                 "400 -2/0 sred 1 main.csv:9", "400 7/0 sred 2 main.csv:11"}));
    // A section argument below -1 is raised to 1 with a warning, and a negative .Beacon type warns
    // that no beacon is placed.
    EXPECT_EQ(Warnings(r), (Lines{"main.csv:8: Track.Beacon: section -3 is below -1; 1 used",
                                  "main.csv:10: Track.Beacon: type -1 is negative; the host "
                                  "places no beacon"}));
    // There are three sections: the implicit one at the start, the .Section at 100 with its
    // aspects in written order under Index, and the .Signal 4 at 300, whose type gives {0, 1, 2,
    // 4} under Value.
    ASSERT_EQ(r.sections.size(), 3u);
    EXPECT_EQ(r.sections[1].aspects, (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(r.sections[1].rule, AspectRule::Index);
    EXPECT_EQ(r.sections[2].aspects, (std::vector<int32_t>{0, 1, 2, 4}));
    EXPECT_EQ(r.sections[2].rule, AspectRule::Value);
    // A .Tr with a negative type gives no warning; the listing marks it ignored instead.
    EXPECT_NE(BeaconListing(r).find("+1  ignored  main.csv:9\n"), std::string::npos)
        << BeaconListing(r);
}

// Each case holds one section command. Across the cases, .Section keeps written order under Index,
// while .SectionS and Options.SectionBehavior 1 sort under Value, and .Signal types map to fixed
// aspect sets, with Signal 0 differing between CSV and RW.
struct SectionCase {
    const char* name;
    const char* file;
    const char* text;
    std::vector<int32_t> aspects;
    AspectRule rule;
};

class SectionAspects : public testing::TestWithParam<SectionCase> {};

TEST_P(SectionAspects, FollowTheCommand) {
    const SectionCase& c = GetParam();
    RouteFiles f;
    f.Write(c.file, c.text);
    const Route r = f.Read(c.file);
    // The implicit first section plus the command's own section; if the command was dropped, the
    // printed warnings show why.
    ASSERT_EQ(r.sections.size(), 2u) << testing::PrintToString(Warnings(r));
    EXPECT_EQ(r.sections[1].aspects, c.aspects);
    EXPECT_EQ(r.sections[1].rule, c.rule);
}

// clang-format off
const SectionCase SectionCases[] = {
    {"IndexBased",      "r.csv", "10, Track.Section 4;0;2",                         {4, 0, 2},          AspectRule::Index},
    {"ValueBased",      "r.csv", "10, Track.SectionS 4;0;2",                        {0, 2, 4},          AspectRule::Value},
    {"BehaviorOption",  "r.csv", "10, Track.Section 4;0;2\nOptions.SectionBehavior 1", {0, 2, 4},       AspectRule::Value},
    {"Permissive",      "r.csv", "10, Track.SectionP 0;3",                          {0, 3},             AspectRule::Index},
    {"SignalDefault",   "r.csv", "10, Track.Signal",                                {0, 4},             AspectRule::Value},
    {"SignalZeroCsv",   "r.csv", "10, Track.Sig 0",                                 {0, 2, 3, 4},       AspectRule::Value},
    {"SignalMinusOne",  "r.csv", "10, Track.Signal -1",                             {0, 2, 3},          AspectRule::Value},
    {"SignalMinusSix",  "r.csv", "10, Track.Signal -6",                             {0, 1, 2, 3, 4, 5}, AspectRule::Value},
    {"SignalUnknown",   "r.csv", "10, Track.Signal 9",                              {0, 2, 3, 4},       AspectRule::Value},
    {"SignalZeroRw",    "r.rw",  "[Railway]\n10 @Signal(0)",                        {0, 4},             AspectRule::Value},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Commands, SectionAspects, testing::ValuesIn(SectionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// In the long .Sta form, 10.0130 is 10:01:30 (36090 s), L gives left doors, and ATS turns ATC off.
// .Stop takes direction, backward and forward tolerance, and cars; empty tolerances become 5.
TEST(CsvRoute, StationsStopsAndDepartureHolds) {
    RouteFiles f;
    f.Write("main.csv",
            "With Track\n"
            "0, .Sta A;10.00;10.0130;1;L;1;ATS;;3\n"
            "10, .Section 0;4\n"
            "20, .Stop 1;3;4;2\n"
            "20, .Stop -1;;;0\n"
            "20, .Section 0;4\n"  // the first section after the first stop is held
            "50, .Section 0;4\n"
            "100, .Station B;D;;1\n"
            "110, .Stop 1;1;1\n"
            "120, .Signal 4\n"
            "200, .Sta C;P;T\n"
            "300, .Sta D;S:9.30;J:2:9.40;;R;;ATC\n");
    const Route r = f.Read("main.csv");
    EXPECT_EQ(Warnings(r), Lines{});
    ASSERT_EQ(r.stations.size(), 4u);
    const Station& a = r.stations[0];
    EXPECT_EQ(a.arrival, 36000.0);
    EXPECT_EQ(a.departure, 36090.0);
    EXPECT_TRUE(a.passAlarm);
    EXPECT_EQ(a.doors, Doors::Left);
    EXPECT_FALSE(a.atc);
    EXPECT_EQ(a.stopDuration, 5.0);
    EXPECT_TRUE(a.departureHold);
    // The held section is the first section at or after the station's first stop. The .Section at
    // 20 follows the stop at 20 and is section 2, and it records station 0 as its holder.
    EXPECT_EQ(a.heldSection, 2);
    ASSERT_EQ(a.stops.size(), 2u);
    EXPECT_EQ(a.stops[0].backwardTolerance, 3.0);
    EXPECT_EQ(a.stops[0].forwardTolerance, 4.0);
    EXPECT_EQ(a.stops[0].cars, 2);
    EXPECT_EQ(a.stops[1].direction, -1);
    EXPECT_EQ(a.stops[1].backwardTolerance, 5.0);
    EXPECT_EQ(r.sections[2].heldByStation, 0);
    EXPECT_FALSE(r.sections[1].heldByStation);
    EXPECT_FALSE(r.sections[3].heldByStation);

    const Station& b = r.stations[1];
    EXPECT_EQ(b.arrivalKind, ArrivalKind::Dummy);
    EXPECT_TRUE(b.atc);  // the short form's system defaults to ATC
    // B's first stop is at 110, and the next section is the .Signal at 120, which is section 4.
    EXPECT_EQ(b.heldSection, 4);
    ASSERT_EQ(b.stops.size(), 1u);
    EXPECT_EQ(b.stops[0].backwardTolerance, 250.0);
    EXPECT_EQ(b.stops[0].forwardTolerance, 5.0);

    // P marks an all-pass arrival and T a terminal departure. For D, S: and J:2: prefix the times,
    // with J also giving the index of the station to jump to.
    EXPECT_EQ(r.stations[2].arrivalKind, ArrivalKind::AllPass);
    EXPECT_EQ(r.stations[2].departureKind, DepartureKind::Terminal);
    const Station& d = r.stations[3];
    EXPECT_EQ(d.arrivalKind, ArrivalKind::PlayerStop);
    EXPECT_EQ(d.arrival, 9 * 3600.0 + 1800.0);
    EXPECT_EQ(d.departureKind, DepartureKind::Jump);
    EXPECT_EQ(d.jumpIndex, 2);
    EXPECT_EQ(d.departure, 9 * 3600.0 + 2400.0);
    EXPECT_EQ(d.doors, Doors::Right);
    EXPECT_TRUE(d.atc);
}

// Text before the first [section] is free description. Arguments in @Cmd(...) may be separated by
// ',' or ';', and a ';' outside parentheses starts a comment, so Beacon 9 is not read.
TEST(RwRoute, SectionsAtSignsAndBothSeparators) {
    RouteFiles f;
    f.Write("main.rw",
            "A branch line; described here.\n"
            "\n"
            "[options]\n"
            "UnitOfLength = 1609.344; 20.1168\n"
            "[Railway]\n"
            "5 @Beacon(1, -1, 0, 7) @Beacon(2; -1; 1; 0) ; comment @Beacon(9,-1,0,0)\n"
            "1:0 @Signal(0) @Tr(3, 0, 0)\n"
            "[Train]\n"
            "Interval = 300\n"
            "[Nowhere]\n"
            "7 @Beacon(8)\n");
    const Route r = f.Read("main.rw");
    EXPECT_EQ(r.format, RouteFormat::Rw);
    // With the length factors, "5" is 100.584 and "1:0" is 1609.344, which is listed rounded.
    // Beacon 2 refers to section 1, the @Signal at 1:0. The @Tr after that signal has no section
    // beyond it and lists as sred.
    EXPECT_EQ(Beacons(r), (Lines{"100.584 1/7 s0 0 main.rw:6", "100.584 2/0 s1 1 main.rw:6",
                                 "1609.34 3/0 sred 1 main.rw:7"}));
    // [Train] with an Interval key gives the other-trains setting, which keeps the line of that
    // key.
    ASSERT_TRUE(r.otherTrains);
    EXPECT_EQ(r.otherTrains->line, 9);
    EXPECT_EQ(Warnings(r), (Lines{"main.rw:10: unknown section [Nowhere]; its lines are skipped"}));
}

// The same route in every encoding an author may save it in.
struct EncodingCase {
    const char* name;
    // Whole file contents, including the BOM when the case has one.
    std::string bytes;
    // Code page passed in ReadOptions, or null to let the reader choose.
    const char* encoding;
};

const std::string Utf8Route =
    "With Track\n100, .Sta \xE8\xA1\xA8\xE7\xA4\xBA\xE9\xA7\x85;10.00\n"
    "150, .Beacon 2;-1;0;0\n$Include(sub\\\xE8\xA1\xA8.csv)\n";

// Writes the byte-order mark for the chosen order, then each UTF-16 code unit as two bytes in that
// order.
std::string Utf16(const std::u16string& text, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

const std::u16string Utf16Route =
    u"With Track\n100, .Sta \u8868\u793A\u99C5;10.00\n150, .Beacon 2;-1;0;0\n"
    u"$Include(sub\\\u8868.csv)\n";

class Encodings : public testing::TestWithParam<EncodingCase> {};

// Each encoding of the route must list the same beacons and station as the UTF-8 reading,
// including the include whose folder name is not ASCII. Both copies of the included file use the
// UTF-8 name, and the route names are set equal so that the listings differ only if the content
// does.
TEST_P(Encodings, GiveTheListingOfTheUtf8Route) {
    RouteFiles f;
    f.Write("utf8/main.csv", Utf8Route);
    f.Write("utf8/sub/\xE8\xA1\xA8.csv", "200, .Beacon 1;-1;0;0\n");
    f.Write("other/main.csv", GetParam().bytes);
    f.Write("other/sub/\xE8\xA1\xA8.csv", "200, .Beacon 1;-1;0;0\n");
    Route expected = f.Read("utf8/main.csv");
    ReadOptions options;
    if (GetParam().encoding != nullptr) options.encoding = GetParam().encoding;
    Route r = f.Read("other/main.csv", options);
    expected.file = r.file = "main.csv";
    EXPECT_EQ(BeaconListing(r), BeaconListing(expected));
    EXPECT_EQ(Beacons(r), (Lines{"150 2/0 s0 0 main.csv:3",
                                 "200 1/0 s0 0 sub/\xE8\xA1\xA8.csv:1, included from main.csv:4"}));
    ASSERT_EQ(r.stations.size(), 1u);
    EXPECT_EQ(r.stations[0].name, "\xE8\xA1\xA8\xE7\xA4\xBA\xE9\xA7\x85");
    EXPECT_EQ(Warnings(r), Lines{});
}

// In code page 932 the second byte of U+8868 is 0x5C, the byte of '\'.
const std::string Cp932Route =
    "With Track\n100, .Sta \x95\x5C\x8E\xA6\x89\x77;10.00\n150, .Beacon 2;-1;0;0\n"
    "$Include(sub\\\x95\x5C.csv)\n";

// Null encodings leave the choice to the reader: the BOM where there is one, and code page 932 for
// bytes without one.
const EncodingCase EncodingCases[] = {
    {"Utf8", Utf8Route, nullptr},
    {"Utf8Bom", "\xEF\xBB\xBF" + Utf8Route, nullptr},
    {"Utf16LittleEndian", Utf16(Utf16Route, false), nullptr},
    {"Utf16BigEndian", Utf16(Utf16Route, true), nullptr},
    {"CodePage932ByDefault", Cp932Route, nullptr},
    {"CodePage932ByName", Cp932Route, "shift_jis"},
};
INSTANTIATE_TEST_SUITE_P(Route, Encodings, testing::ValuesIn(EncodingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RouteEncoding, TheScenarioChoosesTheLegacyCodePage) {
    RouteFiles f;
    f.Write("main.csv", "0, Track.Sta Caf\xE9\n");
    EXPECT_EQ(f.Read("main.csv", {"windows-1252"}).stations.at(0).name, "Caf\xC3\xA9");
    const Route r = f.Read("main.csv");  // 0xE9 0x0A is no code page 932 character
    EXPECT_TRUE(HasWarning(r, "main.csv:0", "not valid in CP932 replaced by U+FFFD"))
        << testing::PrintToString(Warnings(r));
}

// Each line the host would skip gives one warning naming its line, and the
// route goes on.
TEST(CsvRoute, BadLinesAreSkippedWithAWarning) {
    struct Bad {
        const char* line;
        const char* warning;
    };
    const Bad bad[] = {
        {"1000 .Beacon 1;-1;0;0", "'1000 .Beacon 1;-1;0;0' is not a track position"},
        {"-5", "negative track position '-5'"},
        {".Beacon x;-1;0;0", "Track.Beacon: type 'x' is not a whole number in range; 0 used"},
        {".Beacon 1;-1;0;99999999999", "data '99999999999' is not a whole number in range"},
        {".Limit -20", "Track.Limit: negative speed; skipped"},
        {".Stop 1", "Track.Stop: no station before this stop; skipped"},
        {".Frobnicate 3", "Track.Frobnicate: unknown command; skipped"},
        {"$Chr(0)", "$Chr(0) is not a character code"},
        {"$Chr(65", "$Chr has no closing parenthesis"},
        {"$Rnd(1)", "$Rnd(1) needs two whole numbers"},
        {".Section 0;-2;4", "aspect -2 is negative; 0 used"},
        {"$EndIf()", "$EndIf without $If"},
        {".Beacon 1;-1;0;0 $Include(x.csv)", "$Include must start its expression"},
        {".Signal 9", "type 9 unknown; -4 used"},
        {".Sta E;25:61:00x", "arrival time '25:61:00x' not understood"},
        {".Sta F;;;;Q", "doors 'Q' unknown; both used"},
        {"$Sub(3)", "$Sub(3) was never set"},
        {"Options.UnitOfSpeed 0", "Options.UnitOfSpeed: the factor must be a number above 0"},
    };
    std::string text = "With Track\n";
    // Each bad line lands at position k + 2 in the file, after the With line, and the good last
    // beacon shows that reading went on past all of them.
    for (const Bad& b : bad) text += std::string(b.line) + "\n";
    text += "9000, .Beacon 1;-1;0;0\n";
    RouteFiles f;
    f.Write("main.csv", text);
    const Route r = f.Read("main.csv");
    for (size_t k = 0; k < std::size(bad); ++k) {
        EXPECT_TRUE(HasWarning(r, "main.csv:" + std::to_string(k + 2), bad[k].warning))
            << bad[k].line << "\n"
            << testing::PrintToString(Warnings(r));
    }
    // Exactly one warning per bad line: no bad line gives a second warning, and the good last line
    // gives none.
    EXPECT_EQ(r.warnings.size(), std::size(bad)) << testing::PrintToString(Warnings(r));
    ASSERT_FALSE(r.beacons.empty());
    // Two of the bad lines still begin a section.
    EXPECT_EQ(Beacons(r).back(), "9000 1/0 s2 0 main.csv:" + std::to_string(std::size(bad) + 2));
}

// Failures that leave no route at all throw instead of warning: a missing main file, a folder
// given as the route, and a code page name the reader does not know.
TEST(RouteReader, ARouteThatCannotBeReadIsAnError) {
    RouteFiles f;
    f.Write("main.csv", "10, Track.Beacon 1;-1;0;0\n");
    EXPECT_THROW(f.Read("missing.csv"), RouteError);
    EXPECT_THROW(f.Read("sub"), RouteError);  // a folder
    EXPECT_THROW(f.Read("main.csv", {"no-such-code-page"}), RouteError);
}

// The [route] table of a scenario.
TEST(ScenarioRoute, FileIsRelativeToTheScenario) {
    // The smallest scenario that parses without a [route] table; each case appends its own table
    // to it.
    const std::string base =
        "[vehicle]\nbrake_notches = 2\npower_notches = 2\nacceleration = [1.0, 2.0]\n"
        "deceleration = [1.0, 2.0]\nemergency_deceleration = 5.0\ntop_speed = 50\n"
        "[run]\nend_time = 1000\n";
    // Backslashes in the written path become '/', the path is resolved against the scenario's
    // folder, and the encoding alias 'sjis' is stored as "CP932".
    const auto s = run::ParseScenarioText(
        base + "[route]\nfile = 'lines\\\\a.csv'\nfrom = 100\nto = 2000.5\nencoding = 'sjis'\n",
        "/x/y/s.toml");
    ASSERT_TRUE(s.route);
    EXPECT_EQ(s.route->path, "/x/y/lines/a.csv");
    EXPECT_EQ(s.route->from, 100.0);
    EXPECT_EQ(s.route->to, 2000.5);
    EXPECT_EQ(s.route->encoding, "CP932");
    // Without a [route] table, the scenario has no route.
    EXPECT_FALSE(run::ParseScenarioText(base, "s.toml").route);

    // Each bad table must throw ScenarioError with the key in its message: a missing file, a 'to'
    // below 'from', an unknown encoding, or an unknown key.
    const struct {
        const char* table;
        const char* message;
    } bad[] = {
        {"[route]\nfrom = 1\n", "route.file: missing key"},
        {"[route]\nfile = 'a.csv'\nfrom = 10\nto = 5\n", "route.to: must be at least 10"},
        {"[route]\nfile = 'a.csv'\nencoding = 'ebcdic'\n", "route.encoding: unknown encoding"},
        {"[route]\nfile = 'a.csv'\nspeed = 3\n", "route.speed"},
    };
    for (const auto& b : bad) {
        try {
            run::ParseScenarioText(base + b.table, "s.toml");
            ADD_FAILURE() << b.table;
        } catch (const run::ScenarioError& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace ats::route
