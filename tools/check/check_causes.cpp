// The causes of a check's failing and over-restrictive rows: the beacons that acted and the brake,
// as the plug-in's diagnostics log tells them in a run played again.
#include "check/check_causes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <thread>

#include "output/text_format.h"
#include "play/beacon_meaning.h"
#include "play/host_loop.h"

namespace ats::run {

namespace {

constexpr const char* PluginPrefix = "plug-in: ";

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// "... [file:line]" at the end of a beacon event: the source.
std::string SourceOf(const std::string& beaconEvent) {
    const size_t open = beaconEvent.rfind('[');
    if (open == std::string::npos || beaconEvent.back() != ']') return "";
    return beaconEvent.substr(open + 1, beaconEvent.size() - open - 2);
}

// The plug-in's answer to a beacon without the parts that say it did
// nothing: "type 11, signal 0, parameter 0: Ps stop pattern ...".
std::string ActedPart(const std::string& line) {
    const std::string head = std::string(PluginPrefix) + "beacon ";
    const size_t colon = line.find(": ", head.size());
    if (colon == std::string::npos) return "";
    std::string kept;
    for (const std::string& part : BeaconAnswerParts(line.substr(colon + 2))) {
        const bool idle = part.find("no rule for this type") != std::string::npos ||
                          StartsWith(part, "no Ps rule acted");
        if (!idle) kept += (kept.empty() ? "" : "; ") + part;
    }
    if (kept.empty()) return "";
    return line.substr(head.size(), colon - head.size()) + ": " + kept;
}

// "loaded by the type 15 beacon (signal 0, parameter 45)" in a brake line:
// the latest act of a beacon with that type, signal and parameter.
std::string BrakeSource(const std::string& brake, const std::vector<BeaconAct>& acts) {
    const std::string key = "by the type ";
    const size_t at = brake.find(key);
    if (at == std::string::npos) return "";
    const size_t space = brake.find(" beacon (", at + key.size());
    const size_t close = brake.find(')', space);
    if (space == std::string::npos || close == std::string::npos) return "";
    const std::string wanted = "type " + brake.substr(at + key.size(), space - at - key.size()) +
                               ", " + brake.substr(space + 9, close - space - 9) + ":";
    for (auto it = acts.rbegin(); it != acts.rend(); ++it) {
        if (StartsWith(it->what, wanted)) return it->source;
    }
    return "";
}

// A beacon passed and not yet answered: "type T, signal S, parameter P",
// where, and its source.
struct PassedBeacon {
    std::string key;
    double at = 0.0;
    std::string source;
};

// The value after `name` in `text` ("type 70" -> "70"), up to a ',', ' ' or ':'.
std::string ValueAfter(const std::string& text, const std::string& name) {
    const size_t at = text.find(name);
    if (at == std::string::npos) return "";
    const size_t from = at + name.size();
    return text.substr(from, text.find_first_of(", :[", from) - from);
}

std::string KeyOf(const std::string& text) {
    return "type " + ValueAfter(text, "type ") + ", signal " + ValueAfter(text, "signal ") +
           ", parameter " + ValueAfter(text, "parameter ");
}

// "beacon at 700.0 m: type 70, signal 4, distance 400.0 m, parameter 90 [...]"
std::string BeaconKey(const std::string& beaconEvent) { return KeyOf(beaconEvent); }

// "plug-in: beacon type 70, signal 4, parameter 90: ..."
std::string AnswerKey(const std::string& answer) {
    return KeyOf(answer.substr(0, answer.find(": ", std::string(PluginPrefix).size())));
}

// The cause of a run from its events: each beacon with what the plug-in
// said it did, the first brake that overrode the driver and the plug-in's
// reason for it.
RunCause CauseOf(const RunResult& run) {
    RunCause c;
    // Beacons passed in one frame are all recorded before the plug-in's
    // answers to them: each answer goes to the first beacon passed with the
    // same type, signal and parameter.
    std::vector<PassedBeacon> pending;
    std::string reason;
    for (const Event& e : run.events) {
        if (e.kind == EventKind::Beacon) {
            pending.push_back({BeaconKey(e.text), e.at.position, SourceOf(e.text)});
        } else if (e.kind == EventKind::Plugin && StartsWith(e.text, "plug-in: beacon type")) {
            const std::string key = AnswerKey(e.text);
            const auto it = std::find_if(pending.begin(), pending.end(),
                                         [&](const PassedBeacon& b) { return b.key == key; });
            PassedBeacon passed;
            if (it != pending.end()) {
                passed = *it;
                pending.erase(pending.begin(), it + 1);
            }
            const std::string what = ActedPart(e.text);
            if (!what.empty()) c.acts.push_back({passed.at, passed.source, what});
        } else if (e.kind == EventKind::Plugin && reason.empty() &&
                   (e.text.find("latch") != std::string::npos ||
                    e.text.find("EB tripped") != std::string::npos)) {
            reason = e.text.substr(std::string(PluginPrefix).size());
        }
    }
    if (!run.interventions.empty()) {
        const Intervention& i = run.interventions.front();
        c.braked = true;
        c.brakedAt = i.startAt.position;
        c.brakedSpeed = std::fabs(i.startAt.speed);
        c.brake = reason.empty() ? i.cause : reason;
        // The reason up to what follows from it.
        const size_t tail = c.brake.find("; the emergency brake acts");
        if (tail != std::string::npos) c.brake.erase(tail);
        c.brakeSource = BrakeSource(c.brake, c.acts);
    }
    c.end = run.endReason + " at " + Fixed(run.last.position, 1) + " m, " +
            Fixed(std::fabs(run.last.speed), 1) + " km/h";
    return c;
}

// The run each row is explained by: (row, speed, careful).
struct Pick {
    size_t row = 0;
    double speed = 0.0;
    bool careful = false;
};

std::vector<Pick> Picks(const std::vector<PointResult>& results) {
    std::vector<Pick> picks;
    for (size_t i = 0; i < results.size(); ++i) {
        const PointResult& r = results[i];
        const PointVerdict v = VerdictOf(r);
        if (v.fails) {
            for (const RunOutcome& o : r.careless) {
                if (!o.holds) {
                    picks.push_back({i, o.speed, false});
                    break;
                }
            }
        }
        if (v.overRestrictive) {
            for (const RunOutcome& o : r.careful) {
                if (o.braked) {
                    picks.push_back({i, o.speed, true});
                    break;
                }
            }
        }
    }
    return picks;
}

}  // namespace

void ExplainRows(const Scenario& s, const route::Route* route, std::vector<PointResult>& results,
                 const std::string& library, unsigned jobs,
                 const volatile std::sig_atomic_t* interrupt) {
    const std::vector<Pick> picks = Picks(results);
    std::vector<RunCause> causes(picks.size());
    std::atomic<size_t> next{0};
    std::vector<std::exception_ptr> errors(std::max(1u, jobs));
    const auto work = [&](size_t worker) {
        try {
            for (size_t k; (k = next++) < picks.size();) {
                const Pick& p = picks[k];
                const PointResult& r = results[p.row];
                const std::string vehicle =
                    r.vehicle == 0 ? "" : s.check.vehicles[r.vehicle - 1].name;
                RunOptions options;
                options.interrupt = interrupt;
                options.keepFrames = false;
                options.plot = false;
                options.pluginLog = true;
                const RunResult run = ReplayCheckRun(
                    s, route, {r.point.position, vehicle, p.speed, p.careful}, library, options);
                causes[k] = CauseOf(run);
                causes[k].speed = p.speed;
                causes[k].careful = p.careful;
                causes[k].replay = ReplayCommand(s, r, p.speed, p.careful);
            }
        } catch (...) {
            errors[worker] = std::current_exception();
            next = picks.size();
        }
    };
    std::vector<std::thread> threads;
    for (size_t w = 1; w < errors.size() && w < picks.size(); ++w) threads.emplace_back(work, w);
    work(0);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& e : errors) {
        if (e) std::rethrow_exception(e);
    }
    for (size_t k = 0; k < picks.size(); ++k) {
        results[picks[k].row].causes.push_back(std::move(causes[k]));
    }
}

std::string CauseLines(const RunCause& c, const std::string& indent) {
    std::string out;
    for (const BeaconAct& a : c.acts) {
        out +=
            indent + "beacon at " + Fixed(a.position, 1) + " m [" + a.source + "] " + a.what + "\n";
    }
    if (c.braked) {
        out += indent + "braked from " + Fixed(c.brakedAt, 1) + " m at " + Fixed(c.brakedSpeed, 1) +
               " km/h: " + c.brake + (c.brakeSource.empty() ? "" : " [" + c.brakeSource + "]") +
               "\n";
    } else {
        out += indent + "never braked by the plug-in\n";
    }
    return out;
}

std::string CausesText(const std::vector<PointResult>& results) {
    std::string out;
    for (const PointResult& r : results) {
        for (const RunCause& c : r.causes) {
            out += "  " + Fixed(r.point.position, 1) + " m (" + r.point.source + "), " +
                   (c.careful ? "careful" : "careless") + " at " + Trimmed(c.speed, 2) +
                   " km/h: " + c.end + "\n";
            out += CauseLines(c, "    ");
            out += "    replay: " + c.replay + "\n";
        }
    }
    return out.empty() ? out : "causes, from the plug-in's log of one run each:\n" + out;
}

}  // namespace ats::run
