// Turns a string of bytes into settings and a sequence of entry-point calls,
// the way a host could make them: frames with any speed (NaN and infinities
// included) and any clock (forward, backward, jumps to the int32 extremes),
// handle positions, keys, doors, beacons and vehicle specifications with
// extreme and everyday values alike.
//
// Shared by the fuzz target over the entry points and by the test that runs
// long random call sequences without allocating or making a system call.
// Decoding never fails: a byte string that runs out reads as zero bytes.
//
// Most values are picked from a table of the values that matter (a byte
// below 0xE0 picks table[byte % size]); a byte of 0xE0 or above takes the
// raw value from the bytes that follow. Speed and the panel inputs of a frame
// usually stay as they were, so that a train travels and a state holds.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#include "abi/ats_api.h"
#include "abi/cab_layout.h"
#include "host/plugin.h"
#include "settings/settings.h"
#include "state/int32_math.h"
#include "state/plugin_state.h"

namespace ats::test {

class ByteReader {
  public:
    ByteReader(const uint8_t* data, std::size_t size) : p_(data), n_(size) {}

    bool Empty() const { return n_ == 0; }

    uint8_t Byte() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }

    // The next sizeof(T) bytes as a T; bytes past the end read as zero. The
    // bytes left are copied in one piece, bounded by both sizes.
    template <typename T>
    T Raw() {
        unsigned char bytes[sizeof(T)] = {};
        const std::size_t take = n_ < sizeof bytes ? n_ : sizeof bytes;
        if (take > 0) std::memcpy(bytes, p_, take);
        p_ += take;
        n_ -= take;
        T v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }

    template <typename T, std::size_t N>
    T Pick(const T (&table)[N]) {
        const uint8_t b = Byte();
        if (b >= 0xE0) return Raw<T>();
        return table[b % N];
    }

  private:
    const uint8_t* p_;
    std::size_t n_;
};

inline constexpr int32_t Int32Min = std::numeric_limits<int32_t>::min();
inline constexpr int32_t Int32Max = std::numeric_limits<int32_t>::max();
inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double Infinity = std::numeric_limits<double>::infinity();

// Any value that the settings file can give: an integer key reads as any
// int32, a floating key as any double that strtod produces (nan and inf too).
// The first entry of every table is the default.
inline Settings DecodeSettings(ByteReader& in) {
    static constexpr int32_t Enable[] = {1, 1, 0, 2, -1};
    static constexpr int32_t Flag[] = {0, 1, -1};
    static constexpr int32_t Maxspeed[] = {120, 80, 0, -1, 1000, Int32Max, Int32Min};
    static constexpr int32_t Speedmeter[] = {65, 0, -5, 200, Int32Max, Int32Min};
    static constexpr double Decel[] = {2.6,   3.5, 0.0,      -1.0,     1e-300,
                                       1e308, NaN, Infinity, -Infinity};
    static constexpr double Gauge[] = {140.0, 100.0, 0.0,      -140.0,   5e-324,
                                       1e308, NaN,   Infinity, -Infinity};
    static constexpr int32_t BarNumber[] = {60, 1, 0, -60, Int32Max, Int32Min};
    static constexpr int32_t Timer[] = {550, 0, -1, 100000, Int32Max, Int32Min};
    static constexpr int32_t Margin[] = {10, 0, -10, 1000, Int32Max, Int32Min};
    static constexpr int32_t Primary[] = {1, 0, 2, -1, Int32Max, Int32Min};

    Settings cfg;
    cfg.SnEnabled = in.Pick(Enable);
    cfg.PsEnabled = in.Pick(Enable);
    cfg.EBEnabled = in.Pick(Enable);
    cfg.PsMaxspeed = in.Pick(Maxspeed);
    cfg.Speedmeter = in.Pick(Speedmeter);
    cfg.Psdecelerate = in.Pick(Decel);
    cfg.BarFullGauge = in.Pick(Gauge);
    cfg.BarFullNumber = in.Pick(BarNumber);
    cfg.SnSpeedTimer = in.Pick(Timer);
    cfg.DIR = in.Pick(Flag);
    cfg.Margin = in.Pick(Margin);
    cfg.ATSStart = in.Pick(Enable);
    cfg.PPrimary = in.Pick(Primary);
    return cfg;
}

