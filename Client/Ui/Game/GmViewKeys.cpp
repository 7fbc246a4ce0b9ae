// The game view's key actions: one byte table from code to action, the actions, the releases of
// the held ones, the party, hero and compass commands, the game masters' keys and the skill event
// lines of the chat log.
#include "Client/Ui/Game/GmViewKeys.h"

#include "Client/Ui/Game/GmStartMenu.h"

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
#include "Client/Chat/ChatEdit.h"
#include "Client/Comm/CommCli.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Party/PartyCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmCommander.h"
#include "Client/Ui/Game/GmSkBar.h"
#include "Client/Ui/Game/GmSkHelpers.h"
#include "Client/Ui/Game/GmViewDialog.h"
#include "Client/Ui/Game/GmViewInt.h"
#include "Client/Ui/Game/GmWalk.h"
#include "Client/Ui/Game/GmWindowsNotYet.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Turns key codes from 128 upward into commands for the view's child frames, the targeting, party,
// hero and camera calls. A press enters through GmViewKeysRunAction, which looks the code up in
// kTable and hands the action to Run; codes that share an action are told apart there by their
// distance from the first code. Held actions set a view flag or camera switch on the press and
// rely on GmViewKeysOnKeyUp to take it back. Game-master keys bypass the table and go through
// GmViewGmKey. The view's flags carry state between press and release, while the detail override
// and the previewed effect are kept in statics.
enum Action : u8 {
    NONE,
    INTERACT,
    INTERACT_FORCE,
    WEAPON_SET,
    WEAPON_CYCLE,
    CLOSE_DIALOGS,
    CLEAR_TARGET,
    CHAT_REPLY,
    CHAT_WHISPER_EDIT,
    CHAT_TOGGLE,
    NAMEPLATES_OTHER,
    NAMEPLATES_TARGETS,
    NAMEPLATES_BOTH,
    SUPPRESS_ACTIONS,
    DIALOG_ATTRIBUTES,
    DIALOG_INVENTORY,
    DIALOG_QUEST,
    DIALOG_DECK_BUILDER,
    DIALOG_MAP,
    DIALOG_AGGREGATE,
    DIALOG_FRIENDS,
    DIALOG_GUILD,
    DIALOG_SCORE_CHART,
    DIALOG_HELP_GUIDE,
    DIALOG_PARTY_MINIONS,
    INVENTORY_BAG,
    PARTY_WINDOW,
    OBSERVE,
    PVP_ITEMS,
    TEMPLATE,
    CAMERA_REVERSE,
    CAMERA_FREE_LOOK,
    ZOOM_IN,
    ZOOM_OUT,
    LOOK_AT_TARGET,
    TARGET_NEAREST,
    TARGET_NEXT,
    TARGET_PREVIOUS,
    TARGET_NEXT_ON_SCREEN,
    TARGET_PREV_ON_SCREEN,
    TARGET_CYCLE,
    TARGET_NEAREST_ALLY,
    TARGET_NEAREST_OBJECT,
    TARGET_NEXT_OBJECT,
    TARGET_PREV_OBJECT,
    CLEAR_SELECTION,
    SELECT_SELF,
    SELECT_CALLED_TARGET,
    PARTY_SLOT,
    PARTY_NEXT,
    PARTY_PREVIOUS,
    SKILL_USE,
    HERO_SKILL_0,
    HERO_SKILL_1,
    HERO_SKILL_2,
    HERO_SKILL_3,
    HERO_SKILL_4,
    HERO_SKILL_5,
    HERO_SKILL_6,
    HERO_COMMANDER,
    PET_COMMANDER_OWN,
    PET_COMMANDER_HERO,
    COMPASS_FLAG,
    COMPASS_CANCEL,
    ACTION_CANCEL,
    DROP_BUNDLE,
    START_MENU,
    ACTIONS
};
// ACTIONS also counts NONE, hence the plus one. Adding an action means changing GM_KEY_ACTIONS,
// and inserting its name at the same position in kActionNames.
static_assert(ACTIONS == GM_KEY_ACTIONS + 1, "66 actions and none");

// Indexed by Action, so the order must match the enum. A name missing at the end would compile and
// leave a null pointer.
const char *const kActionNames[ACTIONS] = {
    "none", "interact", "interact_force", "weapon_set", "weapon_cycle", "close_dialogs", "clear_target",
    "chat_reply", "chat_whisper_edit", "chat_toggle", "nameplates_other", "nameplates_targets",
    "nameplates_both", "suppress_actions", "dialog_attributes", "dialog_inventory", "dialog_quest",
    "dialog_deck_builder", "dialog_map", "dialog_aggregate", "dialog_friends", "dialog_guild",
    "dialog_score_chart", "dialog_help_guide", "dialog_party_minions", "inventory_bag", "party_window",
    "observe", "pvp_items", "template", "camera_reverse", "camera_free_look", "zoom_in", "zoom_out",
    "look_at_target", "target_nearest", "target_next", "target_previous", "target_next_on_screen",
    "target_prev_on_screen", "target_cycle", "target_nearest_ally", "target_nearest_object",
    "target_next_object", "target_prev_object", "clear_selection", "select_self", "select_called_target",
    "party_slot", "party_next", "party_previous", "skill_use", "hero_skill_0", "hero_skill_1",
    "hero_skill_2", "hero_skill_3", "hero_skill_4", "hero_skill_5", "hero_skill_6", "hero_commander",
    "pet_commander_own", "pet_commander_hero", "compass_flag", "compass_cancel", "action_cancel",
    "drop_bundle", "start_menu",
};

