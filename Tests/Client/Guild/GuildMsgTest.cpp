// The guild module's game messages: its tables on the game channel, the commands' rank guards and
// local refusals, and server records driven through the entries the channel holds, hostile ones
// among them; the member, invitation and history tables they fill.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Guild/GuildCli.h"
#include "Client/Guild/GuildCliInt.h"
#include "Client/Guild/GuildMembers.h"
#include "Client/Guild/GuildMsg.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/World/World.h"
#include "Client/World/WorldMsg.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Text/TextCoded.h"
#include "Net/Msg/MsgFormat.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace GuildMsgTestNs {

// What left the client, in order: "ui <id hex>" with the payload's values where a test reads
// them, "chat <channel>" for a chat line, "send <id hex> <fields>" for a sent record.
std::vector<std::string> g_events;
std::u16string g_chat;
u32 g_ms = 1000;

u32 Clock() {
    return g_ms;
}

std::string Hex(u32 v) {
    char text[16];
    snprintf(text, sizeof(text), "%x", v);
    return text;
}

std::string Narrow(const char16_t *s) {
    std::string out;
    for (; s && *s; ++s)
        out += (char)*s;
    return out;
}

void Tap(unsigned id, const void *payload, void *) {
    std::string e = "ui " + Hex(id);
    switch (id) {
        case UI_MSG_GUILD_ERROR: {
            const auto *p = (const WorldGuildError *)payload;
            e += " " + std::to_string(p->transaction) + " " + std::to_string(p->code);
            break;
        }
        case UI_MSG_GUILD_MEMBER_ADD:
            e += " " + Narrow(((const GuildMember *)payload)->name) + " " +
                 std::to_string(((const GuildMember *)payload)->slot);
            break;
        case UI_MSG_GUILD_MEMBER_UPDATE:
            e += " " + Narrow(((const WorldGuildMemberUpdate *)payload)->member->name);
            break;
        case UI_MSG_GUILD_ANNOUNCEMENT:
            e += " " + Narrow(((const WorldGuildAnnouncement *)payload)->author);
            break;
        case UI_MSG_GUILD_MEMBER_REMOVE:
        case UI_MSG_GUILD_INVITE_REMOVE:
        case UI_MSG_GUILD_STATE:
        case UI_MSG_GUILD_VALUE_40:
        case UI_MSG_GUILD_VALUE_112:
        case UI_MSG_GUILD_VALUE_124:
        case UI_MSG_GUILD_HALL:
            e += " " + std::to_string(*(const u32 *)payload);
            break;
        default:
            break;
    }
    g_events.push_back(e);
}

// A sent record field by field, read by the format words of its channel entry: integers in
// decimal, strings as text, a blob as its first byte.
void Sink(const void *record, unsigned bytes, void *) {
    u32 id;
    std::memcpy(&id, record, 4);
    const MsgSendEntry *entry = MsgChannelGetSendMsg(MsgChannelFind(MSG_CHANNEL_GAME, nullptr), id);
    std::string e = "send " + Hex(id);
    for (unsigned field = 1; field < entry->count; ++field) {
        WorldMsgFieldPlace place;
        ASSERT_TRUE(WorldMsgFieldLocate(entry->cmds, entry->count, field, 0, &place));
        ASSERT_LE(place.offset + 4, bytes);
        const u8 *at = (const u8 *)record + place.offset;
        switch (MSG_FIELD_TYPE_GET(place.word)) {
            case MSG_FIELD_STRING: {
                std::u16string text((const char16_t *)at, MSG_FIELD_COUNT_GET(place.word));
                e += " '" + Narrow(text.c_str()) + "'";
                break;
            }
            case MSG_FIELD_BLOB:
                e += " k" + std::to_string(at[0]);
                break;
            default: {
                u32 v;
                std::memcpy(&v, at, 4);
                e += " " + std::to_string(v);
            }
        }
    }
    g_events.push_back(e);
}

