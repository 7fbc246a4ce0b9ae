// The request interface's getters and argument checks, on an account state set by hand (no
// network: requests end at once with "no connection").
#include <gtest/gtest.h>

#include <vector>

#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Tests/PropFixture.h"

namespace VcRequestTestNs {

namespace {

// The payload is copied, so a test can still read its bytes after the call that posted it has
// returned.
std::vector<std::pair<u32, std::vector<u8>>> s_posts;

// Takes the place of the real post procedure. Returning TRUE reports each message as accepted.
BOOL Record(u32 msgId, const void *data, u32 bytes) {
    s_posts.push_back({msgId, std::vector<u8>((const u8 *)data, (const u8 *)data + bytes)});
    return TRUE;
}

class VcRequestTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        VcAuthResetForTest();
        VcSetPostProcForTest(Record);
        s_posts.clear();
        // The account is filled only after the reset above, and directly through the pointer, as
        // no login can fill it here.
        VcAccountState *a = VcAuthAccount();
        CharSummary c = {};
        StrCopy(c.name, u"First", 20);
        a->characters.push_back(c);
        // The same local is used again because push_back copied it. "First" keeps id[0] at 0 and
        // "Second" gets 2, so the id alone tells which entry a lookup returned.
        StrCopy(c.name, u"Second", 20);
        c.id[0] = 2;
        a->characters.push_back(c);
        // The current character is the second entry, so a lookup without a name cannot pass by
        // just returning the first one.
        StrCopy(a->characterName, u"Second", 20);
        // The two territories differ, so a getter that read the other's field would fail.
        a->territory = 4;
        a->currentTerritory = 6;
        a->paidRenames = 1;
    }
    void TearDown() override {
        VcSetPostProcForTest(nullptr);
        VcAuthResetForTest();
        PropContextTest::TearDown();
    }
};

TEST_F(VcRequestTest, Getters) {
    CharSummary c;
    // A non-zero pattern, so any byte that a call leaves unwritten shows up.
    memset(&c, 0xCC, sizeof(c));
    const CharSummary zero = {};
    struct Case {
        const char *what;
        BOOL found;
        BOOL expected;
        const char16_t *name;  // of the summary; NULL: zeroed
    };
    std::vector<Case> cases;
    BOOL found = VcGetCharacter(1, &c);
    cases.push_back({"index 1", found, TRUE, u"Second"});
    ASSERT_EQ(c.id[0], 2);
    // The buffer still holds "Second" from the call before. The comparison with zero below
    // therefore proves that a failed lookup clears its output and does not leave old data in it.
    found = VcGetCharacter(2, &c);
    cases.push_back({"index at the count", found, FALSE, nullptr});
    EXPECT_EQ(memcmp(&c, &zero, sizeof(c)), 0);
    found = VcFindCharacter(nullptr, &c);
    cases.push_back({"the current one", found, TRUE, u"Second"});
    memset(&c, 0xCC, sizeof(c));
    found = VcFindCharacter(u"Absent", &c);
    cases.push_back({"an absent name", found, FALSE, nullptr});
    EXPECT_EQ(memcmp(&c, &zero, sizeof(c)), 0);
    for (const Case &k : cases)
        EXPECT_EQ(k.found, k.expected) << k.what;

    EXPECT_EQ(VcGetAccountTerritory(), 4);
    EXPECT_EQ(VcGetCurrentTerritory(), 6);
    // This constant is not stored as a territory: the value stays 6, while the plain 2 below
    // replaces it.
    VcSetCurrentTerritory(VC_TERRITORY_CURRENT);
    EXPECT_EQ(VcGetCurrentTerritory(), 6);
    VcSetCurrentTerritory(2);
    EXPECT_EQ(VcGetCurrentTerritory(), 2);
    VcAddPaidRenameUsed();
    // SetUp left the count at 1, so one more use gives 2.
    EXPECT_EQ(VcGetPaidRenamesUsed(), 2u);
    float cpu;
    int tick;
    VcSetServerPerf(0.5f, 20);
    VcGetServerPerf(&cpu, &tick);
    EXPECT_EQ(cpu, 0.5f);
    EXPECT_EQ(tick, 20);
    // No connection and no server address.
    EXPECT_EQ(VcAuthPoll(), (int)VC_ERROR_NO_ADDRESS);
    // Any value but -1 will do; it shows that the output is written even though the call returns
    // an error.
    int value = 5;
    EXPECT_EQ(VcGetAuthWelcome(&value), (int)VC_ERROR_NO_ADDRESS);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(VcGetStoredFileState(), -1);
}

TEST_F(VcRequestTest, RequestsWithoutAConnectionEndWithItsError) {
    // With an address set the request gets past VC_ERROR_NO_ADDRESS, which the test above expects,
    // and fails with VC_ERROR_NO_SERVER.
    VcSetAuthServer(u"127.0.0.1:9");
    VcSetAuthDataStateForTest(0, 0, nullptr);
    EXPECT_TRUE(VcSetAuthData(3, "abc"));
    ASSERT_EQ(s_posts.size(), 1u);
    EXPECT_EQ(s_posts[0].first, (u32)VC_MSG_AUTH_DATA);
    u32 error;
    // The payload starts with the error. It is copied out because a byte vector promises no u32 to
    // cast to.
    memcpy(&error, s_posts[0].second.data(), 4);
    EXPECT_EQ(error, (u32)VC_ERROR_NO_SERVER);
    // A failed store sends the same bytes again.
    EXPECT_TRUE(VcSetAuthData(3, "abc"));
    EXPECT_EQ(s_posts.size(), 2u);
    // Nothing here pumps the list, so both requests must have ended and left it within their own
    // calls.
    EXPECT_EQ(VcTransGetCount(), 0u);
}

TEST_F(VcRequestTest, ArgumentsBeyondTheirBoundsAreFatal) {
    // One byte over the limit, the smallest size that must be refused.
    std::vector<u8> big(VC_AUTH_DATA_BYTES + 1);
    VcSetAuthDataStateForTest(0, 0, nullptr);
    // The statement runs in a child process, so the failed assertion does not end this one. The
    // text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(VcSetAuthData((unsigned)big.size(), big.data()), "bytes <= sizeof\\(trans->m_authData\\)");
    u8 key[16] = {}, summary[NET_CHARACTER_SUMMARY_MAX + 1] = {};
    EXPECT_DEATH(VcCreateCharacter(u"x", key, sizeof(summary), summary),
                 "charSummaryBytes <= sizeof\\(trans->m_event.inCharacterData\\)");
    // Reading the data is forbidden while its request is pending, so the state is set by hand to
    // reach that assertion.
    VcSetAuthDataStateForTest(NET_PENDING, 0, nullptr);
    TArray<u8> data;
    EXPECT_DEATH(VcGetAuthData(&data), "s_authDataError != NET_PENDING");
}

}  // namespace

}  // namespace VcRequestTestNs
