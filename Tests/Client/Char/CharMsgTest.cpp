// The character module's message tables, their place on the game channel, and the record reader
// and writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <set>
#include <vector>

#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharLimits.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharMsgInt.h"
#include "Client/Char/CharMsgSend.h"
#include "Client/World/World.h"
#include "Client/Main/ProgramModules.h"
#include "Client/Net/Cli/VcGame.h"
#include "Engine/Agent/Agent.h"
#include "Net/Msg/MsgChannel.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace CharMsgTestNs {

// The client messages with their record bytes, in the order the send table must hold them.
struct SendRow {
    u32 id;
    unsigned bytes;
};
// The order is that of the table's rows and not of the ids: 0xbf stands between 0x60 and 0x61, and
// 0x2c has no row.
const SendRow s_sendRows[] = {
    {0x0d, 16},  {0x0e, 16}, {0x0f, 144}, {0x10, 8},  {0x11, 8},  {0x12, 4},   {0x13, 12},
    {0x14, 12},  {0x15, 12}, {0x16, 8},   {0x17, 8},  {0x18, 12}, {0x19, 20},  {0x1a, 16},
    {0x1b, 20},  {0x1c, 16}, {0x1d, 8},   {0x1e, 8},  {0x1f, 8},  {0x20, 12},  {0x21, 12},
    {0x22, 12},  {0x23, 12}, {0x24, 16},  {0x25, 12}, {0x26, 20}, {0x27, 4},   {0x28, 8},
    {0x29, 8},   {0x2a, 76}, {0x2b, 12},  {0x2d, 4},  {0x2e, 8},  {0x2f, 8},   {0x30, 12},
    {0x31, 8},   {0x32, 8},  {0x33, 32},  {0x34, 16}, {0x35, 84}, {0x36, 28},  {0x37, 36},
    {0x38, 12},  {0x39, 28}, {0x3a, 8},   {0x3b, 8},  {0x3c, 28}, {0x3d, 16},  {0x3e, 12},
    {0x3f, 12},  {0x40, 12}, {0x41, 8},   {0x42, 8},  {0x43, 8},  {0x44, 264}, {0x45, 20},
    {0x46, 16},  {0x47, 16}, {0x48, 8},   {0x49, 152}, {0x4a, 8}, {0x4b, 156}, {0x4c, 192},
    {0x4d, 252}, {0x4e, 16}, {0x4f, 20},  {0x50, 12}, {0x51, 12}, {0x52, 8},   {0x53, 32},
    {0x54, 8},   {0x55, 12}, {0x56, 12},  {0x57, 8},  {0x58, 4},  {0x59, 4},   {0x5a, 8},
    {0x5b, 20},  {0x5c, 44}, {0x5d, 24},  {0x5e, 20}, {0x5f, 12}, {0x60, 68},  {0xbf, 72},
    {0x61, 72},  {0xc0, 12},
};

TEST(CharMsgTable, SendFormatsHaveTheirRecordSizesInRowOrder) {
    unsigned count;
    const MsgSendEntry *table = CharMsgGetSendTable(&count);
    // Fatal on a mismatch, because the loop below indexes the expected rows with the table's
    // count.
    ASSERT_EQ(count, std::size(s_sendRows));
    for (unsigned i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table[i].cmds[0], s_sendRows[i].id);
        // The first command word holds the message id. Validation returns the size in bytes of the
        // record that the format describes.
        EXPECT_EQ(MsgFormatValidate(table[i].cmds, table[i].count, MSG_FIELD_LIMIT_SMALL), s_sendRows[i].bytes);
    }
}

