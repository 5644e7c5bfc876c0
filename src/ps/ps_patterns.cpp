// The per-frame Ps evaluation. Every expression keeps the order and the
// precision of the curve formulas: speeds in km/h, distances in metres,
// decelerations in km/h per second, and v² − t² = 7.2 · a · s for a speed v
// falling to t over s metres.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// ---- The limit slots, two at a time ----

// Two doubles in one register (SSE2 on x86): every lane of +, −, ×, ÷, of the
// comparisons and of the square root rounds and compares exactly as the
// scalar operation does, so two slots at a time give the same bits as one
// at a time, in half the instructions. A comparison gives a mask in a Pair:
// all bits set in the lanes where it holds, +0.0 in the others.
using Pair = double __attribute__((vector_size(16)));
using Bits = int64_t __attribute__((vector_size(16)));
using Quad = uint32_t __attribute__((vector_size(16)));  // wrapping int32 arithmetic
using SignedQuad = int32_t __attribute__((vector_size(16)));

constexpr int PairCount = LimitSlotCount / 2;

Pair Splat(double x) { return Pair{x, x}; }

Pair LoadPair(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void StorePair(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

#if defined(__SSE2__)
Pair Eq(Pair a, Pair b) { return _mm_cmpeq_pd(a, b); }
Pair Ne(Pair a, Pair b) { return _mm_cmpneq_pd(a, b); }  // holds for NaN, as != does
Pair Lt(Pair a, Pair b) { return _mm_cmplt_pd(a, b); }
Pair Gt(Pair a, Pair b) { return _mm_cmpgt_pd(a, b); }
Pair Ge(Pair a, Pair b) { return _mm_cmpge_pd(a, b); }
Pair And(Pair a, Pair b) { return _mm_and_pd(a, b); }
Pair Or(Pair a, Pair b) { return _mm_or_pd(a, b); }
// `a` in the lanes where `m` is set, `b` in the others.
Pair Select(Pair m, Pair a, Pair b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
bool Any(Pair m) { return _mm_movemask_pd(m) != 0; }
Pair Sqrt(Pair r) { return _mm_sqrt_pd(r); }
// The lower of `a` and `b` lane by lane, `b` where `a` is NaN.
Pair Min(Pair a, Pair b) { return _mm_min_pd(a, b); }
// `a` where it is above `b`, else `b` (also where `a` is NaN).
Pair Max(Pair a, Pair b) { return _mm_max_pd(a, b); }
#else
Pair AsPair(Bits b) { return reinterpret_cast<Pair>(b); }
Bits AsBits(Pair p) { return reinterpret_cast<Bits>(p); }
Pair Eq(Pair a, Pair b) { return AsPair(a == b); }
Pair Ne(Pair a, Pair b) { return AsPair(a != b); }
Pair Lt(Pair a, Pair b) { return AsPair(a < b); }
Pair Gt(Pair a, Pair b) { return AsPair(a > b); }
Pair Ge(Pair a, Pair b) { return AsPair(a >= b); }
Pair And(Pair a, Pair b) { return AsPair(AsBits(a) & AsBits(b)); }
Pair Or(Pair a, Pair b) { return AsPair(AsBits(a) | AsBits(b)); }
Pair Select(Pair m, Pair a, Pair b) {
    return AsPair((AsBits(m) & AsBits(a)) | (~AsBits(m) & AsBits(b)));
}
bool Any(Pair m) { return (AsBits(m)[0] | AsBits(m)[1]) != 0; }
Pair Sqrt(Pair r) { return Pair{std::sqrt(r[0]), std::sqrt(r[1])}; }
Pair Min(Pair a, Pair b) { return Select(Lt(a, b), a, b); }
Pair Max(Pair a, Pair b) { return Select(Gt(a, b), a, b); }
#endif

// The stop counters of one set, first stage in lane 0 and second stage in
// lane 1: the two members lie side by side in the state.
static_assert(offsetof(PluginState, StopDistA2) == offsetof(PluginState, StopDistA) + 8);
static_assert(offsetof(PluginState, StopDistB2) == offsetof(PluginState, StopDistB) + 8);
static_assert(offsetof(PluginState, PsDecelB) == offsetof(PluginState, PsDecelA) + 8);
static_assert(offsetof(PluginState, Window55) == offsetof(PluginState, CodeWindow) + 8);
static_assert(offsetof(PluginState, Window50) == offsetof(PluginState, Window12) + 8);

// Two double members side by side in the state, the first at `offset`.
Pair StatePair(const PluginState& s, std::size_t offset) {
    Pair v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&s) + offset, sizeof v);
    return v;
}

void StoreStatePair(PluginState& s, std::size_t offset, Pair v) {
    std::memcpy(reinterpret_cast<unsigned char*>(&s) + offset, &v, sizeof v);
}

Pair StopSet(const PluginState& s, std::size_t offset) { return StatePair(s, offset); }
Pair StopSetA(const PluginState& s) { return StopSet(s, offsetof(PluginState, StopDistA)); }
Pair StopSetB(const PluginState& s) { return StopSet(s, offsetof(PluginState, StopDistB)); }

// Four int32 values as two pairs of doubles.
void ToPairs(Quad q, Pair& low, Pair& high) {
#if defined(__SSE2__)
    const __m128i i = reinterpret_cast<__m128i>(q);
    low = _mm_cvtepi32_pd(i);
    high = _mm_cvtepi32_pd(_mm_unpackhi_epi64(i, i));
#else
    const SignedQuad i = reinterpret_cast<SignedQuad>(q);
    low = Pair{static_cast<double>(i[0]), static_cast<double>(i[1])};
    high = Pair{static_cast<double>(i[2]), static_cast<double>(i[3])};
#endif
}

Quad LoadQuad(const int32_t* p) {
    Quad v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The limit speeds as doubles, with target² and target − 5 formed in
// wrapping int32 first, slot i in lane i % 2 of pair i / 2.
struct LimitTargets {
    Pair speed[PairCount];
    Pair squared[PairCount];
    Pair belowMargin[PairCount];
};

LimitTargets TargetsOf(const PluginState& s) {
    LimitTargets t;
    for (int q = 0; q < 2; ++q) {
        const Quad v = LoadQuad(&s.LimitSpeed[4 * q]);
        ToPairs(v, t.speed[2 * q], t.speed[2 * q + 1]);
        ToPairs(v * v, t.squared[2 * q], t.squared[2 * q + 1]);
        ToPairs(v - static_cast<uint32_t>(ApproachMargin), t.belowMargin[2 * q],
                t.belowMargin[2 * q + 1]);
    }
    return t;
}

// PsDecel reduced for GradientA (lane 0) and GradientB (lane 1): per mille →
// m/s² → km/h per s.
Pair DecelsForGradients(const PluginState& s) {
    const Pair magnitude = Pair{static_cast<double>(GradientMagnitude(s.GradientA)),
                                static_cast<double>(GradientMagnitude(s.GradientB))};
    return Splat(s.PsDecel) -
           ((((magnitude * Splat(9.8)) / Splat(1000.0)) * Splat(3600.0)) / Splat(1000.0));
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

// Moves every counter by `d`; true when a limit slot is in use (non-zero)
// afterwards.
bool MoveCounters(PluginState& s, double d) {
    MoveWhileNonZero(s.StopDistA, d);
    MoveWhileNonZero(s.StopDistB, d);
    MoveWhilePositive(s.StopDistA2, d);
    MoveWhilePositive(s.StopDistB2, d);
    MoveWhilePositive(s.SlowZoneDist, d);
    // Limit slots, two at a time: slots 0 and 1 move while non-zero and
    // above FreedLimitBelow and are freed (0) otherwise; the others move
    // while non-zero.
    const Pair zero = Splat(0.0);
    const Pair step = Splat(d);
    const Pair first = LoadPair(&s.LimitDist[0]);
    Pair moved = And(And(Ne(first, zero), Gt(first, Splat(FreedLimitBelow))), first - step);
    StorePair(&s.LimitDist[0], moved);
    Pair used = Ne(moved, zero);
#pragma GCC unroll 4
    for (int j = 1; j < PairCount; ++j) {
        const Pair c = LoadPair(&s.LimitDist[2 * j]);
        moved = Select(Ne(c, zero), c - step, c);
        StorePair(&s.LimitDist[2 * j], moved);
        used = Or(used, Ne(moved, zero));
    }
    // CodeWindow always moves; the pair windows move while positive and
    // read 0 otherwise.
    const Pair lane0 = reinterpret_cast<Pair>(Bits{-1, 0});
    const Pair windows = StatePair(s, offsetof(PluginState, CodeWindow));
    StoreStatePair(s, offsetof(PluginState, CodeWindow),
                   And(Or(Gt(windows, zero), lane0), windows - step));
    const Pair pairWindows = StatePair(s, offsetof(PluginState, Window12));
    StoreStatePair(s, offsetof(PluginState, Window12),
                   And(Gt(pairWindows, zero), pairWindows - step));
    return Any(used);
}

// ---- Permitted speed ----

// PPrimary × OtherSystemFlag × 1000, left to right in wrapping int32.
int32_t OtherSystemLiftOf(const PluginState& s, const Settings& cfg) {
    return WrapMul(WrapMul(cfg.PPrimary, s.OtherSystemFlag), OtherSystemLift);
}

void LowerTo(double& p, double v) {
    if (p > v) p = v;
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

// The two stop curves of one set with PsActive set, as ActiveStopCurve
// gives them, and NoCurve for an absent counter; never NaN.
Pair StopCurves(Pair distance, Pair floor, Pair decel, Pair margin) {
    const Pair zero = Splat(0.0);
    const Pair none = Splat(NoCurve);
    const Pair e = distance - margin;
    const Pair r = (decel * Splat(CurveFactor)) * e;
    const Pair curve = Select(Ge(r, zero), Max(Sqrt(r), floor), none);
    return Select(Ne(distance, zero), Select(Gt(e, zero), curve, floor), none);
}

// The lowest of the active limit curves (LimitPatternSpeed), NoCurve when
// every slot is free. A free slot (distance exactly 0) takes no part; a NaN
// distance is not free and gives 0, as LimitPatternSpeed does. No curve is
// NaN and every zero is +0.0, so the lowest of the eight lowers the permitted
// speed exactly as the eight one after the other would.
double LowestLimitCurve(const PluginState& s, const LimitTargets& t) {
    const Pair k = Splat(s.PsDecel * CurveFactor);
    const Pair zero = Splat(0.0);
    const Pair noPart = Splat(std::numeric_limits<double>::quiet_NaN());
    Pair lowest = Splat(NoCurve);
#pragma GCC unroll 4
    for (int j = 0; j < PairCount; ++j) {
        const Pair distance = LoadPair(&s.LimitDist[2 * j]);
        // NaN where the argument is negative or NaN: such a curve has no
        // value, and Min passes over a NaN, as over a free slot's.
        const Pair ahead = Sqrt(k * distance + t.squared[j]);
        // Ahead, past the point, free, or NaN (no lane set: 0).
        const Pair v = Or(Or(And(Gt(distance, zero), ahead), And(Lt(distance, zero), t.speed[j])),
                          And(Eq(distance, zero), noPart));
        lowest = Min(v, lowest);
    }
    return lowest[0] < lowest[1] ? lowest[0] : lowest[1];
}

// A curve takes part only while its counter is non-zero; the curve of an
// absent counter is not computed at all. While the function is not active a
// stop curve gives its floor and a limit curve 0.
double PermittedSpeed(const PluginState& s, const Settings& cfg, const LimitTargets* limits) {
    double p = static_cast<double>(WrapAdd(s.MaxSpeed, OtherSystemLiftOf(s, cfg)));
    const bool active = s.PsActive != 0;

    if (active) {
        // Set A and set B side by side: lane 0 the first stage, lane 1 the
        // second. The first-stage curves of both sets give the same zero
        // (−0.0 alone from a −0.0 deceleration below a negative floor) and
        // the second-stage ones none, so the lower of each stage lowers the
        // permitted speed exactly as the four one after the other would.
        const Pair floor = Pair{static_cast<double>(cfg.Speedmeter), SecondStageFloor};
        const Pair margin = Splat(cfg.Margin);
        const Pair lowest =
            Min(StopCurves(StopSetA(s), floor, Pair{s.PsDecel, s.PsDecelA}, margin),
                StopCurves(StopSetB(s), floor, Pair{s.PsDecel, s.PsDecelB}, margin));
        LowerTo(p, lowest[0]);
        LowerTo(p, lowest[1]);
    } else {
        if (s.StopDistA != 0.0) LowerTo(p, cfg.Speedmeter);
        if (s.StopDistA2 != 0.0) LowerTo(p, SecondStageFloor);
        if (s.StopDistB != 0.0) LowerTo(p, cfg.Speedmeter);
        if (s.StopDistB2 != 0.0) LowerTo(p, SecondStageFloor);
    }

    if (s.SlowZoneDist != 0.0) LowerTo(p, SlowZoneCap);

    if (limits) LowerTo(p, active ? LowestLimitCurve(s, *limits) : 0.0);

    if (s.SpeedCap1 != 0 && p > s.SpeedCap1) p = s.SpeedCap1;
    if (s.SpeedCap2 != 0 && p > s.SpeedCap2) p = s.SpeedCap2;
    return p;
}

// ---- Approach ----

// Target speed less the approach margin, subtracted in wrapping int32.
double BelowTarget(int32_t target) { return static_cast<double>(WrapSub(target, ApproachMargin)); }

// The approach rows of the two stop counters of one set: a counter is near
// when it is non-zero, the speed is above the stage's floor less the margin,
// and the braking distance, (v² / 7.2) / deceleration, plus the margin
// reaches beyond the point 5 s ahead.
Pair StopRowsHold(Pair distance, Pair decel, Pair below, Pair braking, Pair margin, double v,
                  double run5s) {
    return And(And(Ne(distance, Splat(0.0)), Gt(Splat(v), below)),
               Gt(braking / decel + margin, distance - Splat(run5s)));
}

// The approach rows of the eight limit slots, two at a time and without
// stopping at the first that holds (the rows only read, so their order does
// not change the answer): a slot is near when its distance is non-zero, the
// speed is above its target less the margin, and the braking distance down
// to the target, ((v² − t²) / 7.2) / PsDecel, reaches beyond the point 5 s
// ahead.
bool LimitRowsHold(const PluginState& s, const LimitTargets& t, double run5s) {
    const Pair v = Splat(s.Speed);
    const Pair vv = Splat(s.Speed * s.Speed);
    const Pair decel = Splat(s.PsDecel);
    const Pair run = Splat(run5s);
    Pair holds = Splat(0.0);
#pragma GCC unroll 4
    for (int j = 0; j < PairCount; ++j) {
        const Pair distance = LoadPair(&s.LimitDist[2 * j]);
        const Pair near = Gt(((vv - t.squared[j]) / Splat(CurveFactor)) / decel, distance - run);
        holds = Or(holds, And(And(Ne(distance, Splat(0.0)), Gt(v, t.belowMargin[j])), near));
    }
    return Any(holds);
}

bool ApproachHolds(const PluginState& s, const Settings& cfg, const LimitTargets* limits) {
    if (!s.PsActive) return false;
    const double v = s.Speed;
    const double run5s = (v * 50.0) / 36.0;

    const int32_t maxLimit =
        WrapSub(WrapAdd(OtherSystemLiftOf(s, cfg), cfg.PsMaxspeed), ApproachMargin);
    if (v > static_cast<double>(maxLimit)) return true;
    if (s.SlowZoneDist != 0.0 && v > 10.0) return true;
    if (s.SpeedCap1 != 0 && v > BelowTarget(s.SpeedCap1)) return true;
    if (s.SpeedCap2 != 0 && v > BelowTarget(s.SpeedCap2)) return true;

    // The stop rows, set A and set B side by side (lane 0 the first stage,
    // lane 1 the second), and the limit rows: all of them, as they only read.
    const Pair below = Pair{BelowTarget(cfg.Speedmeter), SecondStageFloor - ApproachMargin};
    const Pair braking = Splat((v * v) / CurveFactor);
    const Pair margin = Splat(cfg.Margin);
    const Pair holds = Or(
        StopRowsHold(StopSetA(s), Pair{s.PsDecel, s.PsDecelA}, below, braking, margin, v, run5s),
        StopRowsHold(StopSetB(s), Pair{s.PsDecel, s.PsDecelB}, below, braking, margin, v, run5s));
    return Any(holds) || (limits && LimitRowsHold(s, *limits, run5s));
}

bool PatternPresent(const PluginState& s, bool limits) {
    return s.StopDistA != 0.0 || s.StopDistA2 != 0.0 || s.StopDistB != 0.0 || s.StopDistB2 != 0.0 ||
           s.SlowZoneDist != 0.0 || s.SpeedCap1 != 0 || s.SpeedCap2 != 0 || limits;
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

// ---- The evaluation told curve by curve, for the diagnostics log ----
//
// The permitted speed and the approach rows as the curve formulas read, one
// curve after the other, noting which curve or cap sets the permitted speed
// and which approach row holds first. The frame's evaluation above computes
// the same values in pairs; the log's explanation needs the order.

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
double NotedPermittedSpeed(const PluginState& s, const Settings& cfg, N& note) {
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
bool NotedApproachHolds(const PluginState& s, const Settings& cfg, N& note) {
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
    StoreStatePair(s, offsetof(PluginState, PsDecelA), DecelsForGradients(s));
    // The limit slots' targets, only while a slot is in use.
    LimitTargets targets;
    const LimitTargets* limits = nullptr;
    if (MoveCounters(s, distance)) {
        targets = TargetsOf(s);
        limits = &targets;
    }

    const double permitted = PermittedSpeed(s, cfg, limits);
    s.PatternSpeed = permitted;

    UpdateApproach(s, ApproachHolds(s, cfg, limits));
    LatchOnOverspeed(s, permitted);
    UpdatePatternPresence(s, PatternPresent(s, limits != nullptr));

    // The bar never shows more than the maximum speed, lift or not.
    if (permitted > s.MaxSpeed) s.PatternSpeed = s.MaxSpeed;
}

PsExplanation ExplainPsPatterns(const PluginState& s, const Settings& cfg) {
    PsExplanation out;
    Note binding;
    out.permitted = NotedPermittedSpeed(s, cfg, binding);
    out.binding = binding.ref;
    Note approach;
    approach.ref = PsCurveRef{};
    NotedApproachHolds(s, cfg, approach);
    out.approach = approach.ref;
    return out;
}

}  // namespace ats
