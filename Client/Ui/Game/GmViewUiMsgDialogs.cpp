// The game view's UI messages that open its floating dialogs, and those of the chat, mission, party
// and guild clients: each turns into a dialog, a HUD child, a chat line or a call into a client.
// Messages the server drives never stop the program: what does not fit is logged and dropped.
#include "Client/Ui/Game/GmViewInt.h"

#include <cstdint>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/CharStore.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Friend/FriendCli.h"
#include "Client/Guild/GuildCli.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Party/PartyCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmCommander.h"
#include "Client/Ui/Game/GmLabel.h"
#include "Client/Ui/Game/GmNotify.h"
#include "Client/Ui/Game/GmQuestComplete.h"
#include "Client/Ui/Game/GmServicesNotYet.h"
#include "Client/Ui/Game/GmStartMenu.h"
#include "Client/Ui/Game/GmUiMsgDialogsNotYet.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/GmViewDialog.h"
#include "Client/Ui/Game/GmWalk.h"
#include "Client/Ui/Game/GmWindowsNotYet.h"
#include "Client/Ui/Shared/GameUiMsg.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiFrameQueue.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Floating dialogs by index (GmViewDialog's table).
enum : unsigned {
    // These numbers index GmViewDialog's table and are not child codes of the view. Indices 0 to 6
    // belong to the hero commanders, so the "no slot" result 7 of CommanderSlot is the same number
    // as the announcement dialog.
    kDlgAnnouncement = 7,
    kDlgAutoTournament = 9,
    kDlgDeckBuilder = 10,
    kDlgDye = 11,
    kDlgFeatBoard = 12,
    kDlgHairStyle = 15,
    kDlgHelpGuide = 16,
    kDlgInventory = 17,
    kDlgAccountStorage = 18,
    kDlgMapWindow = 23,
    kDlgMercenaryRoster = 24,
    kDlgNpcInteract = 25,
    kDlgPartyBattle = 27,
    kDlgPartySearch = 29,
    kDlgSkillCapture = 43,
    kDlgSkillPlace = 44,
    kDlgVendor = 54,
    kDlgVendorNpc = 55,
    kDlgVote = 56,
};

// Children of the view this unit makes or talks to.
enum : u32 {
    // Child codes are what DestroyCode and LiveChild look for, so a code has to be distinct among
    // the view's children or one window would replace another.
    kChildSkListPanel = 2,
    kChildSkListWindow = 3,
    kChildPartyError = 5,
    kChildCompletion = 8,
    kChildRedirect = 90,
};

// Chat channels.
enum : u32 {
    kChannelSay = 1,
    kChannelTeam = 3,
    kChannelErrors = 7,
    kChannelNotices = 10,
    kChannelAgents = 11,
};

// Text ids.
enum : u32 {
    // kTextLiteral wraps plain text so that it can stand where a coded string is expected. The
    // hero AI mode texts start at kTextHeroAiMode0 and are reached by adding the mode.
    kTextInvalidAgent = 3,
    kTextLiteral = 8,
    kTextAgentLine = 1643,
    kTextQuestAdded = 1735,
    kTextGuildInvite1 = 1844,
    kTextGuildInvite0 = 32919,
    kTextGuildInvite2 = 32920,
    kTextHeroAiMode0 = 56359,
    kTextHeroAttributes = 56362,
    kTextPartySearchRequest = 57793,
    kTextHeroKindLine = 82876,
    kTextHeroKindName = 82779,
    kTextPartySupport = 81,
};

// Preferences.
enum : unsigned {
    // The kPrefWindow ids name saved window placements, while the others are the flags that
    // OnPrefFlagChanged and OnPartyFlag100 look at.
    kPrefFloaterSkillText = 17,
    kPrefMouseAction = 21,
    kPrefMouseInvertVertical = 22,
    kPrefMouseWalk = 23,
    kPrefObserverPartyShown = 36,
    kPrefAutoTargetCombat = 57,
    kPrefAutoTargetNonCombat = 58,
    kPrefTargetHighlight = 59,
    kPrefWalkDoubleTap = 66,
    kPrefNameplatesOther = 89,
    kPrefNameplatesTargets = 90,
    kPrefWindowParty = 72,
    kPrefWindowPartySearch = 73,
    kPrefWindowVendor = 92,
};

// Bit masks tested against MissionCliGetMissionFlags. The first one mutes speech bubbles in
// explorable maps, keeps a level gain from opening the deck builder and lets the hero kind line
// through.
constexpr u32 kMissionFlagHighlight = 0x40000;
constexpr u32 kMissionFlagReadyHidesParty = 0x80000;
constexpr u32 kMissionNoDeckBuilder = 212;
constexpr u32 kStatLevel = 9;
constexpr u32 kHeroKindLine = 16;
constexpr u32 kHeroAiModes = 3;
constexpr u32 kKeyActionDeckBuilder = 143;
constexpr u32 kFriendListParty = 3;
constexpr u32 kFriendListTrade = 4;
constexpr u32 kBubbleMs = 3000;
constexpr u32 kVendorKindNpc = 6;
// A friend whose previous status was this one is not reported as having gone offline.
constexpr u32 kFriendStatusUnknown = 4;
constexpr u32 kPartyTextError = 8;
constexpr u32 kSoundTradePrompt = 134899;
constexpr u32 kSoundError = 230194;
constexpr float kErrorHold = 1.5f;
constexpr u32 kErrorStyles = 0x24020;
constexpr u32 kErrorTextStyle = 8;
constexpr u32 kErrorColour = 0xFFFC423B;
constexpr u32 kErrorTextFlags = 8;
constexpr u32 kCustomizeHandleFirst = 135;
constexpr u32 kMsgGive = 70;          // a dialog or window is given its record or agent
constexpr u32 kMsgChatWhisper = 75;   // the chat window starts a whisper

using View = GmViewState;

// Reads the first u32 of a message's record, which for the larger records is their first field. A
// null record reads as 0, so handlers that use this treat a missing record like an id of 0 or
// "off".
u32 Value(const void *p1) {
    return p1 ? *static_cast<const u32 *>(p1) : 0;
}

// Packs a number into a message's pointer parameter. The receiver has to turn it back into a
// number and must not read through it.
void *AsData(uintptr_t value) {
    return reinterpret_cast<void *>(value);
}

bool Observing() {
    return MissionCliIsObserver() != 0;
}

bool Explorable() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

bool Outpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

// A customised-off HUD element drops what it would show.
bool SwitchedOff(u32 code) {
    // The visibility value is a mask of reasons to hide. Just the customise bit counts here, so an
    // element hidden for another reason still takes its messages.
    return (GmViewGetVisibility(code) & (1u << GM_SHOW_CUSTOMIZE)) != 0;
}

void DestroyCode(FrameId viewId, u32 code) {
    // Walks all direct children rather than stopping at the first match, so a code held by several
    // frames is cleared completely.
    for (FrameId child = FrameGetRelative(viewId, FRAME_REL_FIRST_SIBLING, 0); child;) {
        // The next sibling is fetched before the destroy, because the walk could not go on from a
        // frame that has left the list.
        const FrameId next = FrameGetRelative(viewId, FRAME_REL_NEXT_SIBLING, child);
        // A frame can linger while it is being destroyed; skipping it avoids destroying it a
        // second time.
        if (FrameGetChildId(child) == code && !FrameIsDestroying(child))
            FrameDestroy(child);
        child = next;
    }
}

FrameId LiveChild(FrameId viewId, u32 code) {
    const FrameId child = FrameGetChild(viewId, code);
    // A frame on its way out counts as absent, so callers make a new one or drop the message
    // instead of talking to a dying window.
    return child && !FrameIsDestroying(child) ? child : 0;
}

