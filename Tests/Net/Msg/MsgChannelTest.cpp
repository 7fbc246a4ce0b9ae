/*
 * Checks the tables that describe messages and the channels built from them. A format is a list of
 * MsgField values that starts with the message id; MsgFormatValidate turns it into a record size
 * or ends the process, and registering a channel applies the same checks. Channels live in one
 * list for the whole process, so the tests that register them empty it first with
 * MsgChannelListDestroy. The last test measures the transfer rate on a clock it sets by hand.
 */
#include <gtest/gtest.h>

#include "Base/Os/Exe.h"
#include "Base/Rtl/Time.h"
#include "Net/Msg/MsgChannel.h"
#include "Tests/Net/Msg/MsgTestChannel.h"
#include "Tests/PropFixture.h"

#define F(type, index, count) MsgFieldMake(type, index, count)

// Receive entries must have a dispatch function. This one takes any record and reports success.
static int Accept(const void *, void *) {
    return 1;
}

// bytes is the size of the unpacked record, including the 4 bytes of its id.
struct ValidCase {
    std::vector<MsgField> format;
    unsigned bytes;
};

TEST(MsgChannelTest, RecordSizes) {
    // A one-byte integer still fills 4 bytes of the record but a blob is not padded, so the third
    // row is 4 + 4 + 3 = 11. The array row is 4 for the id, 4 for the count and 10 elements of 4,
    // which makes 48.
    const ValidCase cases[] = {
        {{5}, 4},
        {{5, F(MSG_FIELD_DWORD, 0, 0), F(MSG_FIELD_FLOAT3, 0, 0)}, 20},
        {{5, F(MSG_FIELD_INT, 0, 1), F(MSG_FIELD_BLOB, 0, 3)}, 11},
        {{5, F(MSG_FIELD_STRING, 1, 8)}, 20},
        {{5, F(MSG_FIELD_ARRAY_COUNT, 2, 10), F(MSG_FIELD_ARRAY, 0, 0)}, 48},
        // The group is reserved once beyond its maximum.
        {{5, F(MSG_FIELD_STRUCT_COUNT, 0, 3), F(MSG_FIELD_DWORD, 0, 0)}, 8 + 4 * 4},
        {{5, F(MSG_FIELD_BLOB, 0, 512)}, 516},
    };
    // 512 is the limit for a single field, and the last row meets it exactly.
    for (const ValidCase &c : cases)
        EXPECT_EQ(MsgFormatValidate(c.format.data(), (unsigned)c.format.size(), 512), c.bytes);
}

// text is a regular expression for the condition that must fail, so brackets and parentheses in it
// are escaped.
struct RefusedCase {
    std::vector<MsgField> format;
    const char *text;
};

