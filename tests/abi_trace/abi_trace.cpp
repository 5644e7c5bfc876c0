// Drives the built plug-in library through its sixteen exported entry points
// with a fixed pseudo-random call sequence and records a trace of every
// result: each returned HandleCommand field and every panel and sound slot
// after each frame. The same source builds for Linux and for Windows, both
// loading through the runner's loader, so the traces of the Linux library and of
// both Windows DLLs can be compared byte for byte: any difference in
// arithmetic, calling convention or record layout shows up as the first
// differing line.
//
//   ats_abi_trace write   <library> <work-folder> <trace-file>
//   ats_abi_trace compare <library> <work-folder> <reference-trace-file>
//   ats_abi_trace settings <library> <folder> <settings-file>
//   ats_abi_trace compare-logged <library> <work-folder> <reference-trace-file>
//
// compare-logged runs with the diagnostics log on (an empty log file beside
// each copy) and must give the trace of a run without it; every run's log
// must have grown.
//
// The third form loads a copy of the library in <folder>, where it creates
// its settings file with the defaults, and copies that file to
// <settings-file> (the release package takes it from there).
//
// Each run loads a fresh copy of the library from its own folder under
// <work-folder>, with its settings file beside it, so every run starts from a
// fresh load. Besides the trace, every run checks what holds for any correct
// build: the interface version, and that no slot beyond the ones the plug-in
// may use is written.
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "abi/ats_api.h"
#include "abi/cab_layout.h"
#include "loader/plugin_loader.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t Sentinel = 0x5A5A5A5A;
constexpr int PanelSize = 64;
constexpr int SoundSize = 32;

using Library = ats::loader::PluginLibrary;

// ---- Deterministic pseudo-random numbers (xorshift64*) ----

class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    uint32_t Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return static_cast<uint32_t>((state_ * 0x2545F4914F6CDD1DULL) >> 32);
    }
    // 0 .. n-1
    int32_t Below(int32_t n) { return static_cast<int32_t>(Next() % static_cast<uint32_t>(n)); }
    int32_t Between(int32_t lo, int32_t hi) { return lo + Below(hi - lo + 1); }
    bool Chance(int32_t percent) { return Below(100) < percent; }
    template <typename T, size_t N>
    T Pick(const T (&items)[N]) {
        return items[Below(static_cast<int32_t>(N))];
    }

  private:
    uint64_t state_;
};

// ---- One run: settings, vehicle and a seed ----

struct RunSpec {
    const char* name;
    uint64_t seed;
    int frames;
    int32_t start_time;    // clock of the first frame
    const char* settings;  // settings file beside the library; nullptr: none
};

// Each run switches other functions on and uses other settings, so the trace
// covers the three functions alone and together. Keys are written without
// their padding: matching trims blanks. A floating key missing from a file
// reads as 0.0, so every file names both.
const RunSpec Runs[] = {
    {"defaults", 1, 6000, 36000000, nullptr},
    {"all-functions-cold-start", 2, 6000, 1000,
     "[DATA]\nEBEnabled=1\nATSStart=0\nDIR=1\nSnSpeedTimer=700\nPsdecelerate=2.6\n"
     "BarFullGauge=140\n"},
    {"ps-only", 3, 5000, 0,
     "[DATA]\nSnEnabled=0\nEBEnabled=1\nPsMaxspeed=95\nPsdecelerate=3.1\nMargin=0\n"
     "Speedmeter=45\nBarFullGauge=120.5\nBarFullNumber=100\nPPrimary=3\n"},
    {"sn-eb-clock-wrap", 4, 5000, INT32_MAX - 100000,
     "[DATA]\nPsEnabled=0\nEBEnabled=1\nSnSpeedTimer=300\nPsdecelerate=2.2\n"
     "BarFullGauge=160.25\n"},
};

const int32_t BeaconTypes[] = {0,  1,  9,  11, 12, 13, 14, 15, 16, 17, 18, 50,
                               55, 60, 61, 64, 65, 70, 2,  19, 99, -1, 14, 70};
const int32_t Codes[] = {80, 85, 90, 95, 103, 108};
const int32_t Signals[] = {0, 0, 0, 0, 1, 1, 2, 19, 20, 19, 20, 5};

class Runner {
  public:
    Runner(const RunSpec& run, Library& lib, std::string& trace)
        : run_(run), lib_(lib), rnd_(run.seed), out_(trace) {}

