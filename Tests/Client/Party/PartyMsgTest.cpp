// The party module's game messages: its tables on the game channel, the commands' guards with their
// result codes, and server records driven through the entries the channel holds, hostile ones
// among them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Client/Party/PartyCli.h"
#include "Client/Party/PartyMsg.h"
#include "Client/Party/PartyMsgInt.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/World/World.h"
#include "Client/World/WorldLimits.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Net/Msg/MsgFormat.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace PartyMsgTestNs {

// What left the client, in order: "ui <id hex> <code>" for result reports, "ui <id hex>" for other
// posts, "chat" for a line to the chat log, "send <id hex> <field words>" for a sent record.
std::vector<std::string> g_events;
u32 g_ms = 1000;

u32 Clock() {
    return g_ms;
}

std::string Hex(u32 v) {
    char text[16];
    snprintf(text, sizeof(text), "%x", v);
    return text;
}

void Tap(unsigned id, const void *payload, void *) {
    std::string e = "ui " + Hex(id);
    if (id == UI_MSG_PARTY_INVITE_ERROR || id == UI_MSG_PARTY_ERROR || id == UI_MSG_PARTY_ERROR_2 ||
        id == UI_MSG_PARTY_TEXT || id == UI_MSG_PARTY_STATUS_TEXT)
        e += " " + std::to_string(*(const u32 *)payload);
    g_events.push_back(e);
}

// A sent record as its id and the words after it, trailing zero words left out.
void Sink(const void *record, unsigned bytes, void *) {
    std::vector<u32> words(bytes / 4);
    std::memcpy(words.data(), record, words.size() * 4);
    while (words.size() > 1 && !words.back())
        words.pop_back();
    std::string e = "send " + Hex(words[0]);
    for (size_t i = 1; i < words.size(); ++i)
        e += " " + Hex(words[i]);
    g_events.push_back(e);
}

// A server record of the registered receive format, fields placed by their format words.
class Rec {
public:
    explicit Rec(u32 id) {
        MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
        m_entry = channel ? MsgChannelGetRecvMsg(channel, id) : nullptr;
        EXPECT_NE(m_entry, nullptr) << std::hex << id;
        if (!m_entry)
            return;
        m_bytes.assign(MsgFormatValidate(m_entry->cmds, m_entry->count, MSG_FIELD_LIMIT_LARGE), 0);
        Put(0, id);
    }
    Rec &U(unsigned field, u32 v) {
        Put(Place(field), v);
        return *this;
    }
    Rec &S(unsigned field, const std::u16string &text) {
        std::memcpy(&m_bytes[Place(field)], text.c_str(), 2 * (text.size() + 1));
        return *this;
    }
    int Dispatch() const { return m_entry ? m_entry->dispatch(m_bytes.data(), nullptr) : 0; }

private:
    unsigned Place(unsigned field) const { return 4 + MsgFormatRecordBytes(m_entry->cmds, 1, field); }
    void Put(unsigned at, u32 v) { std::memcpy(&m_bytes[at], &v, 4); }
    const MsgRecvEntry *m_entry = nullptr;
    std::vector<u8> m_bytes;
};

constexpr u32 FLAG_LOCK = 0x01, FLAG_A2 = 0x02, FLAG_ENTRY = 0x04, FLAG_REDIRECT = 0x20, FLAG_SERVER = 0x40,
              FLAG_MANAGE = 0x80;
constexpr u32 OWN = 1, PLAYER = 9;

class PartyMsgTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        VcGameUnregister();
        VcGameRegister();
        g_events.clear();
        WorldUiTapSet(Tap, nullptr);
        WorldSendSinkSet(Sink, nullptr);
        ExeTimeSetSourceForTest(Clock);
        WorldProcs procs = {};
        procs.commPostText = [](u32 channel, const char16_t *) { g_events.push_back("chat " + std::to_string(channel)); };
        WorldSetProcs(&procs);
    }
    void TearDown() override {
        WorldSetProcs(nullptr);
        ExeTimeSetSourceForTest(nullptr);
        WorldSendSinkSet(nullptr, nullptr);
        WorldUiTapSet(nullptr, nullptr);
        VcGameUnregister();
        PropContextTest::TearDown();
    }
    // Dispatches records in order, each 20 s after the last so no drop line is held back; the
    // lines they wrote.
    std::vector<std::string> Send(std::initializer_list<Rec> records) {
        m_log.Take();
        for (const Rec &r : records) {
            g_ms += 20000;
            EXPECT_EQ(r.Dispatch(), 1);
        }
        return m_log.Take();
    }
    // The own party OWN with the player alone, as the server builds it, and the management flag.
    void Join() {
        Send({Rec(0x1d1).U(1, OWN), Rec(0x1ca).U(1, OWN).U(2, PLAYER), Rec(0x1d2).U(1, OWN),
              Rec(0x1b1).U(1, OWN).U(2, 1)});
        ASSERT_EQ(PartyCliGetPartyId(), OWN);
        g_events.clear();
    }
    // Exactly the flags given among those the commands read.
    static void Flags(u32 flags) { PartyFlagsChange(flags, ~flags & 0x1ff); }
    static std::vector<std::string> Take() { return std::exchange(g_events, {}); }
    CTestLog m_log;
};

TEST_F(PartyMsgTest, TheChannelHoldsTheModulesRowsWithTheirRecordSizes) {
    MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
    ASSERT_NE(channel, nullptr);
    unsigned count;
    const MsgSendEntry *send = PartyMsgGetSendTable(&count);
    std::set<u32> ids, want;
    for (unsigned i = 0; i < count; ++i) {
        ids.insert(send[i].cmds[0]);
        EXPECT_EQ(MsgChannelGetSendMsg(channel, send[i].cmds[0])->cmds, send[i].cmds);
    }
    for (u32 id = 0x97; id <= 0xb1; ++id)
        want.insert(id);
    EXPECT_EQ(count, 27u);
    EXPECT_EQ(ids, want);
    const MsgRecvEntry *recv = PartyMsgGetRecvTable(&count);
    ids.clear(), want.clear();
    for (unsigned i = 0; i < count; ++i) {
        ids.insert(recv[i].cmds[0]);
        EXPECT_EQ(MsgChannelGetRecvMsg(channel, recv[i].cmds[0])->cmds, recv[i].cmds);
    }
    for (u32 id = 0x1b1; id <= 0x1e4; ++id)
        if (id != 0x1d3)
            want.insert(id);
    EXPECT_EQ(count, 51u);
    EXPECT_EQ(ids, want);
    // Record bytes counted by hand: id, each integer in a u32, strings and blobs whole, a list at
    // its maximum, a group's count and one more repetition than its maximum.
    struct Size {
        u32 id;
        bool send;
        unsigned bytes;
    };
    const Size sizes[] = {
        {0x97, true, 4},
        {0xa3, true, 4 + 4 + 128},
        {0xa5, true, 16},
        {0xa9, true, 4 + 4 + 64 + 4},
        {0xaf, true, 4 + 16 + 4},
        {0xb0, true, 24},
        {0x1b2, false, 4 + 8 + 64 + 12},
        {0x1d6, false, 4 + 4 + 32 + 4 + 17 * 12},
        {0x1dc, false, 4 + 7 * 4 + 64 + 40 + 4 * 4},
    };
    for (const Size &s : sizes) {
        const MsgField *cmds;
        unsigned n;
        if (s.send) {
            const MsgSendEntry *e = MsgChannelGetSendMsg(channel, s.id);
            cmds = e->cmds, n = e->count;
        } else {
            const MsgRecvEntry *e = MsgChannelGetRecvMsg(channel, s.id);
            cmds = e->cmds, n = e->count;
        }
        EXPECT_EQ(MsgFormatValidate(cmds, n, MSG_FIELD_LIMIT_LARGE), s.bytes) << std::hex << s.id;
    }
}

