// The meaning of a route's beacons: each passed by a probing train with each aspect of its section,
// after the beacons before it, and read from the plug-in's diagnostics log.
#include "play/beacon_meaning.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>

#include "abi/ats_api.h"
#include "output/text_format.h"
#include "play/host_loop.h"
#include "play/plugin_host.h"

namespace ats::run {

namespace {

constexpr int64_t StartClock = 6 * 3600 * 1000;  // 06:00:00
// Between two probes: Sn windows and timers of the previous probe run out.
// Also the longest frame.
constexpr int64_t ResetGap = 600 * 1000;
// Well below the end of the 32-bit clock; a copy loaded again starts afresh.
constexpr int64_t ClockBeforeReload = 1'500'000'000;
// The plug-in's log stops at 10 MB; the copy is loaded again well before.
constexpr size_t LogBytesBeforeReload = 8u * 1024 * 1024;
// The probing train's vehicle: the confirmation needs notch 3 or more.
constexpr VehicleSpec ProbeVehicle{8, 5, 3, 0, 1};

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// Replaces every `from` in `text` with `to`.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
}

// "655.0 m ahead" of a beacon at 1000 m becomes "1655.0 m".
std::string RoutePositions(std::string text, double beacon) {
    const std::string ahead = " m ahead";
    for (size_t at; (at = text.find(ahead)) != std::string::npos;) {
        size_t start = at;
        while (start > 0 && (std::isdigit(static_cast<unsigned char>(text[start - 1])) != 0 ||
                             text[start - 1] == '.' || text[start - 1] == '-')) {
            --start;
        }
        const double metres = std::strtod(text.substr(start, at - start).c_str(), nullptr);
        text.replace(start, at + ahead.size() - start, Fixed(beacon + metres, 1) + " m");
    }
    return text;
}

// The meaning of one pass from the plug-in's log line for it.
AspectMeaning MeaningOf(const std::string& event, const route::Beacon& b, int32_t signal) {
    AspectMeaning m;
    m.signals = {signal};
    const std::string head = "plug-in: beacon type ";
    const size_t colon = event.find(": ", head.size());
    if (!StartsWith(event, head) || colon == std::string::npos) return m;
    const std::string parameter = std::to_string(b.data);
    for (std::string part : BeaconAnswerParts(event.substr(colon + 2))) {
        if (StartsWith(part, "no Ps rule acted") || StartsWith(part, "Sn: no rule for this")) {
            continue;
        }
        if (StartsWith(part, "Sn: held back, ")) {
            part = "Sn held back: " + part.substr(15);
            ReplaceAll(part, "the parameter (km/h)", parameter + " km/h");
            ReplaceAll(part, "parameter ms", parameter + " ms");
            m.heldBack.push_back(std::move(part));
        } else if (StartsWith(part, "ignored, ")) {
            m.heldBack.push_back("ignored: " + part.substr(9));
        } else {
            // What the driver must do about an alarm is the driver's guide's.
            const size_t bell = part.find(": the bell rings");
            if (bell != std::string::npos) part.erase(bell);
            m.effects.push_back(RoutePositions(std::move(part), b.position));
        }
    }
    return m;
}

// The signal values a beacon is probed with.
std::vector<int32_t> ProbedSignals(const route::Route& route, const route::Beacon& b,
                                   int32_t preview) {
    std::set<int32_t> signals{preview};
    if (b.section != route::NextRedSection) {
        const route::Section& s = route.sections[static_cast<size_t>(b.section)];
        signals.insert(s.aspects.begin(), s.aspects.end());
    }
    return {signals.begin(), signals.end()};
}

// The probing train: one private copy of the library, driven at one speed,
// its clock always going forwards.
class Prober {
  public:
    Prober(const std::string& library, const Settings& settings, double speed)
        : library_(library), settings_(settings), speed_(std::max(speed, 1.0)) {
        settings_.ATSStart = 1;
        settings_.EBEnabled = 0;
        Load();
    }

    // The plug-in as the host starts it, the train at `position`.
    void Reset(double position) {
        if (logBytes_ > LogBytesBeforeReload || now_ > ClockBeforeReload) Load();
        host_->Initialize(0);
        now_ += ResetGap;
        position_ = position;
        Frame();
    }

    // One frame with the train's front at `position`, when it is ahead.
    void MoveTo(double position) {
        if (position <= position_) return;
        const double ms = (position - position_) / (speed_ / 3.6) * 1000.0;
        now_ += static_cast<int64_t>(std::min(std::ceil(ms), static_cast<double>(ResetGap)));
        position_ = position;
        Frame();
    }

    void Pass(const route::Beacon& b, int32_t signal) {
        host_->SetBeaconData(BeaconData{b.type, signal, 0.0f, b.data});
    }

    // Confirms an alarm the beacons just passed may have raised and silences
    // the chime, before the frame in which it would brake.
    void Confirm() {
        host_->SetBrake(ProbeVehicle.BrakeNotchCount);
        host_->KeyDown(0);
        host_->KeyUp(0);
        host_->KeyDown(1);
        host_->KeyUp(1);
        host_->SetBrake(0);
    }

    // The plug-in's line for the latest beacon passed, as an event.
    std::string LatestBeaconEvent() {
        Frame();  // the plug-in writes its log in frames
        std::string latest;
        for (const std::string& line : host_->NewLogLines()) {
            logBytes_ += line.size() + 1;
            std::string event = PluginLogEvent(line);
            if (StartsWith(event, "plug-in: beacon type ")) latest = std::move(event);
        }
        return latest;
    }