TEST(MsgChannelDeathTest, BadFormatsAreRefused) {
    // An array count must be followed directly by its array, and a format may have one group,
    // which must not be empty. In the row of 100 blobs of 100 bytes each field is within the
    // limit, but the repetitions together exceed MSG_MAX_BUFFER_SIZE.
    const RefusedCase cases[] = {
        {{5, F(MSG_FIELD_STRING, 1, 7)}, "strChars & \\(sizeof\\(dword\\)"},
        {{5, F(MSG_FIELD_STRING, 0, 8)}, "MSG_FIELD_INDEX_GET\\(cmds\\[i\\]\\) == sizeof\\(wchar\\)"},
        {{5, F(MSG_FIELD_STRING, 1, 0)}, "strChars && "},
        {{5, F(MSG_FIELD_ARRAY_COUNT, 0, 4)}, "!lastFieldMaxVarBytes"},
        {{5, F(MSG_FIELD_ARRAY_COUNT, 0, 4), F(MSG_FIELD_DWORD, 0, 0), F(MSG_FIELD_ARRAY, 0, 0)},
         "!lastFieldMaxVarBytes"},
        {{5, F(MSG_FIELD_ARRAY, 0, 0)}, "lastFieldMaxVarBytes && "},
        {{5, F(MSG_FIELD_ARRAY_COUNT, 0, 513), F(MSG_FIELD_ARRAY, 0, 0)}, "currFieldMaxVarBytes && "},
        {{5, F(MSG_FIELD_STRUCT_COUNT, 0, 2), F(MSG_FIELD_DWORD, 0, 0),
          F(MSG_FIELD_STRUCT_COUNT, 0, 2), F(MSG_FIELD_DWORD, 0, 0)},
         "!structCmdStartBytes"},
        {{5, F(MSG_FIELD_STRUCT_COUNT, 0, 129), F(MSG_FIELD_DWORD, 0, 0)}, "structMaxCount && "},
        {{5, F(MSG_FIELD_STRUCT_COUNT, 0, 2)}, "structItemBytes"},
        {{5, F(MSG_FIELD_INT, 0, 5)}, "cmdBytes <= sizeof\\(dword\\)"},
        {{5, F(MSG_FIELD_INT, 0, 0)}, "cmdBytes && "},
        {{5, F(MSG_FIELD_BLOB, 0, 600)}, "cmdBytes && "},
        {{5, F(MSG_FIELD_STRUCT_COUNT, 0, 100), F(MSG_FIELD_BLOB, 0, 100)}, "bytes <= MSG_MAX_BUFFER_SIZE"},
        {{5, F(13, 0, 0)}, "No valid case for switch variable 'cmds\\[i\\]'"},
    };
    for (const RefusedCase &c : cases)
        EXPECT_EXIT(MsgFormatValidate(c.format.data(), (unsigned)c.format.size(), 512),
                    testing::ExitedWithCode(1), c.text);
    EXPECT_EXIT(MsgFormatValidate(nullptr, 1, 512), testing::ExitedWithCode(1), "cmds");
}

// The client's send limit is 512 bytes a field, its receive limit 4,096.
TEST(MsgChannelDeathTest, SendAndReceiveLimitsDiffer) {
    // 600 lies between the two limits, so the same format is fatal in a send table and accepted in
    // a receive table.
    static const MsgField blob600[] = {1, F(MSG_FIELD_BLOB, 0, 600)};
    static const MsgSendEntry send[] = {{blob600, 2}};
    static const MsgRecvEntry recv[] = {{blob600, 2, Accept}};
    MsgChannelListDestroy();
    // The failed registrations happen in child processes and leave this process's list empty, so
    // MSG_CHANNEL_AUTH can still be registered below.
    for (u32 channel : {MSG_CHANNEL_GAME, MSG_CHANNEL_AUTH})
        EXPECT_EXIT(MsgChannelRegister(channel, nullptr, send, 1, nullptr, 0),
                    testing::ExitedWithCode(1), "cmdBytes && ");
    MsgChannelRegister(MSG_CHANNEL_AUTH, nullptr, nullptr, 0, recv, 1);
    u32 maxRecv;
    MsgChannel *channel = MsgChannelAcquire(MSG_CHANNEL_AUTH, nullptr, &maxRecv);
    ASSERT_TRUE(channel);
    // 4 bytes of id and the 600 of the blob.
    EXPECT_EQ(maxRecv, 604u);
    EXPECT_TRUE(MsgChannelGetRecvMsg(channel, 1));
    // A receive id outside the table gives null, since it comes from the peer; a send id outside
    // the table is fatal, as the next test shows.
    EXPECT_FALSE(MsgChannelGetRecvMsg(channel, 0));
    EXPECT_FALSE(MsgChannelGetRecvMsg(channel, 2));
    // Registering after a connection holds the channel is fatal.
    EXPECT_EXIT(MsgChannelRegister(MSG_CHANNEL_AUTH, nullptr, send, 1, nullptr, 0),
                testing::ExitedWithCode(1), "channel->GetRefCount\\(\\) == 1");
    // Unregistering takes the channel off the list and drops the list's reference, so the one
    // taken by MsgChannelAcquire is the last.
    MsgChannelUnregister(MSG_CHANNEL_AUTH, nullptr);
    EXPECT_FALSE(MsgChannelFind(MSG_CHANNEL_AUTH, nullptr));
    EXPECT_EQ(channel->GetRefCount(), 1);  // the holder keeps it alive
    // This gives up the last reference; channel must not be used afterwards.
    MsgChannelRelease(channel);
}

