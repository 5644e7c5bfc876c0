// Load-time start-up of the library: the settings, before any entry point,
// and the diagnostics log when its file is there. On Windows the loader's
// notifications arrive through DllMain; elsewhere a library constructor
// stands for the process-attach notification, and there is no thread-attach
// notification.
#include "host/globals.h"
#include "log/log_events.h"
#include "settings/ini_platform.h"
#include "settings/settings_file.h"

namespace ats {
namespace {

void ProcessAttach() {
    char library[SettingsPathCapacity] = {};
    if (platform::LibraryFilePath(library, sizeof library) != 0) {
        OpenLogBesideLibrary(g_log, library);
    }
    const bool defaultRead = RunLoadTimeStartup(g_settings);
    NotificationReport report;
    OnLibraryNotification(g_settings, static_cast<uint32_t>(LibraryNotification::ProcessAttach),
                          &report);
    if (g_log.on) LogSettingsLoad(g_log, g_settings, library, defaultRead, report);
}

}  // namespace
}  // namespace ats

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
    using namespace ats;
    if (reason == DLL_PROCESS_ATTACH) {
        ProcessAttach();
    } else if (reason == DLL_THREAD_ATTACH && g_log.opened()) {
        const Settings before = g_settings;
        NotificationReport report;
        OnLibraryNotification(g_settings, reason, &report);
        LogSettingsReread(g_log, before, g_settings, report);
    } else {
        OnLibraryNotification(g_settings, reason);
    }
    if (reason == DLL_PROCESS_DETACH) g_log.Close();
    return TRUE;
}

#else
namespace {

__attribute__((constructor)) void LibraryLoaded() { ats::ProcessAttach(); }

__attribute__((destructor)) void LibraryUnloaded() { ats::g_log.Close(); }

}  // namespace
#endif
