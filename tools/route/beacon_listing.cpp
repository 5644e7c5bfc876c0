// Formats the beacon listing and the reader's warnings.
#include "route/beacon_listing.h"

#include <cstdio>

#include "state/beacon_types.h"

namespace ats::route {

namespace {

// A value outside the three formats gives an empty name.
const char* FormatName(RouteFormat f) {
    switch (f) {
        case RouteFormat::Csv:
            return "CSV";
        case RouteFormat::Rw:
            return "RW";
        case RouteFormat::Map:
            return "map";
    }
    return "";
}

// The meaning lines under a beacon line start under its data.
constexpr const char* MeaningIndent = "            ";

// Up to three decimals (millimetres), trailing zeros dropped.
std::string Metres(double m) {
    // Trailing zeros and a bare point are dropped, e.g. 12.5 gives "12.500" then "12.5", and 100.0
    // gives "100"; a small negative that rounds to zero, such as -0.0004, gives "-0.000", trimmed
    // to "-0" and written "0".
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", m);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// One listing line: position, type, data, section, ref, then the signal
// value when the listing has that column (`signal` not empty), then reacts and
// source. The source comes last and whole, however long.
std::string Line(const std::string& position, const std::string& type, const std::string& data,
                 const std::string& section, const std::string& ref, const std::string* signal,
                 const std::string& reacts, const std::string& source) {
    // Right-aligned fixed widths, shared by the header and every row, keep the columns lined up;
    // trailing spaces are then trimmed, so an empty source leaves no padding at the line's end.
    char buf[256];
    std::snprintf(buf, sizeof buf, "%10s  %9s  %11s  %7s  %4s  ", position.c_str(), type.c_str(),
                  data.c_str(), section.c_str(), ref.c_str());
    std::string s = buf;
    // A null signal leaves the column out entirely, while an empty string keeps it as a blank
    // cell.
    if (signal != nullptr) {
        std::snprintf(buf, sizeof buf, "%6s  ", signal->c_str());
        s += buf;
    }
    std::snprintf(buf, sizeof buf, "%-7s  ", reacts.c_str());
    s += buf;
    s += source;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s + "\n";
}

std::string Where(const SourceLocation& s) {
    // A line of 0 or less means none is known, so only the file is shown.
    return s.line > 0 ? s.file + ":" + std::to_string(s.line) : s.file;
}

}  // namespace

std::string SourceText(const SourceLocation& s) {
    std::string text = Where(s);
    // Each including site follows in stored order, e.g. "a.csv:12, included from main.csv:3".
    for (const SourceLocation& site : s.includedFrom) text += ", included from " + Where(site);
    return text;
}

const char* ReactingFunctions(int32_t type) {
    // Negative types are listed as ignored; any other type is looked up in both the Sn and Ps
    // lists, and one in neither gives "-".
    if (type < 0) return "ignored";
    const bool sn = ListsBeaconType(SnBeaconTypes, type);
    const bool ps = ListsBeaconType(PsBeaconTypes, type);
    return sn && ps ? "Sn Ps" : sn ? "Sn" : ps ? "Ps" : "-";
}

std::string BeaconListing(const Route& route, const std::vector<int32_t>& signals,
                          const std::string& signalNote,
                          const std::vector<std::vector<std::string>>& meanings,
                          const std::string& meaningNote) {
    std::string out = "# beacons of " + route.file + " (" + FormatName(route.format) +
                      "): beacons " + std::to_string(route.beacons.size()) + ", sections " +
                      std::to_string(route.sections.size()) + ", stations " +
                      std::to_string(route.stations.size()) + ", speed limits " +
                      std::to_string(route.limits.size()) + "\n";
    out +=
        "# section: the section the beacon reports (\"red\": the next red one when passed);"
        " ref: as written\n";
    if (!signalNote.empty()) out += "# signal: " + signalNote + "\n";
    out += "# reacts: the plug-in functions with a rule for the type\n";
    if (!meaningNote.empty()) out += "# under each beacon: " + meaningNote + "\n";
    if (route.otherTrains) {
        out += "# other trains from " + Where(*route.otherTrains) + " are not played\n";
    }
    const std::string signalHeader = "signal";
    // The header passes the signal column the same way the rows do, so it appears only when
    // signals were given.
    out += Line("position", "type", "data", "section", "ref",
                signals.empty() ? nullptr : &signalHeader, "reacts", "source");
    for (size_t i = 0; i < route.beacons.size(); ++i) {
        const Beacon& b = route.beacons[i];
        // NextRedSection is shown as "red", and a positive reference gets a "+", e.g. "+1".
        const std::string section = b.section == NextRedSection ? "red" : std::to_string(b.section);
        std::string ref = b.sectionReference > 0 ? "+" : "";
        ref += std::to_string(b.sectionReference);
        // Beacons past the end of signals get a blank signal cell, and those past the end of
        // meanings get no lines under them.
        const std::string signal = i < signals.size() ? std::to_string(signals[i]) : "";
        out += Line(Metres(b.position), std::to_string(b.type), std::to_string(b.data), section,
                    ref, signals.empty() ? nullptr : &signal, ReactingFunctions(b.type),
                    SourceText(b.source));
        if (i < meanings.size()) {
            for (const std::string& line : meanings[i]) out += MeaningIndent + line + "\n";
        }
    }
    return out;
}

std::string SectionTable(const Route& route, const std::vector<int32_t>& preview) {
    std::string out =
        "# sections: the aspects each can show; preview: the one it shows with no "
        "other train\n";
    char buf[128];
    std::snprintf(buf, sizeof buf, "%7s  %10s  %-14s  %7s  ", "section", "position", "aspects",
                  "preview");
    out += std::string(buf) + "source\n";
    for (size_t k = 0; k < route.sections.size(); ++k) {
        const Section& s = route.sections[k];
        std::string aspects;
        for (int32_t a : s.aspects) {
            if (!aspects.empty()) aspects += ' ';
            aspects += std::to_string(a);
        }
        const std::string shown = k < preview.size() ? std::to_string(preview[k]) : "";
        // The row number k is the section's index in route.sections.
        std::snprintf(buf, sizeof buf, "%7zu  %10s  %-14s  %7s  ", k, Metres(s.position).c_str(),
                      aspects.c_str(), shown.c_str());
        std::string line = std::string(buf) + SourceText(s.source);
        // heldByStation is used as an index into route.stations and must lie within it.
        if (s.heldByStation) {
            line += "; held at stop by the departure of " +
                    route.stations[static_cast<size_t>(*s.heldByStation)].name;
        }
        out += line + "\n";
    }
    return out;
}

std::string WarningLines(const Route& route) {
    std::string out;
    // Notes are written before warnings, each in stored order.
    for (const Warning& n : route.notes) out += Where(n.source) + ": note: " + n.message + "\n";
    for (const Warning& w : route.warnings)
        out += Where(w.source) + ": warning: " + w.message + "\n";
    return out;
}

}  // namespace ats::route
