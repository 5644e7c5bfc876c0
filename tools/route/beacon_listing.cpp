// Formats the beacon listing and the reader's warnings.
#include "route/beacon_listing.h"

#include <cstdio>

#include "state/beacon_types.h"

namespace ats::route {

namespace {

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

// Up to three decimals (millimetres), trailing zeros dropped.
std::string Metres(double m) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", m);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

std::string Where(const SourceLocation& s) {
    return s.line > 0 ? s.file + ":" + std::to_string(s.line) : s.file;
}

std::string Line(const char* format, const std::string& a, const std::string& b,
                 const std::string& c, const std::string& d, const std::string& e,
                 const std::string& f, const std::string& g) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, format, a.c_str(), b.c_str(), c.c_str(), d.c_str(), e.c_str(),
                  f.c_str(), g.c_str());
    std::string s = buf;
    // Long names may have been cut: the source comes last and whole.
    if (s.size() + 1 >= sizeof buf)
        s = a + " " + b + " " + c + " " + d + " " + e + " " + f + " " + g;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s + "\n";
}

constexpr const char* kColumns = "%10s  %9s  %11s  %7s  %4s  %-7s  %s";

}  // namespace

const char* ReactingFunctions(int32_t type) {
    if (type < 0) return "ignored";
    const bool sn = ListsBeaconType(kSnBeaconTypes, type);
    const bool ps = ListsBeaconType(kPsBeaconTypes, type);
    return sn && ps ? "Sn Ps" : sn ? "Sn" : ps ? "Ps" : "-";
}

std::string BeaconListing(const Route& route) {
    std::string out = "# beacons of " + route.file + " (" + FormatName(route.format) +
                      "): beacons " + std::to_string(route.beacons.size()) + ", sections " +
                      std::to_string(route.sections.size()) + ", stations " +
                      std::to_string(route.stations.size()) + ", speed limits " +
                      std::to_string(route.limits.size()) + "\n";
    out +=
        "# section: the section the beacon reports (\"red\": the next red one when passed);"
        " ref: as written\n";
    out += "# reacts: the plug-in functions with a rule for the type\n";
    if (route.otherTrains) {
        out += "# other trains from " + Where(*route.otherTrains) + " are not played\n";
    }
    out += Line(kColumns, "position", "type", "data", "section", "ref", "reacts", "source");
    for (const Beacon& b : route.beacons) {
        const std::string section =
            b.section == kNextRedSection ? "red" : std::to_string(b.section);
        std::string ref = b.sectionReference > 0 ? "+" : "";
        ref += std::to_string(b.sectionReference);
        out += Line(kColumns, Metres(b.position), std::to_string(b.type), std::to_string(b.data),
                    section, ref, ReactingFunctions(b.type), Where(b.source));
    }
    return out;
}

std::string WarningLines(const Route& route) {
    std::string out;
    for (const Warning& w : route.warnings)
        out += Where(w.source) + ": warning: " + w.message + "\n";
    return out;
}

}  // namespace ats::route
