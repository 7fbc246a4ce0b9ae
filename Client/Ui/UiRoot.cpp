// The root frame procedure: creation, hot keys, window buttons, display preferences, timers and
// the per-frame housekeeping. Chat lines and the play-time reminder are in UiRootChat.cpp, web
// addresses and the external-page wait box in UiRootUrl.cpp.
#include "Client/Ui/UiRoot.h"

#include <cmath>

#include "Base/File/File.h"
#include "Base/Os/OsSystem.h"
#include "Base/Os/Window/OsWindow.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvView.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Chat/Chat.h"
#include "Client/Download/Download.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/Shared/UiLanguage.h"
#include "Client/Ui/UiDnStat.h"
#include "Client/Ui/UiGame.h"
#include "Client/Ui/UiRootPriv.h"
#include "Client/Ui/UiScreenshot.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextDecode.h"
#include "Net/Msg/MsgChannel.h"

namespace {

// Goes from 0 to 1 when the root is made and back to 0 when it is destroyed; the assertions around
// it expect one root at a time.
int s_count;
// Toggled by the debug key and cleared when the root is destroyed, like the hidden-interface flag
// below, because these variables outlive the frame.
BOOL s_debugView;
BOOL s_uiHidden;
// Null until the debug view is first opened. A non-null value also means that the sampling timer
// is running.
HGrPerfGraph s_netGraph;
HGrPerfGraph s_pingGraph;

// ---- housekeeping ---------------------------------------------------------------------------------

// Before the download layer starts there is nothing to flush.
void FlushDownloads() {
    if (DownloadIsEnabled())
        DownloadFlush();
}

constexpr UiRootHousekeeping kHousekeeping = {FlushDownloads, TextUpdate, TextReleaseBuffers, VcFlushMessages,
                                              SndUpdate};
// The calls Housekeeping makes, kept in a variable so that they can be exchanged;
// UiRootSetHousekeepingForTest puts the defaults back when it gets null.
UiRootHousekeeping s_housekeeping = kHousekeeping;

constexpr int kDefaultFlushMs = 16;

// The work of one frame, done in a fixed order: downloads, text, outgoing messages, sound, then
// the optional hardware check. It runs from the root's render tick or through
// UiRootRunHousekeeping.
void Housekeeping(const FrameMsgRenderTick *tick) {
    s_housekeeping.downloadFlush();
    // Seconds become whole milliseconds by rounding: a frame of 0.0167 s counts as 17 ms.
    s_housekeeping.textUpdate(unsigned(std::lround(tick->smoothed * 1000.0f)));
    s_housekeeping.textReleaseBuffers();
    const int flushMs = MissionCliGetServerValue("MsgQueueFlushMs", kDefaultFlushMs);
    // A negative server value is turned into 0 first; converted straight to unsigned it would
    // become a huge interval.
    s_housekeeping.flushMessages(flushMs > 0 ? unsigned(flushMs) : 0);
    s_housekeeping.sndUpdate();
    // The hardware check of the command line; a machine that computes wrongly cannot go on.
    if (const u32 stress = ParamGetValue(PARAM_STRESS)) {
        if (!OsStressTest(stress)) {
            GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
            GrDeviceValidate(nullptr);
            OsReportHardwareFailure();
        }
    }
}

// The messages of the frame loop the root answers while no game view does.
void SubscribeHousekeeping(FrameId root, bool on) {
    // The casts give the braced list a single element type, which the range loop needs.
    for (u32 msgId : {u32(FRAME_MSG_RENDER_TICK), u32(UI_MSG_AGENT_INIT_REPORTING), u32(UI_MSG_CAMERA_FOLLOW_MARKER)}) {
        if (on)
            FrameRegisterMsg(root, msgId);
        else
            FrameUnregisterMsg(root, msgId);
    }
}

// ---- creation ---------------------------------------------------------------------------------------

constexpr u32 kMsgBoxIconArt = 144535;
constexpr u32 kRatingArt = 106033;

// Stores the position only in windowed mode, so a move event during full screen leaves the
// remembered place alone.
void SaveWindowPosition(const EventHdr *, const void *) {
    if (GrDeviceGetMode(nullptr) != GR_MODE_WINDOWED)
        return;
    PrefSetValue(PREF_VALUE_WINDOW_POS_X, GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X));
    PrefSetValue(PREF_VALUE_WINDOW_POS_Y, GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y));
}

