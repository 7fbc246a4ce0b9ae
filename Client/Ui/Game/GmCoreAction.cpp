// Core actions on a target: the world actions that fit an agent, the default one, the menu's order
// and texts, the character-client request of each, and the target's action menu control.
#include "Client/Ui/Game/GmCoreAction.h"

#include <cstdint>
#include <iterator>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlMenu.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Game/GmWalk.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr u32 kAgentFlagDead = 0x10;
// An equipped weapon with this flag makes attacking the default on hostile characters.
constexpr u32 kItemFlagAttacks = 0x2000000;
constexpr u32 kEquipSlotWeapon = 0;

// The call-out kinds of game message 34.
constexpr u32 kCallOutDead = 0, kCallOutAlive = 10, kCallOutGoTo = 3;

constexpr u32 kTextPlaceholder = 38889;
constexpr u32 kTextCallOut = 38888;
constexpr u32 kTextGoToPlace = 38891;   // a non-character or a dead character

// The menu shows world actions in this order after the default one.
constexpr u32 kDisplayOrder[WORLD_ACTIONS] = {WORLD_ACTION_ATTACK, WORLD_ACTION_PICK_UP, WORLD_ACTION_USE,
                                             WORLD_ACTION_GO_TO, WORLD_ACTION_TALK, WORLD_ACTION_TRADE};
// Indexed by world action, so it follows the enum's order and not kDisplayOrder: WORLD_ACTION_TALK
// is 2 and takes 38892.
constexpr u32 kWorldActionText[WORLD_ACTIONS] = {38887, 38890, 38892, 38893, 38894, 38895};

void (*s_walkForTest)(const AgentPoint *point);

// A set of world actions is a u32 with bit n standing for action n; go to, action 1, is the value
// 2.
u32 Bit(u32 worldAction) {
    return 1u << worldAction;
}

bool IsChar(u32 agentId) {
    return AvGetKind(agentId) == AV_KIND_CHAR;
}

bool IsDeadChar(u32 agentId) {
    return IsChar(agentId) && (AvGetFlags(agentId) & kAgentFlagDead);
}

bool Outpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

// The player's weapon attacks, and no bundle fills its hands.
bool WeaponReady() {
    const u32 item = ItemCliGetEquipped(ItemCliGetPlayerInventoryId(), kEquipSlotWeapon, nullptr);
    const ItemCliData *data = item ? ItemCliGetData(item) : nullptr;
    return data && (data->flags & kItemFlagAttacks) && !CharCliAgentGetBundle(AvGetControlledAgent());
}

// Allies and teams are talked to in outposts only when the view marks them.
bool TalksInOutpost(u32 agentId) {
    return Outpost() && AvHasPlayerFlag(agentId);
}

// The world actions that fit the agent, as bits.
u32 WorldActionSet(u32 agentId) {
    // Go to fits every agent, so the set is never empty. The switch adds what the agent's kind and
    // allegiance allow, and the cases must stay in step with GmCoreDefaultWorldAction, whose
    // answer the menu drops when its bit is missing here.
    u32 set = Bit(WORLD_ACTION_GO_TO);
    switch (AvGetKind(agentId)) {
    case AV_KIND_CHAR:
        // This break leaves the outer switch: a dead character gets neither attack nor talk, but
        // the trade test at the end still runs for it.
        if (AvGetFlags(agentId) & kAgentFlagDead)
            break;
        switch (AvGetAllegiance(agentId)) {
        case 2:
        case 3:
            // Without a ready weapon a hostile character keeps only go to, which is then its
            // default as well.
            if (WeaponReady())
                set |= Bit(WORLD_ACTION_ATTACK);
            break;
        case 6:
            set |= Bit(WORLD_ACTION_TALK);
            break;
        case 1:
        case 4:
        case 5:
            if (TalksInOutpost(agentId))
                set |= Bit(WORLD_ACTION_TALK);
            break;
        default:
            break;
        }
        break;
    case AV_KIND_GADGET:
        set |= Bit(WORLD_ACTION_USE);
        break;
    case AV_KIND_ITEM:
        set |= Bit(WORLD_ACTION_PICK_UP);
        break;
    default:
        break;
    }
    // Trade depends on the agent having a player id, not on its kind, and allegiance 3 rules it
    // out.
    if (AvGetPlayerId(agentId) && AvGetAllegiance(agentId) != 3)
        set |= Bit(WORLD_ACTION_TRADE);
    return set;
}