// The table, by code - 128.
constexpr u8 kTable[GM_KEY_ACTION_CODES] = {
    /* 128 */ INTERACT, WEAPON_SET, WEAPON_SET, WEAPON_SET, WEAPON_SET, CLOSE_DIALOGS, WEAPON_CYCLE, NONE,
    /* 136 */ CHAT_REPLY, NAMEPLATES_OTHER, DIALOG_ATTRIBUTES, DIALOG_INVENTORY, NONE, NONE, DIALOG_QUEST,
    /* 143 */ DIALOG_DECK_BUILDER, CAMERA_REVERSE, NONE, NONE, TARGET_NEAREST, NAMEPLATES_TARGETS, TARGET_NEXT,
    /* 150 */ PARTY_SLOT, PARTY_SLOT, PARTY_SLOT, PARTY_SLOT, PARTY_SLOT, PARTY_SLOT, PARTY_SLOT, PARTY_SLOT,
    /* 158 */ TARGET_PREVIOUS, SELECT_CALLED_TARGET, SELECT_SELF, CHAT_TOGGLE, NONE, NONE,
    /* 164 */ SKILL_USE, SKILL_USE, SKILL_USE, SKILL_USE, SKILL_USE, SKILL_USE, SKILL_USE, SKILL_USE,
    /* 172 */ NONE, NONE, NONE, ACTION_CANCEL, CAMERA_FREE_LOOK, NONE,
    /* 178 */ INVENTORY_BAG, INVENTORY_BAG, INVENTORY_BAG, INVENTORY_BAG, DIALOG_MAP, NONE, DIALOG_AGGREGATE,
    /* 185 */ DIALOG_FRIENDS, DIALOG_GUILD, NONE, TARGET_NEAREST_ALLY, DIALOG_SCORE_CHART, CHAT_WHISPER_EDIT,
    /* 191 */ PARTY_WINDOW, NONE, NONE, OBSERVE, TARGET_NEAREST_OBJECT, TARGET_NEXT_OBJECT, TARGET_PREV_OBJECT,
    /* 198 */ PARTY_SLOT, PARTY_SLOT, PARTY_SLOT, PARTY_SLOT, PARTY_NEXT, PARTY_PREVIOUS, INTERACT_FORCE,
    /* 205 */ DROP_BUNDLE, ZOOM_IN, ZOOM_OUT, SUPPRESS_ACTIONS, TEMPLATE, TEMPLATE, TEMPLATE, TEMPLATE,
    /* 213 */ TEMPLATE, COMPASS_FLAG, COMPASS_FLAG, COMPASS_FLAG, COMPASS_FLAG, PVP_ITEMS, COMPASS_CANCEL,
    /* 220 */ HERO_COMMANDER, HERO_COMMANDER, HERO_COMMANDER, PET_COMMANDER_OWN, PET_COMMANDER_HERO,
    /* 225 */ PET_COMMANDER_HERO, PET_COMMANDER_HERO, CLEAR_SELECTION, DIALOG_HELP_GUIDE,
    /* 229 */ HERO_SKILL_0, HERO_SKILL_0, HERO_SKILL_0, HERO_SKILL_0, HERO_SKILL_0, HERO_SKILL_0, HERO_SKILL_0,
    /* 236 */ HERO_SKILL_0, HERO_SKILL_1, HERO_SKILL_1, HERO_SKILL_1, HERO_SKILL_1, HERO_SKILL_1, HERO_SKILL_1,
    /* 243 */ HERO_SKILL_1, HERO_SKILL_1, HERO_SKILL_2, HERO_SKILL_2, HERO_SKILL_2, HERO_SKILL_2, HERO_SKILL_2,
    /* 250 */ HERO_SKILL_2, HERO_SKILL_2, HERO_SKILL_2, DIALOG_PARTY_MINIONS, PET_COMMANDER_HERO,
    /* 255 */ PET_COMMANDER_HERO, PET_COMMANDER_HERO, PET_COMMANDER_HERO, COMPASS_FLAG, COMPASS_FLAG,
    /* 260 */ COMPASS_FLAG, COMPASS_FLAG, HERO_SKILL_3, HERO_SKILL_3, HERO_SKILL_3, HERO_SKILL_3, HERO_SKILL_3,
    /* 267 */ HERO_SKILL_3, HERO_SKILL_3, HERO_SKILL_3, HERO_SKILL_4, HERO_SKILL_4, HERO_SKILL_4, HERO_SKILL_4,
    /* 274 */ HERO_SKILL_4, HERO_SKILL_4, HERO_SKILL_4, HERO_SKILL_4, HERO_SKILL_5, HERO_SKILL_5, HERO_SKILL_5,
    /* 281 */ HERO_SKILL_5, HERO_SKILL_5, HERO_SKILL_5, HERO_SKILL_5, HERO_SKILL_5, HERO_SKILL_6, HERO_SKILL_6,
    /* 288 */ HERO_SKILL_6, HERO_SKILL_6, HERO_SKILL_6, HERO_SKILL_6, HERO_SKILL_6, HERO_SKILL_6,
    /* 294 */ HERO_COMMANDER, HERO_COMMANDER, HERO_COMMANDER, HERO_COMMANDER, NONE, NONE, TARGET_CYCLE,
    /* 301 */ LOOK_AT_TARGET, CLEAR_TARGET, START_MENU, NAMEPLATES_BOTH, TARGET_NEXT_ON_SCREEN,
    /* 306 */ TARGET_PREV_ON_SCREEN,
};

// ---- constants ---------------------------------------------------------------------------------------
constexpr u32 kKindMaskExplorable = 0x2008, kKindMaskElsewhere = 0x2000001;
// The ally masks are chosen in Run: the first one anywhere but on an explorable map, the other two
// on an explorable map for a player or an observer.
constexpr u32 kAllyMaskOutside = 0xA0, kAllyMaskPlayer = 0xA000093, kAllyMaskObserver = 0x8000093;
constexpr u32 kObjectMask = 0x1000600;
constexpr u32 kAgentDead = 0x10;

// Control messages of the children the keys drive.
enum : u32 {
    // The numbers mean something only together with the child that receives them: 70 sets a weapon
    // set on the weapon bar but closes the chat line, and 74 and 75 are used by both chat and
    // compass.
    kWeaponBarSet = 70,
    kWeaponBarCycle = 71,
    kChatClose = 70,
    kChatFocus = 71,
    kChatIsClosed = 72,
    kChatOpen1 = 73,
    kChatOpen2 = 74,
    kChatWhisper = 75,
    kCompassSelectFlag = 74,
    kCompassCancel = 75,
    kInventoryBagPage = 72,
    kStartMenuToggle = 81,
};

// Indices for the GmViewDialog functions, not child codes or key codes.
constexpr unsigned kDialogAttributes = 8, kDialogDeckBuilder = 10, kDialogFriends = 13, kDialogGuild = 14,
                   kDialogHelpGuide = 16, kDialogInventory = 17, kDialogAggregate = 19, kDialogMap = 23,
                   kDialogObserveSelect = 26, kDialogPartyMinions = 28, kDialogPartySearch = 29,
                   kDialogPvpItems = 38, kDialogQuest = 39, kDialogScoreChart = 41;

// The game masters' keys.
enum : u32 {
    // GmViewGmKey compares the modifiers with this for equality, so a further modifier held along
    // with Ctrl and Shift makes it refuse the key.
    kGmModifiers = FRAME_MOD_CTRL | FRAME_MOD_SHIFT,
    kGmQuickToggle = 68,
    // The flags the quick-toggle key is registered with while it is held; GM_VIEW_GM_KEY_FLAGS
    // applies the rest of the time. Unregistering has to name the flags in force.
    kGmQuickToggleFlags = 5,
};
constexpr u32 kPrefConciseSkills = 50, kPrefNameplatesOther = 89, kPrefNameplatesTargets = 90;
// The kinds run from 0 to 8, which leaves 9 free to mean that none is being previewed.
constexpr u32 kScreenEffectKinds = 9;
constexpr u32 kMissionStartType = 1;
constexpr float kPropRayLength = 25000.0f;
constexpr u32 kPathDisplayColor = 0x60FF0000;
constexpr u32 kGraphicsDebugMode = 2;   // the device's debug view: everything lit, clears marked


