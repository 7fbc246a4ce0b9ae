// The error window, the update and install splashes, and the update step that runs before the
// user interface exists. Every text comes from the embedded table.
#include "Client/Download/DnSplash.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "Base/Event/EvtApi.h"
#include "Base/Os/Exe.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsSetting.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/OsSystem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Client/Const/Const.h"
#include "Client/Download/DnInt.h"
#include "Client/Download/DnSeams.h"
#include "Client/Download/Download.h"
#include "Net/FileCli/FcCli.h"
#include "Net/FileCli/FcSrv.h"

namespace {

const char kCaption[] = "Veyrmont";
const u8 kPattern[16] = {0x73, 0x73, 0x73, 0, 0x73, 0x73, 0x73, 0, 0x7D, 0x7D, 0x7D, 0, 0x7D, 0x7D, 0x7D, 0};
const OsRect kEmblemRect = {415, 292, 495, 356};
// OsGetUserLanguage's id of Traditional Chinese, and its code-page class.
const int kLanguageCht = 6, kCodePageCht = 3;
const u32 kGrey = 0xFF464646, kFace = 0xFFD4D0C8, kBlack = 0xFF000000;

enum : unsigned {
    TXT_INSTALLED_AT = 0, TXT_WHAT_TO_DO = 1, TXT_CAFE_SETUP = 2, TXT_RUN = 3, TXT_REINSTALL = 4,
    TXT_UNINSTALL = 5, TXT_PATCH = 6,
    TXT_UNABLE_TO_CONNECT = 8, TXT_UNABLE_TO_INSTALL = 9, TXT_CHANGE = 12, TXT_OK = 13,
    TXT_CONNECTING = 14, TXT_CONNECTING_DOTS = 15, TXT_DOWNLOADING_DOTS = 16, TXT_DOWNLOADING_MB = 17,
    TXT_DOWNLOADING_KB = 18, TXT_DECOMPRESSING = 19, TXT_LOADING = 20, TXT_FAILED = 21,
    TXT_FILE_REMAINING = 22, TXT_FILES_REMAINING = 23,
};

u32 Now();

// A text of the embedded table, formatted. The table is built into the program.
void Format(char out[64], unsigned text, ...) {
    va_list args;
    va_start(args, text);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Texts longer than 63 characters are cut to fit. The format comes from the table, so the
    // arguments a caller passes must match that text's placeholders in number and type.
    vsnprintf(out, 64, ConstTxtEmbGet(text), args);
#pragma GCC diagnostic pop
    va_end(args);
}

class CDnErrorWnd : public CDnDlg {
public:
    explicit CDnErrorWnd(const char *text) : CDnDlg(kCaption, DN_SPLASH_WIDTH, DN_SPLASH_HEIGHT, FALSE) {
        DnAddFrame(this);
        AddControls({new CDnFill({32, 158, 480, 294}, 0xF0804040), new CDnFrame({32, 158, 480, 294}, kBlack),
                     new CDnLabel(0, {36, 162, 476, 290}, 0xFFFFFFFF, 0x30, text),
                     new CDnButton(1, {388, 258, 468, 282}, kFace, kBlack, 0, ConstTxtEmbGet(TXT_OK))});
    }
    void OnCommand(int id) override {
        if (id == 1)
            m_ended = TRUE;
    }
    BOOL m_ended = FALSE;
};

void RealSleep(unsigned ms) {
    ExeSleep(ms);
}
u32 RealNow() {
    return ExeTimeGetMs();
}
const DnUpdateProcs s_realUpdate = {FcGetProgramFileState, FcRequestProgramFile, RealSleep, RealNow};
DnUpdateProcs s_update = s_realUpdate;

u32 Now() {
    return s_update.nowMs();
}

// The installation directory the update step and the folder choice share, and whether the step
// installs.
char16_t s_installDir[OS_MAX_PATH];
// Set at the start of DownloadRunUpdateSplash; DownloadInstallProgram chooses between installing
// and overwriting by it, so it relies on that call having come first.
BOOL s_installing;

}  // namespace

void DnAddPattern(CDnDlg *dlg, const OsRect &rect) {
    dlg->AddControls({new CDnPattern(rect, kPattern, 4)});
}

void DnAddFrame(CDnDlg *dlg) {
    // Traditional Chinese players get the full-window picture in place of the logo.
    BOOL cht = OsGetCodePageClass() == kCodePageCht && OsGetUserLanguage() == kLanguageCht;
    const DnPictureData &logo = DnGetPicture(cht ? DN_PICTURE_LOGO_FULL : DN_PICTURE_LOGO);
    DnAddPattern(dlg, {0, 0, DN_SPLASH_WIDTH, DN_SPLASH_HEIGHT});
    dlg->AddControls({new CDnPicture(DnCenterRect({28, 50, 488, 186}, logo.width, logo.height, DN_SPLASH_WIDTH,
                                                  DN_SPLASH_HEIGHT),
                                     logo)});
}