// Sounds live in the archive; without it (tests, a broken install) there is nothing to play.
void PlaySoundFile(u32 file) {
    if (!FileHasDefaultArchive() || !FileExists(nullptr, file, 0))
        return;
    // No handle is kept, so the sound is detached as soon as it starts and nothing here can stop
    // it later.
    if (HSound sound = UiPlaySoundFile(file, FALSE))
        SndDetach(sound);
}

// The name of the first key bound to a key action; empty when none is.
const char16_t *KeyName(u32 keyAction) {
    unsigned index = 0;
    u32 osKey = 0;
    // One call with the index at 0 gives the first binding. A bound key that has no name text ends
    // in the same empty string as no binding at all.
    if (FrameKeyEnumOsKeys(keyAction, &index, &osKey))
        if (const char16_t *name = ConstKeyGetText(osKey))
            return name;
    return u"";
}

// The result is a coded string in both cases, the fallback being text 3, so it can be passed as a
// coded parameter and is not null.
const char16_t *AgentName(u32 agent) {
    const char16_t *name = CharCliAgentGetName(agent);
    return name ? name : TextEncodeId(kTextInvalidAgent);
}

// The hero record's own name (the player's plain text), else its agent's; coded either way.
const char16_t *HeroName(const CharCliHero *hero) {
    const CharCliHeroData *data = CharCliHeroDataGet(hero->hero);
    // The record's name is plain text, so it is wrapped as a literal to match the coded form
    // AgentName returns. An empty name falls through to the agent's.
    if (data && data->name[0])
        return TextEncode(kTextLiteral, TEXT_PARAM_LITERAL_1, data->name, 0);
    return AgentName(hero->agent);
}

void ShowPartyWindow(FrameId viewId) {
    // The window shows when bit 0 of partyHidden is clear and no hide reason is left in its
    // visibility mask. Without a live window nothing happens; this does not create one.
    if (const FrameId party = LiveChild(viewId, CONTROL_PARTY_MAIN))
        FrameShow(party, !(GmViewGetState().partyHidden & 1) && GmViewGetVisibility(CONTROL_PARTY_MAIN) == 0);
}

// The party window made again, at its saved place.
void RebuildPartyWindow(FrameId viewId) {
    // The old window goes first, so that two frames never share the party window's code through
    // this path.
    DestroyCode(viewId, CONTROL_PARTY_MAIN);
    if (const FrameId party = FrameCreate(viewId, 0x20, CONTROL_PARTY_MAIN, PtFrameProc, nullptr, u"Party")) {
        // The saved place is applied before the window is shown or hidden, and a failed create
        // skips both.
        GmViewDialogApplyPlacement(party, FALSE, FALSE, kPrefWindowParty);
        ShowPartyWindow(viewId);
    }
}

// A speech bubble over an agent, made as the bubble message makes one.
void Bubble(FrameId viewId, u32 agent, const char16_t *text, u32 player) {
    // The agent id becomes part of the child code, so 0 and ids from GM_VIEW_CODE_FLOATER up are
    // refused. Callers can therefore pass on an agent lookup that found nothing.
    if (!agent || agent >= GM_VIEW_CODE_FLOATER || !text)
        return;
    // One static record serves all bubbles: its address is handed to the new frame and stays valid
    // after the return, but the next call overwrites its contents.
    static CharSpeechBubble s_bubble;
    s_bubble = {agent, text, {kBubbleMs, player}};
    const u32 code = GmViewMakeCode(GM_VIEW_CODE_BUBBLE, agent);
    // An agent has at most one bubble from here: a new line replaces the one still hanging over
    // it, and its time starts again at 3000 ms.
    DestroyCode(viewId, code);
    if (const FrameId bubble = FrameCreate(viewId, 0, code, AtMonologProc, &s_bubble, nullptr))
        FrameSetLayer(bubble, -7);
}

bool BubblesMuted() {
    // Both conditions are needed, so bubbles are not muted in an outpost even when the mission
    // carries the flag.
    return Explorable() && (MissionCliGetMissionFlags() & kMissionFlagHighlight);
}

// ---- dialog openers -------------------------------------------------------------------------------

void Reopen(FrameId viewId, unsigned index, void *record) {
    // Closing before opening replaces a dialog that already stands, so the one on screen is
    // created from the new record.
    GmViewDialogOpen(viewId, index, FALSE, nullptr);
    GmViewDialogOpen(viewId, index, TRUE, record);
}

void OnAnnouncement(FrameId viewId, void *p1, void *) {
    Reopen(viewId, kDlgAnnouncement, p1);
}

void OnOpenAccountStorage(FrameId viewId, void *p1, void *) {
    Reopen(viewId, kDlgAccountStorage, p1);
}

void OnOpenAutoTournament(FrameId viewId, void *p1, void *) {
    // Unlike Reopen, this does not close a standing dialog first.
    GmViewDialogOpen(viewId, kDlgAutoTournament, TRUE, p1);
}

void OnOpenAutoTournament2(FrameId viewId, void *, void *) {
    // The second message works as a switch on the same dialog: it closes an open one and carries
    // no record.
    GmViewDialogToggle(viewId, kDlgAutoTournament, nullptr);
}

void OnOpenBattleGuide(FrameId viewId, void *p1, void *) {
    // The guide lives in the tournament dialog. Its record is sent as a message after the open,
    // not as the creation record that OnOpenAutoTournament passes.
    if (const FrameId dialog = GmViewDialogOpen(viewId, kDlgAutoTournament, TRUE, nullptr))
        FrameSendMsg(dialog, kMsgGive, p1, nullptr);
}

void OnOpenFeatBoard(FrameId viewId, void *p1, void *p2) {
    // A board that is already open is left as it is and the new message's data is dropped.
    if (GmViewDialogGetFrame(viewId, kDlgFeatBoard))
        return;
    // The dialog receives the same message id with both parameters, since the dialog opener has
    // room for just one record.
    if (const FrameId dialog = GmViewDialogOpen(viewId, kDlgFeatBoard, TRUE, nullptr))
        FrameSendMsg(dialog, UI_MSG_OPEN_FEAT_BOARD, p1, p2);
}

// The index is a template argument so that one body yields a plain function of the handler table's
// type for each dialog. The message's data is ignored.
template <unsigned Index>
void OnOpen(FrameId viewId, void *, void *) {
    GmViewDialogOpen(viewId, Index, TRUE, nullptr);
}

template <unsigned Index>
void OnOpenWithRecord(FrameId viewId, void *p1, void *) {
    GmViewDialogOpen(viewId, Index, TRUE, p1);
}

void OnOpenSkillCapture(FrameId viewId, void *p1, void *) {
    Reopen(viewId, kDlgSkillCapture, p1);
}

void OnOpenSkillPlace(FrameId viewId, void *p1, void *) {
    // The other NPC windows are closed before this one opens, since the new window takes over as
    // the view's NPC conversation.
    GmViewCloseNpcWindows(viewId);
    GmViewDialogOpen(viewId, kDlgSkillPlace, TRUE, p1);
    // Value picks the agent because it is the record's first field; a null record stores 0.
    GmViewGetState().npcTargetAgent = Value(p1);   // {agent, skill, held}
}

void OnGadgetText(FrameId viewId, void *p1, void *) {
    const auto *gadget = static_cast<const CharGadgetText *>(p1);
    // A missing or empty text is the request to close: dialog 25 goes away and npcTargetAgent
    // keeps its value.
    if (!gadget || !gadget->text || !gadget->text[0]) {
        GmViewDialogOpen(viewId, kDlgNpcInteract, FALSE, nullptr);
        return;
    }
    GmViewCloseNpcWindows(viewId);
    GmViewDialogOpen(viewId, kDlgNpcInteract, TRUE, p1);
    GmViewGetState().npcTargetAgent = gadget->agent;
}

void OnOpenDeckBuilder(FrameId viewId, void *p1, void *) {
    GmViewDialogToggle(viewId, kDlgDeckBuilder, p1);
}

