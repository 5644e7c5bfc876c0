// Where a route file named by a scenario lies.
#pragma once

#include <string>

namespace ats::route {

// `file` (UTF-8, '/' or '\' separators) relative to the folder of the
// scenario file `scenarioFile`; an absolute `file` stays as it is.
std::string ResolveRoutePath(const std::string& scenarioFile, const std::string& file);

}  // namespace ats::route