TEST(CharMsgTable, ReceiveIdsAreTheServerRangeLessThreeGaps) {
    unsigned count;
    const MsgRecvEntry *table = CharMsgGetRecvTable(&count);
    std::set<u32> ids;
    for (unsigned i = 0; i < count; ++i) {
        ids.insert(table[i].cmds[0]);
        // Called for its checks on the format; the receive sizes themselves are not compared here.
        MsgFormatValidate(table[i].cmds, table[i].count, MSG_FIELD_LIMIT_SMALL);
    }
    std::set<u32> want;
    for (u32 id = 0x30; id <= 0xfc; ++id)
        if (id != 0x4e && id != 0x54 && id != 0x7e)
            want.insert(id);
    // 0x30 to 0xfc is 205 ids, less three gaps is 202. The set drops repeats, so this count
    // together with the equal sets shows that no id has two rows.
    EXPECT_EQ(count, 202u);
    EXPECT_EQ(ids, want);
}

// Every game module the program lists registers on one channel: a shared id would be fatal at
// registration, and each id answers with its own module's entry.
TEST(CharMsgTable, GameModulesShareChannelZeroWithoutOverlap) {
    // Registration has to start from an empty list, whatever an earlier test registered. The same
    // call at the end leaves nothing behind for later tests.
    MsgChannelListDestroy();
    ProgramRegisterModules();
    VcGameRegister();
    MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
    ASSERT_NE(channel, nullptr);
    unsigned count;
    const MsgRecvEntry *recv = CharMsgGetRecvTable(&count);
    // The pointers are compared, not the contents, so a row from another module under the same id
    // would fail even if its format were identical.
    for (unsigned i = 0; i < count; ++i)
        EXPECT_EQ(MsgChannelGetRecvMsg(channel, recv[i].cmds[0])->cmds, recv[i].cmds);
    const MsgSendEntry *send = CharMsgGetSendTable(&count);
    for (unsigned i = 0; i < count; ++i)
        EXPECT_EQ(MsgChannelGetSendMsg(channel, send[i].cmds[0])->cmds, send[i].cmds);
    // The three ids missing from this module's range are not filled by another module either.
    for (u32 id : {0x4eu, 0x54u, 0x7eu})
        EXPECT_EQ(MsgChannelGetRecvMsg(channel, id), nullptr) << id;
    // The agent and mission modules' rows are there beside them.
    EXPECT_NE(MsgChannelGetRecvMsg(channel, 0x198), nullptr);
    ASSERT_NE(MsgChannelGetRecvMsg(channel, 0x20), nullptr);
    // 0x20 is on the channel but is no row of this module, and the module's own lookup must say
    // so.
    EXPECT_EQ(CharMsgFindRecv(0x20), nullptr);
    MsgChannelListDestroy();
}

// The writer places fields by the format: 0x4c has four arrays, two of bytes, so every later
// field's place depends on the maxima before it.
TEST(CharMsgRecord, WriterPlacesArraysOfBothElementSizes) {
    // An array takes two field numbers, its count and its elements, so after the array at 3 the
    // next field is 5. Unused elements keep their room in the record.
    CharMsgWriter w(0x4c);
    ASSERT_EQ(w.Bytes(), 192u);
    const u32 give[] = {11, 12};
    const u8 giveQty[] = {3, 4};
    const u32 recv[] = {21};
    const u8 recvQty[] = {9};
    w.Set(1, 2);
    w.Set(2, 0x77);
    w.SetArray(3, 2, give);
    w.SetBytes(5, 2, giveQty);
    w.Set(7, 0x88);
    w.SetArray(8, 1, recv);
    w.SetBytes(10, 1, recvQty);
    // Starts as zeros, so the comparison at the end also requires the writer to leave unused
    // elements at 0.
    std::vector<u8> expect(192);
    auto put = [&](unsigned at, u32 v) { std::memcpy(&expect[at], &v, 4); };
    put(0, 0x4c);
    put(4, 2);
    put(8, 0x77);
    put(12, 2);
    put(16, 11);
    put(20, 12);
    // The first array has room for 16 words from byte 16, so its end at 80 holds the next count.
    // The 16 bytes from 84 then end at 100, where field 7 goes. The second half repeats this from
    // 104 and ends at 192.
    put(80, 2);
    expect[84] = 3;
    expect[85] = 4;
    put(100, 0x88);
    put(104, 1);
    put(108, 21);
    put(172, 1);
    expect[176] = 9;
    EXPECT_EQ(std::memcmp(w.Record(), expect.data(), 192), 0);
}

