// The posse roster: three own heroes make four dolls and four empty slots in order; heroes of
// other players and parties stay out; the selection shared by two rosters; removing the selected
// hero selects the own character; clicks and hover from the dolls; the slot sizes at 200 and 500
// units; the shared selection cleared with the last roster.
#include <gtest/gtest.h>

#include <vector>

#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharStore.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Party/PartyCliInt.h"
#include "Client/Ui/Game/GmDoll.h"
#include "Client/Ui/Game/GmPosseRoster.h"
#include "Tests/Support/GmAgentWorld.h"
#include "Tests/Support/GmViewHost.h"

namespace GmPosseRosterTestNs {

// Drives roster frames by faking the client events a party would cause, then reads the outcome
// back from child frames, doll state and notifications. The fixture sets up one player with its
// own agent and party, Join adds a hero through the party callback, and Roster makes one more
// roster under a common host. Slots, Selected and Background reduce a roster to plain values to
// compare. The selection lives outside the single roster, so the tests act on one and look at the
// others.
constexpr u32 PLAYER = 5, OTHER_PLAYER = 6, OWN = 1;
// Hero n gets agent 100 + n, so hero 3 is agent 103; this keeps hero agents clear of OWN.
constexpr u32 kHeroAgentBase = 100;

const AvCharCliProcs s_avProcs = GmViewSupport::AgentCharProcs();

// Carries a number in a pointer argument, going through uintptr_t so the widening is explicit.
void *Value(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

class GmPosseRosterTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        GmViewSupport::AgentWorldSetUp(&s_avProcs);
        MissionCliGetContext()->playerId = PLAYER;
        SetMapAndObserver(MISSION_MAP_OUTPOST, false);
        CharCliGetContext()->ownPlayerId = PLAYER;
        GmViewSupport::AgentCreate(OWN, CHAR_CLASS_PLAYER_BASE + PLAYER, 1);
        AvSetControlledAgent(OWN);
        // The player's record is dereferenced unchecked, so it has to exist by this point.
        CharCliPlayerGet(CharCliGetContext(), PLAYER)->agent = OWN;
        m_party.partyId = 3;
        // The context only borrows the fixture's party, so TearDown has to clear this pointer
        // before m_party goes.
        PartyCliGetContext()->client.m_partyClient = &m_party;
        m_host = Place(Make(m_parent), 0, 0, 500, 200);
        // Records selection notices with the frame that received them, which is the rosters'
        // parent and not the roster itself. The lambda captures the fixture and so must not
        // outlive it.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->msgId == FRAME_MSG_NOTIFY && data) {
                const auto *notify = static_cast<const FrameMsgNotify *>(data);
                if (notify->notifyId == POSSE_ROSTER_NOTIFY_SELECTED)
                    m_notes.push_back({hdr->frameId, u32(reinterpret_cast<uintptr_t>(notify->notifyData))});
            }
            return 0;
        };
    }
    void TearDown() override {
        // The hook goes first, so notices sent while the frames are destroyed no longer reach
        // m_notes.
        FrameTestReact() = nullptr;
        FrameDestroy(m_host);
        EXPECT_EQ(GmPosseRosterGetSharedSelection(), 0u);
        PartyCliGetContext()->client.m_partyClient = nullptr;
        GmViewSupport::AgentWorldTearDown();
        MissionCliGetContext()->playerId = 0;
        GmViewHost::TearDown();
    }

    // The agent is created before the hero is announced. The default party 0 counts as the own
    // party here although its id is 3, while party 2 does not.
    void Join(u32 hero, u32 owner = PLAYER, u32 party = 0) {
        GmViewSupport::AgentCreate(kHeroAgentBase + hero, CHAR_CLASS_MONSTER_BASE + 1, 1);
        PartyCliOnHeroAdd(party, kHeroAgentBase + hero, owner, hero, 0);
    }
    FrameId Roster(float width = 500) {
        // The counter gives each roster its own child id, so several can live under one host.
        const FrameId roster = FrameCreate(m_host, 0, unsigned(m_rosters++), GmPosseRosterProc, nullptr, nullptr);
        Place(roster, 0, 0, width, 100);
        Tick(16);
        return roster;
    }
    // The agents of the dolls in sibling order, 0 for an empty slot.
    static std::vector<u32> Slots(FrameId roster) {
        std::vector<u32> out;
        // Child ids from CHILD_DOLL_AGENT_FIRST up are dolls and lower ones are empty slots.
        // Frames being destroyed can still be in the sibling chain and are skipped.
        for (FrameId child = FrameGetRelative(roster, FRAME_REL_FIRST_SIBLING, 0); child;
             child = FrameGetRelative(roster, FRAME_REL_NEXT_SIBLING, child))
            if (!FrameIsDestroying(child))
                out.push_back(FrameGetChildId(child) >= CHILD_DOLL_AGENT_FIRST ? GmAgentDollGetAgent(child) : 0);
        return out;
    }
    static u32 Selected(FrameId roster) {
        // Starting from 0 makes an unanswered message read as no selection.
        u32 agent = 0;
        FrameSendMsg(roster, POSSE_ROSTER_MSG_GET_SELECTED, nullptr, &agent);
        return agent;
    }
    // A doll's child id is the base plus its agent; the result is 0 when the roster has no such
    // doll.
    static FrameId DollOf(FrameId roster, u32 agent) { return FrameGetChild(roster, CHILD_DOLL_AGENT_FIRST + agent); }
    static u32 Background(FrameId doll) {
        GmDollState state = {};
        EXPECT_TRUE(GmDollGetState(FrameGetChild(doll, AGENT_DOLL_CHILD_DOLL), &state));
        return state.background[0];
    }

    struct Note {
        FrameId frame;
        u32 agent;
        bool operator==(const Note &) const = default;
    };
    PartyClient::Party m_party;
    FrameId m_host = 0;
    unsigned m_rosters = 0;
    std::vector<Note> m_notes;
};

