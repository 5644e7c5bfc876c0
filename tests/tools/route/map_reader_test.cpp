// Map routes read into the route model, and the statements skipped with their warnings.
#include "route/map/map_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "route/map/map_reader.h"
#include "route/map/map_syntax.h"
#include "route_test_support.h"

namespace ats::route {
namespace {

using test::Beacons;
using test::RouteFiles;
using test::Warnings;
using Lines = std::vector<std::string>;

// Formats a location as "file:line" with no include chain, which is the form the expected values
// below use, e.g. "main.txt:11"; the Beacons lines show the whole chain instead.
std::string Where(const SourceLocation& s) { return s.file + ":" + std::to_string(s.line); }

// Includes with '\' paths relative to the including file, variables and the distance carried
// across includes both ways, distances that are expressions and that go back, both names of
// the section and of its speeds, a signal head, a station from a loaded list, limits, any case.
TEST(MapRoute, ReadsARouteThroughIncludesAndVariables) {
    RouteFiles f;
    f.Write("main.txt",
            "Qwz Map 2.02\n"
            "# A map route written by us\n"
            "$Base = 100;\n"
            "Station.Load('lists\\stations.csv');\n"
            "Section.SetSpeedLimit(25, 45, , 0);\n"
            "include 'parts\\signals.txt';\n"
            "distance + $Gap; Beacon.put(3, 1,\n"
            "    4 + 256);\n"
            "$Base;\n"
            "Beacon.Put(44, 0, $Base * 2);\n"
            "SECTION.BEGINNEW(0, 3); Signal['s3'].Put(0, -3.2, 4.5);\n"
            "$Base + 400; Station['STA1'].Put(1, -3, 2);\n"
            "SpeedLimit.Begin(45);\n"
            "Beacon.Put(-3, -1, 0);\n"
            "550; SpeedLimit.End();\n"
            "600; Signal.SpeedLimit(30); Section.Begin(0, 4);\n");
    f.Write("parts/signals.txt",
            "Qwz Map 2.02\n"
            "300;\n"
            "Section.Begin(0, 2, 4);\n"
            "Beacon.Put(7, -1, 0);\n"
            "include 'tail.txt';\n");
    f.Write("parts/tail.txt",
            "qwz map 2.00\n"
            "$Base + 400;\n"
            "Beacon.Put(12, 2, 0); $Gap = 10;\n");
    f.Write("lists/stations.csv",
            "Qwz Station List 2.00\n"
            "sta1,Minato,9:00:00,9:00:30,20,,1,,,\n");

    // Distance trace: $Gap is set only in tail.txt, after its "$Base + 400" moved the distance to
    // 500. Back in main, "distance + $Gap" gives 510, so the new distance and the variable both
    // come back from the include. "$Base;" then goes back to 100, and "$Base + 400" moves it to
    // 500 again.
    const Route r = f.Read("main.txt");
    EXPECT_EQ(Warnings(r), Lines{});
    EXPECT_EQ(r.format, RouteFormat::Map);
    // Sorted by position, with read order kept at one position, so tail.txt's beacon at 500 comes
    // before main.txt:14. The section column for the beacon at 100 with reference 0 is s1. At 510,
    // inside section 2 with reference 1, it is s3. At 500 with reference 2 it would be 4, past the
    // last of four sections, and shows sred like reference -1.
    EXPECT_EQ(Beacons(r), (Lines{
                              "100 44/200 s1 0 main.txt:10",
                              "300 7/0 sred -1 parts/signals.txt:4, included from main.txt:6",
                              "500 12/0 sred 2 parts/tail.txt:3, included from "
                              "parts/signals.txt:5, included from main.txt:6",
                              "500 -3/0 sred -1 main.txt:14",
                              "510 3/260 s3 1 main.txt:7",
                          }));

    ASSERT_EQ(r.sections.size(), 4u);
    // SetSpeedLimit(25, 45, , 0) yields this list: the empty argument and the 0 both read as no
    // limit. It is checked only on sections 1 and 2, which begin after it.
    const std::vector<std::optional<double>> speeds{25.0, 45.0, std::nullopt, std::nullopt};
    const struct {
        double position;
        std::vector<int32_t> aspects;
        std::string source;
    } sections[] = {{0, {0, 4}, "main.txt:0"},
                    {100, {0, 3}, "main.txt:11"},
                    {300, {0, 2, 4}, "parts/signals.txt:3"},
                    {600, {0, 4}, "main.txt:16"}};
    for (size_t i = 0; i < r.sections.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.sections[i].position, sections[i].position);
        EXPECT_EQ(r.sections[i].aspects, sections[i].aspects);
        EXPECT_EQ(r.sections[i].rule, AspectRule::Index);
        EXPECT_EQ(Where(r.sections[i].source), sections[i].source);
        // Section 0 is skipped because it exists before SetSpeedLimit is read. Section 3 is
        // checked alone below because Signal.SpeedLimit(30), given at its distance, replaces the
        // list.
        if (i > 0 && i < 3) {
            EXPECT_EQ(r.sections[i].speedLimits, speeds);
        }
    }
    EXPECT_EQ(r.sections[3].speedLimits, (std::vector<std::optional<double>>{30.0}));
    // The station at 500 holds section 3, the first section beginning after it, and that section
    // names the station back by its index, 0.
    EXPECT_EQ(r.sections[3].heldByStation, 0);
    ASSERT_EQ(r.signals.size(), 1u);
    EXPECT_EQ(r.signals[0].position, 100);
    EXPECT_EQ(r.signals[0].section, 1);
    EXPECT_EQ(Where(r.signals[0].source), "main.txt:11");

