// The posse roster: its dolls, empty slots, shared selection and layout.
#include "Client/Ui/Game/GmPosseRoster.h"

#include <algorithm>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Party/PartyCli.h"
#include "Client/Ui/Game/GmDoll.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"

namespace {

constexpr u32 kDollStyles = 0x7300, kEmptyStyles = 0x3300;
// A slot is at most 45 wide and half as high again as wide, so at most 67.5 high.
constexpr float kSlotMax = 45, kSlotAspect = 1.5f;
constexpr u32 kPlaceLeftToRight = 148;

// The agent selected in all rosters together. The first roster sets it, Select changes it and
// tells the others, and it returns to 0 when the last roster goes.
u32 s_sharedSelection;
unsigned s_instanceCount;

// Each roster keeps its own copy of the selection; comparing it with the wanted agent tells Select
// whether this roster still has to change.
struct Roster {
    FrameId frameId;
    u32 selectedAgentId;
};

Roster *RosterOf(const FrameMsgHdr *hdr) {
    auto *self = static_cast<Roster *>(*hdr->param);
    ASSERT(self);
    return self;
}

// Packs the number into the pointer argument itself. Nothing is pointed to, so the receiver must
// convert it back and not dereference it.
void *Word(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

u32 OwnAgent() {
    return CharCliPlayerGetAgent(MissionCliGetPlayerId());
}

// A doll's child code is CHILD_DOLL_AGENT_FIRST plus its agent id. Agent 0 and ids too large for
// the code range give 0, so the lookup cannot land on a child of another kind.
FrameId Doll(const Roster *self, u32 agent) {
    return agent && agent < CHILD_DOLL_AGENT_TERM - CHILD_DOLL_AGENT_FIRST
               ? FrameGetChild(self->frameId, CHILD_DOLL_AGENT_FIRST + agent)
               : 0;
}

void SendBackground(FrameId doll, u32 color, u32 flag) {
    u32 record[2] = {color, flag};
    FrameSendMsg(doll, AGENT_DOLL_MSG_BACKGROUND, record, nullptr);
}

// The dolls' codes, in sibling order.
std::vector<u32> DollCodes(FrameId id) {
    // Collects codes first so that Rebuild can destroy dolls without walking the sibling chain it
    // is changing.
    std::vector<u32> codes;
    for (FrameId child = FrameGetRelative(id, FRAME_REL_FIRST_SIBLING, 0); child;
         child = FrameGetRelative(id, FRAME_REL_NEXT_SIBLING, child)) {
        const u32 code = FrameGetChildId(child);
        if (code >= CHILD_DOLL_AGENT_FIRST && code < CHILD_DOLL_AGENT_TERM)
            codes.push_back(code);
    }
    return codes;
}

void AddDoll(const Roster *self, u32 agent) {
    // An id beyond the range would give a code that Doll and DollCodes do not recognise, so it is
    // logged and gets no doll.
    if (!agent || agent >= CHILD_DOLL_AGENT_TERM - CHILD_DOLL_AGENT_FIRST) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmPosseRoster: agent %u cannot have a doll", agent);
        return;
    }
    const u32 code = CHILD_DOLL_AGENT_FIRST + agent;
    // A hero the party client announces twice keeps its one doll.
    if (FrameGetChild(self->frameId, code))
        return;
    const FrameId doll = FrameCreate(self->frameId, kDollStyles, code, GmAgentDollProc, nullptr, nullptr);
    if (!doll)
        return;
    FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, Word(agent), nullptr);
    u32 view[3] = {0, 0, 14};
    FrameSendMsg(doll, AGENT_DOLL_MSG_VIEW, view, nullptr);
    u32 preset[2] = {3, 1};
    FrameSendMsg(doll, AGENT_DOLL_MSG_PRESET, preset, nullptr);
    SendBackground(doll, POSSE_ROSTER_COLOR_NORMAL, 1);
    // A doll made for the agent already selected must get its selected look here, because Select
    // returns early when the agent does not change.
    if (agent == self->selectedAgentId) {
        SendBackground(doll, POSSE_ROSTER_COLOR_SELECTED, 0);
        FrameSendMsg(doll, AGENT_DOLL_MSG_SELECTED, Word(1), nullptr);
    }
}