TEST_F(GmPosseRosterTest, ThreeHeroesMakeFourDollsAndFourEmptySlots) {
    Join(1);
    Join(2, OTHER_PLAYER);   // another player's hero
    Join(3);
    Join(4);
    Join(9, PLAYER, 2);       // a hero of another party
    const FrameId roster = Roster();
    EXPECT_EQ(Slots(roster), (std::vector<u32>{OWN, 101, 103, 104, 0, 0, 0, 0}));
    EXPECT_EQ(Selected(roster), OWN);
    EXPECT_EQ(Background(DollOf(roster, OWN)), POSSE_ROSTER_COLOR_SELECTED);
    EXPECT_EQ(Background(DollOf(roster, 101)), POSSE_ROSTER_COLOR_NORMAL);
    EXPECT_EQ(GmAgentDollGetBorderFlags(DollOf(roster, OWN)), 2u);
    EXPECT_EQ(Background(FrameGetChild(roster, 0)), POSSE_ROSTER_COLOR_EMPTY);   // slots 0..3 fill up

    // A hero joining later takes an empty slot's place; one leaving gives it back.
    Join(5);
    // The total stays at eight: five dolls now leave three empty slots, and the new doll goes
    // ahead of them.
    EXPECT_EQ(Slots(roster), (std::vector<u32>{OWN, 101, 103, 104, 105, 0, 0, 0}));
    // Removal names the agent, 103, and not the hero number 3.
    PartyCliOnHeroRemove(0, 103, PLAYER);
    EXPECT_EQ(Slots(roster), (std::vector<u32>{OWN, 101, 104, 105, 0, 0, 0, 0}));
    FrameDestroy(roster);
}

