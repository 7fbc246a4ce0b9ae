// The mission module's game messages: its tables on the game channel, and server records driven
// through the entries the channel holds, hostile ones among them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <cstring>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Os/Exe.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Client/Const/Const.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Mission/MissionMsg.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Text/TextCoded.h"
#include "Net/Msg/MsgFormat.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace MissionMsgTestNs {

// One interface message as Tap flattened it. Tap follows the payload's pointers and copies what
// they lead to during the call, so a test can compare the values after the dispatch has returned.
// Which of the two containers is filled depends on the id; the other stays empty.
struct Post {
    u32 id;
    std::vector<u32> words;  // the payload's first words, when it has one
    std::u16string text;     // a text payload's (or a label's first) text
};
// Messages in the order they were posted. Take moves them out, so each batch of expectations sees
// only what came after the previous Take, and SetUp empties the list between tests.
std::vector<Post> g_posts;
// Outgoing records as raw bytes, one element per send. The first four bytes are the message id,
// low byte first, which is why expected records are written like {0x89, 0, 0, 0}.
std::vector<std::vector<u8>> g_sent;
// The millisecond clock the client reads through Clock. SetUp does not reset it, so a test that
// depends on absolute times must set it, as At does, while Send only moves it on from wherever it
// stands.
u32 g_ms = 1000;
// What the game frame answers to UI_MSG_MAP_CREATE, and what it was asked.
BOOL g_mapLoads = FALSE;
// A shallow copy of the last map request. Its path and loaded pointers are used only while Tap
// runs; afterwards the tests read just the plain values such as x, y, angle, value and mission.
WorldMapCreate g_mapCreate;

u32 Clock() {
    return g_ms;
}

// Stands in for the interface. The payload is untyped and only the id tells its layout, so each
// branch must cast to the type belonging to its id. A message with a new payload layout needs a
// branch or a byte count here, or the default copy records only its first four bytes.
void Tap(unsigned id, const void *payload, void *) {
    Post p = {id, {}, {}};
    // This message is a question as well as a notice. The answer goes back through the payload's
    // loaded pointer before Tap returns, and g_mapLoads lets a test choose between a load that
    // works and one that fails.
    if (id == UI_MSG_MAP_CREATE) {
        g_mapCreate = *(const WorldMapCreate *)payload;
        *g_mapCreate.loaded = g_mapLoads;
        // The path is turned back into the archive file id it encodes, so a test can compare a
        // number such as 0x20011 instead of a path string.
        g_posts.push_back({id, {ExtractArchiveFileId(g_mapCreate.path, nullptr)}, {}});
        return;
    }
    if (id == UI_MSG_MISSION_OBJECTIVE) {
        const auto *o = (const WorldMissionObjective *)payload;
        g_posts.push_back({id, {o->flagBit0, o->flagBit1}, o->text});
        return;
    }
    // The id and four record fields become five words, and the two texts are joined with a bar, so
    // "Red" and "Blue" are compared as "Red|Blue" and a swap of the two would show.
    if (id == UI_MSG_SCORE_UPDATE) {
        const auto *u = (const WorldScoreUpdate *)payload;
        g_posts.push_back({id, {u->id, u->record->flags, u->record->limitMs, u->record->value, u->record->c},
                           std::u16string(u->record->text1) + u"|" + u->record->text2});
        return;
    }
    // These payloads begin with a pointer to text, so the payload address is read as a pointer to
    // that pointer. A null text is recorded as an empty string, which means a Post cannot tell the
    // two apart; DetailTap can.
    if (payload && (id == UI_MSG_NOTIFY_TEXT || id == UI_MSG_MISSION_MESSAGE_A8 || id == MISSION_UI_MSG_SCREEN_LABEL)) {
        const char16_t *text = *(const char16_t *const *)payload;
        p.text = text ? text : u"";
        if (id == MISSION_UI_MSG_SCREEN_LABEL)
            p.words.push_back(((const MissionScreenLabel *)payload)->colour);
    } else if (payload && id != UI_MSG_CHAR_CREATE_DONE) {
        // The words start as three zeros and then receive only as many bytes as the id's payload
        // is taken to hold: 12, 8 or 4. Copying 12 for every id could read past a short payload. A
        // four-byte value of 4 is therefore recorded as {4, 0, 0}.
        p.words.resize(3);
        std::memcpy(p.words.data(), payload,
                    id == UI_MSG_CHAR_SUMMARY_REQUEST || id == 0x1000010f ? 12 : id == UI_MSG_MISSION_MODE_FLAG ? 8 : 4);
    }
    // Messages without a payload are recorded too, with their id alone, so a test that counts
    // posts also notices one it did not expect.
    g_posts.push_back(p);
}

// Copies the record, since the pointer is only relied on for the length of the call. Nothing is
// transmitted, so no server answer ever follows by itself.
void Sink(const void *record, unsigned bytes, void *) {
    g_sent.emplace_back((const u8 *)record, (const u8 *)record + bytes);
}

// A server record of the registered receive format, fields placed by their format words.
class Rec {
public:
    // The layout comes from the entry registered on the game channel, so a Rec can only be built
    // after SetUp has registered the tables. MsgFormatValidate gives the record's size and the
    // buffer starts as zeros: a field that a test does not set is 0, or an empty string.
    explicit Rec(u32 id) {
        MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
        m_entry = channel ? MsgChannelGetRecvMsg(channel, id) : nullptr;
        EXPECT_NE(m_entry, nullptr) << std::hex << id;
        if (!m_entry)
            return;
        m_bytes.assign(MsgFormatValidate(m_entry->cmds, m_entry->count, MSG_FIELD_LIMIT_LARGE), 0);
        Put(0, id);
    }
    // Writes all 32 bits whatever the width of the field on the wire, because the unpacked record
    // keeps each integer in a u32. That lets a test hand a handler values the wire could not
    // carry, such as score id 256.
    Rec &U(unsigned field, u32 v) {
        Put(Place(field), v);
        return *this;
    }
    // Copies the bit pattern without any conversion, so NaN and infinity reach the handler exactly
    // as given.
    Rec &F(unsigned field, float f) {
        std::memcpy(&m_bytes[Place(field)], &f, 4);
        return *this;
    }
    // Copies the text with its terminator. No length is checked against the field, so the caller
    // must choose a text that fits; a longer one would run into the fields behind it.
    Rec &S(unsigned field, const std::u16string &text) {
        std::memcpy(&m_bytes[Place(field)], text.c_str(), 2 * (text.size() + 1));
        return *this;
    }
    // Places raw bytes with no terminator. It fills blobs, and also string fields that must arrive
    // completely full, which S cannot produce because it adds a terminator.
    Rec &B(unsigned field, const std::vector<u8> &bytes) {
        std::memcpy(&m_bytes[Place(field)], bytes.data(), bytes.size());
        return *this;
    }
    // Calls the registered handler directly on the unpacked record, skipping the decoding of wire
    // bytes. The tests expect 1 for dropped records as well as accepted ones.
    int Dispatch() const { return m_entry ? m_entry->dispatch(m_bytes.data(), nullptr) : 0; }

private:
    // The offset of a field is the 4 bytes of the id plus the bytes of the fields from 1 up to,
    // but not including, this one. In 0x1a4, whose field 1 is a 24-byte blob, field 2 lies at 4 +
    // 24 = 28. For fields in a repeated group this reaches the first repetition only; later ones
    // need WorldMsgFieldLocate.
    unsigned Place(unsigned field) const { return 4 + MsgFormatRecordBytes(m_entry->cmds, 1, field); }
    void Put(unsigned at, u32 v) { std::memcpy(&m_bytes[at], &v, 4); }
    const MsgRecvEntry *m_entry = nullptr;
    std::vector<u8> m_bytes;
};

// One call into the replaced network procedures. The meaning of args follows from what: "connect"
// holds server, mission, value, value2; "transfer" holds game type, map, district, territory,
// value; "territory" holds the territory alone. Values are kept as int so that negative
// territories compare naturally.
struct NetCall {
    std::string what;
    std::vector<int> args;
};
std::vector<NetCall> g_net;

// Surrounds the mission client with recorders: the interface tap, the send sink, the clock and the
// network procedures all lead to globals of this namespace. A test dispatches records, then checks
// the context, g_posts, g_sent, g_net and the log lines.
class MissionMsgTest : public PropContextTest {
protected:
    // The base fixture must run first because it provides the context that the client state lives
    // in. Unregistering before registering gives the channel fresh tables even if something
    // registered them earlier in the same process.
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
        // Only the three procedures these tests reach are filled in; the others stay null. The
        // replacements record and return, so a connection attempt never completes and the client
        // stays in its connecting state until a test changes that.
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
    // Undoes SetUp in exactly the reverse order, so the hooks are gone before the tables are
    // unregistered, and both happen while the base fixture's context still exists.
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
        // Throws away lines written before this call, so the returned list belongs to these
        // records alone and a test may count its lines.
        m_log.Take();
        for (const Rec &r : records) {
            // The clock moves before each dispatch, the first one included, so the first record is
            // also 20 s away from the last record of an earlier Send.
            g_ms += 20000;
            EXPECT_EQ(r.Dispatch(), 1);
        }
        return m_log.Take();
    }
    // Swapping leaves g_posts empty, so a second Take without a dispatch in between returns
    // nothing. Tests also call it and ignore the result to discard the posts of their preparation
    // steps.
    static std::vector<Post> Take() {
        std::vector<Post> out;
        out.swap(g_posts);
        return out;
    }
    static MissionCliContext *Ctx() { return MissionCliGetContext(); }
    CTestLog m_log;
};

