// The log's words for the plug-in's events: each case drives the logged
// handlers through a few calls and names a line the log must hold. The
// cases are the questions a vehicle author asks: why did it brake, which
// beacon did it, why was my key or beacon ignored.
#include "log/log_events.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "host/logged.h"
#include "host/plugin.h"

namespace ats {
namespace {

namespace fs = std::filesystem;

// A cab whose calls go through the logged handlers, logging to a file.
class LoggedCab {
  public:
    // The vehicle gets Emergency - 1, that is 8, brake notches, and the expected lines name notch
    // 9 as emergency, so Brake(Emergency) puts the handle there.
    static constexpr int32_t Emergency = 9;

    explicit LoggedCab(const Settings& settings) : cfg(settings) {
        path_ = fs::temp_directory_path() /
                ("ats-events-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // For the parameterised cases the test's name holds a '/', as in LogHoldsTheLine/ and the
        // case name; every '/' in the whole path becomes '_', and filename() then keeps all of it
        // as one name placed under the temporary folder.
        for (char& c : path_) {
            if (c == '/') c = '_';
        }
        path_ = (fs::temp_directory_path() / fs::path(path_).filename()).string() + ".log";
        // An empty file is made first because the log switches on only when its file already
        // exists.
        std::ofstream(path_, std::ios::binary);
        log.Open(path_.c_str());
        VehicleSpec vehicleSpec{};
        vehicleSpec.BrakeNotchCount = Emergency - 1;
        vehicleSpec.ConfirmNotch = 3;
        // The spec goes in before Initialize; ConfirmNotch 3 is the notch the confirm-key lines
        // quote as "notch 3 or more".
        LoggedSetVehicleSpec(log, s, cfg, vehicleSpec);
        LoggedInitialize(log, s, cfg);
    }
    ~LoggedCab() {
        log.Close();
        fs::remove(path_);
    }

    // Only Time and TrainSpeed are set; panel and sound belong to the cab and carry over between
    // frames, so a case can set a panel slot between two runs.
    void Frame(int32_t ms, float speed) {
        VehicleState vs{};
        vs.Time = ms;
        vs.TrainSpeed = speed;
        LoggedFrame(log, s, cfg, vs, panel, sound);
    }
    // Frames every 100 ms from `from` to `to`, at a steady speed.
    void Run(int32_t from, int32_t to, float speed) {
        // The end time is inclusive: Run(36000000, 36001000, ...) gives 11 frames, and at 80 km/h
        // each 100 ms step covers 2.22 m.
        for (int32_t t = from; t <= to; t += 100) Frame(t, speed);
    }
    void Beacon(int32_t type, int32_t signal, int32_t parameter) {
        LoggedBeacon(log, s, cfg, BeaconData{type, signal, 0.0f, parameter});
    }
    void Key(int32_t key) { LoggedKeyDown(log, s, cfg, key); }
    // Brake, Reverser and Power go to the unlogged handlers; only frames, beacons and keys pass
    // through the log here.
    void Brake(int32_t notch) { OnSetBrake(s, cfg, notch); }
    void Reverser(int32_t position) { OnSetReverser(s, cfg, position); }
    void Power(int32_t notch) { OnSetPower(s, cfg, notch); }

    std::string Text() {
        log.Flush();
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    Settings cfg;
    PluginState s{};
    DiagLog log;
    int32_t panel[ATS_PANEL_SLOTS] = {};
    int32_t sound[ATS_SOUND_SLOTS] = {};

  private:
    std::string path_;
};

// One row per question: settings adjusts the defaults, drive runs the cab, and line must appear
// somewhere in the flushed log.
struct EventCase {
    const char* name;
    std::function<void(Settings&)> settings;
    std::function<void(LoggedCab&)> drive;
    const char* line;  // a text the log must hold
};

void Defaults(Settings&) {}

const EventCase EventCases[] = {
    {"LimitOverrunNamesTheCurveAndItsBeacon", Defaults,
     [](LoggedCab& c) {
         c.Run(36000000, 36001000, 80.0f);
         c.Beacon(14, 0, 90);
         // These frames span 900 ms after the code beacon's frame at 36001000, and 900 ms at 80
         // km/h is 20.0 m, the distance the coded beacon's line quotes.
         c.Run(36001100, 36001900, 80.0f);  // 20 m on
         c.Beacon(70, 0, 95);
         // 18 s more at a steady 80 km/h, long enough for the brake to latch; the expected time
         // 10:00:01.900 is 36001900 ms, the frame just before the coded beacon.
         c.Run(36002000, 36020000, 80.0f);
     },
     "Ps brake latched: 80.00 km/h is above the permitted 79.89 km/h of the speed limit in slot 0: "
     "45 km/h from 232.8 m ahead, braking at 2.60 km/h/s, loaded by the type 70 beacon (signal 0, "
     "parameter 95) at 10:00:01.900; the emergency brake acts from the next frame"},
    {"CodedBeaconSaysItsDistance", Defaults,
     [](LoggedCab& c) {
         c.Run(36000000, 36001000, 80.0f);
         c.Beacon(14, 0, 90);
         c.Run(36001100, 36001900, 80.0f);
         // The same approach as the first case, ending right at the coded beacon, so the load line
         // reads 555.0 m where the later brake line reads 232.8 m.
         c.Beacon(70, 0, 95);
     },
     "Ps speed limit loaded in slot 0: 45 km/h from 555.0 m ahead (the speed coded by the "
     "beacon's distance of 20.0 m from the code beacon)"},
    {"StopBeaconLoadsAStopPattern", Defaults,
     [](LoggedCab& c) {
         c.Run(36000000, 36000500, 60.0f);
         c.Beacon(11, 0, 0);
     },
     "Ps stop pattern of set A (first stage) loaded: stop point 655.0 m ahead, braking curve down "
     "to Speedmeter 65 km/h"},
    {"ReverseRunningNamesTheInterlock", Defaults,
     [](LoggedCab& c) {
         // Reverser 1 with -8 km/h runs 8 km/h against the reverser, more than the 7 km/h the
         // expected line names.
         c.Reverser(1);
         c.Run(36000000, 36000300, -8.0f);
     },
     "Ps brake latched by the reverse-running interlock: the train runs at -8.0 km/h against "
     "reverser 1 (more than 7 km/h the wrong way)"},
    {"OtherSystemLiftIsNamed", Defaults,
     [](LoggedCab& c) {
         // The panel slot is set before the first frame; 1200 km/h is above the lifted limit of
         // 120 + 1000 = 1120 km/h.
         c.panel[PanelSlot::OtherSystem] = 1;
         c.Run(36000000, 36000300, 1200.0f);
     },
     "above the permitted 1120.00 km/h of the maximum speed of 120 km/h (lifted by 1000 km/h "
     "while panel 2 is set)"},
    {"PanelShutDownNamesItsSlotsForPs", Defaults,
     [](LoggedCab& c) {
         c.Run(36000000, 36000300, 50.0f);
         c.panel[PanelSlot::ShutDown] = 1;
         c.Run(36000400, 36000500, 50.0f);
     },
     "Ps shut down by the panel (slot 6 = 1, slot 53 = 0): pattern data cleared"},
    {"PanelShutDownNamesItsSlotsForSn", Defaults,
     [](LoggedCab& c) {
         c.Run(36000000, 36000300, 50.0f);
         c.panel[PanelSlot::ShutDownAny] = -4;
         c.Run(36000400, 36000500, 50.0f);
     },
     "Sn shut down by the panel (slot 6 = 0, slot 53 = -4)"},
    {"CodeBeaconOpensItsWindow", Defaults,
     [](LoggedCab& c) {
         c.Run(36000000, 36000500, 80.0f);
         c.Beacon(14, 0, 90);
     },
     "Ps code window opened for 25 m, code 90 (speed-limit codes follow)"},
    {"PairBeaconOpensItsWindow", Defaults,
     [](LoggedCab& c) {
         c.Run(36000000, 36000500, 80.0f);
         c.Beacon(12, 0, 0);
     },
     "Ps pair window of type 12 opened for 25 m"},
    {"IdleBeaconSaysWhereTheCodeWindowIs", Defaults,
     [](LoggedCab& c) {
         c.Run(36000000, 36000500, 72.0f);
         c.Beacon(14, 0, 90);
         // 72 km/h is 20 m/s, and these three frames span 300 ms after the beacon's frame at
         // 36000500, so 6 m.
         c.Run(36000600, 36000800, 72.0f);  // 6 m on
         c.Beacon(0, 1, 0);
     },
     "no Ps rule acted (code window open, last code 90, 6.0 m since the code beacon)"},
    {"UnconfirmedAlarmNamesItsBeacon", Defaults,
     [](LoggedCab& c) {
         c.Run(36000000, 36000500, 50.0f);
         c.Beacon(0, 0, 0);
         c.Run(36000600, 36006000, 50.0f);
     },
     "Sn brake latched: the alarm, raised by the type 0 beacon (signal 0, parameter 0) at "
     "10:00:00.500, was not confirmed within 5 s (brake handle at notch 3 or more"},
    {"ConfirmWithTheHandleTooLowIsRefused", Defaults,
     [](LoggedCab& c) {
         c.Run(36000000, 36000500, 50.0f);
         c.Beacon(0, 0, 0);
         // Notch 1 is below the ConfirmNotch of 3; key 0 is the one the expected line calls the
         // confirm key.
         c.Brake(1);
         c.Key(0);
     },
     "confirm key: not accepted, the brake handle is at notch 1 and the confirmation needs notch 3 "
     "or more"},
    {"SnBeaconHeldBackSaysWhy", Defaults,
     [](LoggedCab& c) {
         c.Run(36000000, 36000500, 50.0f);
         c.Beacon(0, 1, 0);
     },
     "beacon type 0, signal 1, parameter 0: no Ps rule acted (no code beacon since Ps was reset); "
     "Sn: held back, the signal is not 0"},
    {"BeaconAtStandstillIsIgnored", Defaults,
     [](LoggedCab& c) {
         c.Run(36000000, 36000500, 0.0f);
         c.Beacon(11, 0, 0);
     },
     "beacon type 11, signal 0, parameter 0: ignored, the train stood at the latest frame"},
    {"ResetWhileMovingIsRefused", Defaults,
     [](LoggedCab& c) {
         c.Reverser(1);
         c.Run(36000000, 36000300, -8.0f);
         // Key 3 is the reset key of these lines; the handle is in emergency, but the last frame
         // still ran at -8 km/h, which the refusal quotes as 8.0 km/h.
         c.Brake(LoggedCab::Emergency);
         c.Key(3);
     },
     "reset key: not accepted, the train is moving (8.0 km/h)"},
    {"ResetWithTheHandleOutOfEmergencyIsRefused", Defaults,
     [](LoggedCab& c) {
         c.Reverser(1);
         c.Run(36000000, 36000300, -8.0f);
         // Two frames at 0 km/h stop the train before the key, so the refusal names the handle,
         // not the speed.
         c.Run(36000400, 36000500, 0.0f);
         c.Brake(5);
         c.Key(3);
     },
     "reset key: not accepted, the brake handle is at notch 5, not in emergency (notch 9)"},
    {"ResetAtStandstillReleases", Defaults,
     [](LoggedCab& c) {
         c.Reverser(1);
         c.Run(36000000, 36000300, -8.0f);
         c.Run(36000400, 36000500, 0.0f);
         c.Brake(LoggedCab::Emergency);
         c.Key(3);
     },
     "reset key: Ps brake released; the brake command returns to the handle at the next frame"},
    {"EbTripBrakesThroughSn", [](Settings& s) { s.EBEnabled = 1; },
     [](LoggedCab& c) {
         c.Brake(0);
         c.Run(36000000, 36070000, 50.0f);
     },
     "Sn brake latched: the EB vigilance device tripped"},
    {"EmergencyCommandIsLogged", Defaults,
     [](LoggedCab& c) {
         c.Reverser(1);
         c.Run(36000000, 36000300, -8.0f);
     },
     "brake command: emergency (notch 9) for the Ps brake"},
    {"DoorInterlockCutsThePower", [](Settings& s) { s.DIR = 1; },
     [](LoggedCab& c) {
         // Power 3 is requested before any frame; the interlock line quotes it as the handle
         // position it cut.
         c.Power(3);
         c.Run(36000000, 36000300, 0.0f);
     },
     "power command: cut (handle at power 3) by the door interlock: the doors are not closed"},
    {"LampsAndSoundsThatComeOn", Defaults,
     [](LoggedCab& c) {
         c.Reverser(1);
         c.Run(36000000, 36000300, -8.0f);
     },
     "Ps brake lamp on"},
};

class LogEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(LogEvents, LogHoldsTheLine) {
    // Settings start from their own defaults and each case may change them before the cab is
    // built, since the cab copies them at construction and hands them to SetVehicleSpec and
    // Initialize there.
    const EventCase& c = GetParam();
    Settings cfg;
    c.settings(cfg);
    LoggedCab cab(cfg);
    c.drive(cab);
    const std::string text = cab.Text();
    // On failure the whole log is printed, so a reworded line can be compared with the one
    // expected.
    EXPECT_NE(text.find(c.line), std::string::npos) << "missing: " << c.line << "\nlog:\n" << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, LogEvents, ::testing::ValuesIn(EventCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Frames in which nothing happens add nothing to the log.
TEST(LogEventsQuiet, SteadyRunningLogsNothing) {
    // The first two frames may log the start; the size after them is the baseline.
    LoggedCab cab{Settings{}};
    cab.Run(36000000, 36000100, 50.0f);
    const std::size_t before = cab.Text().size();
    // 5999 more frames at the same 50 km/h, ten minutes of running.
    cab.Run(36000200, 36600000, 50.0f);
    EXPECT_EQ(cab.Text().size(), before);
}

}  // namespace
}  // namespace ats
