// Map route reader: statements run in file order, what they put is placed in distance order.
#include "route/map/map_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "route/map/map_syntax.h"
#include "route/map/station_list.h"

namespace ats::route {

namespace {

// ---- Paths ----
//
// Files are named by their path relative to the main map's folder, with '/' separators; authors
// write '\'. The text is kept as UTF-8 throughout.

bool IsAbsolutePath(const std::string& path) {
    return (!path.empty() && path[0] == '/') || (path.size() >= 2 && path[1] == ':' &&
                                                 std::isalpha(static_cast<unsigned char>(path[0])));
}

// Resolves "." and ".." and turns '\' into '/'. Leading ".." of a relative path stay.
std::string NormalizePath(const std::string& path) {
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    const bool absolute = IsAbsolutePath(p);
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        std::string part = p.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    std::string out = (!p.empty() && p[0] == '/') ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? "/" : "") + parts[i];
    return out;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// `relative` as written in a file in `folder` (both relative to the main folder).
std::string Resolve(const std::string& folder, const std::string& relative) {
    std::string r = relative;
    std::replace(r.begin(), r.end(), '\\', '/');
    if (IsAbsolutePath(r) || folder.empty()) return NormalizePath(r);
    return NormalizePath(folder + "/" + r);
}

// ---- File text ----

struct FileText {
    std::optional<FileHeader> header;
    std::string text;      // after the header line, UTF-8
    int replaced = 0;      // bytes the code page had no character for
    std::string codePage;  // the code page used for text that is not UTF-8
};

bool IsUtf8Name(const std::string& name) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "utf-8" || lower == "utf8";
}

// Decodes a map or list file: a byte-order mark decides, then the encoding its header declares,
// then UTF-8, then `fallback`. An encoding the platform does not know adds a warning.
FileText DecodeFile(const std::string& bytes, const LegacyEncoding& fallback,
                    std::string& warning) {
    const size_t lineEnd = bytes.find('\n');
    std::optional<FileHeader> raw = ParseFileHeader(bytes.substr(0, lineEnd));
    LegacyEncoding legacy = fallback;
    if (raw && !raw->encoding.empty() && !IsUtf8Name(raw->encoding)) {
        try {
            legacy = FindLegacyEncoding(raw->encoding);
        } catch (const std::invalid_argument&) {
            warning = "the declared encoding '" + raw->encoding + "' is unknown; " + fallback.name +
                      " is used for text that is not UTF-8";
        }
    }
    DecodedText decoded = DecodeText(bytes, legacy);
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

enum class PutKind { Beacon, Section, SectionSpeeds, Signal, Station, Limit };

struct Put {
    PutKind kind;
    double distance = 0.0;
    SourceLocation source;
    std::vector<std::optional<double>> values;  // the evaluated arguments
    std::string key;                            // station key
};

// Whole numbers for int32 arguments: a value with a fraction is rounded half to even, as the
// other route formats do; a value outside int32 is refused.
std::optional<int32_t> ToInt32(double v) {
    const double r = std::nearbyint(v);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return std::nullopt;
    return static_cast<int32_t>(r);
}

constexpr int MaxIncludeDepth = 32;

class MapReader {
  public:
    MapReader(const std::string& path, const LegacyEncoding& legacy)
        : path_(path), mainFolder_(FolderOf(NormalizeSlashes(path))), legacy_(legacy) {
        const std::string normal = NormalizeSlashes(path);
        mainName_ =
            normal.substr(normal.rfind('/') == std::string::npos ? 0 : normal.rfind('/') + 1);
    }

    Route Read() {
        route_.format = RouteFormat::Map;
        route_.file = path_;
        const std::optional<std::string> bytes = ReadFileBytes(ActualPath(mainName_));
        if (!bytes) throw RouteError(mainName_, 0, "cannot be opened");
        FileText file = Decode(*bytes, {mainName_, 1});
        if (!IsMapHeader(file.header)) {
            throw RouteError(mainName_, 1,
                             "not a map file: the first line is not '<word> Map <version>'");
        }
        RunFile(file, mainName_, 0);
        Place();
        return std::move(route_);
    }

  private:
    static std::string NormalizeSlashes(std::string p) {
        std::replace(p.begin(), p.end(), '\\', '/');
        return p;
    }

    std::string ActualPath(const std::string& label) const {
        if (IsAbsolutePath(label) || mainFolder_.empty()) return label;
        return mainFolder_ + "/" + label;
    }

    FileText Decode(const std::string& bytes, const SourceLocation& where) {
        std::string warning;
        FileText file = DecodeFile(bytes, legacy_, warning);
        if (!warning.empty()) Warn(where, warning);
        if (file.replaced > 0) {
            Warn(where, std::to_string(file.replaced) + " byte(s) have no character in " +
                            file.codePage + "; shown as U+FFFD");
        }
        return file;
    }

    void Warn(const SourceLocation& where, std::string message) {
        route_.warnings.push_back({where, std::move(message)});
    }

    // ---- Running statements in file order ----

    void RunFile(const FileText& file, const std::string& label, int depth) {
        openFiles_.push_back(label);
        StatementReader reader(file.text, 2);
        Statement statement;
        while (reader.Next(statement)) {
            const SourceLocation where{label, statement.line};
            if (!statement.error.empty()) {
                Warn(where, statement.error + "; statement skipped");
                continue;
            }
            try {
                Run(statement, where, depth);
            } catch (const SyntaxError& e) {
                Warn(where, std::string(e.what()) + "; statement skipped");
            }
            for (std::string& note : notes_) Warn(where, std::move(note));
            notes_.clear();
        }
        openFiles_.pop_back();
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

    void Run(const Statement& s, const SourceLocation& where, int depth) {
        const StatementShape shape = ClassifyStatement(s);
        if (const auto* d = std::get_if<DistanceStatement>(&shape)) {
            distance_ = EvalNumber(s, d->value);
        } else if (const auto* a = std::get_if<AssignStatement>(&shape)) {
            variables_[a->variable] = Eval(s, a->value);
        } else if (const auto* i = std::get_if<IncludeStatement>(&shape)) {
            Include(EvalText(s, i->path), where, depth);
        } else {
            Call(s, std::get<CallStatement>(shape), where);
        }
    }

    void Include(const std::string& written, const SourceLocation& where, int depth) {
        const std::string label = Resolve(FolderOf(where.file), written);
        if (std::find(openFiles_.begin(), openFiles_.end(), label) != openFiles_.end()) {
            throw SyntaxError("'" + label + "' includes itself");
        }
        if (depth + 1 > MaxIncludeDepth) throw SyntaxError("includes nest too deeply");
        const std::optional<std::string> bytes = ReadFileBytes(ActualPath(label));
        if (!bytes) throw SyntaxError("included file '" + label + "' cannot be opened");
        const FileText file = Decode(*bytes, {label, 1});
        if (!IsMapHeader(file.header)) {
            throw SyntaxError("included file '" + label + "' is not a map file");
        }
        RunFile(file, label, depth + 1);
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
            put(PutKind::Signal);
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
        } else if ((n.rfind("pretrain.", 0) == 0 || n.rfind("train.", 0) == 0) &&
                   !route_.otherTrains) {
            route_.otherTrains = where;
        }
    }

    void LoadStations(const std::string& written, const SourceLocation& where) {
        const std::string label = Resolve(FolderOf(where.file), written);
        const std::optional<std::string> bytes = ReadFileBytes(ActualPath(label));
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
    std::optional<int32_t> Int(const Put& p, size_t i, const char* what, int32_t fallback);
    int32_t CurrentSection(double distance) const;
    std::optional<int32_t> HoldSection(double stopPosition);

    std::string path_;
    std::string mainFolder_;
    std::string mainName_;
    LegacyEncoding legacy_;
    Route route_;
    Variables variables_;
    double distance_ = 0.0;
    std::vector<std::string> notes_;
    std::vector<std::string> openFiles_;
    std::vector<Put> puts_;
    StationList stations_;  // the rows of every list loaded
    std::vector<std::optional<double>> sectionSpeeds_;
};

// Argument i as an int32; `fallback` when not given. nullopt (with a warning) when it is not a
// whole number in range.
std::optional<int32_t> MapReader::Int(const Put& p, size_t i, const char* what, int32_t fallback) {
    if (i >= p.values.size() || !p.values[i]) return fallback;
    const std::optional<int32_t> v = ToInt32(*p.values[i]);
    if (!v) {
        Warn(p.source, std::string(what) + " " + FormatNumber(*p.values[i]) + " is out of range");
    } else if (static_cast<double>(*v) != *p.values[i]) {
        Warn(p.source, std::string(what) + " " + FormatNumber(*p.values[i]) +
                           " is not a whole number; " + std::to_string(*v) + " taken");
    }
    return v;
}

// Sections begun at or before `distance`, the implicit one included, minus one: a section that
// begins at the beacon's own distance counts, whatever the statement order.
int32_t MapReader::CurrentSection(double distance) const {
    const auto end = std::upper_bound(route_.sections.begin() + 1, route_.sections.end(), distance,
                                      [](double d, const Section& s) { return d < s.position; });
    return static_cast<int32_t>(end - route_.sections.begin()) - 1;
}

void MapReader::Place() {
    std::stable_sort(puts_.begin(), puts_.end(),
                     [](const Put& a, const Put& b) { return a.distance < b.distance; });
    Section implicit;
    implicit.aspects = {0, 4};
    implicit.source = {mainName_, 0};
    route_.sections.push_back(implicit);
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
    route_.sections.push_back(std::move(section));
}

void MapReader::PlaceBeacon(const Put& p) {
    if (p.values.empty() || !p.values[0]) Warn(p.source, "a beacon without a type; type 0 taken");
    const std::optional<int32_t> type = Int(p, 0, "type", 0);
    std::optional<int32_t> reference = Int(p, 1, "section", 0);
    const std::optional<int32_t> data = Int(p, 2, "data", 0);
    if (!type || !reference || !data) {
        Warn(p.source, "beacon skipped");
        return;
    }
    if (*reference < -1) {
        Warn(p.source, "section " + std::to_string(*reference) + " is below -1; 1 taken");
        reference = 1;
    }
    Beacon beacon;
    beacon.position = p.distance;
    beacon.type = *type;
    beacon.data = *data;
    beacon.sectionReference = *reference;
    beacon.command = BeaconCommand::Put;
    beacon.source = p.source;
    if (*reference >= 0) {
        const int64_t absolute = int64_t{CurrentSection(p.distance)} + *reference;
        if (absolute < static_cast<int64_t>(route_.sections.size())) {
            beacon.section = static_cast<int32_t>(absolute);
        }
    }
    route_.beacons.push_back(std::move(beacon));
}

void MapReader::PlaceSignal(const Put& p) {
    const std::optional<int32_t> reference = Int(p, 0, "section", 0);
    if (!reference) return;
    const int64_t absolute = int64_t{CurrentSection(p.distance)} + *reference;
    if (absolute < 0 || absolute >= static_cast<int64_t>(route_.sections.size())) {
        Warn(p.source, "the signal's section " + std::to_string(*reference) +
                           " is outside the route; no signal head");
        return;
    }
    SignalHead head;
    head.position = p.distance;
    head.section = static_cast<int32_t>(absolute);
    head.kind = "Put";
    head.source = p.source;
    route_.signals.push_back(std::move(head));
}

void MapReader::PlaceLimit(const Put& p) {
    double speed = p.values.empty() || !p.values[0] ? 0.0 : *p.values[0];
    if (p.values.empty() || !p.values[0]) Warn(p.source, "a limit without a speed; no limit");
    route_.limits.push_back({p.distance, speed > 0.0 ? speed : 0.0, p.source});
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
    if (station.departureHold) station.heldSection = HoldSection(stop.position);
    route_.stations.push_back(std::move(station));
}

// The departure signal of the station about to be added: the first section that begins at or
// after its stop point and is not held by another station.
std::optional<int32_t> MapReader::HoldSection(double stopPosition) {
    for (size_t i = 1; i < route_.sections.size(); ++i) {
        Section& s = route_.sections[i];
        if (s.position >= stopPosition) {
            if (s.heldByStation) return std::nullopt;
            s.heldByStation = static_cast<int32_t>(route_.stations.size());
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

Route ReadMapRoute(const std::string& path, const LegacyEncoding& legacy) {
    return MapReader(path, legacy).Read();
}

}  // namespace ats::route
