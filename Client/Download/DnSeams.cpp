/*
 * Tells whether a window could be seen or answered, and supplies the built-in repair and disc
 * windows behind a table of procedures that tests can swap. Each window lives in a file-level
 * pointer, so opening it again deletes the former one, and calls made while none is open do
 * nothing harmful to the copy or repair. Progress reaches a window as control data followed by a
 * redraw. The disc prompt runs its own message loop until a retry is flagged or the window is
 * gone.
 */
#include "Client/Download/DnSeams.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "Base/Os/Exe.h"
#include "Base/Os/Window/OsWindow.h"
#include "Base/Rtl/Log.h"
#include "Client/Const/Const.h"
#include "Client/Download/DnSplash.h"

BOOL DnDisplayPresent() {
    const char *x = getenv("DISPLAY");
    const char *w = getenv("WAYLAND_DISPLAY");
    // Only the environment is looked at: an empty variable counts as unset, and no connection is
    // tried.
    return (x && *x) || (w && *w);
}

BOOL DnCanAsk() {
    const char *script = getenv("VY_WINDOW_SCRIPT");
    return DnDisplayPresent() || (script && *script);
}

namespace {

// ---- the built-in windows: the repair window and the disc window -------------------------------

const u32 kGrey = 0xFF464646, kLight = 0xFFE0E0E0;

enum : unsigned {
    TXT_REPAIRING = 7, TXT_OK = 13, TXT_INSTALLING = 24, TXT_INSERT_DISC = 25, TXT_VIRUS_SCANNER = 26,
};

class CDnRepairWnd : public CDnDlg {
public:
    CDnRepairWnd() : CDnDlg("Veyrmont", DN_SPLASH_WIDTH, DN_SPLASH_HEIGHT, FALSE) {
        DnAddFrame(this);
        AddControls({new CDnLabel(0, {80, 298, 404, 326}, kGrey, 0x100, ConstTxtEmbGet(TXT_REPAIRING)),
                     new CDnBar(1, {80, 330, 404, 334}, kGrey)});
    }
};

class CDnDiscWnd : public CDnDlg {
public:
    CDnDiscWnd() : CDnDlg("Veyrmont", DN_SPLASH_WIDTH, DN_SPLASH_HEIGHT, TRUE) {
        m_made = GetWindow() != nullptr;
        ShowCopy();
    }
    void ShowCopy() {
        ClearControls();
        DnAddFrame(this);
        AddControls({new CDnLabel(0, {28, 234, 484, 254}, kLight, 0x20, ConstTxtEmbGet(TXT_INSTALLING)),
                     new CDnPercentBar(2, {28, 254, 484, 278}, kGrey, kLight),
                     new CDnLabel(0, {56, 310, 484, 350}, kLight, 0x30, ConstTxtEmbGet(TXT_VIRUS_SCANNER))});
        // The bar was just made anew, so it gets the last percent back: a copy interrupted at 40
        // for a disc shows 40 again after the prompt.
        SetControlData(2, &m_percent, sizeof(m_percent));
    }
    void ShowPrompt(unsigned disc) {
        // The text's one number is the disc's; anything else in it is left as written.
        std::string line = ConstTxtEmbGet(TXT_INSERT_DISC);
        size_t at = line.find("%u");
        if (at != std::string::npos)
            line.replace(at, 2, std::to_string(disc));
        ClearControls();
        DnAddPattern(this, {0, 230, DN_SPLASH_WIDTH, DN_SPLASH_HEIGHT});
        AddControls({new CDnLabel(0, {28, 250, 484, 300}, kLight, 0x110, line.c_str()),
                     new CDnButton(1, {350, 308, 484, 332}, kGrey, kLight, ALERT_CTL_DEFAULT,
                                   ConstTxtEmbGet(TXT_OK))});
        // A click or disc arrival from before this prompt must not count as its answer.
        m_retry = FALSE;
    }
    void OnDiscArrival() override { m_retry = TRUE; }
    void OnCommand(int id) override {
        if (id == 1)
            m_retry = TRUE;
    }
    unsigned m_percent = 0;
    BOOL m_retry = FALSE;
    BOOL m_made = FALSE;  // FALSE: no display, so no window the player could close
};

CDnRepairWnd *s_repair;
CDnDiscWnd *s_disc;

void RepairOpen() {
    LogMsg(LOG_TYPE_DEBUG, "Repairing data archive...");
    delete s_repair;
    s_repair = new CDnRepairWnd;
}
void RepairSetProgress(unsigned progress) {
    if (!s_repair)
        return;
    s_repair->SetControlData(1, &progress, sizeof(progress));
    s_repair->Redraw();
    OsWindowPumpMessages(FALSE);
}
void RepairClose() {
    LogMsg(LOG_TYPE_DEBUG, "Archive repaired");
    delete s_repair;
    s_repair = nullptr;
}
void DiscOpen() {
    LogMsg(LOG_TYPE_DEBUG, "Installing data archive...");
    delete s_disc;
    s_disc = new CDnDiscWnd;
}
void DiscSetPercent(unsigned percent) {
    LogMsg(LOG_TYPE_DEBUG, "Installing data archive: %u%%", percent);
    if (!s_disc)
        return;
    s_disc->m_percent = percent;
    s_disc->SetControlData(2, &percent, sizeof(percent));
    s_disc->Redraw();
}
BOOL DiscWindowOpen() {
    return s_disc && s_disc->GetWindow();
}
int DiscPrompt(unsigned disc) {
    LogMsg(LOG_TYPE_DEBUG, "Please insert disc %u.", disc);
    // Nobody could answer without a window.
    if (!DiscWindowOpen())
        return DN_PROMPT_CANCEL;
    s_disc->ShowPrompt(disc);
    while (!s_disc->m_retry && OsWindowPumpMessages(FALSE) && DiscWindowOpen())
        ExeSleep(10);
    // Tested again after the loop, so a window closed in the same pass as a retry counts as
    // cancel.
    if (!DiscWindowOpen())
        return DN_PROMPT_CANCEL;
    s_disc->ShowCopy();
    return DN_PROMPT_RETRY;
}
// Whether the copy goes on: only a window the player closed stops it.
BOOL DiscPump() {
    // Without a window there is nobody to stop the copy, so it goes on. m_made tells this case
    // from a window that existed and was closed, where the last line returns FALSE.
    if (!s_disc || !s_disc->m_made)
        return TRUE;
    OsWindowPumpMessages(FALSE);
    return DiscWindowOpen();
}
void DiscClose() {
    delete s_disc;
    s_disc = nullptr;
}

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
