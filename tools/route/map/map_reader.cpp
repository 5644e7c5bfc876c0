// Map route reader: statements run in file order, what they put is placed in distance order.
#include "route/map/map_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "route/beacon_file.h"
#include "route/map/map_statements.h"
#include "route/map/map_syntax.h"
#include "route/map/station_list.h"
#include "route/route_builder.h"
#include "route/text/ascii.h"
#include "route/text/route_numbers.h"

namespace ats::route {

namespace {

// ---- File text ----

struct FileText {
    std::optional<FileHeader> header;
    std::string text;      // after the header line, UTF-8
    int replaced = 0;      // bytes the code page had no character for
    std::string codePage;  // the code page used for text that is not UTF-8
};

bool IsUtf8Name(const std::string& name) {
    return EqualsNoCase(name, "utf-8") || EqualsNoCase(name, "utf8");
}

bool HasNonAscii(const std::string& bytes) {
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// What reading the bytes as `decoded` says against the encoding the header declares: a file
// declared UTF-8 whose bytes are not, read in the code page for text that is not UTF-8 (most
// such files were saved by an editor in that code page), or a file declared in a code page whose
// text is UTF-8, read as UTF-8. Empty when the two agree.
std::string DeclarationMismatch(const std::string& bytes, const std::string& declared,
                                const DecodedText& decoded, const std::string& codePage) {
    if (IsUtf8Name(declared) && decoded.legacy) {
        return "declared " + declared + " but " + std::to_string(InvalidUtf8Bytes(bytes)) +
               " byte(s) are not UTF-8; read as " + codePage +
               ", the code page for text that is not UTF-8";
    }
    if (!IsUtf8Name(declared) && !decoded.legacy && HasNonAscii(bytes)) {
        return "declared " + declared + " but the text is UTF-8; read as UTF-8";
    }
    return {};
}

// Decodes a map or list file: a byte-order mark decides, then UTF-8, then the code page its
// header declares, then `fallback`. An encoding the platform does not know, or text that is not
// in the declared encoding, adds a warning.
FileText DecodeFile(const std::string& bytes, const LegacyEncoding& fallback,
                    std::string& warning) {
    const size_t lineEnd = bytes.find('\n');
    std::optional<FileHeader> raw = ParseFileHeader(bytes.substr(0, lineEnd));
    const std::string declared = raw ? raw->encoding : std::string();
    LegacyEncoding legacy = fallback;
    bool known = true;
    if (!declared.empty() && !IsUtf8Name(declared)) {
        try {
            legacy = FindLegacyEncoding(declared);
        } catch (const std::invalid_argument&) {
            known = false;
            warning = "the declared encoding '" + declared + "' is unknown; " + fallback.name +
                      " is used for text that is not UTF-8";
        }
    }
    DecodedText decoded = DecodeText(bytes, legacy);
    if (known && !declared.empty()) {
        warning = DeclarationMismatch(bytes, declared, decoded, legacy.name);
    }
    FileText file;
    const size_t end = decoded.utf8.find('\n');
    file.header = ParseFileHeader(std::string_view(decoded.utf8).substr(0, end));
    if (end != std::string::npos) file.text = decoded.utf8.substr(end + 1);
    file.replaced = decoded.replaced;
    file.codePage = legacy.name;
    return file;
}

bool IsMapHeader(const std::optional<FileHeader>& header) {
    return header && header->kind == "map" && !header->version.empty();
}

// ---- What the statements put ----

enum class PutKind { Beacon, Section, SectionSpeeds, Signal, Station, Limit, Gradient };

// How a gradient statement sets the gradient from its distance on.
enum class GradientPut : uint8_t {
    Keep,         // Gradient.BeginTransition(): the gradient so far, changing evenly to the next
    Constant,     // Gradient.Begin(g), Gradient.BeginConst(g); Gradient.End() is level
    Interpolate,  // Gradient.Interpolate([g]): g (or the gradient so far), evenly to the next
};

struct Put {
    PutKind kind;
    double distance = 0.0;
    SourceLocation source;
    std::vector<std::optional<double>> values;  // the evaluated arguments
    std::string key;                            // station key
    GradientPut gradient = GradientPut::Constant;
};

class MapReader {
  public:
    MapReader(const std::string& path, const LegacyEncoding& legacy)
        : builder_(path, RouteFormat::Map), legacy_(legacy) {}

    Route Read(const std::vector<std::string>& extraIncludes) {
        const std::string& main = builder_.MainLabel();
        const std::optional<std::string> bytes = builder_.ReadFile(main);
        if (!bytes) throw RouteError(main, 0, "cannot be opened");
        FileText file = Decode(*bytes, {main, 1});
        if (!IsMapHeader(file.header)) {
            throw RouteError(main, 1,
                             "not a map file: the first line is not '<word> Map <version>'");
        }
        RunFile(file, main, 0, ExtraIncludeText(extraIncludes));
        Place();
        Route route = builder_.Build();
        route.headerWord = file.header->word;
        return route;
    }

  private:
    FileText Decode(const std::string& bytes, const SourceLocation& where) {
        std::string warning;
        FileText file = DecodeFile(bytes, legacy_, warning);
        if (!warning.empty()) Warn(where, warning);
        if (file.replaced > 0) builder_.WarnReplacedBytes(where, file.replaced, file.codePage);
        return file;
    }

    void Warn(const SourceLocation& where, std::string message) {
        builder_.Warn(where, std::move(message));
    }

    // ---- Running statements in file order ----

    // The include lines of `names`, one a line.
    static std::string ExtraIncludeText(const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) text += IncludeLine(RouteFormat::Map, name) + "\n";
        return text;
    }

    // The file's statements, then those of `after`, read as lines after the file's last.
    // `includeLine`: the line of the including file, 0 for the main file.
    void RunFile(const FileText& file, const std::string& label, int includeLine,
                 const std::string& after = {}) {
        builder_.OpenFile(label, includeLine);
        RunText(file.text, 2);
        if (!after.empty()) {
            const int lines =
                static_cast<int>(std::count(file.text.begin(), file.text.end(), '\n'));
            const bool open = !file.text.empty() && file.text.back() != '\n';
            RunText(after, 2 + lines + (open ? 1 : 0));
        }
        builder_.CloseFile();
    }

    // Statements of the innermost open file from line `firstLine` on.
    void RunText(const std::string& text, int firstLine) {
        StatementReader reader(text, firstLine);
        Statement statement;
        while (reader.Next(statement)) {
            const SourceLocation where = builder_.Here(statement.line);
            if (!statement.error.empty()) {
                Warn(where, statement.error + "; statement skipped");
                continue;
            }
            try {
                Run(statement, where);
            } catch (const SyntaxError& e) {
                Warn(where, std::string(e.what()) + "; statement skipped");
            }
            for (std::string& note : notes_) Warn(where, std::move(note));
            notes_.clear();
        }
    }

    Value Eval(const Statement& s, TokenRange range) {
        return Evaluate(s.tokens, range, variables_, distance_, &notes_);
    }

    double EvalNumber(const Statement& s, TokenRange range) {
        const Value v = Eval(s, range);
        if (const double* d = std::get_if<double>(&v)) return *d;
        throw SyntaxError("'" + std::get<std::string>(v) + "' is not a number");
    }

    std::string EvalText(const Statement& s, TokenRange range) {
        const Value v = Eval(s, range);
        if (const std::string* t = std::get_if<std::string>(&v)) return *t;
        return FormatNumber(std::get<double>(v));
    }

    void Run(const Statement& s, const SourceLocation& where) {
        const StatementShape shape = ClassifyStatement(s);
        if (const auto* d = std::get_if<DistanceStatement>(&shape)) {
            distance_ = EvalNumber(s, d->value);
        } else if (const auto* a = std::get_if<AssignStatement>(&shape)) {
            variables_[a->variable] = Eval(s, a->value);
        } else if (const auto* i = std::get_if<IncludeStatement>(&shape)) {
            Include(EvalText(s, i->path), where);
        } else {
            Call(s, std::get<CallStatement>(shape), where);
        }
    }

    // Paths are relative to the including file's folder.
    void Include(const std::string& written, const SourceLocation& where) {
        const std::string label = builder_.Find(builder_.Label(where.file, written), where);
        switch (builder_.CheckInclude(label)) {
            case RouteBuilder::Inclusion::IncludesItself:
                throw SyntaxError("'" + label + "' includes itself");
            case RouteBuilder::Inclusion::TooDeep:
                throw SyntaxError("includes nest too deeply");
            case RouteBuilder::Inclusion::Allowed:
                break;
        }
        const std::optional<std::string> bytes = builder_.ReadFile(label);
        if (!bytes) throw SyntaxError("included file '" + label + "' cannot be opened");
        const FileText file = Decode(*bytes, {label, 1});
        if (!IsMapHeader(file.header)) {
            throw SyntaxError("included file '" + label + "' is not a map file");
        }
        RunFile(file, label, where.line);
    }

    // The arguments as numbers; an empty argument is not given.
    std::vector<std::optional<double>> Numbers(const Statement& s, const CallStatement& call) {
        std::vector<std::optional<double>> values;
        for (const TokenRange& arg : call.args) {
            values.push_back(arg.empty() ? std::nullopt
                                         : std::optional<double>(EvalNumber(s, arg)));
        }
        return values;
    }

    void Call(const Statement& s, const CallStatement& call, const SourceLocation& where) {
        const std::string& n = call.names;
        const auto put = [&](PutKind kind) {
            puts_.push_back(Put{kind, distance_, where, Numbers(s, call), {}});
        };
        if (n == "beacon.put") {
            put(PutKind::Beacon);
        } else if (n == "section.begin" || n == "section.beginnew") {
            put(PutKind::Section);
        } else if (n == "section.setspeedlimit" || n == "signal.speedlimit") {
            put(PutKind::SectionSpeeds);
        } else if (n == "signal.put" && !call.keys[0].empty()) {
            // Only the section counts; the track key ('0') and offsets after it place the head.
            CallStatement section = call;
            section.args.resize(1);
            puts_.push_back(Put{PutKind::Signal, distance_, where, Numbers(s, section), {}});
        } else if (n == "station.put" && !call.keys[0].empty()) {
            put(PutKind::Station);
            puts_.back().key = EvalText(s, call.keys[0]);
        } else if (n == "station.load") {
            if (call.args.empty() || call.args[0].empty())
                throw SyntaxError("no station list named");
            LoadStations(EvalText(s, call.args[0]), where);
        } else if (n == "speedlimit.begin") {
            put(PutKind::Limit);
        } else if (n == "speedlimit.end") {
            puts_.push_back(Put{PutKind::Limit, distance_, where, {0.0}, {}});
        } else if (n.rfind("pretrain.", 0) == 0 || n.rfind("train.", 0) == 0) {
            builder_.OtherTrains(where);
        } else if (n.rfind("gradient.", 0) == 0) {
            GradientCall(s, call, where);
        } else if (!IsKnownStatement(n)) {
            Warn(where, n + ": unknown statement; skipped");
        }
    }

    // The gradient statements; another Gradient function is left to the caller's rules.
    void GradientCall(const Statement& s, const CallStatement& call, const SourceLocation& where) {
        const std::string& n = call.names;
        GradientPut kind = GradientPut::Constant;
        std::vector<std::optional<double>> values;
        if (n == "gradient.begintransition") {
            kind = GradientPut::Keep;
        } else if (n == "gradient.begin" || n == "gradient.beginconst") {
            values = Numbers(s, call);
            if (values.empty() || !values[0]) throw SyntaxError("a gradient without its per mille");
        } else if (n == "gradient.end") {
            values = {0.0};
        } else if (n == "gradient.interpolate") {
            kind = GradientPut::Interpolate;
            values = Numbers(s, call);
        } else {
            return;
        }
        puts_.push_back(Put{PutKind::Gradient, distance_, where, std::move(values), {}, kind});
    }

    void LoadStations(const std::string& written, const SourceLocation& where) {
        const std::string label = builder_.Find(builder_.Label(where.file, written), where);
        const std::optional<std::string> bytes = builder_.ReadFile(label);
        if (!bytes) throw SyntaxError("station list '" + label + "' cannot be opened");
        const FileText file = Decode(*bytes, {label, 1});
        if (!file.header || file.header->kind != "station list") {
            Warn({label, 1}, "the first line is not a station list header; skipped as one");
        }
        const StationList list = ReadStationRows(file.text, 2);
        for (const StationListWarning& w : list.warnings) Warn({label, w.line}, w.message);
        // A later list's row replaces an earlier list's row of the same key.
        for (const StationRow& row : list.rows) stations_.Add(row);
    }

    // ---- Placing in distance order ----

    void Place();
    void PlaceBeacon(const Put& p);
    void PlaceSection(const Put& p);
    void PlaceSignal(const Put& p);
    void PlaceStation(const Put& p);
    void PlaceLimit(const Put& p);
    void PlaceGradient(const Put& p);
    std::optional<int32_t> Int(const Put& p, size_t i, const char* what, int32_t fallback);
    int32_t CurrentSection(double distance) const;
    std::optional<int32_t> DepartureSection(double stopPosition) const;

    RouteBuilder builder_;
    LegacyEncoding legacy_;
    Variables variables_;
    double distance_ = 0.0;
    std::vector<std::string> notes_;
    std::vector<Put> puts_;
    StationList stations_;  // the rows of every list loaded
    std::vector<std::optional<double>> sectionSpeeds_;
    double gradient_ = 0.0;  // per mille at the last gradient placed
};

// Argument i as an int32; `fallback` when not given. nullopt (with a warning) when it is not a
// whole number in range.
std::optional<int32_t> MapReader::Int(const Put& p, size_t i, const char* what, int32_t fallback) {
    const WholeArgument a =
        ExactWholeArgument(i < p.values.size() ? p.values[i] : std::nullopt, what, fallback);
    if (!a.note.empty()) Warn(p.source, a.note);
    return a.value;
}

// Sections begun at or before `distance`, the implicit one included, minus one: a section that
// begins at the beacon's own distance counts, whatever the statement order.
int32_t MapReader::CurrentSection(double distance) const {
    const std::vector<Section>& sections = builder_.Sections();
    const auto end = std::upper_bound(sections.begin() + 1, sections.end(), distance,
                                      [](double d, const Section& s) { return d < s.position; });
    return static_cast<int32_t>(end - sections.begin()) - 1;
}

void MapReader::Place() {
    std::stable_sort(puts_.begin(), puts_.end(),
                     [](const Put& a, const Put& b) { return a.distance < b.distance; });
    // Sections first: a beacon's reference counts every section at its distance.
    for (const Put& p : puts_) {
        if (p.kind == PutKind::Section || p.kind == PutKind::SectionSpeeds) PlaceSection(p);
    }
    for (const Put& p : puts_) {
        switch (p.kind) {
            case PutKind::Beacon:
                PlaceBeacon(p);
                break;
            case PutKind::Signal:
                PlaceSignal(p);
                break;
            case PutKind::Station:
                PlaceStation(p);
                break;
            case PutKind::Limit:
                PlaceLimit(p);
                break;
            case PutKind::Gradient:
                PlaceGradient(p);
                break;
            default:
                break;
        }
    }
}

void MapReader::PlaceSection(const Put& p) {
    if (p.kind == PutKind::SectionSpeeds) {
        sectionSpeeds_.clear();
        for (const std::optional<double>& v : p.values) {
            sectionSpeeds_.push_back(v && *v > 0.0 ? v : std::nullopt);
        }
        return;
    }
    Section section;
    section.position = p.distance;
    section.command = SectionCommand::Begin;
    section.rule = AspectRule::Index;
    section.speedLimits = sectionSpeeds_;
    section.source = p.source;
    for (size_t i = 0; i < p.values.size(); ++i) {
        const std::optional<int32_t> aspect = Int(p, i, "signal value", -1);
        if (aspect && *aspect < 0) {
            Warn(p.source, "signal value " + std::to_string(i + 1) +
                               " is missing or negative; 0 (stop) taken");
        }
        section.aspects.push_back(aspect && *aspect >= 0 ? *aspect : 0);
    }
    if (section.aspects.empty()) {
        Warn(p.source, "a section without signal values; it always shows 0 (stop)");
        section.aspects.push_back(0);
    }
    builder_.AddSection(std::move(section));
}

void MapReader::PlaceBeacon(const Put& p) {
    if (p.values.empty() || !p.values[0]) Warn(p.source, "a beacon without a type; type 0 taken");
    const std::optional<int32_t> type = Int(p, 0, "type", 0);
    const std::optional<int32_t> reference = Int(p, 1, "section", 0);
    const std::optional<int32_t> data = Int(p, 2, "data", 0);
    if (!type || !reference || !data) {
        Warn(p.source, "beacon skipped");
        return;
    }
    Beacon beacon;
    beacon.position = p.distance;
    beacon.type = *type;
    beacon.data = *data;
    beacon.sectionReference = builder_.SectionReference(*reference, p.source);
    beacon.command = BeaconCommand::Put;
    beacon.source = p.source;
    builder_.AddBeacon(std::move(beacon), CurrentSection(p.distance));
}

void MapReader::PlaceSignal(const Put& p) {
    const std::optional<int32_t> reference = Int(p, 0, "section", 0);
    if (!reference) return;
    const int64_t absolute = int64_t{CurrentSection(p.distance)} + *reference;
    if (absolute < 0 || absolute > builder_.LastSection()) {
        Warn(p.source, "the signal's section " + std::to_string(*reference) +
                           " is outside the route; no signal head");
        return;
    }
    SignalHead head;
    head.position = p.distance;
    head.section = static_cast<int32_t>(absolute);
    head.kind = "Put";
    head.source = p.source;
    builder_.AddSignal(std::move(head));
}

void MapReader::PlaceLimit(const Put& p) {
    double speed = p.values.empty() || !p.values[0] ? 0.0 : *p.values[0];
    if (p.values.empty() || !p.values[0]) Warn(p.source, "a limit without a speed; no limit");
    builder_.AddLimit({p.distance, speed > 0.0 ? speed : 0.0, p.source});
}

// A transition or an interpolated point without a value starts from the gradient placed last.
void MapReader::PlaceGradient(const Put& p) {
    const bool given = !p.values.empty() && p.values[0];
    if (given) gradient_ = *p.values[0];
    builder_.AddGradient(
        Gradient{p.distance, gradient_, p.source, p.gradient != GradientPut::Constant});
}

void MapReader::PlaceStation(const Put& p) {
    const StationRow* row = stations_.Find(p.key);
    if (row == nullptr) {
        Warn(p.source, "station '" + p.key + "' is in no station list loaded; skipped");
        return;
    }
    Station station;
    station.name = row->name;
    station.key = row->key;
    station.position = p.distance;
    station.arrivalKind = row->pass ? ArrivalKind::AllPass : ArrivalKind::Stop;
    if (row->arrival) station.arrival = *row->arrival;
    station.departureKind = row->terminal ? DepartureKind::Terminal : DepartureKind::Normal;
    if (row->departure) station.departure = *row->departure;
    const int32_t door = Int(p, 0, "door", 0).value_or(0);
    station.doors = door == 0 ? Doors::None : (door < 0 ? Doors::Left : Doors::Right);
    if (row->stoppageTime) {
        station.stopDuration = *row->stoppageTime;
        station.holdReleaseLead = *row->stoppageTime;
    }
    station.departureHold = row->signalFlag == 1;
    station.source = p.source;
    StopPoint stop;
    stop.position = p.distance;
    stop.direction = door == 0 ? 0 : (door < 0 ? -1 : 1);
    // The allowed stop short is written negative; its size counts.
    if (p.values.size() > 1 && p.values[1]) stop.backwardTolerance = std::fabs(*p.values[1]);
    if (p.values.size() > 2 && p.values[2]) stop.forwardTolerance = std::fabs(*p.values[2]);
    stop.source = p.source;
    station.stops.push_back(stop);
    const bool hold = station.departureHold;
    const int32_t index = builder_.AddStation(std::move(station));
    if (const auto section = hold ? DepartureSection(stop.position) : std::nullopt) {
        builder_.HoldSection(index, *section);
    }
}

// A station's departure signal: the first section that begins at or after its stop point, unless
// another station holds that one.
std::optional<int32_t> MapReader::DepartureSection(double stopPosition) const {
    const std::vector<Section>& sections = builder_.Sections();
    for (size_t i = 1; i < sections.size(); ++i) {
        if (sections[i].position >= stopPosition) {
            if (sections[i].heldByStation) return std::nullopt;
            return static_cast<int32_t>(i);
        }
    }
    return std::nullopt;
}

}  // namespace

bool IsMapFileText(const std::string& bytes) {
    const bool utf16 = bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0;
    // Only the first line counts; a UTF-16 file is decoded first (its mark decides the
    // decoding, so the code page given here is never used).
    const std::string text = utf16 ? DecodeText(bytes.substr(0, 512), {"CP932", 932}).utf8 : bytes;
    const size_t end = text.find('\n');
    return IsMapHeader(ParseFileHeader(std::string_view(text).substr(0, end)));
}

bool IsMapFile(const std::string& path) {
    const std::optional<std::string> bytes = ReadFileBytes(path);
    return bytes && IsMapFileText(*bytes);
}

Route ReadMapRoute(const std::string& path, const LegacyEncoding& legacy,
                   const std::vector<std::string>& extraIncludes) {
    return MapReader(path, legacy).Read(extraIncludes);
}

}  // namespace ats::route
