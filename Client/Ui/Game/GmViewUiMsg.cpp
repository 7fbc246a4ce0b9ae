// The game view's UI messages: the world side's handlers (agents and overlays, the screen effects,
// selection and actions, items and the salvage prompt), the registration in id order and the
// dispatch over both handler tables.
#include "Client/Ui/Game/GmViewUiMsg.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/CharStore.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Cinematic/CinematicCli.h"
#include "Client/Comm/CommCli.h"
#include "Client/Const/Const.h"
#include "Client/Item/ItemBag.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Party/PartyCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Trade/TradeCli.h"
#include "Client/Trade/TradeCliInt.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Game/GmAgentDialogue.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmCommander.h"
#include "Client/Ui/Game/GmDropNotYet.h"
#include "Client/Ui/Game/GmItem.h"
#include "Client/Ui/Game/GmAnim.h"
#include "Client/Ui/Game/GmPerf.h"
#include "Client/Ui/Game/GmUnlock.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/GmViewDialog.h"
#include "Client/Ui/Game/GmViewInt.h"
#include "Client/Ui/Game/GmViewKeys.h"
#include "Client/Ui/Game/GmWalk.h"
#include "Client/Ui/Game/GmWindowsNotYet.h"
#include "Client/Ui/Shared/GameUiMsg.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiFrameQueue.h"
#include "Client/Ui/UiIcon.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Floating dialogs (index; the child code is index + 18).
enum : unsigned {
    kDlgInventory = 17,
    kDlgInvUpgrade = 22,
    kDlgOwnPetCommander = 30,
    // Hero commander slots 0 to 6 map to indices 31 to 37. The own pet's 30 stands directly before
    // them, so ClosePetCommanders can walk a single range.
    kDlgHeroPetCommanderFirst = 31,
    kDlgPetCommanderLast = 37,
    kDlgSalvage = 40,
    kDlgSkillTome = 45,
};

constexpr u32 kChildTradeDialog = DLG_TRADE + GM_DIALOG_CODE_FIRST;   // 71
// Exclusive limit: 0xFFFFFF is the last agent id that AgentCodeOk lets through.
constexpr u32 kAgentCodeLimit = 0x1000000;
constexpr int kAgentTextLayer = -7;
constexpr u32 kAgentFlagDead = 0x10;
constexpr u32 kAllegianceFoe = 3;
constexpr u32 kStatusToNameTag = 0x80000000u;

// Dialog messages.
constexpr u32 kMsgPetCommanderGetAgent = 70;
// Message numbers are private to a dialog. 70 is also the pet commander's question and 72 also the
// inventory's request, so a message must go to the dialog it is named for.
constexpr u32 kMsgTradeTellPartner = 70;
constexpr u32 kMsgTradeIsRunning = 71;
constexpr u32 kMsgTradeGetPartner = 72;
constexpr u32 kMsgInventoryShowPickUp = 72;

constexpr u32 kPrefOpenInventoryOnPickUp = 48;
constexpr u32 kItemTypeNoInventory1 = 6, kItemTypeNoInventory2 = 20;
constexpr u32 kSoundDied = 265625, kSoundResurrected = 265626, kSoundFlags = 65;

// Salvage.
constexpr u32 kFormulaNone = 1498;
// Each mask is met by any one of its bits, not by all of them. The letters match the parameters of
// GmViewSalvageDecide, except that kFlagsN is passed inverted: n is true when the bit is clear.
constexpr u32 kFlagsA = 0x1100, kFlagsE = 0x4110000, kFlagsN = 0x800000, kFlagsU = 0x420000;
constexpr u32 kCodeArgKit = 3;
constexpr u32 kTextSalvageNotice = 2516, kTextSalvageKit = 31618, kTextSalvage = 44178;
constexpr u32 kPromptStyles = 0x254030;
constexpr u32 kTextButtonOk = 25, kTextButtonCancel = 26;

// The split-to-slot dialog's texts.
constexpr u32 kTextSplitOk = 32942, kTextSplitPrompt = 32945;

// Party tags.
constexpr u32 kPartyTagStyles = 0x100;
constexpr u32 kNoTagMissionType1 = 19, kNoTagMissionType2 = 13;
constexpr u32 kNoTagMissionFlags = 0x80010;

// The error line of examine mode.
constexpr u32 kTextLiteral = 8;
constexpr u32 kChannelError = 7;

// ---- seams ---------------------------------------------------------------------------------------

std::vector<std::string> *s_trace;

// Records the call when a test traces them; true when it did (the call is then not made).
__attribute__((format(printf, 1, 2))) bool Traced(const char *format, ...) {
    // Recording is a side effect, so callers put this test last in their conditions, after the
    // null and value checks. Otherwise a trace would list calls that the real path does not make.
    if (!s_trace)
        return false;
    char line[256];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer line to 255 characters and still terminates it, so the string built
    // from it below is valid.
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_trace->emplace_back(line);
    return true;
}

// Filled by position, so the order must follow the members of GmViewPostProcCalls. s_postProc
// starts as a copy of it, and GmViewSetPostProcCallsForTest goes back to it.
const GmViewPostProcCalls kRealPostProc = {PostProcIsEnabled,       PostProcSetLevels,   PostProcSetTint,
                                           PostProcSetDistortion,   PostProcTransitionIn, PostProcTransitionOut};
GmViewPostProcCalls s_postProc = kRealPostProc;

// ---- helpers -------------------------------------------------------------------------------------

bool Observing() {
    return MissionCliIsObserver() != 0;
}

bool GameMaster() {
    return MissionCliIsGameMaster() != 0;
}

// Reads the first word of a payload, which also serves larger records that begin with an id. A
// null payload gives 0, so a handler that must tell null from id 0 tests p1 as well.
u32 ValueOf(const void *p1) {
    return p1 ? *static_cast<const u32 *>(p1) : 0;
}

// Agent ids reach the view checked by the character client; one that would leave its child-code
// range is refused here as well.
bool AgentCodeOk(u32 agent) {
    if (agent < kAgentCodeLimit)
        return true;
    LogMsg(LOG_TYPE_ERROR, "GmView: agent id %u out of range", agent);
    return false;
}

void DestroyAll(FrameId viewId, u32 code) {
    // Several children can share a code, so the lookup is repeated until it finds none. A refused
    // destroy ends the loop, since the same child would otherwise be found again without end.
    while (const FrameId child = FrameGetChild(viewId, code))
        if (!FrameDestroy(child))
            break;
}

void DestroyAgentChildren(FrameId viewId, u32 rangeBegin, u32 agent) {
    if (AgentCodeOk(agent))
        DestroyAll(viewId, GmViewMakeCode(rangeBegin, agent));
}

FrameId CreateAgentChild(FrameId viewId, u32 rangeBegin, u32 agent, u32 styles, FrameProc proc, void *record) {
    // Checked before the code is built, because an id past the limit would run into another range
    // of child codes. Children already under the same code are left alone; a caller that wants a
    // single one clears the range first, as OnSpeechBubble does.
    if (!AgentCodeOk(agent))
        return 0;
    const FrameId child = FrameCreate(viewId, styles, GmViewMakeCode(rangeBegin, agent), proc, record, nullptr);
    if (child)
        FrameSetLayer(child, kAgentTextLayer);
    return child;
}

void PlaySound(u32 fileId) {
    if (Traced("Sound(%u)", fileId))
        return;
    // Sounds are optional: without a default archive, or with the file absent from it, nothing is
    // played and nothing is logged.
    if (!FileHasDefaultArchive() || !FileExists(nullptr, fileId, 0))
        return;
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    if (HSound sound = SndPlay(path, kSoundFlags))
        SndDetach(sound);
}

bool SwitchedOff(u32 code) {
    // The visibility is a mask indexed by the GM_SHOW_ values, and a set bit counts as off. Only
    // the GM_SHOW_CUSTOMIZE bit is looked at, so an element hidden for another reason is not taken
    // as switched off.
    return (GmViewGetVisibility(code) & (1u << GM_SHOW_CUSTOMIZE)) != 0;
}