void Walk(const AgentPoint *point) {
    if (s_walkForTest)
        s_walkForTest(point);
    else
        GmWalkMoveToWorldPoint(point);
}

// A living character is approached through a character-client request; anything else, a corpse
// included, is walked to by its position. The call-out is sent either way, even when there was no
// simulated agent to walk to.
void GoTo(u32 agentId, BOOL callOut) {
    if (!IsChar(agentId) || IsDeadChar(agentId)) {
        // Character data without a simulated agent has no place to walk to.
        if (AgentIsValid(agentId)) {
            AgentPoint point;
            Walk(AgentGetPoint(&point, agentId));
        }
    } else {
        CharCliWorldAction1(agentId);
    }
    if (callOut)
        CharCliAgentNotice(kCallOutGoTo, agentId);
}

// ---- the control ---------------------------------------------------------------------------------

void FillMenu(FrameId menu, u32 agentId) {
    // Each entry carries its core action code, which comes back as the notify data when the player
    // selects it.
    TArray<u32> codes;
    GmCoreActionList(agentId, &codes);
    for (u32 code : codes) {
        const UiCtlDropMenuEntry entry = {code, nullptr, nullptr, nullptr, TextEncodeId(GmCoreActionGetTextId(code, agentId))};
        FrameSendMsg(menu, UI_CTL_DROPMENU_MSG_ADD_ENTRY, const_cast<UiCtlDropMenuEntry *>(&entry), nullptr);
    }
    // An empty list still gives the menu one line, disabled so that it cannot be chosen.
    // CORE_ACTION_PLACEHOLDER equals CORE_ACTIONS, which GmCoreActionExecute would assert on.
    if (!codes.Count()) {
        const UiCtlDropMenuEntry entry = {CORE_ACTION_PLACEHOLDER, nullptr, nullptr, nullptr, TextEncodeId(kTextPlaceholder)};
        FrameSendMsg(menu, UI_CTL_DROPMENU_MSG_ADD_DISABLED_ENTRY, const_cast<UiCtlDropMenuEntry *>(&entry), nullptr);
    }
    codes.Free();
}

// The action menu of one target. Control messages replace the target, the drop menu child asks for
// its entries with a fill notification, and a select notification runs the chosen code on the
// target held at that moment.
class CoreActionCtl : public UiCtlHandler {
public:
    // Claims the four messages 70 to 73 and returns false for any other, leaving it unanswered
    // here.
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer) {
        (void)result;
        if (hdr->msgId < GM_CORE_ACTION_MSG_SET_AGENT || hdr->msgId > GM_CORE_ACTION_MSG_SET_VALUE2)
            return false;
        UiCtlInstancePtr<CoreActionCtl>(hdr)->SetTarget(hdr->msgId, msgData);
        *answer = 1;
        return true;
    }

    void OnCreate(void *) override {
        // The target starts zeroed, so the control's own frame id has to be filled in, here and
        // again after each clearing in SetTarget.
        m_target.frameId = m_frameId;
        static const UiCtlDropMenuCreate kMenu = {UiCtlMenuBtnProc, nullptr};
        FrameCreate(m_frameId, FRAME_STYLE_FILL_PARENT, GM_CORE_ACTION_CHILD_MENU, UiCtlDropMenuProc,
                    const_cast<UiCtlDropMenuCreate *>(&kMenu), nullptr);
    }

    void OnNotify(void *data) override {
        const auto *notify = static_cast<const FrameMsgNotify *>(data);
        if (!notify || notify->controlId != GM_CORE_ACTION_CHILD_MENU)
            return;
        if (notify->notifyId == UI_CTL_DROPMENU_NOTIFY_FILL)
            FillMenu(notify->frameId, m_target.agentId);
        else if (notify->notifyId == UI_CTL_DROPMENU_NOTIFY_SELECT)
            GmCoreActionExecute(&m_target, u32(uintptr_t(notify->notifyData)));
    }

