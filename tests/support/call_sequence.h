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

#include "host/ats_api.h"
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

inline constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
inline constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// Any value that the settings file can give: an integer key reads as any
// int32, a floating key as any double that strtod produces (nan and inf too).
// The first entry of every table is the default.
inline Settings DecodeSettings(ByteReader& in) {
    static constexpr int32_t kEnable[] = {1, 1, 0, 2, -1};
    static constexpr int32_t kFlag[] = {0, 1, -1};
    static constexpr int32_t kMaxspeed[] = {120, 80, 0, -1, 1000, kMax, kMin};
    static constexpr int32_t kSpeedmeter[] = {65, 0, -5, 200, kMax, kMin};
    static constexpr double kDecel[] = {2.6, 3.5, 0.0, -1.0, 1e-300, 1e308, kNaN, kInf, -kInf};
    static constexpr double kGauge[] = {140.0, 100.0, 0.0,  -140.0, 5e-324,
                                        1e308, kNaN,  kInf, -kInf};
    static constexpr int32_t kBarNumber[] = {60, 1, 0, -60, kMax, kMin};
    static constexpr int32_t kTimer[] = {550, 0, -1, 100000, kMax, kMin};
    static constexpr int32_t kMargin[] = {10, 0, -10, 1000, kMax, kMin};
    static constexpr int32_t kPrimary[] = {1, 0, 2, -1, kMax, kMin};

    Settings cfg;
    cfg.SnEnabled = in.Pick(kEnable);
    cfg.PsEnabled = in.Pick(kEnable);
    cfg.EBEnabled = in.Pick(kEnable);
    cfg.PsMaxspeed = in.Pick(kMaxspeed);
    cfg.Speedmeter = in.Pick(kSpeedmeter);
    cfg.Psdecelerate = in.Pick(kDecel);
    cfg.BarFullGauge = in.Pick(kGauge);
    cfg.BarFullNumber = in.Pick(kBarNumber);
    cfg.SnSpeedTimer = in.Pick(kTimer);
    cfg.DIR = in.Pick(kFlag);
    cfg.Margin = in.Pick(kMargin);
    cfg.ATSStart = in.Pick(kEnable);
    cfg.PPrimary = in.Pick(kPrimary);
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

// Panel slots that the host (or another plug-in) fills and the plug-in reads.
inline constexpr int kPanelInputSlots[4] = {2, 4, 6, 53};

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
            static constexpr int32_t kReverser[] = {1, 0, -1, 2, kMax, kMin};
            call.op = Op::SetReverser;
            call.arg[0] = in.Pick(kReverser);
        } else if (op < 21) {
            static constexpr int32_t kKey[] = {0, 1, 2, 3, 3, 4, -1, kMax, kMin};
            call.op = op == 20 ? Op::KeyUp : Op::KeyDown;
            call.arg[0] = in.Pick(kKey);
        } else if (op == 21) {
            call.op = Op::HornBlow;
            call.arg[0] = in.Byte();
        } else if (op == 22) {
            call.op = (in.Byte() & 1) ? Op::DoorClose : Op::DoorOpen;
        } else if (op < 28) {
            static constexpr int32_t kType[] = {0,  1,  9,  11, 12, 13, 14, 15, 16, 17,  18,
                                                50, 55, 60, 61, 64, 65, 70, 2,  -1, kMin};
            static constexpr int32_t kSignal[] = {0, 0, 0, 1, 19, 20, -1, kMax};
            static constexpr int32_t kParameter[] = {0,    1,     2,  3,   15,  25,   35,  -35, 45,
                                                     50,   60,    80, 85,  90,  95,   103, 108, 550,
                                                     5000, 10000, -1, -60, 120, kMax, kMin};
            call.op = Op::SetBeaconData;
            call.arg[0] = in.Pick(kType);
            call.arg[1] = in.Pick(kSignal);
            call.arg[2] = in.Pick(kParameter);
        } else if (op == 28) {
            static constexpr int32_t kCount[] = {8, 4, 0, -1, -2, kMax, kMin};
            static constexpr int32_t kConfirm[] = {1, 0, 2, 9, -1, kMax, kMin};
            call.op = Op::SetVehicleSpec;
            call.arg[0] = in.Pick(kCount);
            call.arg[1] = in.Pick(kConfirm);
            emergency_ = WrapAdd(call.arg[0], 1);
        } else if (op == 29) {
            call.op = Op::Initialize;
        } else {
            static constexpr Op kOther[] = {Op::Load, Op::Dispose, Op::SetSignal,
                                            Op::GetPluginVersion};
            call.op = kOther[in.Byte() % 4];
            call.arg[0] = static_cast<int8_t>(in.Byte());
        }
        return true;
    }

  private:
    // A handle position; the table's last row stands for the emergency
    // position in force, which the reset key needs exactly.
    int32_t Notch(ByteReader& in) {
        static constexpr int32_t kNotch[] = {0, 1, 2, 3, 5, 8, 9, 10, -1, kMax, kMin};
        constexpr std::size_t rows = std::size(kNotch) + 1;
        const uint8_t b = in.Byte();
        if (b >= 0xE0) return in.Raw<int32_t>();
        return b % rows == rows - 1 ? emergency_ : kNotch[b % rows];
    }

    void NextFrame(ByteReader& in) {
        static constexpr float kSpeed[] = {0.0f,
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
        static constexpr int32_t kStep[] = {20,   20,   20,    16,    33, 100, 250, 375,  1000,
                                            1001, 5001, 60000, 65000, 0,  -1,  -20, -5000};
        static constexpr int32_t kClock[] = {0, -1, 1, 5000, -5000, 36000000, kMax, kMin};
        static constexpr int32_t kPanelValue[] = {0, 1, 2, kMin};

        // Speed: kept unless the first byte says otherwise.
        if (in.Byte() >= 0xA0) speed_ = in.Pick(kSpeed);
        // Clock: a step, a jump to a fixed clock value, or any raw value.
        lastTime_ = time_;
        const uint8_t b = in.Byte();
        if (b < 0xC0) {
            time_ = WrapAdd(time_, kStep[b % std::size(kStep)]);
        } else if (b < 0xF0) {
            time_ = kClock[b % std::size(kClock)];
        } else {
            time_ = in.Raw<int32_t>();
        }
        // Panel inputs: kept unless the byte's top bits are set; then two
        // bits per slot.
        const uint8_t p = in.Byte();
        if (p >= 0xC0) {
            const uint8_t bits = in.Byte();
            for (int i = 0; i < 4; ++i) panelIn_[i] = kPanelValue[(bits >> (2 * i)) & 3];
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

// The plug-in's logic on its own state and settings, called the way the
// exported entry points call it.
struct CoreTarget {
    PluginState state{};
    Settings cfg;
    HandleCommand command{};

    // `panel` and `sound` hold at least ATS_PANEL_SLOTS and ATS_SOUND_SLOTS.
    void Apply(const Call& c, int32_t* panel, int32_t* sound) {
        switch (c.op) {
            case Op::Elapse: {
                for (int i = 0; i < 4; ++i) panel[kPanelInputSlots[i]] = c.panelIn[i];
                VehicleState vs{};
                vs.TrainSpeed = c.speed;
                vs.Time = c.arg[0];
                command = RunFrame(state, cfg, vs, panel, sound);
                break;
            }
            case Op::SetPower:
                OnSetPower(state, cfg, c.arg[0]);
                break;
            case Op::SetBrake:
                OnSetBrake(state, cfg, c.arg[0]);
                break;
            case Op::SetReverser:
                OnSetReverser(state, cfg, c.arg[0]);
                break;
            case Op::KeyDown:
                OnKeyDown(state, cfg, c.arg[0]);
                break;
            case Op::KeyUp:
                OnKeyUp(state, c.arg[0]);
                break;
            case Op::HornBlow:
                OnHornBlow(state, cfg);
                break;
            case Op::DoorOpen:
                OnDoorOpen(state);
                break;
            case Op::DoorClose:
                OnDoorClose(state);
                break;
            case Op::SetBeaconData: {
                BeaconData b{};
                b.Type = c.arg[0];
                b.Signal = c.arg[1];
                b.Parameter = c.arg[2];
                OnBeacon(state, cfg, b);
                break;
            }
            case Op::SetVehicleSpec: {
                VehicleSpec vehicleSpec{};
                vehicleSpec.BrakeNotchCount = c.arg[0];
                vehicleSpec.ConfirmNotch = c.arg[1];
                OnSetVehicleSpec(state, cfg, vehicleSpec);
                break;
            }
            case Op::Initialize:
                OnInitialize(state, cfg);
                break;
            case Op::Load:
            case Op::Dispose:
            case Op::SetSignal:
            case Op::GetPluginVersion:
                break;  // nothing behind them
        }
    }
};

}  // namespace ats::test