void OnOpenPartyBattle(FrameId viewId, void *p1, void *) {
    // Without the party flag the message is ignored in both directions. Otherwise a nonzero value
    // opens the dialog and zero closes it.
    if (PartyCliHasPartyFlag())
        GmViewDialogOpen(viewId, kDlgPartyBattle, Value(p1) != 0, nullptr);
}

void OnOpenPartySearch(FrameId viewId, void *, void *) {
    GmViewDialogToggle(viewId, kDlgPartySearch, nullptr);
}

// A level gained while playing opens the deck builder to spend the new points.
void OnCharStatChanged(FrameId viewId, void *p1, void *) {
    // The record's first field is the stat that changed. Levels that arrive before the game is
    // ready are part of loading, not a gain, and do not open anything.
    if (Value(p1) != kStatLevel || !MissionCliIsGameReady())
        return;
    if (MissionCliGetMission() == kMissionNoDeckBuilder || (MissionCliGetMissionFlags() & kMissionFlagHighlight))
        return;
    GmViewDialogOpen(viewId, kDlgDeckBuilder, TRUE, nullptr);
}

void OnExternalPageWaitRequest(FrameId, void *, void *) {
    // The value lives on the stack, so receivers may read it during the broadcast but must not
    // keep its address.
    u32 on = 1;
    FrameBroadcastMsg(UI_MSG_EXTERNAL_PAGE_WAIT, &on, nullptr);
}

// The commander slot 0..6 of the hero, 7 when it has none.
unsigned CommanderSlot(u32 heroId) {
    const GmHeroCommander *commander = heroId ? GmHeroCommanderFind(heroId) : nullptr;
    // Callers have to compare the result with DLG_AGENT_COMMANDERS before using it as a dialog
    // index: 7 would address the announcement dialog.
    return commander ? GmHeroCommanderGetSlotIndex(commander) : DLG_AGENT_COMMANDERS;
}

u32 HeroAgent(u32 heroId) {
    const CharCliHeroData *data = CharCliHeroDataGet(heroId);
    // Gives 0 for a hero without a record, and OpenCommander passes that 0 on to the dialog.
    return data ? data->agent : 0;
}

void OnHeroCommandA(FrameId viewId, void *p1, void *) {
    // The closing message. A hero without a commander and a panel that is not open are both
    // quietly ignored, which lets OnPartyHeroRemoved send it without checking.
    const unsigned slot = CommanderSlot(Value(p1));
    if (slot < DLG_AGENT_COMMANDERS && GmViewDialogGetFrame(viewId, slot))
        GmViewDialogOpen(viewId, slot, FALSE, nullptr);
}

void OpenCommander(FrameId viewId, u32 heroId, unsigned slot) {
    ASSERT(slot < DLG_AGENT_COMMANDERS);
    // The panel is created without a record and then told its hero's agent by message, so that a
    // panel which already stands is also given the agent.
    if (const FrameId dialog = GmViewDialogOpen(viewId, slot, TRUE, nullptr))
        FrameSendMsg(dialog, kMsgGive, AsData(HeroAgent(heroId)), nullptr);
}

void OnHeroCommandB(FrameId viewId, void *p1, void *) {
    const u32 heroId = Value(p1);
    // The opening message. The hero must already have a commander, because slot 7 stops at
    // OpenCommander's assertion.
    OpenCommander(viewId, heroId, CommanderSlot(heroId));
}

void OnHeroCommandC(FrameId viewId, void *p1, void *) {
    const u32 heroId = Value(p1);
    const unsigned slot = CommanderSlot(heroId);
    // Checked before the lookup below, where index 7 would find the announcement dialog and close
    // it.
    ASSERT(slot < DLG_AGENT_COMMANDERS);
    if (GmViewDialogGetFrame(viewId, slot))
        GmViewDialogOpen(viewId, slot, FALSE, nullptr);
    else
        OpenCommander(viewId, heroId, slot);
}

// The server opens a trade session once; a second request while the dialog stands is its slip.
void OnTradeRequest(FrameId viewId, void *p1, void *) {
    const auto *request = static_cast<const WorldTradeRequest *>(p1);
    if (!request)
        return;
    if (GmViewDialogGetFrame(viewId, DLG_TRADE)) {
        LogMsg(LOG_TYPE_ERROR, "GmView: trade request for agent %u while a trade dialog is open; ignored", request->agent);
        return;
    }
    // A partner that is not a player gives 0 here and is not put on the friend client's trade
    // list.
    if (const u32 partner = AvGetPlayerId(request->agent))
        GmFriendAddPlayer(partner, kFriendListTrade);
    // When the other side asked, this player gets a sound and the prompt layout. When the player
    // asked, the inventory opens at once and the trade child is hidden for the game's reason.
    if (request->byOther) {
        PlaySoundFile(kSoundTradePrompt);
        FrameApplyForm(viewId, u"GmView-Trade-Prompt");
    } else {
        GmViewDialogOpen(viewId, kDlgInventory, TRUE, nullptr);
        GmViewSetShown(viewId, GM_VIEW_CHILD_TRADE, FALSE, GM_SHOW_GAME);
        FrameApplyForm(viewId, u"GmView-Trade");
    }
    // Both branches end here, and the dialog gets the whole request as its record, so it can tell
    // the two cases apart itself.
    GmViewDialogOpen(viewId, DLG_TRADE, TRUE, p1);
}

// Template kinds: 0 the skill template, 1 the equipment one.
unsigned TemplateType(u32 kind, unsigned forSkills, unsigned forEquipment) {
    ASSERT(kind == 0 || kind == 1);
    // The callers pass a pair of template dialog types and the kind picks one. For
    // OnTemplateAction's pair 3 and 2, kind 0 gives type 3 and kind 1 gives type 2;
    // GmViewTemplateDialog then turns the type into a dialog index.
    return GmViewTemplateDialog(kind == 0 ? forSkills : forEquipment);
}

void OnTemplateDialogToggle(FrameId viewId, void *p1, void *) {
    const unsigned dialog = GmViewTemplateDialog(Value(p1));
    // This message closes and does not open, so the sender must know that the dialog stands, for
    // instance by asking with UI_MSG_TEMPLATE_DIALOG_SHOWN.
    ASSERT(GmViewDialogGetFrame(viewId, dialog));
    GmViewDialogOpen(viewId, dialog, FALSE, nullptr);
}

void OnTemplateDialogShown(FrameId viewId, void *p1, void *p2) {
    // A query: the sender passes the address of its own BOOL as the second parameter and reads the
    // answer there after the send.
    auto *isShown = static_cast<BOOL *>(p2);
    ASSERT(isShown);
    *isShown = GmViewDialogGetFrame(viewId, GmViewTemplateDialog(Value(p1))) != 0;
}

void OpenTemplateOnce(FrameId viewId, unsigned dialog, void *record) {
    // A dialog that is already open keeps its contents and the new record is dropped.
    // OnTemplateLoad does the opposite and replaces it.
    if (!GmViewDialogGetFrame(viewId, dialog))
        GmViewDialogOpen(viewId, dialog, TRUE, record);
}

void OnTemplateAction(FrameId viewId, void *p1, void *) {
    // Template actions are ignored in explorable maps, before the record is even looked at.
    if (Explorable())
        return;
    const auto *msg = static_cast<const UiMsgTemplateOpen *>(p1);
    ASSERT(msg);
    OpenTemplateOnce(viewId, TemplateType(msg->kind, 3, 2), p1);
}

void OnOpenTemplateManager(FrameId viewId, void *p1, void *) {
    // The manager must not be open yet; senders have to check that first.
    ASSERT(!GmViewDialogGetFrame(viewId, DLG_TEMPLATES_MANAGE));
    GmViewDialogOpen(viewId, DLG_TEMPLATES_MANAGE, TRUE, p1);
}

void OnTemplateEquip(FrameId viewId, void *p1, void *) {
    const auto *msg = static_cast<const UiMsgTemplateSave *>(p1);
    ASSERT(msg);
    OpenTemplateOnce(viewId, TemplateType(msg->kind, 6, 5), p1);
}

