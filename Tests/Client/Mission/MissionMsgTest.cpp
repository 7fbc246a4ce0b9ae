// The mission module's game messages: its tables on the game channel, and server records driven
// through the entries the channel holds, hostile ones among them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Os/Exe.h"
#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Mission/MissionMsg.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Net/Msg/MsgFormat.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace MissionMsgTestNs {

struct Post {
    u32 id;
    std::vector<u32> words;  // the payload's first words, when it has one
    std::u16string text;     // a text payload's (or a label's first) text
};
std::vector<Post> g_posts;
std::vector<std::vector<u8>> g_sent;
u32 g_ms = 1000;
// What the game frame answers to UI_MSG_MAP_CREATE, and what it was asked.
BOOL g_mapLoads = FALSE;
WorldMapCreate g_mapCreate;

u32 Clock() {
    return g_ms;
}

void Tap(unsigned id, const void *payload, void *) {
    Post p = {id, {}, {}};
    if (id == UI_MSG_MAP_CREATE) {
        g_mapCreate = *(const WorldMapCreate *)payload;
        *g_mapCreate.loaded = g_mapLoads;
        g_posts.push_back({id, {ExtractArchiveFileId(g_mapCreate.path, nullptr)}, {}});
        return;
    }
    if (id == UI_MSG_MISSION_OBJECTIVE) {
        const auto *o = (const WorldMissionObjective *)payload;
        g_posts.push_back({id, {o->flagBit0, o->flagBit1}, o->text});
        return;
    }
    if (id == UI_MSG_SCORE_UPDATE) {
        const auto *u = (const WorldScoreUpdate *)payload;
        g_posts.push_back({id, {u->id, u->record->flags, u->record->limitMs, u->record->value, u->record->c},
                           std::u16string(u->record->text1) + u"|" + u->record->text2});
        return;
    }
    if (payload && (id == UI_MSG_NOTIFY_TEXT || id == UI_MSG_MISSION_MESSAGE_A8 || id == MISSION_UI_MSG_SCREEN_LABEL)) {
        const char16_t *text = *(const char16_t *const *)payload;
        p.text = text ? text : u"";
        if (id == MISSION_UI_MSG_SCREEN_LABEL)
            p.words.push_back(((const MissionScreenLabel *)payload)->colour);
    } else if (payload && id != UI_MSG_CHAR_CREATE_DONE) {
        p.words.resize(3);
        std::memcpy(p.words.data(), payload,
                    id == UI_MSG_CHAR_SUMMARY_REQUEST || id == 0x1000010f ? 12 : id == UI_MSG_MISSION_MODE_FLAG ? 8 : 4);
    }
    g_posts.push_back(p);
}

void Sink(const void *record, unsigned bytes, void *) {
    g_sent.emplace_back((const u8 *)record, (const u8 *)record + bytes);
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
    Rec &F(unsigned field, float f) {
        std::memcpy(&m_bytes[Place(field)], &f, 4);
        return *this;
    }
    Rec &S(unsigned field, const std::u16string &text) {
        std::memcpy(&m_bytes[Place(field)], text.c_str(), 2 * (text.size() + 1));
        return *this;
    }
    Rec &B(unsigned field, const std::vector<u8> &bytes) {
        std::memcpy(&m_bytes[Place(field)], bytes.data(), bytes.size());
        return *this;
    }
    int Dispatch() const { return m_entry ? m_entry->dispatch(m_bytes.data(), nullptr) : 0; }

private:
    unsigned Place(unsigned field) const { return 4 + MsgFormatRecordBytes(m_entry->cmds, 1, field); }
    void Put(unsigned at, u32 v) { std::memcpy(&m_bytes[at], &v, 4); }
    const MsgRecvEntry *m_entry = nullptr;
    std::vector<u8> m_bytes;
};

struct NetCall {
    std::string what;
    std::vector<int> args;
};
std::vector<NetCall> g_net;

class MissionMsgTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        VcGameUnregister();
        VcGameRegister();
        g_posts.clear();
        g_sent.clear();
        g_net.clear();
        WorldUiTapSet(Tap, nullptr);
        WorldSendSinkSet(Sink, nullptr);
        ExeTimeSetSourceForTest(Clock);
        MissionCliNetProcs net = {};
        net.connectGameServer = [](u32 server, u32 mission, const ExeAddr *, u32 value, u32, u32 value2) {
            g_net.push_back({"connect", {(int)server, (int)mission, (int)value, (int)value2}});
        };
        net.requestMapTransfer = [](int gameType, u32 map, u32 district, int territory, const char16_t *,
                                    const u8 *, const u8 *, u32 value) {
            g_net.push_back({"transfer", {gameType, (int)map, (int)district, territory, (int)value}});
        };
        net.setCurrentTerritory = [](int territory) { g_net.push_back({"territory", {territory}}); };
        MissionCliSetNetProcsForTest(&net);
    }
    void TearDown() override {
        MissionCliSetNetProcsForTest(nullptr);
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
    static std::vector<Post> Take() {
        std::vector<Post> out;
        out.swap(g_posts);
        return out;
    }
    static MissionCliContext *Ctx() { return MissionCliGetContext(); }
    CTestLog m_log;
};