void DnFormatStatus(unsigned displayState, int bytes, int rate, char out[64]) {
    // Adding 512 rounds the rate to the nearest unit of 1024: 1535 gives 1, 1536 gives 2.
    u32 b = (u32)bytes, kbs = ((u32)rate + 512) / 1024;
    switch (displayState) {
    case 0: Format(out, TXT_CONNECTING); break;
    case 2:
        // Below 1024000 bytes the count stays within three digits (1023999 / 1024 is 999). From
        // there on the unit is 1024000 bytes and the tenth is passed as its own number: 2560000
        // gives 2 and 25 % 10 = 5.
        if (b < 1024000)
            Format(out, TXT_DOWNLOADING_KB, b / 1024, kbs);
        else
            Format(out, TXT_DOWNLOADING_MB, b / 1024000, (b / 102400) % 10, kbs);
        break;
    case 3: Format(out, TXT_DECOMPRESSING); break;
    case 4: Format(out, TXT_LOADING); break;
    case 5: Format(out, TXT_FAILED); break;
    default: out[0] = 0; break;
    }
}

void DnFormatRemaining(int filesRemaining, char out[64]) {
    // -1 means that no count is known and yields an empty text; 0 takes the plural text.
    if (filesRemaining == -1)
        out[0] = 0;
    else
        Format(out, filesRemaining == 1 ? TXT_FILE_REMAINING : TXT_FILES_REMAINING, (unsigned)filesRemaining);
}

// Turns the milliseconds spent connecting into a bar value of 0 to 4096 that rises ever more
// slowly. Each step costs d / 4096 ms while d grows by about a thousandth, so later steps take
// longer. For t = 1, d climbs from 4000 by 3 a step and reaches 4096 after 32 free steps; step 33
// uses up the millisecond and the result is 33.
unsigned DnConnectingValue(u32 t) {
    if (t == 0)
        return 0;
    u64 left = t, d = 4000;
    unsigned steps = 0;
    while (steps < 4096) {
        ++steps;
        left -= d / 4096;
        d += d / 1024;
        // Going on only while left is at least d / 4096 keeps the next subtraction from wrapping
        // below zero.
        if (left * 4096 / d == 0)
            break;
    }
    return steps;
}

// ---- the error window ----------------------------------------------------------------------------

void DnErrorShow(const char *text) {
    LogMsg(LOG_TYPE_ERROR, "%s", text);
    // Nobody could answer a window without a display.
    if (!DnCanAsk()) {
        fprintf(stderr, "Veyrmont: %s\n", text);
        return;
    }
    CDnErrorWnd wnd(text);
    // A display may be named and the window still fail to be made; the text then goes to stderr,
    // as it does without a display.
    if (!wnd.GetWindow()) {
        fprintf(stderr, "Veyrmont: %s\n", text);
        return;
    }
    while (!wnd.m_ended && OsWindowPumpMessages(FALSE))
        ExeSleep(10);
}

// ---- the install choice -------------------------------------------------------------------------

namespace {

class CDnInstallChoice : public CDnDlg {
public:
    CDnInstallChoice(const char *installed, BOOL uninstall, BOOL cafe)
        : CDnDlg(kCaption, DN_SPLASH_WIDTH, DN_SPLASH_HEIGHT, TRUE) {
        const u32 dark = 0xFF464646, focused = 0xFFE0E0E0;
        DnAddFrame(this);
        AddControls({new CDnFill({54, 204, 466, 228}, 0xFF949088), new CDnFrame({54, 204, 466, 228}, 0xFF404040),
                     new CDnPicture({61, 208, 77, 224}, DnGetPicture(DN_PICTURE_ICON)),
                     new CDnLabel(0, {81, 208, 464, 226}, kBlack, 0, installed),
                     new CDnLabel(0, {54, 180, 502, 204}, dark, 0x80, ConstTxtEmbGet(TXT_INSTALLED_AT))});
        // With uninstall set, item 1 is left out and only items 2 and 3 can be chosen. The cafe
        // flag matters in the other case alone, where it changes the wording and colour but not
        // the ids.
        if (uninstall) {
            AddControls({new CDnLabel(0, {54, 264, 502, 288}, dark, 0x80, ConstTxtEmbGet(TXT_WHAT_TO_DO))});
        } else {
            AddControls({new CDnLabel(0, {54, 240, 502, 264}, cafe ? 0xFFCF0000 : dark, 0x80,
                                      ConstTxtEmbGet(cafe ? TXT_CAFE_SETUP : TXT_WHAT_TO_DO)),
                         new CDnMenuItem(1, {54, 264, 502, 288}, dark, focused, 0, 0x80,
                                         ConstTxtEmbGet(cafe ? TXT_PATCH : TXT_RUN))});
        }
        AddControls({new CDnMenuItem(2, {54, 288, 502, 312}, dark, focused, 0, 0x80, ConstTxtEmbGet(TXT_REINSTALL)),
                     new CDnMenuItem(3, {54, 312, 502, 336}, dark, focused, 0, 0x80, ConstTxtEmbGet(TXT_UNINSTALL))});
    }
    void OnCommand(int id) override {
        // Menu ids 1 to 3 become the choices 0 to 2: id 2 gives DN_CHOICE_INSTALL_HERE. The ids
        // and the DN_CHOICE values must therefore keep the same order.
        if (id >= 1 && id <= 3)
            m_result = (unsigned)id - 1;
    }
    // The closed value doubles as "not answered yet" for the modal loop, so a window closed
    // without a choice returns it with no further handling.
    unsigned m_result = DN_CHOICE_CLOSED;
};

}  // namespace