    ASSERT_EQ(r.stations.size(), 1u);
    const Station& s = r.stations[0];
    EXPECT_EQ(s.name, "Minato");
    EXPECT_EQ(s.key, "sta1");
    EXPECT_EQ(s.position, 500);
    // Times are seconds since midnight: the list's 9:00:00 gives 32400 and 9:00:30 gives 32430.
    EXPECT_EQ(s.arrival, 9 * 3600);
    EXPECT_EQ(s.departure, 9 * 3600 + 30);
    EXPECT_EQ(s.arrivalKind, ArrivalKind::Stop);
    EXPECT_EQ(s.departureKind, DepartureKind::Normal);
    EXPECT_EQ(s.doors, Doors::Right);
    EXPECT_EQ(s.stopDuration, 20);
    EXPECT_TRUE(s.departureHold);
    EXPECT_EQ(s.heldSection, 3);
    EXPECT_EQ(s.holdReleaseLead, 20);
    ASSERT_EQ(s.stops.size(), 1u);
    EXPECT_EQ(s.stops[0].position, 500);
    // Put(1, -3, 2) gives direction 1, a backward tolerance of 3 from the signed -3, and a forward
    // tolerance of 2.
    EXPECT_EQ(s.stops[0].direction, 1);
    EXPECT_EQ(s.stops[0].backwardTolerance, 3);
    EXPECT_EQ(s.stops[0].forwardTolerance, 2);
    EXPECT_EQ(Where(s.source), "main.txt:12");