private:
    void SetTarget(u32 msgId, const void *data) {
        // The target is cleared before the new data is checked, so this copy is what a refused
        // name restores.
        const GmCoreActionTarget previous = m_target;
        m_target = {};
        m_target.frameId = m_frameId;
        switch (msgId) {
        case GM_CORE_ACTION_MSG_SET_AGENT: {
            // The id travels in the pointer value itself; data is not an address here and must not
            // be read through.
            const u32 agentId = u32(uintptr_t(data));
            ASSERT(AvValidate(agentId));
            m_target.agentId = agentId;
            break;
        }
        case GM_CORE_ACTION_MSG_SET_NAME: {
            const auto *name = static_cast<const char16_t *>(data);
            ASSERT(name);
            // A decoded name comes from the server: one that does not fit keeps the last target.
            if (StrLen(name) >= unsigned(std::size(m_target.decodedName))) {
                LogMsg(LOG_TYPE_ERROR, "GmCoreAction: a target name of %u characters refused", StrLen(name));
                m_target = previous;
                // Returning here also skips the refill, since the target and so the menu's entries
                // have not changed.
                return;
            }
            StrCopy(m_target.decodedName, name, unsigned(std::size(m_target.decodedName)));
            break;
        }
        case GM_CORE_ACTION_MSG_SET_VALUE1:
            m_target.value1 = u32(uintptr_t(data));
            break;
        default:
            m_target.value2 = u32(uintptr_t(data));
            break;
        }
        // The entries were built for the previous target, so the menu is told to ask for them
        // again.
        if (const FrameId menu = FrameGetChild(m_frameId, GM_CORE_ACTION_CHILD_MENU))
            FrameSendMsg(menu, UI_CTL_DROPMENU_MSG_REFILL, nullptr, nullptr);
    }

    GmCoreActionTarget m_target = {};
};

}  // namespace

// Picks by kind first, then for characters by death and allegiance. Gadgets and items have one
// fixed answer. An allegiance outside 1 to 6 gives WORLD_ACTIONS, although go to is still in that
// agent's set and will be listed.
u32 GmCoreDefaultWorldAction(u32 agentId) {
    ASSERT(AvValidate(agentId));
    switch (AvGetKind(agentId)) {
    case AV_KIND_CHAR:
        break;
    case AV_KIND_GADGET:
        return WORLD_ACTION_USE;
    case AV_KIND_ITEM:
        return WORLD_ACTION_PICK_UP;
    default:
        return WORLD_ACTIONS;
    }
    // Tested before the allegiance, so a dead enemy is walked to rather than attacked.
    if (AvGetFlags(agentId) & kAgentFlagDead)
        return WORLD_ACTION_GO_TO;
    switch (AvGetAllegiance(agentId)) {
    case 2:
    case 3:
        return WeaponReady() ? WORLD_ACTION_ATTACK : WORLD_ACTION_GO_TO;
    case 6:
        return WORLD_ACTION_TALK;
    case 1:
    case 4:
    case 5:
        return TalksInOutpost(agentId) ? WORLD_ACTION_TALK : WORLD_ACTION_GO_TO;
    default:
        return WORLD_ACTIONS;
    }
}

// Builds the set of fitting actions, takes the default out of it, then adds the rest in display
// order. For a living agent of allegiance 3 with the player's weapon ready the set is attack and
// go to, bits 1 | 2 = 3; the default is attack, so the list becomes 24, 25 and the call-out 3.
void GmCoreActionList(u32 targetId, TArray<u32> *out) {
    ASSERT(out);
    out->SetCount(0);
    // The list is already emptied at this point, so an agent that is gone, or an observed match,
    // yields no codes and the menu shows its placeholder.
    if (!AvValidate(targetId) || MissionCliIsObserver())
        return;
    const u32 controlled = AvGetControlledAgent();
    // The player's own agent, or any target while the controlled agent is dead, can only be called
    // out.
    if (targetId == controlled || (controlled && (AvGetFlags(controlled) & kAgentFlagDead))) {
        out->Add(CORE_ACTION_CALL_OUT);
        return;
    }
    u32 set = WorldActionSet(targetId);
    const u32 first = GmCoreDefaultWorldAction(targetId);
    if (first < WORLD_ACTIONS && (set & Bit(first))) {
        out->Add(CORE_ACTION_WORLD_FIRST + first);
        // Taken out so that the loop below does not list the default a second time.
        set &= ~Bit(first);
    }
    for (u32 w : kDisplayOrder)
        if (set & Bit(w))
            out->Add(CORE_ACTION_WORLD_FIRST + w);
    out->Add(CORE_ACTION_CALL_OUT);
}