unsigned DownloadRunSplashModal(const char16_t *installedPath, BOOL uninstall, BOOL cafeMode) {
    char installed[780];
    // A null path, or one that does not convert into the buffer, is shown as an empty text; the
    // choice is still offered.
    if (!installedPath || !OsStrToUtf8Strict(installed, installedPath, sizeof(installed)))
        installed[0] = 0;
    unsigned result = DN_CHOICE_CLOSED;
    if (DnCanAsk()) {
        CDnInstallChoice wnd(installed, uninstall, cafeMode);
        while (wnd.GetWindow() && wnd.m_result == DN_CHOICE_CLOSED && OsWindowPumpMessages(TRUE)) {
        }
        result = wnd.m_result;
    } else {
        fprintf(stderr, "Veyrmont: installed at %s; no display to ask on\n", installed);
    }
    LogMsg(LOG_TYPE_DEBUG, "Install choice %u", result);
    return result;
}

// ---- the splashes --------------------------------------------------------------------------------

CDnSplash::CDnSplash() : CDnDlg(kCaption, DN_SPLASH_WIDTH, DN_SPLASH_HEIGHT, TRUE) {
    // Remembers whether a window was ever made, so that later a missing window can be read as
    // closed by the player.
    m_made = GetWindow() != nullptr;
    // Paired with ITrackEnd in the destructor: progress is tracked for as long as the splash
    // lives.
    ITrackBegin(FALSE, FALSE);
}

BOOL CDnSplash::Pump(BOOL wait) {
    // With no window from the start the update runs on unattended; otherwise FALSE means that the
    // window was closed or the message loop ended.
    if (!m_made)
        return TRUE;
    return OsWindowPumpMessages(wait) && GetWindow();
}

// Asked when a screen needs an answer. TRUE means that none can come: the text has gone to the log
// and stderr, and the caller moves on to its end screen instead of waiting for ever.
BOOL CDnSplash::Unanswerable(unsigned text) {
    // Nobody answers a window without a display (or a script to stand for the player).
    if (m_made && DnCanAsk())
        return FALSE;
    LogMsg(LOG_TYPE_ERROR, "%s", ConstTxtEmbGet(text));
    fprintf(stderr, "Veyrmont: %s\n", ConstTxtEmbGet(text));
    return TRUE;
}

CDnSplash::~CDnSplash() {
    ITrackEnd();
}

void CDnUpdateSplash::UpdateTexts(EFileCliState state, const FileCliProgress &progress) {
    unsigned key, percent, display;
    int bytes, rate, remaining;
    ITrackGetDetails(state, &progress, &key, &percent, nullptr, &display, &bytes, &rate, &remaining);
    u32 now = Now();
    // An unchanged key is skipped, and changes are shown at most every 200 ms: after an update at
    // 1000, a new key at 1150 is held back and one at 1200 goes through. 100 percent does not
    // wait, so the full bar is seen even if the step ends right after it.
    if ((now - m_lastMs < 200 && percent != 100) || key == m_lastKey)
        return;
    m_lastKey = key;
    m_lastMs = now;
    char text[64];
    SetControlData(2, &percent, sizeof(percent));
    DnFormatStatus(display, bytes, rate, text);
    SetControlText(3, text);
    DnFormatRemaining(remaining, text);
    SetControlText(4, text);
}

