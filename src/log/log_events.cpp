// The diagnostics log's events between and inside frames: each handler runs
// unchanged, then the differences between the state before and after it
// are put into words.
#include "log/log_events.h"

#include <cmath>

#include "abi/cab_layout.h"
#include "ps/ps.h"
#include "sn/sn.h"
#include "sn/sn_alarm_clock.h"
#include "state/reset_key.h"

namespace ats {

namespace {

// A line stamped with the latest frame's clock and speed.
DiagLog& Line(DiagLog& log, const PluginState& s) {
    // Until LogFrame has set memory.framed, NoClock makes Begin print a dashed placeholder in
    // place of the clock and speed. So the lines of the load and of the calls before the first
    // frame carry no stamp, while the first frame's own lines already do.
    return log.Begin(log.memory.framed ? s.LastTime : DiagLog::NoClock, s.Speed);
}

// ---- Beacons ----

const char* CodeName(int32_t code) {
    // Names the code held in the code window. Any code other than 90, 95 and 108 prints as "none".
    switch (code) {
        case 90:
            return "90 (speed-limit codes follow)";
        case 95:
            return "95 (stop beacons act on set B)";
        case 108:
            return "108 (second-stage stop, gradients and speed caps)";
        default:
            return "none";
    }
}

// Stamps the beacon with LastTime, the clock of the latest frame, not a time of its own. Callers
// pass the state from before the handler, whose LastTime is the same.
BeaconMark Mark(const PluginState& s, const BeaconData& beacon) {
    return BeaconMark{true, s.LastTime, beacon.Type, beacon.Signal, beacon.Parameter};
}

// ", loaded by the type 70 beacon (signal 0, parameter 95) at 10:01:44.200"
void NameBeacon(DiagLog& log, const char* what, const BeaconMark& m) {
    // A mark that no logged beacon has set keeps known false and adds nothing. The sentence then
    // ends without naming a beacon.
    if (!m.known) return;
    log.Text(", ").Text(what).Text(" the type ").Int(m.type).Text(" beacon (signal ");
    log.Int(m.signal).Text(", parameter ").Int(m.parameter).Text(") at ").Clock(m.clock);
}

// Separates the effects of one beacon.
struct Effects {
    DiagLog& log;
    bool any = false;
    // The first effect of a line is introduced with ": " and the later ones with "; ". `any` also
    // tells LogBeacon whether anything was said so far.
    DiagLog& Next() {
        log.Text(any ? "; " : ": ");
        any = true;
        return log;
    }
};

void StopPatternChange(Effects& e, const char* name, double before, double after,
                       const char* floorName, int32_t floor, BeaconMark& mark,
                       const BeaconMark& now) {
    // Any exact change counts, including a clear. The mark is overwritten so that NameCurve can
    // later name this beacon if the pattern causes a brake or a warning.
    if (before == after) return;
    mark = now;
    // A distance of 0.0 after the beacon means the pattern was removed, not that the stop point
    // was reached.
    if (after == 0.0) {
        e.Next().Text("Ps ").Text(name).Text(" cleared");
    } else {
        e.Next().Text("Ps ").Text(name).Text(" loaded: stop point ").Fixed(after, 1);
        e.log.Text(" m ahead, braking curve down to ").Text(floorName).Int(floor).Text(" km/h");
    }
}

void PsBeaconEffects(Effects& e, const PluginState& b, const PluginState& a, const Settings& cfg,
                     const BeaconData& beacon) {
    DiagLog& log = e.log;
    const BeaconMark now = Mark(b, beacon);
    BeaconMark* stop = log.memory.stop;
    // The window is reported only when it is freshly at full length, or at full length with a new
    // code. A beacon that repeats the same code into a window that is already full writes nothing.
    if (a.CodeWindow == PsWindowLength &&
        (b.CodeWindow != PsWindowLength || b.WindowCode != a.WindowCode)) {
        e.Next().Text("Ps code window opened for ").Fixed(PsWindowLength, 0).Text(" m, code ");
        log.Text(CodeName(a.WindowCode));
    }
    // First-stage patterns brake down to cfg.Speedmeter. Second-stage patterns brake down to a
    // fixed 10 km/h, as NameCurve also states.
    const int32_t floor = cfg.Speedmeter;
    // The mark slots 0 to 3 follow the order A, A2, B, B2. NameCurve reads them with the same
    // indexes.
    StopPatternChange(e, "stop pattern of set A (first stage)", b.StopDistA, a.StopDistA,
                      "Speedmeter ", floor, stop[0], now);
    StopPatternChange(e, "stop pattern of set A (second stage)", b.StopDistA2, a.StopDistA2, "", 10,
                      stop[1], now);
    StopPatternChange(e, "stop pattern of set B (first stage)", b.StopDistB, a.StopDistB,
                      "Speedmeter ", floor, stop[2], now);
    StopPatternChange(e, "stop pattern of set B (second stage)", b.StopDistB2, a.StopDistB2, "", 10,
                      stop[3], now);
    // Only a slow zone that is set to a non-zero length is reported. A slow zone that ends or is
    // cleared writes nothing here.
    if (b.SlowZoneDist != a.SlowZoneDist && a.SlowZoneDist != 0.0) {
        e.Next().Text("Ps slow zone: 15 km/h for the next ").Fixed(a.SlowZoneDist, 0).Text(" m");
    }
    for (int i = 0; i < LimitSlotCount; ++i) {
        // A slot counts as changed when either its distance or its speed differs. Its mark is
        // updated in both cases, cancel included.
        if (b.LimitDist[i] == a.LimitDist[i] && b.LimitSpeed[i] == a.LimitSpeed[i]) continue;
        log.memory.limit[i] = now;
        if (a.LimitDist[i] == 0.0) {
            e.Next().Text("Ps speed limit in slot ").Int(i).Text(" cancelled (was ");
            log.Int(b.LimitSpeed[i]).Text(" km/h)");
        } else {
            e.Next().Text("Ps speed limit loaded in slot ").Int(i).Text(": ").Int(a.LimitSpeed[i]);
            log.Text(" km/h from ").Fixed(a.LimitDist[i], 1).Text(" m ahead");
            // For type 70 the speed comes from the distance since the code beacon. That distance
            // is taken from the state before the beacon.
            if (beacon.Type == 70) {
                log.Text(" (the speed coded by the beacon's distance of ");
                log.Fixed(CodeDistance(b), 1).Text(" m from the code beacon)");
            }
        }
    }
    // For each of these values, 0 afterwards reads as "removed". Any other new value is printed as
    // it is.
    const struct {
        const char* name;
        int32_t before, after;
    } values[] = {
        {"Ps speed cap 1", b.SpeedCap1, a.SpeedCap1},
        {"Ps speed cap 2", b.SpeedCap2, a.SpeedCap2},
        {"Ps maximum speed", b.MaxSpeed, a.MaxSpeed},
        {"gradient of set A (per mille)", b.GradientA, a.GradientA},
        {"gradient of set B (per mille)", b.GradientB, a.GradientB},
    };
    for (const auto& v : values) {
        if (v.before == v.after) continue;
        e.Next().Text(v.name).Text(v.after == 0 ? " removed" : " now ");
        if (v.after != 0) log.Int(v.after);
    }
    if (a.PsFault != b.PsFault) {
        e.Next().Text(a.PsFault ? "Ps fault raised: Ps stops supervising after the next frame"
                                : "Ps fault cleared");
    }
    const struct {
        const char* name;
        double before, after;
    } windows[] = {{"12", b.Window12, a.Window12},
                   {"50", b.Window50, a.Window50},
                   {"55", b.Window55, a.Window55}};
    // Only the opening of a pair window is logged, meaning its length set to full when it was not
    // full before. Closing is silent.
    for (const auto& w : windows) {
        if (w.after == PsWindowLength && w.before != PsWindowLength) {
            e.Next().Text("Ps pair window of type ").Text(w.name).Text(" opened for ");
            log.Fixed(PsWindowLength, 0).Text(" m");
        }
    }
}

// Why no Ps rule acted: the code window as the beacon found it.
void PsIdleReason(Effects& e, const PluginState& b) {
    // Runs only when PsBeaconEffects said nothing. A WindowCode of 0 means no code beacon has been
    // seen since Ps was reset.
    DiagLog& log = e.log;
    if (b.WindowCode == 0) {
        e.Next().Text("no Ps rule acted (no code beacon since Ps was reset)");
        return;
    }
    e.Next().Text("no Ps rule acted (code window ");
    log.Text(CodeWindowOpen(b) ? "open" : "closed").Text(", last code ").Int(b.WindowCode);
    log.Text(", ").Fixed(CodeDistance(b), 1).Text(" m since the code beacon)");
}

void SnBeaconEffects(Effects& e, DiagLog& log, const PluginState& b, const PluginState& a,
                     const BeaconData& beacon, const char* heldBack) {
    const int32_t now = b.LastTime;
    // A change in any of the three alarm fields counts as a raised alarm. It is judged against the
    // clock of the latest frame.
    const bool alarm = a.SnAlarmStart != b.SnAlarmStart || a.SnAlarmEarly != b.SnAlarmEarly ||
                       a.SnAlarmDue != b.SnAlarmDue;
    if (alarm) {
        const bool immediate = SnAlarmImmediate(a, now);
        if (immediate) {
            e.Next().Text(
                "Sn immediate alarm: the bell rings and the emergency brake latches at "
                "the next frame");
        } else {
            e.Next().Text(
                "Sn alarm started: the bell rings; within 5 s put the brake handle at "
                "notch ");
            log.Int(a.ConfirmNotch).Text(" or more and press the confirm key (key 0)");
        }
        // Kept so that SnBrakeCause can later name the beacon behind a latched Sn brake. It also
        // records whether that alarm was immediate or only unconfirmed.
        log.memory.alarm = Mark(b, beacon);
        log.memory.alarmImmediate = immediate;
    }
    const struct {
        const char* name;
        int32_t before, after;
    } timers[] = {{"12", b.SnTimer12, a.SnTimer12},
                  {"50", b.SnTimer50, a.SnTimer50},
                  {"55", b.SnTimer55, a.SnTimer55}};
    // A timer that changes reads as a passed timed check. It reads as failed instead when the same
    // beacon also raised an alarm.
    for (const auto& t : timers) {
        if (t.before == t.after) continue;
        e.Next().Text("Sn timed check of type ").Text(t.name);
        log.Text(alarm ? " failed: passed too soon after the previous one"
                       : " passed; another within SnSpeedTimer ms alarms");
    }
    if (a.SnMark60 != b.SnMark60) e.Next().Text("Sn time mark set for a type 61 beacon");
    if (a.SnDeadline65 != b.SnDeadline65) {
        e.Next().Text("Sn window for types 0 and 1 open for ").Int(beacon.Parameter).Text(" ms");
    }
    // SnBeaconHeldBack gives a reason when the Sn side held the beacon back. When there is none,
    // it returns null and nothing is added.
    if (heldBack != nullptr) e.Next().Text("Sn: ").Text(heldBack);
}

// ---- Frames ----

// The lamps and sounds a driver notices, by the cab layout's names; the
// chime's two tone slots and the bars are left out.
bool Noticed(const CabOutput& slot) {
    // Bars and the chime's two tone sound slots never produce a line. Every other cab output does.
    return slot.kind != OutputKind::Bar &&
           !(!slot.panel &&
             (slot.slot == SoundSlot::SnChimeLowTone || slot.slot == SoundSlot::SnChimeHighTone));
}

void LampsAndSounds(DiagLog& log, const PluginState& b, const PluginState& a, const Settings& cfg,
                    const int32_t* panel, const int32_t* sound) {
    LogMemory& m = log.memory;
    for (const CabOutput& slot : CabOutputs) {
        // Outputs of disabled functions are skipped entirely, so their remembered value is never
        // updated.
        if (!Noticed(slot) || !FunctionEnabled(cfg, slot.function)) continue;
        // The remembered value lives in LogMemory. It is compared with the value this frame wrote,
        // so an edge is found across frames, not within one.
        int32_t& last = slot.panel ? m.panel[slot.slot] : m.sound[slot.slot];
        const int32_t now = slot.panel ? panel[slot.slot] : sound[slot.slot];
        bool comesOn;
        if (slot.panel) {
            // The alarm lamp blinks while the Sn brake holds: only its first
            // lighting counts.
            const bool blinking = slot.slot == PanelSlot::SnAlarmLamp && b.SnBrake && a.SnBrake;
            // A lamp comes on when it goes from 0 to non-zero. The Sn alarm lamp's blinking is
            // ignored while SnBrake is set both before and after the frame. That way only the
            // first lighting in the latched period logs.
            comesOn = !blinking && last == 0 && now != 0;
        } else {
            // A one-shot sound whose field is left alone keeps saying "play
            // once" frame after frame: only the change to it counts.
            const int32_t start = slot.kind == OutputKind::LoopingSound ? SoundLoop : SoundPlayOnce;
            comesOn = now == start && last != start;
        }
        // The value is stored before the comesOn check. The next frame therefore compares against
        // this frame even when no line was written.
        last = now;
        if (!comesOn) continue;
        Line(log, a).Text(slot.name).Text(slot.panel ? " on" : " plays");
        log.End();
    }
}

// Describes the curve that ExplainPsPatterns picked, using the state's current values. The beacon
// that loaded it is taken from the marks kept by PsBeaconEffects.
void NameCurve(DiagLog& log, const PluginState& s, const Settings& cfg, PsCurveRef ref) {
    const LogMemory& m = log.memory;
    switch (ref.curve) {
        case PsCurve::MaxSpeed:
            log.Text("the maximum speed of ").Int(s.MaxSpeed).Text(" km/h");
            // The OtherSystemFlag case only adds a note about the panel slot. It does not change
            // the printed MaxSpeed.
            if (s.OtherSystemFlag) {
                log.Text(" (lifted by 1000 km/h while panel ").Int(PanelSlot::OtherSystem);
                log.Text(" is set)");
            }
            break;
        case PsCurve::StopA:
        case PsCurve::StopB: {
            const double d = ref.curve == PsCurve::StopA ? s.StopDistA : s.StopDistB;
            log.Text("the stop pattern of set ").Text(ref.curve == PsCurve::StopA ? "A" : "B");
            log.Text(" (first stage): stop point ")
                .Fixed(d, 1)
                .Text(" m ahead, less the Margin of ");
            log.Int(cfg.Margin).Text(" m, braking at ").Fixed(s.PsDecel, 2);
            log.Text(" km/h/s down to Speedmeter ").Int(cfg.Speedmeter).Text(" km/h");
            NameBeacon(log, "loaded by", m.stop[ref.curve == PsCurve::StopA ? 0 : 2]);
            break;
        }
        case PsCurve::StopA2:
        case PsCurve::StopB2: {
            const bool a = ref.curve == PsCurve::StopA2;
            log.Text("the stop pattern of set ").Text(a ? "A" : "B");
            log.Text(" (second stage): stop point ").Fixed(a ? s.StopDistA2 : s.StopDistB2, 1);
            log.Text(" m ahead, less the Margin of ").Int(cfg.Margin).Text(" m, braking at ");
            log.Fixed(a ? s.PsDecelA : s.PsDecelB, 2).Text(" km/h/s (gradient ");
            log.Int(a ? s.GradientA : s.GradientB).Text(" per mille) down to 10 km/h");
            NameBeacon(log, "loaded by", m.stop[a ? 1 : 3]);
            break;
        }
        case PsCurve::SlowZone:
            log.Text("the slow zone of 15 km/h (").Fixed(s.SlowZoneDist, 1).Text(" m left)");
            break;
        case PsCurve::Limit: {
            const int i = ref.slot;
            log.Text("the speed limit in slot ").Int(i).Text(": ").Int(s.LimitSpeed[i]);
            // A positive distance lies ahead. Zero or less means the point has been passed, and
            // the negation prints it as a positive distance, so -12.5 shows as "passed 12.5 m
            // ago".
            if (s.LimitDist[i] > 0.0) {
                log.Text(" km/h from ").Fixed(s.LimitDist[i], 1).Text(" m ahead, braking at ");
                log.Fixed(s.PsDecel, 2).Text(" km/h/s");
            } else {
                log.Text(" km/h, its point passed ").Fixed(-s.LimitDist[i], 1).Text(" m ago");
            }
            NameBeacon(log, "loaded by", m.limit[i]);
            break;
        }
        case PsCurve::SpeedCap1:
            log.Text("speed cap 1 of ").Int(s.SpeedCap1).Text(" km/h");
            break;
        case PsCurve::SpeedCap2:
            log.Text("speed cap 2 of ").Int(s.SpeedCap2).Text(" km/h");
            break;
        case PsCurve::None:
            log.Text("no curve");
            break;
    }
}

void ReleaseHint(DiagLog& log, const PluginState& s) {
    log.Text("; it holds until the train stands, the brake handle is in emergency (notch ");
    log.Int(s.EmergencyNotch).Text(") and the reset key (key 3) is pressed");
}

void PsBrakeCause(DiagLog& log, const PluginState& a, const Settings& cfg, const VehicleState& vs) {
    Line(log, a);
    // The reverse-running interlock is tested first. When it applies, no pattern is explained.
    if (RunsAgainstReverser(a, vs.TrainSpeed)) {
        log.Text("Ps brake latched by the reverse-running interlock: the train runs at ");
        log.Fixed(vs.TrainSpeed, 1).Text(" km/h against reverser ").Int(a.Reverser);
        log.Text(" (more than ").Fixed(ReverseRunningLimit, 0).Text(" km/h the wrong way)");
    } else {
        // The evaluation ran with the function active, or it could not brake.
        PluginState active = a;
        active.PsActive = 1;
        // The binding curve and its permitted speed come from re-running the pattern explanation
        // on the state after the frame.
        const PsExplanation why = ExplainPsPatterns(active, cfg);
        log.Text("Ps brake latched: ").Fixed(a.Speed, 2).Text(" km/h is above the permitted ");
        log.Fixed(why.permitted, 2).Text(" km/h of ");
        NameCurve(log, a, cfg, why.binding);
    }
    log.Text("; the emergency brake acts from the next frame");
    ReleaseHint(log, a);
    log.End();
}

void PsApproachCause(DiagLog& log, const PluginState& a, const Settings& cfg) {
    // Uses the approach curve of the explanation, which can differ from the binding one. The
    // MaxSpeed case gets its own wording.
    const PsExplanation why = ExplainPsPatterns(a, cfg);
    Line(log, a).Text("Ps approach warning: ").Fixed(a.Speed, 1);
    log.Text(" km/h, permitted now ").Fixed(why.permitted, 1).Text(" km/h; ");
    if (why.approach.curve == PsCurve::MaxSpeed) {
        log.Text("within 5 km/h of PsMaxspeed ").Int(cfg.PsMaxspeed).Text(" km/h");
    } else {
        log.Text("at this speed the train needs braking within 5 s for ");
        NameCurve(log, a, cfg, why.approach);
    }
    log.End();
}

void SnBrakeCause(DiagLog& log, const PluginState& b, const PluginState& a) {
    const LogMemory& m = log.memory;
    Line(log, a).Text("Sn brake latched: ");
    // The causes are checked in order: EB tripped in the state before the frame, then a remembered
    // immediate alarm, then a remembered alarm that was not confirmed. If none of these applies, a
    // generic unconfirmed alarm is reported.
    if (b.EbTripped) {
        log.Text("the EB vigilance device tripped (no driver action for 65 s above 10 km/h)");
    } else if (m.alarm.known && m.alarmImmediate) {
        log.Text("immediate alarm");
        NameBeacon(log, "raised by", m.alarm);
    } else if (m.alarm.known) {
        log.Text("the alarm");
        NameBeacon(log, "raised by", m.alarm);
        log.Text(", was not confirmed within 5 s (brake handle at notch ").Int(a.ConfirmNotch);
        log.Text(" or more, then the confirm key)");
    } else {
        log.Text("an alarm was not confirmed within 5 s");
    }
    log.Text("; the emergency brake acts from the next frame");
    ReleaseHint(log, a);
    log.End();
}

// "slot 6 = 1, slot 53 = 0": the two panel inputs that shut Ps and Sn down.
DiagLog& ShutDownSlots(DiagLog& log, const int32_t* panel) {
    // Prints the two shut-down inputs as the host's panel array holds them after the frame.
    log.Text("slot ").Int(PanelSlot::ShutDown).Text(" = ").Int(panel[PanelSlot::ShutDown]);
    log.Text(", slot ").Int(PanelSlot::ShutDownAny).Text(" = ");
    return log.Int(panel[PanelSlot::ShutDownAny]);
}

void PowerChanges(DiagLog& log, const PluginState& b, const PluginState& a, const int32_t* panel) {
    // A change of power wins over a change of service. The active and fault lines are written only
    // while Ps stays powered through the frame.
    if (!b.PsPowered && a.PsPowered) {
        Line(log, a).Text("Ps powered up: supervising, pattern data cleared").End();
    } else if (b.PsPowered && !a.PsPowered) {
        Line(log, a).Text("Ps shut down by the panel (");
        ShutDownSlots(log, panel).Text("): pattern data cleared").End();
    } else if (a.PsPowered && b.PsActive != a.PsActive) {
        Line(log, a)
            .Text(a.PsActive ? "Ps back in service: the fault has cleared"
                             : "Ps out of service (fault): no Ps supervision")
            .End();
    }
    if (!b.SnPowered && a.SnPowered) {
        Line(log, a).Text("Sn powered up: the bell rings for the 1 s self-test").End();
    } else if (b.SnPowered && !a.SnPowered) {
        Line(log, a).Text("Sn shut down by the panel (");
        ShutDownSlots(log, panel).Text(")").End();
    }
    // Only EB arming is reported. EB losing power writes no line.
    if (!b.EbPowered && a.EbPowered) Line(log, a).Text("EB armed").End();
}

void Interventions(DiagLog& log, const PluginState& b, const PluginState& a, const Settings& cfg,
                   const VehicleState& vs) {
    // Brakes come before releases, approach, limits and EB. This order is the order in which the
    // lines of a frame appear.
    if (!b.PsBrake && a.PsBrake) PsBrakeCause(log, a, cfg, vs);
    if (!b.SnBrake && a.SnBrake) SnBrakeCause(log, b, a);
    // Inside a frame only a power-up or a shut-down releases a brake.
    if (b.PsBrake && !a.PsBrake) {
        Line(log, a)
            .Text(a.PsPowered ? "Ps brake released: Ps powered up"
                              : "Ps brake released: Ps shut down by the panel")
            .End();
    }
    if (b.SnBrake && !a.SnBrake)
        Line(log, a).Text("Sn brake released: Sn shut down by the panel").End();
    if (!b.PsApproach && a.PsApproach) PsApproachCause(log, a, cfg);
    if (b.PsApproach && !a.PsApproach) Line(log, a).Text("Ps approach warning over").End();
    // Limits that run out: slots 0 and 1 are freed 50 m past their point.
    for (int i = 0; i < LimitSlotCount; ++i) {
        // Slots cleared because Ps powered up or shut down are not reported as run-out limits.
        if (b.LimitDist[i] != 0.0 && a.LimitDist[i] == 0.0 && a.PsPowered == b.PsPowered) {
            Line(log, a).Text("Ps speed limit in slot ").Int(i).Text(" (").Int(b.LimitSpeed[i]);
            log.Text(" km/h) ended, 50 m past its point").End();
        }
    }
    if (b.PsPattern && !a.PsPattern) {
        Line(log, a).Text("Ps: no pattern left (no stop pattern, speed limit or cap)").End();
    }
    // The EB lamp lighting without a trip is the warning stage. The trip itself is reported
    // separately below.
    if (!b.EbLamp && a.EbLamp && !a.EbTripped) {
        Line(log, a)
            .Text(
                "EB warning: no driver action for 60 s above 10 km/h; move a handle, "
                "sound the horn or press the EB key (key 2) within 5 s")
            .End();
    }
    if (!b.EbTripped && a.EbTripped) {
        Line(log, a)
            .Text(cfg.SnEnabled != 0
                      ? "EB tripped: the Sn brake latches at the next frame"
                      : "EB tripped, but Sn is off (SnEnabled = 0), so nothing brakes")
            .End();
    }
}

void Commands(DiagLog& log, const PluginState& b, const PluginState& a, const HandleCommand& cmd) {
    LogMemory& m = log.memory;
    // Emergency is judged from the brake flags as the frame started, as RunFrame does when it
    // picks EmergencyNotch. memory.emergencyCommanded turns this into an edge, so one line is
    // written per change.
    const bool emergency = b.PsBrake || b.SnBrake;
    if (emergency && !m.emergencyCommanded) {
        Line(log, a).Text("brake command: emergency (notch ").Int(cmd.Brake).Text(") for the ");
        log.Text(b.PsBrake && b.SnBrake ? "Ps and Sn brakes"
                                        : (b.PsBrake ? "Ps brake" : "Sn brake"));
        log.Text(", handle at notch ").Int(a.BrakeNotch).End();
    } else if (!emergency && m.emergencyCommanded) {
        Line(log, a).Text("brake command: back to the handle (notch ").Int(cmd.Brake).Text(")");
        log.End();
    }
    m.emergencyCommanded = emergency;

    // The driver's power taken away, and given back.
    const bool cut = cmd.Power == 0 && a.PowerNotch != 0;
    if (cut && !m.powerCut) {
        Line(log, a).Text("power command: cut (handle at power ").Int(a.PowerNotch).Text(") by ");
        if (b.SnBrake || a.PsBrake) {
            log.Text(a.PsBrake ? "the Ps brake" : "the Sn brake");
        } else {
            log.Text("the door interlock: the doors are not closed (DIR = 1)");
        }
        log.End();
    } else if (!cut && m.powerCut) {
        Line(log, a).Text("power command: back to the handle (power ").Int(cmd.Power).Text(")");
        log.End();
    }
    m.powerCut = cut;
}

}  // namespace

void LogVehicleSpec(DiagLog& log, const PluginState& s, const VehicleSpec& vehicleSpec) {
    Line(log, s).Text("vehicle: ").Int(vehicleSpec.BrakeNotchCount);
    // EmergencyNotch was set by OnSetVehicleSpec as BrakeNotchCount plus one, so 8 notches give
    // emergency notch 9.
    log.Text(" service brake notches, so the emergency brake is notch ").Int(s.EmergencyNotch);
    log.Text("; the Sn confirm key needs brake notch ").Int(s.ConfirmNotch);
    log.Text(" or more; Ps braking curves at ").Fixed(s.PsDecel, 6).Text(" km/h/s (Psdecelerate)");
    log.End();
}

void LogInitialize(DiagLog& log, const PluginState& s, const Settings& cfg) {
    // Ps, Sn and EB share the same start wording, chosen by ATSStart. Each prints "off" when its
    // enable setting is 0.
    const char* start = cfg.ATSStart != 0 ? "on, powered"
                                          : "on, powers up when the brake handle "
                                            "leaves emergency";
    Line(log, s).Text("Initialize: Sn ").Text(cfg.SnEnabled != 0 ? start : "off");
    log.Text("; Ps ").Text(cfg.PsEnabled != 0 ? start : "off");
    log.Text("; EB ").Text(cfg.EBEnabled != 0 ? start : "off");
    log.Text("; maximum speed ").Int(s.MaxSpeed).Text(" km/h (PsMaxspeed)").End();
}

void LogKeyDown(DiagLog& log, const PluginState& b, const PluginState& s, int32_t key) {
    // Key 0 is logged only while an alarm was running before the key. Success is shown by
    // SnAlarmStart going back to 0.
    if (key == 0 && b.SnAlarmStart > 0) {
        Line(log, s).Text("confirm key: ");
        if (s.SnAlarmStart == 0) {
            log.Text("Sn alarm confirmed; the chime sounds until the chime key (key 1)");
        } else if (b.SnBrake) {
            log.Text("too late, the Sn brake has latched");
        } else {
            log.Text("not accepted, the brake handle is at notch ").Int(b.BrakeNotch);
            log.Text(" and the confirmation needs notch ").Int(b.ConfirmNotch).Text(" or more");
        }
        log.End();
    } else if (key == 1 && b.SnChime && !s.SnChime) {
        Line(log, s).Text("chime key: chime off").End();
    } else if (key == 2 && b.EbLamp && !s.EbLamp) {
        Line(log, s).Text("EB key: the vigilance count restarts").End();
    } else if (key == 3) {
        // Key 3 always writes a line. A brake or EB trip latched before the key decides between
        // "nothing to release" and the refusal or release text.
        const bool latched = b.PsBrake || b.SnBrake || b.EbTripped;
        Line(log, s).Text("reset key: ");
        if (!latched) {
            log.Text("nothing to release");
        } else if (const ResetRefusal refusal = ResetKeyRefusal(b); refusal != ResetRefusal::None) {
            log.Text("not accepted, ");
            if (refusal == ResetRefusal::Moving) {
                log.Text("the train is moving (").Fixed(b.Speed, 1).Text(" km/h)");
            } else {
                log.Text("the brake handle is at notch ").Int(b.BrakeNotch);
                log.Text(", not in emergency (notch ").Int(b.EmergencyNotch).Text(")");
            }
        } else {
            log.Text(b.PsBrake ? "Ps brake released; " : "");
            log.Text(b.SnBrake ? "Sn brake released; " : "");
            log.Text(b.EbTripped ? "EB re-armed; " : "");
            log.Text("the brake command returns to the handle at the next frame");
        }
        log.End();
    }
}

void LogBeacon(DiagLog& log, const PluginState& b, const PluginState& s, const Settings& cfg,
               const BeaconData& beacon, bool reached) {
    Line(log, s).Text("beacon type ").Int(beacon.Type).Text(", signal ").Int(beacon.Signal);
    log.Text(", parameter ").Int(beacon.Parameter);
    Effects e{log};
    // OnBeacon returned false because the latest frame stood. Neither function's effects are
    // examined.
    if (!reached) {
        e.Next().Text("ignored, the train stood at the latest frame");
    } else {
        if (cfg.PsEnabled != 0) {
            PsBeaconEffects(e, b, s, cfg, beacon);
            // Ps runs first, so at this point `any` covers only the Ps effects.
            if (!e.any) PsIdleReason(e, b);
        }
        if (cfg.SnEnabled != 0) {
            const char* heldBack =
                SnBeaconHeldBack(b, beacon.Type, beacon.Signal, beacon.Parameter);
            SnBeaconEffects(e, log, b, s, beacon, heldBack);
        }
        if (!e.any) e.Next().Text("ignored, Sn and Ps are both off");
    }
    log.End();
}

void LogFrame(DiagLog& log, const PluginState& before, const PluginState& s, const Settings& cfg,
              const VehicleState& vs, const HandleCommand& cmd, const int32_t* panel,
              const int32_t* sound) {
    // This is set before anything else, so that even the first frame's lines carry its clock and
    // speed.
    log.memory.framed = true;
    PowerChanges(log, before, s, panel);
    Interventions(log, before, s, cfg, vs);
    Commands(log, before, s, cmd);
    LampsAndSounds(log, before, s, cfg, panel, sound);
    // The frame's lines go out in one write, together with those of the calls logged since the
    // previous frame.
    log.Flush();
}

}  // namespace ats