// Looks for the text anywhere in a line, so expectations can leave out whatever the log puts in
// front of or behind it.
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
    // The fifteen outgoing rows carry consecutive ids from 0x87 to 0x95. Comparing the cmds
    // pointers, not their contents, proves that the channel holds this module's own row and not
    // another module's row registered under the same id.
    const MsgSendEntry *send = MissionMsgGetSendTable(&count);
    ASSERT_EQ(count, 15u);
    for (unsigned i = 0; i < count; ++i) {
        EXPECT_EQ(send[i].cmds[0], 0x87 + i);
        EXPECT_EQ(MsgChannelGetSendMsg(channel, send[i].cmds[0])->cmds, send[i].cmds);
    }
    const MsgRecvEntry *recv = MissionMsgGetRecvTable(&count);
    // The expected incoming ids are 0x16d to 0x1b0, which are 68, and 0x1d3 on its own, which
    // makes 69. A set hides duplicates, so the row count is compared as well: 69 rows giving 69
    // different ids means that no id is listed twice.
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
    // The sizes are spelled out as sums so that each term can be matched to a field. For 0x19c:
    // the id takes 4, six integers 24, the group count 4, and three repetitions of 4 * 9 + 96 =
    // 132 bytes take 396, 428 in all. The third repetition is the spare one for a maximum of two
    // teams.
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
        // Send and receive entries are different types and are looked up by different calls, so
        // only the two members both share, the format words and their count, are carried on to the
        // size check.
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
    // Word 0 is the message id, which the lookup already settled, so comparison starts at 1. A
    // dword field is first rewritten as the four-byte integer form, because the two kinds differ
    // in their format word but occupy the same bytes.
    for (unsigned i = 1; i < greeting->count; ++i) {
        MsgField have = greeting->cmds[i];
        if (MSG_FIELD_TYPE_GET(have) == MSG_FIELD_DWORD)
            have = u32w;
        EXPECT_EQ(have, want[i]) << i;
    }
    // The sum is 240 bytes: 4 for the id, 16 and 12 for the two blobs, 12 for the first three
    // integers, 28 for the next seven, and 128 and 40 for strings of 64 and 20 two-byte units.
    EXPECT_EQ(MsgFormatValidate(greeting->cmds, greeting->count, MSG_FIELD_LIMIT_SMALL), 4 + 16 + 12 + 12 + 28 + 128 + 40);
}

// ---- handlers ---------------------------------------------------------------------------------------

TEST_F(MissionMsgTest, PendingTextPiecesBecomeOneLabelAndTheNoticeAfterIsEmpty) {
    // 0x1ae only appends to the pending text. 0x179 shows it as a label and consumes it, red for 0
    // and green for 1, so 0x17a, which posts the pending text as a notice, finds nothing left.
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
    // Both structs travel under one message id, and the receiver knows only the id, not which
    // client posted it. Size and offsets therefore have to agree at compile time; a member added
    // to one struct alone stops the build here.
    static_assert(sizeof(MissionScreenLabel) == sizeof(CharScreenLabel));
    static_assert(offsetof(MissionScreenLabel, f) == offsetof(CharScreenLabel, f));
    static_assert(offsetof(MissionScreenLabel, colour) == offsetof(CharScreenLabel, b));
}

// Forty pieces of 121 units would make 4,840. After 33 pieces the text holds 3,993 units, so the
// next one contributes just its first 103 and reaches 4,096: a piece is cut and not refused whole.
// A piece arriving at a full text changes nothing but still writes the line.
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

// Only the low three bits of the message count, each mapped to its own flag, and 0xf8 sets none of
// them. The privileged flag is set beforehand in every case, so a message without bit 2 must clear
// it: the three flags are replaced, not added to.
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

// While a connection is being made, a transfer must not disturb it. The target is kept in pending,
// connect still names server 7, and only the territory is passed on at once. The territory byte
// 0xfe is read as signed and becomes -2.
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
    // With the connecting state cleared, the same record produces two calls, first the territory
    // and then the connect, so the connect is found at index 1. Field 1 is left out here, which
    // makes the transfer key all zeros.
    Send({Rec(0x1a4).U(2, 11).U(3, 3).U(4, 201).U(6, 44)});
    ASSERT_EQ(g_net.size(), 2u);
    EXPECT_EQ(g_net[1].what, "connect");
    EXPECT_EQ(g_net[1].args, (std::vector<int>{11, 201, 44, 0}));
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].id, 0x1000010fu);
    EXPECT_EQ(posts[0].words, (std::vector<u32>{201, 0, 1}));
}

// Eleven records give only seven posts: 0x17b, 0x17c, 0x186 and 0x1aa change client state
// silently, so they are checked through the context and the getters. The remaining seven post in
// the order in which they were dispatched.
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
    // The two 0x193 records differ only in their value. The second word of the post is 1 for the
    // value 2 and 0 for the value 1, while the first word is 0 for both.
    EXPECT_EQ(posts[3].words, (std::vector<u32>{0, 1, 0}));
    EXPECT_EQ(posts[4].words, (std::vector<u32>{0, 0, 0}));
    EXPECT_EQ(posts[5].id, UI_MSG_CHAR_SUMMARY_REQUEST);
    EXPECT_EQ(posts[5].words, (std::vector<u32>{6, 7, 8}));
    EXPECT_EQ(posts[6].id, UI_MSG_MISSION_MESSAGE_A8);
    EXPECT_EQ(posts[6].text, u"Hold the gate");
}

// The name field holds 20 units including its terminator, so a name of 26 letters is cut to 19.
// The record is 4 + 40 + 8 = 52 bytes; the data begins at byte 44 and keeps its byte order, so
// byte 44 is 1 and byte 51 is 8.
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

// The value is sent twice with different numbers, so that a preference which merely happened to
// hold the first one, or which can be set only once, would fail.
TEST_F(MissionMsgTest, TheShadowValueReachesTheAgentViews) {
    Send({Rec(0x19a).U(1, 3)});
    EXPECT_EQ(AvGetShadowPref(0), 3u);
    Send({Rec(0x19a).U(1, 1)});
    EXPECT_EQ(AvGetShadowPref(0), 1u);
}

// 0x190 reaches the redirect on error (whose choice of game type the client's own tests cover).
TEST_F(MissionMsgTest, AnErrorRedirectTravelsToAGameOfTheMission) {
    // Picks the first mission that has a game type in both mode 0 and mode 1, so the redirect
    // finds a game type whichever of the two it uses. MISSION_NONE serves both as the end of the
    // search and as the mark for "nothing found".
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
    // Each record carries one bad value, or one that needs a map, and leaves its other fields at
    // zero or in range, so the logged reason can come from one check only. The clock step in Send
    // keeps one case from holding back the line of the next.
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
        // Score ids are a byte on the wire: a wider one would grow the table to it.
        {Rec(0x1a5).U(1, 256), "0x1a5 dropped: score id out of range"},
        {Rec(0x1a5).U(1, 0xffffffff), "0x1a5 dropped: score id out of range"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> lines = Send({c.rec});
        ASSERT_EQ(lines.size(), 1u) << c.line;
        EXPECT_NE(lines[0].find(std::string("Game message ") + c.line), std::string::npos) << lines[0];
    }
    // Checked once after the whole table. The mission, player id, time offset, network calls,
    // sends and posts must all be untouched, so a handler that stored something before validating
    // the record would be caught here.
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
    // Unlike Send, this sets the clock to an exact value, even an earlier one, and leaves the
    // collected log lines alone. The timer tests need that control over the moment at which each
    // record arrives.
    g_ms = ms;
    EXPECT_EQ(rec.Dispatch(), 1);
}

// Folds the result and the output value into one number: ~0u means there is no objective, which
// stays distinct from 0, an objective whose time has run out. The odd starting value of ms would
// show if the call reported success without writing it.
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

// Remaining time is the limit minus the elapsed time, so a start at 10,000 of 60,000 shows 50,000.
// kWrap lies 5,000 ms before the counter returns to 0, so the reading 10,000 ms later is right
// only if elapsed time is an unsigned 32-bit difference.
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
    // At this moment 20,000 ms have elapsed. The earlier adjustment to 30,000 was ahead of that
    // and was ignored; 5,000 is behind it and is taken, which leaves 60,000 - 5,000 = 55,000.
    At(kWrap + 10000, Rec(0x17e).U(1, 5000));
    EXPECT_EQ(Countdown(), 55000u);
    // Stopped at 20 s it shows 40 s however the clock runs; an adjustment replaces the time.
    At(kWrap + 20000, Rec(0x180).U(1, 20000));
    g_ms += 100000;
    EXPECT_EQ(Countdown(), 40000u);
    // While the clock is stopped, an adjustment is taken in either direction, also forward. 70,000
    // is past the limit of 60,000, and the countdown shows 0 instead of a wrapped huge number.
    At(g_ms, Rec(0x17e).U(1, 20000));
    At(g_ms, Rec(0x17e).U(1, 70000));
    EXPECT_EQ(Countdown(), 0u);
    At(g_ms, Rec(0x181).S(1, u"Hold fast").U(2, 1));
    // A new objective replaces the old one; one counting up shows its elapsed time.
    At(kWrap, Rec(0x17f).S(1, u"Run").U(2, 1).U(3, 3000).U(4, 0));
    g_ms = kWrap + 6000;
    EXPECT_EQ(Countdown(), 9000u);
    // The objective is cleared twice on purpose. Only one clear message may follow, because the
    // second record finds nothing to remove.
    At(g_ms, Rec(0x17d));
    At(g_ms, Rec(0x17d));
    EXPECT_EQ(Countdown(), ~0u);
    std::vector<Post> posts = Take();
    EXPECT_EQ(Ids(posts), (std::vector<u32>{UI_MSG_MISSION_OBJECTIVE, UI_MSG_MISSION_OBJECTIVE,
                                            UI_MSG_MISSION_OBJECTIVE, UI_MSG_MISSION_OBJECTIVE,
                                            UI_MSG_MISSION_OBJECTIVE_CLEAR, UI_MSG_MISSION_OBJECTIVE,
                                            UI_MSG_MISSION_OBJECTIVE_CLEAR}));
    // The two words are bits 0 and 1 of the flags, so the value 2 gives {0, 1}. The later 0x181
    // sends the value 1 and the post shows {1, 1}: bit 0 comes from that record while bit 1 stays
    // as the objective began.
    EXPECT_EQ(posts[0].words, (std::vector<u32>{0, 1}));
    EXPECT_EQ(posts[0].text, u"Hold");
    EXPECT_EQ(posts[3].words, (std::vector<u32>{1, 1}));
    EXPECT_EQ(posts[3].text, u"Hold fast");
    EXPECT_EQ(posts[5].text, u"Run");
}