bool Has(const std::vector<std::string> &lines, const std::string &text) {
    for (const std::string &line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// ---- tables -----------------------------------------------------------------------------------------

TEST_F(MissionMsgTest, TheChannelHoldsTheModulesRowsWithTheirRecordSizes) {
    MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
    ASSERT_NE(channel, nullptr);
    unsigned count;
    const MsgSendEntry *send = MissionMsgGetSendTable(&count);
    ASSERT_EQ(count, 15u);
    for (unsigned i = 0; i < count; ++i) {
        EXPECT_EQ(send[i].cmds[0], 0x87 + i);
        EXPECT_EQ(MsgChannelGetSendMsg(channel, send[i].cmds[0])->cmds, send[i].cmds);
    }
    const MsgRecvEntry *recv = MissionMsgGetRecvTable(&count);
    std::set<u32> ids, want = {0x1d3};
    for (u32 id = 0x16d; id <= 0x1b0; ++id)
        want.insert(id);
    for (unsigned i = 0; i < count; ++i) {
        ids.insert(recv[i].cmds[0]);
        EXPECT_EQ(MsgChannelGetRecvMsg(channel, recv[i].cmds[0])->cmds, recv[i].cmds);
    }
    EXPECT_EQ(ids, want);
    EXPECT_EQ(count, 69u);
    // Record bytes, counted by hand from the fields: id, each integer in a u32, strings and
    // blobs whole, byte lists at their maximum, a group's count and one more repetition than its
    // maximum (the message layer's record keeps room for it).
    struct Size {
        u32 id;
        bool send;
        unsigned bytes;
    };
    const Size sizes[] = {
        {0x87, true, 4},      {0x8a, true, 4 + 40 + 8},   {0x8c, true, 12},      {0x8f, true, 20},
        {0x90, true, 12},     {0x91, true, 4 + 4 + 112},  {0x95, true, 16},      {0x16d, false, 8},
        {0x170, false, 4 + 4 * 23},                       {0x177, false, 4 + 4 + 128 + 12 + 4 * 17},
        {0x187, false, 4 + 16 + 40 + 4 + 4 + 1024},       {0x191, false, 4 + 4 * 5 + 128 + 4 + 9 * 40},
        {0x194, false, 4 + 4 * 6 + 8},                    {0x198, false, 28},
        {0x19c, false, 4 + 4 * 6 + 4 + 3 * (4 * 9 + 96)}, {0x19e, false, 4 + 4 + 17 * 8},
        {0x1a3, false, 4 + 4 * 12 + 40 + 8},              {0x1a4, false, 4 + 24 + 4 * 5},
        {0x1a5, false, 4 + 4 * 7 + 2 * 244},              {0x1ad, false, 4 + 4 * 10 + 64 + 12},
        {0x1d3, false, 4 + 244},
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

// The game connection sends the greeting; its format must be the one the mission rows describe:
// byte[16], u32 x 3, byte[12], u32 x 7, wstr[64], wstr[20] (a dword and a u32 travel alike).
TEST_F(MissionMsgTest, TheGreetingOfTheGameConnectionHasTheMissionFormat) {
    const MsgSendEntry *greeting = MsgChannelGetSendMsg(MsgChannelFind(MSG_CHANNEL_GAME, nullptr), 0x0a);
    ASSERT_NE(greeting, nullptr);
    const MsgField u32w = MsgFieldMake(MSG_FIELD_INT, 0, 4);
    const MsgField want[] = {0x0a,
                             MsgFieldMake(MSG_FIELD_BLOB, 0, 16), u32w, u32w, u32w,
                             MsgFieldMake(MSG_FIELD_BLOB, 0, 12), u32w, u32w, u32w, u32w, u32w, u32w, u32w,
                             MsgFieldMake(MSG_FIELD_STRING, 1, 64), MsgFieldMake(MSG_FIELD_STRING, 1, 20)};
    ASSERT_EQ(greeting->count, std::size(want));
    for (unsigned i = 1; i < greeting->count; ++i) {
        MsgField have = greeting->cmds[i];
        if (MSG_FIELD_TYPE_GET(have) == MSG_FIELD_DWORD)
            have = u32w;
        EXPECT_EQ(have, want[i]) << i;
    }
    EXPECT_EQ(MsgFormatValidate(greeting->cmds, greeting->count, MSG_FIELD_LIMIT_SMALL), 4 + 16 + 12 + 12 + 28 + 128 + 40);
}

// ---- handlers ---------------------------------------------------------------------------------------

TEST_F(MissionMsgTest, PendingTextPiecesBecomeOneLabelAndTheNoticeAfterIsEmpty) {
    Send({Rec(0x1ae).S(1, u"First. "), Rec(0x1ae).S(1, u"Second."), Rec(0x179).U(1, 0), Rec(0x17a)});
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].id, MISSION_UI_MSG_SCREEN_LABEL);
    EXPECT_EQ(posts[0].text, u"First. Second.");
    EXPECT_EQ(posts[0].words, std::vector<u32>{0xffff0000});
    EXPECT_EQ(posts[1].id, UI_MSG_NOTIFY_TEXT);
    EXPECT_EQ(posts[1].text, u"");
    Send({Rec(0x1ae).S(1, u"Won"), Rec(0x179).U(1, 1)});
    posts = Take();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].words, std::vector<u32>{0xff00ff00});
    // The character client posts the same label with the same record.
    static_assert(MISSION_UI_MSG_SCREEN_LABEL == UI_MSG_SCREEN_LABEL);
    static_assert(sizeof(MissionScreenLabel) == sizeof(CharScreenLabel));
    static_assert(offsetof(MissionScreenLabel, f) == offsetof(CharScreenLabel, f));
    static_assert(offsetof(MissionScreenLabel, colour) == offsetof(CharScreenLabel, b));
}

