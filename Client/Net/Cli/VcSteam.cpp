/*
 * Starts the Steam API and remembers success, so VcSteamShutdown shuts it down only after a load
 * that worked, and once for that load.
 */
#include "Client/Net/Cli/VcSteam.h"

#include "Base/Rtl/Log.h"
#include "Platform/Steam/SteamApi.h"

static BOOL s_loaded;

BOOL VcSteamLoad(BOOL *accessDenied) {
    if (accessDenied)
        *accessDenied = FALSE;
    if (!SteamApiInit()) {
        LogMsg(LOG_TYPE_ERROR, "Failed to initialize Steam - VY probably not launched from Steam");
        SteamApiShutdown();
        return FALSE;
    }
    s_loaded = TRUE;
    return TRUE;
}

void VcSteamShutdown() {
    if (s_loaded)
        SteamApiShutdown();
    s_loaded = FALSE;
}