    void Go() {
        Line("run %s", run_.name);
        Line("version %" PRId32, lib_.GetPluginVersion());
        if (lib_.GetPluginVersion() != 131072) Fail("GetPluginVersion is not 131072");
        lib_.Load();
        spec_.BrakeNotchCount = rnd_.Between(4, 8);
        spec_.PowerNotchCount = rnd_.Between(3, 5);
        spec_.ConfirmNotch = rnd_.Between(1, 3);
        spec_.HostBrakeNotch = rnd_.Between(0, 1000);
        spec_.CarCount = rnd_.Between(1, 10);
        CallSetVehicleSpec();
        CallInitialize();
        // Handles as a driver leaves the depot: out of emergency, forward,
        // power on.
        CallSetBrake(Emergency());
        CallSetReverser(1);
        CallSetBrake(0);
        CallSetPower(spec_.PowerNotchCount);
        time_ = run_.start_time;
        for (int frame = 0; frame < run_.frames; ++frame) {
            if (frame == phase_end_) {
                mode_ = static_cast<Mode>(rnd_.Below(ModeCount));
                phase_end_ = frame + rnd_.Between(300, 2500);
                roll_back_ = rnd_.Chance(50);
                Line("phase %d", static_cast<int>(mode_));
                // A quiet phase starts with the train driven on, so that the
                // vigilance device counts.
                if (mode_ == Quiet) DriveOn();
            }
            BetweenFrames();
            Frame();
        }
        lib_.Dispose();
        Line("end");
    }

  private:
    enum Mode { Busy, Quiet, Stopping, Reversing, Wild, ModeCount };

    void Line(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char buf[512];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        out_ += buf;
        out_ += '\n';
    }

    [[noreturn]] void Fail(const std::string& what) {
        throw std::runtime_error("run " + std::string(run_.name) + ": " + what);
    }

    [[noreturn]] void FailSlot(const char* array, int slot) {
        char what[64];
        std::snprintf(what, sizeof what, "%s slot %d written", array, slot);
        Fail(what);
    }

    int32_t Emergency() const { return spec_.BrakeNotchCount + 1; }

    void CallSetVehicleSpec() {
        Line("SetVehicleSpec %" PRId32 " %" PRId32, spec_.BrakeNotchCount, spec_.ConfirmNotch);
        lib_.SetVehicleSpec(spec_);
    }
    void CallInitialize() {
        int32_t mode = rnd_.Between(-1, 1);
        Line("Initialize %" PRId32, mode);
        lib_.Initialize(mode);
    }
    void CallSetBrake(int32_t notch) {
        brake_ = notch;
        Line("SetBrake %" PRId32, notch);
        lib_.SetBrake(notch);
    }
    void CallSetPower(int32_t notch) {
        power_ = notch;
        Line("SetPower %" PRId32, notch);
        lib_.SetPower(notch);
    }
    void CallSetReverser(int32_t position) {
        reverser_ = position;
        Line("SetReverser %" PRId32, position);
        lib_.SetReverser(position);
    }
    void CallKeyDown(int32_t key) {
        Line("KeyDown %" PRId32, key);
        lib_.KeyDown(key);
    }
    void CallKeyUp(int32_t key) {
        Line("KeyUp %" PRId32, key);
        lib_.KeyUp(key);
    }

    BeaconData RandomBeacon() {
        BeaconData b{};
        b.Type = rnd_.Pick(BeaconTypes);
        b.Signal = rnd_.Pick(Signals);
        // The field the plug-in must not read: garbage.
        uint32_t bits = rnd_.Next();
        std::memcpy(&b.Distance, &bits, sizeof bits);
        switch (rnd_.Below(6)) {
            case 0:
                b.Parameter = 0;
                break;
            case 1:
                b.Parameter = rnd_.Pick(Codes);
                break;
            case 2:
                b.Parameter = rnd_.Between(-40, 40);
                break;
            case 3:
                b.Parameter = rnd_.Between(1, 160);
                break;
            case 4:
                b.Parameter = rnd_.Between(0, 3000);
                break;
            default:
                b.Parameter = rnd_.Chance(50) ? INT32_MIN : INT32_MAX;
                break;
        }
        if (b.Type == 14 || b.Type == 70) {
            if (rnd_.Chance(80)) b.Parameter = rnd_.Pick(Codes);
        }
        return b;
    }

