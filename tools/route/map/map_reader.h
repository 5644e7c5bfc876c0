// Reads a map route, with the files it includes and the station lists it loads, into the model.
#pragma once

#include <string>
#include <vector>

#include "route/route_model.h"
#include "route/text/route_text.h"

namespace ats::route {

// Whether a file's bytes begin with a map header ("<word> Map <version>", after an optional
// UTF-8 byte-order mark), whatever the file is called.
bool IsMapFileText(const std::string& bytes);
// The same for the file at `path` (UTF-8); false when it cannot be read.
bool IsMapFile(const std::string& path);

// Reads the map file at `path` (UTF-8) and everything it includes and loads. `legacy` decodes a
// file that declares no encoding and is not UTF-8. Statements the reader cannot use are skipped
// with a warning naming file:line; throws RouteError when the main file cannot be read or is not
// a map file. The main file reads as if it ended with an include line for each of
// `extraIncludes` (see ReadRoute).
Route ReadMapRoute(const std::string& path, const LegacyEncoding& legacy,
                   const std::vector<std::string>& extraIncludes = {});

}  // namespace ats::route