void CamShake(float amplitude, float seconds) {
    if (!Traced("GmCamShake(%g, %g)", double(amplitude), double(seconds)))
        GmCamShake(amplitude, seconds);
}

void CamImpulse(float strength, float seconds, float distance) {
    // The shake weakens linearly with distance. A strength of 4 gives 4 - 1.6 = 2.4 at distance
    // 500 and reaches 0 at 1250, from where on there is no shake. The finite checks drop NaN and
    // infinity from the payload before they reach the camera.
    const float amplitude = strength - 0.0032f * distance;
    if (std::isfinite(amplitude) && std::isfinite(seconds) && amplitude > 0)
        CamShake(amplitude, seconds);
}

// ---- agents and overlays -------------------------------------------------------------------------

void OnAgentCharCreated(FrameId viewId, void *p1, void *) {
    // Player id 0 means the new character is not a player, so no party tag is tried. The further
    // conditions for a tag are in GmViewPartyTagCreate.
    if (const u32 player = AvGetPlayerId(ValueOf(p1)))
        GmViewPartyTagCreate(viewId, player);
}

void OnAgentDestroyed(FrameId, void *p1, void *) {
    if (p1 && !Traced("GmCamForgetAgent(%u)", ValueOf(p1)))
        GmCamForgetAgent(ValueOf(p1));
}

void OnAgentStatusChanged(FrameId viewId, void *p1, void *p2) {
    const auto *msg = static_cast<const AvUiStatusChanged *>(p1);
    // Of the status changes only those with the name tag bit are passed on. The id is checked
    // before it becomes a child code; an agent without a tag needs nothing.
    if (!msg || !(msg->changed & kStatusToNameTag) || !AgentCodeOk(msg->agentId))
        return;
    if (const FrameId tag = FrameGetChild(viewId, GmViewMakeCode(GM_VIEW_CODE_NAME_TAG, msg->agentId)))
        FrameSendMsg(tag, UI_MSG_AGENT_STATUS_CHANGED, p1, p2);
}

void OnAgentDialogue(FrameId viewId, void *p1, void *) {
    auto *msg = static_cast<CharAgentDialogue *>(p1);
    if (!msg)
        return;
    // The payload's zero field picks the queue: any nonzero value takes the first one. The same
    // code is then used for the switched-off test, so each queue can be turned off on its own.
    const u32 code = msg->zero ? GM_VIEW_CHILD_NPC_DIALOGUE_1 : GM_VIEW_CHILD_NPC_DIALOGUE_2;
    // Observers have no dialogue queues: their lines go to the chat log as a switched-off queue's.
    if (Observing() || SwitchedOff(code)) {
        CharChatAgent line = {11, msg->text, msg->name, msg->agent, 0};
        FrameBroadcastMsg(UI_MSG_CHAT_AGENT_MESSAGE, &line, nullptr);
        return;
    }
    const FrameId dialogueFrame = FrameGetChild(viewId, code);
    // The queue must exist by now. Observers and switched-off queues have left above, so this
    // lookup must not move before that check.
    ASSERT(dialogueFrame);
    UiPlacementCreate create = {code == GM_VIEW_CHILD_NPC_DIALOGUE_2 ? 0x1000u : 0u, msg->agent, GmAgentDialogueProc, msg};
    FrameSendMsg(dialogueFrame, UI_FRAME_QUEUE_MSG_ENQUEUE, &create, nullptr);
}

// The procedure is a template argument so that each floater kind becomes a plain function that
// fits the handler table, with one body for the three.
template <FrameProc Proc>
void OnFloatAdd(FrameId viewId, void *p1, void *) {
    if (p1)
        CreateAgentChild(viewId, GM_VIEW_CODE_FLOATER, ValueOf(p1), 0, Proc, p1);
}

void OnFloatClear(FrameId viewId, void *p1, void *) {
    // The three floater kinds share one code range, so a clear message of any kind removes all of
    // the agent's floaters.
    if (p1)
        DestroyAgentChildren(viewId, GM_VIEW_CODE_FLOATER, ValueOf(p1));
}

void OnSpeechBubble(FrameId viewId, void *p1, void *) {
    if (!p1)
        return;
    // An agent has one bubble at a time: the new line replaces the old one instead of being
    // stacked on it.
    DestroyAgentChildren(viewId, GM_VIEW_CODE_BUBBLE, ValueOf(p1));
    CreateAgentChild(viewId, GM_VIEW_CODE_BUBBLE, ValueOf(p1), 0, AtMonologProc, p1);
}

void OnSpeechBubbleClear(FrameId viewId, void *p1, void *) {
    if (p1)
        DestroyAgentChildren(viewId, GM_VIEW_CODE_BUBBLE, ValueOf(p1));
}

void OnNameShow(FrameId viewId, void *p1, void *) {
    const u32 agent = ValueOf(p1);
    // The pointer is tested beside the id because ValueOf turns a null payload into agent 0, which
    // AgentCodeOk accepts.
    if (p1 && AgentCodeOk(agent))
        FrameCreate(viewId, 0x100, GmViewMakeCode(GM_VIEW_CODE_NAME_TAG, agent), AtNameProc, p1, nullptr);
}

void OnNameHide(FrameId viewId, void *p1, void *) {
    if (p1)
        DestroyAgentChildren(viewId, GM_VIEW_CODE_NAME_TAG, ValueOf(p1));
}

void OnNameUpdate(FrameId viewId, void *p1, void *p2) {
    const u32 agent = ValueOf(p1);
    if (!p1 || !AgentCodeOk(agent))
        return;
    // The tag receives UI_MSG_AGENT_NAME_REFRESH instead of the message that came in. An agent
    // whose name is not shown has no tag, and the update is dropped.
    if (const FrameId tag = FrameGetChild(viewId, GmViewMakeCode(GM_VIEW_CODE_NAME_TAG, agent)))
        FrameSendMsg(tag, UI_MSG_AGENT_NAME_REFRESH, p1, p2);
}

void OnAgentPartyChanged(FrameId viewId, void *p1, void *) {
    // The payload's first word is a player id here, not an agent id, so it needs no translation as
    // in OnAgentCharCreated.
    if (const u32 player = ValueOf(p1))
        GmViewPartyTagCreate(viewId, player);
}

// Child 0 is the monitor and every map label alike: the monitor is the one of its procedure.
FrameId FindAnimMonitor(FrameId viewId) {
    for (FrameId child = FrameGetRelative(viewId, FRAME_REL_FIRST_SIBLING, 0); child;
         child = FrameGetRelative(viewId, FRAME_REL_NEXT_SIBLING, child))
        if (FrameGetChildId(child) == GM_VIEW_CHILD_ANIM_MONITOR && FrameHasClass(child, GmAnimProc) &&
            !FrameIsDestroying(child))
            return child;
    return 0;
}

void OnAnimMonitorShow(FrameId viewId, void *p1, void *p2) {
    FrameId monitor = FindAnimMonitor(viewId);
    // The monitor is made on the first show and reused afterwards. The form is applied only when
    // one has just been created, and the message then goes to the new or the found frame alike.
    if (!monitor) {
        monitor = FrameCreate(viewId, 0, GM_VIEW_CHILD_ANIM_MONITOR, GmAnimProc, nullptr, u"AnimMonitor");
        FrameApplyForm(viewId, u"GmView");
    }
    if (monitor)
        FrameSendMsg(monitor, UI_MSG_ANIM_MONITOR_SHOW, p1, p2);
}

void OnOverlayFlash(FrameId viewId, void *p1, void *) {
    if (!p1)
        return;
    const FrameId overlay = FrameCreate(viewId, 0x80, GM_VIEW_CHILD_OVERLAY, GmOverlayProc, p1, nullptr);
    ASSERT(overlay);
    FrameSetLayer(overlay, 1);
    // The fade owns the rest of the overlay's life: FRAME_FADE_DESTROY removes the frame when it
    // ends, so no id is kept here. A second flash makes its own overlay and does not disturb the
    // first.
    FrameFade(overlay, 0.5f, 0, 0.25f, FRAME_FADE_FROM_SOURCE | FRAME_FADE_DESTROY);
}