    // The driver's actions between two frames, by the mode of the phase.
    void BetweenFrames() {
        int actions = 0;
        switch (mode_) {
            case Busy:
                actions = rnd_.Chance(5) ? rnd_.Between(1, 2) : 0;
                break;
            case Quiet:
                actions = 0;
                break;
            case Stopping:
            case Reversing:
                actions = rnd_.Chance(2) ? 1 : 0;
                break;
            case Wild:
                actions = rnd_.Chance(30) ? rnd_.Between(1, 4) : 0;
                break;
            default:
                break;
        }
        if (mode_ != Quiet) Respond();
        if (mode_ == Stopping && brake_ != Emergency() && rnd_.Chance(5)) {
            CallSetBrake(Emergency());
        }
        if (mode_ == Reversing && rnd_.Chance(2)) CallSetReverser(-reverser_);
        for (int i = 0; i < actions; ++i) OneAction();
        // Beacons pass while the train moves, in any mode.
        if (rnd_.Chance(mode_ == Wild ? 25 : 8)) {
            int count = rnd_.Chance(20) ? 2 : 1;
            for (int i = 0; i < count; ++i) {
                BeaconData b = RandomBeacon();
                Line("SetBeaconData %" PRId32 " %" PRId32 " %" PRId32, b.Type, b.Signal,
                     b.Parameter);
                lib_.SetBeaconData(b);
            }
        }
        // Other systems sharing the panel change the input slots now and then.
        if (rnd_.Chance(mode_ == Wild ? 5 : 1)) {
            int slot = rnd_.Pick(ats::PanelInputSlots);
            inputs_[slot] = inputs_[slot] == 0 ? rnd_.Between(1, 2) : 0;
            Line("panel[%d] = %" PRId32, slot, inputs_[slot]);
        }
    }

    void DriveOn() {
        if (brake_ != 0) CallSetBrake(0);
        if (reverser_ == 0) CallSetReverser(1);
        CallSetPower(rnd_.Between(1, spec_.PowerNotchCount));
    }

    // What a driver does about the plug-in's outputs: answers the bell with
    // the handle at the confirmation notch, and after an emergency brake
    // stops, resets at standstill and drives on.
    void Respond() {
        if (last_panel1_ == 1 && rnd_.Chance(mode_ == Busy ? 4 : 1)) {
            CallSetBrake(spec_.ConfirmNotch + rnd_.Below(2));
            CallKeyDown(0);
            CallKeyUp(0);
        }
        if (last_.Brake == Emergency() && brake_ != Emergency() && rnd_.Chance(3)) {
            CallSetBrake(Emergency());
        }
        if (brake_ == Emergency() && speed_ == 0.0f && rnd_.Chance(10)) {
            CallKeyDown(3);
            CallKeyUp(3);
            if (rnd_.Chance(50) && mode_ != Stopping) DriveOn();
        }
        // Drives on after a service brake application.
        if (mode_ == Busy && brake_ != 0 && brake_ != Emergency() && rnd_.Chance(2)) DriveOn();
    }

    void OneAction() {
        const bool wild = mode_ == Wild;
        switch (rnd_.Below(14)) {
            case 0:
            case 1:
                if (wild)
                    CallSetBrake(rnd_.Between(-2, Emergency() + 2));
                else
                    CallSetBrake(rnd_.Chance(60) ? 0 : rnd_.Between(0, Emergency()));
                break;
            case 2:
            case 3:
                if (wild && rnd_.Chance(20))
                    CallSetPower(INT32_MIN);
                else
                    CallSetPower(rnd_.Chance(30) ? 0 : rnd_.Between(1, spec_.PowerNotchCount));
                break;
            case 4:
                CallSetReverser(wild ? rnd_.Between(-2, 2) : rnd_.Between(-1, 1));
                break;
            case 5:
            case 6: {
                // Confirm with the handle at the confirmation notch, as a
                // driver answers the bell.
                if (rnd_.Chance(50)) CallSetBrake(spec_.ConfirmNotch + rnd_.Below(2));
                CallKeyDown(0);
                if (rnd_.Chance(60)) CallKeyUp(0);
                break;
            }
            case 7:
                CallKeyDown(wild ? rnd_.Between(-2, 6) : rnd_.Between(1, 3));
                break;
            case 8:
                CallKeyUp(rnd_.Between(-1, 4));
                break;
            case 9: {
                int32_t horn = rnd_.Between(0, 2);
                Line("HornBlow %" PRId32, horn);
                lib_.HornBlow(horn);
                break;
            }
            case 10:
                if (rnd_.Chance(50)) {
                    Line("DoorOpen");
                    lib_.DoorOpen();
                } else {
                    Line("DoorClose");
                    lib_.DoorClose();
                }
                break;
            case 11: {
                int32_t signal = rnd_.Between(0, 6);
                Line("SetSignal %" PRId32, signal);
                lib_.SetSignal(signal);
                break;
            }
            case 12:
                if (rnd_.Chance(wild ? 10 : 2)) {
                    if (rnd_.Chance(50)) {
                        spec_.BrakeNotchCount = rnd_.Between(4, 8);
                        spec_.ConfirmNotch = rnd_.Between(1, 3);
                        CallSetVehicleSpec();
                    } else {
                        CallInitialize();
                    }
                }
                break;
            default: {
                Line("GetPluginVersion %" PRId32, lib_.GetPluginVersion());
                break;
            }
        }
    }

