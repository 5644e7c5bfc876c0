// Reads a route file (CSV, RW or map) into the route model.
#pragma once

#include <string>
#include <vector>

#include "route/route_model.h"
#include "route/text/route_text.h"

namespace ats::route {

struct ReadOptions {
    // Code page for files that carry no byte-order mark and are not valid UTF-8.
    std::string encoding = "CP932";
};

// Reads the route at `path` (UTF-8); a file whose first line is a map header
// is a map file, whatever its name; ".rw" files (any case) are RW, every
// other file CSV. Lines the host would skip become warnings in the result.
// A main file, include or station list that is not there as written is
// looked for ignoring letter case (LookUpFile): one match is read, with a
// note. Throws RouteError when the route cannot be read at all: the main file
// is missing, unreadable or matched by several files, the encoding is
// unknown, or a condition cannot be evaluated. Never writes to any file.
//
// `extraIncludes` are read as if the main file ended with IncludeLine(format, name) for each, in
// order: names relative to the main file's folder, as the include line writes them. The route on
// disk stays as it is: a layout written by WriteBeaconFile is read back this way before its
// author adds the line. What the added lines read is reported at the main file's line numbers
// after its last line.
Route ReadRoute(const std::string& path, const ReadOptions& options = {},
                const std::vector<std::string>& extraIncludes = {});

}  // namespace ats::route