void SetMsgBoxIcons() {
    char16_t path[3];
    FileMakeArchivePath(kMsgBoxIconArt, path);
    const Coord2u cell = {64, 64}, art = {256, 64};
    HFrameImageList icons = FrameImageListCreate(0, 7, 18, &cell, &art, path, 3);
    DlgMsgSetImageList(icons);
    // The message boxes keep a duplicate.
    if (icons)
        HandleClose(icons);
}

void SetCursors() {
    // Indexed by cursor number, so the order matters. If FRAME_CURSORS grew without a new row
    // here, the added cursor would get file id 0 without a compile error.
    static const struct {
        u32 fileId;
        Coord2u hotspot;
    } kCursors[FRAME_CURSORS] = {
        {8957, {0, 0}}, {134682, {8, 0}}, {134688, {16, 16}}, {134690, {16, 16}}, {134692, {16, 16}}, {134694, {16, 16}},
    };
    for (u32 cursor = 0; cursor < FRAME_CURSORS; ++cursor) {
        char16_t path[3];
        FileMakeArchivePath(kCursors[cursor].fileId, path);
        FrameSetSystemCursor(cursor, path, &kCursors[cursor].hotspot);
    }
}

// Makes the three window buttons and the game frame. The button codes used here are the ones
// UiRootProc matches in notifications and OnSize shows or hides.
void CreateChildren(FrameId root) {
    static const struct {
        u32 code;
        u32 styles;
        const char16_t *name;
    } kButtons[] = {
        {UI_ROOT_CHILD_BTN_EXIT, 0x20000, u"BtnExit"},
        {UI_ROOT_CHILD_BTN_RESTORE, 0x1020000, u"BtnRestore"},
        {UI_ROOT_CHILD_BTN_MIN, 0x820000, u"BtnMin"},
    };
    for (const auto &button : kButtons)
        FrameCreate(root, button.styles, button.code, UiArtWindowButtonProc, nullptr, button.name);
    const FrameId game = FrameCreate(root, 0, UI_ROOT_CHILD_GAME, UiGameProc, nullptr, u"Game");
    FrameSetLayer(game, -1);
}

// Sets up what belongs to the program as a whole, then the root's keys and subscriptions, then its
// children. The form is applied only after the children exist. OnDestroy undoes the window-move
// handler, which is not tied to the frame.
void OnCreate(FrameId root) {
    ASSERT(!s_count++);
    EventRegisterHandler(EVENT_WINDOW_MOVE, SaveWindowPosition, 0);
    OsSetAppCaption("Veyrmont");
    SetMsgBoxIcons();
    SetCursors();
    // The screenshot and language keys come with any modifiers, since Shift changes what a
    // screenshot does. The other two are registered with fixed modifiers, and OnKeyDown checks the
    // exact combination again.
    FrameRegisterKey(root, UI_ROOT_KEY_SCREENSHOT, FRAME_KEY_PRIORITY | FRAME_KEY_ANY_MODIFIERS);
    FrameRegisterKey(root, UI_ROOT_KEY_LANGUAGE, FRAME_KEY_PRIORITY | FRAME_KEY_ANY_MODIFIERS);
    FrameRegisterKey(root, UI_ROOT_KEY_HIDE_UI, FRAME_KEY_PRIORITY | FRAME_KEY_CTRL | FRAME_KEY_SHIFT);
    FrameRegisterKey(root, UI_ROOT_KEY_DEBUG, FRAME_KEY_PRIORITY | FRAME_KEY_SHIFT);
    // The root starts out doing the housekeeping itself; OnUiMsg hands it over when a game view
    // reports in and takes it back on suspend.
    SubscribeHousekeeping(root, true);
    for (u32 msgId : {UI_MSG_LOGOUT, UI_MSG_GAME_SUSPEND, UI_MSG_PREGAME_SELECT_ENTERED, UI_MSG_PREGAME_LOGIN_ENTERED,
                      UI_MSG_EXTERNAL_PAGE_WAIT, UI_MSG_EXTERNAL_PAGE_QUERY})
        FrameRegisterMsg(root, msgId);
    DnStatSetEnabled(TRUE);
    CreateChildren(root);
    FrameApplyForm(root, u"UiRoot");
    UiRootSubscribeNames(root);
    FrameRegisterMsg(root, UI_MSG_OPEN_URL);
    FrameRegisterMsg(root, FRAME_MSG_SCREEN_SIZE);
}