    // The train's motion in single precision, from the handle command of the
    // previous frame, so the plug-in's decisions feed back into the run.
    void Move(int32_t dt) {
        const float seconds = static_cast<float>(dt) / 1000.0f;
        float accel = 0.0f;  // km/h per s
        if (last_.Brake > 0)
            accel = -0.45f * static_cast<float>(last_.Brake);
        else if (last_.Power > 0 && last_.Reverser != 0)
            accel = 0.8f * static_cast<float>(last_.Power);
        else
            accel = -0.05f;
        float magnitude = speed_ < 0.0f ? -speed_ : speed_;
        magnitude += accel * seconds;
        if (magnitude < 0.0f) magnitude = 0.0f;
        if (magnitude > 160.0f) magnitude = 160.0f;
        float direction = last_.Reverser < 0 ? -1.0f : 1.0f;
        // In some reversing phases the train rolls against the reverser.
        if (mode_ == Reversing && roll_back_) direction = -direction;
        speed_ = direction * magnitude;
    }

    void Frame() {
        int32_t dt = rnd_.Between(10, 60);
        if (mode_ == Wild && rnd_.Chance(3)) {
            const int32_t jumps[] = {0, -5000, 1, 3600000, INT32_MIN, INT32_MAX};
            dt = rnd_.Pick(jumps);
        }
        // The clock wraps as the host's 32-bit clock does.
        time_ = static_cast<int32_t>(static_cast<uint32_t>(time_) + static_cast<uint32_t>(dt));
        Move(dt);

        VehicleState vs{};
        vs.Location = static_cast<double>(rnd_.Next());
        vs.TrainSpeed = speed_;
        vs.Time = time_;
        vs.BrakeCylinderPressure = 1e30f;
        vs.MainReservoirPressure = -1.0f;
        vs.MotorCurrent = static_cast<float>(rnd_.Below(1000));
        if (mode_ == Wild && rnd_.Chance(4)) {
            uint32_t odd[] = {0x7FC00000u, 0x7F800000u, 0xFF800000u, 0x80000000u,
                              0x7F7FFFFFu, 0x00000001u, 0xFFC00001u};
            uint32_t bits = rnd_.Pick(odd);
            std::memcpy(&vs.TrainSpeed, &bits, sizeof bits);
        }

        int32_t panel[PanelSize];
        int32_t sound[SoundSize];
        for (int32_t& p : panel) p = Sentinel;
        for (int32_t& s : sound) s = Sentinel;
        for (int slot : ats::PanelInputSlots) panel[slot] = inputs_[slot];

        HandleCommand cmd{};
        cmd.ConstantSpeed = Sentinel;
        cmd = lib_.Elapse(vs, panel, sound);
        last_ = cmd;
        last_panel1_ = panel[ats::PanelSlot::SnAlarmLamp];

        uint32_t speed_bits;
        std::memcpy(&speed_bits, &vs.TrainSpeed, sizeof speed_bits);
        std::string line;
        char buf[96];
        std::snprintf(buf, sizeof buf,
                      "Elapse %" PRId32 " %08" PRIx32 " -> %" PRId32 " %" PRId32 " %" PRId32
                      " %" PRId32 " |",
                      time_, speed_bits, cmd.Brake, cmd.Power, cmd.Reverser, cmd.ConstantSpeed);
        line += buf;
        for (int i = 0; i < ATS_PANEL_SLOTS; ++i) AppendSlot(line, panel[i]);
        line += " |";
        for (int i = 0; i < ATS_SOUND_SLOTS; ++i) AppendSlot(line, sound[i]);
        out_ += line;
        out_ += '\n';

        for (int i = ATS_PANEL_SLOTS; i < PanelSize; ++i) {
            if (panel[i] != Sentinel) FailSlot("panel", i);
        }
        for (int i = ATS_SOUND_SLOTS; i < SoundSize; ++i) {
            if (sound[i] != Sentinel) FailSlot("sound", i);
        }
    }