// The messages switched by ToggleSkillEventLines. Each needs a verb in GmViewChatLogSkillEvent,
// which drops messages it does not know.
const u32 kSkillEventMsgs[] = {UI_MSG_SKILL_CANCELED, UI_MSG_SKILL_EXECUTED, UI_MSG_SKILL_USED,
                               UI_MSG_SKILL_INTERRUPTED, UI_MSG_SKILL_WARMUP};

u32 s_screenEffectKind = kScreenEffectKinds;   // the kind previewed last; kScreenEffectKinds: none
// Key 34's request on the models' detail counters. Those outlive the view, so the request does too:
// the next press always takes back what the last one added.
bool s_lodOverride;

// ---- helpers -------------------------------------------------------------------------------------------
bool Observing() {
    return MissionCliIsObserver() != 0;
}

// Explorable and Outpost each test for one map type, so on some other type both are false.
bool Explorable() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

bool Outpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

// The kind mask of the target cycling keys.
u32 MaskT() {
    return Explorable() ? kKindMaskExplorable : kKindMaskElsewhere;
}

// A target chosen by hand wins over the automatic one. Callers must expect 0 when there is
// neither.
u32 CurrentTarget() {
    const u32 manual = AvGetManualTarget();
    return manual ? manual : AvGetAutoTarget();
}

