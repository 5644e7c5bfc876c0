// The statement names of the map format, those the reader uses and those it knows and leaves out.
#pragma once

#include <string_view>

namespace ats::route {

// Whether `names` (a call's names in lower case joined with '.', keys left out, as
// CallStatement::names gives them: "track.cant.begin") is a statement of the map format: one the
// reader uses, or one it knows and leaves out because it only draws, sounds or shapes the track.
// A statement that is neither is a mistake of the author's, and is skipped with a warning.
bool IsKnownStatement(std::string_view names);

}  // namespace ats::route