// ---- guards -----------------------------------------------------------------------------------------

// The lock requests: a refusal goes to the chat, then to the invite-error message.
TEST_F(PartyMsgTest, LockRequestsJudgeTheFlagsInOrder) {
    struct Case {
        bool unlock;
        u32 flags;
        u32 code;
    };
    const Case cases[] = {
        {false, FLAG_MANAGE, 81},
        {false, 0, 56},
        {false, FLAG_SERVER, 43},
        {false, FLAG_SERVER | FLAG_MANAGE, 43},
        {false, FLAG_A2 | FLAG_SERVER | FLAG_MANAGE, 2},  // pending wins over the lock state
        {false, FLAG_LOCK | FLAG_MANAGE, 2},
        {false, FLAG_ENTRY | FLAG_MANAGE, 2},
        {true, FLAG_SERVER | FLAG_MANAGE, 81},
        {true, FLAG_MANAGE, 43},
        {true, FLAG_SERVER, 56},
        {true, FLAG_LOCK | FLAG_SERVER | FLAG_MANAGE, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.unlock << " flags " << std::hex << c.flags);
        Flags(c.flags);
        Take();
        EXPECT_EQ(c.unlock ? PartyCliRequestUnlock() : PartyCliRequestLock(), c.code);
        if (c.code == 81) {
            EXPECT_EQ(Take(), std::vector<std::string>{c.unlock ? "send 98" : "send 97"});
            EXPECT_TRUE(PartyFlagsGet() & FLAG_LOCK);
        } else {
            EXPECT_EQ(Take(), (std::vector<std::string>{"chat 10", "ui 10000117 " + std::to_string(c.code)}));
            EXPECT_EQ(PartyFlagsGet() & FLAG_LOCK, c.flags & FLAG_LOCK);
        }
    }
}

TEST_F(PartyMsgTest, RequestA2NeedsNoSecondRequestAndTheOwnParty) {
    Flags(0);
    EXPECT_EQ(PartyCliRequestA2(), 0u);  // no party yet
    EXPECT_TRUE(Take().empty());
    Join();
    const struct {
        u32 flags, code;
    } cases[] = {{0, 81}, {FLAG_LOCK, 81}, {FLAG_A2, 43}, {FLAG_ENTRY, 43}};
    for (const auto &c : cases) {
        Flags(c.flags);
        EXPECT_EQ(PartyCliRequestA2(), c.code) << c.flags;
        if (c.code == 81)
            EXPECT_EQ(Take(), std::vector<std::string>{"send a2"});
        else
            EXPECT_EQ(Take(), (std::vector<std::string>{"chat 10", "ui 10000117 43"}));
        EXPECT_EQ((PartyFlagsGet() & FLAG_A2) != 0, c.code == 81 || (c.flags & FLAG_A2));
    }
}

// Battle entries 3 (tournament 0) and 5 are held; 4 is a hole.
TEST_F(PartyMsgTest, BattleEntryNeedsTheServerLockAnEntryAndNoReadyValue) {
    Join();
    Send({Rec(0x1b4).U(1, 3).S(3, u"three"), Rec(0x1b4).U(1, 5).U(6, 0)});
    struct Case {
        u32 flags, ready, index, code;
    };
    const Case cases[] = {
        {FLAG_SERVER | FLAG_MANAGE, 0, 3, 81},
        {FLAG_SERVER | FLAG_MANAGE, 0, 0, 43},  // index 0 is never an entry
        {FLAG_SERVER | FLAG_MANAGE, 0, 4, 43},
        {FLAG_SERVER | FLAG_MANAGE, 0, 6, 43},
        {FLAG_SERVER, 0, 3, 56},
        {FLAG_MANAGE, 0, 3, 43},
        {FLAG_SERVER | FLAG_MANAGE, 1, 3, 43},
        {FLAG_ENTRY | FLAG_SERVER | FLAG_MANAGE, 0, 3, 2},
        {FLAG_LOCK | FLAG_SERVER | FLAG_MANAGE, 0, 3, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " flags " << std::hex << c.flags);
        Send({Rec(0x1d8).U(1, c.ready).U(2, 0)});
        Flags(c.flags);
        Take();
        EXPECT_EQ(PartyCliEnterBattleEntry(c.index, u"go"), c.code);
        if (c.code == 81)
            EXPECT_EQ(Take(), std::vector<std::string>{"send a3 3 6f0067"});  // u"go" as the string's first units
        else
            EXPECT_EQ(Take(), std::vector<std::string>{"ui 10000138 " + std::to_string(c.code)});
        EXPECT_EQ((PartyFlagsGet() & FLAG_ENTRY) != 0, c.code == 81);
    }
    // By tournament: the first entry that passes the filter with that tournament id.
    Flags(FLAG_SERVER | FLAG_MANAGE);
    Take();
    EXPECT_EQ(PartyCliEnterBattleByTournament(0), 81u);
    EXPECT_EQ(Take(), std::vector<std::string>{"send a3 3"});
}