// Carries a number in the pointer itself, for messages whose receiver reads the data as a value.
// It must not be dereferenced.
void *Value(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

// A missing child gives 0 and the message is dropped, so keys for a window that does not exist do
// nothing. The result cannot tell this from a child that answered 0.
int SendChild(FrameId viewId, u32 code, u32 msgId, void *data = nullptr, void *result = nullptr) {
    const FrameId child = FrameGetChild(viewId, code);
    return child ? FrameSendMsg(child, msgId, data, result) : 0;
}

// A selection without interaction.
void SelectOnly(u32 msgId, u32 id) {
    // The message decides how the id is read: UI_MSG_GAME_SELECT takes an agent,
    // UI_MSG_GAME_SELECT_PLAYER a player.
    UiMsgGameSelect select = {UiMsgGameSelect::FLAG_NO_INTERACT, id};
    FrameBroadcastMsg(msgId, &select, nullptr);
}

// The flag goes first because the name-tag mask is computed from the flags; the other order would
// apply the old state.
void SetNameplates(u32 flag, bool on) {
    GmViewSetFlag(flag, on);
    GmViewUpdateNameTagMask();
}

void ToggleDialog(FrameId viewId, unsigned index) {
    GmViewDialogToggle(viewId, index, nullptr);
}

// Every floating dialog but the trade closes, and the chat's input line.
void CloseDialogs(FrameId viewId) {
    // The frame lookup limits the close request to dialogs that are open.
    for (unsigned index = 0; index < GM_DIALOGS; ++index)
        if (index != DLG_TRADE && GmViewDialogGetFrame(viewId, index))
            GmViewDialogOpen(viewId, index, FALSE, nullptr);
    SendChild(viewId, GM_VIEW_CHILD_CHAT, kChatClose);
}

// Ctrl with the reply key whispers to the targeted player; without it the input line opens.
void ChatReply(FrameId viewId, u32 modifiers) {
    if (!(modifiers & FRAME_MOD_CTRL)) {
        // Without Ctrl the line is opened before it gets the focus.
        SendChild(viewId, GM_VIEW_CHILD_CHAT, kChatOpen2);
        SendChild(viewId, GM_VIEW_CHILD_CHAT, kChatFocus);
        return;
    }
    const u32 target = CurrentTarget();
    // The target is validated before its kind is read. No target, a target that is not a
    // character, one without a player id or one without a name ends the command without a message.
    if (!AvValidate(target) || AvGetKind(target) != AV_KIND_CHAR)
        return;
    const u32 player = AvGetPlayerId(target);
    const char16_t *name = player ? CharCliPlayerGetAccountNameAlt(player) : nullptr;
    if (name && *name)
        SendChild(viewId, GM_VIEW_CHILD_CHAT, kChatWhisper, const_cast<char16_t *>(name));
}

// The input line's text becomes the whisper's name.
void ChatWhisperEdit(FrameId viewId) {
    // Opens the line first, then reads its text. The array lives until the function returns, so
    // the pointer stays valid during the send; an empty text is sent as null.
    SendChild(viewId, GM_VIEW_CHILD_CHAT, kChatOpen2);
    TArray<char16_t> text;
    u32 hadFocus = 0;
    ChatEditGetFragmentMessage(&text, &hadFocus);
    SendChild(viewId, GM_VIEW_CHILD_CHAT, kChatWhisper, text.Count() ? text.Ptr() : nullptr);
}

void ChatToggle(FrameId viewId) {
    // Stays 0 when there is no chat child to answer, and the close request that follows is then
    // dropped as well.
    int closed = 0;
    SendChild(viewId, GM_VIEW_CHILD_CHAT, kChatIsClosed, nullptr, &closed);
    SendChild(viewId, GM_VIEW_CHILD_CHAT, closed ? kChatOpen1 : kChatClose);
}

// Codes 178 to 181 arrive as pages 0 to 3. With the inventory already open the key does nothing,
// so it neither changes the page nor closes the window.
void InventoryBag(FrameId viewId, u32 page) {
    if (GmViewDialogGetFrame(viewId, kDialogInventory) || MissionCliIsChapterFive())
        return;
    // The page can be sent only once the dialog exists, so it goes to the frame that the open call
    // returned.
    if (const FrameId inventory = GmViewDialogOpen(viewId, kDialogInventory, TRUE, nullptr))
        FrameSendMsg(inventory, kInventoryBagPage, Value(page), nullptr);
}


// 209..213: template types 2..6; the equipment ones (209, 212) only for PvP characters.
void Template(u32 code) {
    if ((code == 209 || code == 212) && !CharCliIsPvpCharacter())
        return;
    // Code 209 gives type 2, 210 gives 3, 211 gives 4, 212 gives 5 and 213 gives 6.
    u32 type = code - 209 + 2;
    // The query's answer is written here. It starts at 0, so when nobody answers the dialog counts
    // as not shown and is opened below.
    int shown = 0;
    FrameBroadcastMsg(UI_MSG_TEMPLATE_DIALOG_SHOWN, &type, &shown);
    if (shown) {
        // A dialog that is already up is toggled by its type, and none of the open messages below
        // is sent.
        FrameBroadcastMsg(UI_MSG_TEMPLATE_DIALOG_TOGGLE, &type, nullptr);
        return;
    }
    const u32 agent = AvGetControlledAgent();
    // Types 2 and 5, from codes 209 and 212, are the equipment ones and give 1; types 3 and 6 give
    // 0.
    const u32 kind = type == 2 || type == 5 ? 1u : 0u;   // 1: the equipment template
    // Type 4 is taken out first, which leaves 2 and 3 for loading and 5 and 6 for saving.
    if (type == 4) {
        UiMsgTemplateManager manager = {2};
        FrameBroadcastMsg(UI_MSG_OPEN_TEMPLATE_MANAGER, &manager, nullptr);
    } else if (type <= 3) {
        UiMsgTemplateOpen load = {kind, agent};
        FrameBroadcastMsg(UI_MSG_TEMPLATE_ACTION, &load, nullptr);
    } else {
        UiMsgTemplateSave save = {kind, agent, nullptr};
        FrameBroadcastMsg(UI_MSG_TEMPLATE_EQUIP, &save, nullptr);
    }
}

void LookAtTarget() {
    // An automatic target is first made the selected one, so the camera looks at what the player
    // now has selected. With no target at all the camera is given agent 0.
    if (!AvGetManualTarget())
        if (const u32 automatic = AvGetAutoTarget())
            AvSelectAgent(automatic);
    GmCamSetLookAtAgent(CurrentTarget());
}

// Advances only from a manual target of the wanted kind. Otherwise a matching automatic target is
// selected first, so the first press picks it and later ones move on; failing both, the nearest is
// taken. A manual target of another kind does not block the automatic one.
void TargetCycle() {
    const u32 mask = MaskT();
    const u32 manual = AvGetManualTarget(), automatic = AvGetAutoTarget();
    if (manual && AvMatchesKind(manual, mask))
        AvTargetNext(mask);
    else if (automatic && AvMatchesKind(automatic, mask))
        AvSelectAgent(automatic);
    else
        AvTargetNearest(mask);
}

void SelectCalledTarget() {
    const PartyPlayer *newest = PartyCliGetStatePlayer(0);
    // The state word is used as the agent to select; 0 means there is nothing to select.
    if (newest && newest->state)
        SelectOnly(UI_MSG_GAME_SELECT, newest->state);
}

void SkillUse(u32 hotKey) {
    if (const u32 agent = CharCliAgentGetControlled())
        GmSkillUseHotKey(agent, hotKey);
}

// The pet whose owner is the agent (the pet record's second word), 0 for none.
u32 PetOf(u32 owner) {
    // Without this check owner 0 would match a pet record whose owner word is 0.
    if (!owner)
        return 0;
    unsigned cursor = 0;
    CharPet pet;
    while (CharCliPetEnum(&cursor, &pet))
        if (pet.value == owner)
            return pet.agentId;
    return 0;
}

void PetCommanderToggle(u32 pet) {
    // Passes the address of the parameter, so receivers can read the pet's agent id during the
    // broadcast but must not keep the pointer.
    if (pet)
        FrameBroadcastMsg(UI_MSG_GAME_VIEW_ACTION_QUERY, &pet, nullptr);
}

// The hero id of a commander slot, 0 for a free slot or one without a hero.
u32 CommanderHero(unsigned slot) {
    ASSERT(slot < DLG_AGENT_COMMANDERS);
    const GmHeroCommander *commander = GmHeroCommanderGetBySlot(slot);
    const u32 hero = commander ? GmHeroCommanderGetHeroId(commander) : 0;
    // HEROES is the value of a commander without a hero. It is mapped to 0 so that callers have
    // one test for nothing to command.
    return hero != HEROES ? hero : 0;
}

void HeroCommanderToggle(unsigned slot) {
    if (u32 hero = CommanderHero(slot))
        FrameBroadcastMsg(UI_MSG_HERO_COMMAND_C, &hero, nullptr);
}

void HeroPetCommanderToggle(unsigned slot) {
    const u32 hero = CommanderHero(slot);
    if (!hero)
        return;
    const CharCliHeroData *heroData = CharCliHeroDataGet(hero);
    // A hero that holds a commander slot must have data. Its agent may still be 0, in which case
    // PetOf returns 0 and nothing is toggled.
    ASSERT(heroData);
    PetCommanderToggle(PetOf(heroData->agent));
}

void ActionCancel(FrameId viewId) {
    CharCliRequest39();
    CharCliSendStopPoint();
    GmWalkStopCommand();
    // The cancel key's own code is passed on, and GmViewCompassCommand turns 175 into flag 8.
    GmViewCompassCommand(viewId, 175);
}

// The commander slot and hot key of a hero skill code.
void HeroSkill(unsigned slot, u32 code) {
    // The codes lie in two blocks of eight per slot: slots 0 to 2 start at 229, slots 3 to 6 at
    // 262. Code 240 belongs to slot 1, whose first code is 237, and gives hot key 3; code 271
    // belongs to slot 4, starting at 270, and gives hot key 1.
    const u32 first = slot < 3 ? 229 + 8 * slot : 262 + 8 * (slot - 3);
    GmViewHeroSkillUse(slot, code - first);
}

// Slots 0 to 2 and slots 3 to 6 have separate code blocks. With 220 and 294, code 221 gives slot 1
// and code 295 gives slot 4. The high block is tested first because its codes also lie above the
// low one.
unsigned CommanderSlotOf(u32 code, u32 firstLow, u32 firstHigh) {
    return code >= firstHigh ? 3 + (code - firstHigh) : code - firstLow;
}

// Carries out one action. The code is passed along because a shared action finds its slot, page or
// hot key from it, so the numbers subtracted below must follow any move of codes in kTable.
void Run(FrameId viewId, u8 action, u32 code, u32 modifiers, const GmViewInputCalls &calls) {
    // Shift turns around the next, previous and weapon cycling actions; actions that do not read
    // this ignore it.
    const bool reverse = (modifiers & FRAME_MOD_SHIFT) != 0;
    switch (action) {
    case INTERACT: GmViewGameSelect(CurrentTarget(), FALSE, 0); break;
    case INTERACT_FORCE: GmViewGameSelect(CurrentTarget(), TRUE, 0); break;
    // Codes 129 to 132 become weapon sets 0 to 3.
    case WEAPON_SET: SendChild(viewId, GM_VIEW_CHILD_WEAPON_BAR, kWeaponBarSet, Value(code - 129)); break;
    case WEAPON_CYCLE: SendChild(viewId, GM_VIEW_CHILD_WEAPON_BAR, kWeaponBarCycle, Value(reverse ? 0 : 1)); break;
    case CLOSE_DIALOGS: CloseDialogs(viewId); break;
    case CLEAR_TARGET:
        // The key works in two stages: the first press drops a manual target, and a press without
        // one closes the dialogs.
        if (AvGetManualTarget())
            AvClearTarget();
        else
            CloseDialogs(viewId);
        break;
    case CHAT_REPLY: ChatReply(viewId, modifiers); break;
    case CHAT_WHISPER_EDIT: ChatWhisperEdit(viewId); break;
    case CHAT_TOGGLE: ChatToggle(viewId); break;
    // Shows the opposite of the preference while the key is held. Since the preference is read and
    // not the flag, key repeats give the same result and do not flicker.
    case NAMEPLATES_OTHER: SetNameplates(GM_VIEW_FLAG_NAMEPLATES_OTHER, !PrefGetFlag(kPrefNameplatesOther)); break;
    case NAMEPLATES_TARGETS: SetNameplates(GM_VIEW_FLAG_NAMEPLATES_TARGETS, !PrefGetFlag(kPrefNameplatesTargets)); break;
    case NAMEPLATES_BOTH:
        // Turns both on whatever the preferences say; the release of code 304 takes back those
        // whose preference is off.
        GmViewSetFlag(GM_VIEW_FLAG_NAMEPLATES_OTHER | GM_VIEW_FLAG_NAMEPLATES_TARGETS, true);
        GmViewUpdateNameTagMask();
        break;
    // Stays set until the release of code 208. GmViewHeroSkillUse and click walking both look at
    // it.
    case SUPPRESS_ACTIONS: GmViewSetFlag(GM_VIEW_FLAG_ACTIONS_SUPPRESSED, true); break;
    case DIALOG_ATTRIBUTES: ToggleDialog(viewId, kDialogAttributes); break;
    case DIALOG_INVENTORY: ToggleDialog(viewId, kDialogInventory); break;
    case DIALOG_QUEST: ToggleDialog(viewId, kDialogQuest); break;
    case DIALOG_DECK_BUILDER: ToggleDialog(viewId, kDialogDeckBuilder); break;
    case DIALOG_MAP: ToggleDialog(viewId, kDialogMap); break;
    case DIALOG_AGGREGATE: ToggleDialog(viewId, kDialogAggregate); break;
    case DIALOG_FRIENDS: ToggleDialog(viewId, kDialogFriends); break;
    case DIALOG_GUILD: ToggleDialog(viewId, kDialogGuild); break;
    case DIALOG_SCORE_CHART: ToggleDialog(viewId, kDialogScoreChart); break;
    case DIALOG_HELP_GUIDE: ToggleDialog(viewId, kDialogHelpGuide); break;
    case DIALOG_PARTY_MINIONS: ToggleDialog(viewId, kDialogPartyMinions); break;
    case INVENTORY_BAG: InventoryBag(viewId, code - 178); break;
    case PARTY_WINDOW:
        if (Outpost())
            ToggleDialog(viewId, kDialogPartySearch);
        else
            GmStartMenuPartyWindowToggle(viewId);
        break;
    case OBSERVE:
        if (Observing())
            GmStartMenuLeaveObservingPrompt(viewId);
        else
            ToggleDialog(viewId, kDialogObserveSelect);
        break;
    case PVP_ITEMS:
        // Outside an outpost, or for another kind of character, the key is taken but does nothing.
        if (Outpost() && CharCliIsPvpCharacter())
            ToggleDialog(viewId, kDialogPvpItems);
        break;
    case TEMPLATE: Template(code); break;
    // Switched off again by the release of code 144, and the free look below by that of 176.
    case CAMERA_REVERSE: calls.camSetReverse(TRUE); break;
    case CAMERA_FREE_LOOK: calls.camSetFreeLook(TRUE); break;
    case ZOOM_IN: calls.camZoom(1); break;
    case ZOOM_OUT: calls.camZoom(-1); break;
    case LOOK_AT_TARGET: LookAtTarget(); break;
    case TARGET_NEAREST: AvTargetNearest(MaskT()); break;
    // With Shift, next and previous trade places, so either key alone can go both ways.
    case TARGET_NEXT: reverse ? AvTargetPrevious(MaskT()) : AvTargetNext(MaskT()); break;
    case TARGET_PREVIOUS: reverse ? AvTargetNext(MaskT()) : AvTargetPrevious(MaskT()); break;
    case TARGET_NEXT_ON_SCREEN: AvTargetNextOnScreen(MaskT()); break;
    case TARGET_PREV_ON_SCREEN: AvTargetPrevOnScreen(MaskT()); break;
    case TARGET_CYCLE: TargetCycle(); break;
    case TARGET_NEAREST_ALLY:
        AvTargetNearest(!Explorable() ? kAllyMaskOutside : Observing() ? kAllyMaskObserver : kAllyMaskPlayer);
        break;
    case TARGET_NEAREST_OBJECT: AvTargetNearest(kObjectMask); break;
    case TARGET_NEXT_OBJECT: reverse ? AvTargetPrevious(kObjectMask) : AvTargetNext(kObjectMask); break;
    case TARGET_PREV_OBJECT: reverse ? AvTargetNext(kObjectMask) : AvTargetPrevious(kObjectMask); break;
    // Selects agent 0, which leaves nothing selected; unlike CLEAR_TARGET it does not go on to
    // close dialogs.
    case CLEAR_SELECTION: AvSelectAgent(0); break;
    case SELECT_SELF: AvSelectAgent(AvGetControlledAgent()); break;
    case SELECT_CALLED_TARGET: SelectCalledTarget(); break;
    // Twelve slots from two blocks: codes 150 to 157 give 0 to 7, codes 198 to 201 give 8 to 11.
    case PARTY_SLOT: GmViewSelectPartySlot(code >= 198 ? 8 + (code - 198) : code - 150); break;
    // Shift is inverted here and passed straight for PARTY_PREVIOUS, so the argument is true for
    // going forward in both.
    case PARTY_NEXT: GmViewCyclePartySelection(!reverse); break;
    case PARTY_PREVIOUS: GmViewCyclePartySelection(reverse); break;
    // Codes 164 to 171 become hot keys 0 to 7.
    case SKILL_USE: SkillUse(code - 164); break;
    case HERO_SKILL_0:
    case HERO_SKILL_1:
    case HERO_SKILL_2:
    case HERO_SKILL_3:
    case HERO_SKILL_4:
    case HERO_SKILL_5:
    // The subtraction gives the commander slot, so the seven HERO_SKILL values must stay
    // consecutive in the enum.
    case HERO_SKILL_6: HeroSkill(action - HERO_SKILL_0, code); break;
    case HERO_COMMANDER: HeroCommanderToggle(CommanderSlotOf(code, 220, 294)); break;
    case PET_COMMANDER_OWN: PetCommanderToggle(PetOf(CharCliAgentGetControlled())); break;
    case PET_COMMANDER_HERO: HeroPetCommanderToggle(CommanderSlotOf(code, 224, 254)); break;
    case COMPASS_FLAG:
    case COMPASS_CANCEL: GmViewCompassCommand(viewId, code); break;
    case ACTION_CANCEL: ActionCancel(viewId); break;
    case DROP_BUNDLE: CharCliDropBundle(); break;
    case START_MENU: SendChild(viewId, GM_VIEW_CHILD_START_MENU_BAR, kStartMenuToggle); break;
    default: break;
    }
}

// ---- game masters ------------------------------------------------------------------------------------
void ToggleChild(FrameId viewId, u32 code, u32 styles, FrameProc proc, const char16_t *layout, u32 chrome) {
    // Destroys the child if it exists and creates it otherwise, so no open state is stored. A
    // chrome of 0 leaves out the UiCtlDlgProc class.
    if (const FrameId child = FrameGetChild(viewId, code)) {
        FrameDestroy(child);
        return;
    }
    // The developer dialogs come from the screen table, empty until the shell fills it.
    if (!proc) {
        LogMsg(LOG_TYPE_ERROR, "GmView: no window registered for child %u", code);
        return;
    }
    const FrameId child = FrameCreate(viewId, styles, code, proc, nullptr, layout);
    if (child && chrome)
        FrameAddClass(child, UiCtlDlgProc, chrome);
}

void CycleMissionStart(bool forward) {
    // Zero starts must return here, as the count is the divisor below.
    const u32 count = MapGetMissionStartCount(kMissionStartType);
    if (!count)
        return;
    GmViewState &state = GmViewGetState();
    // The stored position may come from a map with more starts, so it is brought into range first:
    // a stored 5 with 3 starts counts as 2.
    const u32 at = u32(state.missionStartCycle) % count;
    // Adding count - 1 steps back without going below zero in unsigned arithmetic: from 0 with 3
    // starts it gives 2.
    state.missionStartCycle = int(forward ? (at + 1) % count : (at + count - 1) % count);
    GmWalkMoveToMissionStart(unsigned(state.missionStartCycle));
}

// Each press shows the next kind; the press after the last switches the effect off.
void PreviewScreenEffect() {
    // Starts at 9 for none, so the first press wraps to kind 0; after kind 8 the value is 9 again
    // and the effect is ended.
    s_screenEffectKind = s_screenEffectKind >= kScreenEffectKinds ? 0 : s_screenEffectKind + 1;
    if (s_screenEffectKind < kScreenEffectKinds)
        GmViewScreenEffect(s_screenEffectKind, 1.0f);
    else
        GmViewScreenEffect(0, 0.0f);
}

// The prop under the mouse along the view's ray, named by its archive file id or else its path.
void PropRayCast() {
    const GmViewState &state = GmViewGetState();
    Coord3f start, direction, hit;
    u32 index = 0;
    if (!MapIsCreated() || !(state.flags & GM_VIEW_FLAG_MOUSE_VALID) ||
        !GmViewScreenRay(state.mousePos, &start, &direction)) {
        LogMsg(LOG_TYPE_DEBUG, "No prop intersection found");
        return;
    }
    // The map is searched along a segment, so the ray is cut off at kPropRayLength times the
    // direction; props beyond that are not found.
    const Coord3f end = {start.x + kPropRayLength * direction.x, start.y + kPropRayLength * direction.y,
                         start.z + kPropRayLength * direction.z};
    if (!MapFindPropOnSegment(&start, &end, &hit, &index)) {
        LogMsg(LOG_TYPE_DEBUG, "No prop intersection found");
        return;
    }
    const char16_t *path = MapGetPropFileName(index);
    // The id is extracted only from a path that exists. An id of 0 falls to the other branch,
    // which logs the path, or an empty text when there is none.
    if (const u32 fileId = path ? ExtractArchiveFileId(path, nullptr) : 0)
        LogMsg(LOG_TYPE_DEBUG, "Intersection with prop file 0x%x found", fileId);
    else
        LogMsg(LOG_TYPE_DEBUG, u"Intersection with prop file \"%s\" found", path ? path : u"");
}

void ToggleLodOverride() {
    s_lodOverride = !s_lodOverride;
    // Both detail settings follow the one flag, so they must be changed together for the next
    // press to undo them.
    ModelSetMaxLod(s_lodOverride);
    ModelSetHighDetail(s_lodOverride);
}

// Without a device there is no view to switch.
void ToggleGraphicsDebug() {
    if (GrDeviceGetDefaultId() == DDI_INVALID_ID)
        return;
    // Any mode other than the debug one is replaced by it, and leaving the debug mode goes to 0:
    // an earlier mode is not remembered.
    GrDeviceSetDebugMode(nullptr, GrDeviceGetDebugMode(nullptr) == kGraphicsDebugMode ? 0 : kGraphicsDebugMode);
}

void ToggleOccluders() {
    MapSetPref(MAP_PREF_DEBUG, !MapGetPref(MAP_PREF_DEBUG));
    MapToggleOccluderDisplay();
}

// The keys that work on the current map; without one they are taken and do nothing.
bool MapKey(u32 key) {
    // GmViewGmKey consults this before its switch, so a new key that needs a map must be listed
    // here as well as handled there.
    switch (key) {
    case 26: case 27: case 33: case 39: case 75: case 79: case 80: case 86: return true;
    default: return false;
    }
}

void EngageQuickToggle(FrameId viewId) {
    // A held key repeats: only the first press toggles.
    if (GmViewGetFlags() & GM_VIEW_FLAG_CONCISE_TOGGLE)
        return;
    LogMsg(LOG_TYPE_DEBUG, "Engaging quick-toggle of concise skill descriptions.");
    // The preference itself is inverted for as long as the key is held, and the flag records that
    // the release has an inversion to undo.
    PrefSetFlag(kPrefConciseSkills, !PrefGetFlag(kPrefConciseSkills));
    GmViewSetFlag(GM_VIEW_FLAG_CONCISE_TOGGLE, true);
    // The key is moved to the held registration; GmViewKeysOnKeyUp moves it back.
    FrameUnregisterKey(viewId, kGmQuickToggle, GM_VIEW_GM_KEY_FLAGS);
    FrameRegisterKey(viewId, kGmQuickToggle, kGmQuickToggleFlags);
}

void ToggleSkillEventLines(FrameId viewId) {
    // Turned on by registering the view for the skill messages and off by unregistering it, so
    // while it is off these messages cost the view nothing.
    const bool on = !(GmViewGetFlags() & GM_VIEW_FLAG_SKILL_EVENT_LINES);
    GmViewSetFlag(GM_VIEW_FLAG_SKILL_EVENT_LINES, on);
    for (u32 msgId : kSkillEventMsgs)
        on ? FrameRegisterMsg(viewId, msgId) : FrameUnregisterMsg(viewId, msgId);
}

void ToggleFreeCamera(FrameId viewId) {
    // The mode changes before the keys are renewed because GmViewRegisterKeys asks for it to
    // decide on the camera's own keys. All keys are dropped first, so none of the old set remains.
    GmCamSetMode(CAM_MODE_FREE, !GmCamGetMode(CAM_MODE_FREE));
    FrameUnregisterKeys(viewId);
    GmViewRegisterKeys(viewId);
}

void WalkToMouse() {
    const GmViewState &state = GmViewGetState();
    // Without a valid mouse position the stored one must not be used, and the key does nothing.
    if (state.flags & GM_VIEW_FLAG_MOUSE_VALID)
        GmWalkMoveToScreenPoint(state.mousePos);
}

}  // namespace