// Called once a pass. Screen 0 builds the controls, 1 follows the progress, 2 shows the connect
// failure until OK is pressed, and 3 ends the splash. The tests run in this order, so the first
// call both builds the screen and fills it. FALSE tells the update step to stop.
BOOL CDnUpdateSplash::Update(EFileCliState state, const FileCliProgress &progress) {
    if (m_screen == 0) {
        DnAddFrame(this);
        AddControls({new CDnLabel(3, {54, 234, 484, 254}, 0xFFE0E0E0, 0x20, ConstTxtEmbGet(TXT_CONNECTING)),
                     new CDnLabel(4, {54, 234, 484, 254}, 0xFFE0E0E0, 0x22, ""),
                     new CDnPercentBar(2, {54, 254, 484, 278}, kGrey, 0xFFE0E0E0)});
        Redraw();
        m_screen = 1;
    }
    if (m_screen == 1) {
        UpdateTexts(state, progress);
        // States above FILECLI_STATE_DONE are failures. The error box is added on top of the
        // progress controls, and leaving screen 1 keeps it from being added twice.
        if (state > FILECLI_STATE_DONE) {
            AddControls({new CDnFill({20, 180, 492, 340}, 0xC0C02040), new CDnFrame({20, 180, 492, 340}, 0xFFC02040),
                         new CDnLabel(0, {24, 184, 470, 334}, 0xFFFFFFE0, 0x30, ConstTxtEmbGet(TXT_UNABLE_TO_CONNECT)),
                         new CDnButton(6, {400, 308, 484, 332}, 0xE0E0E0C0, 0x20202020, ALERT_CTL_DEFAULT,
                                       ConstTxtEmbGet(TXT_OK))});
            m_screen = Unanswerable(TXT_UNABLE_TO_CONNECT) ? 3 : 2;
        }
    }
    if (m_screen == 3)
        return FALSE;
    // OK arrives through OnCommand while messages are pumped and sets screen 3, so the screen is
    // tested again afterwards.
    return Pump(FALSE) && m_screen != 3;
}

void CDnUpdateSplash::OnCommand(int id) {
    if (id == 6)
        m_screen = 3;
}

void CDnInstallSplash::SetBar(u32 value) {
    SetControlData(5, &value, sizeof(value));
}

void CDnInstallSplash::ShowConnecting() {
    ClearControls();
    DnAddFrame(this);
    AddControls({new CDnLabel(0, {60, 298, 502, 326}, kGrey, 0x100, ConstTxtEmbGet(TXT_CONNECTING_DOTS)),
                 new CDnBar(5, {80, 330, 404, 334}, kGrey)});
    m_screen = 1;
}

void CDnInstallSplash::ShowFolderChoice() {
    // A UTF-16 unit takes at most three bytes in UTF-8, so a path that fits s_installDir fits here
    // too.
    char text[OS_MAX_PATH * 3];
    if (!OsStrToUtf8Strict(text, s_installDir, sizeof(text)))
        text[0] = 0;
    ClearControls();
    DnAddFrame(this);
    AddControls({new CDnPicture(kEmblemRect, DnGetPicture(DN_PICTURE_EMBLEM)),
                 new CDnShadePicture({0, 214, 512, 298}, DnGetPicture(DN_PICTURE_BANNER)),
                 new CDnFill({15, 230, 404, 254}, kFace), new CDnFrame({15, 230, 404, 254}, 0xFF404040),
                 new CDnPicture({22, 234, 38, 252}, DnGetPicture(DN_PICTURE_ICON)),
                 new CDnLabel(0, {42, 234, 402, 252}, kBlack, 0, text),
                 new CDnButton(3, {417, 258, 496, 282}, kFace, kBlack, ALERT_CTL_DEFAULT, ConstTxtEmbGet(TXT_OK)),
                 new CDnButton(2, {417, 230, 496, 254}, kFace, kBlack, ALERT_CTL_DEFAULT, ConstTxtEmbGet(TXT_CHANGE))});
    // This screen sets its own number, unlike ShowDownloading and ShowFailure, whose callers set
    // it because those controls serve more than one screen.
    m_screen = 2;
}

void CDnInstallSplash::ShowDownloading() {
    ClearControls();
    DnAddFrame(this);
    AddControls({new CDnPicture(kEmblemRect, DnGetPicture(DN_PICTURE_EMBLEM)),
                 new CDnLabel(0, {60, 298, 502, 326}, kGrey, 0x100, ConstTxtEmbGet(TXT_DOWNLOADING_DOTS)),
                 new CDnBar(5, {80, 330, 404, 334}, kGrey)});
    // m_lastValue holds the bar's value while connecting and the tracker's key while downloading.
    // The reset keeps a leftover bar value from being taken for the first key.
    m_lastValue = 0xFFFFFFFF;
}