    static void AppendSlot(std::string& line, int32_t value) {
        if (value == Sentinel) {
            line += " .";
        } else {
            line += ' ';
            line += std::to_string(value);
        }
    }

    const RunSpec& run_;
    Library& lib_;
    Random rnd_;
    std::string& out_;
    VehicleSpec spec_{};
    Mode mode_ = Busy;
    int phase_end_ = 0;
    bool roll_back_ = false;
    int32_t time_ = 0;
    float speed_ = 0.0f;
    int32_t brake_ = 0;
    int32_t power_ = 0;
    int32_t reverser_ = 0;
    HandleCommand last_{};
    int32_t last_panel1_ = 0;
    int32_t inputs_[PanelSize] = {};
};

// The diagnostics log beside a library: its name with the extension replaced.
fs::path LogBeside(const fs::path& library) {
    fs::path log = library;
    log.replace_extension(".log");
    return log;
}

std::string RunAll(const fs::path& library, const fs::path& work, bool pluginLog = false) {
    std::string trace;
    fs::create_directories(work);
    for (const RunSpec& run : Runs) {
        ats::loader::LoadOptions options{.parent = work, .folderPrefix = "run-"};
        if (run.settings != nullptr) options.settings = run.settings;
        if (pluginLog) {
            // An empty log file beside the copy switches the log on at load.
            options.prepare = [&library](const fs::path& folder) {
                std::ofstream(
                    LogBeside(folder / ats::loader::CopyFileName(library.filename().string())),
                    std::ios::binary);
            };
        }
        Library lib(library, options);
        Runner(run, lib, trace).Go();
        if (pluginLog && fs::file_size(LogBeside(lib.path())) == 0) {
            throw std::runtime_error(std::string("run ") + run.name + ": the log stayed empty");
        }
    }
    return trace;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reports the first line where the two traces differ.
bool SameTrace(const std::string& actual, const std::string& expected) {
    if (actual == expected) return true;
    std::istringstream a(actual), e(expected);
    std::string la, le;
    for (int line = 1;; ++line) {
        const bool more_a = static_cast<bool>(std::getline(a, la));
        const bool more_e = static_cast<bool>(std::getline(e, le));
        if (!more_a && !more_e) break;
        if (!more_a || !more_e || la != le) {
            std::fprintf(stderr, "traces differ at line %d\n  this build: %s\n  reference:  %s\n",
                         line, more_a ? la.c_str() : "(end)", more_e ? le.c_str() : "(end)");
            return false;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: %s write <library> <work-folder> <trace-file>\n"
                     "       %s compare <library> <work-folder> <reference-trace-file>\n"
                     "       %s settings <library> <folder> <settings-file>\n"
                     "       %s compare-logged <library> <work-folder> <reference-trace-file>\n",
                     argv[0], argv[0], argv[0], argv[0]);
        return 2;
    }
    try {
        const std::string command = argv[1];
        const fs::path library = argv[2];
        const fs::path work = argv[3];
        const fs::path file = argv[4];
        if (command == "settings") {
            fs::create_directories(work);
            const Library lib(library, {.parent = work});
            const fs::path created = ats::loader::SettingsFileBeside(lib.path());
            if (!fs::exists(created)) {
                throw std::runtime_error("the library created no settings file beside itself");
            }
            fs::copy_file(created, file, fs::copy_options::overwrite_existing);
            return 0;
        }
        const std::string trace = RunAll(library, work, command == "compare-logged");
        if (command == "write") {
            std::ofstream(file, std::ios::binary) << trace;
            std::printf("%zu bytes of trace written\n", trace.size());
            return 0;
        }
        if (command == "compare" || command == "compare-logged") {
            if (!SameTrace(trace, ReadFile(file))) return 1;
            std::printf("%zu bytes of trace identical\n", trace.size());
            return 0;
        }
        std::fprintf(stderr, "unknown command %s\n", command.c_str());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}