enum class Op : uint8_t {
    Elapse,
    SetPower,
    SetBrake,
    SetReverser,
    KeyDown,
    KeyUp,
    HornBlow,
    DoorOpen,
    DoorClose,
    SetBeaconData,
    SetVehicleSpec,
    Initialize,
    Load,
    Dispose,
    SetSignal,
    GetPluginVersion,
};

struct Call {
    Op op = Op::Load;
    // SetPower to KeyUp, HornBlow, SetSignal: arg[0]. SetBeaconData: type,
    // signal, parameter. SetVehicleSpec: brake notch count, confirm notch.
    // Elapse: arg[0] is the clock.
    int32_t arg[3] = {};
    float speed = 0.0f;       // Elapse
    int32_t panelIn[4] = {};  // Elapse: Panel 2, 4, 6 and 53
};

class CallDecoder {
  public:
    // Reads the next call; false once the bytes are used up.
    bool Next(ByteReader& in, Call& call) {
        if (repeat_ > 0) {
            --repeat_;
            time_ = WrapAdd(time_, repeatStep_);
            call = FrameCall();
            return true;
        }
        if (in.Empty()) return false;
        const uint8_t op = in.Byte() % 32;
        call = Call{};
        if (op < 12) {
            NextFrame(in);
            call = FrameCall();
        } else if (op < 14) {
            // A run of frames with one clock step: reaches the 5 s and 65 s
            // timeouts in a few calls.
            repeat_ = in.Byte();
            NextFrame(in);
            repeatStep_ = WrapSub(time_, lastTime_);
            call = FrameCall();
        } else if (op == 14) {
            call.op = Op::SetPower;
            call.arg[0] = Notch(in);
        } else if (op < 17) {
            call.op = Op::SetBrake;
            call.arg[0] = Notch(in);
        } else if (op == 17) {
            static constexpr int32_t Reversers[] = {1, 0, -1, 2, Int32Max, Int32Min};
            call.op = Op::SetReverser;
            call.arg[0] = in.Pick(Reversers);
        } else if (op < 21) {
            static constexpr int32_t Keys[] = {0, 1, 2, 3, 3, 4, -1, Int32Max, Int32Min};
            call.op = op == 20 ? Op::KeyUp : Op::KeyDown;
            call.arg[0] = in.Pick(Keys);
        } else if (op == 21) {
            call.op = Op::HornBlow;
            call.arg[0] = in.Byte();
        } else if (op == 22) {
            call.op = (in.Byte() & 1) ? Op::DoorClose : Op::DoorOpen;
        } else if (op < 28) {
            static constexpr int32_t Types[] = {0,  1,  9,  11, 12, 13, 14, 15, 16, 17,      18,
                                                50, 55, 60, 61, 64, 65, 70, 2,  -1, Int32Min};
            static constexpr int32_t Signals[] = {0, 0, 0, 1, 19, 20, -1, Int32Max};
            static constexpr int32_t Parameters[] = {
                0,  1,  2,   3,   15,  25,   35,    -35, 45,  50,  60,       80,      85,
                90, 95, 103, 108, 550, 5000, 10000, -1,  -60, 120, Int32Max, Int32Min};
            call.op = Op::SetBeaconData;
            call.arg[0] = in.Pick(Types);
            call.arg[1] = in.Pick(Signals);
            call.arg[2] = in.Pick(Parameters);
        } else if (op == 28) {
            static constexpr int32_t Counts[] = {8, 4, 0, -1, -2, Int32Max, Int32Min};
            static constexpr int32_t Confirms[] = {1, 0, 2, 9, -1, Int32Max, Int32Min};
            call.op = Op::SetVehicleSpec;
            call.arg[0] = in.Pick(Counts);
            call.arg[1] = in.Pick(Confirms);
            emergency_ = WrapAdd(call.arg[0], 1);
        } else if (op == 29) {
            call.op = Op::Initialize;
        } else {
            static constexpr Op Others[] = {Op::Load, Op::Dispose, Op::SetSignal,
                                            Op::GetPluginVersion};
            call.op = Others[in.Byte() % 4];
            call.arg[0] = static_cast<int8_t>(in.Byte());
        }
        return true;
    }

