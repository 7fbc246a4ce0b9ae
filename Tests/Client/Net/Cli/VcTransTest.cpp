// Server transactions: ids, cancel masks, the pump's order and the connection's errors.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcConn.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Net/Msg/MsgChannel.h"
#include "Tests/PropFixture.h"

namespace VcTransTestNs {

namespace {

std::vector<std::pair<u32, u32>> s_completed;  // kind, error
// Only the ids are kept, in posting order; the payloads are ignored.
std::vector<u32> s_posted;

BOOL Post(u32 msgId, const void *, u32) {
    s_posted.push_back(msgId);
    return TRUE;
}

// Stays new until released, so the pump keeps it in the list.
class Held : public VcTransaction {
public:
    // Takes the flag's address and not its value, so a test can release a transaction that is
    // already queued.
    Held(u32 kind, u32 protocol, BOOL *go) : VcTransaction(kind, protocol), m_go(go) {}
    BOOL Start() override { return *m_go; }
    // The order of the entries is the order in which transactions finished.
    void Complete() override { s_completed.push_back({m_kind, m_error}); }
    BOOL *m_go;
};

class VcTransTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        VcAuthResetForTest();
        VcSetPostProcForTest(Post);
        s_completed.clear();
        s_posted.clear();
    }
    void TearDown() override {
        // The flags local to a test body are gone by now, so leftovers must be destroyed here and
        // not pumped again.
        VcTransDestroyAll();
        VcSetPostProcForTest(nullptr);
        // The id counter outlives a test, and one test moves it to its maximum.
        VcTransSetNextIdForTest(1);
        PropContextTest::TearDown();
    }
    BOOL m_hold = FALSE;
};

TEST_F(VcTransTest, IdsCountFromOneAndSkipZeroOnWrap) {
    // The next id is the largest one. Adding 1 would give 0, which is skipped, so the second
    // transaction gets 1.
    VcTransSetNextIdForTest(0xFFFFFFFF);
    Held a(VC_KIND_AUTH | 2, MSG_CHANNEL_AUTH, &m_hold);
    Held b(VC_KIND_AUTH | 3, MSG_CHANNEL_AUTH, &m_hold);
    EXPECT_EQ(a.m_transId, 0xFFFFFFFFu);
    EXPECT_EQ(b.m_transId, 1u);
}

TEST_F(VcTransTest, CancelMasksPickTheirKinds) {
    struct Case {
        u32 mask;
        std::vector<u32> cancelled;
    } cases[] = {
        {VC_CANCEL_GAME, {0xC000000e, 0xC0000010}},
        {VC_CANCEL_ALL, {0x80000002, 0x80000016, 0xC000000e, 0xC0000010}},
        {0x16, {0x80000016}},
    };
    // A small mask is compared as a whole number and not bit by bit: 0x16 shares bits with 0x02,
    // 0x0e and 0x10, yet only 0x80000016 is cancelled.
    for (const Case &c : cases) {
        // Bit 30 of the kind goes with the channel: 0xC000000e has it and uses the game channel,
        // 0x80000002 does not and uses the auth channel.
        for (u32 kind : {0x80000002u, 0x80000016u, 0xC000000eu, 0xC0000010u})
            new Held(kind, kind & 0x40000000 ? MSG_CHANNEL_GAME : MSG_CHANNEL_AUTH, &m_hold);
        VcTransCancel(c.mask);
        std::vector<u32> kinds;
        // Cancelling only sets the error; the transaction stays in the list. The expected order is
        // that of creation, so new ones are added at the end.
        for (VcTransaction *t = VcTransFirst(); t; t = t->m_next)
            if (t->m_error == VC_ERROR_CANCELLED)
                kinds.push_back(t->m_kind);
        EXPECT_EQ(kinds, c.cancelled) << std::hex << c.mask;
        VcTransDestroyAll();
    }
}

TEST_F(VcTransTest, OnlyTheOldestRunsAndTheNextStartsWhenItFinishes) {
    // The second could start at once, so the empty result after the first pump shows that it waits
    // for the one before it.
    BOOL goFirst = FALSE, goSecond = TRUE;
    Held *first = new Held(VC_KIND_AUTH | 2, MSG_CHANNEL_AUTH, &goFirst);
    new Held(VC_KIND_AUTH | 3, MSG_CHANNEL_AUTH, &goSecond);
    VcTransPump();
    EXPECT_EQ(VcTransGetCount(), 2u);
    EXPECT_TRUE(s_completed.empty());
    first->m_error = 99;  // as a server result would end it
    // One call ends the first with 99 and goes on to the second, with no further pump needed.
    VcTransPump();
    // Without any server address both end: the second with 26 after the first.
    ASSERT_EQ(s_completed.size(), 2u);
    EXPECT_EQ(s_completed[0], std::make_pair(VC_KIND_AUTH | 2, 99u));
    EXPECT_EQ(s_completed[1], std::make_pair(VC_KIND_AUTH | 3, (u32)VC_ERROR_NO_ADDRESS));
    EXPECT_EQ(VcTransGetCount(), 0u);
}

TEST_F(VcTransTest, RepliesFindOnlyAwaitingTransactionsOfTheirId) {
    BOOL go = FALSE;
    Held t(VC_KIND_AUTH | 5, MSG_CHANNEL_AUTH, &go);
    EXPECT_FALSE(VcTransComplete(t.m_transId, 0));  // new, not awaiting
    t.m_state = VC_STATE_AWAITING;
    // The search takes the kind's low number without VC_KIND_AUTH: 5 finds this one, while 6 does
    // not, although the id matches.
    EXPECT_EQ(VcTransFind(t.m_transId, 6), nullptr);
    EXPECT_EQ(VcTransFind(t.m_transId, 5), &t);
    EXPECT_FALSE(VcTransComplete(t.m_transId + 1, 0));
    // FALSE does not mean that the reply was dropped: the checks below show that state and error
    // were both set.
    EXPECT_FALSE(VcTransComplete(t.m_transId, 42));
    EXPECT_EQ(t.m_state, (u32)VC_STATE_REPLIED);
    EXPECT_EQ(t.m_error, 42u);
}

TEST_F(VcTransTest, LoginStateFollowsKindsWithBit28AndError14) {
    BOOL go = FALSE;
    // The first posts because of its kind, although its error is 3. The second has a plain kind
    // and posts because of its error. The third has neither, so exactly two messages are expected.
    Held *a = new Held(VC_KIND_AUTH | VC_KIND_LOGIN_STATE | 2, MSG_CHANNEL_AUTH, &go);
    a->m_error = 3;
    Held *b = new Held(VC_KIND_AUTH | 4, MSG_CHANNEL_AUTH, &go);
    b->m_error = VC_ERROR_LOGIN_STATE;
    Held *c = new Held(VC_KIND_AUTH | 5, MSG_CHANNEL_AUTH, &go);
    c->m_error = 3;
    VcTransPump();
    EXPECT_EQ(s_posted, (std::vector<u32>{VC_MSG_LOGIN_STATE, VC_MSG_LOGIN_STATE}));
}

}  // namespace

}  // namespace VcTransTestNs