void CDnInstallSplash::ShowFailure(unsigned text, BOOL emblem) {
    ClearControls();
    DnAddFrame(this);
    AddControls({new CDnFill({32, 158, 480, 294}, 0xF0804040), new CDnFrame({32, 158, 480, 294}, kBlack),
                 new CDnLabel(0, {36, 162, 458, 290}, 0xFFFFFFFF, 0x30, ConstTxtEmbGet(text)),
                 new CDnButton(4, {388, 258, 468, 282}, kFace, kBlack, 0, ConstTxtEmbGet(TXT_OK))});
    if (emblem)
        AddControls({new CDnPicture(kEmblemRect, DnGetPicture(DN_PICTURE_EMBLEM))});
}

// Called by the update step rather than by Update, after DownloadInstallProgram failed; the
// following Update calls keep the message up until it is answered.
void CDnInstallSplash::ShowInstallFailed() {
    ShowFailure(TXT_UNABLE_TO_INSTALL, TRUE);
    m_screen = 6;
}

// Plays the connecting animation and returns TRUE once it has been seen long enough: at least 750
// ms of connecting, then 500 ms of the highlight. Connected after 300 ms, the bar still creeps
// until 750 ms, jumps to 4096 as the emblem appears, and TRUE comes at 1250 ms at the earliest.
BOOL CDnInstallSplash::Animate(BOOL connected) {
    u32 now = Now();
    // A flag marks the start time as taken, because 0 is itself a possible clock reading.
    if (!m_connectingTimed) {
        m_connectingTimed = TRUE;
        m_connectingMs = now;
    }
    if (!connected || now - m_connectingMs < 750) {
        u32 value = DnConnectingValue(now - m_connectingMs);
        if (value != m_lastValue) {
            m_lastValue = value;
            SetBar(value);
        }
        return FALSE;
    }
    if (!m_emblemShown) {
        m_emblemShown = TRUE;
        m_emblemMs = now;
        AddControls({new CDnPicture(kEmblemRect, DnGetPicture(DN_PICTURE_EMBLEM)),
                     new CDnShine(1, kEmblemRect, 0xFFE0E0E0, 0xFF6A6A6A, 0xFF404040)});
    }
    // The sweep moves one position every 2 ms and so reaches 250 when the 500 ms are up.
    u32 sweep = (now - m_emblemMs) / 2;
    // The second test lets the first pass through when the sweep equals the stored one, so that
    // the bar is still filled.
    if (sweep != m_lastSweep || m_lastValue != 4096) {
        m_lastSweep = sweep;
        m_lastValue = 4096;
        SetControlData(1, &sweep, sizeof(sweep));
        SetBar(4096);
    }
    return now - m_emblemMs >= 500;
}

// The screens are 1 connecting, 2 folder choice, 3 folder check, 4 downloading, 5 connect failure,
// 6 install failure and 7 ended. The tests run in that order, so one call can pass from 1 through
// 3 to 4 when the folder is accepted; a refused folder leads back to 2, which OnCommand leaves for
// 3 again.
BOOL CDnInstallSplash::Update(EFileCliState state, const FileCliProgress &progress) {
    if (m_screen == 0)
        ShowConnecting();
    if (m_screen == 1) {
        if (state > FILECLI_STATE_DONE) {
            ShowFailure(TXT_UNABLE_TO_CONNECT, FALSE);
            m_screen = 5;
        } else if (Animate(state == FILECLI_STATE_CONNECTED || state == FILECLI_STATE_DONE)) {
            char16_t installed[OS_MAX_PATH];
            // Only whether an installation is recorded matters here, not its path: if there is
            // one, the player is not asked for a folder unless the check on screen 3 refuses
            // s_installDir.
            if (InstallGetInstalledPath(OS_MAX_PATH, installed)) {
                ShowDownloading();
                m_screen = 3;
            } else {
                ShowFolderChoice();
            }
        }
    }
    if (m_screen == 3) {
        if (InstallCheckFolder(GetWindow(), OS_MAX_PATH, s_installDir)) {
            ShowDownloading();
            m_screen = 4;
        } else {
            ShowFolderChoice();
        }
    }
    if (m_screen == 4) {
        if (state > FILECLI_STATE_DONE) {
            ShowFailure(TXT_UNABLE_TO_CONNECT, FALSE);
            m_screen = 5;
        } else {
            unsigned key, display;
            unsigned value;
            int bytes, rate, remaining;
            ITrackGetDetails(state, &progress, &key, nullptr, &value, &display, &bytes, &rate, &remaining);
            // The key changes when there is something new to show; comparing it spares setting the
            // bar and redrawing on each pass of the update loop.
            if (key != m_lastValue) {
                m_lastValue = key;
                SetBar(value);
                Redraw();
            }
        }
    }
    // When nobody can press OK, the failure is reported as text and the splash ends at once.
    if ((m_screen == 5 && Unanswerable(TXT_UNABLE_TO_CONNECT)) || (m_screen == 6 && Unanswerable(TXT_UNABLE_TO_INSTALL)))
        m_screen = 7;
    if (m_screen == 2 && (!m_made || !DnCanAsk())) {
        LogMsg(LOG_TYPE_ERROR, "Install: no display to choose the installation folder on");
        fprintf(stderr, "Veyrmont: no display to choose the installation folder on; the install ends\n");
        m_screen = 7;
    }
    if (m_screen == 7)
        return FALSE;
    // On the folder choice the pump is told to wait for messages, since nothing goes on there
    // until the player acts; on the other screens it returns so that progress can be followed.
    return Pump(m_screen == 2) && m_screen != 7;
}