// ---- the table ---------------------------------------------------------------------------------------

const u8 *GmViewKeysGetTable(unsigned *count) {
    *count = GM_KEY_ACTION_CODES;
    // Points to the table itself, which lasts for the whole program. Entry i belongs to code 128 +
    // i.
    return kTable;
}

const char *GmViewKeysGetActionName(unsigned action) {
    // Gives null for a number past the last action, so callers must check before printing.
    return action < ACTIONS ? kActionNames[action] : nullptr;
}

// TRUE means that the code has an action, not that the action achieved something: a skill key
// without a controlled agent is still taken. FALSE lets KeyDown pass the press on.
BOOL GmViewKeysRunAction(FrameId viewId, const FrameMsgKey *event, const GmViewInputCalls *calls) {
    const u32 code = event->key;
    // Keeps the table index in range: a smaller code would wrap around in the unsigned subtraction
    // below.
    if (code < GM_KEY_ACTION_FIRST || code >= GM_KEY_ACTION_TERM)
        return FALSE;
    const u8 action = kTable[code - GM_KEY_ACTION_FIRST];
    if (action == NONE)
        return FALSE;
    Run(viewId, action, code, event->modifiers, *calls);
    return TRUE;
}

// Undoes what a held key switched on. TRUE is returned for the quick toggle alone, which ends the
// release there; in the other cases FALSE lets the camera and walking see the release too.
BOOL GmViewKeysOnKeyUp(FrameId viewId, u32 key, const GmViewInputCalls *calls) {
    // The flag shows that the press was really taken with Ctrl and Shift, so releasing the plain
    // key does not invert the preference. The modifiers are not asked for again, as they may have
    // been let go first.
    if (key == kGmQuickToggle && MissionCliIsGameMaster() && (GmViewGetFlags() & GM_VIEW_FLAG_CONCISE_TOGGLE)) {
        LogMsg(LOG_TYPE_DEBUG, "Disengaging quick-toggle of concise skill descriptions.");
        PrefSetFlag(kPrefConciseSkills, !PrefGetFlag(kPrefConciseSkills));
        GmViewSetFlag(GM_VIEW_FLAG_CONCISE_TOGGLE, false);
        FrameUnregisterKey(viewId, kGmQuickToggle, kGmQuickToggleFlags);
        FrameRegisterKey(viewId, kGmQuickToggle, GM_VIEW_GM_KEY_FLAGS);
        return TRUE;
    }
    // The nameplates return to the preferences, whatever they showed before the press.
    switch (key) {
    case 137: SetNameplates(GM_VIEW_FLAG_NAMEPLATES_OTHER, PrefGetFlag(kPrefNameplatesOther)); break;
    case 148: SetNameplates(GM_VIEW_FLAG_NAMEPLATES_TARGETS, PrefGetFlag(kPrefNameplatesTargets)); break;
    case 304:
        // Only flags whose preference is off are cleared. The press set both, so the others
        // already show what the preference wants.
        if (!PrefGetFlag(kPrefNameplatesOther))
            GmViewSetFlag(GM_VIEW_FLAG_NAMEPLATES_OTHER, false);
        if (!PrefGetFlag(kPrefNameplatesTargets))
            GmViewSetFlag(GM_VIEW_FLAG_NAMEPLATES_TARGETS, false);
        GmViewUpdateNameTagMask();
        break;
    case 144: calls->camSetReverse(FALSE); break;
    case 176: calls->camSetFreeLook(FALSE); break;
    case 208: GmViewSetFlag(GM_VIEW_FLAG_ACTIONS_SUPPRESSED, false); break;
    default: break;
    }
    return FALSE;
}