void Chat(u32 channel, const char16_t *coded) {
    g_events.push_back("chat " + std::to_string(channel));
    g_chat = coded;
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
    // A 16-byte key whose bytes are all b.
    Rec &K(unsigned field, u8 b) {
        std::memset(&m_bytes[Place(field)], b, 16);
        return *this;
    }
    int Dispatch() const { return m_entry ? m_entry->dispatch(m_bytes.data(), nullptr) : 0; }

private:
    unsigned Place(unsigned field) const { return 4 + MsgFormatRecordBytes(m_entry->cmds, 1, field); }
    void Put(unsigned at, u32 v) { std::memcpy(&m_bytes[at], &v, 4); }
    const MsgRecvEntry *m_entry = nullptr;
    std::vector<u8> m_bytes;
};

constexpr u32 OWN = 7, OTHER = 9;

// A short-form record of a guild with key bytes k.
Rec Guild(u32 id, u8 k) {
    return Rec(0x11f).U(1, id).K(2, k).S(3, u"Guild").S(4, u"TAG").U(5, 20);
}
Rec Member(const std::u16string &name, u32 rank) {
    return Rec(0x126).S(1, name).U(9, rank);
}
Rec Invite(u8 k, u32 kind) {
    return Rec(0x122).K(1, k).S(2, u"Inviting").S(4, u"Anna").U(7, kind);
}

class GuildMsgTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        VcGameUnregister();
        VcGameRegister();
        g_events.clear();
        g_chat.clear();
        WorldUiTapSet(Tap, nullptr);
        WorldSendSinkSet(Sink, nullptr);
        ExeTimeSetSourceForTest(Clock);
        WorldProcs procs = *WorldGetProcs();
        procs.commPostText = Chat;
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
    // Member of the own guild OWN at a rank.
    void Join(u32 rank) {
        Send({Guild(OWN, 1), Rec(0x117).U(1, OWN).K(2, 1).U(3, rank)});
        ASSERT_EQ(GuildCliGetRank(), rank);
        g_events.clear();
    }
    static std::vector<std::string> Take() { return std::exchange(g_events, {}); }
    CTestLog m_log;
};

TEST_F(GuildMsgTest, TheChannelHoldsTheModulesRows) {
    MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
    ASSERT_NE(channel, nullptr);
    unsigned count;
    const MsgSendEntry *send = GuildMsgGetSendTable(&count);
    std::set<u32> ids, want;
    for (unsigned i = 0; i < count; ++i) {
        ids.insert(send[i].cmds[0]);
        EXPECT_EQ(MsgChannelGetSendMsg(channel, send[i].cmds[0])->cmds, send[i].cmds);
    }
    for (u32 id = 0xb2; id <= 0xbe; ++id)
        want.insert(id);
    EXPECT_EQ(ids, want);
    const MsgRecvEntry *recv = GuildMsgGetRecvTable(&count);
    ids.clear(), want.clear();
    for (unsigned i = 0; i < count; ++i) {
        ids.insert(recv[i].cmds[0]);
        EXPECT_EQ(MsgChannelGetRecvMsg(channel, recv[i].cmds[0])->cmds, recv[i].cmds);
    }
    for (u32 id = 0x115; id <= 0x133; ++id)
        want.insert(id);
    EXPECT_EQ(ids, want);
    // Record bytes counted by hand: id, each integer in a u32, strings and blobs whole.
    const struct {
        u32 id;
        unsigned bytes;
    } sizes[] = {
        {0x11f, 4 + 4 + 16 + 64 + 12 + 11 * 4},
        {0x120, 4 + 4 + 16 + 64 + 12 + 15 * 4},
        {0x126, 4 + 3 * 40 + 128 + 5 * 4},
        {0x122, 4 + 16 + 64 + 12 + 40 + 3 * 4},
        {0x12e, 4 + 512 + 40},
    };
    for (const auto &s : sizes) {
        const MsgRecvEntry *e = MsgChannelGetRecvMsg(channel, s.id);
        EXPECT_EQ(MsgFormatValidate(e->cmds, e->count, MSG_FIELD_LIMIT_LARGE), s.bytes) << std::hex << s.id;
    }
}

// ---- commands ---------------------------------------------------------------------------------------