TEST(CharMsgRecord, StringsMustFitWithTheirTerminator) {
    CharMsgWriter w(0x35);  // value, name of 32 units, tag of 6
    EXPECT_TRUE(w.SetString(3, u"abcde"));
    // Six units would fill the field and leave no room for the terminator. The refusal must not
    // touch the record: the last check still finds the earlier text.
    EXPECT_FALSE(w.SetString(3, u"abcdef"));
    EXPECT_TRUE(w.SetString(2, u"Guild"));
    const u8 *r = (const u8 *)w.Record();
    // Twelve bytes are five units and the terminator. The name's 32 units take 64 bytes from
    // offset 8, which puts the tag at 72.
    EXPECT_EQ(std::memcmp(r + 8, u"Guild", 12), 0);
    EXPECT_EQ(std::memcmp(r + 72, u"abcde", 12), 0);
}

// The reader finds fields of a repeated group in each repetition, and an array's count is cut to
// its maximum.
TEST(CharMsgRecord, ReaderFindsGroupRepetitionsAndCapsCounts) {
    const MsgRecvEntry *e77 = CharMsgFindRecv(0x77);
    ASSERT_NE(e77, nullptr);
    // id, value, group count, then 32 groups of {hero, a, b, c, flag}.
    std::vector<u32> record(3 + 32 * 5);
    record[0] = 0x77;
    record[1] = 5;
    record[2] = 2;
    // Repetitions count from 0, so the second group starts five words after the first, at word 8.
    record[3 + 5 + 0] = 17;   // second group's hero
    record[3 + 5 + 4] = 1;    // its flag
    CharMsgReader r(record.data(), e77->cmds, e77->count);
    EXPECT_EQ(r.U32(1), 5u);
    // Field numbers 3 to 7 name the five members of a group, and the second argument picks the
    // repetition.
    EXPECT_EQ(r.U32(3, 1), 17u);
    EXPECT_EQ(r.U32(7, 1), 1u);
    CharMsgFieldPlace place;
    // The group has repetitions 0 to 31, so 32 is the first that must not be found.
    EXPECT_FALSE(CharMsgFieldLocate(e77->cmds, e77->count, 3, 32, &place));

    const MsgRecvEntry *e90 = CharMsgFindRecv(0x90);
    std::vector<u32> knots(4 + 16);
    // Word 3 is the array's count, and its 16 elements start at word 4.
    knots[0] = 0x90;
    knots[3] = 40;  // count above the maximum of 16
    knots[4] = 0xfffe0003;
    char16_t name[4];
    CharMsgReader k(knots.data(), e90->cmds, e90->count);
    EXPECT_EQ(k.Count(3), 16u);
    // An element comes back as the raw word, with its two 16-bit halves still packed.
    EXPECT_EQ(k.Element(3, 0), 0xfffe0003u);

    const MsgRecvEntry *e31 = CharMsgFindRecv(0x31);
    std::vector<u32> named(1 + 16, 0x00410041);  // 32 units of 'A', no terminator
    named[0] = 0x31;
    CharMsgReader n(named.data(), e31->cmds, e31->count);
    // The limit counts the terminator, so a buffer of four receives three units, and the copy ends
    // even though the field has no terminator.
    n.String(1, name, 4);
    EXPECT_EQ(std::u16string(name), u"AAA");
}

