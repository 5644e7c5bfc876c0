#include "settings/settings_file.h"

namespace ats {

void RunLoadTimeStartup(Settings& settings) { ApplyDefaults(settings); }

}  // namespace ats