  private:
    void Load() {
        host_.reset();
        host_.emplace(library_, settings_, /*pluginLog=*/true);
        host_->Load();
        host_->SetVehicleSpec(ProbeVehicle);
        logBytes_ = 0;
        now_ = StartClock;
    }

    void Frame() {
        VehicleState vs{};
        vs.Location = position_;
        vs.TrainSpeed = static_cast<float>(speed_);
        vs.Time = static_cast<int32_t>(now_);
        host_->Elapse(vs, panel_.data(), sound_.data());
    }

    std::string library_;
    Settings settings_;
    double speed_;
    std::optional<PluginHost> host_;
    std::array<int32_t, ATS_PANEL_SLOTS> panel_{};
    std::array<int32_t, ATS_SOUND_SLOTS> sound_{};
    int64_t now_ = StartClock;
    double position_ = 0.0;
    size_t logBytes_ = 0;
};

// Passes the beacons before beacon `i` within `context` metres: those that
// report the same section as it at that section's stop aspect (its signal
// clears, if it does, as the train reaches beacon `i`), the others with their
// preview signals; alarms are confirmed between positions.
void PassContext(Prober& p, const route::Route& route, const std::vector<int32_t>& preview,
                 size_t i, double context) {
    const route::Beacon& probed = route.beacons[i];
    const int32_t section = probed.section;
    const int32_t stop = section == route::NextRedSection
                             ? 0
                             : route.sections[static_cast<size_t>(section)].aspects.front();
    size_t first = i;
    while (first > 0 && route.beacons[first - 1].position >= probed.position - context) --first;
    p.Reset(route.beacons[first].position - 1.0);
    for (size_t j = first; j < i; ++j) {
        const route::Beacon& b = route.beacons[j];
        const bool own = section != route::NextRedSection && b.section == section;
        p.MoveTo(b.position);
        p.Pass(b, own ? stop : preview[j]);
        if (route.beacons[j + 1].position != b.position) p.Confirm();
    }
    p.MoveTo(probed.position);
}

// Adds `m` to the entry with the same meaning, or as a new entry.
void Merge(std::vector<AspectMeaning>& into, AspectMeaning m) {
    for (AspectMeaning& e : into) {
        if (e == m) {
            e.signals.insert(e.signals.end(), m.signals.begin(), m.signals.end());
            return;
        }
    }
    into.push_back(std::move(m));
}

std::string SignalList(const std::vector<int32_t>& signals) {
    std::string s = signals.size() == 1 ? "signal " : "signals ";
    for (size_t k = 0; k < signals.size(); ++k) {
        s += (k == 0 ? "" : ", ") + std::to_string(signals[k]);
    }
    return s;
}

std::string Body(const AspectMeaning& m) {
    std::string s;
    for (const std::string& e : m.effects) s += (s.empty() ? "" : "; ") + e;
    if (s.empty()) s = "nothing";
    for (const std::string& h : m.heldBack) s += "; " + h;
    return s;
}

}  // namespace

std::vector<std::string> BeaconAnswerParts(const std::string& answer) {
    static const char* const Starts[] = {"Ps ", "Sn", "no Ps ", "gradient ", "ignored"};
    std::vector<std::string> parts;
    size_t from = 0;
    while (from <= answer.size()) {
        size_t to = answer.find("; ", from);
        if (to == std::string::npos) to = answer.size();
        std::string part = answer.substr(from, to - from);
        const bool starts = std::any_of(std::begin(Starts), std::end(Starts),
                                        [&](const char* s) { return StartsWith(part, s); });
        if (starts || parts.empty()) {
            parts.push_back(std::move(part));
        } else {
            parts.back() += "; " + part;
        }
        from = to + 2;
    }
    return parts;
}

bool BeaconMeaning::Acts() const {
    return std::any_of(bySignal.begin(), bySignal.end(),
                       [](const AspectMeaning& m) { return !m.effects.empty(); });
}

std::vector<std::string> BeaconMeaning::Lines() const {
    const bool silent = std::all_of(bySignal.begin(), bySignal.end(), [](const AspectMeaning& m) {
        return m.effects.empty() && m.heldBack.empty();
    });
    if (silent) return {"ignored"};
    if (bySignal.size() == 1 && bySignal.front().signals.size() > 1) {
        return {"any signal: " + Body(bySignal.front())};
    }
    std::vector<std::string> lines;
    for (const AspectMeaning& m : bySignal) lines.push_back(SignalList(m.signals) + ": " + Body(m));
    return lines;
}

std::vector<int32_t> PreviewSignals(const RoutePlay& play) {
    std::vector<int32_t> out;
    out.reserve(play.route().beacons.size());
    for (const route::Beacon& b : play.route().beacons) {
        out.push_back(play.Report(b, b.position).signal);
    }
    return out;
}

std::vector<BeaconMeaning> DescribeBeacons(const route::Route& route, const std::string& library,
                                           const Settings& settings,
                                           const MeaningOptions& options) {
    std::vector<int32_t> preview = options.preview;
    if (preview.size() != route.beacons.size()) {
        SectionForcing none;
        none.forced.assign(route.sections.size(), -1);
        preview = PreviewSignals(RoutePlay(route, none, 0));
    }
    std::vector<BeaconMeaning> out(route.beacons.size());
    if (route.beacons.empty()) return out;
    Prober prober(library, settings, options.speed);
    for (size_t i = 0; i < route.beacons.size(); ++i) {
        const route::Beacon& b = route.beacons[i];
        for (int32_t signal : ProbedSignals(route, b, preview[i])) {
            PassContext(prober, route, preview, i, options.context);
            prober.Pass(b, signal);
            Merge(out[i].bySignal, MeaningOf(prober.LatestBeaconEvent(), b, signal));
        }
    }
    return out;
}

}  // namespace ats::run