TEST_F(PartyMsgTest, MissionStartSendsTheShortFormForNoMission) {
    struct Case {
        u32 flags, ready, mission, code;
        const char *sent;
    };
    const Case cases[] = {
        {FLAG_MANAGE, 0, WORLD_MISSION_LIMIT, 81, "send a4 3"},
        {FLAG_MANAGE, 0, 12, 81, "send a5 c 7 3"},
        {0, 0, 12, 56, nullptr},
        {FLAG_MANAGE, 2, 12, 43, nullptr},
        {FLAG_A2 | FLAG_MANAGE, 2, 12, 2, nullptr},
    };
    Join();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mission " << c.mission << " flags " << std::hex << c.flags);
        Send({Rec(0x1d8).U(1, c.ready).U(2, 0)});
        Flags(c.flags);
        Take();
        EXPECT_EQ(PartyCliStartMission(c.mission, 7, 3), c.code);
        if (c.sent)
            EXPECT_EQ(Take(), std::vector<std::string>{c.sent});
        else
            EXPECT_EQ(Take(), std::vector<std::string>{"ui 10000138 " + std::to_string(c.code)});
        EXPECT_EQ((PartyFlagsGet() & FLAG_ENTRY) != 0, c.code == 81);
    }
}

TEST_F(PartyMsgTest, RedirectIsAcceptedOnlyWhenOfferedAndIdle) {
    const struct {
        u32 flags, ready;
        bool sent;
    } cases[] = {
        {FLAG_MANAGE | FLAG_REDIRECT, 0, true},   {FLAG_REDIRECT, 0, false},
        {FLAG_MANAGE, 0, false},                  {FLAG_MANAGE | FLAG_REDIRECT | FLAG_A2, 0, false},
        {FLAG_MANAGE | FLAG_REDIRECT, 1, false},
    };
    for (const auto &c : cases) {
        Send({Rec(0x1d8).U(1, c.ready).U(2, 0)});
        Flags(c.flags);
        Take();
        PartyCliAcceptRedirect();
        EXPECT_EQ(Take().size(), c.sent ? 1u : 0u) << c.flags;
        EXPECT_EQ((PartyFlagsGet() & FLAG_ENTRY) != 0, c.sent);
    }
}