TEST_F(MissionMsgTest, PendingTextStopsAtItsLimit) {
    const std::u16string piece(121, u'x');
    for (int i = 0; i < 40; ++i)
        Send({Rec(0x1ae).S(1, piece)});
    EXPECT_EQ(Ctx()->pendingText.size(), 4096u);
    std::vector<std::string> lines = Send({Rec(0x1ae).S(1, piece)});
    EXPECT_TRUE(Has(lines, "pending text cut at 4096 units"));
    Send({Rec(0x17a)});
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].text.size(), 4096u);
}

TEST_F(MissionMsgTest, PlayerFlagsTakeTheirThreeBits) {
    struct Case {
        u32 bits;
        u32 flags;
    };
    const Case cases[] = {{0, 0}, {1, PLAYER_FLAG_1}, {2, PLAYER_FLAG_PRIVILEGED}, {4, PLAYER_FLAG_GAME_MASTER},
                          {7, PLAYER_FLAG_1 | PLAYER_FLAG_PRIVILEGED | PLAYER_FLAG_GAME_MASTER}, {0xf8, 0}};
    for (const Case &c : cases) {
        // Flags the message does not own stay.
        Ctx()->playerFlags = PLAYER_FLAG_CONNECTED | PLAYER_FLAG_OBSERVER | PLAYER_FLAG_PRIVILEGED;
        Send({Rec(0x16d).U(1, c.bits)});
        EXPECT_EQ(Ctx()->playerFlags, c.flags | PLAYER_FLAG_CONNECTED | PLAYER_FLAG_OBSERVER) << c.bits;
        EXPECT_EQ(MissionCliIsPrivileged(), (c.flags & PLAYER_FLAG_PRIVILEGED) != 0);
        EXPECT_EQ(MissionCliIsGameMaster(), (c.flags & PLAYER_FLAG_GAME_MASTER) != 0);
        std::vector<Post> posts = Take();
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].id, UI_MSG_PLAYER_FLAGS);
    }
}

TEST_F(MissionMsgTest, ATransferWhileConnectingWaitsForTheResult) {
    MissionCliTransferKey key = {{1, 2, 3, 4, 5, 6}};
    MissionCliConnectGame(7, 100, 0, &key, 0, 0, FALSE);
    g_net.clear();
    Take();
    Send({Rec(0x1a4).B(1, std::vector<u8>(24, 0xab)).U(2, 9).U(3, 0xfe).U(4, 200).U(5, 1).U(6, 33)});
    ASSERT_EQ(g_net.size(), 1u);
    EXPECT_EQ(g_net[0].what, "territory");
    EXPECT_EQ(g_net[0].args, std::vector<int>{-2});
    EXPECT_TRUE(Ctx()->gameFlags & MISSION_GAME_TRANSFER);
    EXPECT_EQ(Ctx()->pending.server, 9u);
    EXPECT_EQ(Ctx()->pending.mission, 200u);
    EXPECT_EQ(Ctx()->pending.reconnectable, 1u);
    EXPECT_EQ(Ctx()->pending.value, 33u);
    EXPECT_EQ(Ctx()->pending.transferKey.words[5], 0xababababu);
    EXPECT_EQ(Ctx()->connect.server, 7u);
    // Not connecting: the transfer connects at once, as a transfer.
    Ctx()->gameFlags = 0;
    g_net.clear();
    Send({Rec(0x1a4).U(2, 11).U(3, 3).U(4, 201).U(6, 44)});
    ASSERT_EQ(g_net.size(), 2u);
    EXPECT_EQ(g_net[1].what, "connect");
    EXPECT_EQ(g_net[1].args, (std::vector<int>{11, 201, 44, 0}));
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].id, 0x1000010fu);
    EXPECT_EQ(posts[0].words, (std::vector<u32>{201, 0, 1}));
}

TEST_F(MissionMsgTest, ValuesAndNoticesReachTheirPlaces) {
    Send({Rec(0x17b).U(1, 1).U(2, 2).U(3, 3).U(4, 255), Rec(0x17c).S(1, u"Anna Lind"), Rec(0x186).U(1, 77),
          Rec(0x1aa).U(1, 5), Rec(0x1af).U(1, 4), Rec(0x18a).U(1, 12), Rec(0x18b).U(1, 3), Rec(0x193).U(1, 2),
          Rec(0x193).U(1, 1), Rec(0x1b0).U(1, 6).U(2, 7).U(3, 8), Rec(0x19b).S(1, u"Hold the gate")});
    EXPECT_EQ(Ctx()->accountValues[3], 255);
    EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"Anna Lind");
    EXPECT_EQ(Ctx()->targetValue, 77u);
    EXPECT_EQ(MissionCliGetSummaryValue(), 5u);
    EXPECT_EQ(MissionCliGetTerritory(), 4);
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 7u);
    EXPECT_EQ(posts[0].id, UI_MSG_DISTRICT_CHANGED);
    EXPECT_EQ(posts[0].words[0], 4u);
    EXPECT_EQ(posts[1].id, UI_MSG_CHAR_CREATE_FAILED);
    EXPECT_EQ(posts[1].words[0], 12u);
    EXPECT_EQ(posts[2].id, UI_MSG_MISSION_PANEL_OPEN);
    EXPECT_EQ(posts[3].id, UI_MSG_MISSION_MODE_FLAG);
    EXPECT_EQ(posts[3].words, (std::vector<u32>{0, 1, 0}));
    EXPECT_EQ(posts[4].words, (std::vector<u32>{0, 0, 0}));
    EXPECT_EQ(posts[5].id, UI_MSG_CHAR_SUMMARY_REQUEST);
    EXPECT_EQ(posts[5].words, (std::vector<u32>{6, 7, 8}));
    EXPECT_EQ(posts[6].id, UI_MSG_MISSION_MESSAGE_A8);
    EXPECT_EQ(posts[6].text, u"Hold the gate");
}

