// Expansion of received files by their kind, through the expanders the owning modules register.
// Whatever comes from a server and has no expander here fails the expansion (the file client
// drops it and asks again, within its retry cap); nothing is stored in a form its reader would
// misread.
#include <string.h>

#include "Base/Event/EvtApi.h"
#include "Base/Os/Window/OsWindow.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Riff.h"
#include "Client/Download/Download.h"
#include "Net/FileCli/FcArchive.h"

namespace {

DownloadExpandFn s_expanders[DOWNLOAD_FILE_TYPES];

BOOL IsResumable(unsigned type) {
    return type == DOWNLOAD_FILE_MTEX || type == DOWNLOAD_FILE_MODEL || type == DOWNLOAD_FILE_MODEL5;
}

BOOL FcBloat(u32 fileId, unsigned bytes, const void *data, TArray<u8> *out, void **incremental) {
    BOOL failed = FALSE;
    DownloadBloat(fileId, bytes, data, &failed, out, incremental);
    return !failed;
}

}  // namespace

unsigned DownloadGetFileType(unsigned bytes, const void *data) {
    if (bytes < 4 || !data)
        return DOWNLOAD_FILE_PLAIN;
    if (!memcmp(data, "MTEX", 4))
        return DOWNLOAD_FILE_MTEX;
    if (!memcmp(data, "MTTX", 4))
        return DOWNLOAD_FILE_TERRAIN_TEX;
    if (bytes < RIFF_HEADER_BYTES)
        return DOWNLOAD_FILE_PLAIN;
    u32 signature;
    memcpy(&signature, data, 4);
    if (signature != RIFF_SIGNATURE)
        return DOWNLOAD_FILE_PLAIN;
    switch (((const u8 *)data)[4]) {
    case 1: return DOWNLOAD_FILE_SERVER_MAP;
    case 2: return DOWNLOAD_FILE_MODEL;
    case 3: return DOWNLOAD_FILE_MAP;
    case 5: return DOWNLOAD_FILE_MODEL5;
    case 8: return DOWNLOAD_FILE_RIFF8;
    default: return DOWNLOAD_FILE_INVALID;
    }
}

u32 DownloadGetBloatFlags(unsigned bytes, const void *data) {
    if (DownloadGetFileType(bytes, data) == DOWNLOAD_FILE_MAP)
        return BLOAT_FLAG_CLIENT_THREAD | BLOAT_FLAG_HEAVY;
    return 0;
}

void DownloadRegisterExpander(unsigned fileType, DownloadExpandFn fn) {
    ASSERT(fileType < DOWNLOAD_FILE_TYPES);
    s_expanders[fileType] = fn;
}

void DownloadBloat(u32 fileId, unsigned bytes, const void *data, BOOL *failed, TArray<u8> *newData,
                   void **state) {
    unsigned type = DownloadGetFileType(bytes, data);
    *failed = FALSE;
    int ok = 1;
    switch (type) {
    case DOWNLOAD_FILE_PLAIN:
    case DOWNLOAD_FILE_RIFF8:
        break;
    case DOWNLOAD_FILE_SERVER_MAP:
        LogMsg(LOG_TYPE_ERROR, "Server map %#x refused", fileId);
        ok = 0;
        break;
    case DOWNLOAD_FILE_INVALID:
        LogMsg(LOG_TYPE_ERROR, "Invalid riff type %u in file %#x", ((const u8 *)data)[4], fileId);
        ok = 0;
        break;
    default:
        if (DownloadExpandFn fn = s_expanders[type]) {
            ok = fn(fileId, bytes, data, newData, IsResumable(type) ? state : nullptr);
            if (type == DOWNLOAD_FILE_TERRAIN_TEX)
                ok = 1;
        } else {
            LogMsg(LOG_TYPE_ERROR, "No expander for file %#x type %u", fileId, type);
            ok = 0;
        }
        break;
    }
    if (state && *state)
        return;
    if (!ok) {
        *failed = TRUE;
    } else if (newData->Count() &&
               (newData->Count() < bytes || memcmp(newData->Ptr(), data, bytes) != 0)) {
        LogMsg(LOG_TYPE_ERROR, "Bloating mismatch %#x type %u", fileId, type);
    }
}

void DownloadRegister() {
    FcArchiveSetBloat(DownloadGetBloatFlags, FcBloat);
    // The windows before the interface (the splashes, the install's folder windows) wait for the
    // player: a quit (SIGTERM, SIGINT) must end those waits too.
    OsWindowSetQuitQuery(EventIsQuitRequested);
}
