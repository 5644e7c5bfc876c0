// The per-frame Ps evaluation. Every expression keeps the order and the
// precision of the curve formulas: speeds in km/h, distances in metres,
// decelerations in km/h per second, and v² − t² = 7.2 · a · s for a speed v
// falling to t over s metres.
#include <cmath>

#include "ps/ps.h"
#include "state/int32_math.h"

namespace ats {

namespace {

constexpr double CurveFactor = 7.2;        // 2 × 3.6
constexpr double FreedLimitBelow = -50.0;  // slots 0 and 1 are freed here
constexpr int32_t SecondStageFloor = 10;   // km/h
constexpr double SlowZoneCap = 15.0;       // km/h
constexpr int32_t OtherSystemLift = 1000;  // km/h per unit of PPrimary
constexpr int32_t ApproachMargin = 5;      // km/h below a target speed

// Deceleration reduced for a gradient: per mille → m/s² → km/h per s.
double DecelForGradient(double decel, int32_t gradient) {
    const double magnitude = static_cast<double>(GradientMagnitude(gradient));
    return decel - ((((magnitude * 9.8) / 1000.0) * 3600.0) / 1000.0);
}

// ---- Counter rules ----

void MoveWhileNonZero(double& counter, double d) {
    if (counter != 0.0) counter -= d;
}

void MoveWhilePositive(double& counter, double d) {
    if (counter > 0.0) {
        counter -= d;
    } else {
        counter = 0.0;
    }
}

void MoveUntilFreed(double& counter, double d) {
    if (counter != 0.0 && counter > FreedLimitBelow) {
        counter -= d;
    } else {
        counter = 0.0;
    }
}

void MoveCounters(PluginState& s, double d) {
    MoveWhileNonZero(s.StopDistA, d);
    MoveWhileNonZero(s.StopDistB, d);
    MoveWhilePositive(s.StopDistA2, d);
    MoveWhilePositive(s.StopDistB2, d);
    MoveWhilePositive(s.SlowZoneDist, d);
    MoveUntilFreed(s.LimitDist[0], d);
    MoveUntilFreed(s.LimitDist[1], d);
    // Unrolled, like the other loops over the slots of a frame: the loop's
    // own counting would cost as much as the work in it.
#pragma GCC unroll 8
    for (int i = 2; i < LimitSlotCount; ++i) MoveWhileNonZero(s.LimitDist[i], d);
    s.CodeWindow -= d;
    MoveWhilePositive(s.Window55, d);
    MoveWhilePositive(s.Window12, d);
    MoveWhilePositive(s.Window50, d);
}

// ---- Permitted speed ----

// PPrimary × OtherSystemFlag × 1000, left to right in wrapping int32.
int32_t OtherSystemLiftOf(const PluginState& s, const Settings& cfg) {
    return WrapMul(WrapMul(cfg.PPrimary, s.OtherSystemFlag), OtherSystemLift);
}

// StopPatternSpeed with PsActive set. The evaluation tests PsActive once per
// frame instead of once per curve.
double ActiveStopCurve(const Settings& cfg, double distance, int32_t floor, double deceleration) {
    const double e = distance - cfg.Margin;
    if (!(e > 0.0)) return floor;
    const double r = (deceleration * CurveFactor) * e;
    if (!(r >= 0.0)) return NoCurve;
    const double v = std::sqrt(r);
    return v > floor ? v : static_cast<double>(floor);
}

// LimitPatternSpeed with PsActive set, ahead of the limit point (distance > 0).
double LimitCurveAhead(double decel, double distance, int32_t target) {
    const double r = decel * CurveFactor * distance + static_cast<double>(WrapMul(target, target));
    if (!(r >= 0.0)) return NoCurve;
    return std::sqrt(r);
}

// Says which curve or cap set the permitted speed: the frame's evaluation
// passes NoNote, which compiles away; the diagnostics log passes a Note.
struct NoNote {
    void operator()(PsCurve /*curve*/, int /*slot*/ = -1) const {}
};

struct Note {
    PsCurveRef ref{PsCurve::MaxSpeed, -1};
    void operator()(PsCurve curve, int slot = -1) { ref = PsCurveRef{curve, slot}; }
};

template <typename N>
void LowerTo(double& p, double v, N& note, PsCurve curve, int slot = -1) {
    if (p > v) {
        p = v;
        note(curve, slot);
    }
}

// A curve takes part only while its counter is non-zero; the curve of an
// absent counter is not computed at all. While the function is not active a
// stop curve gives its floor and a limit curve 0.
template <typename N>
double PermittedSpeed(const PluginState& s, const Settings& cfg, N& note) {
    double p = static_cast<double>(WrapAdd(s.MaxSpeed, OtherSystemLiftOf(s, cfg)));
    const bool active = s.PsActive != 0;

    if (s.StopDistA != 0.0) {
        LowerTo(
            p,
            active ? ActiveStopCurve(cfg, s.StopDistA, cfg.Speedmeter, s.PsDecel) : cfg.Speedmeter,
            note, PsCurve::StopA);
    }
    if (s.StopDistA2 != 0.0) {
        LowerTo(p,
                active ? ActiveStopCurve(cfg, s.StopDistA2, SecondStageFloor, s.PsDecelA)
                       : SecondStageFloor,
                note, PsCurve::StopA2);
    }
    if (s.StopDistB != 0.0) {
        LowerTo(
            p,
            active ? ActiveStopCurve(cfg, s.StopDistB, cfg.Speedmeter, s.PsDecel) : cfg.Speedmeter,
            note, PsCurve::StopB);
    }
    if (s.StopDistB2 != 0.0) {
        LowerTo(p,
                active ? ActiveStopCurve(cfg, s.StopDistB2, SecondStageFloor, s.PsDecelB)
                       : SecondStageFloor,
                note, PsCurve::StopB2);
    }

    if (s.SlowZoneDist != 0.0) LowerTo(p, SlowZoneCap, note, PsCurve::SlowZone);

    if (active) {
        // A free slot (distance exactly 0) takes no part; a NaN distance is
        // not free and gives 0, as LimitPatternSpeed does.
#pragma GCC unroll 8
        for (int i = 0; i < LimitSlotCount; ++i) {
            const double distance = s.LimitDist[i];
            if (distance > 0.0) {
                LowerTo(p, LimitCurveAhead(s.PsDecel, distance, s.LimitSpeed[i]), note,
                        PsCurve::Limit, i);
            } else if (distance < 0.0) {
                LowerTo(p, s.LimitSpeed[i], note, PsCurve::Limit, i);
            } else if (distance != 0.0) {
                LowerTo(p, 0.0, note, PsCurve::Limit, i);
            }
        }
    } else {
        for (int i = 0; i < LimitSlotCount; ++i) {
            if (s.LimitDist[i] != 0.0) LowerTo(p, 0.0, note, PsCurve::Limit, i);
        }
    }

    if (s.SpeedCap1 != 0) LowerTo(p, s.SpeedCap1, note, PsCurve::SpeedCap1);
    if (s.SpeedCap2 != 0) LowerTo(p, s.SpeedCap2, note, PsCurve::SpeedCap2);
    return p;
}

// ---- Approach ----

// Target speed less the approach margin, subtracted in wrapping int32.
double BelowTarget(int32_t target) { return static_cast<double>(WrapSub(target, ApproachMargin)); }

// Braking distance from the present speed to a standstill at `decel`.
double BrakingDistance(double speed, double decel) {
    return ((speed * speed) / CurveFactor) / decel;
}

// A stop counter is near when its braking distance plus the margin reaches
// beyond the point 5 s ahead.
bool StopNear(const PluginState& s, const Settings& cfg, double counter, double decel,
              double run5s) {
    return BrakingDistance(s.Speed, decel) + cfg.Margin > counter - run5s;
}

bool LimitNear(const PluginState& s, int i, double run5s) {
    const double target2 = static_cast<double>(WrapMul(s.LimitSpeed[i], s.LimitSpeed[i]));
    return ((s.Speed * s.Speed - target2) / CurveFactor) / s.PsDecel > s.LimitDist[i] - run5s;
}

// True after noting `curve`: the approach check of that curve holds.
template <typename N>
bool Holds(N& note, PsCurve curve, int slot = -1) {
    note(curve, slot);
    return true;
}

template <typename N>
bool ApproachHolds(const PluginState& s, const Settings& cfg, N& note) {
    if (!s.PsActive) return false;
    const double v = s.Speed;
    const double run5s = (v * 50.0) / 36.0;

    const int32_t maxLimit =
        WrapSub(WrapAdd(OtherSystemLiftOf(s, cfg), cfg.PsMaxspeed), ApproachMargin);
    if (v > static_cast<double>(maxLimit)) return Holds(note, PsCurve::MaxSpeed);
    if (s.SlowZoneDist != 0.0 && v > 10.0) return Holds(note, PsCurve::SlowZone);
    if (s.SpeedCap1 != 0 && v > BelowTarget(s.SpeedCap1)) return Holds(note, PsCurve::SpeedCap1);
    if (s.SpeedCap2 != 0 && v > BelowTarget(s.SpeedCap2)) return Holds(note, PsCurve::SpeedCap2);

    const double firstStageBelow = BelowTarget(cfg.Speedmeter);
    if (s.StopDistA != 0.0 && v > firstStageBelow &&
        StopNear(s, cfg, s.StopDistA, s.PsDecel, run5s))
        return Holds(note, PsCurve::StopA);
    if (s.StopDistB != 0.0 && v > firstStageBelow &&
        StopNear(s, cfg, s.StopDistB, s.PsDecel, run5s))
        return Holds(note, PsCurve::StopB);
    const double secondStageBelow = SecondStageFloor - ApproachMargin;
    if (s.StopDistA2 != 0.0 && v > secondStageBelow &&
        StopNear(s, cfg, s.StopDistA2, s.PsDecelA, run5s))
        return Holds(note, PsCurve::StopA2);
    if (s.StopDistB2 != 0.0 && v > secondStageBelow &&
        StopNear(s, cfg, s.StopDistB2, s.PsDecelB, run5s))
        return Holds(note, PsCurve::StopB2);

#pragma GCC unroll 8
    for (int i = 0; i < LimitSlotCount; ++i) {
        if (s.LimitDist[i] != 0.0 && v > BelowTarget(s.LimitSpeed[i]) && LimitNear(s, i, run5s))
            return Holds(note, PsCurve::Limit, i);
    }
    return false;
}

bool PatternPresent(const PluginState& s) {
    if (s.StopDistA != 0.0 || s.StopDistA2 != 0.0 || s.StopDistB != 0.0 || s.StopDistB2 != 0.0 ||
        s.SlowZoneDist != 0.0 || s.SpeedCap1 != 0 || s.SpeedCap2 != 0) {
        return true;
    }
    for (int i = 0; i < LimitSlotCount; ++i) {
        if (s.LimitDist[i] != 0.0) return true;
    }
    return false;
}

// ---- Indications: each sound starts on an edge of its flag ----

void UpdateApproach(PluginState& s, bool holds) {
    if (holds) {
        s.PsApproachSound = s.PsApproach ? SoundContinue : SoundPlayOnce;
    } else {
        s.PsApproachSound = s.PsApproach ? SoundPlayOnce : SoundContinue;
    }
    s.PsApproach = holds ? 1 : 0;
}

// Latches only; nothing here releases the brake.
void LatchOnOverspeed(PluginState& s, double permitted) {
    if (!s.PsActive || !(s.Speed > permitted)) return;
    s.PsBrakeSound = s.PsBrake ? SoundContinue : SoundPlayOnce;
    s.PsBrake = 1;
}

void UpdatePatternPresence(PluginState& s, bool present) {
    if (present) {
        s.PsPatternSound = s.PsPattern ? SoundContinue : SoundPlayOnce;
        s.PsPattern = 1;
    } else {
        s.PsClearSound = s.PsPattern ? SoundPlayOnce : SoundContinue;
        s.PsPattern = 0;
    }
}

}  // namespace

double StopPatternSpeed(const PluginState& s, const Settings& cfg, double distance, int32_t floor,
                        double deceleration) {
    if (!s.PsActive) return floor;
    return ActiveStopCurve(cfg, distance, floor, deceleration);
}

double LimitPatternSpeed(const PluginState& s, double distance, int32_t target) {
    if (!s.PsActive) return 0.0;
    if (distance > 0.0) return LimitCurveAhead(s.PsDecel, distance, target);
    if (distance < 0.0) return target;
    return 0.0;
}

void EvaluatePsPatterns(PluginState& s, const Settings& cfg, double distance) {
    s.PsDecelA = DecelForGradient(s.PsDecel, s.GradientA);
    s.PsDecelB = DecelForGradient(s.PsDecel, s.GradientB);
    MoveCounters(s, distance);

    NoNote quiet;
    const double permitted = PermittedSpeed(s, cfg, quiet);
    s.PatternSpeed = permitted;

    UpdateApproach(s, ApproachHolds(s, cfg, quiet));
    LatchOnOverspeed(s, permitted);
    UpdatePatternPresence(s, PatternPresent(s));

    // The bar never shows more than the maximum speed, lift or not.
    if (permitted > s.MaxSpeed) s.PatternSpeed = s.MaxSpeed;
}

PsExplanation ExplainPsPatterns(const PluginState& s, const Settings& cfg) {
    PsExplanation out;
    Note binding;
    out.permitted = PermittedSpeed(s, cfg, binding);
    out.binding = binding.ref;
    Note approach;
    approach.ref = PsCurveRef{};
    ApproachHolds(s, cfg, approach);
    out.approach = approach.ref;
    return out;
}

}  // namespace ats