void OnScreenEffect(FrameId, void *p1, void *) {
    const auto *words = static_cast<const u32 *>(p1);
    if (!words)
        return;
    float intensity;
    // The second word carries the bits of a float. Copying them avoids reading a u32 through a
    // float pointer, which the language does not allow. Range checks on both values are left to
    // GmViewScreenEffect.
    memcpy(&intensity, &words[1], sizeof(intensity));
    GmViewScreenEffect(words[0], intensity);
}

// ---- selection and actions ---------------------------------------------------------------------------

bool TradeRunning(FrameId viewId) {
    if (TradeCliGetContext()->flags & TRADE_FLAG_SESSION)
        return true;
    // A trade counts as running if the trade client has a session or if the open dialog says so.
    // Without a dialog, or without an answer from it, the 0 set here stands.
    int running = 0;
    if (const FrameId trade = FrameGetChild(viewId, kChildTradeDialog))
        FrameSendMsg(trade, kMsgTradeIsRunning, nullptr, &running);
    return running != 0;
}

void SendExamine(u32 target) {
    char16_t line[32];
    char narrow[32];
    // The longest line is 10 characters of command and 10 digits, 21 with the terminator, so both
    // buffers of 32 hold it. The text is plain ASCII, which is why widening it character by
    // character is enough.
    snprintf(narrow, sizeof(narrow), "/.examine %u", target);
    unsigned i = 0;
    for (; narrow[i]; ++i)
        line[i] = char16_t(narrow[i]);
    line[i] = 0;
    if (!Traced("CommCliSendChat(\"%s\", %u)", narrow, target))
        CommCliSendChat(line, target);
}

u32 CurrentTarget() {
    // A manual target wins over the automatic one; 0 from the first call means there is none.
    const u32 manual = AvGetManualTarget();
    return manual ? manual : AvGetAutoTarget();
}

void OnSelectTargets(FrameId viewId, void *p1, void *) {
    const auto *msg = static_cast<const AvUiSelectTargets *>(p1);
    if (!msg)
        return;
    if (FrameGetChild(viewId, GM_VIEW_CHILD_TRADE)) {
        const u32 target = msg->current;
        const u32 player = target ? AvGetPlayerId(target) : 0;
        // The trade element is shown only for another player's agent that is not a foe, while no
        // trade runs. The player test comes first, so no allegiance is asked for when there is no
        // target or the target is no player.
        const bool tradeable = player && player != MissionCliGetPlayerId() &&
                               AvGetAllegiance(target) != kAllegianceFoe && !TradeRunning(viewId);
        GmViewSetShown(viewId, GM_VIEW_CHILD_TRADE, tradeable, GM_SHOW_GAME);
    }
    if (msg->currentChanged) {
        GmViewSetFlag(GM_VIEW_FLAG_MOUSE_MOVED, false);
        if (!Traced("AvSetHighlight(%u)", msg->current))
            AvSetHighlight(msg->current);
    }
    if (msg->manualChanged && !Traced("GmCamSetLookAtAgent(0)"))
        GmCamSetLookAtAgent(0);
    // In examine mode a selection message with a current target sends the command by itself.
    // CurrentTarget prefers the manual target, so the agent examined can differ from msg->current.
    if ((GmViewGetFlags() & GM_VIEW_FLAG_EXAMINE) && GameMaster() && msg->current)
        SendExamine(CurrentTarget());
}

void OnPlayerAgentSet(FrameId, void *p1, void *) {
    if (p1 && !Traced("GmWalkSetPlayer(%u)", ValueOf(p1)))
        GmWalkSetPlayer(ValueOf(p1));
}

void OnControlledAgent(FrameId viewId, void *p1, void *) {
    if (p1 && !Traced("GmCamSetAgent(%u)", ValueOf(p1)))
        GmCamSetAgent(ValueOf(p1));
    // Runs for a null payload too: the camera then keeps its agent while the HUD is set to agent
    // 0.
    GmViewHudSetAgent(viewId, p1 ? ValueOf(p1) : 0);
}

void OnPlayerAgentReset(FrameId viewId, void *, void *) {
    // The NPC windows stay open only if the manual target is still the agent recorded in
    // npcTargetAgent.
    if (AvGetManualTarget() != GmViewGetState().npcTargetAgent)
        GmViewCloseNpcWindows(viewId);
    if (!Traced("GmWalkReset()"))
        GmWalkReset();
}

void OnTabardPreview(FrameId, void *p1, void *) {
    const u32 agent = ValueOf(p1);
    // Agent 0 ends the preview. The flag is cleared then, but the highlight is left as it is.
    GmViewSetFlag(GM_VIEW_FLAG_TABARD_PREVIEW, agent != 0);
    if (agent && !Traced("AvSetHighlight(%u)", agent))
        AvSetHighlight(agent);
}

void OnCameraGetView(FrameId, void *p1, void *) {
    const auto *msg = static_cast<const UiMsgCameraGetView *>(p1);
    // The payload holds pointers for the answer, and the camera is asked only if all three are
    // set.
    if (msg && msg->position && msg->target && msg->fov)
        GmCamGetView(msg->position, msg->target, msg->fov);
}

void OnPlayerDied(FrameId, void *, void *) {
    if (!Traced("GmCamSetMode(%u, 1)", CAM_MODE_DEATH))
        GmCamSetMode(CAM_MODE_DEATH, TRUE);
    // The camera mode above is for observers as well. The tint and the sound are for the one whose
    // character died.
    if (Observing())
        return;
    static const u8 kBlack[3] = {0, 0, 0};
    s_postProc.transitionIn(4.0f);
    s_postProc.setTint(0, kBlack, 0.4f);
    PlaySound(kSoundDied);
}

void OnPlayerResurrected(FrameId, void *, void *) {
    if (!Traced("GmCamSetMode(%u, 0)", CAM_MODE_DEATH))
        GmCamSetMode(CAM_MODE_DEATH, FALSE);
    if (!Traced("GmWalkAutorunOff()"))
        GmWalkAutorunOff();
    // Mirrors OnPlayerDied: camera mode and autorun are reset for observers too, while the
    // fade-out and the sound belong to those who got the death effect.
    if (Observing())
        return;
    s_postProc.transitionOut(1);
    PlaySound(kSoundResurrected);
}

void OnCinematicStart(FrameId viewId, void *, void *) {
    GmViewOnCinematicStart(viewId);
}

void OnCinematicEnd(FrameId viewId, void *, void *) {
    GmViewOnCinematicEnd(viewId);
}

void OnCameraFollowMarker(FrameId, void *p1, void *) {
    // Set before the payload is looked at, so the view takes up its housekeeping again even if the
    // message names no marker.
    GmViewGetState().housekeeping = true;
    if (const auto *msg = static_cast<const AvUiFollowMarker *>(p1); msg && !Traced("GmCamFollowMarker(%u)", msg->markerId))
        GmCamFollowMarker(msg->markerId);
}

// The shell runs the per-frame housekeeping while the game is suspended, the view otherwise.
void OnGameSuspend(FrameId, void *, void *) {
    GmViewGetState().housekeeping = false;
}

void OnAgentInitReporting(FrameId, void *, void *) {
    GmViewGetState().housekeeping = true;
}

void OnCameraShake(FrameId, void *p1, void *) {
    if (const auto *v = static_cast<const float *>(p1))
        CamShake(v[0], v[1]);
}

void OnCameraShakeEx(FrameId, void *p1, void *) {
    const auto *v = static_cast<const float *>(p1);
    if (v && !Traced("GmCamShakeEx(%g, %g, %g)", double(v[0]), double(v[1]), double(v[2])))
        GmCamShakeEx(v[0], v[1], v[2]);
}