// Commands on the own party: nothing before the server names it, then their flag and list guards.
TEST_F(PartyMsgTest, PartyCommandsNeedTheOwnPartyTheFlagAndTheLists) {
    auto all = [] {
        PartyCliInvitePlayer(7);
        PartyCliInviteAgent(8);
        PartyCliInviteByName(u"Anna Lindqvist of the far north");
        PartyCliKickHenchman(50);
        PartyCliKickPlayer(7);
        PartyCliAcceptRequest(2);
        PartyCliDeclineRequest(2);
        PartyCliCancelRequest(2);
        PartyCliLeaveParty();
        PartyCliSetValueAE(4);
        PartyCliSetModeB(TRUE);
    };
    Flags(FLAG_MANAGE);
    all();
    EXPECT_TRUE(Take().empty());
    // A party of one sends no leave; the received request of party 2 may be accepted and declined,
    // not cancelled; a henchman makes the party two.
    Join();
    Send({Rec(0x1d1).U(1, 2), Rec(0x1d2).U(1, 2), Rec(0x1c4).U(1, 2)});
    Take();
    all();
    // The name cut to 19 units: "Anna Lindqvist of t".
    const std::string name = "send a0 6e0041 61006e 4c0020 6e0069 710064 690076 740073 6f0020 200066 74";
    EXPECT_EQ(Take(), (std::vector<std::string>{"send 9e 7", "send 9f 8", name, "send ab 32", "send ac 7",
                                                "send 9b 2", "send 9d 2", "send ae 4", "send 9a 1"}));
    EXPECT_TRUE(PartyCliIsModeB());
    Send({Rec(0x1be).U(1, OWN).U(2, 50).S(3, u"Henchman")});
    Take();
    PartyCliLeaveParty();
    EXPECT_EQ(Take(), std::vector<std::string>{"send a1"});
    // Without the management flag only the leave and the own-party values go.
    Flags(0);
    all();
    EXPECT_EQ(Take(), (std::vector<std::string>{"send a1", "send ae 4", "send 9a 1"}));
}

// The travel requests have no guard; the key is raw bytes, the last value of 0xb0 one byte.
TEST_F(PartyMsgTest, TravelRequestsCarryTheirFields) {
    const u8 key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    PartyCliTravelByKey(key, 5);
    PartyCliTravelToMap(12, 1, 2, 3, 0x1ff);
    PartyCliTravelB1(4);
    EXPECT_EQ(Take(), (std::vector<std::string>{"send af 4030201 8070605 c0b0a09 100f0e0d 5", "send b0 c 1 2 3 ff",
                                                "send b1 4"}));
}

// ---- server records ---------------------------------------------------------------------------------

TEST_F(PartyMsgTest, ServerResultsReportTheirCodes) {
    Flags(FLAG_LOCK | FLAG_A2 | FLAG_ENTRY);
    Send({Rec(0x1b7).U(1, 12), Rec(0x1bb).U(1, 13), Rec(0x1d5).U(1, 14), Rec(0x1e1).U(1, 15),
          Rec(0x1e2).S(1, u"the server's"), Rec(0x1e3).U(1, 3), Rec(0x1e4).U(1, 4)});
    EXPECT_EQ(Take(), (std::vector<std::string>{"chat 10", "ui 10000400 12", "chat 10", "ui 10000117 13", "chat 10",
                                                "ui 10000401 14", "ui 10000138 15", "ui 10000138 81",
                                                "ui 10000138 81", "ui 1000013c 4"}));
    EXPECT_EQ(PartyFlagsGet() & (FLAG_LOCK | FLAG_A2 | FLAG_ENTRY), 0u);
}

TEST_F(PartyMsgTest, TheServerTextOfA1e2IsReportedAsIs) {
    std::u16string text;
    WorldUiTapSet(
        [](unsigned id, const void *payload, void *param) {
            if (id == UI_MSG_PARTY_TEXT)
                *(std::u16string *)param = ((const WorldPartyText *)payload)->text;
        },
        &text);
    Send({Rec(0x1e2).S(1, u"the server's own")});
    EXPECT_EQ(text, u"the server's own");
}