// ---- commands shared by several keys -------------------------------------------------------------------

void GmViewHeroSkillUse(unsigned slot, unsigned hotKey) {
    ASSERT(hotKey < CHAR_SKILL_HOTKEYS);
    const u32 hero = CommanderHero(slot);
    if (!hero)
        return;
    u32 agent = 0;
    unsigned cursor = 0;
    for (const CharCliHero *active; (active = CharCliHeroEnum(&cursor)) != nullptr;)
        if (active->hero == hero) {
            // The hero id must be found among the active heroes, since skills are used by agent. A
            // hero with a slot but no active entry leaves this at 0.
            agent = active->agent;
            break;
        }
    if (!agent)
        return;
    u32 skill = 0, copy = 0;
    CharCliSkillGetHotKey(agent, hotKey, &skill, &copy);
    // An empty hot key ends here, before an order or a use is sent for it.
    if (!skill)
        return;
    // Held suppression turns the press into a command for the hot key instead of a use. It is
    // tested before the map type, so it also works outside explorable maps.
    if (GmViewGetFlags() & GM_VIEW_FLAG_ACTIONS_SUPPRESSED) {
        CharCliCommandHotKey(agent, hotKey);
        return;
    }
    if (!Explorable())
        return;
    // Pressing the key of a skill already active cancels it; otherwise the skill is used on the
    // current target, which may be 0.
    if (CharCliSkillIsActive(agent, hotKey))
        SkillBarSendCancel(agent, hotKey);
    else
        SkillBarSendUse(agent, hotKey, CurrentTarget());
}