void OnCameraImpulseAgent(FrameId, void *p1, void *) {
    const auto *msg = static_cast<const AvUiCameraImpulse *>(p1);
    const u32 controlled = AvGetControlledAgent();
    // Both agents must be valid, since the strength of the shake depends on the distance between
    // their positions. The null test comes first because the next one reads the payload.
    if (!msg || !AvValidate(msg->agentId) || !AvValidate(controlled))
        return;
    Coord3f a, b;
    AvGetPosition(&a, msg->agentId);
    AvGetPosition(&b, controlled);
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    // The distance includes the height difference, unlike in OnCameraImpulsePoint.
    CamImpulse(msg->strength, msg->seconds, std::sqrt(dx * dx + dy * dy + dz * dz));
}

void OnCameraImpulsePoint(FrameId, void *p1, void *) {
    const auto *v = static_cast<const float *>(p1);
    const u32 controlled = AvGetControlledAgent();
    if (!v || !AvValidate(controlled))
        return;
    Coord3f b;
    AvGetPosition(&b, controlled);
    // The payload is read as four floats: strength, seconds, x and y. It has no height, so the
    // distance is measured in the plane.
    const float dx = v[2] - b.x, dy = v[3] - b.y;
    CamImpulse(v[0], v[1], std::sqrt(dx * dx + dy * dy));
}

// The own agent, anyone while observing, and the own party's members while the character is dead.
void TellCharClient(u32 agent) {
    const u32 controlled = AvGetControlledAgent();
    const u32 player = AvGetPlayerId(agent);
    bool tell = agent == controlled || Observing();
    // The party is searched only when the cheaper tests have failed and the controlled agent is
    // dead. Other players are looked up by player id, henchmen and heroes by agent id. The index
    // is an output those two calls require; nothing here reads it.
    if (!tell && controlled && (AvGetFlags(controlled) & kAgentFlagDead)) {
        u32 index;
        tell = (player && PartyCliFindMemberByPlayer(0, player)) || PartyCliGetHenchman(0, agent, &index) ||
               PartyCliFindHero(0, agent, &index);
    }
    if (!tell)
        return;
    // A player is reported by player id with request 67, any other agent by agent id with request
    // 65. The two numbers are not interchangeable.
    if (player) {
        if (!Traced("CharCliRequest67(%u)", player))
            CharCliRequest67(player);
    } else if (!Traced("CharCliRequest65(%u)", agent)) {
        CharCliRequest65(agent);
    }
}

void GameSelect(u32 agent, u32 flags) {
    if (!AvValidate(agent))
        return;
    if (!Traced("AvSelectAgent(%u)", agent))
        AvSelectAgent(agent);
    // The agent is selected even while actions are suppressed; only the report to the character
    // client is held back. GmViewGameSelect checks the same flag again for the interaction.
    if (!(GmViewGetFlags() & GM_VIEW_FLAG_ACTIONS_SUPPRESSED))
        TellCharClient(agent);
    if ((flags & UiMsgGameSelect::FLAG_DUE_TO_CLICK) && !Traced("GmCamNoteClickSelect()"))
        GmCamNoteClickSelect();
    // A double click that no click made (a party slot's) only selects.
    const bool interact = !(flags & UiMsgGameSelect::FLAG_NO_INTERACT) &&
                          (flags & 3) != UiMsgGameSelect::FLAG_DBL_CLICK;
    // The two conditions of interact are those GmViewGameSelect asserts on entry, so they must be
    // filtered here. The interaction comes after the agent has been selected.
    if (interact && !Traced("GmViewGameSelect(%u, %u)", agent, flags))
        GmViewGameSelect(agent, FALSE, flags);
}

void OnGameSelect(FrameId, void *p1, void *) {
    if (const auto *msg = static_cast<const UiMsgGameSelect *>(p1))
        GameSelect(msg->agent, msg->selectFlags);
}

void OnGameSelectPlayer(FrameId, void *p1, void *) {
    // The message shares its struct with OnGameSelect, but the agent field holds a player id here.
    // GameSelect drops the result if the player has no valid agent.
    if (const auto *msg = static_cast<const UiMsgGameSelect *>(p1))
        GameSelect(CharCliPlayerGetAgent(msg->agent), msg->selectFlags);
}

void RequestTrade(u32 agent) {
    if (!Traced("CharCliRequest72(%u)", agent))
        CharCliRequest72(agent);
}

void OnCoreAction(FrameId viewId, void *p1, void *) {
    const u32 targetAgentId = ValueOf(p1);
    ASSERT(AvValidate(targetAgentId));
    // Asks the given agent for a trade, in one of three ways. With no dialog open the request is
    // sent. With a dialog open for the same player, the dialog is told. With another partner, that
    // dialog and trade are ended before the new request goes out.
    const FrameId trade = GmViewDialogGetFrame(viewId, DLG_TRADE);
    if (!trade) {
        RequestTrade(targetAgentId);
        return;
    }
    u32 partner = 0;
    FrameSendMsg(trade, kMsgTradeGetPartner, nullptr, &partner);
    const u32 player = AvGetPlayerId(targetAgentId);
    // An agent that is no player gives 0, and so does a dialog that names no partner. Without the
    // test on player the two zeros would pass for the same partner.
    if (player && partner == player) {
        FrameSendMsg(trade, kMsgTradeTellPartner, nullptr, nullptr);
        return;
    }
    FrameDestroy(trade);
    if (!Traced("TradeCliCancel()"))
        TradeCliCancel();
    RequestTrade(targetAgentId);
}

void OnSuppressActions(FrameId, void *, void *p2) {
    // The answer goes back through the result pointer, as 0 or 1, so the sender has to provide an
    // int.
    int *suppressingActions = static_cast<int *>(p2);
    ASSERT(suppressingActions);
    *suppressingActions = (GmViewGetFlags() & GM_VIEW_FLAG_ACTIONS_SUPPRESSED) != 0;
}

void OnItemUse(FrameId, void *p1, void *) {
    ASSERT(p1);
    const GmUiMsgItemUse &msg = *static_cast<const GmUiMsgItemUse *>(p1);
    // Both ids have to be set by the sender: an item used without a target does not belong in this
    // message.
    ASSERT(msg.sourceItemId);
    ASSERT(msg.targetAgentId);
    if (!Traced("GmItemUseOnAgent(%u, %u)", msg.sourceItemId, msg.targetAgentId))
        GmItemUseOnAgent(msg.sourceItemId, msg.targetAgentId);
}

void OnItemDropTarget(FrameId viewId, void *p1, void *) {
    const auto *msg = static_cast<const GmUiMsgItemDropTarget *>(p1);
    if (!msg)
        return;
    if (!msg->split) {
        if (!Traced("GmItemMove(%u, whole, %u, %u)", msg->item, msg->bag, msg->slot))
            GmViewItemMove(msg->item, 0, msg->bag, msg->slot);
        return;
    }
    // A split dialog that is still open is dropped first. Otherwise two could wait for an answer,
    // each with its own target slot.
    DestroyAll(viewId, GM_VIEW_CHILD_SPLIT_TO_SLOT);
    // The dialog keeps the bag and slot for its answer (the view's notification 6 of code 107).
    const std::u16string ok = TextEncodeId(kTextSplitOk), prompt = TextEncodeId(kTextSplitPrompt);
    // Both texts were copied into strings, so the pointers stay good until FrameCreate returns,
    // whatever TextEncodeId does with its buffers.
    GmItemSplitCreateParam param = {msg->item, ok.c_str(), prompt.c_str()};
    if (const FrameId dialog = FrameCreate(viewId, 0, GM_VIEW_CHILD_SPLIT_TO_SLOT, GmItemSplitProc, &param, nullptr)) {
        // The create parameter has no room for the target, so it follows in a message of its own
        // once the dialog exists.
        GmItemSplitTarget target = {msg->bag, msg->slot};
        FrameSendMsg(dialog, GM_ITEM_SPLIT_MSG_SET_TARGET, &target, nullptr);
    }
}

// The open pet commander dialogs of a pet.
void ClosePetCommanders(FrameId viewId, u32 pet) {
    for (unsigned index = kDlgOwnPetCommander; index <= kDlgPetCommanderLast; ++index) {
        const FrameId dialog = GmViewDialogGetFrame(viewId, index);
        if (!dialog)
            continue;
        // Set back to 0 for each dialog. One that does not answer would otherwise seem to show the
        // pet of the dialog asked before it.
        u32 agent = 0;
        FrameSendMsg(dialog, kMsgPetCommanderGetAgent, nullptr, &agent);
        if (agent == pet)
            GmViewDialogOpen(viewId, index, FALSE, nullptr);
    }
}