void CDnInstallSplash::OnCommand(int id) {
    switch (id) {
    case 2: {
        char16_t dir[OS_MAX_PATH];
        // The browser works on a copy, so a cancelled choice leaves s_installDir as it was.
        memcpy(dir, s_installDir, sizeof(dir));
        if (InstallBrowseFolder(OS_MAX_PATH, dir)) {
            memcpy(s_installDir, dir, sizeof(dir));
            ShowFolderChoice();
        }
        break;
    }
    case 3:
        ShowDownloading();
        // The folder is not checked here but by the next Update, which returns to the choice if it
        // is refused.
        m_screen = 3;
        break;
    case 4: m_screen = 7; break;
    default: break;
    }
}

void DnSetUpdateProcsForTest(const DnUpdateProcs *procs) {
    s_update = procs ? *procs : s_realUpdate;
    // Entries left null keep the real procedure, so a test can replace just the clock, for
    // example.
    if (!s_update.getProgramFileState)
        s_update.getProgramFileState = s_realUpdate.getProgramFileState;
    if (!s_update.requestProgramFile)
        s_update.requestProgramFile = s_realUpdate.requestProgramFile;
    if (!s_update.sleepMs)
        s_update.sleepMs = s_realUpdate.sleepMs;
    if (!s_update.nowMs)
        s_update.nowMs = s_realUpdate.nowMs;
}

// ---- the update step -----------------------------------------------------------------------------

namespace {

// Outlives a successful DownloadRunUpdateSplash: the window stays up while the client starts,
// until DownloadCloseUpdateSplash destroys it through DnSplashDestroy.
CDnSplash *s_splash;

// STEP_FAILED does not leave the loop by itself: the splash goes on showing the failure until its
// Update returns FALSE.
enum EUpdateStep {
    STEP_VERSION, STEP_PROGRAM, STEP_PROGRAM_READY, STEP_DISCS, STEP_MANIFEST, STEP_DONE, STEP_FAILED,
};

// Self-update needs a key to verify the program image with; without one the running program is
// taken as current and the program file is never requested.
BOOL SelfUpdateEnabled() {
    // Room for a whole modulus: a value too long for the buffer reads as absent.
    char16_t key[1024];
    if (OsSettingGet(OS_SETTING_SELF_UPDATE_KEY, u"", arrsize(key), key) && key[0])
        return TRUE;
    static BOOL s_said;
    if (!s_said) {
        s_said = TRUE;
        fprintf(stderr, "Veyrmont: self-update off\n");
        LogMsg(LOG_TYPE_DEBUG, "self-update off");
    }
    return FALSE;
}

// Whether the update can be written beside the program: a private probe file is created and
// removed again ("P.tmp", else "P.000"). FALSE only when a user who is not an administrator is
// denied.
BOOL ProbeProgramFolder() {
    char16_t program[OS_MAX_PATH];
    char utf8[OS_PATH_BYTES];
    // Without a usable program path nothing can be probed, and the update is not held up for that.
    if (!OsPatchGetProgramPath(program, arrsize(program)) || !OsPathToUtf8(utf8, program))
        return TRUE;
    char *slash = strrchr(utf8, '/');
    // The dot is looked for after the last slash, so one in a folder name does not count:
    // "/opt/v1.2/P" keeps its whole name and gives "/opt/v1.2/P.tmp", while "/opt/P.bin" gives
    // "/opt/P.tmp".
    char *dot = strrchr(slash ? slash : utf8, '.');
    size_t base = dot ? (size_t)(dot - utf8) : strlen(utf8);
    for (const char *ext : {".tmp", ".000"}) {
        char probe[OS_PATH_BYTES + 8];
        snprintf(probe, sizeof(probe), "%.*s%s", (int)base, utf8, ext);
        // Only a file the probe made itself is removed: one already there proves nothing.
        int fd = open(probe, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            close(fd);
            unlink(probe);
            return TRUE;
        }
        // If both names are taken, the loop ends undecided and the folder counts as writable.
        if (errno == EEXIST)
            continue;
        BOOL denied = errno == EACCES || errno == EPERM || errno == EROFS;
        LogMsg(LOG_TYPE_ERROR, "Update: cannot write %s [%u]", probe, (unsigned)errno);
        // Other errors, and a denial met by an administrator, are logged and the next name is
        // tried.
        if (denied && !InstallIsUserAdmin())
            return FALSE;
    }
    return TRUE;
}

void DestroySplash() {
    delete s_splash;
    s_splash = nullptr;
}

// The request's state; asked again when the file client finished meanwhile, so that a request
// finished in between does not read as pending.
EFileCliState QueryRequest(u32 request) {
    const DownloadFcProcs *fc = DownloadGetFcProcs();
    EFileCliState state = fc->getRequestState(request);
    if (state == FILECLI_STATE_CONNECTED || state < FILECLI_STATE_CONNECTED) {
        FileCliProgress progress = {};
        EFileCliState overall = fc->getProgress(&progress);
        if (overall == FILECLI_STATE_DONE || overall == FILECLI_STATE_CONNECT_FAILURE)
            state = fc->getRequestState(request);
    }
    return state;
}

// A quit asked for while the step runs (SIGTERM, SIGINT) ends it: the client's first event then
// runs the ordered quit.
BOOL QuitRequested() {
    if (!EventIsQuitRequested())
        return FALSE;
    LogMsg(LOG_TYPE_DEBUG, "Update step ends: quit requested");
    return TRUE;
}

// Servers that are known but never answer (a closed port) leave the file client connecting for
// ever; the step counts that as a connect failure after the file servers' own request time-out.
// lastServerMs is when a server was last current (or the step began).
BOOL NoServerAnswers(EFileCliState state, u32 *lastServerMs) {
    u32 now = Now();
    if (state != FILECLI_STATE_DISCONNECTED && state != FILECLI_STATE_CONNECTING) {
        *lastServerMs = now;
        return FALSE;
    }
    // The signed difference stays right when the millisecond clock wraps: from 0xFFFFFF00 to 0x100
    // it is 512 ms.
    if ((i32)(now - *lastServerMs) < (i32)FCSRV_TIMEOUT_PENDING_MS)
        return FALSE;
    LogMsg(LOG_TYPE_ERROR, "Update: no file server answered within %u ms", FCSRV_TIMEOUT_PENDING_MS);
    return TRUE;
}

}  // namespace