TEST(MsgChannelDeathTest, TableErrorsAreFatal) {
    static const MsgField one[] = {1, F(MSG_FIELD_DWORD, 0, 0)};
    static const MsgRecvEntry noDispatch[] = {{one, 2, nullptr}};
    // Both entries carry id 1. Registering the two together is fatal, while the call further down
    // passes a count of 1 and uses only the first.
    static const MsgRecvEntry twice[] = {{one, 2, Accept}, {one, 2, Accept}};
    static const MsgSendEntry noCount[] = {{one, 0}};
    MsgChannelListDestroy();
    EXPECT_EXIT(MsgChannelRegister(9, nullptr, nullptr, 0, noDispatch, 1),
                testing::ExitedWithCode(1), "src->dispatch");
    EXPECT_EXIT(MsgChannelRegister(9, nullptr, nullptr, 0, twice, 2), testing::ExitedWithCode(1),
                "!dst->count");
    EXPECT_EXIT(MsgChannelRegister(9, nullptr, noCount, 1, nullptr, 0),
                testing::ExitedWithCode(1), "msgs\\[i\\].count");
    MsgChannelRegister(9, nullptr, nullptr, 0, twice, 1);
    MsgChannel *channel = MsgChannelFind(9, nullptr);
    ASSERT_TRUE(channel);
    // The channel was registered with no send messages, so even id 0 is out of range.
    EXPECT_EXIT(MsgChannelGetSendMsg(channel, 0), testing::ExitedWithCode(1),
                "messageId < channel->m_sendMsgs.Count\\(\\)");
    MsgChannelListDestroy();
}

// The peer's channel 7 agrees with the tables the client registers.
TEST(MsgChannelTest, TestChannelRegisters) {
    MsgChannelListDestroy();
    MsgTest::RegisterChannel();
    u32 maxRecv;
    MsgChannel *channel = MsgChannelAcquire(MSG_TEST_CHANNEL, nullptr, &maxRecv);
    ASSERT_TRUE(channel);
    // The id, the array count and the largest array of 4,096 bytes.
    EXPECT_EQ(maxRecv, 4u + 4 + 4096);
    EXPECT_EQ(channel->m_sendMsgs.Count(), 15u);
    EXPECT_EQ(channel->m_recvMsgs.Count(), 14u);
    MsgChannelRelease(channel);
    MsgChannelListDestroy();
}

// Time in milliseconds as FakeClock reports it; it moves only when the test assigns it.
static u32 s_nowMs;
static u32 FakeClock() {
    return s_nowMs;
}

TEST_F(PropContextTest, MsgPerfRateIsBytesPerSecondAndFallsToZero) {
    // The fake source goes in before the offset and the meter are reset, so neither starts from
    // the real clock.
    ExeTimeSetSourceForTest(FakeClock);
    ExeTimeResetOffsetForTest();
    s_nowMs = 0x10000;
    MsgPerfResetForTest();
    // Feed 2 MB a second for two seconds: more than 32-bit arithmetic of rate x 1000 holds.
    for (unsigned ms = 0; ms <= 2048; ms += 512) {
        s_nowMs = 0x10000 + ms;
        MsgPerfAdd(MSG_PERF_SEND, 2 << 20);
    }
    // Five amounts go in, at 0, 512, 1,024, 1,536 and 2,048 ms, and four count towards the rate.
    // 8,388,608 bytes times 1,000 passes the 32-bit range, hence the ull in the expected value,
    // which comes to 4,096,000.
    unsigned rate = MsgPerfGetRate(MSG_PERF_SEND);
    // Four buckets of 2 MB over 2,048 ms.
    EXPECT_EQ(rate, 8ull * 1048576 * 1000 / 2048);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_RECV), 0u);
    // Five seconds without traffic must bring the rate down to zero although nothing more is
    // added.
    s_nowMs = 0x10000 + 2048 + 5000;
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_SEND), 0u);
    // The real clock has to come back, or later tests in this process would run on a time that
    // stands still.
    ExeTimeSetSourceForTest(nullptr);
    ExeTimeResetOffsetForTest();
}