// Only flag 0x2 gives a score a timer, so slot 4, with flag 0x1, reports 0 despite its limit.
// After 8,000 of 30,000 ms slot 3 shows 22,000. Stopping and resuming post nothing: the only
// messages come from the two updates and the two removals.
TEST_F(MissionMsgTest, ScoreTimersPauseAndResumeAcrossTheWrap) {
    At(kWrap, Rec(0x1a5).U(1, 3).U(2, 0x2).U(3, 30000).S(4, u"Red").U(5, 7).S(6, u"Blue").U(7, 1).U(8, 2).U(9, 9));
    At(kWrap, Rec(0x1a5).U(1, 4).U(2, 0x1).U(3, 30000).S(4, u"No timer"));
    g_ms = kWrap + 8000;
    EXPECT_EQ(MissionCliScoreGetTime(3), 22000u);
    EXPECT_EQ(MissionCliScoreGetTime(4), 0u);
    EXPECT_EQ(MissionCliScoreGetTime(200), 0u);
    At(kWrap + 10000, Rec(0x1a8).U(1, 3).U(2, 12000));
    // Slot 3 was stopped at 12,000 elapsed and shows 18,000. If this second stop were taken, it
    // would show 29,999. The repeated resume below is ignored likewise: counted from the first
    // one, 3,000 ms pass by kWrap + 63,000, and 30,000 - 15,000 leaves 15,000.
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

// A bar's value changes by its rate per second and is held between 0 and 1. Bar 5 starts at 0 with
// rate 0.5: one second brings it to 0.5, three more would give 2.0 and stop at 1. Advancing posts
// nothing, so only the five records appear among the messages.
TEST_F(MissionMsgTest, ProgressBarsMoveByTheirRateWithinZeroAndOne) {
    // Float bit patterns for NaN, 0.5, 1.5 and -1.0, placed with U because Rec copies both kinds
    // as four raw bytes. Bar 31 shows what happens to bad input: the NaN rate becomes 0 and the
    // value 1.5 is cut to 1.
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
    // The update replaces rate and value together: from 0.5 at -1 per second, two seconds would
    // lead to -1.5, and the bar stops at 0.
    At(1000, Rec(0x1a1).U(1, 5).U(2, 1).U(3, neg).U(4, half).U(5, 1).U(6, 2));
    MissionCliProgressAdvance(2.0f);
    MissionCliProgressGet(5, &bar);
    EXPECT_EQ(bar.value, 0.0f);
    EXPECT_EQ(bar.valueA, 1u);
    At(1000, Rec(0x1a2).U(1, 5).S(2, u"Wall").S(3, u"Tower"));
    MissionCliProgressGet(5, &bar);
    EXPECT_EQ(std::u16string(bar.text2), u"Tower");
    // After the removal the lookup returns false and also clears the caller's struct, so no text
    // pointer of the removed bar is left in it.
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

// Bar ids run from 0 to 31; the test above uses 31 and here 32 is refused. A second add for a bar
// in use is dropped and does not overwrite it, so bar 2 still carries "First" at the end.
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
    // Puts one entry into each kind of state before the reset. Bar 1 is added again afterwards,
    // because a reset that emptied the list but kept the slot marked as used would refuse the id.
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
    // The three messages fill three separate tables: 0x182 and 0x184 numbers, 0x183 strings. The
    // getter reads the one of 0x184 only, so CostumeRefreshFix still returns its default 1. The
    // second record shows that a later value replaces an earlier one and that a stored 0 counts as
    // a value, not as missing.
    Send({Rec(0x184).S(1, u"MsgQueueFlushMs").U(2, 40), Rec(0x184).S(1, u"MsgQueueFlushMs").U(2, 0),
          Rec(0x182).S(1, u"CostumeRefreshFix").U(2, 0), Rec(0x183).S(1, u"CostumeRefreshFix").S(2, u"0")});
    EXPECT_EQ(MissionCliGetServerValue("MsgQueueFlushMs", 16), 0);
    EXPECT_EQ(MissionCliServerValueLookup("msgqueueflushms", 16), 16);
    EXPECT_EQ(MissionCliGetServerValue("CostumeRefreshFix", 1), 1);
    EXPECT_EQ(Ctx()->serverValues.numbers1.at("CostumeRefreshFix"), 0u);
    EXPECT_EQ(Ctx()->serverValues.strings.at("CostumeRefreshFix"), u"0");
}

// Names are stored as UTF-8 of at most 127 bytes. The accented letter would need bytes 127 and
// 128, so the cut falls back to 126 and no half character is kept. The unpaired surrogate has no
// valid UTF-8 form, so its record is dropped and only two names remain.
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

// The fill runs on an unmoving clock, then the log is emptied and the clock stepped so that the
// line under test is written. For 0x183 field 2 is text: U places i as one unit followed by a zero
// unit, a string of at most one character. Replacing a known name adds no entry, so it works in a
// full table.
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
    // Field 1 is the game's key and field 7 the number of teams. Fields 2 and 6 get fixed values
    // that the batch test looks up again in the stored entry.
    r.U(1, key).U(2, 0x1234).U(6, 9).U(7, teams);
    return r;
}

// Times count from the last request that was sent: 14 s is too early and 16 s is enough. If the
// refused call had restarted the wait, only 2 s would have passed at the third call and g_sent
// would hold one record. The first call goes out at once.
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

// Entries collect aside until 0x19d, which makes them the visible table in one step. Until then
// the old table with key 7 keeps answering and the new keys are unknown. Indexes follow arrival,
// so 0x200 comes before 0x100 even though its key is higher.
TEST_F(MissionMsgTest, AnObserveBatchReplacesTheTableAtItsEnd) {
    Send({ObserveEntry(7), Rec(0x19d)});
    // Fields 8 to 17 form one team. U and S reach the first repetition only, so the second team
    // stays zero although the record announces two. Field 8 holds 3, whose two low bits appear as
    // t1Bit0 and t1Bit1.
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
    // Only a key in the current table leads to a request. 0x100 is sent as the bytes 0, 1, 0, 0
    // behind the id, while 7 vanished with the old table and sends nothing.
    MissionCliObserveGame(0x100);
    MissionCliObserveGame(7);  // gone with the old list
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], (std::vector<u8>{0x8d, 0, 0, 0, 0, 1, 0, 0}));
}

// One game more than the limit is offered. The last accepted key is the limit itself and the one
// after it is missing, which shows that the surplus game is refused and does not push out an older
// one.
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
    // The divisor is 255, not 256, so the byte 255 is exactly a full turn and names the same
    // direction as 0. The byte 51 is a fifth of 255 and gives 0.4 pi.
    EXPECT_EQ(MissionAngleFromByte(0), 0.0f);
    EXPECT_EQ(MissionAngleFromByte(255), 2.0f * std::numbers::pi_v<float>);
    EXPECT_FLOAT_EQ(MissionAngleFromByte(51), 0.4f * std::numbers::pi_v<float>);
}

// Adds a real archive on disk, because the handler of a failed map load deletes files and the
// tests check which ones are left.
class MissionMapLoadTest : public MissionMsgTest {
protected:
    void SetUp() override {
        MissionMsgTest::SetUp();
        m_path = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // The default archive is set while no property context is current, and the fixture's
        // context is put back right after. TearDown closes the archive under the same condition,
        // so both steps must stay wrapped in this way.
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        // File 0x20010 is a map the server may name, and the link below makes 0x20011 an alias of
        // it. File 5 lies in the range the server may not name and has to survive every test here.
        for (u32 id : {5u, 0x20010u}) {
            HFile file = FileOpenArchiveFile(id, FILE_OPEN_WRITE, nullptr);
            FileWrite(file, "map data", 8);
            HandleClose(file);
        }
        ASSERT_TRUE(ExeArchiveLinkFile(FileGetImpl(m_archive), 0x20011, 0x20010));
        g_mapLoads = FALSE;
    }
    // m_dir and m_path are members and outlive this call, but the directory goes away with the
    // fixture. The wait makes sure the archive file is really closed by then.
    void TearDown() override {
        PropContextSet(nullptr);
        HandleCloseSafe(m_archive);
        PropContextSet(Context());
        ExeFileWaitClosedForTest(m_path.c_str());
        MissionMsgTest::TearDown();
    }
    // A map record that passes every check if the file id is allowed. The angle byte 255 stands
    // for a full turn, and the position and the value 7 are read back from g_mapCreate.
    static Rec MapLoad(u32 fileId) {
        Rec r(0x194);
        r.U(1, fileId).F(2, 1.5f).F(3, -2.0f).U(5, 255).U(6, 7);
        return r;
    }
    CTestDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
};

// Both records ask the interface to create a map, but there is only one reply: 0x8f with the
// 16-byte account id, for 0x1a3, the record that names a mission. g_mapCreate keeps the later
// request, so mission 3 and angle 0 belong to 0x1a3. A successful load leaves the file in place.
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

// The load is requested through the alias 0x20011, and afterwards both the alias and the file it
// points to are gone, so a damaged map cannot be found again under its other id. The server gets
// the bare message 0x8b, and file 5 is untouched.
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
    // Refusal happens before the interface is asked, so there are no posts. Each refused id is
    // still answered with 0x8b, which makes three sends for three records.
    for (u32 id : {0u, 5u, 15u}) {
        std::vector<std::string> lines = Send({MapLoad(id)});
        EXPECT_TRUE(Has(lines, "0x194 dropped: map file id out of range"));
    }
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(FileExists(nullptr, 5, 0));
    ASSERT_EQ(g_sent.size(), 3u);
    EXPECT_EQ(g_sent[2], (std::vector<u8>{0x8b, 0, 0, 0}));
}


// ---- feats, tournaments, teams -------------------------------------------------------------------

// What the feat, tournament and team parts post, in detail; the clocks are the context's, so the
// seconds of the tournament notice follow the same injected time as the milliseconds.
struct Shown {
    u32 id;
    std::u16string text, text2;
    std::vector<u32> words;
};
// Filled by DetailTap and emptied by Shows. It is kept apart from g_posts because the tests below
// need the second text and more payload fields than Tap records.
std::vector<Shown> g_shown;
// Replaces Tap for MissionWorldTest, so g_posts and Take stay empty there. A null text is recorded
// as "(none)" to tell it from an empty one, and an id without its own branch is recorded with no
// words. Each label passing through is also checked for f being -1.
void DetailTap(unsigned id, const void *payload, void *) {
    Shown s = {id, {}, {}, {}};
    if (id == MISSION_UI_MSG_SCREEN_LABEL) {
        const auto *l = (const MissionScreenLabel *)payload;
        s.text = l->text1;
        s.text2 = l->text2 ? l->text2 : u"(none)";
        s.words = {l->a, l->colour};
        EXPECT_EQ(l->f, -1.0f);
    } else if (id == UI_MSG_MISSION_PROGRESS_TOURN) {
        const auto *n = (const WorldTournamentNotice *)payload;
        s.text = n->text ? n->text : u"(none)";
        s.words = {n->kind, n->tournament, n->seconds};
    } else if (id == UI_MSG_FEAT_UPDATE) {
        const auto *f = (const WorldFeatUpdate *)payload;
        s.words = {f->group, f->feat};
    } else if (id == UI_MSG_TOURNAMENT_ROUND) {
        const auto *r = (const WorldTournamentRound *)payload;
        s.words = {r->tournament, r->round};
    }
    g_shown.push_back(s);
}