TEST_F(MissionMsgTest, CharacterCreationRequestsAndAnswers) {
    const u32 data[2] = {0x04030201, 0x08070605};
    MissionCliCreateCharacter(u"Abcdefghijklmnopqrstuvwxyz", data);
    ASSERT_EQ(g_sent.size(), 1u);
    ASSERT_EQ(g_sent[0].size(), 52u);
    u32 id;
    std::memcpy(&id, g_sent[0].data(), 4);
    EXPECT_EQ(id, 0x8au);
    std::u16string name((const char16_t *)(g_sent[0].data() + 4), 20);
    EXPECT_EQ(name, std::u16string(u"Abcdefghijklmnopqrs") + u'\0');
    EXPECT_EQ(g_sent[0][44], 1);
    EXPECT_EQ(g_sent[0][51], 8);
    g_sent.clear();
    // The server's go-ahead is acknowledged before the interface hears of it.
    Send({Rec(0x189)});
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], (std::vector<u8>{0x89, 0, 0, 0}));
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].id, UI_MSG_CHAR_CREATE_START);
}

TEST_F(MissionMsgTest, TheShadowValueReachesTheAgentViews) {
    Send({Rec(0x19a).U(1, 3)});
    EXPECT_EQ(AvGetShadowPref(0), 3u);
    Send({Rec(0x19a).U(1, 1)});
    EXPECT_EQ(AvGetShadowPref(0), 1u);
}

// 0x190 reaches the redirect on error (whose choice of game type the client's own tests cover).
TEST_F(MissionMsgTest, AnErrorRedirectTravelsToAGameOfTheMission) {
    u32 some = MISSION_NONE;
    for (u32 m = 0; m < MISSION_NONE && some == MISSION_NONE; ++m)
        if (MissionCliGetGameType(m, 0) != MISSION_GAME_TYPES && MissionCliGetGameType(m, 1) != MISSION_GAME_TYPES)
            some = m;
    ASSERT_NE(some, MISSION_NONE);
    Send({Rec(0x190).U(1, some)});
    ASSERT_EQ(g_net.size(), 1u);
    EXPECT_EQ(g_net[0].what, "transfer");
    EXPECT_EQ(g_net[0].args[1], (int)some);
    EXPECT_EQ(g_net[0].args[3], -3);
}

