// The front of the route readers: picks the reader by the file's first line and name.
#include "route/route_reader.h"

#include <stdexcept>

#include "route/csv/csv_reader.h"
#include "route/map/map_reader.h"
#include "route/text/ascii.h"

namespace ats::route {

Route ReadRoute(const std::string& path, const ReadOptions& options,
                const std::vector<std::string>& extraIncludes) {
    try {
        const LegacyEncoding legacy = FindLegacyEncoding(options.encoding);
        // A map file is known by its first line, whatever it is called.
        if (IsMapFile(path)) return ReadMapRoute(path, legacy, extraIncludes);
        const bool rw =
            path.size() >= 3 && EqualsNoCase(std::string_view(path).substr(path.size() - 3), ".rw");
        return ReadCsvRoute(path, rw, legacy, extraIncludes);
    } catch (const std::invalid_argument& e) {  // an encoding the platform cannot convert
        throw RouteError(path, 0, e.what());
    }
}

}  // namespace ats::route