// The string id a coded text starts with: its value words, base 32,512, most significant first.
u32 LeadId(const std::u16string &coded) {
    u32 id = 0;
    for (char16_t w : coded) {
        // Removes the continuation bit and the base offset from the word to get one digit. Id
        // 59884, for instance, needs two words with the digits 1 and 27372, since 1 * 32512 +
        // 27372 = 59884. The word without the continuation bit is the last digit; what follows it
        // are the text's parameters.
        id = id * TEXT_VALUE_RADIX + ((w & ~WORD_BIT_MORE) - WORD_VALUE_BASE);
        if (!(w & WORD_BIT_MORE))
            break;
    }
    return id;
}

// The first mission of a type code in the constant table.
u32 MissionOfType(u32 type) {
    for (u32 m = 0; m < MISSION_NONE; ++m)
        if (ConstMissionGetClientData(m)->mapType == type)
            return m;
    // Marks the test as failed but does not end it, since a function that returns a value cannot
    // stop its caller. Mission 0 only lets the caller run on.
    ADD_FAILURE() << "no mission of type " << type;
    return 0;
}

// Party entries the notice and the labels read.
struct OwnParty {
    u32 id;
    BOOL busy, serverEntry, manager;
};
// Must be a global: the procedures that read it are plain function pointers, and a lambda can
// become one only if it captures nothing. A test changes the party's state by writing here, and
// SetUp clears it.
OwnParty g_own;

constexpr u64 kStartFileTime = TIME_FILETIME_2001 + 1000000 * TIME_FILETIME_PER_SEC;

// Fixture for feats, tournaments and team labels. It differs from its base in the clock, which is
// the context's own, in the tap, which is DetailTap, and in the party queries, which are answered
// from g_own.
class MissionWorldTest : public MissionMsgTest {
protected:
    // The base SetUp installs Clock and Tap, so both have to be replaced after it has run. From
    // here on g_ms has no effect, and these tests must use Run where the others use Send.
    void SetUp() override {
        MissionMsgTest::SetUp();
        ExeTimeSetSourceForTest(nullptr);
        TimeEnableContextClocks();
        // The millisecond counter starts 4,096 before its wrap, so the first 20 s step of Run
        // already crosses it.
        TimeSetContextClock(kStartFileTime, 0xFFFFF000u);  // the millisecond clock wraps soon
        g_shown.clear();
        g_own = {};
        WorldUiTapSet(DetailTap, nullptr);
        // Starts from a copy of the current procedures and replaces just four, so the other world
        // queries keep working as before.
        WorldProcs procs = *WorldGetProcs();
        procs.partyGetOwnId = [] { return g_own.id; };
        procs.partyIsBusy = [] { return g_own.busy; };
        procs.partyHasServerEntry = [] { return g_own.serverEntry; };
        procs.partyHasManagerFlag = [] { return g_own.manager; };
        WorldSetProcs(&procs);
    }
    void TearDown() override {
        WorldSetProcs(nullptr);
        TimeResetModeForTest();
        MissionMsgTest::TearDown();
    }
    // Dispatches records in order, each 20 s after the last (so no drop line is held back); the
    // lines they wrote.
    std::vector<std::string> Run(std::initializer_list<Rec> records) {
        m_log.Take();
        for (const Rec &r : records) {
            // Moves the seconds and the milliseconds together, before the dispatch. After Run the
            // clock therefore still stands at the moment when the last record arrived, which the
            // tests with exact waiting times rely on.
            TimeAdvanceContextClock(20000);
            EXPECT_EQ(r.Dispatch(), 1);
        }
        return m_log.Take();
    }
    static std::vector<Shown> Shows() {
        std::vector<Shown> out;
        out.swap(g_shown);
        return out;
    }
    // Takes the messages out just as Shows does, so their text and words are lost. A test that
    // needs both the ids and the details must call Shows instead.
    static std::vector<u32> ShownIds() {
        std::vector<u32> ids;
        for (const Shown &s : Shows())
            ids.push_back(s.id);
        return ids;
    }
    // Writes the mission and the map kind straight into the context, which gives the queries and
    // notices a surrounding without running a map load.
    static void Enter(u32 mission, u32 map) {
        Ctx()->mission = mission;
        Ctx()->map = map;
    }
};

// ---- feats
Rec FeatEntry(u32 group, u32 feat, u32 index, const std::u16string &text, std::vector<std::u16string> subs = {}) {
    Rec r(0x191);
    // Value and number are derived from the index, 40 + index and 1000 + index, so entries of one
    // group can be told apart and a mix-up of the two fields would show.
    r.U(1, group).U(2, 40 + index).U(3, feat).U(4, index).U(5, 1000 + index).S(6, text).U(7, (u32)subs.size());
    return r;
}

std::u16string Subs(const MissionFeatEntry *e) {
    std::u16string out;
    // Shows every slot and not only the used ones: a null slot past the count prints "-", while a
    // leftover pointer there prints "?". An expected string thus also proves that the unused slots
    // are empty.
    for (u32 i = 0; i < MISSION_FEAT_SUB_TEXTS; ++i)
        out += (i < e->subTextCount ? std::u16string(e->subTexts[i]) : e->subTexts[i] ? u"?" : u"-") + u"|";
    return out;
}

// Index 1 is never sent, so the entry at index 2 leaves a gap that reads as null instead of moving
// up. Nothing is posted until 0x192 completes the group, and completing (0x1234, 6), of which no
// entry ever arrived, posts nothing at all.
TEST_F(MissionWorldTest, FeatEntriesArePlacedByIndexAndAnsweredLocallyForAMinute) {
    Run({FeatEntry(0x1234, 5, 0, u"Main"), FeatEntry(0x1234, 5, 2, u"Third")});
    const MissionFeatEntry *first = MissionCliFeatGet(0x1234, 5, 0);
    ASSERT_NE(first, nullptr);
    // The record's order: group, value, feat, index, number.
    EXPECT_EQ(std::vector<u32>({first->group, first->value, first->feat, first->index, first->number}),
              std::vector<u32>({0x1234, 40, 5, 0, 1000}));
    EXPECT_EQ(std::u16string(first->text), u"Main");
    EXPECT_EQ(Subs(first), u"-|-|-|-|-|-|-|-|");
    EXPECT_EQ(MissionCliFeatGet(0x1234, 5, 1), nullptr);
    EXPECT_NE(MissionCliFeatGet(0x1234, 5, 2), nullptr);
    EXPECT_EQ(MissionCliFeatGet(0x1234, 5, 3), nullptr);
    EXPECT_EQ(MissionCliFeatGet(0x1234, 6, 0), nullptr);
    EXPECT_TRUE(Shows().empty());

    // Unknown groups complete nothing; a known one posts its key once.
    Run({Rec(0x192).U(1, 0x1234).U(2, 6), Rec(0x192).U(1, 0x1234).U(2, 5)});
    std::vector<Shown> shown = Shows();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, UI_MSG_FEAT_UPDATE);
    EXPECT_EQ(shown[0].words, std::vector<u32>({0x1234, 5}));

    // Within 60 s of the completion (across the millisecond wrap) the answer is local.
    g_sent.clear();
    // The completion was the last record of the Run above, so the clock stands exactly at it. At
    // 59,999 ms the request is answered by a post and nothing is sent; one more millisecond and
    // the same request goes to the server. The local answer did not renew the minute.
    TimeAdvanceContextClock(59999);
    MissionCliFeatRequest(0x1234, 5);
    EXPECT_EQ(ShownIds(), std::vector<u32>({UI_MSG_FEAT_UPDATE}));
    EXPECT_TRUE(g_sent.empty());
    TimeAdvanceContextClock(1);
    MissionCliFeatRequest(0x1234, 5);
    MissionCliFeatRequest(0x77, 1);
    EXPECT_TRUE(Shows().empty());
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0], (std::vector<u8>{0x8c, 0, 0, 0, 0x34, 0x12, 0, 0, 5, 0, 0, 0}));

    // A record after the completion starts the group over.
    Run({FeatEntry(0x1234, 5, 1, u"Again")});
    EXPECT_EQ(MissionCliFeatGet(0x1234, 5, 0), nullptr);
    EXPECT_EQ(MissionCliFeatGet(0x1234, 5, 2), nullptr);
    ASSERT_NE(MissionCliFeatGet(0x1234, 5, 1), nullptr);
    EXPECT_EQ(std::u16string(MissionCliFeatGet(0x1234, 5, 1)->text), u"Again");
}

// Builds the record by hand, because Rec can only place the first repetition of a group. The
// expected string reads the three texts back in order and shows the five other slots empty.
TEST_F(MissionWorldTest, FeatSubTextsComeFromEachRepetitionAndTheGroupsAreCapped) {
    // The record with its group: the sub-texts are the repeated field 8.
    MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
    const MsgRecvEntry *entry = MsgChannelGetRecvMsg(channel, 0x191);
    ASSERT_NE(entry, nullptr);
    std::vector<u8> bytes(MsgFormatValidate(entry->cmds, entry->count, MSG_FIELD_LIMIT_LARGE), 0);
    // Finds the offset of a field in a given repetition and copies raw bytes there. The caller
    // counts the terminator into n: "Head" is five two-byte units, hence 10.
    auto put = [&](unsigned field, unsigned rep, const void *data, size_t n) {
        WorldMsgFieldPlace place;
        ASSERT_TRUE(WorldMsgFieldLocate(entry->cmds, entry->count, field, rep, &place));
        std::memcpy(&bytes[place.offset], data, n);
    };
    const u32 id = 0x191, group = 9, feat = 2, count = 3;
    std::memcpy(bytes.data(), &id, 4);
    put(1, 0, &group, 4);
    put(3, 0, &feat, 4);
    put(6, 0, u"Head", 10);
    put(7, 0, &count, 4);
    const char16_t *subs[] = {u"one", u"two", u"three"};
    for (unsigned i = 0; i < count; ++i)
        put(8, i, subs[i], 2 * (std::char_traits<char16_t>::length(subs[i]) + 1));
    EXPECT_EQ(entry->dispatch(bytes.data(), nullptr), 1);
    const MissionFeatEntry *e = MissionCliFeatGet(9, 2, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Subs(e), u"one|two|three|-|-|-|-|-|");

    // Feat groups stop at 4,096: the next new one is dropped, known ones still take entries.
    for (u32 g = 1; g < MISSION_FEAT_GROUPS_MAX; ++g)
        FeatEntry(0x1000 + g, 0, 0, u"x").Dispatch();
    // Group 9 from above is one of them and the loop adds 4,095 more, starting at g = 1, so the
    // table is exactly full. The loop's ids end at 0x1fff, which makes 0x7000 a new group, while
    // group 9 still accepts another entry.
    EXPECT_EQ(Ctx()->feats.size(), MISSION_FEAT_GROUPS_MAX);
    EXPECT_TRUE(Has(Run({FeatEntry(0x7000, 0, 0, u"x")}), "0x191 dropped: too many feat groups"));
    EXPECT_EQ(MissionCliFeatGet(0x7000, 0, 0), nullptr);
    EXPECT_TRUE(Run({FeatEntry(9, 2, 1, u"y")}).empty());
    EXPECT_NE(MissionCliFeatGet(9, 2, 1), nullptr);
}