// Writes the program to the target and returns TRUE when that worked, on which the update step
// ends without letting this client start. It reads s_installDir and s_installing, so both must be
// set before.
BOOL DownloadInstallProgram(u32 programFileId, unsigned launchMode) {
    // The target: the installation directory joined with the short name (no extension here).
    char16_t target[OS_MAX_PATH];
    if (!PathMake(target, s_installDir, PropGetShortName(), arrsize(target))) {
        LogMsg(LOG_TYPE_ERROR, "Install: unusable installation directory");
        return FALSE;
    }
    HFile file = nullptr;
    const void *image = nullptr;
    unsigned bytes = 0;
    // Id 0 means that there is no downloaded file; an install then uses the running program's own
    // file, and an update fails.
    if (programFileId) {
        int error = 0;
        file = FileOpenArchiveFile(programFileId, FILE_OPEN_READ, &error);
        if (file)
            image = FileRead(file, &bytes);
        else
            LogMsg(LOG_TYPE_ERROR, "Install: program file %#08x cannot be opened (%d)", programFileId, error);
    }
    // Nothing downloaded runs unless it is a verified newer build.
    BOOL verified = image && OsPatchCheckUpdate(image, bytes);
    if (image && !verified)
        LogMsg(LOG_TYPE_ERROR, "Install: program image %#08x refused", programFileId);
    BOOL ok;
    if (s_installing) {
        // Without a verified image the running program installs its own file.
        ok = InstallRun(verified ? image : nullptr, verified ? bytes : 0, target, launchMode != 0);
    } else {
        // An update has nothing to fall back on, so without a verified image this is FALSE and the
        // caller goes on with the running program.
        ok = verified && OsPatchWriteProgram(image, bytes, target, launchMode != 0);
    }
    if (file) {
        // The image is data of the open file, so it is released after its last use and before the
        // handle closes.
        if (image)
            FileReleaseData(file, image);
        HandleClose(file);
    }
    return ok;
}