    // Only SpeedLimit statements make limits: Begin(45) at 500 and End() at 550 as speed 0.
    // Signal.SpeedLimit(30) adds none.
    ASSERT_EQ(r.limits.size(), 2u);
    EXPECT_EQ(r.limits[0].position, 500);
    EXPECT_EQ(r.limits[0].speed, 45);
    EXPECT_EQ(Where(r.limits[0].source), "main.txt:13");
    EXPECT_EQ(r.limits[1].position, 550);
    EXPECT_EQ(r.limits[1].speed, 0);
    EXPECT_FALSE(r.otherTrains);
}

// A section at a beacon's distance counts for it whatever the statement order; equal distances
// keep file order.
TEST(MapRoute, SectionAtTheBeaconsDistanceCounts) {
    RouteFiles f;
    f.Write("main.txt",
            "Qwz Map 2.02\n"
            "100; Beacon.Put(1, 0, 0); Section.Begin(0, 4); Beacon.Put(2, 0, 0);\n"
            "100.5; Beacon.Put(3, 1, 0);\n"
            "99.5; Beacon.Put(4, 1, 0);\n");
    // Beacon 1 is before Section.Begin in statement order yet still counts section 1, because both
    // are at 100. Beacon 4 at 99.5 with reference 1 takes section 0 + 1 = s1. Beacon 3 at 100.5
    // with reference 1 would need section 2, past the last, and shows sred.
    EXPECT_EQ(Beacons(f.Read("main.txt")), (Lines{
                                               "99.5 4/0 s1 1 main.txt:4",
                                               "100 1/0 s1 0 main.txt:2",
                                               "100 2/0 s1 0 main.txt:2",
                                               "100.5 3/0 sred 1 main.txt:3",
                                           }));
}

// The same route in code page 932 (declared in the headers) and in UTF-8 with a byte-order
// mark: the same names, keys and include paths. 0x95 0x5C is a CP932 character whose second
// byte is '\'.
TEST(MapRoute, DeclaredEncodingsAndByteOrderMarks) {
    RouteFiles f;
    const std::string hyo = "\xE8\xA1\xA8";                 // U+8868 in UTF-8
    const std::string hyoEki = "\xE8\xA1\xA8\xE9\xA7\x85";  // U+8868 U+99C5
    f.Write("sjis/main.txt",
            "Qwz Map 2.02:shift_jis\n"
            "Station.Load('\x95\x5C.csv');\n"
            "include 'parts\\\x95\x5C.txt';\n"
            "Station['\x95\x5C\x89\x77'].Put(-1, -5, 5);\n");
    // The include file exists only under its UTF-8 name, so the CP932 path must be decoded as a
    // whole and its '\' second byte must not split the path.
    f.Write("sjis/parts/" + hyo + ".txt", "Qwz Map 2.02\n100;\n");
    // The CP932 station list declares its encoding in its own header, independently of the map
    // file that loads it.
    f.Write("sjis/" + hyo + ".csv",
            "Qwz Station List 2.00:Shift_JIS\n\x95\x5C\x89\x77,\x95\x5C\x89\x77,p,,,,\n");
    f.Write("utf8/main.txt",
            "\xEF\xBB\xBFQwz Map 2.02\n"
            "Station.Load('" +
                hyo +
                ".csv');\n"
                "include 'parts\\" +
                hyo +
                ".txt';\n"
                "Station['" +
                hyoEki + "'].Put(-1, -5, 5);\n");
    f.Write("utf8/parts/" + hyo + ".txt", "\xEF\xBB\xBFQwz Map 2.02\n100;\n");
    f.Write("utf8/" + hyo + ".csv",
            "\xEF\xBB\xBFQwz Station List 2.00\n" + hyoEki + "," + hyoEki + ",p,,,,\n");
    // Both folders must yield identical text, so keys and names are compared after decoding.
    // Position 100 comes from the included part's "100;" carried back to main.
    for (const char* folder : {"sjis", "utf8"}) {
        SCOPED_TRACE(folder);
        const Route r = f.Read(std::string(folder) + "/main.txt");
        EXPECT_EQ(Warnings(r), Lines{});
        ASSERT_EQ(r.stations.size(), 1u);
        EXPECT_EQ(r.stations[0].key, hyoEki);
        EXPECT_EQ(r.stations[0].name, hyoEki);
        EXPECT_EQ(r.stations[0].position, 100);
        EXPECT_EQ(r.stations[0].arrivalKind, ArrivalKind::AllPass);
        // Put(-1, ...) shows the doors as Left, where the first test's Put(1, ...) gave Right.
        EXPECT_EQ(r.stations[0].doors, Doors::Left);
    }
}

// A file that declares no encoding may hold bytes of another code page in its comments: the
// reader goes on.
TEST(MapRoute, UndeclaredBytesInCommentsDoNotStopTheReader) {
    RouteFiles f;
    f.Write("main.txt", "Qwz Map 2.02\n# \x89\x77 \xFF\n10; Beacon.Put(1, 0, 0); // \x95\x5C\n");
    f.Write("latin.txt", "Qwz Map 2.02:windows-1252\n# \x81\n10; Beacon.Put(1, 0, 0);\n");
    const Route r = f.Read("main.txt");
    ASSERT_EQ(r.beacons.size(), 1u);
    // The beacon after the odd comment bytes is still read at its own line, so the comments do not
    // shift line counting.
    EXPECT_EQ(Where(r.beacons[0].source), "main.txt:3");
    // 0xFF is no character of code page 932, nor 0x81 of the declared 1252.
    EXPECT_EQ(Warnings(r),
              Lines{"main.txt:1: 1 byte(s) have no character in CP932; shown as U+FFFD"});
    // latin.txt is read as a route of its own, not included by main.txt.
    EXPECT_EQ(Warnings(f.Read("latin.txt")),
              Lines{"latin.txt:1: 1 byte(s) have no character in CP1252; shown as U+FFFD"});
}

// A map file declared UTF-8 but saved in code page 932 is read in that code page, and says so;
// a station list saved by a spreadsheet, its header's encoding followed by commas, reads as
// declared; an include declared in a code page but saved as UTF-8 is read as UTF-8, and says so.
TEST(MapRoute, DeclaredEncodingsThatDoNotFitTheBytes) {
    RouteFiles f;
    const std::string eki = "\xE9\xA7\x85";  // U+99C5 in UTF-8, 0x89 0x77 in CP932
    // The station key inside the quotes is in CP932 bytes. It matches the list's key only if both
    // files are decoded to the same text, shown as eki.
    f.Write("main.txt",
            "Qwz Map 2.02:utf-8\n"
            "Station.Load('list.csv');\n"
            "include 'part.txt'; # \x89\x77\x91\x4F\n"
            "100; Station['\x89\x77'].Put(1, -5, 5);\n");
    // The header line carries trailing commas after the encoding, and the lines end in CRLF.
    f.Write("list.csv", "Qwz Station List 2.00:shift_jis,,,,,,\r\n\x89\x77,Eki,p,,,,,,\r\n");
    f.Write("part.txt", "Qwz Map 2.02:shift_jis\n# " + eki + "\n");
    const Route r = f.Read("main.txt");
    EXPECT_EQ(Warnings(r),
              (Lines{
                  "main.txt:1: declared utf-8 but 3 byte(s) are not UTF-8; read as "
                  "CP932, the code page for text that is not UTF-8",
                  "part.txt:1: declared shift_jis but the text is UTF-8; read as UTF-8",
              }));
    // One station means the CP932 key in main.txt found its entry in the list after both were
    // decoded.
    ASSERT_EQ(r.stations.size(), 1u);
    EXPECT_EQ(r.stations[0].key, eki);
    EXPECT_EQ(r.stations[0].name, "Eki");
}

// Signal[key].Put(section, track key, x, y): the quoted track key and the offsets only place the
// head, which shows the section it names.
TEST(MapRoute, SignalHeadBesideAKeyedTrack) {
    RouteFiles f;
    // The signal's first argument 1 is relative to the section current at 100, which is section 1,
    // so the head shows section 2. The quoted '0' and the offsets do not change that.
    f.Write("main.txt",
            "Qwz Map 2.02\n"
            "100; Section.Begin(0, 4); Signal['s'].Put(1, '0', -3.2, 4.5);\n"
            "200; Section.Begin(0, 4);\n");
    const Route r = f.Read("main.txt");
    EXPECT_EQ(Warnings(r), Lines{});
    ASSERT_EQ(r.signals.size(), 1u);
    EXPECT_EQ(r.signals[0].section, 2);
    EXPECT_EQ(r.signals[0].position, 100);
}

struct WarningCase {
    const char* name;
    const char* statements;  // the main file after its header
    std::vector<std::string> warnings;
    // Counts only the beacons from the statements. The Beacon.Put(99) appended to every main file
    // is added by the test itself.
    size_t beacons;  // beacons placed
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class MapWarnings : public testing::TestWithParam<WarningCase> {};

TEST_P(MapWarnings, SkipAndGoOn) {
    const WarningCase& c = GetParam();
    RouteFiles f;
    // The appended beacon after the faulty statements proves reading goes on to the end of the
    // file; the +1 below counts it.
    f.Write("main.txt", std::string("Qwz Map 2.02\n") + c.statements + "\nBeacon.Put(99, 0, 0);\n");
    f.Write("plain.txt", "Beacon.Put(1, 0, 0);\n");
    // The main file includes loop.txt once without trouble. The refusal is reported inside
    // loop.txt, at its own second line, where it includes itself.
    f.Write("loop.txt", "Qwz Map 2.02\ninclude 'loop.txt';\n");
    const Route r = f.Read("main.txt");
    EXPECT_EQ(Warnings(r), c.warnings);
    EXPECT_EQ(r.beacons.size(), c.beacons + 1);
}

// Statements that cannot be read lose only that statement. Fixable values are replaced and the
// beacon is still placed, as in FractionRounded, SectionBelowMinusOne and NoType. An out-of-range
// type gives two warnings and no beacon. In SectionValues the empty second value and the -2 third
// both become 0, and the bare Begin() shows 0 always.
INSTANTIATE_TEST_SUITE_P(
    Statements, MapWarnings,
    testing::Values(
        WarningCase{"UnexpectedCharacter",
                    "Beacon.Put(1, 0, 0) @;",
                    {"main.txt:2: unexpected character '@'; statement skipped"},
                    0},
        WarningCase{"MissingInclude",
                    "include 'sub\\missing.txt';",
                    {"main.txt:2: included file 'sub/missing.txt' cannot be opened; statement "
                     "skipped"},
                    0},
        WarningCase{"IncludeWithoutHeader",
                    "include 'plain.txt';",
                    {"main.txt:2: included file 'plain.txt' is not a map file; statement skipped"},
                    0},
        WarningCase{"SelfInclude",
                    "include 'loop.txt';",
                    {"loop.txt:2: 'loop.txt' includes itself; statement skipped"},
                    0},
        WarningCase{"UndefinedVariable",
                    "Beacon.Put(1, $nope, 0);",
                    {"main.txt:2: $nope has no value; statement skipped"},
                    0},
        WarningCase{"TextAsDistance",
                    "'far';",
                    {"main.txt:2: 'far' is not a number; statement skipped"},
                    0},
        WarningCase{"TypeOutOfRange",
                    "Beacon.Put(3000000000, 0, 0);",
                    {"main.txt:2: type 3000000000 is out of range", "main.txt:2: beacon skipped"},
                    0},
        WarningCase{"FractionRounded",
                    "Beacon.Put(2.5, 0, 0);",
                    {"main.txt:2: type 2.5 is not a whole number; 2 taken"},
                    1},
        WarningCase{"SectionBelowMinusOne",
                    "Beacon.Put(1, -5, 0);",
                    {"main.txt:2: section -5 is below -1; 1 taken"},
                    1},
        WarningCase{
            "NoType", "Beacon.Put(, 1);", {"main.txt:2: a beacon without a type; type 0 taken"}, 1},
        WarningCase{"Rand",
                    "rand(10, 20);\nBeacon.Put(1, 0, 0);",
                    {"main.txt:2: rand(...) takes its lowest value, 10"},
                    1},
        WarningCase{"SectionValues",
                    "Section.Begin(0, , -2); Section.Begin();",
                    {"main.txt:2: signal value 2 is missing or negative; 0 (stop) taken",
                     "main.txt:2: signal value 3 is missing or negative; 0 (stop) taken",
                     "main.txt:2: a section without signal values; it always shows 0 (stop)"},
                    0},
        WarningCase{"UnknownStation",
                    "Station['zz'].Put(1, -5, 5);",
                    {"main.txt:2: station 'zz' is in no station list loaded; skipped"},
                    0},
        WarningCase{"MissingStationList",
                    "Station.Load('none.csv');",
                    {"main.txt:2: station list 'none.csv' cannot be opened; statement skipped"},
                    0},
        WarningCase{"MisspeltStatements",
                    "Beacon.Pt(1, 0, 0);\nBeacn.Put(1, 0, 0);",
                    {"main.txt:2: beacon.pt: unknown statement; skipped",
                     "main.txt:3: beacn.put: unknown statement; skipped"},
                    0},
        WarningCase{"OtherStatementsIgnored",
                    "Structure['a'].Put(0, 0, 0); Curve.SetGauge(1.067); Legacy.Fog(1, 2);\n"
                    "Track['r'].Cant.Begin(0.105); Sound3D['s'].PutBetween('a', 'b');\n"
                    "Repeater['r'].Begin0('t', 3, 25, 25, 'x'); Signal.Load('signals.csv');",
                    {},
                    0}),
    [](const testing::TestParamInfo<WarningCase>& i) { return std::string(i.param.name); });

// Reading the main file directly throws RouteError instead of adding a warning. The u8string is
// copied byte by byte into a std::string to pass the UTF-8 path.
TEST(MapRoute, MainFileThatCannotBeReadIsAnError) {
    RouteFiles f;
    f.Write("csv.txt", "Track.Beacon 1;0;0;0\n");
    const auto read = [&](const char* name) {
        const std::u8string path = f.Path(name).u8string();
        return ReadMapRoute(std::string(path.begin(), path.end()), FindLegacyEncoding("CP932"));
    };
    EXPECT_THROW(read("absent.txt"), RouteError);
    try {
        read("csv.txt");
        ADD_FAILURE();
    } catch (const RouteError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "csv.txt:1: not a map file: the first line is not '<word> Map <version>'");
    }
}

TEST(MapFileText, RecognisedByItsHeader) {
    EXPECT_TRUE(IsMapFileText("Qwz Map 2.02\n1;"));
    EXPECT_TRUE(IsMapFileText("\xEF\xBB\xBFqwz MAP 1.00:utf-8\r\n"));
    // The length 24 is given explicitly because the UTF-16 little-endian text, after its
    // byte-order mark, holds NUL bytes that would end a plain C string.
    EXPECT_TRUE(
        IsMapFileText(std::string("\xFF\xFEQ\0w\0 \0M\0a\0p\0 \0"
                                  "2\0.\0"
                                  "0\0\n\0",
                                  24)));
    EXPECT_FALSE(IsMapFileText("Qwz Station List 2.00\n"));
    EXPECT_FALSE(IsMapFileText("With Track\n1000, .Beacon 1;0;0;0\n"));
    // Empty text has no header line, so it is not a map file.
    EXPECT_FALSE(IsMapFileText(""));
}

}  // namespace
}  // namespace ats::route