// ---- tournaments
Rec Tourn(u32 id, u32 state = 1, u32 phase = 1, u32 nextTime = 0, u32 serverNow = 0, u32 msg = 0x170) {
    Rec r(msg);
    // Nearly every field gets a number of its own, so a handler that reads a neighbour's field is
    // noticed. The name's text id is 50000 + id, which gives tournament 10 the text 50010 in the
    // notice tests. Field 5 is the server's present time and field 8 the time of the next event.
    r.U(1, id).U(2, state).U(3, 50000 + id).U(4, 4).U(5, serverNow).U(6, 6).U(7, 7).U(8, nextTime);
    for (unsigned i = 0; i < 5; ++i)
        r.U(9 + i, 10 + i).U(14 + i, 100 + i);
    r.U(19, 19).U(20, 20).U(21, 21).U(22, 22).U(23, phase);
    return r;
}
// The setters return a reference to the temporary record, so std::move is what turns the result
// into a moved Rec instead of a copy. The returned object is complete before the temporary is
// destroyed.
Rec TeamAdd(u32 tournament, u32 team, u32 type, const std::u16string &name = u"Team") {
    return std::move(Rec(0x174).U(1, tournament).U(2, team).U(3, type).S(4, name));
}

// Walks the whole table with a cursor that begins at 0, and also checks the reported count against
// the number of records visited, so each caller tests both at once.
std::vector<u32> CurrentIds() {
    std::vector<u32> ids;
    u32 cursor = 0;
    while (const MissionTournament *t = MissionCliTournamentEnum(&cursor))
        ids.push_back(t->id);
    EXPECT_EQ(ids.size(), MissionCliTournamentGetCount());
    return ids;
}

// The ids arrive as 4,000,000,000, 7 and 300 and are listed in ascending order. The cursor is a
// position among ids and not an index: once 7 has been returned, a new 100 is still ahead and is
// visited, while an index would have shifted.
TEST_F(MissionWorldTest, TournamentRecordsKeepTheirFieldOrderAndEnumerateSparseIdsInOrder) {
    Run({Tourn(4000000000u), Tourn(7), Tourn(300)});
    // Each change outside a batch is announced.
    EXPECT_EQ(ShownIds(), std::vector<u32>(3, UI_MSG_TOURNAMENT_STATS));
    EXPECT_EQ(CurrentIds(), std::vector<u32>({7, 300, 4000000000u}));
    const MissionTournament *t = MissionCliGetTournament(7);
    ASSERT_NE(t, nullptr);
    // The members do not follow the record throughout. Field 21 ends up in e and field 20 in f,
    // which is why the expected list reads 19, 21, 20, 22.
    EXPECT_EQ(std::vector<u32>({t->id, t->state, t->nameText, t->a, t->b, t->c, t->d, t->e, t->f, t->g, t->phase}),
              std::vector<u32>({7, 1, 50007, 4, 6, 7, 19, 21, 20, 22, 1}));
    EXPECT_EQ(std::vector<u32>(std::begin(t->smallValues), std::end(t->smallValues)),
              std::vector<u32>({10, 11, 12, 13, 14}));
    EXPECT_EQ(std::vector<u32>(std::begin(t->counts), std::end(t->counts)), std::vector<u32>({100, 101, 102, 103, 104}));
    EXPECT_EQ(MissionCliGetTournament(8), nullptr);
    // A cursor past the last id ends the walk.
    u32 cursor = 4000000001u;
    EXPECT_EQ(MissionCliTournamentEnum(&cursor), nullptr);
    // A walk sees a record added behind its cursor, and two walks do not disturb each other.
    cursor = 0;
    u32 other = 0;
    EXPECT_EQ(MissionCliTournamentEnum(&cursor)->id, 7u);
    Run({Tourn(100)});
    EXPECT_EQ(MissionCliTournamentEnum(&other)->id, 7u);
    EXPECT_EQ(MissionCliTournamentEnum(&other)->id, 100u);
    EXPECT_EQ(MissionCliTournamentEnum(&cursor)->id, 100u);
    EXPECT_EQ(MissionCliTournamentEnum(&cursor)->id, 300u);
    EXPECT_EQ(MissionCliTournamentEnum(&other)->id, 300u);
}

// Between 0x16e and 0x16f tournaments collect in a separate table. The end replaces the visible
// one completely: 2 was not sent again and is gone, and 1 appears with its new state. The team
// list has no such second copy and is emptied right at the begin.
TEST_F(MissionWorldTest, ABatchIsSeenOnlyOnceItEnds) {
    Run({Tourn(1), Tourn(2), TeamAdd(1, 5, 4)});
    Shows();
    Run({Rec(0x16e), Tourn(3), Tourn(1, 0)});
    // The old table answers while the batch arrives; nothing is announced.
    EXPECT_EQ(CurrentIds(), std::vector<u32>({1, 2}));
    EXPECT_EQ(MissionCliGetTournament(1)->state, 1u);
    EXPECT_TRUE(Shows().empty());
    // The begin empties the team list at once.
    EXPECT_EQ(MissionCliTournamentGetTeamType(1), 0u);
    Run({Rec(0x16f)});
    EXPECT_EQ(CurrentIds(), std::vector<u32>({1, 3}));
    EXPECT_EQ(MissionCliGetTournament(1)->state, 0u);
    EXPECT_EQ(ShownIds(), std::vector<u32>({UI_MSG_PARTY_LIST_REFRESH, UI_MSG_TOURNAMENT_STATS}));

    // A begin inside a batch starts it over; an end outside one is ignored; each writes a line.
    std::vector<std::string> lines = Run({Rec(0x16e), Tourn(8), Rec(0x16e), Tourn(9), Rec(0x16f), Rec(0x16f)});
    EXPECT_TRUE(Has(lines, "a batch began inside a batch"));
    EXPECT_TRUE(Has(lines, "a batch end outside a batch is ignored"));
    EXPECT_EQ(CurrentIds(), std::vector<u32>({9}));
}

