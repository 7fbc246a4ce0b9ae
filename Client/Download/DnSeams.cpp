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

BOOL DnCanAsk() {
    const char *script = getenv("VY_WINDOW_SCRIPT");
    return DnDisplayPresent() || (script && *script);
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

}  // namespace

const DnPromptProcs *DnGetPromptProcs() {
    return s_prompt;
}

void DnSetPromptProcsForTest(const DnPromptProcs *procs) {
    s_prompt = procs ? procs : &s_builtIn;
}


u32 DnUpdateSplashRun(BOOL install, BOOL makeImage, BOOL fromDiscs, unsigned launchMode) {
    LogMsg(LOG_TYPE_DEBUG, "DnUpdateSplashRun(%d, %d, %d, %u)", install, makeImage, fromDiscs, launchMode);
    return 1;
}

void DnUpdateSplashClose() {
    LogMsg(LOG_TYPE_DEBUG, "DnUpdateSplashClose()");
    DnSplashDestroy();
}
