#include "Client/Ui/UiStartupSeams.h"

#include "Base/Event/EvtApi.h"
#include "Base/Rtl/Log.h"
#include "Client/Download/Download.h"

namespace {

BOOL s_manifestsPending;

void OnManifestsDownloaded() {
    s_manifestsPending = FALSE;
    LogMsg(LOG_TYPE_DEBUG, "Manifests downloaded");
}

void OnFrame(const EventHdr *, const void *) {
    if (!s_manifestsPending)
        return;
    int bytes;
    DownloadGetProgress(&bytes);
}

}  // namespace

void UiStartupSeamsStart() {
    if (!DownloadIsEnabled())
        return;
    DownloadRequestManifests();
    s_manifestsPending = TRUE;
    EventRegisterHandler(EVENT_FRAME_BEGIN, OnFrame, 0);
    // The pre-game's download mode stores no background records until the game is entered, so
    // the wait is for the download.
    DownloadWhenDone(OnManifestsDownloaded, FALSE);
}

void UiStartupSeamsStop() {
    if (s_manifestsPending)
        DownloadCancelWhenDone(OnManifestsDownloaded);
    s_manifestsPending = FALSE;
    EventUnregisterHandler(EVENT_FRAME_BEGIN, OnFrame);
}