// Hostile server records: each becomes one drop line and changes nothing.
TEST_F(PartyMsgTest, HostileRecordsAreDroppedWithOneLine) {
    Join();
    Send({Rec(0x1d1).U(1, 2), Rec(0x1d2).U(1, 2), Rec(0x1c4).U(1, 2)});
    Take();
    struct Case {
        std::vector<Rec> before;
        Rec rec;
        const char *line;
    };
    const Case cases[] = {
        {{Rec(0x1d1).U(1, 5)}, Rec(0x1d1).U(1, 6), "0x1d1 dropped"},
        {{}, Rec(0x1d2).U(1, 6), "0x1d2 dropped"},
        {{Rec(0x1d1).U(1, 5)}, Rec(0x1d2).U(1, 6), "0x1d2 dropped"},
        {{}, Rec(0x1b1).U(1, 7).U(2, 1), "0x1b1 dropped"},
        {{}, Rec(0x1c4).U(1, 2), "0x1c4 dropped"},
        {{}, Rec(0x1c3).U(1, 2), "0x1c3 dropped"},
        {{}, Rec(0x1c4).U(1, 9), "0x1c4 dropped"},
        {{}, Rec(0x1c5).U(1, OWN), "0x1c5 dropped"},
        {{}, Rec(0x1c8).U(1, 9), "0x1c8 dropped"},
        {{}, Rec(0x1ca).U(1, 9).U(2, 3), "0x1ca dropped"},
        {{}, Rec(0x1cb).U(1, OWN).U(2, 99), "0x1cb dropped"},
        {{}, Rec(0x1cc).U(1, OWN).U(2, 99), "0x1cc dropped"},
        {{}, Rec(0x1cd).U(1, 0).U(2, 99), "0x1cd dropped"},
        {{}, Rec(0x1ce).U(1, 2).U(2, PLAYER), "0x1ce dropped"},
        {{}, Rec(0x1cf).U(1, OWN).U(2, 99), "0x1cf dropped"},
        {{}, Rec(0x1d0).U(1, 9).U(2, PLAYER).U(3, 1), "0x1d0 dropped"},
        {{}, Rec(0x1b9), "0x1b9 dropped"},
        {{}, Rec(0x1de).U(1, 4), "0x1de dropped"},
        {{}, Rec(0x1b2).U(1, 20), "0x1b2 dropped: battle entry"},
        {{}, Rec(0x1b4).U(1, 255), "0x1b4 dropped: battle entry"},
        {{}, Rec(0x1b6).U(1, 19), "0x1b6 dropped"},
        {{}, Rec(0x1d6).U(1, 17), "0x1d6 dropped: count out of range"},
        // Wider than their u16 fields: only a forged record, and they would grow tables.
        {{}, Rec(0x1d1).U(1, 0x10000), "0x1d1 dropped: party id beyond 16 bits"},
        {{}, Rec(0x1dc).U(1, 0x12345678), "0x1dc dropped: search id beyond 16 bits"},
        {{}, Rec(0x1ca).U(1, OWN).U(2, 0x30000009), "0x1ca dropped: player id beyond 16 bits"},
        {{}, Rec(0x1d6).U(3, 17), "0x1d6 dropped: count out of range"},
    };
    for (const Case &c : cases) {
        for (const Rec &r : c.before)
            Send({r});
        std::vector<std::string> lines = Send({c.rec});
        ASSERT_EQ(lines.size(), 1u) << c.line;
        EXPECT_NE(lines[0].find(std::string("Game message ") + c.line), std::string::npos) << c.line << ": " << lines[0];
        // A build the case began ends here so the next case starts without one.
        if (!c.before.empty())
            Send({Rec(0x1d2).U(1, 5)});
    }
    EXPECT_EQ(Take(), std::vector<std::string>{});
    EXPECT_EQ(PartyCliGetPartyId(), OWN);
    EXPECT_EQ(PartyCliGetPlayerCount(0), 1u);
    EXPECT_FALSE(PartyCliIsMembershipLocked());
    // The own party by id 0 with none: a fresh context.
    PartyCliReset();
    EXPECT_EQ(Send({Rec(0x1b1).U(1, 0).U(2, 1)}).size(), 1u);
    EXPECT_EQ(Send({Rec(0x1d1).U(1, 0), Rec(0x1d2).U(1, 0)}).size(), 1u);
    EXPECT_EQ(PartyCliGetPartyId(), 0u);
}

}  // namespace PartyMsgTestNs