void OnTemplateLoad(FrameId viewId, void *p1, void *) {
    const auto *msg = static_cast<const UiMsgTemplateCode *>(p1);
    ASSERT(msg);
    // Types 1 and 0 are for skills and equipment. A standing dialog is closed below so that the
    // newly received code is the one shown.
    const unsigned dialog = TemplateType(msg->kind, 1, 0);
    if (GmViewDialogGetFrame(viewId, dialog))
        GmViewDialogOpen(viewId, dialog, FALSE, nullptr);
    GmViewDialogOpen(viewId, dialog, TRUE, p1);
}

// ---- chat, mission, party and guild ----------------------------------------------------------------

// Channel 7 lines show as the red error text; the view's timer 0 fades it after its hold.
void OnChatLogAdd(FrameId viewId, void *p1, void *) {
    const auto *line = static_cast<const CharChatLine *>(p1);
    // Lines of the other channels are left to whoever else listens to this message.
    if (!line || line->channel != kChannelErrors || !line->text)
        return;
    // One error shows at a time: the newer line takes the place of the older one.
    DestroyCode(viewId, GM_VIEW_CHILD_ERROR);
    const FrameId error = FrameCreate(viewId, kErrorStyles, GM_VIEW_CHILD_ERROR, CtlTextProc,
                                      const_cast<char16_t *>(line->text), u"TxtError");
    if (!error)
        return;
    FrameSetLayer(error, 1);
    FrameSetTextStyle(error, kErrorTextStyle);
    CtlTextSetColor(error, &kErrorColour);
    FrameSendMsg(error, CTL_TEXT_MSG_SET_TEXT_FLAGS, AsData(kErrorTextFlags), nullptr);
    // The timer is shared by successive errors, so the old one is stopped before the new hold
    // starts. An error arriving 1.0 into its predecessor's 1.5 gets the full 1.5, not the 0.5 that
    // was left.
    FrameKillTimer(viewId, GM_VIEW_TIMER_ERROR);
    FrameSetTimer(viewId, GM_VIEW_TIMER_ERROR, kErrorHold);
    PlaySoundFile(kSoundError);
    FrameApplyForm(viewId, u"GmView-Popup");
}

void OnChatAgentMessage(FrameId viewId, void *p1, void *) {
    const auto *msg = static_cast<const CharChatAgent *>(p1);
    // Agents speak in bubbles on channels 1 and 11 only, and a record whose field "zero" is set
    // makes none.
    if (!msg || msg->zero || (msg->channel != kChannelSay && msg->channel != kChannelAgents) || BubblesMuted())
        return;
    Bubble(viewId, msg->agent, msg->text, 0);
}

void OnChatPlayerMessage(FrameId viewId, void *p1, void *) {
    const auto *msg = static_cast<const CharChatPlayer *>(p1);
    if (!msg || BubblesMuted())
        return;
    // Players also get bubbles for the team channel, which the agent handler does not take.
    if (msg->channel != kChannelSay && msg->channel != kChannelTeam && msg->channel != kChannelAgents)
        return;
    // Bubbles hang on agents, so the player is translated first; a player without an agent here
    // gives 0, which Bubble drops.
    Bubble(viewId, CharCliPlayerGetAgent(msg->player), msg->text, 1);
}

void OnChatWhisperTo(FrameId viewId, void *p1, void *) {
    if (const FrameId chat = LiveChild(viewId, GM_VIEW_CHILD_CHAT))
        FrameSendMsg(chat, kMsgChatWhisper, p1, nullptr);
}

void OnNotifyText(FrameId viewId, void *p1, void *) {
    const FrameId queue = LiveChild(viewId, GM_VIEW_CHILD_NOTIFY_TEXT);
    if (!queue || !p1)
        return;
    // The queue creates the frame itself from this description. The id is 0 because notices are
    // not looked up again, unlike hints, which are queued under their own id.
    UiPlacementCreate create = {0, 0, GmNotifyTextProc, p1};
    FrameSendMsg(queue, UI_FRAME_QUEUE_MSG_ENQUEUE, &create, nullptr);
}

void OnQuestAdded(FrameId, void *p1, void *) {
    const auto *quest = static_cast<const CharQuestNotice *>(p1);
    if (!quest)
        return;
    CharCliQuestText text = {};
    CharCliChallengeGetText(quest->id, &text);
    // The text is cleared before the lookup, so a quest the client knows nothing about leaves the
    // name null and no notice appears.
    if (!text.name || !text.name[0])
        return;
    WorldText notify = {TextEncode(kTextQuestAdded, TEXT_PARAM_LITERAL_1, text.name, 0)};
    // The notice goes out as a broadcast and comes back to this unit through OnNotifyText, which
    // queues it.
    FrameBroadcastMsg(UI_MSG_NOTIFY_TEXT, &notify, nullptr);
}

// The panel serves five messages. The message id is a template argument because a handler is not
// told which message called it, and the panel needs the id to know what to show.
template <u32 Msg>
void OnQuestComplete(FrameId viewId, void *p1, void *p2) {
    // While a completion panel stands, further completions are dropped, not queued.
    if (LiveChild(viewId, kChildCompletion))
        return;
    if (const FrameId panel = FrameCreate(viewId, 0x80, kChildCompletion, GmQuestCompleteProc, nullptr, nullptr)) {
        FrameSetLayer(panel, 6);
        FrameSendMsg(panel, Msg, p1, p2);
    }
}

void OnCharMessage158(FrameId viewId, void *p1, void *) {
    // A standing summary is given the new record by message; otherwise the same record goes in as
    // the creation parameter.
    if (const FrameId summary = LiveChild(viewId, GM_VIEW_CHILD_SCORE_SUMMARY)) {
        FrameSendMsg(summary, kMsgGive, p1, nullptr);
        return;
    }
    if (const FrameId summary = FrameCreate(viewId, 0x100, GM_VIEW_CHILD_SCORE_SUMMARY, ScoreSummaryProc, p1, nullptr))
        FrameSetLayer(summary, 3);
}

// Observers have no hint queue: their hints are dropped like those of a switched-off queue.
void OnHint(FrameId viewId, void *p1, void *) {
    const auto *hint = static_cast<const UiMsgHint *>(p1);
    if (!hint || Observing() || SwitchedOff(GM_VIEW_CHILD_HINT))
        return;
    const FrameId hintQueueFrame = LiveChild(viewId, GM_VIEW_CHILD_HINT);
    // With observers and a switched-off queue excluded above, the queue has to exist, so its
    // absence is a programming error and not a case to skip.
    ASSERT(hintQueueFrame);
    FrameId held = 0;
    // The queue answers through held. A hint with the same id that is already there wins, so
    // repeating a message does not show the hint twice.
    FrameSendMsg(hintQueueFrame, UI_FRAME_QUEUE_MSG_GET_CHILD, AsData(hint->hintId), &held);
    if (held)
        return;
    UiPlacementCreate create = {0, hint->hintId, GmHintProc, p1};
    FrameSendMsg(hintQueueFrame, UI_FRAME_QUEUE_MSG_ENQUEUE, &create, nullptr);
}

void OnHintRemove(FrameId viewId, void *p1, void *) {
    if (Observing() || SwitchedOff(GM_VIEW_CHILD_HINT))
        return;
    const FrameId hintQueueFrame = LiveChild(viewId, GM_VIEW_CHILD_HINT);
    ASSERT(hintQueueFrame);
    // The queue is addressed by the hint id as a number, the same id OnHint queued it under.
    FrameSendMsg(hintQueueFrame, UI_FRAME_QUEUE_MSG_DEQUEUE, AsData(Value(p1)), nullptr);
}