// ---- performance graphs ------------------------------------------------------------------------

void GraphTimer(const EventHdr *, const void *) {
    ASSERT(s_netGraph);
    const float traffic[2] = {float(MsgPerfGetRate(MSG_PERF_RECV)), float(MsgPerfGetRate(MSG_PERF_SEND))};
    GrPerfGraphAddSample(s_netGraph, traffic);
    if (s_pingGraph) {
        u32 last = 0, average = 0;
        VcGetPing(&last, &average);
        const float ping[2] = {float(last), float(average)};
        GrPerfGraphAddSample(s_pingGraph, ping);
    }
    EventTimerAdd(1.0f, GraphTimer, 0);
}

// Called once per root, on the first opening of the debug view. The ping graph is made only for a
// game master, so other code has to expect it to be null.
void CreateGraphs() {
    const char16_t *netNames[] = {u"Bytes in", u"Bytes out"};
    const u32 netColors[] = {0xFFCDCD00, 0xFF00CDCD};
    const float netRange[2] = {0, 2000};
    s_netGraph = GrPerfGraphCreate(u"Network Traffic", 2, netNames, netColors, netRange, 0, nullptr);
    if (MissionCliIsGameMaster()) {
        const char16_t *pingNames[] = {u"Current", u"Average"};
        const u32 pingColors[] = {0xFF00CDCD, 0xFFFFFF00};
        const float pingRange[2] = {0, 1000};
        s_pingGraph = GrPerfGraphCreate(u"Ping (ms)", 2, pingNames, pingColors, pingRange, 0, nullptr);
    }
    // Called directly to take the first sample at once and to start the one-second timer.
    GraphTimer(nullptr, nullptr);
}

// Does nothing if the debug view was never opened, as then there is neither a graph nor a timer.
void DestroyGraphs() {
    if (!s_netGraph)
        return;
    // The timer goes before the graphs, because GraphTimer asserts that the traffic graph exists.
    EventTimerRemove(GraphTimer, 0);
    HandleClose(s_netGraph);
    s_netGraph = nullptr;
    if (s_pingGraph) {
        HandleClose(s_pingGraph);
        s_pingGraph = nullptr;
    }
}

// ---- keys --------------------------------------------------------------------------------------------

void OnKeyDown(FrameId root, const FrameMsgKey *key) {
    switch (key->key) {
    case UI_ROOT_KEY_DEBUG:
        // Shift must be the only modifier; Shift together with Ctrl does nothing.
        if (key->modifiers != FRAME_MOD_SHIFT)
            return;
        s_debugView = !s_debugView;
        GrDeviceSetDebugMode(nullptr, s_debugView);
        // The graphs stay until the root goes, so that a second press finds them.
        if (s_debugView && !s_netGraph)
            CreateGraphs();
        return;
    case UI_ROOT_KEY_HIDE_UI:
        if (key->modifiers != (FRAME_MOD_CTRL | FRAME_MOD_SHIFT))
            return;
        s_uiHidden = !s_uiHidden;
        // The interface frames and the agent views are switched separately, so both calls are
        // needed to hide or show everything this key covers.
        FrameShowUi(!s_uiHidden);
        if (s_uiHidden)
            AvHideAll();
        else
            AvShowAll();
        return;
    case UI_ROOT_KEY_SCREENSHOT:
        // Shift passes false to the capture and any other state passes true. The capture is
        // completed at the end of the frame, so the root subscribes to that message just for this
        // one shot.
        UiScreenBeginCapture(!(key->modifiers & FRAME_MOD_SHIFT));
        FrameRegisterMsg(root, FRAME_MSG_FRAME_END);
        return;
    case UI_ROOT_KEY_LANGUAGE:
        // Undone by UiLanguageRestore when UiRootProc sees the same key go up.
        UiLanguageSwitchTemporary();
        return;
    default:
        return;
    }
}