void OnTeamAgentAction(FrameId viewId, void *p1, void *) {
    if (p1)
        ClosePetCommanders(viewId, ValueOf(p1));
}

// The commander slot of the hero owning a pet; -1 for the own pet, -2 for a hero without one.
int PetOwnerSlot(const CharPet &pet) {
    // pet.value is the owning hero's agent id, with 0 for the player's own pet. A value that
    // matches no known hero is treated as the own pet too; only a hero without a commander gives
    // -2.
    const CharCliHero *hero = pet.value ? CharCliHeroGetByAgent(pet.value) : nullptr;
    if (!hero)
        return -1;
    const GmHeroCommander *commander = GmHeroCommanderFind(hero->hero);
    return commander ? int(GmHeroCommanderGetSlotIndex(commander)) : -2;
}

void OnTeamAgentAction2(FrameId viewId, void *p1, void *) {
    // Not const, because its address becomes the dialog's create parameter at the end.
    u32 agent = ValueOf(p1);
    CharPet pet;
    // The party windows name pets the character client reported; one it has since forgotten is
    // no reason to end the program.
    if (!p1 || !CharCliPetGet(agent, &pet)) {
        LogMsg(LOG_TYPE_ERROR, "GmView: pet commander for agent %u, no such pet", agent);
        return;
    }
    const int slot = PetOwnerSlot(pet);
    if (slot == -2) {
        LogMsg(LOG_TYPE_ERROR, "GmView: pet %u of a hero without a commander", agent);
        return;
    }
    // Slot -1 opens dialog 30 for the own pet. Slot 0 opens 31 and slot 2 opens 33, the same range
    // that ClosePetCommanders searches.
    const unsigned index = slot < 0 ? kDlgOwnPetCommander : kDlgHeroPetCommanderFirst + unsigned(slot);
    GmViewDialogOpen(viewId, index, TRUE, &agent);
}

void OnGameViewActionQuery(FrameId viewId, void *p1, void *) {
    if (!p1)
        return;
    int shown = 0;
    // Works as a toggle: a receiver that has the pet on show sets the flag, which closes its
    // commander dialogs. If nobody answers, the flag stays 0 and the dialog is opened.
    FrameBroadcastMsg(UI_MSG_TEAM_AGENT_QUERY, p1, &shown);
    if (shown)
        OnTeamAgentAction(viewId, p1, nullptr);
    else
        OnTeamAgentAction2(viewId, p1, nullptr);
}

void OnChatExamine(FrameId, void *, void *) {
    if (GameMaster())
        SendExamine(CurrentTarget());
}

void OnChatToggleExamine(FrameId, void *, void *) {
    if (!GameMaster())
        return;
    // The mode only sets a view flag. OnSelectTargets reads it and sends an examine command as
    // targets change, while OnChatExamine works with or without it.
    const bool on = !(GmViewGetFlags() & GM_VIEW_FLAG_EXAMINE);
    GmViewSetFlag(GM_VIEW_FLAG_EXAMINE, on);
    CommCliPostText(kChannelError, TextEncode(kTextLiteral, TEXT_PARAM_LITERAL_1,
                                              on ? u"Examine mode enabled." : u"Examine mode disabled.", 0));
}

// ---- items -------------------------------------------------------------------------------------------

void OnItemDialog(FrameId viewId, void *p1, void *) {
    // The open dialog is closed before the new item is checked, so a message with an unknown item
    // still leaves no dialog for the former one.
    if (GmViewDialogGetFrame(viewId, kDlgSkillTome))
        GmViewDialogOpen(viewId, kDlgSkillTome, FALSE, nullptr);
    const auto *msg = static_cast<const WorldItemDialog *>(p1);
    if (!msg || !ItemCliValidate(msg->value)) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmView: item dialog for unknown item %u; not opened",
                        msg ? msg->value : 0);
        return;
    }
    // Copied because the dialog takes its create parameter as a writable pointer, while the
    // message is read as const.
    WorldItemDialog param = *msg;
    if (const FrameId dialog = GmViewDialogOpen(viewId, kDlgSkillTome, TRUE, &param))
        if (const char16_t *name = ItemCliGetName(msg->value, 0, 0))
            FrameSetTitle(dialog, name);
}

void OnItemIconInvalidate(FrameId, void *p1, void *) {
    if (p1 && !Traced("UiIconInvalidateItem(%u)", ValueOf(p1)))
        UiIconInvalidateItem(ValueOf(p1));
}

void OnItemIconDrop(FrameId, void *p1, void *) {
    if (p1 && !Traced("UiIconDropItem(%u)", ValueOf(p1)))
        UiIconDropItem(ValueOf(p1));
}

void OnItemChanged(FrameId, void *p1, void *) {
    if (const auto *msg = static_cast<const WorldItemSlotNotice *>(p1); msg && !Traced("UiIconDropItem(%u)", msg->item))
        UiIconDropItem(msg->item);
}

// The inventory windows' flag preference of a basic bag slot; 94 (none) for the others.
constexpr u32 kPrefNone = 94;
u32 BagPref(u32 bag) {
    // Slot 4's preference does not follow on from the first four, so a table is used rather than
    // an offset. The bound below keeps larger slots from reading past its end.
    static const u32 kPrefs[] = {61, 62, 63, 64, 79};
    return bag < 5 ? kPrefs[bag] : kPrefNone;
}

void OnItemBagChanged(FrameId, void *p1, void *) {
    const auto *msg = static_cast<const WorldItemBagChanged *>(p1);
    if (!msg)
        return;
    if (const u32 pref = BagPref(msg->bagSlot); pref != kPrefNone)
        PrefSetFlag(pref, TRUE);
}

void OnItemPickedUp(FrameId viewId, void *p1, void *) {
    const u32 item = ValueOf(p1);
    // The preference works once. After a pick-up that opens the inventory it is cleared below, and
    // later items change nothing until it is set again.
    if (!item || !PrefGetFlag(kPrefOpenInventoryOnPickUp))
        return;
    const u32 mission = MissionCliGetMission();
    // The bound is tested first, since the mission number is used to look up the client data.
    const bool kindOne = mission < MISSIONS && ConstMissionGetClientData(mission)->worldList == 1;
    if (kindOne) {
        const u32 type = ItemCliGetType(item);
        // These two item types return before the preference is cleared, so the next item of
        // another type can still open the inventory. In missions of another kind the preference is
        // cleared without opening it.
        if (type == kItemTypeNoInventory1 || type == kItemTypeNoInventory2)
            return;
        if (const FrameId inventory = GmViewDialogOpen(viewId, kDlgInventory, TRUE, nullptr))
            FrameSendMsg(inventory, kMsgInventoryShowPickUp, nullptr, nullptr);
    }
    PrefSetFlag(kPrefOpenInventoryOnPickUp, FALSE);
}

void CloseShown(FrameId viewId, unsigned index) {
    const FrameId dialog = GmViewDialogGetFrame(viewId, index);
    // A dialog that exists but is hidden is left as it is; only a visible one is closed.
    if (dialog && FrameIsShown(dialog))
        GmViewDialogOpen(viewId, index, FALSE, nullptr);
}

void OnItemSalvageClose(FrameId viewId, void *, void *) {
    CloseShown(viewId, kDlgSalvage);
}

void OnItemRefresh(FrameId, void *, void *) {
    if (!Traced("ItemCliSendRefresh()"))
        ItemCliSendRefresh();
}

void SalvageAccept() {
    if (!Traced("ItemCliSalvageAccept()"))
        ItemCliSalvageAccept();
}

void SalvageEnd() {
    if (!Traced("ItemCliSalvageEnd()"))
        ItemCliSalvageEnd();
}