  private:
    // A handle position; the table's last row stands for the emergency
    // position in force, which the reset key needs exactly.
    int32_t Notch(ByteReader& in) {
        static constexpr int32_t Notches[] = {0, 1, 2, 3, 5, 8, 9, 10, -1, Int32Max, Int32Min};
        constexpr std::size_t rows = std::size(Notches) + 1;
        const uint8_t b = in.Byte();
        if (b >= 0xE0) return in.Raw<int32_t>();
        return b % rows == rows - 1 ? emergency_ : Notches[b % rows];
    }

    void NextFrame(ByteReader& in) {
        static constexpr float Speeds[] = {0.0f,
                                           0.0f,
                                           8.0f,
                                           14.0f,
                                           35.0f,
                                           60.0f,
                                           60.0f,
                                           100.0f,
                                           130.0f,
                                           -7.0f,
                                           -7.5f,
                                           -8.0f,
                                           7.5f,
                                           10.0f,
                                           15.0f,
                                           -60.0f,
                                           -0.0f,
                                           1e30f,
                                           std::numeric_limits<float>::max(),
                                           -std::numeric_limits<float>::max(),
                                           std::numeric_limits<float>::denorm_min(),
                                           std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity()};
        static constexpr int32_t Steps[] = {20,   20,   20,    16,    33, 100, 250, 375,  1000,
                                            1001, 5001, 60000, 65000, 0,  -1,  -20, -5000};
        static constexpr int32_t Clocks[] = {0, -1, 1, 5000, -5000, 36000000, Int32Max, Int32Min};
        static constexpr int32_t PanelValues[] = {0, 1, 2, Int32Min};

        // Speed: kept unless the first byte says otherwise.
        if (in.Byte() >= 0xA0) speed_ = in.Pick(Speeds);
        // Clock: a step, a jump to a fixed clock value, or any raw value.
        lastTime_ = time_;
        const uint8_t b = in.Byte();
        if (b < 0xC0) {
            time_ = WrapAdd(time_, Steps[b % std::size(Steps)]);
        } else if (b < 0xF0) {
            time_ = Clocks[b % std::size(Clocks)];
        } else {
            time_ = in.Raw<int32_t>();
        }
        // Panel inputs: kept unless the byte's top bits are set; then two
        // bits per slot.
        const uint8_t p = in.Byte();
        if (p >= 0xC0) {
            const uint8_t bits = in.Byte();
            for (int i = 0; i < 4; ++i) panelIn_[i] = PanelValues[(bits >> (2 * i)) & 3];
        }
    }

    Call FrameCall() const {
        Call call;
        call.op = Op::Elapse;
        call.arg[0] = time_;
        call.speed = speed_;
        for (int i = 0; i < 4; ++i) call.panelIn[i] = panelIn_[i];
        return call;
    }

    float speed_ = 0.0f;
    int32_t time_ = 0;
    int32_t lastTime_ = 0;
    int32_t panelIn_[4] = {};
    int32_t emergency_ = 9;
    int32_t repeat_ = 0;
    int32_t repeatStep_ = 0;
};