void GmViewSelectPartySlot(unsigned slot) {
    const PartyMember *member = PartyCliGetMember(0, slot);
    if (!member)
        return;
    // The member's kind tells what its id is, an agent or a player, and so which message carries
    // it. Other kinds are ignored.
    if (member->kind == PARTY_MEMBER_AGENT)
        SelectOnly(UI_MSG_GAME_SELECT, member->id);
    else if (member->kind == PARTY_MEMBER_PLAYER)
        SelectOnly(UI_MSG_GAME_SELECT_PLAYER, member->id);
}

namespace {

// A player member holds a player id that has to be translated into an agent; for the other kinds
// the id is used as the agent.
u32 MemberAgent(const PartyMember &member) {
    return member.kind == PARTY_MEMBER_PLAYER ? CharCliPlayerGetAgent(member.id) : member.id;
}

}  // namespace

// Finds the party member to start from, then walks the list with wrap-around to the first slot it
// can select.
void GmViewCyclePartySelection(BOOL forward) {
    // The member list holds every slot there is (heroes of players not in the party are left out).
    const u32 count = PartyCliGetMemberCount(0);
    if (!count)
        return;
    const u32 controlled = AvGetControlledAgent();
    // Also false when no agent is controlled. When false, the search starts from the controlled
    // agent instead of the target, and members are not required to pass AvValidate.
    const bool alive = controlled && !(AvGetFlags(controlled) & kAgentDead);
    const u32 from = alive ? CurrentTarget() : controlled;
    // The count itself stands for not found, and the stepping below handles it: with 4 members,
    // forward goes to 0 and backward to 3.
    u32 index = count;
    // A start of 0 skips the search, since it could otherwise match a member that has no agent.
    for (u32 i = 0; from && i < count; ++i) {
        const PartyMember *slot = PartyCliGetMember(0, i);
        ASSERT(slot);
        if (MemberAgent(*slot) == from) {
            index = i;
            break;
        }
    }
    // Bounded by the count, so the walk ends after one full round even if no member qualifies. The
    // starting member comes last.
    for (u32 visited = 0; visited < count; ++visited) {
        index = forward ? (index + 1 >= count ? 0 : index + 1) : (index == 0 ? count - 1 : index - 1);
        const PartyMember *slot = PartyCliGetMember(0, index);
        ASSERT(slot);
        const u32 agent = MemberAgent(*slot);
        // While alive, members whose agent does not validate are passed over and the walk goes on.
        if (alive && !AvValidate(agent))
            continue;
        if (slot->kind == PARTY_MEMBER_PLAYER)
            SelectOnly(UI_MSG_GAME_SELECT_PLAYER, slot->id);
        else if (agent)
            SelectOnly(UI_MSG_GAME_SELECT, agent);
        return;
    }
}