void SalvagePrompt(FrameId viewId, u32 code, u32 text, u32 item) {
    // Replaces a prompt of the same code, so that the answer belongs to the item named last. The
    // two prompt kinds have different codes and do not replace each other.
    DestroyAll(viewId, code);
    const char16_t *found = ItemCliGetName(item, 0, 0);
    // An item without a name gets an empty string, so that TextEncode is always given a real
    // pointer.
    const std::u16string name = found ? found : u"";
    const std::u16string coded = TextEncode(text, TEXT_PARAM_CODED_1, name.c_str(), 0);
    const FrameId box = FrameCreate(viewId, kPromptStyles, code, UiCtlMsgBoxProc, const_cast<char16_t *>(coded.c_str()), nullptr);
    if (!box)
        return;
    // The class goes on before the two button texts, which are sent as dialog messages.
    FrameAddClass(box, UiCtlDlgProc, 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_OK_TEXT, const_cast<char16_t *>(TextEncodeId(kTextButtonOk)), nullptr);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_CANCEL_TEXT, const_cast<char16_t *>(TextEncodeId(kTextButtonCancel)), nullptr);
    // The box itself carries the item id, so the item can be told from the frame when it is
    // answered and no view state is needed for it.
    FrameSetUserValue(box, item);
}

void OnItemSalvage(FrameId viewId, void *p1, void *) {
    const auto *msg = static_cast<const WorldItemSession *>(p1);
    if (!msg)
        return;
    const ItemData *data = ItemCliGetItemData(msg->item);
    if (!data) {
        // The server names an item it never sent: the session cannot go on.
        LogMsg(LOG_TYPE_ERROR, "GmView: salvage of unknown item %u", msg->item);
        SalvageEnd();
        return;
    }
    const u32 flags = data->m_flags;
    const bool a = ItemCliGetFormula(msg->item) == kFormulaNone || (flags & kFlagsA);
    // The message does not carry this item. It comes from the second word of the drag record, as
    // the last OnItemDrag left it, so that message has to arrive before the salvage one.
    const bool kit3 = ItemCliGetCodeArg(u32(GmViewGetState().dragRecord[1])) == kCodeArgKit;
    const GmSalvageOutcome outcome =
        GmViewSalvageDecide(a, (flags & kFlagsE) != 0, !(flags & kFlagsN), (flags & kFlagsU) != 0, kit3);
    switch (outcome) {
    case GM_SALVAGE_ACCEPT_WITH_NOTICE:
        CommCliPostText(kChannelError, TextEncodeId(kTextSalvageNotice));
        SalvageAccept();
        break;
    case GM_SALVAGE_END:
        SalvageEnd();
        break;
    case GM_SALVAGE_PROMPT_KIT:
        SalvagePrompt(viewId, GM_VIEW_CHILD_SALVAGE_PROMPT_KIT, kTextSalvageKit, msg->item);
        break;
    case GM_SALVAGE_PROMPT:
        SalvagePrompt(viewId, GM_VIEW_CHILD_SALVAGE_PROMPT, kTextSalvage, msg->item);
        break;
    case GM_SALVAGE_DIALOG: {
        const GmViewState &view = GmViewGetState();
        // Six words in fixed order: the item, the three session values, then both words of the
        // drag record.
        u32 param[6] = {msg->item, msg->values[0], msg->values[1], msg->values[2], u32(view.dragRecord[0]),
                        u32(view.dragRecord[1])};
        GmViewDialogOpen(viewId, kDlgSalvage, TRUE, param);
        break;
    }
    }
}

void OnItemDrag(FrameId, void *p1, void *) {
    if (const auto *msg = static_cast<const GmUiMsgItemDrag *>(p1)) {
        // Kept for a salvage that may follow: OnItemSalvage tests the second word and hands both
        // to the salvage dialog.
        GmViewGetState().dragRecord[0] = int(msg->item);
        GmViewGetState().dragRecord[1] = int(msg->value);
    }
}

void OnItemSession(FrameId, void *p1, void *) {
    const auto *msg = static_cast<const WorldItemSession *>(p1);
    if (!msg)
        return;
    // The session record is filled by two messages: this one sets word 2, and OnItemElementSelect
    // sets words 0, 1 and 3. Each leaves the other's words as they are.
    int *session = GmViewGetState().itemSession;
    session[2] = int(msg->item);
    // Until an element is chosen there is no upgrade item to name.
    if (session[3] && !Traced("ItemCliUpgradeSelect(%u, %u)", u32(session[1]), u32(session[3])))
        ItemCliUpgradeSelect(u32(session[1]), u32(session[3]));
}

void OnItemSessionOpen(FrameId viewId, void *, void *) {
    // Hands over the view state's own array, not a copy, so the dialog is opened with whatever the
    // two session messages have stored so far.
    GmViewDialogOpen(viewId, kDlgInvUpgrade, TRUE, GmViewGetState().itemSession);
}

void OnItemSessionClose(FrameId viewId, void *, void *) {
    CloseShown(viewId, kDlgInvUpgrade);
}

void OnItemElementSelect(FrameId, void *p1, void *) {
    const auto *msg = static_cast<const GmUiMsgItemElementSelect *>(p1);
    if (!msg)
        return;
    int *session = GmViewGetState().itemSession;
    // The words are stored out of order: b goes to 0, a to 1 and c to 3, while word 2 belongs to
    // OnItemSession. They are stored even if b is 0, in which case no target is sent.
    session[0] = int(msg->b);
    session[1] = int(msg->a);
    session[3] = int(msg->c);
    if (msg->b && !Traced("ItemCliUpgradeTarget(%u, %u)", ItemCliGetOwner(msg->b), msg->b))
        ItemCliUpgradeTarget(ItemCliGetOwner(msg->b), msg->b);
}

void UnlockNotice(FrameId viewId, u32 kind, void *record) {
    GmUnlock unlock = {kind, record};
    // Tested before the queue is looked up, so that a notice that cannot be shown does not create
    // an empty queue.
    if (!GmUnlockIsShowable(unlock))
        return;
    FrameId queue = FrameGetChild(viewId, GM_VIEW_CHILD_UNLOCK_BLURB);
    if (!queue) {
        // Static because its address is given to the queue as create parameter; it stays valid
        // after this function returns.
        static u32 s_priority = 1;
        queue = FrameCreate(viewId, UI_FRAME_QUEUE_STYLE_AUTO_DESTROY, GM_VIEW_CHILD_UNLOCK_BLURB, UiFrameQueueProc,
                            &s_priority, u"UnlockBlurb");
        FrameApplyForm(viewId, u"GmView-Popup");
    }
    if (!queue)
        return;
    UiPlacementCreate create = {0, kind, UnlockBlurbProc, &unlock};
    FrameSendMsg(queue, UI_FRAME_QUEUE_MSG_ENQUEUE, &create, nullptr);
}

// As with OnFloatAdd, the template argument yields one plain function per kind for the handler
// table.
template <u32 Kind>
void OnUnlock(FrameId viewId, void *p1, void *) {
    UnlockNotice(viewId, Kind, p1);
}

void OnCharBitSet(FrameId viewId, void *p1, void *) {
    const auto *pair = static_cast<const u32 *>(p1);
    // The second word says whether the bit is now set. Clearing a bit shows no notice.
    if (pair && pair[1])
        UnlockNotice(viewId, GM_UNLOCK_MAP, p1);
}