// ---- dispatch ------------------------------------------------------------------------------------
// A zeroed record of a receive format with its id.
std::vector<u32> Record(u32 id) {
    const MsgRecvEntry *entry = CharMsgFindRecv(id);
    EXPECT_NE(entry, nullptr);
    // The format gives the size in bytes and the record is held in words, hence the division.
    // Fields a test does not set stay 0.
    std::vector<u32> record(MsgFormatValidate(entry->cmds, entry->count, MSG_FIELD_LIMIT_SMALL) / 4);
    record[0] = id;
    return record;
}
// Float fields travel in the record as their bit pattern; converting the value would turn 1.5 into
// 1.
u32 Bits(float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

// Runs whole records through CharMsgDispatch and judges them by the log lines they cause, or by
// the state they leave in the context.
class CharMsgDispatchTest : public PropContextTest {
protected:
    // The lines the dispatch of one record wrote; it always keeps the connection.
    std::vector<std::string> Dispatch(const std::vector<u32> &record) {
        // Lines from earlier work are thrown away first, so the result belongs to this record
        // alone.
        m_log.Take();
        EXPECT_EQ(CharMsgDispatch(record.data(), nullptr), 1);
        return m_log.Take();
    }
    // Searches for a part of a line, so anything else the log puts on that line does not matter.
    static bool Has(const std::vector<std::string> &lines, const std::string &text) {
        for (const std::string &line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    CTestLog m_log;
};

TEST_F(CharMsgDispatchTest, ExceptionsReachTheirHandlersReshaped) {
    struct Case {
        std::vector<u32> fields;  // from slot 1 on
        const char *line;
    };
    // 0x9e and 0xa1 have no field for a source and are reported with source 0. The longer 0x9f and
    // 0xa2 carry it as their third field.
    const Case cases[] = {
        {{0x9e, 7, 5, 9}, "event 7 agent 5 source 0 value 9"},
        {{0x9f, 7, 5, 6, 9}, "event 7 agent 5 source 6 value 9"},
        {{0xa1, 3, 5, Bits(1.5f)}, "float event 3 agent 5 source 0 value 1.5"},
        {{0xa2, 3, 5, 2, Bits(-2.0f)}, "float event 3 agent 5 source 2 value -2"},
        // The knots, the merchant list kind and the list appends: CharRecvTest.
    };
    for (const Case &c : cases) {
        // The first entry is the id and picks the format; the others are copied from word 1 on,
        // which the id does not occupy.
        std::vector<u32> record = Record(c.fields[0]);
        std::copy(c.fields.begin() + 1, c.fields.end(), record.begin() + 1);
        EXPECT_TRUE(Has(Dispatch(record), c.line)) << c.line;
    }
    // The shorter hero record passes no extra words and no name.
    std::vector<u32> hero = Record(0x72);
    hero[1] = 8;
    Dispatch(hero);
    hero = Record(0x73);
    hero[1] = 9;
    // Word 9 arrives as custom and word 20 begins the name. The zeros after it end the string
    // after one unit.
    hero[9] = 4;
    hero[20] = u'N';
    Dispatch(hero);
    ASSERT_NE(CharCliHeroDataGet(8), nullptr);
    ASSERT_NE(CharCliHeroDataGet(9), nullptr);
    EXPECT_EQ(CharCliHeroDataGet(8)->custom, 0u);
    EXPECT_EQ(CharCliHeroDataGet(9)->custom, 4u);
    EXPECT_EQ(std::u16string(CharCliHeroDataGet(9)->name), u"N");
}

TEST_F(CharMsgDispatchTest, OutOfBoundsRecordsAreDroppedAndKeepTheConnection) {
    const float inf = INFINITY;
    struct Case {
        std::vector<u32> fields;
        const char *why;  // null: accepted
    };
    // The limits themselves are refused and the value just below is accepted. In 0x48 two infinite
    // coordinates together mean no marker, but one infinite with one finite is refused. Fields not
    // listed are 0, which passes.
    const Case cases[] = {
        {{0x3d, AGENT_ID_LIMIT}, "agent id out of range"},
        {{0x3d, AGENT_ID_LIMIT - 1}, nullptr},
        {{0x9f, 1, 2, AGENT_ID_LIMIT, 0}, "agent id out of range"},
        {{0x34, 1, 0xffffffff}, nullptr},  // its dword is a value, not an agent
        {{0x57, CHAR_PLAYER_ID_LIMIT}, "player id out of range"},
        {{0x55, CHAR_CLASS_INDEX_LIMIT}, "class index out of range"},
        {{0xad, 1, CHAR_CLASS_PLAYER_BASE + CHAR_CLASS_INDEX_LIMIT}, "class index out of range"},
        {{0xa9, 1, 0, CHAR_CLASS_PLAYER_BASE + 5}, nullptr},
        {{0xac, CHAR_MARKER_LIMIT}, "marker out of range"},
        {{0x8c, CHAR_MARKER_LIMIT - 1}, nullptr},
        {{0xf3, 1, CHAR_TITLE_LIMIT}, "title out of range"},
        {{0xf2, CHAR_TIER_LIMIT}, "tier out of range"},
        {{0x66, Bits(NAN), 0, 0}, "position not finite"},
        {{0x88, 0, 0, 0, Bits(inf), 0, 0}, "position not finite"},
        {{0xa1, 3, 5, Bits(inf)}, "value not finite"},
        {{0x48, 1, Bits(inf), Bits(inf)}, nullptr},  // a challenge without a marker
        {{0x48, 1, Bits(inf), 0}, "point not finite"},
    };
    for (const Case &c : cases) {
        std::vector<u32> record = Record(c.fields[0]);
        std::copy(c.fields.begin() + 1, c.fields.end(), record.begin() + 1);
        std::vector<std::string> lines = Dispatch(record);
        char expect[96];
        snprintf(expect, sizeof(expect), "Game message 0x%x dropped: %s", c.fields[0], c.why ? c.why : "");
        // With no reason given, finding "dropped" in any line is a failure, whatever the stated
        // cause.
        if (c.why)
            EXPECT_TRUE(Has(lines, expect)) << expect;
        else
            EXPECT_FALSE(Has(lines, "dropped")) << std::hex << c.fields[0];
    }
}

TEST_F(CharMsgDispatchTest, AppendsPastTheListLimitAreDropped) {
    // One place is left. Two more would exceed the limit, so that record is dropped whole; one
    // more fills the list exactly and is accepted.
    CharCliGetContext()->accumIntList[0].SetCount(CHAR_LIST_LIMIT - 1);
    std::vector<u32> record = Record(0x83);
    record[1] = 2;
    EXPECT_TRUE(Has(Dispatch(record), "Game message 0x83 dropped: list full"));
    record[1] = 1;
    EXPECT_FALSE(Has(Dispatch(record), "dropped"));
    // The other list is not full.
    record = Record(0xdf);
    record[1] = 2;
    record[2] = 16;
    EXPECT_FALSE(Has(Dispatch(record), "dropped"));
}

// ---- senders -------------------------------------------------------------------------------------
struct Sent {
    std::vector<u32> words;
    unsigned bytes;
};
void Sink(const void *record, unsigned bytes, void *param) {
    // Rounded up to whole words, so a record of 5 bytes would take two, with the unused bytes left
    // at 0.
    std::vector<u32> words((bytes + 3) / 4);
    std::memcpy(words.data(), record, bytes);
    ((std::vector<Sent> *)param)->push_back({words, bytes});
}

// The sink takes the place of a game connection, so each sender's finished record lands in m_sent.
// It must be removed in TearDown because m_sent goes away with the test object.
class CharMsgSendTest : public ::testing::Test {
protected:
    void SetUp() override { WorldSendSinkSet(Sink, &m_sent); }
    void TearDown() override { WorldSendSinkSet(nullptr, nullptr); }
    std::vector<Sent> m_sent;
};

TEST_F(CharMsgSendTest, ArraysAreCutOrPackedAsTheirMessagesSay) {
    std::vector<u32> values(20);
    for (u32 i = 0; i < 20; ++i)
        values[i] = 100 + i;
    CharMsgSendAttribSet(7, 20, values.data(), values.data());  // 20 pairs go as 16
    CharMsgSendSkillBarSetAll(7, 10, values.data());            // 10 skills go as 8
    // Zero knots with a null pointer is a valid call, and the record still has its full 76 bytes:
    // three words and room for 16 knots.
    CharMsgSendMinimapDrawKnots(5, 0, nullptr);
    const CharKnot knots[] = {{3, -2}, {-1, 4}};
    CharMsgSendMinimapDrawKnots(5, 2, knots);
    ASSERT_EQ(m_sent.size(), 4u);
    EXPECT_EQ(m_sent[0].bytes, 144u);
    EXPECT_EQ(m_sent[0].words[2], 16u);
    // Word 2 is the first count and its 16 elements fill words 3 to 18, so the last one kept is
    // 115. The second count follows at word 19, and its elements end the 36 words.
    EXPECT_EQ(m_sent[0].words[3 + 15], 115u);
    EXPECT_EQ(m_sent[0].words[19], 16u);
    EXPECT_EQ(m_sent[1].bytes, 44u);
    EXPECT_EQ(m_sent[1].words[2], 8u);
    EXPECT_EQ(m_sent[1].words[3 + 7], 107u);
    EXPECT_EQ(m_sent[2].bytes, 76u);
    EXPECT_EQ(m_sent[2].words[2], 0u);
    // A knot is packed with its first coordinate in the low half and its second in the high half:
    // 3 and -2 give 0x0003 and 0xfffe. The negative -1 in the next knot must not spill into the
    // upper half.
    EXPECT_EQ(m_sent[3].words[3], 0xfffe0003u);
    EXPECT_EQ(m_sent[3].words[4], 0x0004ffffu);
}

TEST_F(CharMsgSendTest, ThePreferenceBlockCarriesExactlyItsBytes) {
    const u8 block[5] = {1, 2, 3, 4, 5};
    CharMsgSendPrefBlock(sizeof(block), block);
    ASSERT_EQ(m_sent.size(), 1u);
    // The length is fixed: id, count and 256 bytes of room. The count says how many of them are
    // meant.
    EXPECT_EQ(m_sent[0].bytes, 264u);
    EXPECT_EQ(m_sent[0].words[1], 5u);
    const u8 *bytes = (const u8 *)&m_sent[0].words[2];
    EXPECT_EQ(std::memcmp(bytes, block, 5), 0);
    // The rest of the room must be zeros, so no leftover memory is sent along.
    for (unsigned i = 5; i < 256; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
}

// The program fills the agent views' table with the character client's sender.
TEST_F(CharMsgSendTest, TheAgentViewsTargetReportIsMessage0xc0) {
    // The agent views reach the sender through this table of procs, so the test takes the same
    // path instead of calling the sender by name.
    const AvCharCliProcs *procs = AvGetCharCliProcs();
    ASSERT_TRUE(procs && procs->sendTargets);
    procs->sendTargets(5, 9);
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0].bytes, 12u);
    EXPECT_EQ(m_sent[0].words, (std::vector<u32>{0xc0, 5, 9}));
}

// Player text that does not fit its field is refused before anything is sent.
TEST_F(CharMsgSendTest, OverLongTextSendsNothing) {
    // The name fields hold 32 units with the terminator, so 31 letters are the longest name that
    // goes out and 32 the shortest refused.
    std::u16string name31(31, u'n'), name32(32, u'n'), long122(122, u'a');
    EXPECT_FALSE(CharMsgSendGuildRegister(1, name32.c_str(), u"tag"));
    EXPECT_FALSE(CharMsgSendGuildRegister(1, u"guild", u"sixsix"));
    EXPECT_FALSE(CharMsgSendSetAccountName(1, long122.c_str()));
    EXPECT_FALSE(CharMsgSendVote(name32.c_str(), 1));
    EXPECT_TRUE(m_sent.empty());
    EXPECT_TRUE(CharMsgSendVote(name31.c_str(), 1));
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0].bytes, 72u);
    // The name takes 64 bytes after the id, words 1 to 16, so the value follows at word 17.
    EXPECT_EQ(m_sent[0].words[17], 1u);
}

TEST(CharMsgSendNoConnection, AMessageWithoutAGameConnectionIsDroppedWithADebugLine) {
    CTestLog log;
    // No sink is installed in this test, so the message goes the ordinary way and finds no
    // connection.
    CharMsgSendTitleClear();
    std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Game message 0x58 not sent: no game connection"), std::string::npos) << lines[0];
}

}  // namespace CharMsgTestNs