// Records the server may not send are dropped with one line each; nothing changes, nothing is
// sent, and the connection stays.
TEST_F(MissionMsgTest, HostileRecordsAreDroppedWithOneLine) {
    const float nan = NAN;
    struct Case {
        Rec rec;
        const char *line;
    };
    const Case cases[] = {
        {Rec(0x190).U(1, 877), "0x190 dropped: mission out of range"},
        {Rec(0x198).U(1, 5).U(2, 877), "0x198 dropped: mission out of range"},
        {Rec(0x198).U(1, 0x10000005).U(2, 1), "0x198 dropped: player id with class bits"},
        {Rec(0x198).U(1, 5).U(3, 3), "0x198 dropped: map kind out of range"},
        {Rec(0x1a3).U(2, 0xffff), "0x1a3 dropped: mission out of range"},
        {Rec(0x1a3).U(2, 1).F(8, nan), "0x1a3 dropped: position not finite"},
        {Rec(0x194).F(3, INFINITY), "0x194 dropped: position not finite"},
        {Rec(0x1a4).U(2, 9).U(4, 877), "0x1a4 dropped: mission out of range"},
        {Rec(0x187).U(4, 1025), "0x187 dropped: count out of range"},
        {Rec(0x19e).U(1, 17), "0x19e dropped: count out of range"},
        {Rec(0x18e).U(3, 1000), "0x18e dropped: no map"},
        {Rec(0x1a9).U(1, 1), "0x1a9 dropped: no map"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> lines = Send({c.rec});
        ASSERT_EQ(lines.size(), 1u) << c.line;
        EXPECT_NE(lines[0].find(std::string("Game message ") + c.line), std::string::npos) << lines[0];
    }
    EXPECT_EQ(MissionCliGetMission(), MISSION_NONE);
    EXPECT_EQ(MissionCliGetPlayerId(), 0u);
    EXPECT_EQ(Ctx()->serverTimeOffset, 0);
    EXPECT_TRUE(g_net.empty());
    EXPECT_TRUE(g_sent.empty());
    EXPECT_TRUE(Take().empty());
    // Fireworks commands past 2 mean nothing, map or none; the party's notice is only logged.
    EXPECT_TRUE(Send({Rec(0x1a9).U(1, 3)}).empty());
    EXPECT_TRUE(Has(Send({Rec(0x1d3).S(1, u"x")}), "0x1d3"));
}


// ---- objective clock, score timers, progress bars ---------------------------------------------------

// Dispatches a record at a time of the injected clock.
void At(u32 ms, const Rec &rec) {
    g_ms = ms;
    EXPECT_EQ(rec.Dispatch(), 1);
}

u32 Countdown() {
    u32 ms = 12345;
    return MissionCliGetCountdown(&ms) ? ms : ~0u;
}

std::vector<u32> Ids(const std::vector<Post> &posts) {
    std::vector<u32> ids;
    for (const Post &p : posts)
        ids.push_back(p.id);
    return ids;
}

// The clock starts shortly before the 32-bit wrap, so every step below crosses it.
constexpr u32 kWrap = 0xFFFFFFFFu - 4999;

TEST_F(MissionMsgTest, TheObjectiveClockCountsAcrossTheWrapAndIsOnlySetBack) {
    EXPECT_EQ(Countdown(), ~0u);
    u32 none = 7;
    EXPECT_FALSE(MissionCliGetCountdown(&none));
    EXPECT_EQ(none, 0u);
    At(kWrap, Rec(0x17f).S(1, u"Hold").U(2, 2).U(3, 10000).U(4, 60000));
    EXPECT_EQ(Countdown(), 50000u);
    g_ms = kWrap + 10000;  // past the wrap
    EXPECT_EQ(Countdown(), 40000u);
    // Adjusting forward keeps the time, back moves it.
    At(kWrap + 10000, Rec(0x17e).U(1, 30000));
    EXPECT_EQ(Countdown(), 40000u);
    At(kWrap + 10000, Rec(0x17e).U(1, 5000));
    EXPECT_EQ(Countdown(), 55000u);
    // Stopped at 20 s it shows 40 s however the clock runs; an adjustment replaces the time.
    At(kWrap + 20000, Rec(0x180).U(1, 20000));
    g_ms += 100000;
    EXPECT_EQ(Countdown(), 40000u);
    At(g_ms, Rec(0x17e).U(1, 20000));
    At(g_ms, Rec(0x17e).U(1, 70000));
    EXPECT_EQ(Countdown(), 0u);
    At(g_ms, Rec(0x181).S(1, u"Hold fast").U(2, 1));
    // A new objective replaces the old one; one counting up shows its elapsed time.
    At(kWrap, Rec(0x17f).S(1, u"Run").U(2, 1).U(3, 3000).U(4, 0));
    g_ms = kWrap + 6000;
    EXPECT_EQ(Countdown(), 9000u);
    At(g_ms, Rec(0x17d));
    At(g_ms, Rec(0x17d));
    EXPECT_EQ(Countdown(), ~0u);
    std::vector<Post> posts = Take();
    EXPECT_EQ(Ids(posts), (std::vector<u32>{UI_MSG_MISSION_OBJECTIVE, UI_MSG_MISSION_OBJECTIVE,
                                            UI_MSG_MISSION_OBJECTIVE, UI_MSG_MISSION_OBJECTIVE,
                                            UI_MSG_MISSION_OBJECTIVE_CLEAR, UI_MSG_MISSION_OBJECTIVE,
                                            UI_MSG_MISSION_OBJECTIVE_CLEAR}));
    EXPECT_EQ(posts[0].words, (std::vector<u32>{0, 1}));
    EXPECT_EQ(posts[0].text, u"Hold");
    EXPECT_EQ(posts[3].words, (std::vector<u32>{1, 1}));
    EXPECT_EQ(posts[3].text, u"Hold fast");
    EXPECT_EQ(posts[5].text, u"Run");
}

TEST_F(MissionMsgTest, ScoreTimersPauseAndResumeAcrossTheWrap) {
    At(kWrap, Rec(0x1a5).U(1, 3).U(2, 0x2).U(3, 30000).S(4, u"Red").U(5, 7).S(6, u"Blue").U(7, 1).U(8, 2).U(9, 9));
    At(kWrap, Rec(0x1a5).U(1, 4).U(2, 0x1).U(3, 30000).S(4, u"No timer"));
    g_ms = kWrap + 8000;
    EXPECT_EQ(MissionCliScoreGetTime(3), 22000u);
    EXPECT_EQ(MissionCliScoreGetTime(4), 0u);
    EXPECT_EQ(MissionCliScoreGetTime(200), 0u);
    At(kWrap + 10000, Rec(0x1a8).U(1, 3).U(2, 12000));
    At(kWrap + 50000, Rec(0x1a8).U(1, 3).U(2, 1));  // stopped already: left alone
    EXPECT_EQ(MissionCliScoreGetTime(3), 18000u);
    At(kWrap + 60000, Rec(0x1a7).U(1, 3));
    At(kWrap + 61000, Rec(0x1a7).U(1, 3));  // running already: left alone
    g_ms = kWrap + 63000;
    EXPECT_EQ(MissionCliScoreGetTime(3), 15000u);
    g_ms += 60000;
    EXPECT_EQ(MissionCliScoreGetTime(3), 0u);
    // Removing a slot that was never set still tells the interface.
    At(g_ms, Rec(0x1a6).U(1, 3));
    At(g_ms, Rec(0x1a6).U(1, 250));
    EXPECT_EQ(MissionCliScoreGetTime(3), 0u);
    std::vector<Post> posts = Take();
    ASSERT_EQ(Ids(posts), (std::vector<u32>{UI_MSG_SCORE_UPDATE, UI_MSG_SCORE_UPDATE, UI_MSG_SCORE_REMOVE,
                                            UI_MSG_SCORE_REMOVE}));
    // The interface sees the flags as sent, not the running bit.
    EXPECT_EQ(posts[0].words, (std::vector<u32>{3, 0x2, 30000, 7, 9}));
    EXPECT_EQ(posts[0].text, u"Red|Blue");
    EXPECT_EQ(posts[3].words[0], 250u);
}

TEST_F(MissionMsgTest, ProgressBarsMoveByTheirRateWithinZeroAndOne) {
    const u32 nan = 0x7fc00000, half = 0x3f000000, one5 = 0x3fc00000, neg = 0xbf800000;
    At(1000, Rec(0x19f).U(1, 5).S(2, u"Gate").U(4, 0xfe).U(5, half).U(6, 0).U(7, 10).U(8, 20));
    At(1000, Rec(0x19f).U(1, 31).U(5, nan).U(6, one5));
    MissionCliProgress bar;
    ASSERT_TRUE(MissionCliProgressGet(5, &bar));
    EXPECT_EQ(std::u16string(bar.text1), u"Gate");
    EXPECT_EQ(bar.text2, nullptr);
    EXPECT_EQ(bar.kind, -2);
    EXPECT_EQ(bar.valueB, 20u);
    ASSERT_TRUE(MissionCliProgressGet(31, &bar));
    EXPECT_EQ(bar.rate, 0.0f);
    EXPECT_EQ(bar.value, 1.0f);
    MissionCliProgressAdvance(1.0f);
    ASSERT_TRUE(MissionCliProgressGet(5, &bar));
    EXPECT_EQ(bar.value, 0.5f);
    MissionCliProgressAdvance(3.0f);
    MissionCliProgressGet(5, &bar);
    EXPECT_EQ(bar.value, 1.0f);
    At(1000, Rec(0x1a1).U(1, 5).U(2, 1).U(3, neg).U(4, half).U(5, 1).U(6, 2));
    MissionCliProgressAdvance(2.0f);
    MissionCliProgressGet(5, &bar);
    EXPECT_EQ(bar.value, 0.0f);
    EXPECT_EQ(bar.valueA, 1u);
    At(1000, Rec(0x1a2).U(1, 5).S(2, u"Wall").S(3, u"Tower"));
    MissionCliProgressGet(5, &bar);
    EXPECT_EQ(std::u16string(bar.text2), u"Tower");
    At(1000, Rec(0x1a0).U(1, 5));
    EXPECT_FALSE(MissionCliProgressGet(5, &bar));
    EXPECT_EQ(bar.id, 0u);
    EXPECT_EQ(bar.text1, nullptr);
    MissionCliProgressAdvance(1.0f);  // the removed bar is out of the list
    std::vector<Post> posts = Take();
    EXPECT_EQ(Ids(posts), (std::vector<u32>{UI_MSG_MISSION_PROGRESS_ADD, UI_MSG_MISSION_PROGRESS_ADD,
                                            UI_MSG_MISSION_PROGRESS_UPDATE, UI_MSG_MISSION_PROGRESS_UPDATE,
                                            UI_MSG_MISSION_PROGRESS_REMOVE}));
    EXPECT_EQ(posts[4].words[0], 5u);
}

TEST_F(MissionMsgTest, BadProgressBarRecordsAreDroppedWithOneLine) {
    Send({Rec(0x19f).U(1, 2).S(2, u"First")});
    Take();
    const std::pair<Rec, const char *> cases[] = {
        {Rec(0x19f).U(1, 32), "0x19f dropped: progress bar id out of range"},
        {Rec(0x1a1).U(1, 255), "0x1a1 dropped: progress bar id out of range"},
        {Rec(0x19f).U(1, 2).S(2, u"Second"), "0x19f dropped: progress bar in use"},
        {Rec(0x1a0).U(1, 3), "0x1a0 dropped: no such progress bar"},
        {Rec(0x1a1).U(1, 3), "0x1a1 dropped: no such progress bar"},
        {Rec(0x1a2).U(1, 3), "0x1a2 dropped: no such progress bar"},
        {Rec(0x181).U(2, 1), "0x181 dropped: no objective"},
    };
    for (const auto &[rec, line] : cases) {
        std::vector<std::string> lines = Send({rec});
        ASSERT_EQ(lines.size(), 1u) << line;
        EXPECT_TRUE(Has(lines, line)) << lines[0];
    }
    EXPECT_TRUE(Take().empty());
    MissionCliProgress bar;
    ASSERT_TRUE(MissionCliProgressGet(2, &bar));
    EXPECT_EQ(std::u16string(bar.text1), u"First");
}

// The client's state empties with the connection; the server's values stay.
TEST_F(MissionMsgTest, AResetEmptiesTheClockScoresAndBarsButKeepsServerValues) {
    Send({Rec(0x17f).U(4, 1000), Rec(0x1a5).U(1, 1).U(2, 2), Rec(0x19f).U(1, 1), Rec(0x184).S(1, u"K").U(2, 5)});
    MissionCliResetContext(Ctx());
    EXPECT_EQ(Countdown(), ~0u);
    EXPECT_EQ(MissionCliScoreGetTime(1), 0u);
    MissionCliProgress bar;
    EXPECT_FALSE(MissionCliProgressGet(1, &bar));
    EXPECT_EQ(MissionCliGetServerValue("K", 0), 5);
    Send({Rec(0x19f).U(1, 1)});  // the id is free again
    EXPECT_TRUE(MissionCliProgressGet(1, &bar));
}

// ---- server values ----------------------------------------------------------------------------------

TEST_F(MissionMsgTest, ServerValuesAreReadFromTheSecondTableByExactName) {
    EXPECT_EQ(MissionCliGetServerValue("MsgQueueFlushMs", 16), 16);
    Send({Rec(0x184).S(1, u"MsgQueueFlushMs").U(2, 40), Rec(0x184).S(1, u"MsgQueueFlushMs").U(2, 0),
          Rec(0x182).S(1, u"CostumeRefreshFix").U(2, 0), Rec(0x183).S(1, u"CostumeRefreshFix").S(2, u"0")});
    EXPECT_EQ(MissionCliGetServerValue("MsgQueueFlushMs", 16), 0);
    EXPECT_EQ(MissionCliServerValueLookup("msgqueueflushms", 16), 16);
    EXPECT_EQ(MissionCliGetServerValue("CostumeRefreshFix", 1), 1);
    EXPECT_EQ(Ctx()->serverValues.numbers1.at("CostumeRefreshFix"), 0u);
    EXPECT_EQ(Ctx()->serverValues.strings.at("CostumeRefreshFix"), u"0");
}

TEST_F(MissionMsgTest, ServerValueNamesAreStrictUtf8CutOnACharacter) {
    // 126 bytes, then a two-byte character that does not fit in 127: the name ends before it.
    const std::u16string longName = std::u16string(126, u'a') + u"\u00e9" + u"zz";
    const std::u16string lone = u"x\xd800y";
    std::vector<std::string> lines =
        Send({Rec(0x184).S(1, longName).U(2, 3), Rec(0x184).S(1, u"\u00e9t\u00e9").U(2, 4), Rec(0x184).S(1, lone).U(2, 5)});
    EXPECT_EQ(MissionCliGetServerValue(std::string(126, 'a').c_str(), 0), 3);
    EXPECT_EQ(MissionCliGetServerValue("\xc3\xa9t\xc3\xa9", 0), 4);
    EXPECT_EQ(Ctx()->serverValues.numbers2.size(), 2u);
    EXPECT_TRUE(Has(lines, "0x184 dropped: server value name not valid text"));
}

TEST_F(MissionMsgTest, EachServerValueTableHoldsAtMost256Names) {
    for (u32 msg : {0x182u, 0x183u, 0x184u}) {
        for (unsigned i = 0; i < MISSION_SERVER_VALUE_NAMES; ++i)
            EXPECT_EQ(Rec(msg).S(1, u"v" + TestU16(std::to_string(i))).U(2, i).Dispatch(), 1);
        m_log.Take();
        g_ms += 20000;
        EXPECT_EQ(Rec(msg).S(1, u"one more").U(2, 1).Dispatch(), 1);
        EXPECT_EQ(Rec(msg).S(1, u"v7").U(2, 70).Dispatch(), 1);  // a known name still changes
        std::vector<std::string> lines = m_log.Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(Has(lines, "dropped: server value table full"));
    }
    EXPECT_EQ(Ctx()->serverValues.numbers1.size(), 256u);
    EXPECT_EQ(Ctx()->serverValues.strings.size(), 256u);
    EXPECT_EQ(MissionCliGetServerValue("v7", 0), 70);
    EXPECT_EQ(MissionCliGetServerValue("one more", -1), -1);
}

// ---- observable games -------------------------------------------------------------------------------

Rec ObserveEntry(u32 key, unsigned teams = 0) {
    Rec r(0x19c);
    r.U(1, key).U(2, 0x1234).U(6, 9).U(7, teams);
    return r;
}

TEST_F(MissionMsgTest, ObserveListRequestsAreThrottledTo15Seconds) {
    g_ms = kWrap;
    MissionCliRequestObserveList();
    g_ms = kWrap + 14000;
    MissionCliRequestObserveList();
    g_ms = kWrap + 16000;
    MissionCliRequestObserveList();
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0], (std::vector<u8>{0x8e, 0, 0, 0}));
    EXPECT_EQ(Ids(Take()), (std::vector<u32>{UI_MSG_MISSION_REFRESH_WAIT}));
}