// ---- window buttons and display ---------------------------------------------------------------

void OnButton(u32 code) {
    switch (code) {
    case UI_ROOT_CHILD_BTN_EXIT:
        EventRequestQuit();
        break;
    case UI_ROOT_CHILD_BTN_RESTORE:
        // The button leaves one state at a time: a borderless window only loses its borderless
        // setting, while any other mode, such as full screen, changes to windowed.
        if (GrDeviceGetMode(nullptr) == GR_MODE_WINDOWED)
            GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, 0);
        else
            GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
        break;
    case UI_ROOT_CHILD_BTN_MIN:
        OsWindowMinimize((HWND)GrDeviceGetWindow(nullptr));
        break;
    default:
        break;
    }
}

// Follows a change of size or mode: shows the root's own window buttons where they are needed and
// stores the new state in the preferences.
void OnSize(FrameId root) {
    const u32 mode = GrDeviceGetMode(nullptr);
    // A device that has no mode yet has nothing to store.
    if (mode >= GR_MODES)
        return;
    const u32 borderless = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_BORDERLESS);
    // The buttons appear in full screen and in a borderless window; a normal window hides them.
    const bool showButtons = mode == GR_MODE_FULLSCREEN || borderless;
    for (u32 code : {UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_MIN})
        if (const FrameId button = FrameGetChild(root, code))
            FrameShow(button, showButtons);
    PrefSetFlag(PREF_FLAG_WINDOWED, mode == GR_MODE_WINDOWED);
    PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, borderless);
    const u32 width = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_WIDTH);
    const u32 height = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_HEIGHT);
    const bool fullScreen = mode == GR_MODE_FULLSCREEN;
    // Full-screen and windowed sizes have separate preferences, so neither overwrites the other.
    // Going to 1920 x 1080 full screen stores the screen size and keeps the last window size; a
    // borderless window counts as windowed.
    PrefSetValue(fullScreen ? PREF_VALUE_SCREEN_SIZE_X : PREF_VALUE_WINDOW_SIZE_X, width);
    PrefSetValue(fullScreen ? PREF_VALUE_SCREEN_SIZE_Y : PREF_VALUE_WINDOW_SIZE_Y, height);
}

void OnScreenSize() {
    const u32 mode = GrDeviceGetMode(nullptr);
    if (mode >= GR_MODES)
        return;
    // Both sides must be strictly larger. 1024 x 768 uses the preferred scale, but 800 x 600 and
    // 1024 x 600 both get -1.
    const bool large = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_WIDTH) > 800 &&
                       GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_HEIGHT) > 600;
    const int scale = large ? PrefGetEnum(PREF_ENUM_UI_SCALE) : -1;
    // Set only when it differs, so a size message that leaves the scale alone causes no further
    // work.
    if (scale != FrameGetTextScale())
        FrameSetTextScale(scale);
}

// ---- the rating notice ---------------------------------------------------------------------------

constexpr float kFadeSeconds = 0.25f;
constexpr float kRatingSeconds = 3.5f;
constexpr u32 kRatingTimer = 0;
constexpr u32 kPrefFlagRatingNotice = 18;

