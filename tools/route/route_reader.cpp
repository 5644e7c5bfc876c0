// Turns the expressions of a CSV or RW route into beacons, sections, stations and limits in
// position order.
#include "route/route_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "route/csv/route_preprocess.h"
#include "route/map/map_reader.h"
#include "route/text/route_numbers.h"

namespace ats::route {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// One command of the route with the position it stands at.
struct Command {
    std::string name;   // as written, with the With prefix: "Track.Beacon"
    std::string space;  // lower case: "track"
    std::string verb;   // lower case: "beacon"
    std::vector<std::string> args;
    double position = 0.0;
    int32_t file = 0;
    int line = 0;
    bool isPosition = false;  // a track position, its text in args[0]
};

// Track commands the reader knows and has no use for.
constexpr std::array<std::string_view, 40> IgnoredTrack = {"railstart",    "rail",
                                                           "railtype",     "railend",
                                                           "accuracy",     "adhesion",
                                                           "pitch",        "curve",
                                                           "turn",         "height",
                                                           "freeobj",      "wall",
                                                           "wallend",      "dike",
                                                           "dikeend",      "pole",
                                                           "poleend",      "crack",
                                                           "ground",       "back",
                                                           "background",   "fog",
                                                           "brightness",   "marker",
                                                           "textmarker",   "pointofinterest",
                                                           "poi",          "doppler",
                                                           "announce",     "announceall",
                                                           "buffer",       "form",
                                                           "pattern",      "plimit",
                                                           "rain",         "snow",
                                                           "destination",  "hornblow",
                                                           "ambientlight", "directionallight"};
constexpr std::array<std::string_view, 10> OtherSpaces = {
    "options", "route", "train",  "structure", "object",
    "texture", "cycle", "signal", "sound",     "timetable"};

template <size_t N>
bool Contains(const std::array<std::string_view, N>& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

std::vector<std::string> SplitArgs(std::string_view text) {
    std::vector<std::string> args;
    text = Trim(text);
    if (text.empty()) return args;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ';') {
            args.emplace_back(Trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    return args;
}

// "Name args", "Name(args)" (the text between the first '(' and the last
// ')'), "Name(index) args" and "Name(index).Suffix args".
Command ParseCommand(std::string_view text) {
    Command c;
    size_t end = 0;
    while (end < text.size() && text[end] != '(' && !IsSpace(text[end])) ++end;
    c.name = std::string(text.substr(0, end));
    const size_t dot = c.name.find('.');
    c.space = dot == std::string::npos ? std::string() : Lower(c.name.substr(0, dot));
    c.verb = Lower(dot == std::string::npos ? c.name : c.name.substr(dot + 1));
    std::string_view rest = Trim(text.substr(end));
    if (!rest.empty() && rest.front() == '(') {
        const size_t close = rest.rfind(')');
        rest = close == std::string_view::npos ? rest.substr(1) : rest.substr(1, close - 1);
    }
    c.args = SplitArgs(rest);
    return c;
}

bool LooksLikePosition(std::string_view t) {
    if (t.empty()) return false;
    if (IsDigit(t[0])) return true;
    return t.size() > 1 && (t[0] == '-' || t[0] == '+' || t[0] == '.') && IsDigit(t[1]);
}

// Aspect sets of Track.Signal by type.
std::vector<int32_t> SignalAspects(int32_t type) {
    switch (type) {
        case 2:
            return {0, 2};
        case 3:
        case -3:
            return {0, 2, 4};
        case 4:
            return {0, 1, 2, 4};
        case -4:
            return {0, 2, 3, 4};
        case 5:
            return {0, 1, 2, 3, 4};
        case -5:
            return {0, 2, 3, 4, 5};
        case 6:
            return {0, 1, 2, 3, 4, 5};
        case 1:
            return {0, 2, 3};
        default:
            return {0, 4};  // -2
    }
}

class Interpreter {
  public:
    Interpreter(const std::string& path, RouteFormat format, Preprocessed pre)
        : pre_(std::move(pre)) {
        route_.file = path;
        route_.format = format;
        route_.warnings = std::move(pre_.warnings);
        Section zero;
        zero.aspects = {0, 4};
        zero.source = SourceLocation{pre_.files.empty() ? path : pre_.files[0], 0};
        route_.sections.push_back(zero);
    }

    Route Run() {
        std::vector<Command> commands = Classify();
        ReadOptionsPass(commands);
        PlaceCommands(commands);
        std::stable_sort(commands.begin(), commands.end(), [](const Command& a, const Command& b) {
            return a.position < b.position;
        });
        for (const Command& c : commands) Interpret(c);
        ResolveReferences();
        return std::move(route_);
    }

  private:
    SourceLocation Where(int32_t file, int line) const {
        return SourceLocation{pre_.files[static_cast<size_t>(file)], line};
    }
    void Warn(const Command& c, const std::string& message) {
        route_.warnings.push_back(Warning{Where(c.file, c.line), c.name + ": " + message});
    }
    void Warn(const Expression& e, const std::string& message) {
        route_.warnings.push_back(Warning{Where(e.file, e.line), message});
    }

    // Commands in splice order, with the With prefix applied; track
    // positions stay text until the unit options are known.
    std::vector<Command> Classify() {
        std::vector<Command> out;
        out.reserve(pre_.expressions.size());
        std::string prefix;
        for (size_t i = 0; i < pre_.expressions.size(); ++i) {
            const Expression& e = pre_.expressions[i];
            const std::string_view t = Trim(e.text);
            if (t.size() > 5 && Lower(t.substr(0, 4)) == "with" && IsSpace(t[4])) {
                prefix = std::string(Trim(t.substr(5)));
                continue;
            }
            Command c;
            if (LooksLikePosition(t)) {
                c.isPosition = true;
                c.args = {std::string(t)};
            } else {
                c = ParseCommand(t.front() == '.' ? prefix + std::string(t) : std::string(t));
            }
            c.file = e.file;
            c.line = e.line;
            c.position = static_cast<double>(i);  // the expression, until PlaceCommands
            out.push_back(std::move(c));
        }
        return out;
    }

    void ReadOptionsPass(const std::vector<Command>& commands) {
        for (const Command& c : commands) {
            if (c.space != "options") continue;
            if (c.verb == "unitoflength") {
                UnitOfLength(c);
            } else if (c.verb == "unitofspeed") {
                const auto f = c.args.empty() ? std::nullopt : LooseNumber(c.args[0]);
                if (f && *f > 0.0) {
                    speedFactor_ = *f;
                } else {
                    Warn(c, "the factor must be a number above 0; ignored");
                }
            } else if (c.verb == "sectionbehavior") {
                valueBasedSections_ = !c.args.empty() && LooseInt32(c.args[0]) == 1;
            }
        }
    }

    void UnitOfLength(const Command& c) {
        std::vector<double> factors;
        for (size_t k = 0; k < c.args.size(); ++k) {
            const bool last = k + 1 == c.args.size();
            const auto f = c.args[k].empty() ? std::optional<double>(last ? 1.0 : 0.0)
                                             : LooseNumber(c.args[k]);
            if (!f || (*f <= 0.0 && !(c.args[k].empty() && !last))) {
                Warn(c, "factor '" + c.args[k] + "' must be a number above 0; ignored");
                return;
            }
            factors.push_back(*f);
        }
        if (!factors.empty()) lengthFactors_ = std::move(factors);
    }

    // Sets each command's position from the position expressions before it
    // in splice order (commands before any position stand at 0), and drops
    // the position expressions.
    void PlaceCommands(std::vector<Command>& commands) {
        double current = 0.0;
        size_t kept = 0;
        for (Command& c : commands) {
            const Expression& e = pre_.expressions[static_cast<size_t>(c.position)];
            if (c.isPosition) {
                const auto v = ParseLength(c.args[0], lengthFactors_, true);
                if (!v) {
                    Warn(e, "'" + c.args[0] +
                                "' is not a track position (a command after a position needs "
                                "a comma); skipped");
                } else if (*v + e.offset < 0.0) {
                    Warn(e, "negative track position '" + c.args[0] + "'; skipped");
                } else {
                    current = *v + e.offset;
                }
                continue;
            }
            c.position = current;
            if (&commands[kept] != &c) commands[kept] = std::move(c);
            ++kept;
        }
        commands.resize(kept);
    }

    void Interpret(const Command& c) {
        if (c.space == "track") {
            Track(c);
        } else if ((c.space == "route" && c.verb == "runinterval") ||
                   (c.space == "train" && c.verb == "interval")) {
            const bool any = std::any_of(c.args.begin(), c.args.end(), [](const std::string& a) {
                return LooseNumber(a).has_value();
            });
            if (any && !route_.otherTrains) route_.otherTrains = Where(c.file, c.line);
        } else if (!Contains(OtherSpaces, c.space) &&
                   !(c.space.empty() && Contains(OtherSpaces, c.verb))) {
            Warn(c, "unknown command; skipped");
        }
    }

    void Track(const Command& c) {
        const std::string& v = c.verb;
        if (v == "beacon") {
            Beacon(c);
        } else if (v == "transponder" || v == "tr" || v == "atssn" || v == "atsp") {
            Transponder(c);
        } else if (v == "section" || v == "sections" || v == "sectionp") {
            SectionCommand(c);
        } else if (v == "signal" || v == "sig") {
            SignalCommand(c);
        } else if (v == "sigf" || v == "relay") {
            HeadOnly(c);
        } else if (v == "sta" || v == "station") {
            StationCommand(c);
        } else if (v == "stop") {
            Stop(c);
        } else if (v == "limit") {
            Limit(c, 0);
        } else if (v == "raillimit") {
            if (Int(c, 0, "rail", 0) == 0) Limit(c, 1);
        } else if (v == "pretrain") {
            if (!route_.otherTrains) route_.otherTrains = Where(c.file, c.line);
        } else if (!Contains(IgnoredTrack, v)) {
            Warn(c, "unknown command; skipped");
        }
    }

    // Argument k as a whole number; `fallback` when missing, empty or not a
    // number (the last with a warning).
    int32_t Int(const Command& c, size_t k, const char* what, int32_t fallback) {
        if (k >= c.args.size() || c.args[k].empty()) return fallback;
        const auto v = LooseInt32(c.args[k]);
        if (!v) {
            Warn(c, std::string(what) + " '" + c.args[k] + "' is not a whole number in range; " +
                        std::to_string(fallback) + " used");
            return fallback;
        }
        return *v;
    }

    std::optional<double> Number(const Command& c, size_t k, const char* what) {
        if (k >= c.args.size() || c.args[k].empty()) return std::nullopt;
        const auto v = LooseNumber(c.args[k]);
        if (!v || !std::isfinite(*v)) {
            Warn(c, std::string(what) + " '" + c.args[k] + "' is not a number; default used");
            return std::nullopt;
        }
        return v;
    }

    void AddBeacon(const Command& c, BeaconCommand command, int32_t type, int32_t data,
                   int32_t reference) {
        ::ats::route::Beacon b;
        b.position = c.position;
        b.type = type;
        b.data = data;
        b.sectionReference = reference;
        b.command = command;
        b.source = Where(c.file, c.line);
        const int64_t absolute = static_cast<int64_t>(CurrentSection()) + reference;
        absolute_.push_back(reference == -1 ? -1 : absolute);
        route_.beacons.push_back(std::move(b));
    }

    void Beacon(const Command& c) {
        const int32_t type = Int(c, 0, "type", 0);
        if (type < 0) {
            Warn(c, "type " + std::to_string(type) + " is negative; the host places no beacon");
            return;
        }
        int32_t section = Int(c, 2, "section", 0);
        if (section < -1) {
            Warn(c, "section " + std::to_string(section) + " is below -1; 1 used");
            section = 1;
        }
        AddBeacon(c, BeaconCommand::Beacon, type, Int(c, 3, "data", 0), section);
    }

    // Track.Tr/Transponder, and AtsSn/AtsP, which equal Tr 0;0;0 and Tr 3;0;0.
    void Transponder(const Command& c) {
        if (c.verb == "atssn" || c.verb == "atsp") {
            const bool p = c.verb == "atsp";
            AddBeacon(c, p ? BeaconCommand::AtsP : BeaconCommand::AtsSn, p ? 3 : 0, 0, 1);
            return;
        }
        const int32_t type = Int(c, 0, "type", 0);
        const int32_t signal = std::max(Int(c, 1, "signal", 0), 0);
        // The upcoming signal's section is the next one: one more than written.
        AddBeacon(c, BeaconCommand::Transponder, type, Int(c, 2, "switch system", 0), signal + 1);
    }

    int32_t CurrentSection() const { return static_cast<int32_t>(route_.sections.size()) - 1; }

    int32_t BeginSection(const Command& c, ::ats::route::SectionCommand command,
                         std::vector<int32_t> aspects, AspectRule rule) {
        Section s;
        s.position = c.position;
        s.command = command;
        s.rule = rule;
        if (rule == AspectRule::Value) std::sort(aspects.begin(), aspects.end());
        s.aspects = std::move(aspects);
        s.source = Where(c.file, c.line);
        const int32_t index = static_cast<int32_t>(route_.sections.size());
        if (pendingHold_) {
            s.heldByStation = *pendingHold_;
            route_.stations[static_cast<size_t>(*pendingHold_)].heldSection = index;
            pendingHold_.reset();
        }
        route_.sections.push_back(std::move(s));
        return index;
    }

    void SectionCommand(const Command& c) {
        std::vector<int32_t> aspects;
        for (size_t k = 0; k < c.args.size(); ++k) {
            const int32_t a = Int(c, k, "aspect", 0);
            if (a < 0) Warn(c, "aspect " + std::to_string(a) + " is negative; 0 used");
            aspects.push_back(std::max(a, 0));
        }
        if (aspects.empty()) {
            Warn(c, "no aspect given; 0 used");
            aspects.push_back(0);
        }
        const bool value = c.verb == "sections" || valueBasedSections_;
        const auto command = c.verb == "sections"   ? SectionCommand::SectionS
                             : c.verb == "sectionp" ? SectionCommand::SectionP
                                                    : SectionCommand::Section;
        BeginSection(c, command, std::move(aspects), value ? AspectRule::Value : AspectRule::Index);
    }

    void SignalCommand(const Command& c) {
        int32_t type = Int(c, 0, "type", -2);
        if (type == 0) type = route_.format == RouteFormat::Rw ? -2 : -4;
        if (type == -1 || type == -6) type = -type;
        static constexpr std::array<int32_t, 10> Types = {2, 3, -3, 4, -4, 5, -5, 6, -2, 1};
        if (std::find(Types.begin(), Types.end(), type) == Types.end()) {
            Warn(c, "type " + c.args[0] + " unknown; -4 used");
            type = -4;
        }
        const int32_t index =
            BeginSection(c, SectionCommand::Signal, SignalAspects(type), AspectRule::Value);
        SignalHead h;
        h.position = c.position;
        h.section = index;
        h.kind = "Signal";
        h.signalType = type;
        h.visible = !(c.args.size() > 2 && LooseNumber(c.args[2]) == 0.0);
        h.source = Where(c.file, c.line);
        route_.signals.push_back(std::move(h));
    }

    // SigF shows the section given relative to the current one; Relay the next.
    void HeadOnly(const Command& c) {
        SignalHead h;
        h.position = c.position;
        const bool relay = c.verb == "relay";
        const int64_t section =
            int64_t{CurrentSection()} + (relay ? 1 : std::max(Int(c, 1, "section", 0), 0));
        h.section = static_cast<int32_t>(std::min<int64_t>(section, INT32_MAX));
        h.kind = relay ? "Relay" : "SigF";
        h.source = Where(c.file, c.line);
        heads_.push_back(route_.signals.size());
        route_.signals.push_back(std::move(h));
    }

    void StationCommand(const Command& c);
    void StationTimes(const Command& c, Station& s, size_t arrival, size_t departure);
    void Stop(const Command& c);
    void Limit(const Command& c, size_t k);

    // References past the last section are the next red section.
    void ResolveReferences() {
        const int64_t last = CurrentSection();
        for (size_t i = 0; i < route_.beacons.size(); ++i) {
            const int64_t a = absolute_[i];
            route_.beacons[i].section =
                (a < 0 || a > last) ? NextRedSection : static_cast<int32_t>(a);
        }
        for (size_t i : heads_) {
            if (route_.signals[i].section > last) route_.signals[i].section = NextRedSection;
        }
    }

    Preprocessed pre_;
    Route route_;
    std::vector<double> lengthFactors_{1.0};
    double speedFactor_ = 1.0;
    bool valueBasedSections_ = false;
    std::vector<int64_t> absolute_;  // per beacon: current section + reference
    std::vector<size_t> heads_;      // SigF and Relay heads, whose section may lie past the end
    std::optional<int32_t> pendingHold_;
    std::optional<int32_t> lastStation_;
};

// Track.Sta Name;Arrival;Departure;PassAlarm;Doors;ForcedRedSignal;System;
//   ArrivalSound;StopDuration;PassengerRatio;DepartureSound;TimetableIndex
// Track.Station Name;Arrival;Departure;ForcedRedSignal;System;DepartureSound
void Interpreter::StationCommand(const Command& c) {
    const bool full = c.verb == "sta";
    Station s;
    s.position = c.position;
    s.source = Where(c.file, c.line);
    s.name = c.args.empty() ? std::string() : c.args[0];
    StationTimes(c, s, 1, 2);
    const auto arg = [&](size_t k) { return k < c.args.size() ? Lower(c.args[k]) : std::string(); };
    if (full) {
        s.passAlarm = Int(c, 3, "pass alarm", 0) == 1;
        const std::string d = arg(4);
        if (d == "l" || d == "-1") {
            s.doors = Doors::Left;
        } else if (d == "n" || d == "0") {
            s.doors = Doors::None;
        } else if (d == "r" || d == "1") {
            s.doors = Doors::Right;
        } else if (!d.empty() && d != "b") {
            Warn(c, "doors '" + c.args[4] + "' unknown; both used");
        }
        if (const auto dur = Number(c, 8, "stop duration")) s.stopDuration = std::max(*dur, 5.0);
    }
    s.departureHold = Int(c, full ? 5 : 3, "forced red signal", 0) == 1;
    const size_t sys = full ? 6 : 4;
    const std::string system = arg(sys);
    // The short form is an ATC station when the system is left out.
    s.atc = system.empty() ? !full : (system == "atc" || system == "1");
    if (!system.empty() && system != "atc" && system != "1" && system != "ats" && system != "0") {
        Warn(c, "system '" + c.args[sys] + "' unknown; ATS used");
    }
    lastStation_ = static_cast<int32_t>(route_.stations.size());
    route_.stations.push_back(std::move(s));
}

void Interpreter::StationTimes(const Command& c, Station& s, size_t arrival, size_t departure) {
    const auto time = [&](std::string_view text, const char* what) -> std::optional<double> {
        const auto t = ParseTime(text);
        if (!t)
            Warn(c,
                 std::string(what) + " time '" + std::string(text) + "' not understood; none used");
        return t;
    };
    const std::string a = arrival < c.args.size() ? Lower(c.args[arrival]) : std::string();
    if (a == "p" || a == "l") {
        s.arrivalKind = ArrivalKind::AllPass;
    } else if (a == "b") {
        s.arrivalKind = ArrivalKind::PlayerPass;
    } else if (a == "d") {
        s.arrivalKind = ArrivalKind::Dummy;
    } else if (a == "s" || a.starts_with("s:")) {
        s.arrivalKind = ArrivalKind::PlayerStop;
        if (a.size() > 2) s.arrival = time(a.substr(2), "arrival");
    } else if (!a.empty() && a != ".") {
        s.arrival = time(a, "arrival");
    }
    const std::string d = departure < c.args.size() ? Lower(c.args[departure]) : std::string();
    std::string_view rest;
    if (d == "t" || d == "=" || d.starts_with("t:")) {
        s.departureKind = DepartureKind::Terminal;
        rest = std::string_view(d).substr(std::min<size_t>(d.size(), 2));
    } else if (d == "c" || d.starts_with("c:")) {
        s.departureKind = DepartureKind::ChangeEnds;
        rest = std::string_view(d).substr(std::min<size_t>(d.size(), 2));
    } else if (d.starts_with("j:")) {
        s.departureKind = DepartureKind::Jump;
        const std::string_view j = std::string_view(d).substr(2);
        const size_t colon = j.find(':');
        s.jumpIndex = LooseInt32(j.substr(0, colon)).value_or(-1);
        if (colon != std::string_view::npos) rest = j.substr(colon + 1);
    } else {
        rest = d;
    }
    if (!rest.empty()) s.departure = time(rest, "departure");
}

// Track.Stop Direction;BackwardTolerance;ForwardTolerance;Cars
void Interpreter::Stop(const Command& c) {
    if (!lastStation_) {
        Warn(c, "no station before this stop; skipped");
        return;
    }
    Station& station = route_.stations[static_cast<size_t>(*lastStation_)];
    StopPoint p;
    p.position = c.position;
    p.source = Where(c.file, c.line);
    p.direction = Int(c, 0, "direction", 0);
    if (p.direction < -1 || p.direction > 1) {
        Warn(c, "direction " + std::to_string(p.direction) + " is not -1, 0 or 1; 0 used");
        p.direction = 0;
    }
    double* tolerances[] = {&p.backwardTolerance, &p.forwardTolerance};
    for (size_t k = 0; k < 2; ++k) {
        if (k + 1 >= c.args.size() || c.args[k + 1].empty()) continue;
        const auto v = ParseLength(c.args[k + 1], lengthFactors_, false);
        if (!v || *v <= 0.0) {
            Warn(c, "tolerance '" + c.args[k + 1] + "' must be above 0; 5 m used");
        } else {
            *tolerances[k] = *v;
        }
    }
    p.cars = Int(c, 3, "cars", 0);
    if (station.arrivalKind == ArrivalKind::Dummy) {
        p.backwardTolerance = 250.0;
        p.forwardTolerance = 5.0;
    }
    if (station.stops.empty() && station.departureHold && !station.heldSection) {
        pendingHold_ = *lastStation_;
    }
    station.stops.push_back(std::move(p));
}

// Track.Limit Speed;Post;Course, or its speed at argument k.
void Interpreter::Limit(const Command& c, size_t k) {
    const double speed = Number(c, k, "speed").value_or(0.0);
    if (speed < 0.0) {
        Warn(c, "negative speed; skipped");
        return;
    }
    route_.limits.push_back(SpeedLimit{c.position, speed * speedFactor_, Where(c.file, c.line)});
}

}  // namespace

Route ReadRoute(const std::string& path, const ReadOptions& options) {
    const std::string ext = path.size() >= 3 ? Lower(path.substr(path.size() - 3)) : std::string();
    const bool rw = ext == ".rw";
    Preprocessed pre;
    try {
        // A map file is known by its first line, whatever it is called.
        if (IsMapFile(path)) return ReadMapRoute(path, FindLegacyEncoding(options.encoding));
        pre = Preprocess(path, rw ? RouteSyntax::Rw : RouteSyntax::Csv,
                         FindLegacyEncoding(options.encoding));
    } catch (const std::invalid_argument& e) {  // an encoding the platform cannot convert
        throw RouteError(path, 0, e.what());
    }
    return Interpreter(path, rw ? RouteFormat::Rw : RouteFormat::Csv, std::move(pre)).Run();
}

}  // namespace ats::route
