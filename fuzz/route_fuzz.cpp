// Fuzz target: the CSV and RW route readers with random route text.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "route/beacon_listing.h"
#include "route/route_reader.h"

namespace {

const std::filesystem::path& Folder() {
    static const std::filesystem::path dir = [] {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "ats-route-fuzz-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        std::ofstream(std::filesystem::path(tmpl) / "inc.csv")
            << "With Track\n5, .Beacon 1;-1;1;0, .Section 0;4\n$If(1)\n10, .Sta "
               "I;10.00;;;;1\n$EndIf()\n";
        return std::filesystem::path(tmpl);
    }();
    return dir;
}

void Check(const ats::route::Route& r) {
    for (size_t i = 1; i < r.beacons.size(); ++i) {
        if (r.beacons[i].position < r.beacons[i - 1].position) std::abort();
    }
    for (const ats::route::Beacon& b : r.beacons) {
        if (b.section != ats::route::NextRedSection &&
            (b.section < 0 || static_cast<size_t>(b.section) >= r.sections.size())) {
            std::abort();
        }
    }
    for (const ats::route::Station& s : r.stations) {
        if (s.heldSection && static_cast<size_t>(*s.heldSection) >= r.sections.size()) std::abort();
    }
}

}  // namespace

// The first byte chooses the format; the rest is the main route file, beside
// one fixed file it may include. Reading must end in a route or a RouteError;
// the route must be sorted by position, its section references must exist,
// and reading it again must give the same listing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool rw = (data[0] & 1) != 0;
    const std::filesystem::path path = Folder() / (rw ? "main.rw" : "main.csv");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    try {
        const ats::route::Route first = ats::route::ReadRoute(path.string());
        Check(first);
        const ats::route::Route second = ats::route::ReadRoute(path.string());
        if (ats::route::BeaconListing(first) != ats::route::BeaconListing(second) ||
            ats::route::WarningLines(first) != ats::route::WarningLines(second)) {
            std::abort();
        }
    } catch (const ats::route::RouteError&) {
        // An unevaluable condition: refused with its place.
    }
    return 0;
}