// The notice runs by itself: creation starts a 3.5 second timer, the timer starts a quarter-second
// fade-out, and the end of the fade destroys the frame. The root keeps no handle and looks it up
// by its child code.
int RatingProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameSetMouseFlags(hdr->frameId, 0, ~0u);
        FrameSetTimer(hdr->frameId, kRatingTimer, kRatingSeconds);
        break;
    case FRAME_MSG_TIMER:
        if (static_cast<const FrameMsgTimer *>(msgData)->code == kRatingTimer)
            FrameFade(hdr->frameId, 1, 0, kFadeSeconds, FRAME_FADE_DESTROY);
        return 1;
    case FRAME_MSG_PAINT: {
        char16_t path[3];
        FileMakeArchivePath(kRatingArt, path);
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        const Coord2u art = {256, 128};
        // Covers the whole 256 x 128 picture, which is stretched over the client area.
        const Coord2f uvPos = {0, 0}, uvSize = {256, 128};
        FrameAddArt(hdr->frameId, &paint->client, path, &art, &uvPos, &uvSize, 7, 18, 7, nullptr);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Needs both account territory 1 and the preference flag; otherwise the hourly timer keeps running
// but shows nothing.
void ShowRatingNotice(FrameId root) {
    if (VcGetAccountTerritory() != 1 || !PrefGetFlag(kPrefFlagRatingNotice))
        return;
    FrameId notice = FrameGetChild(root, UI_ROOT_CHILD_RATING);
    // A notice that is still on screen is reused, so there is never a second child with this code.
    if (!notice)
        notice = FrameCreate(root, FRAME_STYLE_TOPLEVEL, UI_ROOT_CHILD_RATING, RatingProc, nullptr, u"RatingKorea");
    FrameSetLayer(notice, 1);
    FrameFade(notice, 0, 1, kFadeSeconds, FRAME_FADE_FROM_SOURCE);
    FrameApplyForm(root, u"UiRoot");
}

constexpr float kRatingPeriodSeconds = 3600;
constexpr float kRatingFirstSeconds = 1;

// Each timer is set again before its work is done, so the period goes on even when nothing is
// shown.
void OnTimer(FrameId root, u32 code) {
    if (code == UI_ROOT_TIMER_RATING) {
        // The first notice comes one second after the selection page opens; from here on the
        // interval is 3600 seconds.
        FrameSetTimer(root, UI_ROOT_TIMER_RATING, kRatingPeriodSeconds);
        ShowRatingNotice(root);
    } else if (code == UI_ROOT_TIMER_PLAY_TIME) {
        FrameSetTimer(root, UI_ROOT_TIMER_PLAY_TIME, UI_ROOT_PLAY_TIME_PERIOD);
        UiRootPlayTimeReminder();
    }
}

// ---- messages ------------------------------------------------------------------------------------

void OnDestroy() {
    UiRootChatEnd();
    DestroyGraphs();
    EventUnregisterHandler(EVENT_WINDOW_MOVE, SaveWindowPosition);
    s_debugView = FALSE;
    s_uiHidden = FALSE;
    UiRootUrlReset();
    ASSERT(!--s_count);
}

// Broadcast UI messages; FALSE for those the root leaves to the frame system.
bool OnUiMsg(FrameId root, u32 msgId, void *data, void *result) {
    switch (msgId) {
    case UI_MSG_AGENT_INIT_REPORTING:
    case UI_MSG_CAMERA_FOLLOW_MARKER:
        // The game view takes the housekeeping over.
        SubscribeHousekeeping(root, false);
        // Lets out the whispers that the suspend case below holds back while no game view is
        // there.
        UiRootReleaseWhispers();
        return true;
    case UI_MSG_GAME_SUSPEND:
        ChatLogHoldWhispers();
        MissionCliCancelConnect();
        SubscribeHousekeeping(root, true);
        return true;
    case UI_MSG_PREGAME_SELECT_ENTERED:
        // Starts the notice's timer with its short first delay; entering the login page stops it
        // again, so the notice is not renewed there.
        FrameSetTimer(root, UI_ROOT_TIMER_RATING, kRatingFirstSeconds);
        return true;
    case UI_MSG_PREGAME_LOGIN_ENTERED:
        FrameKillTimer(root, UI_ROOT_TIMER_RATING);
        return true;
    default:
        // The chat part is asked first, and the address part sees only what chat did not handle.
        return UiRootChatMsg(root, msgId, data) || UiRootUrlMsg(root, msgId, data, result);
    }
}

}  // namespace