void OnMissionPanelOpen(FrameId viewId, void *p1, void *) {
    // An open panel keeps its contents: the message is dropped and the panel is not given the new
    // value.
    if (LiveChild(viewId, kChildSkListPanel))
        return;
    if (const FrameId panel = FrameCreate(viewId, 0x80, kChildSkListPanel, GmSkListPanelProc, nullptr, nullptr)) {
        FrameSetLayer(panel, -4);
        FrameSendMsg(panel, kMsgGive, AsData(Value(p1)), nullptr);
    }
}

void OnDistrictChanged(FrameId viewId, void *p1, void *) {
    if (const FrameId district = LiveChild(viewId, GM_VIEW_CHILD_DISTRICT)) {
        // The message brings just the last of the four values; mission, territory and language are
        // read from the mission client at this moment. The array is on the stack, so the district
        // frame has to take what it needs during the send.
        u32 record[4] = {MissionCliGetMission(), u32(MissionCliGetTerritory()), u32(MissionCliGetLanguage()), Value(p1)};
        FrameSendMsg(district, kMsgGive, record, nullptr);
    }
}

void OnFriendStatus(FrameId, void *p1, void *) {
    const auto *msg = static_cast<const WorldFriendStatus *>(p1);
    ASSERT(msg && msg->entry);
    const FriendEntry &entry = *msg->entry;
    // Entries of the friend client's other categories change status silently.
    if (entry.category != 1)
        return;
    // Only crossing 0 counts as coming or going: 0 to 1 reports online, 1 to 0 reports offline,
    // and 1 to 2 reports nothing. A change from 4 to 0 is silent too, since it was not known that
    // the friend was online.
    if (msg->previousStatus == 0 && entry.status != 0)
        GmPersonQueueFriendOnline(entry.friendName, entry.characterName);
    else if (msg->previousStatus != 0 && msg->previousStatus != kFriendStatusUnknown && entry.status == 0)
        GmPersonQueueFriendOffline(entry.friendName, entry.characterName);
}

void OnGuildUpdate(FrameId viewId, void *, void *) {
    View &view = GmViewGetState();
    // The flag marks a map label that was held back. It makes this a one-time step: later guild
    // updates find it clear and return.
    if (!(view.flags & GM_VIEW_FLAG_NO_MAP_LABEL))
        return;
    view.flags &= ~GM_VIEW_FLAG_NO_MAP_LABEL;
    // The flag is already cleared at this point, so while the HUD is hidden for entry the label is
    // not shown here and later updates do not retry it.
    if (!(view.flags & GM_VIEW_FLAG_HUD_HIDDEN_FOR_ENTRY))
        GmLabelShowMap(viewId);
}

void OnGuildInviteAdd(FrameId, void *p1, void *) {
    const auto *invite = static_cast<const GuildInvitation *>(p1);
    ASSERT(invite);
    const char16_t *coded = nullptr;
    switch (invite->kind) {
    case 0:
        // Kind 0 has a guild name but no inviter; kinds 1 and 2 name both, in that order.
        coded = TextEncode(kTextGuildInvite0, TEXT_PARAM_LITERAL_1, invite->guildName, 0);
        break;
    case 1:
        coded = TextEncode(kTextGuildInvite1, TEXT_PARAM_LITERAL_1, invite->name, TEXT_PARAM_LITERAL_2, invite->guildName, 0);
        break;
    case 2:
        coded = TextEncode(kTextGuildInvite2, TEXT_PARAM_LITERAL_1, invite->name, TEXT_PARAM_LITERAL_2, invite->guildName, 0);
        break;
    // The kind comes from outside, so an unknown one posts no line.
    default:
        return;
    }
    CommCliPostText(kChannelNotices, coded);
}

void OnGuildMemberUpdate(FrameId, void *p1, void *) {
    const auto *msg = static_cast<const WorldGuildMemberUpdate *>(p1);
    ASSERT(msg && msg->member);
    const GuildMember &member = *msg->member;
    const char16_t *own = MissionCliGetCharacterName();
    // The player's own character is compared without regard to case and gets no notice. If the own
    // name is not known yet, no member is left out.
    if (own && StrCmpI(member.name, own) == 0)
        return;
    // Just the change between zero and nonzero of value4 matters, so an update that leaves the
    // member online or offline queues nothing.
    const bool was = msg->oldValue4 != 0, now = member.value4 != 0;
    if (now && !was)
        GmPersonQueueGuildMemberOnline(member.name, member.displayName);
    else if (was && !now)
        GmPersonQueueGuildMemberOffline(member.name, member.displayName);
}

// A player of the party met here becomes one the friend list remembers as met.
void AddMetPlayer(u32 playerId) {
    const u32 agent = CharCliPlayerGetAgent(playerId);
    // Agent 0 means the player is not present here and so was not met; the player's own agent is
    // left out as well.
    if (agent && agent != AvGetControlledAgent())
        GmFriendAddPlayer(playerId, kFriendListParty);
}

void OnPartyJoined(FrameId viewId, void *p1, void *) {
    if (Observing())
        return;
    const auto *joined = static_cast<const WorldPartyJoined *>(p1);
    // A message without a record falls back to party 0 instead of being dropped, so the window is
    // still rebuilt.
    const u32 party = joined ? joined->party : 0;
    const u32 players = PartyCliGetPlayerCount(party);
    for (u32 i = 0; i < players; ++i)
        if (const PartyPlayer *player = PartyCliGetPlayer(party, i))
            AddMetPlayer(player->playerId);
    // Remaking the window lets it start from the new party. The hero commanders are brought in
    // line after that.
    RebuildPartyWindow(viewId);
    GmHeroCommanderSync();
}

void OnPartyFlag100(FrameId viewId, void *, void *) {
    // This is the observer's counterpart of OnPartyJoined, which returns for observers.
    if (!Observing())
        return;
    // The spawned party windows and the state that tracks them have to be cleared together, or the
    // view would remember windows that are gone.
    DestroyCode(viewId, CONTROL_PARTY_SPAWNED);
    GmViewGetState().spawnedPartyWindows = 0;
    View &view = GmViewGetState();
    // Bit 0 hides the window and the other bits are kept: from 3, the preference gives 2 when on
    // and 3 when off. It has to be set before the rebuild, because ShowPartyWindow reads it there.
    view.partyHidden = u8(PrefGetFlag(kPrefObserverPartyShown) ? view.partyHidden & ~1 : view.partyHidden | 1);
    RebuildPartyWindow(viewId);
    GmViewDialogOpen(viewId, kDlgMapWindow, TRUE, nullptr);
}

void OnPartyMembershipLock(FrameId viewId, void *p1, void *) {
    // Zero takes the party battle dialog down; a nonzero value does nothing here.
    if (Value(p1) == 0 && PartyCliHasPartyFlag())
        GmViewDialogOpen(viewId, kDlgPartyBattle, FALSE, nullptr);
}

void OnPartyMembershipUnlock(FrameId viewId, void *p1, void *) {
    if (Value(p1) == 0)
        return;
    // The saved visibility is cleared along with closing the dialog, so the preference agrees with
    // the screen.
    PrefSetWindowVisible(kPrefWindowPartySearch, FALSE);
    GmViewDialogOpen(viewId, kDlgPartySearch, FALSE, nullptr);
}

void OnPartyRedirect(FrameId viewId, void *, void *) {
    DestroyCode(viewId, kChildRedirect);
    if (const FrameId redirect = FrameCreate(viewId, 0, kChildRedirect, PtRedirectProc, nullptr, u"DlgRedirect")) {
        FrameAddClass(redirect, UiCtlDlgProc, 0);
        FrameSetLayer(redirect, 2);
    }
    FrameApplyForm(viewId, u"GmView-Popup");
}