// Fills the places the dolls leave free with empty ones and destroys the surplus. With 8 slots and
// 3 dolls, for instance, slots 0 to 4 exist and 5 to 7 go. A slot that cannot be created does not
// use up the count, so the next number is tried instead.
void Refill(const Roster *self) {
    const FrameId id = self->frameId;
    const unsigned dolls = unsigned(DollCodes(id).size());
    // Compared before subtracting, as the unsigned difference would wrap with more dolls than
    // slots.
    unsigned empty = dolls >= POSSE_ROSTER_SLOTS ? 0 : POSSE_ROSTER_SLOTS - dolls;
    for (u32 slot = 0; slot < POSSE_ROSTER_SLOTS; ++slot) {
        FrameId child = FrameGetChild(id, slot);
        if (!empty) {
            if (child)
                FrameDestroy(child);
            continue;
        }
        if (!child) {
            child = FrameCreate(id, kEmptyStyles, slot, GmAgentDollProc, nullptr, nullptr);
            if (!child)
                continue;
            u32 view[3] = {0, 0, 14};
            FrameSendMsg(child, AGENT_DOLL_MSG_VIEW, view, nullptr);
            SendBackground(child, POSSE_ROSTER_COLOR_EMPTY, 1);
        }
        // Layout places the children in sibling order, so the order set here decides where the
        // empty slots stand.
        FrameSetSiblingOrder(child, 1, 0);
        --empty;
    }
    FrameInvalidateLayout(id);
}

void Select(Roster *self, u32 agent) {
    // This early return also ends the round of updates: a roster that already shows the agent
    // neither notifies nor broadcasts again.
    if (agent == self->selectedAgentId)
        return;
    const u32 old = self->selectedAgentId;
    // Stored before any message goes out, so a listener that asks for the selection meanwhile gets
    // the new agent.
    self->selectedAgentId = agent;
    // A first selection, coming from 0, sends no notification. The old agent's doll may already be
    // gone, as during Rebuild, and then has no look to reset.
    if (old) {
        FrameNotify(self->frameId, POSSE_ROSTER_NOTIFY_SELECTED, Word(agent), nullptr);
        if (const FrameId doll = Doll(self, old)) {
            SendBackground(doll, POSSE_ROSTER_COLOR_NORMAL, 0);
            FrameSendMsg(doll, AGENT_DOLL_MSG_SELECTED, Word(0), nullptr);
        }
    }
    if (const FrameId doll = Doll(self, agent)) {
        SendBackground(doll, POSSE_ROSTER_COLOR_SELECTED, 0);
        FrameSendMsg(doll, AGENT_DOLL_MSG_SELECTED, Word(1), nullptr);
    }
    if (agent != s_sharedSelection) {
        // Written before the broadcast because the other rosters read this variable, not the
        // message data. Their own Select then finds it equal and does not broadcast again.
        s_sharedSelection = agent;
        u32 value = agent;
        FrameBroadcastMsg(UI_MSG_POSSE_ROSTER_UPDATE, &value, nullptr);
    }
}

// Makes the dolls anew: the own character first, then those heroes of party 0 that belong to the
// own player. Heroes of other players are passed over.
void Rebuild(Roster *self) {
    const FrameId id = self->frameId;
    for (u32 code : DollCodes(id))
        if (const FrameId doll = FrameGetChild(id, code))
            FrameDestroy(doll);
    const u32 own = OwnAgent();
    if (own)
        AddDoll(self, own);
    const u32 player = MissionCliGetPlayerId();
    const u32 heroes = PartyCliGetHeroCount(0);
    for (u32 i = 0; i < heroes; ++i) {
        const PartyHero *hero = PartyCliGetHero(0, i);
        // The party client answers for every index below its count.
        ASSERT(hero && "partyHero");
        if (hero->ownerPlayerId == player)
            AddDoll(self, hero->agentId);
    }
    // A selected agent that got no doll gives way to the own character. While the own agent is
    // unknown the selection stays as it is until a later rebuild.
    if (!Doll(self, self->selectedAgentId) && own)
        Select(self, own);
    Refill(self);
}