void GmCoreActionRun(u32 worldAction, u32 agentId, BOOL fromSingleClick) {
    ASSERT(worldAction < WORLD_ACTIONS);
    ASSERT(AvValidate(agentId));
    // The held key counts only for menu choices and other calls that are not single clicks.
    const BOOL callOut = !fromSingleClick && GmKeyActionIsDown();
    switch (worldAction) {
    case WORLD_ACTION_ATTACK:
        // An agent that is so far only the automatic target is selected before the attack request
        // goes out.
        if (agentId == AvGetAutoTarget())
            AvSelectAgent(agentId);
        CharCliWorldAction0(agentId, callOut);
        break;
    case WORLD_ACTION_GO_TO:
        GoTo(agentId, callOut);
        break;
    case WORLD_ACTION_TALK:
        CharCliWorldAction2(agentId, callOut);
        break;
    case WORLD_ACTION_PICK_UP:
        CharCliWorldAction3(agentId, callOut);
        break;
    case WORLD_ACTION_TRADE: {
        // Trade makes no character-client request and ignores the call-out: it is broadcast to the
        // UI. The message points at this local, which is gone once the function returns, so a
        // receiver must copy the id instead of keeping the pointer.
        u32 target = agentId;
        FrameBroadcastMsg(UI_MSG_CORE_ACTION, &target, nullptr);
        break;
    }
    // With the assert above, only WORLD_ACTION_USE can arrive here.
    default:
        CharCliWorldAction5(agentId, callOut);
        break;
    }
}

// Only a dead character gets the dead kind; gadgets and items are called out with the same kind as
// living characters.
void GmCoreActionCallOut(u32 agentId) {
    CharCliAgentNotice(IsDeadChar(agentId) ? kCallOutDead : kCallOutAlive, agentId);
}

// Runs a code chosen in the menu. Besides the call-out only the world codes 24 to 29 are accepted,
// and subtracting 24 gives the world action: 27 becomes 3, pick up. Other codes below CORE_ACTIONS
// pass the assert but end in the fatal error.
void GmCoreActionExecute(const GmCoreActionTarget *target, u32 code) {
    ASSERT(target && "ptr");
    const u32 action = code;
    ASSERT(action < CORE_ACTIONS);
    if (action == CORE_ACTION_CALL_OUT) {
        GmCoreActionCallOut(target->agentId);
        return;
    }
    if (action < CORE_ACTION_WORLD_FIRST || action >= CORE_ACTION_WORLD_TERM)
        FATAL("No valid case for switch variable 'action'");
    // The agent may have gone while the menu was open: the choice is void then.
    if (!AvValidate(target->agentId)) {
        LogMsg(LOG_TYPE_DEBUG, "GmCoreAction: agent %u gone before its action ran", target->agentId);
        return;
    }
    // A menu choice is not a single click, so holding the call-out key adds the call-out.
    GmCoreActionRun(action - CORE_ACTION_WORLD_FIRST, target->agentId, FALSE);
}

u32 GmCoreActionGetTextId(u32 code, u32 agentId) {
    if (code == CORE_ACTION_CALL_OUT)
        return kTextCallOut;
    if (code < CORE_ACTION_WORLD_FIRST || code >= CORE_ACTION_WORLD_TERM)
        return kTextPlaceholder;
    const u32 w = code - CORE_ACTION_WORLD_FIRST;
    // Matches the split in GoTo: targets that are walked to by position get the place text, living
    // characters the ordinary one.
    if (w == WORLD_ACTION_GO_TO && (!IsChar(agentId) || IsDeadChar(agentId)))
        return kTextGoToPlace;
    return kWorldActionText[w];
}

int GmCoreActionProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CoreActionCtl>::Proc(hdr, msgData, result);
}

void GmCoreActionSetWalkForTest(void (*walk)(const AgentPoint *point)) {
    s_walkForTest = walk;
}