// Every command at every rank: sent from its rank up with its fields, refused below with 25.
TEST_F(GuildMsgTest, RankGuardsOfEveryCommand) {
    struct Case {
        const char *name;
        std::function<void(u32 token)> call;
        u32 minRank;
        std::string sent;  // the record after "send <id> <token>"
    };
    const Case cases[] = {
        {"B2", [](u32 t) { GuildCliRequestB2(u"Anna", t); }, 5, "b2 TOKEN 'Anna'"},
        {"B3", [](u32 t) { GuildCliRequestB3(u"Anna", t); }, 5, "b3 TOKEN 'Anna'"},
        {"B4Kind0", [](u32 t) { GuildCliRequestB4Kind0(u"Other", t); }, 5, "b4 TOKEN 'Other' 0"},
        {"B4Kind1", [](u32 t) { GuildCliRequestB4Kind1(u"Other", t); }, 4, "b4 TOKEN 'Other' 1"},
        {"B4Kind2", [](u32 t) { GuildCliRequestB4Kind2(u"Other", t); }, 4, "b4 TOKEN 'Other' 2"},
        {"B5", [](u32 t) { GuildCliRequestB5(1, t); }, 0, "b5 TOKEN k3 1"},
        {"B6", [](u32 t) { GuildCliRequestB6(1, t); }, 0, "b6 TOKEN k3 1"},
        {"B7", [](u32 t) { GuildCliRequestB7(u"Anna", t); }, 4, "b7 TOKEN 'Anna'"},
        {"B8", [](u32 t) { GuildCliRequestB8(0x12345, t); }, 5, "b8 TOKEN 9029"},
        {"B9", [](u32 t) { GuildCliRequestB9(u"Anna", t); }, 4, "b9 TOKEN 'Anna'"},
        {"BA", [](u32 t) { GuildCliRequestBA(t); }, 0, "ba TOKEN"},
        {"BB", [](u32 t) { GuildCliRequestBB(t); }, 0, "bb TOKEN"},
        {"BC", [](u32 t) { GuildCliRequestBC(u"Anna", t); }, 4, "bc TOKEN 'Anna'"},
        {"Announcement", [](u32 t) { GuildCliSetAnnouncement(u"Hello", t); }, 4, "bd TOKEN 'Hello'"},
        {"BEKind0", [](u32 t) { GuildCliRequestBEKind0(u"Other", t); }, 4, "be TOKEN 0 'Other'"},
        {"BEKind2", [](u32 t) { GuildCliRequestBEKind2(u"Other", t); }, 4, "be TOKEN 2 'Other'"},
    };
    Send({Invite(3, 1)});
    u32 token = 100;
    for (u32 rank = 0; rank < GUILD_RANKS; ++rank) {
        Join(rank);
        if (rank == 0) {  // another guild leads the alliance, so BB is sent
            Send({Guild(OTHER, 2), Rec(0x115).U(1, OTHER).K(2, 2).U(3, GUILD_ROLE_LEADER)});
            Take();
        }
        for (const Case &c : cases) {
            c.call(++token);
            std::string want = rank >= c.minRank ? "send " + c.sent : "ui " + Hex(UI_MSG_GUILD_ERROR) + " TOKEN 25";
            want.replace(want.find("TOKEN"), 5, std::to_string(token));
            EXPECT_EQ(Take(), std::vector<std::string>{want}) << c.name << " at rank " << rank;
        }
    }
}

TEST_F(GuildMsgTest, CommandsCutTextsAndNameInvitationsBySlot) {
    Join(5);
    GuildCliRequestB2(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1);
    GuildCliRequestB5(2, 2);  // no invitation yet
    EXPECT_EQ(Take(), (std::vector<std::string>{"send b2 1 'ABCDEFGHIJKLMNOPQRS'",
                                                 "ui " + Hex(UI_MSG_GUILD_ERROR) + " 2 17"}));
    Send({Invite(4, 2), Invite(5, 0)});
    Take();
    GuildCliRequestB6(2, 3);
    GuildCliRequestB5(3, 4);  // past the table
    EXPECT_EQ(Take(), (std::vector<std::string>{"send b6 3 k5 0", "ui " + Hex(UI_MSG_GUILD_ERROR) + " 4 17"}));
}