// Messages that change, clear or remove a tournament need one that is known; only 0x170 may create
// one. The largest id is refused even there. None of the refused records posts anything or alters
// the table.
TEST_F(MissionWorldTest, RecordsNamingUnknownTournamentsAreDroppedWithALine) {
    Run({Tourn(1)});
    Shows();
    struct Case {
        Rec rec;
        const char *line;
    };
    const Case cases[] = {
        {Rec(0x171).U(1, 2), "0x171 dropped: unknown tournament"},
        {Rec(0x172).U(1, 2), "0x172 dropped: unknown tournament"},
        {Tourn(2, 1, 1, 0, 0, 0x173), "0x173 dropped: unknown tournament"},
        {Tourn(0xffffffff), "0x170 dropped: tournament id out of range"},
        {Rec(0x178).U(1, 1).U(2, MISSION_TOURNAMENT_ROUNDS_MAX), "0x178 dropped: round out of range"},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(Has(Run({c.rec}), c.line)) << c.line;
    EXPECT_EQ(CurrentIds(), std::vector<u32>({1}));
    EXPECT_TRUE(Shows().empty());
    // Known ids: replaced, rounds cleared, removed with their team entries.
    Run({Tourn(1, 0, 1, 0, 0, 0x173), TeamAdd(1, 5, 4), Rec(0x172).U(1, 1)});
    EXPECT_EQ(MissionCliGetTournament(1)->state, 0u);
    EXPECT_EQ(MissionCliTournamentGetTeamType(1), 0u);
    Run({TeamAdd(1, 5, 4), Rec(0x171).U(1, 1)});
    EXPECT_EQ(MissionCliTournamentGetCount(), 0u);
    EXPECT_TRUE(Ctx()->tournaments.teams.empty());
}

Rec Match(u32 match, u32 value = 3) {
    // Fields 4 to 20 are the seventeen integers behind the name and the tag. Field 17 fills the
    // first of the dwords and field 20 the last member, so both ends of that part of the record
    // are checked.
    return std::move(Rec(0x177).U(1, match).S(2, u"Blue").S(3, u"BL").U(4, value).U(17, 0xdeadbeef).U(20, 9));
}

// Matches name no round when they arrive. They wait in a queue until 0x178 moves the whole queue
// into one round of one tournament. Numbers count from 1 while indexes count from 0. The value is
// a signed 16-bit number, so 0xffff becomes -1.
TEST_F(MissionWorldTest, QueuedMatchesAreNumberedIntoTheirRoundWhenCommitted) {
    Run({Tourn(1), Match(11, 0xffff), Match(12), Rec(0x178).U(1, 1).U(2, 4095).U(3, 5)});
    EXPECT_EQ(MissionCliTournamentGetMatchCount(1, 4095), 2u);
    EXPECT_EQ(MissionCliTournamentGetMatchCount(1, 0), 0u);
    EXPECT_EQ(MissionCliTournamentGetMatchCount(2, 4095), 0u);
    const MissionTournamentMatch *m = MissionCliTournamentGetMatch(1, 4095, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::vector<u32>({m->match, (u32)m->value, m->dwords[0], m->last, m->number}),
              std::vector<u32>({11, 0xffffffff, 0xdeadbeef, 9, 1}));
    EXPECT_EQ(std::u16string(m->name) + u"/" + m->tag, u"Blue/BL");
    EXPECT_EQ(MissionCliTournamentGetMatch(1, 4095, 1)->value, 3);
    EXPECT_EQ(MissionCliTournamentGetMatch(1, 4095, 1)->number, 2u);
    EXPECT_EQ(MissionCliTournamentGetMatch(1, 4095, 2), nullptr);
    std::vector<Shown> shown = Shows();
    ASSERT_EQ(shown.back().id, UI_MSG_TOURNAMENT_ROUND);
    EXPECT_EQ(shown.back().words, std::vector<u32>({1, 4095}));

    // A commit for an unknown tournament frees the queue; the next round starts empty.
    Run({Match(13), Rec(0x178).U(1, 2).U(2, 1), Rec(0x178).U(1, 1).U(2, 1)});
    EXPECT_EQ(MissionCliTournamentGetMatchCount(1, 1), 0u);
    EXPECT_EQ(ShownIds(), std::vector<u32>({UI_MSG_TOURNAMENT_ROUND}));

    // The queue holds 1,024 matches; the next is dropped and the round gets the first 1,024.
    for (unsigned i = 0; i < MISSION_TOURNAMENT_MATCH_QUEUE_MAX; ++i)
        Match(i).Dispatch();
    // The loop above queued exactly the maximum with match ids equal to their positions. Index
    // 1023 holding match 1023 in the end shows that the surplus match was refused and the order
    // kept.
    EXPECT_TRUE(Has(Run({Match(5000)}), "0x177 dropped: match queue full"));
    Run({Rec(0x178).U(1, 1).U(2, 2)});
    EXPECT_EQ(MissionCliTournamentGetMatchCount(1, 2), MISSION_TOURNAMENT_MATCH_QUEUE_MAX);
    EXPECT_EQ(MissionCliTournamentGetMatch(1, 2, 1023)->match, 1023u);
}

// A round may be asked for again after 2,000 ms: the call at 1,500 is swallowed and the one at
// 2,000 goes out. Unknown tournaments and rounds past the limit send nothing. The last word of the
// request is the value stored by a commit, or 0.
TEST_F(MissionWorldTest, RoundRequestsWaitTwoSecondsAndSendTheCachedValueForAMinute) {
    Run({Tourn(1)});
    g_sent.clear();
    // Returns the records sent since the last call as lists of u32, which suits these requests
    // because all their fields are integers, and empties g_sent so that each expectation covers
    // one step.
    auto sent = [] {
        std::vector<std::vector<u32>> out;
        for (const std::vector<u8> &bytes : g_sent) {
            std::vector<u32> words(bytes.size() / 4);
            std::memcpy(words.data(), bytes.data(), bytes.size());
            out.push_back(words);
        }
        g_sent.clear();
        return out;
    };
    MissionCliTournamentRequestRound(2, 0);  // unknown: not asked
    MissionCliTournamentRequestRound(1, 3);
    TimeAdvanceContextClock(1500);
    MissionCliTournamentRequestRound(1, 3);
    MissionCliTournamentRequestRound(1, MISSION_TOURNAMENT_ROUNDS_MAX);
    EXPECT_EQ(sent(), (std::vector<std::vector<u32>>{{0x95, 1, 3, 0}}));
    TimeAdvanceContextClock(500);
    MissionCliTournamentRequestRound(1, 3);
    EXPECT_EQ(sent(), (std::vector<std::vector<u32>>{{0x95, 1, 3, 0}}));
    // A commit stores the value; it goes along while the round's last request is a minute old.
    Run({Rec(0x178).U(1, 1).U(2, 3).U(3, 7)});
    // Run has already moved the clock by 20 s, so exactly 60,000 ms lie between the last request
    // and this one, and the stored 7 is still included. After another 60,001 ms it is not, and 0
    // is sent instead.
    TimeAdvanceContextClock(40000);
    MissionCliTournamentRequestRound(1, 3);
    TimeAdvanceContextClock(60001);
    MissionCliTournamentRequestRound(1, 3);
    EXPECT_EQ(sent(), (std::vector<std::vector<u32>>{{0x95, 1, 3, 7}, {0x95, 1, 3, 0}}));
}

// The name is cut to 31 characters. Asked for a tournament's team type, the client answers from
// its first entry, 4 here, although a second entry has the type 7.
TEST_F(MissionWorldTest, TeamEntriesAreAddedChangedAndRemovedEachWithARefresh) {
    const std::u16string longName(40, u'n');
    Run({Tourn(1), Tourn(2), TeamAdd(1, 5, 4, longName), TeamAdd(1, 6, 7), TeamAdd(2, 5, 8)});
    EXPECT_EQ(std::u16string(Ctx()->tournaments.teams[0].name), longName.substr(0, 31));
    EXPECT_EQ(MissionCliTournamentGetTeamType(1), 4u);
    Shows();
    // A change rewrites every entry of the tournament.
    Run({Rec(0x176).U(1, 1).U(2, 9).U(3, 10).S(4, u"New")});
    EXPECT_EQ(ShownIds(), std::vector<u32>(2, UI_MSG_PARTY_LIST_REFRESH));
    EXPECT_EQ(MissionCliTournamentGetTeamType(1), 10u);
    // Team 0 removes the tournament's entries; the last entry fills each gap.
    Run({TeamAdd(1, 4, 11), Rec(0x175).U(1, 1).U(2, 4)});
    EXPECT_EQ(Ctx()->tournaments.teams.size(), 3u);
    Shows();
    // Removing both entries of tournament 1 moves the entry of tournament 2 into a freed slot. The
    // loop has to look at a refilled slot again, otherwise an entry moved there could be missed.
    Run({Rec(0x175).U(1, 1).U(2, 0)});
    EXPECT_EQ(ShownIds(), std::vector<u32>(2, UI_MSG_PARTY_LIST_REFRESH));
    ASSERT_EQ(Ctx()->tournaments.teams.size(), 1u);
    EXPECT_EQ(Ctx()->tournaments.teams[0].tournament, 2u);
    // 256 entries at most.
    for (unsigned i = 1; i < MISSION_TOURNAMENT_TEAMS_MAX; ++i)
        TeamAdd(3, i, 1).Dispatch();
    // One entry was left and the loop added the maximum less one, so the list is full. Tournament
    // 3 was never sent: team entries are stored without checking that their tournament exists.
    EXPECT_TRUE(Has(Run({TeamAdd(3, 999, 1)}), "0x174 dropped: too many team entries"));
    EXPECT_EQ(Ctx()->tournaments.teams.size(), MISSION_TOURNAMENT_TEAMS_MAX);
}

// The notice: which tournament qualifies, its text and kind. Tournament 10's next event is 100 s
// after its arrival, by a server clock 5,000 s behind the local one.
TEST_F(MissionWorldTest, TheNextMatchNoticeFollowsMissionStateTeamTypePhaseAndParty) {
    const u32 type4 = MissionOfType(4), type15 = MissionOfType(15), type5 = MissionOfType(5);
    const ObserveMatch format = {13, 12, 14};  // smallValues[3] between [2] and [4]
    const std::u16string match = ConstObserveFormatMatch(&format);
    // Builds the expected text for each string id. Since the encoded texts are compared as a
    // whole, the kind and order of the parameters matter as much as their values. 50010 is the
    // name of tournament 10, and 12 and 14 are smallValues[2] and smallValues[4].
    auto text = [&](u32 id) -> std::u16string {
        if (id == 59884)
            return TextEncode(id, TEXT_PARAM_ID_1, 50010, 0);
        if (id == 59901)
            return TextEncode(id, TEXT_PARAM_ID_1, 50010, TEXT_PARAM_CODED_1, match.c_str(), TEXT_PARAM_NUM_1, 12,
                              TEXT_PARAM_NUM_2, 14, 0);
        return TextEncode(id, TEXT_PARAM_NUM_1, 12, TEXT_PARAM_NUM_2, 14, TEXT_PARAM_ID_1, 50010,
                          TEXT_PARAM_LITERAL_1, u"Wolves", TEXT_PARAM_CODED_1, match.c_str(), 0);
    };
    struct Case {
        u32 mission, state, teamType, phase;
        OwnParty party;
        u32 textId, kind;  // 0: no notice
    };
    // Each group of cases varies one condition and keeps the others qualifying. The mask 0x1fd2
    // has bits 1, 4 and 6 to 12 set. Team type 40 checks the range as well: a shift count reduced
    // modulo 32 would test bit 8, which is set, and wrongly show a notice.
    const Case cases[] = {
        // State 1 wants mission type 4, state 0 type 15; other types and states show nothing.
        {type4, 1, 4, 1, {}, 59884, 4},
        {type15, 0, 4, 1, {}, 59884, 4},
        {type15, 1, 4, 1, {}, 0, 0},
        {type4, 0, 4, 1, {}, 0, 0},
        {type5, 2, 4, 1, {}, 0, 0},
        {type4, 2, 4, 1, {}, 59884, 4},
        // Team types of the mask 0x1fd2 only.
        {type4, 1, 0, 1, {}, 0, 0},
        {type4, 1, 2, 1, {}, 0, 0},
        {type4, 1, 5, 1, {}, 0, 0},
        {type4, 1, 12, 1, {}, 59884, 4},
        {type4, 1, 13, 1, {}, 0, 0},
        {type4, 1, 40, 1, {}, 0, 0},
        // Phase 3 describes the match; phase 2 depends on the team type and the party.
        {type4, 1, 4, 3, {}, 59901, 4},
        {type4, 1, 1, 2, {}, 63053, 4},
        {type4, 1, 4, 2, {0, FALSE, TRUE, TRUE}, 61782, 5},
        {type4, 1, 4, 2, {0, TRUE, FALSE, TRUE}, 59885, 4},
        {type4, 1, 4, 2, {0, TRUE, TRUE, FALSE}, 59885, 4},
        {type4, 1, 4, 2, {0, TRUE, TRUE, TRUE}, 59885, 6},
        // A phase without a text.
        {type4, 1, 4, 0, {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mission type " << ConstMissionGetClientData(c.mission)->mapType
                                        << " state " << c.state << " team " << c.teamType << " phase " << c.phase);
        Enter(c.mission, MISSION_MAP_OUTPOST);
        g_own = c.party;
        const u32 serverNow = TimeGetSeconds() - 5000;
        // The batch replaces the table and empties the team list, so no case inherits anything
        // from the one before. The client learns the distance between the clocks from the server
        // time in the record, at the moment the tournament arrives.
        Run({Rec(0x16e), Tourn(10, c.state, c.phase, serverNow + 100, serverNow), Rec(0x16f)});
        Shows();
        Run({TeamAdd(10, 3, c.teamType, u"Wolves")});
        std::vector<Shown> shown = Shows();
        std::vector<Shown> notices;
        for (const Shown &s : shown)
            if (s.id == UI_MSG_MISSION_PROGRESS_TOURN)
                notices.push_back(s);
        if (!c.textId) {
            EXPECT_TRUE(notices.empty());
            continue;
        }
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(LeadId(notices[0].text), c.textId);
        EXPECT_EQ(notices[0].text, text(c.textId));
        // 40 s have passed since the tournament arrived.
        EXPECT_EQ(notices[0].words, std::vector<u32>({c.kind, 10, 60}));
        // The notice goes when its tournament loses its team.
        Run({Rec(0x175).U(1, 10).U(2, 0)});
        shown = Shows();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].text, u"(none)");
        EXPECT_EQ(shown[1].words, std::vector<u32>({0, 0, 0}));
    }
}

