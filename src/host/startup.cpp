// Load-time start-up of the library: the settings, before any entry point.
// On Windows the loader's notifications arrive through DllMain; elsewhere a
// library constructor stands for the process-attach notification, and there
// is no thread-attach notification.
#include "host/globals.h"
#include "settings/settings_file.h"

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) ats::RunLoadTimeStartup(ats::g_settings);
    ats::OnLibraryNotification(ats::g_settings, reason);
    return TRUE;
}

#else
namespace {

__attribute__((constructor)) void LibraryLoaded() {
    ats::RunLoadTimeStartup(ats::g_settings);
    ats::OnLibraryNotification(ats::g_settings,
                               static_cast<uint32_t>(ats::LibraryNotification::ProcessAttach));
}

}  // namespace
#endif