TEST_F(GmPosseRosterTest, TheSelectionIsSharedAcrossRostersAndRemovingItSelectsTheOwnCharacter) {
    Join(1);
    Join(2);
    const FrameId a = Roster(), b = Roster();
    // A click on a doll in one roster moves both.
    FrameNotify(DollOf(a, 102), AGENT_DOLL_NOTIFY_CLICK, Value(0), nullptr);
    EXPECT_EQ(Selected(a), 102u);
    EXPECT_EQ(Selected(b), 102u);
    EXPECT_EQ(Background(DollOf(b, 102)), POSSE_ROSTER_COLOR_SELECTED);
    EXPECT_EQ(Background(DollOf(b, OWN)), POSSE_ROSTER_COLOR_NORMAL);
    // One click gives two notices because each roster reports the change to the host.
    EXPECT_EQ(m_notes, (std::vector<Note>{{m_host, 102}, {m_host, 102}}));
    // Another button's click selects nothing; hover lights the doll's border.
    FrameNotify(DollOf(a, 101), AGENT_DOLL_NOTIFY_CLICK, Value(1), nullptr);
    EXPECT_EQ(Selected(a), 102u);
    FrameNotify(DollOf(a, 101), AGENT_DOLL_NOTIFY_HOVER, Value(1), nullptr);
    EXPECT_EQ(GmAgentDollGetBorderFlags(DollOf(a, 101)), 1u);

    // A roster made now starts on the shared selection.
    const FrameId c = Roster();
    EXPECT_EQ(Selected(c), 102u);
    // Drops the notices from the click, so the count below covers only the removal.
    m_notes.clear();
    PartyCliOnHeroRemove(0, 102, PLAYER);
    for (FrameId roster : {a, b, c}) {
        EXPECT_EQ(Selected(roster), OWN);
        EXPECT_EQ(DollOf(roster, 102), 0u);
    }
    EXPECT_EQ(m_notes.size(), 3u);
    // Message 71 selects too.
    FrameSendMsg(b, POSSE_ROSTER_MSG_SELECT, Value(101), nullptr);
    EXPECT_EQ(Selected(a), 101u);
    EXPECT_EQ(GmPosseRosterGetSharedSelection(), 101u);
    FrameDestroy(a);
    FrameDestroy(b);
    FrameDestroy(c);
}

TEST_F(GmPosseRosterTest, SlotsAre25By37AndAHalfAt200And45By67AndAHalfAt500) {
    EXPECT_FLOAT_EQ(GmPosseRosterSlotWidth(200, 8), 25);
    // An even share would be 500 / 8 = 62.5, but the width comes out as 45; the negative width
    // below gives 0 and not a negative slot.
    EXPECT_FLOAT_EQ(GmPosseRosterSlotWidth(500, 8), 45);
    EXPECT_FLOAT_EQ(GmPosseRosterSlotWidth(-10, 8), 0);
    for (const auto &[width, side] : {std::pair{200.0f, 25.0f}, std::pair{500.0f, 45.0f}}) {
        const FrameId roster = Roster(width);
        Coord2f measured = {};
        const Coord2f available = {width, 0};
        FrameMeasure(&measured, roster, &available);
        EXPECT_FLOAT_EQ(measured.y, side * 1.5f);
        Coord2f pos = {}, size = {}, parent = {};
        // Starting below 0 lets the first slot sit at x = 0 while still requiring each next
        // sibling to lie further right.
        float lastX = -1;
        for (FrameId child = FrameGetRelative(roster, FRAME_REL_FIRST_SIBLING, 0); child;
             child = FrameGetRelative(roster, FRAME_REL_NEXT_SIBLING, child)) {
            FrameGetRect(child, &pos, &size, &parent, nullptr);
            EXPECT_FLOAT_EQ(size.x, side);
            EXPECT_FLOAT_EQ(size.y, side * 1.5f);
            EXPECT_GT(pos.x, lastX);
            lastX = pos.x;
        }
        FrameDestroy(roster);
    }
}

}  // namespace GmPosseRosterTestNs
