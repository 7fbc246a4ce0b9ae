// The download windows' interface inside the client: the error window, the repair and disc
// windows behind a prompt interface tests replace (DnSeams.cpp), the progress tracker
// (DnTrack.cpp) and the update step (DnSplash.cpp).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Net/FileCli/FcSrv.h"

// TRUE when the session has a display a message box could appear on.
BOOL DnDisplayPresent();
// TRUE when a window can be answered: a display, or a test's window script.
BOOL DnCanAsk();

// ---- the error window -----------------------------------------------------------------------------
// Logs the text and shows it (a message box, else stderr); returns when it was answered.
void DnErrorShow(const char *text);

// ---- the repair and disc windows ------------------------------------------------------------------
enum : int {
    DN_PROMPT_RETRY  = 0,
    DN_PROMPT_CANCEL = 1,
};

struct DnPromptProcs {
    // The repair window: progress 0..4096.
    void (*repairOpen)();
    void (*repairSetProgress)(unsigned progress4096);
    void (*repairClose)();
    // The disc window: open, the copy display's percent, the prompt for a disc, whether the window
    // is still open after handling pending messages, close.
    void (*discOpen)();
    void (*discSetPercent)(unsigned percent);
    int (*discPrompt)(unsigned disc);
    BOOL (*discPump)();
    void (*discClose)();
};
const DnPromptProcs *DnGetPromptProcs();
// NULL restores the built-in windows.
void DnSetPromptProcsForTest(const DnPromptProcs *procs);

// ---- the progress tracker -------------------------------------------------------------------------
void ITrackBegin(BOOL waitForRequest, BOOL loadingScreen);
void ITrackEnd();
BOOL ITrackIsLoadingScreenActive();
void ITrackStopWaiting();
void ITrackGetBytes(EFileCliState state, const FileCliProgress *progress, int *bytes);
void ITrackGetDetails(EFileCliState state, const FileCliProgress *progress, unsigned *changeKey,
                      unsigned *percent, unsigned *progress4096, unsigned *displayState, int *bytes,
                      int *rate, int *filesRemaining);
void ITrackResetForTest();

// ---- the install choice --------------------------------------------------------------------------
enum : unsigned {
    DN_CHOICE_RUN_INSTALLED = 0,
    DN_CHOICE_INSTALL_HERE  = 1,
    DN_CHOICE_UNINSTALL     = 2,
    DN_CHOICE_CLOSED        = 3,
};
// The choice shown when the program runs outside its recorded installation.
unsigned DownloadRunSplashModal(const char16_t *installedPath, BOOL uninstall, BOOL cafeMode);

// ---- the update step ------------------------------------------------------------------------------
// TRUE lets the client start.
BOOL DownloadRunUpdateSplash(BOOL install, BOOL makeImage, BOOL fromDiscs, unsigned launchMode);
// Writes the downloaded program file into place and starts it.
BOOL DownloadInstallProgram(u32 programFileId, unsigned launchMode);
// Destroys the splash the update step left open.
void DnSplashDestroy();
