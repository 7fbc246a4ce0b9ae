#include "Client/Download/DnSeams.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>

#include "Base/Os/Exe.h"
#include "Base/Rtl/Log.h"

BOOL DnDisplayPresent() {
    const char *x = getenv("DISPLAY");
    const char *w = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

namespace {

// ---- built-in windows: log lines, and a question box for a disc when there is a display ----------

void RepairOpen() {
    LogMsg(LOG_TYPE_DEBUG, "Repairing data archive...");
}
void RepairSetProgress(unsigned) {}
void RepairClose() {
    LogMsg(LOG_TYPE_DEBUG, "Archive repaired");
}
void DiscOpen() {
    LogMsg(LOG_TYPE_DEBUG, "Installing data archive...");
}
void DiscSetPercent(unsigned percent) {
    LogMsg(LOG_TYPE_DEBUG, "Installing data archive: %u%%", percent);
}
int DiscPrompt(unsigned disc) {
    char text[64];
    snprintf(text, sizeof(text), "Please insert disc %u.", disc);
    LogMsg(LOG_TYPE_DEBUG, "%s", text);
    if (!DnDisplayPresent())
        return DN_PROMPT_CANCEL;
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, DN_PROMPT_RETRY, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, DN_PROMPT_CANCEL, "Cancel"},
    };
    SDL_MessageBoxData box = {SDL_MESSAGEBOX_INFORMATION, nullptr, "Veyrmont", text, 2, buttons, nullptr};
    int answer = DN_PROMPT_CANCEL;
    if (SDL_ShowMessageBox(&box, &answer) != 0)
        return DN_PROMPT_CANCEL;
    return answer == DN_PROMPT_RETRY ? DN_PROMPT_RETRY : DN_PROMPT_CANCEL;
}
BOOL DiscPump() {
    return TRUE;
}
void DiscClose() {}

const DnPromptProcs s_builtIn = {RepairOpen, RepairSetProgress, RepairClose, DiscOpen,
                                 DiscSetPercent, DiscPrompt, DiscPump, DiscClose};
const DnPromptProcs *s_prompt = &s_builtIn;

// ---- tracker ----------------------------------------------------------------------------------------
const unsigned TRACK_WAITING = 1, TRACK_LOADING_SCREEN = 2;
unsigned s_trackFlags;

}  // namespace

void DnErrorShow(const char *text) {
    LogMsg(LOG_TYPE_ERROR, "%s", text);
    if (DnDisplayPresent() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Veyrmont", text, nullptr) == 0)
        return;
    fprintf(stderr, "Veyrmont: %s\n", text);
}

const DnPromptProcs *DnGetPromptProcs() {
    return s_prompt;
}

void DnSetPromptProcsForTest(const DnPromptProcs *procs) {
    s_prompt = procs ? procs : &s_builtIn;
}

void ITrackBegin(BOOL waitForRequest, BOOL loadingScreen) {
    s_trackFlags = (waitForRequest ? TRACK_WAITING : 0) | (loadingScreen ? TRACK_LOADING_SCREEN : 0);
    LogMsg(LOG_TYPE_DEBUG, "ITrackBegin(%d, %d)", waitForRequest, loadingScreen);
}

void ITrackEnd() {
    s_trackFlags = 0;
    LogMsg(LOG_TYPE_DEBUG, "ITrackEnd()");
}

BOOL ITrackIsLoadingScreenActive() {
    return (s_trackFlags & TRACK_LOADING_SCREEN) != 0;
}

void ITrackStopWaiting() {
    s_trackFlags &= ~TRACK_WAITING;
}

void ITrackGetBytes(EFileCliState state, const FileCliProgress *progress, int *bytes) {
    BOOL flowing = state == FILECLI_STATE_CONNECTED || state == FILECLI_STATE_DONE;
    *bytes = flowing ? (int)progress->fileBytesDone : 0;
}

void ITrackGetDetails(EFileCliState state, const FileCliProgress *progress, unsigned *changeKey,
                      unsigned *percent, unsigned *progress4096, unsigned *displayState, int *bytes,
                      int *rate, int *filesRemaining) {
    BOOL waiting = (s_trackFlags & TRACK_WAITING) != 0;
    BOOL done = !waiting && progress->bloatIndex == progress->indexTotal;
    *changeKey = done ? 100 : 0;
    if (percent)
        *percent = done ? 100 : 0;
    if (progress4096)
        *progress4096 = done ? 4096 : 0;
    *bytes = 0;
    *rate = 0;
    *filesRemaining = waiting || progress->resolving ? -1 : (int)(progress->indexTotal - progress->bloatIndex);
    switch (state) {
    case FILECLI_STATE_CONNECTED:
    case FILECLI_STATE_DONE:
        *bytes = (int)progress->fileBytesDone;
        *displayState = progress->downloadIndex != progress->indexTotal ? 2
                        : progress->bloatIndex != progress->indexTotal  ? 3
                        : done                                          ? 4
                                                                        : 0;
        break;
    case FILECLI_STATE_CONNECT_FAILURE:
        *displayState = 5;
        break;
    default:
        *displayState = 0;
        break;
    }
}

void ITrackResetForTest() {
    s_trackFlags = 0;
}

u32 DnUpdateSplashRun(BOOL install, BOOL makeImage, BOOL fromDiscs, unsigned launchMode) {
    LogMsg(LOG_TYPE_DEBUG, "DnUpdateSplashRun(%d, %d, %d, %u)", install, makeImage, fromDiscs, launchMode);
    return 1;
}

void DnUpdateSplashClose() {
    LogMsg(LOG_TYPE_DEBUG, "DnUpdateSplashClose()");
}
