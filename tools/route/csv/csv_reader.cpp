// Turns the commands of a CSV or RW route into beacons, sections, stations and limits in position
// order, each verb through its handler in one table.
#include "route/csv/csv_reader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <string_view>
#include <tuple>

#include "route/csv/csv_commands.h"
#include "route/route_builder.h"
#include "route/text/ascii.h"
#include "route/text/route_numbers.h"

namespace ats::route {

namespace {

// Command spaces the reader knows and has no use for, beside the verbs of its table.
constexpr std::array<std::string_view, 10> OtherSpaces = {
    "options", "route", "train",  "structure", "object",
    "texture", "cycle", "signal", "sound",     "timetable"};

// Linear search over the ten names. `s` must already be lower case, as Command::space and verb
// are.
bool IsOtherSpace(std::string_view s) {
    return std::find(OtherSpaces.begin(), OtherSpaces.end(), s) != OtherSpaces.end();
}

// Aspect sets of Track.Signal by type.
std::vector<int32_t> SignalAspects(int32_t type) {
    // Each signal type maps to the aspect values its section can show. The default is reached only
    // with -2, because Signal replaces every type outside its list with -4 first.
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

// Works in three passes over one command list. First it reads all option values, so unit factors
// apply to every position wherever the options are written. Next it gives each command its
// position. Last, after sorting, it runs each handler, which fills the builder; Build returns the
// route.
class CsvReader {
  public:
    CsvReader(RouteBuilder& builder, Preprocessed pre, bool rw)
        : builder_(builder), pre_(std::move(pre)), rw_(rw) {}

    Route Run() {
        std::vector<Command> commands = SplitCommands(pre_);
        ReadOptionsPass(commands);
        PlaceCommands(commands);
        // stable_sort keeps splice order among commands at one position. Handlers depend on the
        // commands before them: a beacon takes the last section added, and a Stop takes the last
        // station.
        std::stable_sort(commands.begin(), commands.end(), [](const Command& a, const Command& b) {
            return a.position < b.position;
        });
        for (const Command& c : commands) Interpret(c);
        return builder_.Build();
    }

  private:
    using Handler = void (CsvReader::*)(const Command&);
    struct Verb {
        std::string_view space;
        std::string_view verb;
        Handler handler;
    };
    // Each entry's handler is a member function pointer, called on this reader by Interpret.
    static const std::vector<Verb>& Verbs();

    SourceLocation Where(const Command& c) const { return pre_.At(c.file, c.line); }
    void Warn(const Command& c, const std::string& message) {
        builder_.Warn(Where(c), message, c.name);
    }

    void ReadOptionsPass(const std::vector<Command>& commands);
    void UnitOfLength(const Command& c);
    void PlaceCommands(std::vector<Command>& commands);

    // The verb's handler from the table; an unknown verb of a space the
    // reader uses, or an unknown space, is skipped with a warning.
    void Interpret(const Command& c) {
        // The table is sorted by (space, verb), so lower_bound on the same tuple lands on the
        // entry if it exists. The equality check then rejects the next-greater entry that
        // lower_bound returns on a miss.
        const std::vector<Verb>& verbs = Verbs();
        const auto key = std::tie(c.space, c.verb);
        const auto it =
            std::lower_bound(verbs.begin(), verbs.end(), key, [](const Verb& v, auto k) {
                return std::tie(v.space, v.verb) <
                       std::tuple<std::string_view, std::string_view>(k);
            });
        if (it != verbs.end() && it->space == c.space && it->verb == c.verb) {
            (this->*(it->handler))(c);
        } else if (c.space == "track" ||
                   !(IsOtherSpace(c.space) || (c.space.empty() && IsOtherSpace(c.verb)))) {
            Warn(c, "unknown command; skipped");
        }
    }

    // Argument k as a whole number; `fallback` when missing, empty or not a
    // number (the last with a warning).
    int32_t Int(const Command& c, size_t k, const char* what, int32_t fallback) {
        // A missing argument is passed on as an empty view, the same input as an empty argument.
        // Any note LooseWholeArgument returns becomes a warning under this command's name.
        const WholeArgument a = LooseWholeArgument(
            k < c.args.size() ? std::string_view(c.args[k]) : std::string_view(), what, fallback);
        if (!a.note.empty()) Warn(c, a.note);
        return a.value.value_or(fallback);
    }

    // Returns nullopt silently for a missing or empty argument. It also returns nullopt, with a
    // warning, for text that does not parse or parses to infinity or NaN. Callers' value_or
    // defaults cover all three cases.
    std::optional<double> Number(const Command& c, size_t k, const char* what) {
        if (k >= c.args.size() || c.args[k].empty()) return std::nullopt;
        const auto v = LooseNumber(c.args[k]);
        if (!v || !std::isfinite(*v)) {
            Warn(c, std::string(what) + " '" + c.args[k] + "' is not a number; default used");
            return std::nullopt;
        }
        return v;
    }

    // Handler of every SkippedTrackCommands entry, so those verbs pass the table lookup and raise
    // no warning.
    void Skip(const Command&) {}
    void OtherTrains(const Command& c) { builder_.OtherTrains(Where(c)); }
    // Marks other trains only when at least one argument parses as a number; a list of blanks or
    // text adds nothing.
    void RunInterval(const Command& c) {
        const bool any = std::any_of(c.args.begin(), c.args.end(), [](const std::string& a) {
            return LooseNumber(a).has_value();
        });
        if (any) OtherTrains(c);
    }

    void AddBeacon(const Command& c, BeaconCommand command, int32_t type, int32_t data,
                   int32_t reference);
    void Beacon(const Command& c);
    void Transponder(const Command& c);
    void AtsSn(const Command& c) { AddBeacon(c, BeaconCommand::AtsSn, 0, 0, 1); }
    void AtsP(const Command& c) { AddBeacon(c, BeaconCommand::AtsP, 3, 0, 1); }

    int32_t BeginSection(const Command& c, SectionCommand command, std::vector<int32_t> aspects,
                         AspectRule rule);
    void Section(const Command& c);
    void Signal(const Command& c);
    void HeadOnly(const Command& c);

    void Station(const Command& c);
    void StationTimes(const Command& c, ::ats::route::Station& s, size_t arrival, size_t departure);
    void Stop(const Command& c);
    void Limit(const Command& c) { LimitAt(c, 0); }
    void RailLimit(const Command& c) {
        // Only rail 0 sets a limit, with its speed read from argument 1; other rails add nothing.
        if (Int(c, 0, "rail", 0) == 0) LimitAt(c, 1);
    }
    void LimitAt(const Command& c, size_t k);
    void Pitch(const Command& c);

    RouteBuilder& builder_;
    Preprocessed pre_;
    bool rw_;
    // Unit factors handed to ParseLength. The list holds 1.0 until Options.UnitOfLength replaces
    // it.
    std::vector<double> lengthFactors_{1.0};
    // Multiplies every Limit speed; set by Options.UnitOfSpeed.
    double speedFactor_ = 1.0;
    // Set by Options.SectionBehavior 1. Plain Section and SectionP then use value-based aspects,
    // as SectionS always does.
    bool valueBasedSections_ = false;
    // Index of a station whose first Stop asked for a held departure. BeginSection hands it to the
    // next section it creates.
    std::optional<int32_t> pendingHold_;
    // The station that later Stop commands attach to; unset until the first Sta or Station.
    std::optional<int32_t> lastStation_;
};

// Every verb the reader knows, sorted by space and verb for the search.
// Track commands the reader knows and has no use for.
// clang-format off
constexpr std::string_view SkippedTrackCommands[] = {
    "railstart", "rail", "railtype", "railend", "accuracy", "adhesion", "curve", "turn", "height",
    "freeobj", "wall", "wallend", "dike", "dikeend", "pole", "poleend", "crack", "ground", "back",
    "background", "fog", "brightness", "marker", "textmarker", "pointofinterest", "poi", "doppler",
    "announce", "announceall", "buffer", "form", "pattern", "plimit", "rain", "snow", "destination",
    "hornblow", "ambientlight", "directionallight",
};
// clang-format on

const std::vector<CsvReader::Verb>& CsvReader::Verbs() {
    // Built once, on first call, and shared by every reader.
    static const std::vector<Verb> verbs = [] {
        std::vector<Verb> v = {
            {"track", "beacon", &CsvReader::Beacon},
            {"track", "transponder", &CsvReader::Transponder},
            {"track", "tr", &CsvReader::Transponder},
            {"track", "atssn", &CsvReader::AtsSn},
            {"track", "atsp", &CsvReader::AtsP},
            {"track", "section", &CsvReader::Section},
            {"track", "sections", &CsvReader::Section},
            {"track", "sectionp", &CsvReader::Section},
            {"track", "signal", &CsvReader::Signal},
            {"track", "sig", &CsvReader::Signal},
            {"track", "sigf", &CsvReader::HeadOnly},
            {"track", "relay", &CsvReader::HeadOnly},
            {"track", "sta", &CsvReader::Station},
            {"track", "station", &CsvReader::Station},
            {"track", "stop", &CsvReader::Stop},
            {"track", "limit", &CsvReader::Limit},
            {"track", "raillimit", &CsvReader::RailLimit},
            {"track", "pitch", &CsvReader::Pitch},
            {"track", "pretrain", &CsvReader::OtherTrains},
            {"route", "runinterval", &CsvReader::RunInterval},
            {"train", "interval", &CsvReader::RunInterval},
        };
        for (const std::string_view skipped : SkippedTrackCommands) {
            v.push_back({"track", skipped, &CsvReader::Skip});
        }
        // Sorted with the same tuple ordering that Interpret's lower_bound uses.
        std::sort(v.begin(), v.end(), [](const Verb& a, const Verb& b) {
            return std::tie(a.space, a.verb) < std::tie(b.space, b.verb);
        });
        return v;
    }();
    return verbs;
}

// A later UnitOfLength or UnitOfSpeed overrides an earlier one, because each replaces the stored
// value. For SectionBehavior, any value other than 1, or no argument, turns value-based sections
// off again.
void CsvReader::ReadOptionsPass(const std::vector<Command>& commands) {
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

// An empty argument counts as 1 when it is last and as 0 otherwise, and that 0 is accepted. Text,
// or any other value at or below 0, rejects the whole list and keeps the previous factors.
// Example: "1;;1000" gives {1, 0, 1000}, while "0.5;x" warns and changes nothing. No arguments
// also changes nothing.
void CsvReader::UnitOfLength(const Command& c) {
    std::vector<double> factors;
    for (size_t k = 0; k < c.args.size(); ++k) {
        const bool last = k + 1 == c.args.size();
        const auto f =
            c.args[k].empty() ? std::optional<double>(last ? 1.0 : 0.0) : LooseNumber(c.args[k]);
        if (!f || (*f <= 0.0 && !(c.args[k].empty() && !last))) {
            Warn(c, "factor '" + c.args[k] + "' must be a number above 0; ignored");
            return;
        }
        factors.push_back(*f);
    }
    if (!factors.empty()) lengthFactors_ = std::move(factors);
}

// Sets each command's position from the position expressions before it in
// splice order (commands before any position stand at 0), and drops the
// position expressions.
void CsvReader::PlaceCommands(std::vector<Command>& commands) {
    // The include offset is added before the negativity check, so "-10" in a file included with a
    // 100 m offset places the next commands at 90 m.
    double current = 0.0;
    size_t kept = 0;
    for (Command& c : commands) {
        if (c.isPosition) {
            const auto v = ParseLength(c.args[0], lengthFactors_, true);
            // A bad or negative position is skipped and `current` stays put, so the commands after
            // it take the previous position.
            if (!v) {
                builder_.Warn(Where(c), "'" + c.args[0] +
                                            "' is not a track position (a command after a "
                                            "position needs a comma); skipped");
            } else if (*v + c.offset < 0.0) {
                builder_.Warn(Where(c), "negative track position '" + c.args[0] + "'; skipped");
            } else {
                current = *v + c.offset;
            }
            continue;
        }
        c.position = current;
        // Compacts in place, moving commands down over the removed positions; the address check
        // avoids moving an element onto itself. Afterwards the vector holds only commands, still
        // in splice order.
        if (&commands[kept] != &c) commands[kept] = std::move(c);
        ++kept;
    }
    commands.resize(kept);
}

void CsvReader::AddBeacon(const Command& c, BeaconCommand command, int32_t type, int32_t data,
                          int32_t reference) {
    ::ats::route::Beacon b;
    b.position = c.position;
    b.type = type;
    b.data = data;
    b.sectionReference = reference;
    b.command = command;
    b.source = Where(c);
    // The beacon is tied to the builder's last section at this point of the position-sorted pass.
    builder_.AddBeacon(std::move(b), builder_.LastSection());
}

// Track.Beacon Type;StructureIndex;Section;Data
void CsvReader::Beacon(const Command& c) {
    // A negative type gives a warning and no beacon. A missing type reads as 0.
    const int32_t type = Int(c, 0, "type", 0);
    if (type < 0) {
        Warn(c, "type " + std::to_string(type) + " is negative; the host places no beacon");
        return;
    }
    // Argument 1 is never read. The section argument goes through the builder with this command's
    // source and name, and the returned value is stored as the beacon's reference.
    const int32_t section = builder_.SectionReference(Int(c, 2, "section", 0), Where(c), c.name);
    AddBeacon(c, BeaconCommand::Beacon, type, Int(c, 3, "data", 0), section);
}

// Track.Tr/Transponder Type;Signal;SwitchSystem. AtsSn and AtsP equal Tr 0;0;0 and Tr 3;0;0.
void CsvReader::Transponder(const Command& c) {
    const int32_t type = Int(c, 0, "type", 0);
    // Unlike Beacon, a negative type is kept. A negative signal is clamped to 0 before the +1, so
    // "Tr 0;-3;0" stores reference 1, just as "Tr 0;0;0" and AtsSn do.
    const int32_t signal = std::max(Int(c, 1, "signal", 0), 0);
    // The upcoming signal's section is the next one: one more than written.
    AddBeacon(c, BeaconCommand::Transponder, type, Int(c, 2, "switch system", 0), signal + 1);
}

int32_t CsvReader::BeginSection(const Command& c, SectionCommand command,
                                std::vector<int32_t> aspects, AspectRule rule) {
    ::ats::route::Section s;
    s.position = c.position;
    s.command = command;
    s.rule = rule;
    // Value-rule aspects are sorted ascending; Index-rule aspects keep the order written.
    if (rule == AspectRule::Value) std::sort(aspects.begin(), aspects.end());
    s.aspects = std::move(aspects);
    s.source = Where(c);
    const int32_t index = builder_.AddSection(std::move(s));
    // A held departure waiting from a station's first Stop goes to this section, the first created
    // after that Stop in position order. It is then cleared, so only one section takes it.
    if (pendingHold_) {
        builder_.HoldSection(*pendingHold_, index);
        pendingHold_.reset();
    }
    return index;
}

// Track.Section, SectionS, SectionP a0;a1;...
void CsvReader::Section(const Command& c) {
    std::vector<int32_t> aspects;
    // Every argument becomes an aspect, empty ones included; Int reads those as 0. Negative
    // aspects become 0 with a warning, so "Section 0;;-2" gives {0, 0, 0}.
    for (size_t k = 0; k < c.args.size(); ++k) {
        const int32_t a = Int(c, k, "aspect", 0);
        if (a < 0) Warn(c, "aspect " + std::to_string(a) + " is negative; 0 used");
        aspects.push_back(std::max(a, 0));
    }
    if (aspects.empty()) {
        Warn(c, "no aspect given; 0 used");
        aspects.push_back(0);
    }
    // SectionS is always value-based; Section and SectionP follow Options.SectionBehavior.
    const bool value = c.verb == "sections" || valueBasedSections_;
    const auto command = c.verb == "sections"   ? SectionCommand::SectionS
                         : c.verb == "sectionp" ? SectionCommand::SectionP
                                                : SectionCommand::Section;
    BeginSection(c, command, std::move(aspects), value ? AspectRule::Value : AspectRule::Index);
}

// Track.Signal, Sig Type;;X;Y
void CsvReader::Signal(const Command& c) {
    int32_t type = Int(c, 0, "type", -2);
    // Type 0 becomes -2 in RW and -4 in CSV, and -1 and -6 flip to 1 and 6. Any type left outside
    // the ten known ones becomes -4: "Signal 7" warns and gets aspects {0, 2, 3, 4}.
    if (type == 0) type = rw_ ? -2 : -4;
    if (type == -1 || type == -6) type = -type;
    static constexpr std::array<int32_t, 10> Types = {2, 3, -3, 4, -4, 5, -5, 6, -2, 1};
    if (std::find(Types.begin(), Types.end(), type) == Types.end()) {
        // Only a number read from args[0] reaches here: a missing or unreadable type falls back to
        // -2, which is in the list.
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
    // The head is hidden only when argument 2 parses to exactly 0. A missing or unreadable value
    // leaves it visible, because an empty optional never equals 0.0.
    h.visible = !(c.args.size() > 2 && LooseNumber(c.args[2]) == 0.0);
    h.source = Where(c);
    builder_.AddSignal(std::move(h));
}

// SigF shows the section given relative to the current one; Relay the next.
void CsvReader::HeadOnly(const Command& c) {
    // SigF and Relay add a head but no section of their own. The sum is computed in 64 bits and
    // capped at INT32_MAX, so a large SigF argument cannot overflow. Example: last section 4,
    // "SigF 0;2" shows section 6.
    SignalHead h;
    h.position = c.position;
    const bool relay = c.verb == "relay";
    const int64_t section =
        int64_t{builder_.LastSection()} + (relay ? 1 : std::max(Int(c, 1, "section", 0), 0));
    h.section = static_cast<int32_t>(std::min<int64_t>(section, INT32_MAX));
    h.kind = relay ? "Relay" : "SigF";
    h.source = Where(c);
    builder_.AddSignal(std::move(h));
}

// Track.Sta Name;Arrival;Departure;PassAlarm;Doors;ForcedRedSignal;System;
//   ArrivalSound;StopDuration;PassengerRatio;DepartureSound;TimetableIndex
// Track.Station Name;Arrival;Departure;ForcedRedSignal;System;DepartureSound
void CsvReader::Station(const Command& c) {
    // Sta reads the long argument list and Station the short one. The forced red signal and the
    // system sit at arguments 5 and 6 for Sta, and at 3 and 4 for Station.
    const bool full = c.verb == "sta";
    ::ats::route::Station s;
    s.position = c.position;
    s.source = Where(c);
    s.name = c.args.empty() ? std::string() : c.args[0];
    StationTimes(c, s, 1, 2);
    const auto arg = [&](size_t k) {
        return k < c.args.size() ? LowerAscii(c.args[k]) : std::string();
    };
    if (full) {
        s.passAlarm = Int(c, 3, "pass alarm", 0) == 1;
        const std::string d = arg(4);
        // Door letters and numbers are accepted in any case. An empty value or "b" keeps the
        // default, which the warning calls both; anything else warns and keeps it.
        if (d == "l" || d == "-1") {
            s.doors = Doors::Left;
        } else if (d == "n" || d == "0") {
            s.doors = Doors::None;
        } else if (d == "r" || d == "1") {
            s.doors = Doors::Right;
        } else if (!d.empty() && d != "b") {
            Warn(c, "doors '" + c.args[4] + "' unknown; both used");
        }
        // A readable stop duration below 5 is raised to 5.
        if (const auto dur = Number(c, 8, "stop duration")) s.stopDuration = std::max(*dur, 5.0);
    }
    s.departureHold = Int(c, full ? 5 : 3, "forced red signal", 0) == 1;
    const size_t sys = full ? 6 : 4;
    const std::string system = arg(sys);
    // The short form is an ATC station when the system is left out.
    s.atc = system.empty() ? !full : (system == "atc" || system == "1");
    // Only atc, 1, ats and 0 (any case) are known. Any other value warns and leaves atc false.
    if (!system.empty() && system != "atc" && system != "1" && system != "ats" && system != "0") {
        Warn(c, "system '" + c.args[sys] + "' unknown; ATS used");
    }
    // Remembered so that following Stop commands attach to this station.
    lastStation_ = builder_.AddStation(std::move(s));
}
// Arrival "p" or "l" means all pass, "b" player pass, "d" dummy, and "s" or "s:time" player stop.
// Empty or "." sets nothing, and any other text is a time. A time that ParseTime rejects gives a
// warning and stays unset.
void CsvReader::StationTimes(const Command& c, ::ats::route::Station& s, size_t arrival,
                             size_t departure) {
    const auto time = [&](std::string_view text, const char* what) -> std::optional<double> {
        const auto t = ParseTime(text);
        if (!t)
            Warn(c,
                 std::string(what) + " time '" + std::string(text) + "' not understood; none used");
        return t;
    };
    const std::string a = arrival < c.args.size() ? LowerAscii(c.args[arrival]) : std::string();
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
    const std::string d = departure < c.args.size() ? LowerAscii(c.args[departure]) : std::string();
    std::string_view rest;
    // "t", "=" or "t:time" is terminal, and "c" or "c:time" changes ends. Any other text is read
    // as a plain time.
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
        // "j:3" gives jump index 3 and no time; an unreadable index becomes -1.
        s.jumpIndex = LooseInt32(j.substr(0, colon)).value_or(-1);
        if (colon != std::string_view::npos) rest = j.substr(colon + 1);
    } else {
        rest = d;
    }
    if (!rest.empty()) s.departure = time(rest, "departure");
}

// Track.Stop Direction;BackwardTolerance;ForwardTolerance;Cars
void CsvReader::Stop(const Command& c) {
    // A Stop before any station is dropped with a warning.
    if (!lastStation_) {
        Warn(c, "no station before this stop; skipped");
        return;
    }
    ::ats::route::Station& station = builder_.StationAt(*lastStation_);
    StopPoint p;
    p.position = c.position;
    p.source = Where(c);
    p.direction = Int(c, 0, "direction", 0);
    if (p.direction < -1 || p.direction > 1) {
        Warn(c, "direction " + std::to_string(p.direction) + " is not -1, 0 or 1; 0 used");
        p.direction = 0;
    }
    // Arguments 1 and 2 are read with the length units into the two tolerances through this
    // pointer table. An empty argument, or one rejected with a warning, keeps StopPoint's default.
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
    // A dummy station overrides any written tolerances with 250 m backward and 5 m forward.
    if (station.arrivalKind == ArrivalKind::Dummy) {
        p.backwardTolerance = 250.0;
        p.forwardTolerance = 5.0;
    }
    // Only a station's first stop can request a hold, and only while no section holds it yet. The
    // request waits in pendingHold_ until BeginSection creates the next section.
    if (station.stops.empty() && station.departureHold && !station.heldSection) {
        pendingHold_ = *lastStation_;
    }
    station.stops.push_back(std::move(p));
}

// Track.Limit Speed;Post;Course, or its speed at argument k.
void CsvReader::LimitAt(const Command& c, size_t k) {
    // A missing or unreadable speed gives 0, which is still added as a limit; only negative speeds
    // are skipped. The speed is scaled by Options.UnitOfSpeed, so 60 with factor 1.5 stores 90.
    const double speed = Number(c, k, "speed").value_or(0.0);
    if (speed < 0.0) {
        Warn(c, "negative speed; skipped");
        return;
    }
    builder_.AddLimit(SpeedLimit{c.position, speed * speedFactor_, Where(c)});
}

// Track.Pitch Rate: per mille from here on; a missing rate is level.
void CsvReader::Pitch(const Command& c) {
    // Each Pitch starts a gradient at its position; a missing or unreadable rate adds a level one.
    const double rate = Number(c, 0, "rate").value_or(0.0);
    builder_.AddGradient(Gradient{c.position, rate, Where(c)});
}

}  // namespace

Route ReadCsvRoute(const std::string& path, bool rw, const LegacyEncoding& legacy,
                   const std::vector<std::string>& extraIncludes) {
    RouteBuilder builder(path, rw ? RouteFormat::Rw : RouteFormat::Csv);
    // Preprocess is given the same builder the reader fills. The reader then takes the
    // preprocessed expressions by move.
    Preprocessed pre =
        Preprocess(builder, path, rw ? RouteSyntax::Rw : RouteSyntax::Csv, legacy, extraIncludes);
    return CsvReader(builder, std::move(pre), rw).Run();
}

}  // namespace ats::route
