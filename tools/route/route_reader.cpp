// The front of the route readers: picks the reader by the file's first line and name.
#include "route/route_reader.h"

#include <stdexcept>

#include "route/csv/csv_reader.h"
#include "route/map/map_reader.h"
#include "route/route_builder.h"
#include "route/text/ascii.h"
#include "route/text/route_paths.h"

namespace ats::route {

namespace {

Route ReadFound(const std::string& path, const LegacyEncoding& legacy,
                const std::vector<std::string>& extraIncludes) {
    // A map file is known by its first line, whatever it is called.
    if (IsMapFile(path)) return ReadMapRoute(path, legacy, extraIncludes);
    const bool rw =
        path.size() >= 3 && EqualsNoCase(std::string_view(path).substr(path.size() - 3), ".rw");
    return ReadCsvRoute(path, rw, legacy, extraIncludes);
}

}  // namespace

Route ReadRoute(const std::string& path, const ReadOptions& options,
                const std::vector<std::string>& extraIncludes) {
    const FileLookup lookup = LookUpFile({}, path);
    if (!lookup.warning.empty()) throw RouteError(path, 0, lookup.warning);
    try {
        Route route = ReadFound(lookup.label, FindLegacyEncoding(options.encoding), extraIncludes);
        if (!lookup.note.empty()) {
            route.notes.insert(route.notes.begin(),
                               Warning{{FileNameOf(lookup.label), 0}, lookup.note});
        }
        return route;
    } catch (const std::invalid_argument& e) {  // an encoding the platform cannot convert
        throw RouteError(path, 0, e.what());
    }
}

}  // namespace ats::route