void GmViewCompassCommand(FrameId viewId, u32 code) {
    // The accepted codes must stay in step with the COMPASS entries of kTable and with the 175
    // that ActionCancel sends.
    ASSERT(code == 214 || (code >= 215 && code <= 217) || (code >= 258 && code <= 261) || code == 175 || code == 219);
    // Taken out before the flag is computed, because 219 belongs to neither block of flag codes.
    if (code == 219) {
        SendChild(viewId, GM_VIEW_CHILD_COMPASS, kCompassCancel, Value(0));
        return;
    }
    // Codes 214 to 217 give flags 0 to 3 and 258 to 261 give 4 to 7, so 258 - 254 is 4. Code 175
    // gives 8 and must be tested first: it is also below 217 and would wrap around when 214 is
    // subtracted.
    const u32 flag = code == 175 ? 8 : code <= 217 ? code - 214 : code - 254;
    SendChild(viewId, GM_VIEW_CHILD_COMPASS, kCompassSelectFlag, Value(flag));
}

// TRUE consumes the key; FALSE returns it to KeyDown, which then offers it to the camera, the menu
// and the other steps.
BOOL GmViewGmKey(FrameId viewId, u32 key, u32 modifiers) {
    if (modifiers != kGmModifiers)
        return FALSE;
    // The view's own caller asks first; a call from elsewhere still needs a game master.
    if (!MissionCliIsGameMaster())
        return FALSE;
    if (MapKey(key) && !MapIsCreated())
        return TRUE;
    switch (key) {
    case 26:
    // Key 27 goes forward and key 26 back.
    case 27: CycleMissionStart(key == 27); break;
    case 33: MapResetDebugGrid(); break;
    case 34: ToggleLodOverride(); break;
    case 35: ModelToggleDebugFlag(); break;
    case 36: ToggleChild(viewId, 16, 0x20, UiScreenTableGet()->dlgDevSoundProc, nullptr, 65); break;
    case 37:
        ToggleChild(viewId, 17, 0, UiScreenTableGet()->dlgDevTextProc, u"DevText", 0);
        // Runs after the toggle in both directions, whether the window was just created or
        // destroyed.
        FrameApplyForm(viewId, u"GmView-Dialog");
        break;
    case 38: PreviewScreenEffect(); break;
    case 39: MapCyclePropsVisMode(); break;
    case 40: ToggleGraphicsDebug(); break;
    case 41: CommCliSendChat(u"/.write", 0); break;
    case 42: PropRayCast(); break;
    case 65: AvLogSaved(); break;
    case kGmQuickToggle: EngageQuickToggle(viewId); break;
    // Taken without an effect, so the later steps do not see it.
    case 69: break;
    case 70: ToggleFreeCamera(viewId); break;
    case 75: MapToggleTerrainDebug(); break;
    case 76: ToggleSkillEventLines(viewId); break;
    case 79: MapBuildPathTexture(); break;
    case 80: MapTogglePathDisplay(kPathDisplayColor); break;
    case 83: AgentResyncAll(); break;
    case 84: WalkToMouse(); break;
    case 86: ToggleOccluders(); break;
    case 90: CommCliSendChat(u"/.hotkey 1 4", 0); break;
    default: return FALSE;
    }
    return TRUE;
}

// Builds the line as name, verb and skill name. Messages other than the five known ones, and those
// without data, add nothing to the log.
void GmViewChatLogSkillEvent(u32 msgId, const void *data) {
    const char16_t *verb;
    switch (msgId) {
    case UI_MSG_SKILL_CANCELED: verb = u" canceled "; break;
    case UI_MSG_SKILL_EXECUTED: verb = u" executed "; break;
    case UI_MSG_SKILL_USED: verb = u" used "; break;
    case UI_MSG_SKILL_INTERRUPTED: verb = u" was interrupted while using "; break;
    case UI_MSG_SKILL_WARMUP: verb = u" is warming up "; break;
    default: return;
    }
    if (!data)
        return;
    const u32 *words = static_cast<const u32 *>(data);
    // The data is read as words, with the agent first and the skill second; all five messages must
    // begin that way.
    const u32 agent = words[0], skill = words[1];
    // Validation comes first, so the kind and name are asked only of an agent that exists. For the
    // rest a fixed text takes the place of the name.
    const char16_t *name = AvValidate(agent) && AvGetKind(agent) == AV_KIND_CHAR ? CharCliAgentGetName(agent) : nullptr;
    const char16_t *line = TextConcat(name ? name : TextEncodeId(3), 8, TEXT_PARAM_LITERAL_1, verb, 0);
    // A skill id from outside the table names no skill.
    if (skill < SKILLS)
        line = TextConcatId(line, ConstSkillGet(skill)->nameText);
    CharChatLine chat = {5, line};
    FrameBroadcastMsg(UI_MSG_CHAT_LOG_ADD, &chat, nullptr);
}