// Leaving the alliance is sent only while another guild leads it.
TEST_F(GuildMsgTest, TheAllianceLeaderNeverLeavesItsOwnAlliance) {
    Join(5);
    Send({Guild(OTHER, 2), Rec(0x115).U(1, OTHER).K(2, 2).U(3, GUILD_ROLE_LEADER)});
    Take();
    GuildCliRequestBB(1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"send bb 1"}));
    Send({Rec(0x116).K(1, 2)});
    Take();
    GuildCliRequestBB(2);
    EXPECT_TRUE(Take().empty());
}

// ---- server records ---------------------------------------------------------------------------------

TEST_F(GuildMsgTest, DoneTokensKeepTheLargestUntilAZero) {
    const u32 tokens[] = {5, 3, 0, 2}, want[] = {5, 5, 0, 2};
    for (unsigned i = 0; i < 4; ++i) {
        Send({Rec(0x132).U(1, tokens[i])});
        EXPECT_EQ(GuildCliGetLastDoneToken(), want[i]) << i;
    }
    Send({Rec(0x131).U(1, 9).U(2, 40)});
    EXPECT_EQ(Take(), (std::vector<std::string>{"ui " + Hex(UI_MSG_GUILD_ERROR) + " 9 40"}));
}

// Membership, leave and the full reset: what each keeps.
TEST_F(GuildMsgTest, LeaveKeepsInvitationsAndTokensTheFullResetDoesNot) {
    Send({Invite(3, 0), Invite(4, 2)});
    Join(4);
    EXPECT_EQ(GuildCliGetGuildId(), OWN);
    EXPECT_EQ(GuildCliGetInviteCount(0), 1u);
    EXPECT_EQ(GuildCliGetInviteCount(2), 0u);  // taken away silently by the membership
    Send({Member(u"Anna", 3), Rec(0x11e).U(1, 1).S(2, u"Founded"), Rec(0x12d).U(1, 55), Rec(0x132).U(1, 8)});
    Take();
    Send({Rec(0x118)});
    EXPECT_EQ(GuildCliGetGuildId(), 0u);
    EXPECT_EQ(GuildCliGetRank(), 0u);
    EXPECT_EQ(GuildCliGetGuildHall(), MISSIONS);
    EXPECT_EQ(GuildCliMemberGet(1), nullptr);
    EXPECT_EQ(GuildCliGetHistoryEvent(0), nullptr);
    EXPECT_EQ(GuildCliGetInviteCount(0), 1u);
    EXPECT_EQ(GuildCliGetLastDoneToken(), 8u);
    EXPECT_NE(GuildCliGetName(OWN), nullptr);
    EXPECT_EQ(Take().back(), "ui " + Hex(UI_MSG_GUILD_RESET));
    Send({Rec(0x130)});
    EXPECT_EQ(GuildCliGetInviteCount(0), 0u);
    EXPECT_EQ(GuildCliGetInvite(1), nullptr);
    EXPECT_EQ(GuildCliGetLastDoneToken(), 0u);
    EXPECT_NE(GuildCliGetName(OWN), nullptr);
}

// Record values reach the interface for the own guild; the cape status for every guild.
TEST_F(GuildMsgTest, RecordValuesAreAnnouncedForTheOwnGuild) {
    Join(0);
    Send({Guild(OTHER, 2)});
    Take();
    Send({Rec(0x124).U(1, OWN).U(2, 40), Rec(0x124).U(1, OTHER).U(2, 41), Rec(0x12f).U(1, OWN).U(2, 112),
          Rec(0x11d).U(1, OTHER).U(2, 124), Rec(0x125).U(1, OTHER).U(2, 39), Rec(0x121).U(1, OWN).U(2, 2).U(3, 9)});
    EXPECT_EQ(Take(), (std::vector<std::string>{"ui " + Hex(UI_MSG_GUILD_VALUE_40) + " 40",
                                                 "ui " + Hex(UI_MSG_GUILD_VALUE_112) + " 112",
                                                 "ui " + Hex(UI_MSG_GUILD_CAPE), "ui " + Hex(UI_MSG_GUILD_FACTION)}));
    EXPECT_EQ(GuildCliGetValue40(OTHER), 41u);
    EXPECT_EQ(GuildCliGetValue124(OTHER), 124u);
    EXPECT_EQ(GuildCliGetStatus(OTHER), 39u);
    u32 faction, value;
    GuildCliGetFaction(OWN, &faction, &value);
    EXPECT_EQ(faction, 2u);
    EXPECT_EQ(value, 9u);
}