// The due times in local seconds from now: 10 arrives at +20 and is due at +520, 20 arrives at +40
// and is due at -10, 30 arrives at +60 and is due at +160. The team of 30 comes at +100, which
// leaves 60 seconds. An overdue event goes first and shows 0.
TEST_F(MissionWorldTest, TheNoticeTakesTheSoonestTournamentAndNeverCountsBelowZero) {
    Enter(MissionOfType(4), MISSION_MAP_OUTPOST);
    const u32 now = TimeGetSeconds();
    // The server's clock says "now" as each arrives; 30 goes first (due 100 s after its arrival, 40 s
    // before the notice), 20 is overdue.
    Run({Tourn(10, 1, 1, now + 500, now), Tourn(20, 1, 1, now - 50, now), Tourn(30, 1, 1, now + 100, now),
         TeamAdd(10, 1, 4), TeamAdd(30, 1, 4)});
    std::vector<Shown> shown = Shows();
    EXPECT_EQ(shown.back().words, std::vector<u32>({4, 30, 60}));
    Run({TeamAdd(20, 1, 4)});
    EXPECT_EQ(Shows().back().words, std::vector<u32>({4, 20, 0}));
    // Removing the tournament takes its notice along; the rest still qualify.
    Run({Rec(0x171).U(1, 20)});
    shown = Shows();
    ASSERT_EQ(shown.back().id, UI_MSG_MISSION_PROGRESS_TOURN);
    EXPECT_EQ(shown.back().words[1], 30u);
    // The party's changes reach it through the update call.
    Run({Rec(0x171).U(1, 30), Rec(0x171).U(1, 10)});
    shown = Shows();
    EXPECT_EQ(shown.back().words, std::vector<u32>({0, 0, 0}));
    // The state is unchanged since the empty notice, so recomputing it posts nothing: a notice
    // goes out only when it differs from what is already shown.
    MissionCliTournamentUpdateNotice();
    EXPECT_TRUE(Shows().empty());
    // Two due at the same moment: the lower id, whichever team entry came first.
    const u32 at = TimeGetSeconds() + 20;
    // With now as the moment before at was computed, 60 arrives at +20 and is due 100 s later, 50
    // arrives at +40 and is due 80 s later, both at +120. The last team entry comes at +80,
    // leaving 40 seconds.
    Run({Tourn(60, 1, 1, at + 100, at), Tourn(50, 1, 1, at + 100, at + 20), TeamAdd(60, 1, 4), TeamAdd(50, 1, 4)});
    EXPECT_EQ(Shows().back().words, std::vector<u32>({4, 50, 40}));
}

// ---- teams and labels
Rec TeamParty(u32 party, u32 team, u32 flags, u32 colour, const std::u16string &name = u"Party") {
    // Field 5 is the allegiance and is the same 2 for every party, which the allegiance query
    // returns later. The flags decide whether a party is of the account kind, the guild kind or
    // neither.
    return std::move(Rec(0x1ac).U(1, party).U(2, team).U(3, flags).U(4, colour).U(5, 2).S(6, name));
}
Rec GuildInfo(u32 party) {
    Rec r(0x1ad);
    // The seven cape words run from 0x10 to 0x16, so the first and the last can be checked
    // separately. The tag has five letters, one more than the client keeps.
    r.U(1, party);
    for (unsigned i = 0; i < 7; ++i)
        r.U(2 + i, 0x10 + i);
    r.U(9, 3).U(10, 1700).S(11, u"Guild").S(12, u"TAGXY");
    return r;
}

// The order of the records matters: the party entries have to be in the table before the account
// or guild record that fills them in, and each of those is accepted only for a party of its own
// kind.
TEST_F(MissionWorldTest, TeamPartiesAnswerByTeamAndKindInAGameOnly) {
    Enter(MISSION_NONE, MISSION_MAP_GAME);
    // Party 5's name fills its field without a terminator.
    const std::u16string longName(20, u'p');
    std::vector<std::string> lines = Run({
        TeamParty(5, 100, TEAM_PARTY_FLAG_ACCOUNT, 2).B(6, std::vector<u8>((const u8 *)longName.data(),
                                                                           (const u8 *)longName.data() + 40)),
        TeamParty(9, 100, TEAM_PARTY_FLAG_GUILD | TEAM_PARTY_FLAG_CAPE, 9),
        TeamParty(7, 200, TEAM_PARTY_FLAG_GUILD, 0),
        TeamParty(8, 300, 0, 1, u"Plain"),
        Rec(0x1ab).U(1, 5).U(2, 12).U(3, 1500).S(4, u"Account"),
        GuildInfo(9),
        GuildInfo(7),
    });
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(MissionCliTeamGetPartyCount(), 4u);
    // The second party of a team is the second one added, not the lower id.
    EXPECT_EQ(MissionCliTeamPartyFind(100, 0), 5u);
    EXPECT_EQ(MissionCliTeamPartyFind(100, 1), 9u);
    EXPECT_EQ(MissionCliTeamPartyFind(100, 2), 0u);
    EXPECT_EQ(MissionCliTeamPartyFind(400, 0), 0u);
    std::vector<u32> keys;
    MissionCliTeamEnumKeys(&keys);
    // One key is returned for each party, in ascending party id: 5, 7, 8 and 9 belong to the teams
    // 100, 200, 300 and 100. A team with two parties is therefore listed twice, and a caller must
    // expect that.
    EXPECT_EQ(keys, std::vector<u32>({100, 200, 300, 100}));
    EXPECT_TRUE(MissionCliValidateTeam(200));
    EXPECT_FALSE(MissionCliValidateTeam(400));
    // The colour as sent, past the table's seven included; ranks from the kind's record.
    EXPECT_EQ(MissionCliTeamPartyGetColor(9), 9u);
    EXPECT_EQ(MissionCliTeamPartyGetColor(7), 0u);
    // Party 5 takes rank and rating from its account record and party 9 from its guild record.
    // Party 8 has neither kind and reports 0, and party 6 is not in the table, which gives the
    // special "none" allegiance and not 0.
    EXPECT_EQ(std::vector<u32>({MissionCliTeamPartyGetRank(5), MissionCliTeamPartyGetRating(5),
                                MissionCliTeamPartyGetRank(9), MissionCliTeamPartyGetRating(9),
                                MissionCliTeamPartyGetRank(8), MissionCliTeamPartyGetAllegiance(8),
                                MissionCliTeamPartyGetAllegiance(6)}),
              std::vector<u32>({12, 1500, 3, 1700, 0, 2, MISSION_TEAM_ALLEGIANCE_NONE}));
    // A cape only with flag 0x4, even with guild info.
    const GuildCape *cape = MissionCliTeamPartyGetCape(9);
    ASSERT_NE(cape, nullptr);
    EXPECT_EQ(cape->words[0], 0x10u);
    EXPECT_EQ(cape->words[6], 0x16u);
    EXPECT_EQ(MissionCliTeamPartyGetCape(7), nullptr);
    // Names by kind; names and tags cut to 19 and 4 characters.
    EXPECT_EQ(std::u16string(MissionCliTeamPartyGetName(5)),
              std::u16string(TextEncode(8, TEXT_PARAM_LITERAL_1, u"Account", 0)));
    EXPECT_EQ(std::u16string(MissionCliTeamPartyGetName(9)),
              std::u16string(TextEncode(2654, TEXT_PARAM_LITERAL_1, u"Guild", TEXT_PARAM_LITERAL_2, u"TAGX", 0)));
    EXPECT_EQ(std::u16string(MissionCliTeamPartyGetName(8)),
              std::u16string(TextEncode(2656, TEXT_PARAM_LITERAL_1, u"Plain", 0)));
    EXPECT_EQ(std::u16string(MissionCliTeamPartyGetName(6)), std::u16string(TextEncodeId(3)));
    EXPECT_EQ(std::u16string(Ctx()->teams.parties[5].name), longName.substr(0, 19));

    // Outside a game the queries answer as for an unknown party; the team check does not ask.
    Enter(MISSION_NONE, MISSION_MAP_OUTPOST);
    // The parties are still stored and only the map kind has changed, so these zeros come from the
    // check for being in a game and not from an emptied table.
    EXPECT_EQ(std::vector<u32>({MissionCliTeamGetPartyCount(), MissionCliTeamPartyFind(100, 0),
                                MissionCliTeamPartyGetColor(9), MissionCliTeamPartyGetRank(5),
                                MissionCliTeamPartyGetAllegiance(8)}),
              std::vector<u32>({0, 0, 0, 0, MISSION_TEAM_ALLEGIANCE_NONE}));
    EXPECT_EQ(MissionCliTeamPartyGetCape(9), nullptr);
    EXPECT_TRUE(MissionCliValidateTeam(100));
}