TEST_F(MissionMsgTest, AnObserveBatchReplacesTheTableAtItsEnd) {
    Send({ObserveEntry(7), Rec(0x19d)});
    Rec two = ObserveEntry(0x200, 2);
    two.U(8, 3).U(9, 4).U(15, 0xbeef).S(17, u"Wolves");
    Send({two, ObserveEntry(0x100)});
    EXPECT_EQ(MissionCliObserveGetCount(), 1u);
    EXPECT_EQ(MissionCliObserveFind(0x200), nullptr);
    Send({ObserveEntry(0x100), Rec(0x19d)});  // a game sent twice keeps one entry
    ASSERT_EQ(MissionCliObserveGetCount(), 2u);
    EXPECT_EQ(MissionCliObserveFind(7), nullptr);
    const MissionCliObserveEntry *e = MissionCliObserveGetByIndex(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, MissionCliObserveFind(0x200));
    EXPECT_EQ(e->teamCount, 2u);
    EXPECT_EQ(e->a, 0x1234u);
    EXPECT_EQ(e->e, 9u);
    EXPECT_EQ(e->teams[0].t1Bit0, 1u);
    EXPECT_EQ(e->teams[0].t1Bit1, 1u);
    EXPECT_EQ(e->teams[0].t2, 4u);
    EXPECT_EQ(e->teams[0].t8, 0xbeefu);
    EXPECT_EQ(std::u16string(e->teams[0].name), u"Wolves");
    // Each team's name is read from its own repetition (the second was left empty).
    EXPECT_EQ(std::u16string(e->teams[1].name), u"");
    EXPECT_EQ(MissionCliObserveGetByIndex(1)->gameKey, 0x100u);
    EXPECT_EQ(MissionCliObserveGetByIndex(2), nullptr);
    EXPECT_EQ(Ids(Take()), (std::vector<u32>{UI_MSG_MISSION_REFRESH_WAIT, UI_MSG_MISSION_REFRESH_WAIT}));
    MissionCliObserveGame(0x100);
    MissionCliObserveGame(7);  // gone with the old list
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], (std::vector<u8>{0x8d, 0, 0, 0, 0, 1, 0, 0}));
}