TEST_F(GuildMsgTest, AnAllianceEntryOfAnUnknownGuildIsOnlyLogged) {
    const auto lines = Send({Rec(0x115).U(1, 12).K(2, 6).U(3, 2)});
    EXPECT_EQ(lines, (std::vector<std::string>{"Guild: 12 Rank: 2"}));
    EXPECT_EQ(GuildCliAllianceEnum(nullptr), nullptr);
    EXPECT_TRUE(Take().empty());
}

// The announcement goes to the chat as string 532 with the author literal and the text coded;
// text that is not valid coded text goes as a literal, an empty one not at all.
TEST_F(GuildMsgTest, AnnouncementsReachTheChatOnlyWithText) {
    const char16_t *coded = TextEncodeId(77);
    const std::u16string codedText = coded;
    struct Case {
        std::u16string text, author;
        bool chat;
        char16_t param;  // the parameter word the text goes as
    } cases[] = {
        {codedText, u"Anna", true, (char16_t)(256 + TEXT_PARAM_CODED_1)},
        {u"plain words", u"Anna", true, (char16_t)(256 + TEXT_PARAM_LITERAL_2)},
        {u"", u"Anna", false, 0},
        // Units that would end a literal early, in the author and in a text that is not coded.
        {u"a\x01b\x02", u"An\x01na", true, (char16_t)(256 + TEXT_PARAM_LITERAL_2)},
    };
    for (const Case &c : cases) {
        g_chat.clear();
        Send({Rec(0x12e).S(1, c.text).S(2, c.author)});
        EXPECT_EQ(GuildCliGetAnnouncement(), c.text);
        const std::vector<std::string> events = Take();
        ASSERT_EQ(events.size(), c.chat ? 2u : 1u);
        EXPECT_EQ(events.back(), "ui " + Hex(UI_MSG_GUILD_ANNOUNCEMENT) + (c.chat ? " " + Narrow(c.author.c_str()) : " "));
        if (!c.chat)
            continue;
        EXPECT_EQ(events[0], "chat 10");
        EXPECT_TRUE(TextValidateCoded(g_chat.c_str()));
        EXPECT_NE(g_chat.find(c.param), std::u16string::npos);
        EXPECT_NE(g_chat.find(char16_t(256 + TEXT_PARAM_LITERAL_1)), std::u16string::npos);
    }
}

// Records a forged or confused server sends: each is dropped with one line and changes nothing.
TEST_F(GuildMsgTest, HostileRecordsAreDroppedWithALine) {
    Join(2);
    Send({Member(u"Anna", 1), Invite(3, 1)});
    Take();
    const struct {
        Rec rec;
        const char *why;
    } cases[] = {
        {Rec(0x117).U(1, OWN).K(2, 1).U(3, 6), "rank out of range"},
        {Rec(0x11c).U(1, 6), "rank out of range"},
        {Member(u"Bert", 6), "rank out of range"},
        {Rec(0x12c).U(1, 200), "rank out of range"},
        {Invite(4, 3), "invitation kind out of range"},
        {Rec(0x123).K(1, 3).U(2, 0x101), "invitation kind out of range"},
        {Rec(0x119).U(1, 1).U(3, 2), "territory side out of range"},
        // Wider than their 16-bit fields: only a forged record holds them.
        {Rec(0x11f).U(1, 0x10007).K(2, 8), "guild id beyond 16 bits"},
        {Rec(0x120).U(1, 0x10007).K(2, 8), "guild id beyond 16 bits"},
        {Rec(0x117).U(1, 0x10007).K(2, 1).U(3, 1), "guild id beyond 16 bits"},
        {Rec(0x117).U(1, 30).K(2, 9).U(3, 1), "membership of an unknown guild"},
        {Rec(0x11d).U(1, 30).U(2, 1), "update of an unknown guild"},
        {Rec(0x121).U(1, 30).U(2, 1), "update of an unknown guild"},
        {Rec(0x124).U(1, 30).U(2, 1), "update of an unknown guild"},
        {Rec(0x125).U(1, 30).U(2, 1), "update of an unknown guild"},
        {Rec(0x12f).U(1, 30).U(2, 1), "update of an unknown guild"},
    };
    for (const auto &c : cases) {
        const auto lines = Send({c.rec});
        ASSERT_EQ(lines.size(), 1u) << c.why;
        EXPECT_NE(lines[0].find("dropped: " + std::string(c.why)), std::string::npos) << lines[0];
    }
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(GuildCliGetRank(), 2u);
    EXPECT_EQ(GuildCliGetGuildId(), OWN);
    EXPECT_EQ(GuildCliGetMemberCount(), 1u);
    EXPECT_EQ(GuildCliGetSeniorMemberCount(), 0u);
    EXPECT_EQ(GuildCliGetInviteCount(1), 1u);
    EXPECT_EQ(GuildCliGetName(30), nullptr);
    // The rank part was refused, so an apply has nothing pending: ignored without a line.
    EXPECT_TRUE(Send({Rec(0x129).S(1, u"Anna")}).empty());
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(GuildCliMemberGet(1)->rank, 1u);
}