// Sends each message to its handler. Cases that break also reach the default procedure; timers and
// handled interface messages return 1 and end here.
int UiRootProc(const FrameMsgHdr *hdr, void *data, void *result) {
    const FrameId root = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        OnCreate(root);
        break;
    case FRAME_MSG_CREATED:
        // The exit and options keys' class goes on once the frame is made: adding a class moves
        // the class list that the create message's header points into.
        FrameAddClass(root, UiGameRootKeysProc, 0);
        break;
    case FRAME_MSG_DESTROY:
        OnDestroy();
        break;
    case FRAME_MSG_KEY_DOWN:
        OnKeyDown(root, static_cast<const FrameMsgKey *>(data));
        break;
    case FRAME_MSG_KEY_UP:
        if (static_cast<const FrameMsgKey *>(data)->key == UI_ROOT_KEY_LANGUAGE)
            UiLanguageRestore();
        break;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(data);
        // Only the three window buttons with this notification are handled here; everything else
        // goes to the external-page code.
        if (notify->notifyId == FRAME_NOTIFY_EX &&
            (notify->controlId == UI_ROOT_CHILD_BTN_EXIT || notify->controlId == UI_ROOT_CHILD_BTN_RESTORE ||
             notify->controlId == UI_ROOT_CHILD_BTN_MIN))
            OnButton(notify->controlId);
        else
            UiRootUrlNotify(notify);
        break;
    }
    case FRAME_MSG_SIZE:
        OnSize(root);
        break;
    case FRAME_MSG_TIMER:
        OnTimer(root, static_cast<const FrameMsgTimer *>(data)->code);
        return 1;
    case FRAME_MSG_RENDER_TICK:
        Housekeeping(static_cast<const FrameMsgRenderTick *>(data));
        break;
    case FRAME_MSG_FRAME_END:
        UiScreenFinishCapture();
        // Dropped right after the capture, so the root gets no end-of-frame messages until the
        // next screenshot key.
        FrameUnregisterMsg(root, FRAME_MSG_FRAME_END);
        break;
    case FRAME_MSG_SCREEN_SIZE:
        OnScreenSize();
        break;
    default:
        // Only ids from FRAME_MSG_EX upwards are tried as interface messages; an unhandled one
        // falls through to the default procedure.
        if (hdr->msgId >= FRAME_MSG_EX && OnUiMsg(root, hdr->msgId, data, result))
            return 1;
        break;
    }
    return FrameDefProc(hdr, data, result);
}

// Lets other code run the same per-frame work while the root is not subscribed to the render tick.
// Calling it while the root still is would do the work twice in a frame.
void UiRootRunHousekeeping(const FrameMsgRenderTick *tick) {
    Housekeeping(tick);
}

// Copies the table, so the caller's struct need not outlive the call. Each pointer in it must be
// set, because Housekeeping calls them without a check.
void UiRootSetHousekeepingForTest(const UiRootHousekeeping *calls) {
    s_housekeeping = calls ? *calls : kHousekeeping;
}

HGrPerfGraph UiRootGetNetGraphForTest() {
    return s_netGraph;
}

// Stays null after the debug view has opened if the player is not a game master.
HGrPerfGraph UiRootGetPingGraphForTest() {
    return s_pingGraph;
}

BOOL UiRootIsDebugViewForTest() {
    return s_debugView;
}

BOOL UiRootIsUiHiddenForTest() {
    return s_uiHidden;
}