void OnHeroAdded(Roster *self, const WorldPartyHeroAdded *msg) {
    if (!msg || msg->party != 0 || !msg->entry || msg->entry->ownerPlayerId != MissionCliGetPlayerId())
        return;
    AddDoll(self, msg->entry->agentId);
    Refill(self);
}

void OnHeroRemoved(Roster *self, const WorldPartyHeroRemoved *msg) {
    if (!msg || msg->party != 0 || msg->value != MissionCliGetPlayerId())
        return;
    const FrameId doll = Doll(self, msg->agent);
    // The party client's removal of a hero we never showed changes nothing here.
    if (!doll) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmPosseRoster: removed hero agent %u has no doll",
                        msg->agent);
        return;
    }
    // The selection moves to the own character while the leaving doll still exists, so Select can
    // work on both dolls before one is destroyed.
    if (msg->agent == self->selectedAgentId)
        Select(self, OwnAgent());
    FrameDestroy(doll);
    Refill(self);
}

// Counts dolls and empty slots alike but not children on their way out. Layout and the measure
// case both use it, so the measured height fits the slots that are then placed.
unsigned SlotCount(FrameId id) {
    unsigned count = 0;
    for (FrameId child = FrameGetRelative(id, FRAME_REL_FIRST_SIBLING, 0); child;
         child = FrameGetRelative(id, FRAME_REL_NEXT_SIBLING, child)) {
        const u32 code = FrameGetChildId(child);
        if (FrameIsDestroying(child))
            continue;
        if (code < POSSE_ROSTER_SLOTS || (code >= CHILD_DOLL_AGENT_FIRST && code < CHILD_DOLL_AGENT_TERM))
            ++count;
    }
    return count;
}

void Layout(FrameId id, const Coord2f &client) {
    const unsigned count = SlotCount(id);
    const float side = GmPosseRosterSlotWidth(client.x, count);
    Rect2f margins = {0, 0, client.x, client.y};
    for (FrameId child = FrameGetRelative(id, FRAME_REL_FIRST_SIBLING, 0); child;
         child = FrameGetRelative(id, FRAME_REL_NEXT_SIBLING, child)) {
        const u32 code = FrameGetChildId(child);
        // The same test as in SlotCount. Were the two to differ, the width would be shared among
        // another number of children than are placed.
        if (FrameIsDestroying(child) ||
            !(code < POSSE_ROSTER_SLOTS || (code >= CHILD_DOLL_AGENT_FIRST && code < CHILD_DOLL_AGENT_TERM)))
            continue;
        FrameMarginsParams params = {};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT;
        params.width = side;
        params.height = side * kSlotAspect;
        FrameMarginsPlace(child, kPlaceLeftToRight, &margins, &params);
    }
}

void OnCreate(const FrameMsgHdr *hdr) {
    ASSERT(!*hdr->param && "!*hdr.param");
    // The own agent comes from the server; a roster made before it is bound starts empty-handed
    // and selects the own character at its first rebuild.
    if (s_instanceCount++ == 0) {
        s_sharedSelection = OwnAgent();
        if (!s_sharedSelection)
            LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmPosseRoster: made before the player's agent is known");
    }
    auto *self = new Roster{hdr->frameId, s_sharedSelection};
    *hdr->param = self;
    // The param is set by now, since RosterOf asserts it for messages that arrive during the
    // rebuild. Registration follows, so this roster is not yet registered for the update its own
    // Rebuild may broadcast.
    Rebuild(self);
    for (u32 msg : {u32(UI_MSG_PARTY_JOINED), u32(UI_MSG_PARTY_HERO_ADDED), u32(UI_MSG_PARTY_HERO_REMOVED),
                    UI_MSG_POSSE_ROSTER_UPDATE})
        FrameRegisterMsg(hdr->frameId, msg);
}

}  // namespace