// ---- members, invitations, history ------------------------------------------------------------------

TEST_F(GuildMsgTest, MembersReuseTheLastFreedSlot) {
    Send({Member(u"x", 0), Member(u"y", 0), Rec(0x127).S(1, u"x"), Member(u"z", 0)});
    const std::string add = "ui " + Hex(UI_MSG_GUILD_MEMBER_ADD), remove = "ui " + Hex(UI_MSG_GUILD_MEMBER_REMOVE);
    EXPECT_EQ(Take(), (std::vector<std::string>{add + " x 1", add + " y 2", remove + " 1", add + " z 1"}));
    // Adding a name again replaces the member: removed, then added into the slot it freed.
    Send({Member(u"y", 4), Rec(0x127).S(1, u"nobody")});
    EXPECT_EQ(Take(), (std::vector<std::string>{remove + " 2", add + " y 2"}));
    u32 position = 0;
    std::string names;
    while (const GuildMember *m = GuildCliMemberEnum(&position))
        names += Narrow(m->name);
    EXPECT_EQ(names, "zy");
    EXPECT_EQ(GuildCliGetMemberCount(), 2u);
    EXPECT_EQ(GuildCliMemberGet(2)->rank, 4u);
    EXPECT_STREQ(Narrow(GuildCliMemberGet(2)->displayName).c_str(), "y");  // none sent: the name
}

// Updates gather parts until an apply names a member; rank changes move the rank counts.
TEST_F(GuildMsgTest, MemberUpdatesApplyTheirPartsAndKeepRankCounts) {
    Send({Member(u"a", 2), Member(u"b", 3), Member(u"c", 5)});
    EXPECT_EQ(GuildCliGetSeniorMemberCount(), 2u);
    g_ms = 5000;
    Send({Rec(0x128).S(1, u"Shown"), Rec(0x12b).U(1, 11).U(2, 44), Rec(0x12c).U(1, 4),
          Rec(0x129).S(1, u"unknown")});
    const u32 addedAt = GuildCliMemberGet(1)->updateTime;
    Take();
    Send({Rec(0x129).S(1, u"a")});  // the parts waited for a known name
    const GuildMember *a = GuildCliMemberGet(1);
    EXPECT_EQ(Narrow(a->displayName), "Shown");
    EXPECT_EQ(a->value, 11u);
    EXPECT_EQ(a->value4, 44u);
    EXPECT_EQ(a->rank, 4u);
    EXPECT_NE(a->updateTime, addedAt);
    EXPECT_EQ(Take(), (std::vector<std::string>{"ui " + Hex(UI_MSG_GUILD_MEMBER_UPDATE) + " a"}));
    EXPECT_EQ(GuildCliGetSeniorMemberCount(), 3u);
    // Down from a senior rank, and a text part that leaves the rank alone.
    Send({Rec(0x12c).U(1, 0), Rec(0x129).S(1, u"c"), Rec(0x12a).S(2, u"away"), Rec(0x129).S(1, u"b")});
    EXPECT_EQ(GuildCliGetSeniorMemberCount(), 2u);
    EXPECT_EQ(Narrow(GuildCliMemberGet(2)->text), "away");
    EXPECT_EQ(GuildCliMemberGet(2)->rank, 3u);
    // The apply used the update up.
    Take();
    Send({Rec(0x129).S(1, u"b")});
    EXPECT_TRUE(Take().empty());
}