TEST_F(MissionMsgTest, AnObserveBatchHoldsAtMost1024Games) {
    for (u32 key = 1; key <= MISSION_OBSERVE_PENDING_MAX + 1; ++key)
        EXPECT_EQ(ObserveEntry(key).Dispatch(), 1);
    EXPECT_TRUE(Has(m_log.Take(), "0x19c dropped: observe list full"));
    Send({Rec(0x19d)});
    EXPECT_EQ(MissionCliObserveGetCount(), MISSION_OBSERVE_PENDING_MAX);
    EXPECT_EQ(MissionCliObserveFind(MISSION_OBSERVE_PENDING_MAX + 1), nullptr);
    EXPECT_NE(MissionCliObserveFind(MISSION_OBSERVE_PENDING_MAX), nullptr);
}

// ---- map load ---------------------------------------------------------------------------------------

TEST(MissionAngleTest, TheAngleByteCoversAFullTurn) {
    EXPECT_EQ(MissionAngleFromByte(0), 0.0f);
    EXPECT_EQ(MissionAngleFromByte(255), 2.0f * std::numbers::pi_v<float>);
    EXPECT_FLOAT_EQ(MissionAngleFromByte(51), 0.4f * std::numbers::pi_v<float>);
}

class MissionMapLoadTest : public MissionMsgTest {
protected:
    void SetUp() override {
        MissionMsgTest::SetUp();
        m_path = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        for (u32 id : {5u, 0x20010u}) {
            HFile file = FileOpenArchiveFile(id, FILE_OPEN_WRITE, nullptr);
            FileWrite(file, "map data", 8);
            HandleClose(file);
        }
        ASSERT_TRUE(ExeArchiveLinkFile(FileGetImpl(m_archive), 0x20011, 0x20010));
        g_mapLoads = FALSE;
    }
    void TearDown() override {
        PropContextSet(nullptr);
        HandleCloseSafe(m_archive);
        PropContextSet(Context());
        ExeFileWaitClosedForTest(m_path.c_str());
        MissionMsgTest::TearDown();
    }
    static Rec MapLoad(u32 fileId) {
        Rec r(0x194);
        r.U(1, fileId).F(2, 1.5f).F(3, -2.0f).U(5, 255).U(6, 7);
        return r;
    }
    CTestDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
};

