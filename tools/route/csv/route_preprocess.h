// The text stage of reading a CSV or RW route: files, encodings, comments, includes and the $
// directives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "route/route_builder.h"
#include "route/text/route_text.h"

namespace ats::route {

// One expression of the route after every directive has been applied, in the
// order the files splice together. RW lines arrive already rewritten into the
// CSV shape ("Track.Beacon(3;-1;1;0)", "Options.UnitOfLength 1609.344;20.1168").
struct Expression {
    std::string text;
    int32_t file = 0;     // index into Preprocessed::files
    int line = 0;         // 1-based
    double offset = 0.0;  // metres added to the track positions of this file
};

struct Preprocessed {
    // Each file as it was read, once per inclusion: its name at line 0, with
    // the include lines that brought it in.
    std::vector<SourceLocation> files;
    std::vector<Expression> expressions;

    // Line `line` of file `file`.
    SourceLocation At(int32_t file, int line) const {
        SourceLocation where = files[static_cast<size_t>(file)];
        where.line = line;
        return where;
    }
};

enum class RouteSyntax : uint8_t { Csv, Rw };

// Reads the main route file (`mainPath` as the system names it) and
// everything it includes, warning through `builder`; then, as lines after the
// main file's last one, an include line for each of `extraIncludes`. Throws
// RouteError when the main file cannot be read or a condition cannot be
// evaluated.
Preprocessed Preprocess(RouteBuilder& builder, const std::string& mainPath, RouteSyntax syntax,
                        const LegacyEncoding& legacy,
                        const std::vector<std::string>& extraIncludes = {});

}  // namespace ats::route