TEST_F(GuildMsgTest, InvitationsAreRemovedByKeyAndKind) {
    Send({Invite(1, 0), Invite(2, 0), Invite(1, 1), Rec(0x123).K(1, 1).U(2, 1), Rec(0x123).K(1, 9).U(2, 0)});
    EXPECT_EQ(GuildCliGetInviteCount(0), 2u);
    EXPECT_EQ(GuildCliGetInviteCount(1), 0u);
    EXPECT_EQ(GuildCliGetInvite(3), nullptr);
    EXPECT_EQ(GuildCliGetInviteKey(2)->words[0], 0x02020202u);
    const std::string remove = "ui " + Hex(UI_MSG_GUILD_INVITE_REMOVE);
    EXPECT_EQ(Take().back(), remove + " 3");
    // An alliance entry of role 2 takes every kind-0 invitation away, one message each.
    Join(0);
    Send({Rec(0x115).U(1, OWN).K(2, 1).U(3, 2)});
    EXPECT_EQ(GuildCliGetInviteCount(0), 0u);
    const auto events = Take();
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 2),
              (std::vector<std::string>{remove + " 1", remove + " 2"}));
    EXPECT_TRUE(GuildCliIsInAlliance(OWN));
    // Slots freed last are reused first.
    Send({Invite(5, 1)});
    EXPECT_EQ(GuildCliGetInvite(2)->kind, 1u);
}

// The tables stop at their caps: members and invitations refuse more, the history drops its oldest.
TEST_F(GuildMsgTest, TablesHoldTheirCaps) {
    for (u32 i = 0; i < GUILD_MEMBERS_MAX; ++i)
        EXPECT_EQ(Rec(0x126).S(1, u"m" + std::u16string(1, char16_t(0x100 + i))).Dispatch(), 1);
    EXPECT_EQ(GuildCliGetMemberCount(), GUILD_MEMBERS_MAX);
    for (u32 i = 0; i < GUILD_INVITES_MAX; ++i)
        Invite(1, i % 3).Dispatch();
    EXPECT_EQ(GuildCliGetInviteCount(0) + GuildCliGetInviteCount(1) + GuildCliGetInviteCount(2), GUILD_INVITES_MAX);
    for (u32 i = 0; i < GUILD_HISTORY_MAX; ++i)
        Rec(0x11e).U(1, i).Dispatch();
    EXPECT_EQ(GuildCliGetHistoryCount(), GUILD_HISTORY_MAX);
    Take();
    const auto lines = Send({Member(u"late", 0), Invite(2, 0), Rec(0x11e).U(1, 9999)});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("member table full"), std::string::npos);
    EXPECT_NE(lines[1].find("invitation table full"), std::string::npos);
    EXPECT_EQ(GuildCliGetMemberCount(), GUILD_MEMBERS_MAX);
    // A member already there is still replaced.
    Send({Rec(0x126).S(1, u"m" + std::u16string(1, char16_t(0x100))).U(9, 5)});
    EXPECT_EQ(GuildCliGetSeniorMemberCount(), 1u);
    EXPECT_EQ(GuildCliGetHistoryCount(), GUILD_HISTORY_MAX);
    EXPECT_EQ(GuildCliGetHistoryEvent(0)->value, 1u);
    EXPECT_EQ(GuildCliGetHistoryEvent(0)->index, 0u);
    EXPECT_EQ(GuildCliGetHistoryEvent(GUILD_HISTORY_MAX - 1)->value, 9999u);
    EXPECT_EQ(GuildCliGetHistoryEvent(GUILD_HISTORY_MAX - 1)->index, GUILD_HISTORY_MAX - 1);
    EXPECT_EQ(GuildCliGetHistoryEvent(GUILD_HISTORY_MAX), nullptr);
}

}  // namespace GuildMsgTestNs