// Makes one call on `target`, which offers the sixteen entry points by name:
// a loaded library (its entry-point pointers) or CoreEntryPoints below.
// `panel` and `sound` hold at least ATS_PANEL_SLOTS and ATS_SOUND_SLOTS;
// a frame first sets the panel inputs of the call. Returns the handle
// command of a frame, and a zeroed one for any other call.
template <typename Target>
HandleCommand Dispatch(Target& target, const Call& c, int32_t* panel, int32_t* sound) {
    switch (c.op) {
        case Op::Elapse: {
            for (int i = 0; i < 4; ++i) panel[PanelInputSlots[i]] = c.panelIn[i];
            VehicleState vs{};
            vs.TrainSpeed = c.speed;
            vs.Time = c.arg[0];
            return target.Elapse(vs, panel, sound);
        }
        case Op::SetPower:
            target.SetPower(c.arg[0]);
            break;
        case Op::SetBrake:
            target.SetBrake(c.arg[0]);
            break;
        case Op::SetReverser:
            target.SetReverser(c.arg[0]);
            break;
        case Op::KeyDown:
            target.KeyDown(c.arg[0]);
            break;
        case Op::KeyUp:
            target.KeyUp(c.arg[0]);
            break;
        case Op::HornBlow:
            target.HornBlow(c.arg[0]);
            break;
        case Op::DoorOpen:
            target.DoorOpen();
            break;
        case Op::DoorClose:
            target.DoorClose();
            break;
        case Op::SetBeaconData: {
            BeaconData b{};
            b.Type = c.arg[0];
            b.Signal = c.arg[1];
            b.Parameter = c.arg[2];
            target.SetBeaconData(b);
            break;
        }
        case Op::SetVehicleSpec: {
            VehicleSpec vehicleSpec{};
            vehicleSpec.BrakeNotchCount = c.arg[0];
            vehicleSpec.ConfirmNotch = c.arg[1];
            target.SetVehicleSpec(vehicleSpec);
            break;
        }
        case Op::Initialize:
            target.Initialize(0);
            break;
        case Op::Load:
            target.Load();
            break;
        case Op::Dispose:
            target.Dispose();
            break;
        case Op::SetSignal:
            target.SetSignal(c.arg[0]);
            break;
        case Op::GetPluginVersion:
            target.GetPluginVersion();
            break;
    }
    return HandleCommand{};
}

// The plug-in's logic on its own state and settings, behind the entry
// points' names, called the way the exported entry points call it.
struct CoreEntryPoints {
    PluginState state{};
    Settings cfg;

    HandleCommand Elapse(const VehicleState& vs, int32_t* panel, int32_t* sound) {
        return RunFrame(state, cfg, vs, panel, sound);
    }
    void SetPower(int32_t notch) { OnSetPower(state, cfg, notch); }
    void SetBrake(int32_t notch) { OnSetBrake(state, cfg, notch); }
    void SetReverser(int32_t position) { OnSetReverser(state, cfg, position); }
    void KeyDown(int32_t key) { OnKeyDown(state, cfg, key); }
    void KeyUp(int32_t key) { OnKeyUp(state, key); }
    void HornBlow(int32_t) { OnHornBlow(state, cfg); }
    void DoorOpen() { OnDoorOpen(state); }
    void DoorClose() { OnDoorClose(state); }
    void SetBeaconData(const BeaconData& b) { OnBeacon(state, cfg, b); }
    void SetVehicleSpec(const VehicleSpec& v) { OnSetVehicleSpec(state, cfg, v); }
    void Initialize(int32_t) { OnInitialize(state, cfg); }
    // Nothing behind these.
    void Load() {}
    void Dispose() {}
    void SetSignal(int32_t) {}
    int32_t GetPluginVersion() { return ATS_INTERFACE_VERSION; }
};

// The core with the handle command of its latest frame.
struct CoreTarget : CoreEntryPoints {
    HandleCommand command{};

    void Apply(const Call& c, int32_t* panel, int32_t* sound) {
        const HandleCommand cmd = Dispatch(*this, c, panel, sound);
        if (c.op == Op::Elapse) command = cmd;
    }
};

}  // namespace ats::test