void OnPartyReadyState(FrameId viewId, void *p1, void *) {
    // Limited to outposts whose mission has flag 0x80000; elsewhere the ready state does not touch
    // the party window.
    if (!Outpost() || !(MissionCliGetMissionFlags() & kMissionFlagReadyHidesParty))
        return;
    const u32 ready = Value(p1);
    View &view = GmViewGetState();
    // Being ready sets bit 0 and hides the window, and not being ready clears it. ShowPartyWindow
    // then applies the result together with the window's other hide reasons.
    view.partyHidden = u8(ready ? view.partyHidden | 1 : view.partyHidden & ~1);
    ShowPartyWindow(viewId);
    // When the party is no longer ready and has no live window to return to, a party locked by the
    // server gets the party battle dialog instead.
    if (!ready && PartyCliIsLockedByServer() && !LiveChild(viewId, CONTROL_PARTY_MAIN) && PartyCliHasPartyFlag())
        GmViewDialogOpen(viewId, kDlgPartyBattle, TRUE, nullptr);
}

// The board may have lost the party between the request and its post.
void OnPartySearchRequest(FrameId, void *p1, void *) {
    const PartySearchEntry *searchParty = PartyCliSearchGetParty(Value(p1));
    if (!searchParty) {
        LogMsg(LOG_TYPE_ERROR, "GmView: party search request from unknown party %u; ignored", Value(p1));
        return;
    }
    CommCliPostText(kChannelNotices, TextEncode(kTextPartySearchRequest, TEXT_PARAM_LITERAL_1, searchParty->name, 0));
}

void OnPartyText(FrameId viewId, void *p1, void *) {
    const auto *msg = static_cast<const WorldPartyText *>(p1);
    // Of the party texts, kind 8 alone becomes an error dialog, and only while the party flag is
    // set.
    if (!msg || !msg->text || msg->kind != kPartyTextError || !PartyCliHasPartyFlag())
        return;
    DestroyCode(viewId, kChildPartyError);
    // The previous error dialog was removed above, so one stands at a time. The flag argument is
    // true for text code 81 alone.
    UiErrorDlgCreate(viewId, kChildPartyError, msg->text, msg->code == kTextPartySupport, FALSE);
}

void OnPartyHeroAdded(FrameId, void *p1, void *) {
    const auto *msg = static_cast<const WorldPartyHeroAdded *>(p1);
    if (!msg || !msg->entry)
        return;
    // The skill list learns of every hero added, but the commanders are synchronised only when the
    // hero belongs to this player.
    GmCtlSkListContextAddHero(msg->entry->agentId);
    if (msg->entry->ownerPlayerId == MissionCliGetPlayerId())
        GmHeroCommanderSync();
}

void OnPartyHeroRemoved(FrameId, void *p1, void *) {
    const auto *msg = static_cast<const WorldPartyHeroRemoved *>(p1);
    if (!msg || msg->value != MissionCliGetPlayerId())
        return;
    u32 heroId = msg->heroValue;
    // The broadcast closes the hero's panel and must come before the removal: OnHeroCommandA finds
    // the panel through the commander's slot, which is no longer there once the commander is
    // removed.
    FrameBroadcastMsg(UI_MSG_HERO_COMMAND_A, &heroId, nullptr);
    GmHeroCommanderRemove(heroId);
}

void OnPartyPlayerAdded(FrameId, void *p1, void *) {
    const auto *msg = static_cast<const WorldPartyPlayerNotice *>(p1);
    if (msg && msg->entry)
        AddMetPlayer(msg->entry->playerId);
}

void OnPathResync(FrameId viewId, void *, void *) {
    // The old key registrations are dropped first, so registering again does not add a second set.
    FrameUnregisterKeys(viewId);
    GmViewRegisterKeys(viewId);
    GmViewRegisterUiMsgs(viewId);
    GmStartMenuCreateIcons(viewId);
    // The examine flag is kept for game masters alone and cleared for other players.
    if (!MissionCliIsGameMaster())
        GmViewSetFlag(GM_VIEW_FLAG_EXAMINE, false);
}

void OnHeroActivated(FrameId, void *p1, void *) {
    const auto *hero = static_cast<const CharCliHero *>(p1);
    if (!hero)
        return;
    GmViewHeroWarning(hero->agent);
    const CharCliHeroData *data = CharCliHeroDataGet(hero->hero);
    if (data && data->values[0] == kHeroKindLine && (MissionCliGetMissionFlags() & kMissionFlagHighlight))
        CommCliPostText(kChannelNotices, TextEncode(kTextHeroKindLine, TEXT_PARAM_CODED_1, TextEncodeId(kTextHeroKindName), 0));
}

// The mode comes from the server: one the client has no text for is logged, not shown.
void OnHeroAiMode(FrameId, void *p1, void *) {
    const auto *hero = static_cast<const CharCliHero *>(p1);
    if (!hero)
        return;
    // The mode is added to a text id, so it has to stay below 3: mode 2 gives 56361, but mode 3
    // would give 56362, the attribute reminder.
    if (hero->aiMode >= kHeroAiModes) {
        LogMsg(LOG_TYPE_ERROR, "GmView: hero %u has AI mode %u; no line shown", hero->agent, hero->aiMode);
        return;
    }
    // Both parts have to be coded strings, which is why HeroName wraps a plain name: the line
    // joins the hero's name with the text of the mode.
    CommCliPostText(kChannelAgents, TextEncode(kTextAgentLine, TEXT_PARAM_CODED_1, HeroName(hero), TEXT_PARAM_CODED_2,
                                               TextEncodeId(kTextHeroAiMode0 + hero->aiMode), 0));
}

void OnBuffTargetAdd(FrameId, void *p1, void *) {
    const auto *post = static_cast<const BuffAddPost *>(p1);
    // The camera follows buffs of the agent the player controls and ignores those of others.
    if (!post || !post->entry || post->agent != AvGetControlledAgent())
        return;
    const auto *target = static_cast<const BuffTarget *>(post->entry);
    const GmCamBuff buff = {target->skill, target->value, target->buffId};
    GmCamOnBuffAdd(&buff);
}

void OnBuffTargetRemove(FrameId, void *p1, void *) {
    // A null record is ignored here, not read as buff id 0 through Value.
    if (p1)
        GmCamOnBuffRemove(Value(p1));
}

void OnAttribRemoved(FrameId, void *p1, void *) {
    // The record is read as two u32 values, passed in the places where OnAttribChanged passes the
    // agent and the attribute.
    if (const auto *msg = static_cast<const u32 *>(p1))
        GmCtlSkListContextNotify(msg[0], msg[1]);
}

void OnAttribChanged(FrameId, void *p1, void *) {
    const auto *msg = static_cast<const CharAttribChangedMsg *>(p1);
    if (msg && msg->entry)
        GmCtlSkListContextNotify(msg->agent, msg->entry->attrib);
}

void OnScreenLabel(FrameId viewId, void *p1, void *) {
    const auto *label = static_cast<const CharScreenLabel *>(p1);
    if (!label)
        return;
    // Missing texts become empty strings, so the label code is not handed a null pointer.
    const GmLabelText text = {label->text1 ? label->text1 : u"", label->text2 ? label->text2 : u"", label->a != 0,
                              label->f, label->b};
    GmLabelShow(viewId, 0, &text);
}

void OnOpenBook(FrameId viewId, void *p1, void *) {
    GmViewCloseNpcWindows(viewId);
    FrameId book = LiveChild(viewId, GM_VIEW_CHILD_BOOK);
    if (!book) {
        book = FrameCreate(viewId, 0x20, GM_VIEW_CHILD_BOOK, BkMainProc, nullptr, u"Book");
        // The layout is applied only when the book is made; a book that is already open keeps its
        // place and just receives the new record.
        FrameApplyForm(viewId, u"GmView");
    }
    if (book)
        FrameSendMsg(book, kMsgGive, p1, nullptr);
}