// The world side's messages; registration sorts them by id.
const GmViewUiHandler kHandlers[] = {
    // agents and overlays
    {UI_MSG_AGENT_CHAR_CREATED, OnAgentCharCreated},
    {UI_MSG_AGENT_DESTROYED, OnAgentDestroyed},
    {UI_MSG_AGENT_STATUS_CHANGED, OnAgentStatusChanged},
    {UI_MSG_AGENT_DIALOGUE, OnAgentDialogue},
    {UI_MSG_AGENT_FLOAT_ADD, OnFloatAdd<AtFloatProc>},
    {UI_MSG_AGENT_FLOAT_NUMBER_ADD, OnFloatAdd<AtModelNumberProc>},
    {UI_MSG_AGENT_FLOAT_MODEL_TEXT_ADD, OnFloatAdd<AtModelTextProc>},
    {UI_MSG_AGENT_FLOAT_CLEAR, OnFloatClear},
    {UI_MSG_AGENT_FLOAT_NUMBER_CLEAR, OnFloatClear},
    {UI_MSG_AGENT_FLOAT_MODEL_TEXT_CLEAR, OnFloatClear},
    {UI_MSG_AGENT_SPEECH_BUBBLE, OnSpeechBubble},
    {UI_MSG_AGENT_SPEECH_BUBBLE_CLEAR, OnSpeechBubbleClear},
    {UI_MSG_AGENT_NAME_SHOW, OnNameShow},
    {UI_MSG_AGENT_NAME_HIDE, OnNameHide},
    {UI_MSG_AGENT_NAME_UPDATE, OnNameUpdate},
    {UI_MSG_AGENT_PARTY_CHANGED, OnAgentPartyChanged},
    {UI_MSG_ANIM_MONITOR_SHOW, OnAnimMonitorShow},
    {UI_MSG_OVERLAY_FLASH, OnOverlayFlash},
    {UI_MSG_SCREEN_EFFECT, OnScreenEffect},
    {UI_MSG_SELECT_TARGETS, OnSelectTargets},
    {UI_MSG_PLAYER_AGENT_SET, OnPlayerAgentSet},
    {UI_MSG_CONTROLLED_AGENT, OnControlledAgent},
    {UI_MSG_PLAYER_AGENT_RESET, OnPlayerAgentReset},
    {UI_MSG_TABARD_PREVIEW, OnTabardPreview},
    {UI_MSG_CAMERA_GET_VIEW, OnCameraGetView},
    {UI_MSG_PLAYER_DIED, OnPlayerDied},
    {UI_MSG_PLAYER_RESURRECTED, OnPlayerResurrected},
    {UI_MSG_CINEMATIC_START, OnCinematicStart},
    {UI_MSG_CINEMATIC_END, OnCinematicEnd},
    {UI_MSG_CAMERA_FOLLOW_MARKER, OnCameraFollowMarker},
    {UI_MSG_CAMERA_SHAKE, OnCameraShake},
    {UI_MSG_CAMERA_SHAKE_EX, OnCameraShakeEx},
    {UI_MSG_CAMERA_IMPULSE_AGENT, OnCameraImpulseAgent},
    {UI_MSG_CAMERA_IMPULSE_POINT, OnCameraImpulsePoint},
    // the view's own housekeeping
    {UI_MSG_GAME_SUSPEND, OnGameSuspend},
    {UI_MSG_AGENT_INIT_REPORTING, OnAgentInitReporting},
    // selection and actions
    {UI_MSG_GAME_SELECT, OnGameSelect},
    {UI_MSG_GAME_SELECT_PLAYER, OnGameSelectPlayer},
    {UI_MSG_CORE_ACTION, OnCoreAction},
    {UI_MSG_SUPPRESS_ACTIONS, OnSuppressActions},
    {UI_MSG_ITEM_USE, OnItemUse},
    {UI_MSG_ITEM_DROP_TARGET, OnItemDropTarget},
    {UI_MSG_TEAM_AGENT_ACTION, OnTeamAgentAction},
    {UI_MSG_TEAM_AGENT_ACTION_2, OnTeamAgentAction2},
    {UI_MSG_GAME_VIEW_ACTION_QUERY, OnGameViewActionQuery},
    {UI_MSG_CHAT_EXAMINE, OnChatExamine},
    {UI_MSG_CHAT_TOGGLE_EXAMINE, OnChatToggleExamine},
    // items
    {UI_MSG_ITEM_DIALOG, OnItemDialog},
    {UI_MSG_ITEM_NAME_CHANGED, OnItemIconInvalidate},
    {UI_MSG_ITEM_MARKET_CHANGED, OnItemIconInvalidate},
    {UI_MSG_ITEM_CHANGED, OnItemChanged},
    {UI_MSG_ITEM_ICON_CHANGED, OnItemIconDrop},
    {UI_MSG_ITEM_BAG_CHANGED, OnItemBagChanged},
    {UI_MSG_ITEM_PICKED_UP, OnItemPickedUp},
    {UI_MSG_ITEM_SALVAGE_CLOSE, OnItemSalvageClose},
    {UI_MSG_ITEM_REFRESH, OnItemRefresh},
    {UI_MSG_ITEM_REFRESH_2, OnItemRefresh},
    {UI_MSG_ITEM_SALVAGE, OnItemSalvage},
    {UI_MSG_ITEM_DRAG, OnItemDrag},
    {UI_MSG_ITEM_SESSION, OnItemSession},
    {UI_MSG_ITEM_SESSION_OPEN, OnItemSessionOpen},
    {UI_MSG_ITEM_SESSION_CLOSE, OnItemSessionClose},
    {UI_MSG_ITEM_ELEMENT_SELECT, OnItemElementSelect},
    {UI_MSG_ACCOUNT_RECORD_ADDED, OnUnlock<GM_UNLOCK_HERO>},
    {UI_MSG_PVP_UNLOCK_ADDED, OnUnlock<GM_UNLOCK_PVP>},
    {UI_MSG_CHAR_BIT_SET, OnCharBitSet},
    {UI_MSG_SKILL_UNLOCK_SET, OnUnlock<GM_UNLOCK_SKILL>},
};

const GmViewUiHandler *Find(u32 msgId) {
    // The world table is searched first, so its handler wins if both tables list an id. Neither
    // needs to be sorted, as the search is linear.
    for (auto *table : {GmViewUiHandlersWorld, GmViewUiHandlersDialogs}) {
        unsigned count = 0;
        const GmViewUiHandler *handlers = table(&count);
        for (unsigned i = 0; i < count; ++i)
            if (handlers[i].msgId == msgId)
                return &handlers[i];
    }
    return nullptr;
}

// Screen effects by kind: levels, distortion, tint amount and colour (red, green, blue).
struct ScreenEffect {
    // For an intensity factor s, level0, distortion0 and tint are multiplied by s. level1 is
    // scaled around 1, so that it comes to 1 at s = 0. distortion1 and distortion2 are used as
    // they stand.
    float level0, level1, distortion0, distortion1, distortion2, tint;
    u8 r, g, b;
};
// The position in the table is the kind sent in the message, so entries must keep their order and
// new ones go at the end.
constexpr ScreenEffect kScreenEffects[] = {
    {0.6f, 1.01f, 0.015f, 3.4f, 2.0f, 0.75f, 0, 92, 255},
    {0.8f, 1.02f, 0.04f, 0.7576f, 1.0f, 0.0f, 255, 255, 255},
    {0.6f, 1.01f, 0.01f, 2.5757f, 0.5f, 1.0f, 67, 149, 0},
    {0.6f, 1.01f, 0.01f, 1.7575f, 0.5f, 1.0f, 120, 120, 252},
    {0.8f, 1.02f, 0.04f, 1.2f, 2.0f, 1.0f, 28, 240, 248},
    {0.9f, 1.04f, 0.04f, 0.7576f, 1.0f, 0.0f, 255, 255, 255},
    {0.7f, 1.04f, 0.02f, 1.6f, 1.0f, 0.75f, 18, 95, 237},
    {0.6f, 1.01f, 0.01f, 0.7576f, 0.5f, 1.0f, 67, 149, 0},
    {0.6f, 1.01f, 0.01f, 0.7576f, 0.5f, 1.0f, 120, 120, 252},
};

}  // namespace

// ---- the api -------------------------------------------------------------------------------------------

const GmViewUiHandler *GmViewUiHandlersWorld(unsigned *count) {
    *count = unsigned(std::size(kHandlers));
    return kHandlers;
}

