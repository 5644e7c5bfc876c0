// The settings record: its defaults.
#include "settings/settings.h"

namespace ats {

void ApplyDefaults(Settings& settings) { settings = Settings{}; }

}  // namespace ats