void OnGameView16B(FrameId viewId, void *, void *) {
    if (LiveChild(viewId, kChildSkListWindow))
        return;
    const FrameId window = FrameCreate(viewId, 0x1020, kChildSkListWindow, GmSkListWindowProc, nullptr, nullptr);
    if (!window)
        return;
    FrameAddClass(window, UiCtlDlgProc, 89);
    const Coord2u defSize = {300, 300};
    FrameSetDefSize(window, &defSize);
    // This centres the 300 by 300 window on a 1024 by 768 area: (1024 - 300) / 2 = 362 and (768 -
    // 300) / 2 = 234.
    const Coord2f pos = {362, 234}, size = {300, 300};
    FrameSetRect(window, &pos, &size);
    FrameSendMsg(window, kMsgGive, AsData(5), nullptr);
}

void OnCustomizeChanged(FrameId viewId, void *, void *p2) {
    // The sender owns the record behind the second parameter and this handler fills it. Observers
    // get their own set of customisable elements.
    auto *create = static_cast<GmCustomizeSet *>(p2);
    ASSERT(create);
    const GmViewCustomization &custom = *GmViewGetCustomization(Observing());
    *create = {viewId, custom.codeCount, custom.codes, custom.alwaysShown, custom.prefs, kCustomizeHandleFirst};
}

void OnDialogMoved(FrameId viewId, void *p1, void *) {
    const FrameId moved = Value(p1);
    // The first value is the id of the frame that moved. Windows nested deeper or belonging to
    // another parent are not the view's to save.
    if (!moved || FrameGetParent(moved) != viewId)
        return;
    // The party window is a HUD child outside the dialog table, so its place is saved directly
    // under its own preference.
    if (FrameGetChildId(moved) == CONTROL_PARTY_MAIN)
        GmViewDialogSavePlacement(moved, kPrefWindowParty);
    else
        GmViewDialogOnMoved(viewId, moved);
}

void OnPrefFlagChanged(FrameId, void *p1, void *) {
    const auto *msg = static_cast<const PrefMsg *>(p1);
    if (!msg)
        return;
    const bool on = msg->value != 0;
    switch (msg->pref) {
    case kPrefFloaterSkillText:
        // This preference is a style number, so its value is passed on whole instead of as on or
        // off.
        AvSetFloatTextStyle(msg->value);
        break;
    case kPrefMouseAction:
        // The view's flag means the opposite of the preference, so turning the preference on
        // clears it. The mouse walk case below works the same way.
        GmViewSetFlag(GM_VIEW_FLAG_NO_MOUSE_ACTION, !on);
        break;
    case kPrefMouseInvertVertical:
        GmCamSetInvertY(on);
        break;
    case kPrefMouseWalk:
        GmViewSetFlag(GM_VIEW_FLAG_NO_MOUSE_WALK, !on);
        break;
    case kPrefAutoTargetCombat:
        AvSetAutoTargetFacing(on);
        break;
    case kPrefAutoTargetNonCombat:
        AvSetAutoTargetNearest(on);
        break;
    case kPrefTargetHighlight:
        GmViewUpdatePickMask();
        break;
    case kPrefWalkDoubleTap:
        GmWalkSetDoubleTap(on);
        break;
    case kPrefNameplatesOther:
        GmViewSetFlag(GM_VIEW_FLAG_NAMEPLATES_OTHER, on);
        // The mask is worked out after the flag changes; in the other order it would still reflect
        // the old setting.
        GmViewUpdateNameTagMask();
        break;
    case kPrefNameplatesTargets:
        GmViewSetFlag(GM_VIEW_FLAG_NAMEPLATES_TARGETS, on);
        GmViewUpdateNameTagMask();
        break;
    default:
        break;
    }
}

void OnPrefWindowChanged(FrameId viewId, void *p1, void *) {
    const auto *msg = static_cast<const PrefWindowMsg *>(p1);
    if (!msg)
        return;
    const GmViewCustomization &custom = *GmViewGetCustomization(Observing());
    // The loop runs on after a match, so elements that share one preference are all updated.
    for (unsigned i = 0; i < custom.codeCount; ++i)
        if (custom.prefs[i] == msg->pref)
            GmViewApplyCustomization(viewId, i);
}

// ---- the vendor window -------------------------------------------------------------------------------

// Kinds 8 and 9 list enough to need the large form; a small dialog is made again for them.
void OnAccumIntList(FrameId viewId, void *p1, void *) {
    const auto *notice = static_cast<const CharAccumNotice *>(p1);
    if (!notice)
        return;
    const bool npc = notice->kind == kVendorKindNpc;
    // Kind 6 has a dialog of its own; the other kinds share the vendor dialog in its small or
    // large form.
    const unsigned index = npc ? kDlgVendorNpc : kDlgVendor;
    // The flag starts a new session: a dialog left from the previous vendor is closed so that it
    // is made again below with the new agent's title. Without the flag the list goes to the dialog
    // already standing.
    if (notice->flag) {
        if (GmViewDialogGetFrame(viewId, index))
            GmViewDialogOpen(viewId, index, FALSE, nullptr);
        GmViewGetState().npcTargetAgent = notice->agent;
        GmViewCloseNpcWindows(viewId);
    }
    FrameId dialog = GmViewDialogGetFrame(viewId, index);
    bool made = false;
    if (npc) {
        if (!dialog) {
            dialog = GmViewDialogOpen(viewId, index, TRUE, nullptr);
            made = true;
        }
    } else {
        const bool large = notice->kind == 8 || notice->kind == 9;
        // The user value remembers the form, 0 for small and 1 for large. If kind 8 arrives while
        // a small dialog is open, that one is closed and a large one made; a small list arriving
        // at a large dialog stays in the large one.
        if (dialog && large && FrameGetUserValue(dialog) == 0) {
            GmViewDialogOpen(viewId, index, FALSE, nullptr);
            dialog = 0;
        }
        if (!dialog) {
            dialog = GmViewDialogOpen(viewId, index, TRUE, nullptr);
            made = true;
            if (dialog) {
                FrameSetUserValue(dialog, large ? 1 : 0);
                if (large) {
                    // The large form reports no moves and is not given the saved place, which
                    // belongs to the small form alone.
                    FrameSetClassFlags(dialog, UiCtlDlgProc, UI_CTL_DLG_NO_MOVE_REPORT, 0);
                    FrameApplyForm(viewId, u"GmView-Vendor-Big");
                } else {
                    FrameApplyForm(viewId, u"GmView-Vendor");
                    GmViewDialogApplyPlacement(dialog, FALSE, FALSE, kPrefWindowVendor);
                }
            }
        }
    }
    if (!dialog)
        return;
    // The title is set once, when the dialog is made. An agent the view does not hold gets text 3
    // without its name being asked for.
    if (made)
        FrameSetTitle(dialog, AvValidate(notice->agent)
                                  ? AgentName(notice->agent)
                                  : TextEncodeId(kTextInvalidAgent));
    // New and standing dialogs both get the list this way, since the open calls above pass no
    // record.
    FrameSendMsg(dialog, kMsgGive, p1, nullptr);
}