// Party 5 is of the account kind and party 7 of the guild kind, so each detail record is tried
// once on a missing party and once on the wrong kind. The refused second add for party 5 must
// leave it in team 100 and must not create team 300.
TEST_F(MissionWorldTest, TeamRecordsForMissingPartiesOrTheWrongKindAreDropped) {
    Run({TeamParty(5, 100, TEAM_PARTY_FLAG_ACCOUNT, 2), TeamParty(7, 200, TEAM_PARTY_FLAG_GUILD, 3)});
    struct Case {
        Rec rec;
        const char *line;
    };
    const Case cases[] = {
        {TeamParty(5, 300, 0, 1), "0x1ac dropped: party already in the team table"},
        {Rec(0x1ab).U(1, 6), "0x1ab dropped: party not in the team table"},
        {Rec(0x1ab).U(1, 7), "0x1ab dropped: party of another kind"},
        {GuildInfo(6), "0x1ad dropped: party not in the team table"},
        {GuildInfo(5), "0x1ad dropped: party of another kind"},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(Has(Run({c.rec}), c.line)) << c.line;
    EXPECT_EQ(Ctx()->teams.parties.size(), 2u);
    EXPECT_EQ(Ctx()->teams.parties[5].teamKey, 100u);
    EXPECT_FALSE(Ctx()->teams.parties[5].guildInfo);
    EXPECT_FALSE(Ctx()->teams.parties[7].accountInfo);
    EXPECT_FALSE(MissionCliValidateTeam(300));
}

TEST_F(MissionWorldTest, TeamEventLabelsByEventTeamAndObserving) {
    constexpr u32 G = 0xff00ff00, R = 0xffff0000, W = 0xffffffff;
    u32 team5;  // the team colour 5's bright form
    ConstColorGetArgb2(&team5, 5);
    // Not a colour the client would post, so it can stand in the table for "work it out"; the loop
    // replaces it before comparing.
    const u32 C = 1;  // marks the computed colour: own green, other red, observing the team's
    // One row for each event. The first four columns are the text for the player's own team and
    // another team while playing, then for the same two while observing. 0 in a text column means
    // that nothing is shown, whatever the colour columns say.
    struct Row {
        u32 own, other, observeOwn, observeOther;  // text ids, 0 none
        bool otherNames, observeNames;             // the text names the team's colour
        u32 ownColour, otherColour, observeOwnColour, observeOtherColour;
    };
    // Transcribed by event, 0 to 17.
    const Row rows[] = {
        {2628, 0, 0, 0, false, false, R, R, R, R},
        {2629, 0, 0, 0, false, false, R, R, R, R},
        {2630, 2631, 2632, 2632, false, true, C, C, C, C},
        {37712, 54519, 54520, 54520, false, true, C, C, C, C},
        {2636, 2638, 2636, 2638, true, true, C, C, C, C},
        {2633, 2634, 2635, 2635, false, true, C, C, C, C},
        {2639, 0, 2640, 2640, false, true, R, C, R, C},
        {2641, 2641, 2641, 2641, false, false, W, W, W, W},
        {2642, 2642, 2642, 2642, false, false, W, W, W, W},
        {2643, 2644, 2645, 2645, false, true, C, C, C, C},
        {28139, 28139, 28139, 28139, false, false, C, C, C, C},
        {54746, 54745, 54747, 54747, false, true, R, G, R, W},
        {58608, 58608, 58608, 58608, false, false, R, G, R, W},
        {0, 0, 0, 0, false, false, 0, 0, 0, 0},
        {2646, 2646, 2646, 2646, false, false, W, W, W, W},
        {2647, 2647, 2647, 2647, false, false, W, W, W, W},
        {2648, 0, 2649, 2649, false, true, C, C, C, C},
        {2650, 0, 2651, 2651, false, true, C, C, C, C},
    };
    Enter(MissionOfType(1), MISSION_MAP_GAME);
    Ctx()->targetValue = 0;
    // Both teams have colour 5, so the observed colour is the same for either. g_own.id = 5 makes
    // team 100 the player's own and team 200 the other one. 0x186 sets the target value 42 that
    // the second line quotes.
    Run({TeamParty(5, 100, 0, 5), TeamParty(6, 200, 0, 5), Rec(0x186).U(1, 42)});
    g_own.id = 5;
    // Runs two events past the table. Those get an empty row and so must show nothing, the same as
    // event 13, which has no text within the range.
    for (u32 event = 0; event < std::size(rows) + 2; ++event) {
        for (bool observing : {false, true}) {
            for (bool own : {true, false}) {
                SCOPED_TRACE(testing::Message() << "event " << event << (own ? " own" : " other")
                                                << (observing ? " observing" : " playing"));
                Ctx()->playerFlags = observing ? (u32)PLAYER_FLAG_OBSERVER : 0u;
                Run({Rec(0x18f).U(1, event).U(2, own ? 100 : 200)});
                std::vector<Shown> shown = Shows();
                const Row row = event < std::size(rows) ? rows[event] : Row{};
                const u32 textId = observing ? (own ? row.observeOwn : row.observeOther) : own ? row.own : row.other;
                if (!textId) {
                    EXPECT_TRUE(shown.empty());
                    continue;
                }
                ASSERT_EQ(shown.size(), 1u);
                // While playing, only another team is named by its colour. While observing, both
                // are, with one exception: event 4 uses the text without a colour name for the
                // player's own team.
                const bool names = observing ? row.observeNames && !(event == 4 && own) : row.otherNames && !own;
                const std::u16string expected =
                    names ? TextEncode(textId, TEXT_PARAM_ID_1, ConstColorGetTextId(5), 0) : TextEncodeId(textId);
                EXPECT_EQ(LeadId(shown[0].text), textId);
                EXPECT_EQ(shown[0].text, expected);
                u32 colour = observing ? (own ? row.observeOwnColour : row.observeOtherColour)
                                       : own ? row.ownColour : row.otherColour;
                // Resolves the marker: the team's bright colour for an observer, otherwise green
                // for the own team and red for any other. Rows with a fixed colour skip this step.
                if (colour == C)
                    colour = observing ? team5 : own ? G : R;
                EXPECT_EQ(shown[0].words, std::vector<u32>({0, colour}));
                std::u16string second = u"(none)";
                if (event == 14)
                    second = TextEncodeId(2653);
                else if ((event == 16 || event == 17) && own)
                    second = TextEncode(2652, TEXT_PARAM_NUM_1, 42, 0);
                EXPECT_EQ(shown[0].text2, second);
            }
        }
    }
}

// Covers the inputs the table of events leaves out: a team nobody is in, team 0, a player without
// a party, a team with colour 0, and missions whose type has no target line.
TEST_F(MissionWorldTest, TeamLabelsOfUnknownTeamsTeamsWithoutColourAndMissionsWithoutTarget) {
    Run({TeamParty(5, 100, 0, 0), Rec(0x186).U(1, 42)});
    g_own.id = 5;
    // A team without parties shows nothing; team 0 is no team, so it is never the own one.
    Run({Rec(0x18f).U(1, 2).U(2, 300)});
    EXPECT_TRUE(Shows().empty());
    // Team 0 has no parties either, yet a label appears, so it is not handled like the unknown
    // team 300. Text 2631 is the one event 2 uses for another team.
    Run({Rec(0x18f).U(1, 2).U(2, 0)});
    std::vector<Shown> shown = Shows();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(LeadId(shown[0].text), 2631u);
    // Without an own party, a party 0 in the table does not make its team the player's.
    g_own.id = 0;
    // Event 0 has a text for the own team only, so silence proves that team 400 counts as another
    // one. Comparing the own party id 0 with party 0 directly would have shown text 2628.
    Run({TeamParty(0, 400, 0, 1), Rec(0x18f).U(1, 0).U(2, 400)});
    EXPECT_TRUE(Shows().empty());
    g_own.id = 5;
    // Observing a team without a colour: green, and the colour's name is string 3.
    Ctx()->playerFlags = PLAYER_FLAG_OBSERVER;
    Run({Rec(0x18f).U(1, 2).U(2, 100)});
    shown = Shows();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, std::u16string(TextEncode(2632, TEXT_PARAM_ID_1, 3, 0)));
    EXPECT_EQ(shown[0].words[1], 0xff00ff00u);
    // Missions of type code 0, 3 and 16 have no target line.
    Ctx()->playerFlags = 0;
    for (u32 type : {0u, 3u, 16u}) {
        Enter(MissionOfType(type), MISSION_MAP_GAME);
        // Event 16 on the own team normally has the target line, and 42 is still set as the target
        // value, so its absence can only come from the type of the mission.
        Run({Rec(0x18f).U(1, 16).U(2, 100)});
        shown = Shows();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text2, u"(none)") << type;
    }
}

// ---- game types
// Every type code below 32 in every mode against the game-type rows as written down for travel,
// transcribed in Tools/MissionGameTypes.py.
TEST(MissionGameTypeTest, EveryTypeCodeAndModeMatchesTheTranscribedRows) {
    // Each line of the data file holds three numbers: type code, mode and expected game type. A
    // missing file ends the test here with its path in the message.
    std::ifstream in(TestDataPath("Mission/game-types.txt"));
    ASSERT_TRUE(in) << TestDataPath("Mission/game-types.txt");
    unsigned rows = 0;
    for (u32 type, mode, gameType; in >> type >> mode >> gameType; ++rows)
        EXPECT_EQ(MissionGameTypeOf(type, mode), gameType) << "type " << type << " mode " << mode;
    // Reading stops at the end of the file or at the first thing that is not a number, so 96 rows,
    // 32 types in three modes, prove that nothing was cut off. The three checks below do not
    // depend on the file.
    EXPECT_EQ(rows, 32u * 3u);
    EXPECT_EQ(MissionGameTypeOf(13, 0), 0u);
    EXPECT_EQ(MissionGameTypeOf(2, 1), 1u);
    EXPECT_EQ(MissionGameTypeOf(2, 0), MISSION_GAME_TYPES);
}

// Match 1 is queued but never committed, so the queue itself is checked; a match that survived the
// reset would join the first round committed on the next connection.
TEST_F(MissionWorldTest, AResetEmptiesFeatsTournamentsAndTeams) {
    Run({FeatEntry(1, 1, 0, u"x"), Tourn(1), TeamAdd(1, 1, 4), Match(1), TeamParty(5, 100, 0, 1)});
    MissionCliResetContext(Ctx());
    EXPECT_EQ(MissionCliFeatGet(1, 1, 0), nullptr);
    EXPECT_EQ(MissionCliTournamentGetCount(), 0u);
    EXPECT_TRUE(Ctx()->tournaments.teams.empty());
    EXPECT_TRUE(Ctx()->tournaments.matchQueue.empty());
    EXPECT_FALSE(MissionCliValidateTeam(100));
}

}  // namespace MissionMsgTestNs