void GmViewUiMsgRegistration(BOOL observer, BOOL cinematic, std::vector<u32> *out) {
    std::vector<u32> ids;
    for (auto *table : {GmViewUiHandlersWorld, GmViewUiHandlersDialogs}) {
        unsigned count = 0;
        const GmViewUiHandler *handlers = table(&count);
        for (unsigned i = 0; i < count; ++i)
            if (handlers[i].msgId != UI_MSG_PARTY_FLAG_100)
                ids.push_back(handlers[i].msgId);
    }
    std::sort(ids.begin(), ids.end());
    // unique removes only neighbouring equals, so it depends on the sort before it. An id listed
    // in both tables is thus registered once.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    out->clear();
    for (u32 msgId : ids) {
        // Speech bubbles wait for the end of a cinematic.
        if (msgId == UI_MSG_AGENT_SPEECH_BUBBLE && cinematic)
            continue;
        // Observers take the party's observer flag in the joined message's place.
        out->push_back(msgId == UI_MSG_PARTY_JOINED && observer ? u32(UI_MSG_PARTY_FLAG_100) : msgId);
    }
    // The frame's own messages follow after the sorted ids, whatever the observer and cinematic
    // arguments are.
    for (u32 msgId : {u32(FRAME_MSG_UPDATE_TICK), u32(FRAME_MSG_RENDER_TICK), u32(FRAME_MSG_RENDER_DONE),
                      u32(FRAME_MSG_KEY_REMAP_CHANGED)})
        out->push_back(msgId);
}

void GmViewRegisterUiMsgs(FrameId viewId) {
    std::vector<u32> ids;
    // Both states are read once, here. A later change does not by itself alter what has been
    // registered.
    GmViewUiMsgRegistration(Observing(), GmCamGetMode(CAM_MODE_CINEMATIC), &ids);
    for (u32 msgId : ids)
        FrameRegisterMsg(viewId, msgId);
}

int GmViewOnUiMsg(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // The skill events are registered only while a game master has their chat lines on.
    if (hdr->msgId >= UI_MSG_SKILL_CANCELED && hdr->msgId <= UI_MSG_SKILL_WARMUP) {
        // Events in this range are consumed even when the lines are off, and they do not reach the
        // handler tables. The test relies on the skill message ids lying next to each other from
        // CANCELED to WARMUP.
        if (GmViewGetFlags() & GM_VIEW_FLAG_SKILL_EVENT_LINES)
            GmViewChatLogSkillEvent(hdr->msgId, msgData);
        return 1;
    }
    if (const GmViewUiHandler *handler = Find(hdr->msgId)) {
        // Handlers return nothing: an answer goes through result, and the message counts as
        // handled as soon as an entry is found. What neither table lists goes to FrameDefProc.
        handler->handle(hdr->frameId, msgData, result);
        return 1;
    }
    return FrameDefProc(hdr, msgData, result);
}

void GmViewScreenEffect(u32 kind, float intensity) {
    if (!s_postProc.isEnabled())
        return;
    // Intensity 0 ends the current effect and is tested before the kind, so the message may carry
    // any kind for it.
    if (intensity == 0) {
        s_postProc.transitionOut(1);
        return;
    }
    // Kinds and intensities come from the server.
    if (kind >= std::size(kScreenEffects) || !std::isfinite(intensity)) {
        LogMsg(LOG_TYPE_ERROR, "GmView: screen effect %u at %f refused", kind, double(intensity));
        return;
    }
    const ScreenEffect &r = kScreenEffects[kind];
    // Kind 0 scales linearly, the others by the square. At intensity 0.5, kind 0 has s = 0.5 and
    // gets levels 0.3 and 1.005 with tint 0.375. Kind 1 has s = 0.25 and gets levels 0.2 and 1.005
    // with distortion 0.01.
    const float s = kind == 0 ? intensity : intensity * intensity;
    // The table lists red, green, blue, while the tint is passed in the opposite order.
    const u8 bgr[3] = {r.b, r.g, r.r};
    s_postProc.setLevels(r.level0 * s, 1 + (r.level1 - 1) * s);
    s_postProc.setTint(r.tint * s, bgr, 1);
    s_postProc.setDistortion(r.distortion0 * s, r.distortion1, r.distortion2);
    s_postProc.transitionIn(1);
}

void GmViewPartyTagCreate(FrameId viewId, u32 playerId) {
    const u32 world = MissionCliGetWorld();
    // The world number is checked against WORLDS before the lookup. Worlds of campaign 1 get no
    // party tags.
    if (world < WORLDS && ConstWorldGet(world)->campaign == 1)
        return;
    const u32 type = MissionCliGetMissionType();
    // Tags are limited to outposts, and two mission types and any of the listed mission flags rule
    // them out even there.
    if (MissionCliGetMap() != MISSION_MAP_OUTPOST || type == kNoTagMissionType1 || type == kNoTagMissionType2 ||
        (MissionCliGetMissionFlags() & kNoTagMissionFlags))
        return;
    const u32 agent = CharCliPlayerGetAgent(playerId);
    if (!AvValidate(agent) || !AgentCodeOk(agent))
        return;
    // A tag stands over the player who leads a party, showing its size.
    const u32 party = PartyCliGetPlayerParty(playerId);
    // The member at index 0 counts as the leader. The player's own party gets no tag from its
    // leader's own client, since the own player id is refused as well.
    const PartyPlayer *leader = PartyCliGetPlayer(party, 0);
    if (!leader || leader->playerId != playerId || playerId == MissionCliGetPlayerId())
        return;
    // The old tag goes first, so that a change of party size shows in a single new tag rather than
    // in two on top of each other.
    DestroyAll(viewId, GmViewMakeCode(GM_VIEW_CODE_PARTY_TAG, agent));
    const u32 kind = PartyCliGetPlayerCount(party);
    // The record holds the player, the party size and a colour. A party of one gets a colour of
    // its own, so 1 and 2 members differ in more than the number.
    u32 record[3] = {playerId, kind, kind == 1 ? 0xFFFFFFFFu : 0xFF00FFFFu};
    if (const FrameId tag = FrameCreate(viewId, kPartyTagStyles, GmViewMakeCode(GM_VIEW_CODE_PARTY_TAG, agent),
                                        AtPartyProc, record, nullptr))
        FrameSetLayer(tag, kAgentTextLayer);
}

GmSalvageOutcome GmViewSalvageDecide(bool a, bool e, bool n, bool u, bool kit3) {
    // Once this has passed, a true a implies that e is true too, which is why the later tests need
    // not look at a on its own.
    if (a && !e)
        return GM_SALVAGE_ACCEPT_WITH_NOTICE;
    // With this kit the answer depends on u alone; e and n are not asked.
    if (kit3)
        return u ? GM_SALVAGE_PROMPT_KIT : GM_SALVAGE_END;
    if (!a && !e) {
        // Without a and e, a set n makes u decide between the dialog and the end, and a clear n
        // always prompts. For example, n true and u false ends the session.
        if (n)
            return u ? GM_SALVAGE_DIALOG : GM_SALVAGE_END;
        return GM_SALVAGE_PROMPT;
    }
    // Here e is set and u no longer matters: the case that ended above, n true and u false, opens
    // the dialog once e is true.
    return n ? GM_SALVAGE_DIALOG : GM_SALVAGE_PROMPT;
}

void GmViewUiMsgSetTraceForTest(std::vector<std::string> *trace) {
    // The vector stays the caller's and is written to by later calls, so it must live until the
    // trace is set back to null. While it is set, the traced calls are recorded and not made.
    s_trace = trace;
}

void GmViewSetPostProcCallsForTest(const GmViewPostProcCalls *calls) {
    // Starts from the real calls each time, so replacements from an earlier test do not linger.
    // Null stops here with everything restored; a null member keeps its real call.
    s_postProc = kRealPostProc;
    if (!calls)
        return;
    if (calls->isEnabled)
        s_postProc.isEnabled = calls->isEnabled;
    if (calls->setLevels)
        s_postProc.setLevels = calls->setLevels;
    if (calls->setTint)
        s_postProc.setTint = calls->setTint;
    if (calls->setDistortion)
        s_postProc.setDistortion = calls->setDistortion;
    if (calls->transitionIn)
        s_postProc.transitionIn = calls->transitionIn;
    if (calls->transitionOut)
        s_postProc.transitionOut = calls->transitionOut;
}
