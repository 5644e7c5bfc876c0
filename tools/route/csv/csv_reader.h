// Reads a CSV or RW route into the route model.
#pragma once

#include <string>
#include <vector>

#include "route/route_model.h"
#include "route/text/route_text.h"

namespace ats::route {

// Reads the CSV (or, with `rw`, RW) route at `path` (UTF-8) and the files it
// includes; `legacy` decodes text that is neither marked nor UTF-8. Lines the
// host would skip become warnings. Throws RouteError when the main file
// cannot be read or a condition cannot be evaluated, std::invalid_argument
// when the platform cannot convert from `legacy`. The main file reads as if it ended with an
// include line for each of `extraIncludes` (see ReadRoute).
Route ReadCsvRoute(const std::string& path, bool rw, const LegacyEncoding& legacy,
                   const std::vector<std::string>& extraIncludes = {});

}  // namespace ats::route