// Shares the width evenly up to the cap: 300 over 8 slots gives 37.5, while 400 over 8 would give
// 50 and is held to 45. No slots, or a negative width, give 0.
float GmPosseRosterSlotWidth(float width, unsigned count) {
    if (!count)
        return 0;
    return std::max(0.0f, std::min(kSlotMax, width / float(count)));
}

// 0 while no roster exists, or while the own agent was unknown and nothing has been selected
// since.
u32 GmPosseRosterGetSharedSelection() {
    return s_sharedSelection;
}

int GmPosseRosterProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        OnCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        delete RosterOf(hdr);
        *hdr->param = nullptr;
        ASSERT(s_instanceCount);
        if (--s_instanceCount == 0)
            s_sharedSelection = 0;
        break;
    case POSSE_ROSTER_MSG_GET_SELECTED:
        ASSERT(result && "selectedAgentId");
        *static_cast<u32 *>(result) = RosterOf(hdr)->selectedAgentId;
        return 1;
    case POSSE_ROSTER_MSG_SELECT:
        Select(RosterOf(hdr), u32(reinterpret_cast<uintptr_t>(msgData)));
        return 1;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // Notifications from the empty slots and other children fall outside the doll codes and go
        // on to FrameDefProc.
        if (!notify || notify->controlId < CHILD_DOLL_AGENT_FIRST || notify->controlId >= CHILD_DOLL_AGENT_TERM)
            break;
        const u32 agent = notify->controlId - CHILD_DOLL_AGENT_FIRST;
        const uintptr_t param = reinterpret_cast<uintptr_t>(notify->notifyData);
        // Only a click with data 0 selects. Other doll notifications are still consumed, and a
        // hover is sent back to the doll with its data unchanged.
        if (notify->notifyId == AGENT_DOLL_NOTIFY_CLICK && param == 0)
            Select(RosterOf(hdr), agent);
        else if (notify->notifyId == AGENT_DOLL_NOTIFY_HOVER)
            FrameSendMsg(notify->frameId, AGENT_DOLL_MSG_HOVER, notify->notifyData, nullptr);
        return 1;
    }
    case FRAME_MSG_SIZE:
        Layout(hdr->frameId, static_cast<const FrameMsgSize *>(msgData)->clientSize);
        break;
    case FRAME_MSG_MEASURE: {
        const auto *measure = static_cast<const FrameMsgMeasure *>(msgData);
        if (!measure || !measure->size)
            break;
        // Takes the whole width offered and derives the height from the slot width: 300 over 8
        // slots gives 37.5 * 1.5 = 56.25.
        const float side = GmPosseRosterSlotWidth(measure->available.x, SlotCount(hdr->frameId));
        *measure->size = {measure->available.x, side * kSlotAspect};
        return 1;
    }
    case UI_MSG_PARTY_JOINED:
        Rebuild(RosterOf(hdr));
        return 1;
    case UI_MSG_PARTY_HERO_ADDED:
        OnHeroAdded(RosterOf(hdr), static_cast<const WorldPartyHeroAdded *>(msgData));
        return 1;
    case UI_MSG_PARTY_HERO_REMOVED:
        OnHeroRemoved(RosterOf(hdr), static_cast<const WorldPartyHeroRemoved *>(msgData));
        return 1;
    case UI_MSG_POSSE_ROSTER_UPDATE:
        // The roster that sent the update already holds this agent, so its own copy of the message
        // changes nothing.
        Select(RosterOf(hdr), s_sharedSelection);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
