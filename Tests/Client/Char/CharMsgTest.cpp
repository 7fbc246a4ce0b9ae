// The character module's message tables, their place on the game channel, and the record reader
// and writer.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "Client/Char/CharMsg.h"
#include "Client/Main/ProgramModules.h"
#include "Client/Net/Cli/VcGame.h"
#include "Engine/Agent/Agent.h"
#include "Net/Msg/MsgChannel.h"

namespace CharMsgTestNs {

// The client messages with their record bytes, in the order the send table must hold them.
struct SendRow {
    u32 id;
    unsigned bytes;
};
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
    ASSERT_EQ(count, std::size(s_sendRows));
    for (unsigned i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table[i].cmds[0], s_sendRows[i].id);
        EXPECT_EQ(MsgFormatValidate(table[i].cmds, table[i].count, MSG_FIELD_LIMIT_SMALL), s_sendRows[i].bytes);
    }
}

TEST(CharMsgTable, ReceiveIdsAreTheServerRangeLessThreeGaps) {
    unsigned count;
    const MsgRecvEntry *table = CharMsgGetRecvTable(&count);
    std::set<u32> ids;
    for (unsigned i = 0; i < count; ++i) {
        ids.insert(table[i].cmds[0]);
        MsgFormatValidate(table[i].cmds, table[i].count, MSG_FIELD_LIMIT_SMALL);
    }
    std::set<u32> want;
    for (u32 id = 0x30; id <= 0xfc; ++id)
        if (id != 0x4e && id != 0x54 && id != 0x7e)
            want.insert(id);
    EXPECT_EQ(count, 202u);
    EXPECT_EQ(ids, want);
}

// Every game module the program lists registers on one channel: a shared id would be fatal at
// registration, and each id answers with its own module's entry.
TEST(CharMsgTable, GameModulesShareChannelZeroWithoutOverlap) {
    MsgChannelListDestroy();
    ProgramRegisterModules();
    VcGameRegister();
    MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
    ASSERT_NE(channel, nullptr);
    unsigned count;
    const MsgRecvEntry *recv = CharMsgGetRecvTable(&count);
    for (unsigned i = 0; i < count; ++i)
        EXPECT_EQ(MsgChannelGetRecvMsg(channel, recv[i].cmds[0])->cmds, recv[i].cmds);
    const MsgSendEntry *send = CharMsgGetSendTable(&count);
    for (unsigned i = 0; i < count; ++i)
        EXPECT_EQ(MsgChannelGetSendMsg(channel, send[i].cmds[0])->cmds, send[i].cmds);
    for (u32 id : {0x4eu, 0x54u, 0x7eu})
        EXPECT_EQ(MsgChannelGetRecvMsg(channel, id), nullptr) << id;
    // The agent module's rows are there beside them.
    ASSERT_NE(MsgChannelGetRecvMsg(channel, 0x20), nullptr);
    EXPECT_EQ(CharMsgFindRecv(0x20), nullptr);
    MsgChannelListDestroy();
}

// The writer places fields by the format: 0x4c has four arrays, two of bytes, so every later
// field's place depends on the maxima before it.
TEST(CharMsgRecord, WriterPlacesArraysOfBothElementSizes) {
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
    std::vector<u8> expect(192);
    auto put = [&](unsigned at, u32 v) { std::memcpy(&expect[at], &v, 4); };
    put(0, 0x4c);
    put(4, 2);
    put(8, 0x77);
    put(12, 2);
    put(16, 11);
    put(20, 12);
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
    EXPECT_FALSE(w.SetString(3, u"abcdef"));
    EXPECT_TRUE(w.SetString(2, u"Guild"));
    const u8 *r = (const u8 *)w.Record();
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
    record[3 + 5 + 0] = 17;   // second group's hero
    record[3 + 5 + 4] = 1;    // its flag
    CharMsgReader r(record.data(), e77->cmds, e77->count);
    EXPECT_EQ(r.U32(1), 5u);
    EXPECT_EQ(r.U32(3, 1), 17u);
    EXPECT_EQ(r.U32(7, 1), 1u);
    CharMsgFieldPlace place;
    EXPECT_FALSE(CharMsgFieldLocate(e77->cmds, e77->count, 3, 32, &place));

    const MsgRecvEntry *e90 = CharMsgFindRecv(0x90);
    std::vector<u32> knots(4 + 16);
    knots[0] = 0x90;
    knots[3] = 40;  // count above the maximum of 16
    knots[4] = 0xfffe0003;
    char16_t name[4];
    CharMsgReader k(knots.data(), e90->cmds, e90->count);
    EXPECT_EQ(k.Count(3), 16u);
    EXPECT_EQ(k.Element(3, 0), 0xfffe0003u);

    const MsgRecvEntry *e31 = CharMsgFindRecv(0x31);
    std::vector<u32> named(1 + 16, 0x00410041);  // 32 units of 'A', no terminator
    named[0] = 0x31;
    CharMsgReader n(named.data(), e31->cmds, e31->count);
    n.String(1, name, 4);
    EXPECT_EQ(std::u16string(name), u"AAA");
}

}  // namespace CharMsgTestNs