// Pairs a message id with its handler. An entry here is enough to have a message registered, and
// one handler may serve several ids, as with the two guild messages.
const GmViewUiHandler s_handlers[] = {
    // dialog openers
    {UI_MSG_ANNOUNCEMENT, OnAnnouncement},
    {UI_MSG_OPEN_ACCOUNT_STORAGE, OnOpenAccountStorage},
    {UI_MSG_OPEN_AUTO_TOURNAMENT, OnOpenAutoTournament},
    {UI_MSG_OPEN_AUTO_TOURNAMENT_2, OnOpenAutoTournament2},
    {UI_MSG_OPEN_BATTLE_GUIDE, OnOpenBattleGuide},
    {UI_MSG_OPEN_FEAT_BOARD, OnOpenFeatBoard},
    {UI_MSG_OPEN_HAIRSTYLE, OnOpen<kDlgHairStyle>},
    {UI_MSG_OPEN_HAIRSTYLE_2, OnOpen<kDlgHairStyle>},
    {UI_MSG_OPEN_MERCENARY_ROSTER, OnOpen<kDlgMercenaryRoster>},
    {UI_MSG_OPEN_HELP_GUIDE, OnOpen<kDlgHelpGuide>},
    {UI_MSG_OPEN_SKILL_CAPTURE, OnOpenSkillCapture},
    {UI_MSG_OPEN_SKILL_PLACE, OnOpenSkillPlace},
    {UI_MSG_GADGET_TEXT, OnGadgetText},
    {UI_MSG_OPEN_VOTE_DIALOG, OnOpenWithRecord<kDlgVote>},
    {UI_MSG_OPEN_DECK_BUILDER, OnOpenDeckBuilder},
    {UI_MSG_OPEN_DYE, OnOpenWithRecord<kDlgDye>},
    {UI_MSG_OPEN_PARTY_BATTLE, OnOpenPartyBattle},
    {UI_MSG_OPEN_PARTY_SEARCH, OnOpenPartySearch},
    {UI_MSG_CHAR_STAT_CHANGED, OnCharStatChanged},
    {UI_MSG_EXTERNAL_PAGE_WAIT_REQUEST, OnExternalPageWaitRequest},
    {UI_MSG_HERO_COMMAND_A, OnHeroCommandA},
    {UI_MSG_HERO_COMMAND_B, OnHeroCommandB},
    {UI_MSG_HERO_COMMAND_C, OnHeroCommandC},
    {UI_MSG_TRADE_REQUEST, OnTradeRequest},
    {UI_MSG_TEMPLATE_DIALOG_TOGGLE, OnTemplateDialogToggle},
    {UI_MSG_TEMPLATE_DIALOG_SHOWN, OnTemplateDialogShown},
    {UI_MSG_TEMPLATE_ACTION, OnTemplateAction},
    {UI_MSG_OPEN_TEMPLATE_MANAGER, OnOpenTemplateManager},
    {UI_MSG_TEMPLATE_EQUIP, OnTemplateEquip},
    {UI_MSG_TEMPLATE_LOAD, OnTemplateLoad},
    // chat, mission, party and guild; UI_MSG_GADGET_MESSAGE is not taken: the gadget client's
    // messages are its windows' alone.
    {UI_MSG_CHAT_LOG_ADD, OnChatLogAdd},
    {UI_MSG_CHAT_AGENT_MESSAGE, OnChatAgentMessage},
    {UI_MSG_CHAT_PLAYER_MESSAGE, OnChatPlayerMessage},
    {UI_MSG_CHAT_WHISPER_TO, OnChatWhisperTo},
    {UI_MSG_NOTIFY_TEXT, OnNotifyText},
    {UI_MSG_QUEST_ADDED, OnQuestAdded},
    {UI_MSG_QUEST_COMPLETE, OnQuestComplete<UI_MSG_QUEST_COMPLETE>},
    {UI_MSG_QUEST_COMPLETE_2, OnQuestComplete<UI_MSG_QUEST_COMPLETE_2>},
    {UI_MSG_QUEST_COMPLETE_MISSION_MEDAL, OnQuestComplete<UI_MSG_QUEST_COMPLETE_MISSION_MEDAL>},
    {UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL, OnQuestComplete<UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL>},
    {UI_MSG_QUEST_COMPLETE_4, OnQuestComplete<UI_MSG_QUEST_COMPLETE_4>},
    {UI_MSG_CHAR_MESSAGE_158, OnCharMessage158},
    {UI_MSG_HINT, OnHint},
    {UI_MSG_HINT_REMOVE, OnHintRemove},
    {UI_MSG_MISSION_PANEL_OPEN, OnMissionPanelOpen},
    {UI_MSG_ACCUM_INT_LIST, OnAccumIntList},
    {UI_MSG_DISTRICT_CHANGED, OnDistrictChanged},
    {UI_MSG_FRIEND_STATUS, OnFriendStatus},
    {UI_MSG_GUILD_UPDATE, OnGuildUpdate},
    {UI_MSG_GUILD_RESET, OnGuildUpdate},
    {UI_MSG_GUILD_INVITE_ADD, OnGuildInviteAdd},
    {UI_MSG_GUILD_MEMBER_UPDATE, OnGuildMemberUpdate},
    {UI_MSG_PARTY_JOINED, OnPartyJoined},
    {UI_MSG_PARTY_FLAG_100, OnPartyFlag100},
    {UI_MSG_PARTY_MEMBERSHIP_LOCK, OnPartyMembershipLock},
    {UI_MSG_PARTY_MEMBERSHIP_UNLOCK, OnPartyMembershipUnlock},
    {UI_MSG_PARTY_REDIRECT, OnPartyRedirect},
    {UI_MSG_PARTY_READY_STATE, OnPartyReadyState},
    {UI_MSG_PARTY_SEARCH_REQUEST, OnPartySearchRequest},
    {UI_MSG_PARTY_TEXT, OnPartyText},
    {UI_MSG_PARTY_HERO_ADDED, OnPartyHeroAdded},
    {UI_MSG_PARTY_HERO_REMOVED, OnPartyHeroRemoved},
    {UI_MSG_PARTY_PLAYER_ADDED, OnPartyPlayerAdded},
    {UI_MSG_PATH_RESYNC, OnPathResync},
    {UI_MSG_HERO_ACTIVATED, OnHeroActivated},
    {UI_MSG_HERO_AI_MODE, OnHeroAiMode},
    {UI_MSG_BUFF_TARGET_ADD, OnBuffTargetAdd},
    {UI_MSG_BUFF_TARGET_REMOVE, OnBuffTargetRemove},
    {UI_MSG_ATTRIB_REMOVED, OnAttribRemoved},
    {UI_MSG_ATTRIB_CHANGED, OnAttribChanged},
    {UI_MSG_SCREEN_LABEL, OnScreenLabel},
    {UI_MSG_OPEN_BOOK, OnOpenBook},
    {UI_MSG_GAME_VIEW_16B, OnGameView16B},
    {UI_MSG_CUSTOMIZE_CHANGED, OnCustomizeChanged},
    {UI_MSG_DIALOG_MOVED, OnDialogMoved},
    {UI_MSG_PREF_FLAG_CHANGED, OnPrefFlagChanged},
    {UI_MSG_PREF_WINDOW_CHANGED, OnPrefWindowChanged},
};

}  // namespace

// Hands the table to the registration code. The count must point to a valid variable; the table is
// static, so the pointer stays good for the whole run.
const GmViewUiHandler *GmViewUiHandlersDialogs(unsigned *count) {
    *count = sizeof(s_handlers) / sizeof(s_handlers[0]);
    return s_handlers;
}

// Points left to spend on a hero that never spent half of them remind the player of the builder.
void GmViewHeroWarning(u32 heroAgent) {
    const CharCliHero *hero = CharCliHeroGetByAgent(heroAgent);
    // The server sends the points after the hero: without them there is nothing to warn about yet.
    if (!hero || !AttribStateGet(heroAgent))
        return;
    // The count is signed, and the test against 9 below also removes negative values before the
    // cast to u32 could turn them into huge ones.
    const int available = CharCliAttribGetPointsAvail(heroAgent);
    const u32 total = CharCliAttribGetPointsExtra(heroAgent);
    // At least 10 points and more than half of the total must be left. With a total of 50, 26
    // points warn because 52 exceeds 50, while 25 do not; with a total of 12, 9 points are still
    // too few.
    if (available <= 9 || u32(available) * 2 <= total)
        return;
    // The reminder names the key that opens the deck builder; the name is empty when no key is
    // bound. The finished text is then nested as a coded part in the agent line under the hero's
    // name.
    const char16_t *line = TextEncode(kTextHeroAttributes, TEXT_PARAM_NUM_1, u32(available), TEXT_PARAM_LITERAL_1,
                                      KeyName(kKeyActionDeckBuilder), 0);
    CommCliPostText(kChannelAgents, TextEncode(kTextAgentLine, TEXT_PARAM_CODED_1, HeroName(hero), TEXT_PARAM_CODED_2, line, 0));
}