// Drives the steps, one pass every 10 ms, with the splash updated in between. An update whose
// program is current goes from STEP_VERSION by way of STEP_DISCS and STEP_MANIFEST to STEP_DONE.
// TRUE comes only from there, and not when an image is made; FALSE covers a quit, a closed splash,
// a failure and also a new program put in place, since this one must then end.
BOOL DownloadRunUpdateSplash(BOOL install, BOOL makeImage, BOOL fromDiscs, unsigned launchMode) {
    s_installing = install;
    if (install && !InstallIsUserAdmin())
        return FALSE;
    // Filled before the loop, because the folder choice and DownloadInstallProgram both read it.
    InstallGetDirectory(OS_MAX_PATH, s_installDir);
    const DownloadFcProcs *fc = DownloadGetFcProcs();
    EUpdateStep step = STEP_VERSION;
    u32 request = 0, programFileId = 0;
    // Keeps a step from issuing its request again on each pass; cleared when the request ends, so
    // that the manifest step can issue its own after the program step.
    BOOL requested = FALSE;
    EFileCliState display = (EFileCliState)-1;
    u32 lastServerMs = Now();
    for (;;) {
        if (QuitRequested()) {
            DestroySplash();
            return FALSE;
        }
        // A step that breaks goes on to the display and the pause; one that continues has decided
        // without waiting, and the next step runs at once.
        switch (step) {
        case STEP_VERSION: {
            fc->flushArchive();
            EFileCliState state = s_update.getProgramFileState(&programFileId);
            if (NoServerAnswers(state, &lastServerMs))
                state = FILECLI_STATE_CONNECT_FAILURE;
            display = state;
            if (state == FILECLI_STATE_CONNECT_FAILURE) {
                step = STEP_FAILED;
                break;
            }
            if (state < FILECLI_STATE_DONE)
                break;
            BOOL selfUpdate = SelfUpdateEnabled(), outOfDate = FALSE;
            // Id 0 later makes DownloadInstallProgram open no file.
            if (!selfUpdate)
                programFileId = 0;
            else
                outOfDate = programFileId != ConstGetProgramFileId();
            // Checked before the program file is requested, so nothing is downloaded that could
            // not be put in place.
            if (outOfDate && !ProbeProgramFolder())
                return FALSE;
            // Without self-update an install goes on with the running program's own file.
            if (selfUpdate && (install || outOfDate))
                step = STEP_PROGRAM;
            else
                step = install ? STEP_PROGRAM_READY : STEP_DISCS;
            continue;
        }
        case STEP_PROGRAM:
        case STEP_MANIFEST: {
            if (!requested) {
                requested = TRUE;
                if (step == STEP_PROGRAM) {
                    request = s_update.requestProgramFile();
                } else {
                    unsigned count = 0;
                    const u32 *ids = ConstManifestGet(0, &count);
                    request = fc->request(ids, count, FILECLI_PRIORITY_URGENT | (makeImage ? (unsigned)FILECLI_FLAG_ALL_FILES : 0u));
                }
            }
            fc->flushArchive();
            EFileCliState state = QueryRequest(request);
            if (NoServerAnswers(state, &lastServerMs))
                state = FILECLI_STATE_CONNECT_FAILURE;
            display = state;
            if (state == FILECLI_STATE_CONNECT_FAILURE || state == FILECLI_STATE_DONE) {
                requested = FALSE;
                step = state == FILECLI_STATE_DONE ? (step == STEP_PROGRAM ? STEP_PROGRAM_READY : STEP_DONE)
                                                    : STEP_FAILED;
            }
            break;
        }
        case STEP_DISCS:
            if (fromDiscs || install) {
                // The splash makes way for DiscInstall; the display part of the next pass creates
                // a new one.
                DestroySplash();
                if (!DiscInstall())
                    return FALSE;
            }
            step = STEP_MANIFEST;
            continue;
        default:
            break;
        }

        // The display.
        if (!s_splash) {
            if (install)
                s_splash = new CDnInstallSplash;
            else
                s_splash = new CDnUpdateSplash;
        }
        if (display == (EFileCliState)-1)
            FATAL("state != (EFileCliState)-1");
        FileCliProgress progress = {};
        fc->getProgress(&progress);
        if (!s_splash->Update(display, progress)) {
            // A quit that arrives while the splash pumps its window closes it: the step ends
            // for that quit, as between two passes.
            QuitRequested();
            DestroySplash();
            return FALSE;
        }
        // While Ready is FALSE the step stays where it is and the splash keeps being updated, so
        // the program is not written before the splash has finished its own screens.
        if (step == STEP_PROGRAM_READY && s_splash->Ready()) {
            if (DownloadInstallProgram(programFileId, launchMode))
                return FALSE;
            if (install) {
                // The cast holds because an install creates no other kind of splash.
                static_cast<CDnInstallSplash *>(s_splash)->ShowInstallFailed();
                step = STEP_FAILED;
            } else {
                // A refused image: go on with the running program as if it were current.
                step = STEP_DISCS;
                continue;
            }
        }
        if (step == STEP_DONE) {
            // The splash is not destroyed here, so the last state stays visible while the client
            // loads. After making an image the client does not start, hence FALSE.
            s_splash->Redraw();
            return !makeImage;
        }
        s_update.sleepMs(10);
    }
}

void DnSplashDestroy() {
    DestroySplash();
}
