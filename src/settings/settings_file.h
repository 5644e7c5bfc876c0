// The settings file: "./ATS.ini" and the file beside the library.
#pragma once

#include "settings/settings.h"

namespace ats {

// Runs when the library is loaded, before any entry point: the defaults,
// then "./ATS.ini" when present, then the file beside the library.
void RunLoadTimeStartup(Settings& settings);

}  // namespace ats
