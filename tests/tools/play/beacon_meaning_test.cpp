// What each beacon means to the built plug-in, read from its log: one small route with a beacon
// of each family, far enough apart that only the beacons meant to work together meet.
#include "play/beacon_meaning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ats::run {
namespace {

using Lines = std::vector<std::string>;

route::Beacon At(double position, int32_t type, int32_t data,
                 int32_t section = route::NextRedSection) {
    route::Beacon b;
    b.position = position;
    b.type = type;
    b.data = data;
    b.section = section;
    b.sectionReference = section == route::NextRedSection ? -1 : 0;
    return b;
}

// Section 1 from the start, able to show 0, 2 and 4, clear with no other
// train; every beacon but the last reports it.
route::Route Fixture() {
    route::Route r;
    route::Section zero;
    zero.aspects = {0, 4};
    route::Section one;
    one.aspects = {0, 2, 4};
    r.sections = {zero, one};
    r.beacons = {
        At(100, 0, 0, 1),        // 0: Sn alarm point
        At(1200, 11, 0, 1),      // 1: Ps stop beacon
        At(1600, 13, 0, 1),      // 2: Ps clear beacon, after it
        At(3000, 70, 90, 1),     // 3: 90 code window
        At(3019, 70, 80, 1),     // 4: coded limit 19 m into it
        At(4500, 30, 0, 1),      // 5: a type no function knows
        At(6000, 9, 45, 1),      // 6: Sn speed check above the probing speed
        At(7500, 9, 30, 1),      // 7: Sn speed check below it
        At(9000, 65, 10000, 1),  // 8: Sn window
        At(9050, 0, 1, 1),       // 9: alarm point acting inside the window
        At(10500, 0, 0),         // 10: reports the next red section: none, signal 0
    };
    return r;
}

TEST(BeaconMeaning, EachFamilySaysWhatThePlugInDoesAtEachAspect) {
    const route::Route r = Fixture();
    MeaningOptions options;
    options.speed = 40.0;
    const std::vector<BeaconMeaning> meanings =
        DescribeBeacons(r, ATS_LIBRARY_PATH, Settings{}, options);
    ASSERT_EQ(meanings.size(), r.beacons.size());
    const struct {
        size_t beacon;
        Lines lines;
    } cases[] = {
        {0,
         {"signal 0: Sn alarm started",
          "signals 2, 4: nothing; Sn held back: the signal is not 0"}},
        {1,
         {"signal 0: Ps stop pattern of set A (first stage) loaded: stop point 1855.0 m, braking "
          "curve down to Speedmeter 65 km/h",
          "signals 2, 4: nothing"}},
        // Its own section's stop beacon was passed at stop; the signal cleared since.
        {2, {"signal 0: nothing", "signals 2, 4: Ps stop pattern of set A (first stage) cleared"}},
        {3, {"any signal: Ps code window opened for 25 m, code 90 (speed-limit codes follow)"}},
        {4,
         {"any signal: Ps speed limit loaded in slot 4: 55 km/h from 3574.0 m (the speed coded by "
          "the beacon's distance of 19.0 m from the code beacon)"}},
        {5, {"ignored"}},
        {6, {"any signal: nothing; Sn held back: the train is not faster than 45 km/h"}},
        {7, {"any signal: Sn immediate alarm"}},
        {8, {"any signal: Sn window for types 0 and 1 open for 10000 ms"}},
        {9, {"any signal: Sn alarm started"}},
        {10, {"signal 0: Sn alarm started"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(meanings[c.beacon].Lines(), c.lines) << "beacon " << c.beacon;
        EXPECT_EQ(meanings[c.beacon].Acts(), c.beacon != 5 && c.beacon != 6) << c.beacon;
    }
}

// The settings are the plug-in's: with Sn off an alarm point means nothing.
TEST(BeaconMeaning, FollowsTheSettings) {
    route::Route r = Fixture();
    r.beacons.resize(1);
    Settings settings;
    settings.SnEnabled = 0;
    const std::vector<BeaconMeaning> meanings = DescribeBeacons(r, ATS_LIBRARY_PATH, settings);
    EXPECT_EQ(meanings.at(0).Lines(), Lines{"ignored"});
}

}  // namespace
}  // namespace ats::run
