// Writes placed beacons as a CSV, RW or map file with a comment beside each, and the line that
// includes it.
#include "route/beacon_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string_view>

namespace ats::route {

namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view LineEnd = "\r\n";

// Metres, exactly: the shortest digits that read back as the same number, never an exponent.
std::string Metres(double position) {
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, position, std::chars_format::fixed);
    return std::string(text, result.ptr);
}

// A comment's text on one line, with nothing in it that the format would read: in CSV a ','
// would end the comment and start a command, and a '$' could start a directive.
std::string CommentText(RouteFormat format, std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\t') {
            out += ' ';
        } else if (format == RouteFormat::Csv && c == ',') {
            out += ';';
        } else if (format != RouteFormat::Map && c == '$') {
            out += 'S';
        } else {
            out += c;
        }
    }
    return out;
}

std::string Comment(RouteFormat format, std::string_view text) {
    if (text.empty()) return {};
    std::string comment(format == RouteFormat::Map ? "# " : "; ");
    comment.append(CommentText(format, text));
    return comment;
}

// The command's arguments joined by `separator`. Built by appending, which
// GCC 12 follows without its false -Wrestrict alarm on chained string `+`.
std::string Arguments(const PlacedBeacon& b, std::string_view separator, bool withSubject) {
    std::string out = std::to_string(b.type);
    if (withSubject) {
        out.append(separator);
        out.append("-1");
    }
    for (const int32_t value : {b.sectionReference, b.data}) {
        out.append(separator);
        out.append(std::to_string(value));
    }
    return out;
}

std::string BeaconLine(RouteFormat format, const PlacedBeacon& b) {
    std::string line = Metres(b.position);
    switch (format) {
        case RouteFormat::Csv:
            line.append(",Track.Beacon ");
            line.append(Arguments(b, ";", true));
            if (!b.why.empty()) {
                line.append(",");
                line.append(Comment(format, b.why));
            }
            return line;
        case RouteFormat::Rw:
            line.append(" @Beacon(");
            line.append(Arguments(b, ";", true));
            line.append(")");
            break;
        case RouteFormat::Map:
            line.append("; Beacon.Put(");
            line.append(Arguments(b, ", ", false));
            line.append(");");
            break;
    }
    if (!b.why.empty()) {
        line.append(" ");
        line.append(Comment(format, b.why));
    }
    return line;
}

}  // namespace

BeaconFile WriteBeaconFile(RouteFormat format, const std::vector<PlacedBeacon>& beacons,
                           const std::string& title, std::string_view mapWord) {
    for (const PlacedBeacon& b : beacons) {
        if (!(b.position >= 0.0 && std::isfinite(b.position))) {
            throw std::invalid_argument("a beacon cannot be placed at " +
                                        std::to_string(b.position) + " m");
        }
    }
    BeaconFile file;
    int line = 0;
    const auto add = [&](const std::string& text) {
        file.text += text;
        file.text += LineEnd;
        return ++line;
    };
    if (format == RouteFormat::Map) {
        std::string header(mapWord.empty() ? DefaultMapWord : mapWord);
        header.append(" Map 2.02:utf-8");
        add(header);
    } else {
        file.text += Utf8Mark;
    }
    if (!title.empty()) add(Comment(format, title));
    if (format == RouteFormat::Rw) add("[Railway]");

    std::vector<size_t> order(beacons.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return beacons[a].position < beacons[b].position; });
    file.lines.resize(beacons.size());
    for (const size_t i : order) file.lines[i] = add(BeaconLine(format, beacons[i]));
    return file;
}

std::string IncludeLine(RouteFormat format, const std::string& fileName) {
    if (fileName.empty() || fileName.find_first_of("\r\n;()'") != std::string::npos) {
        throw std::invalid_argument("the file name '" + fileName +
                                    "' cannot be written in an include line");
    }
    std::string line(format == RouteFormat::Map ? "include '" : "$Include(");
    line.append(fileName);
    line.append(format == RouteFormat::Map ? "';" : ")");
    return line;
}

}  // namespace ats::route