TEST_F(MissionMapLoadTest, ALoadedMapIsAnsweredOnlyForAGameMap) {
    g_mapLoads = TRUE;
    Send({MapLoad(0x20011), Rec(0x1a3).U(2, 3).U(7, 0x20010).U(11, 0)});
    std::vector<Post> posts = Take();
    ASSERT_EQ(Ids(posts), (std::vector<u32>{UI_MSG_MAP_CREATE, UI_MSG_MAP_CREATE}));
    EXPECT_EQ(posts[0].words[0], 0x20011u);
    EXPECT_EQ(g_mapCreate.angle, 0.0f);
    EXPECT_EQ(g_mapCreate.mission, 3u);
    ASSERT_EQ(g_sent.size(), 1u);
    std::vector<u8> expected = {0x8f, 0, 0, 0};
    u8 guid[16];
    VcGetAccountGuid(guid);
    expected.insert(expected.end(), guid, guid + 16);
    EXPECT_EQ(g_sent[0], expected);
    EXPECT_TRUE(FileExists(nullptr, 0x20010, 0));
}

TEST_F(MissionMapLoadTest, AMapThatFailsIsDeletedWithItsAliasAndReported) {
    Send({MapLoad(0x20011)});
    EXPECT_EQ(g_mapCreate.x, 1.5f);
    EXPECT_EQ(g_mapCreate.y, -2.0f);
    EXPECT_EQ(g_mapCreate.angle, 2.0f * std::numbers::pi_v<float>);
    EXPECT_EQ(g_mapCreate.value, 7u);
    EXPECT_EQ(g_mapCreate.mission, MISSION_NONE);
    EXPECT_FALSE(FileExists(nullptr, 0x20010, 0));
    EXPECT_FALSE(FileExists(nullptr, 0x20011, 0));
    EXPECT_TRUE(FileExists(nullptr, 5, 0));
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], (std::vector<u8>{0x8b, 0, 0, 0}));
}

// The server may not name the program's own files: no load is tried and nothing is deleted.
TEST_F(MissionMapLoadTest, AMapIdAmongTheProgramsOwnFilesIsRefused) {
    for (u32 id : {0u, 5u, 15u}) {
        std::vector<std::string> lines = Send({MapLoad(id)});
        EXPECT_TRUE(Has(lines, "0x194 dropped: map file id out of range"));
    }
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(FileExists(nullptr, 5, 0));
    ASSERT_EQ(g_sent.size(), 3u);
    EXPECT_EQ(g_sent[2], (std::vector<u8>{0x8b, 0, 0, 0}));
}

}  // namespace MissionMsgTestNs
