// Load-time start-up of the library: the settings, before any entry point.
#include "host/globals.h"
#include "settings/settings_file.h"

#if !defined(_WIN32)
namespace {

__attribute__((constructor)) void LibraryLoaded() { ats::RunLoadTimeStartup(ats::g_settings); }

}  // namespace
#endif
