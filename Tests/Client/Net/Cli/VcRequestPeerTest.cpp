// The request interface against the independent loopback peer (Tools/TestServer): password proofs
// the peer recomputes, characters, friends, districts, map transfers, the stored blob, the store
// and its card encryption, and a sentinel password and card that must never show.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "Base/Os/OsReg.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Net/Services/KsmEncrypt/KsmEncrypt.h"
#include "Tests/Client/Net/Cli/VcPeerFixture.h"

namespace VcRequestPeerTestNs {

using namespace vc_peer;

namespace {

u32 At(const Posted &p, unsigned offset) {
    u32 v = 0;
    EXPECT_LE(offset + 4, p.data.size());
    if (offset + 4 <= p.data.size())
        memcpy(&v, p.data.data() + offset, 4);
    return v;
}

std::u16string TextAt(const Posted &p, unsigned offset) {
    return std::u16string((const char16_t *)(p.data.data() + offset));
}

float FloatAt(const Posted &p, unsigned offset) {
    u32 v = At(p, offset);
    float f;
    memcpy(&f, &v, 4);
    return f;
}

// The trace's lines for one message id, fields as hex.
std::vector<std::string> Lines(const std::string &trace, const char *prefix) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = trace.find(prefix, at)) != std::string::npos) {
        size_t end = trace.find('\n', at);
        std::string line = trace.substr(at + strlen(prefix), end - at - strlen(prefix));
        out.push_back(line.empty() ? line : line.substr(1));
        at = end;
    }
    return out;
}

class VcRequestPeer : public VcAuthPeer {
protected:
    void SetUp() override {
        VcAuthPeer::SetUp();
        setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);
    }
    // A signed-in account (its password returned).
    std::string SignIn(const std::string &options = "") {
        std::string password = AddAccount(kEmail, options);
        Start(m_authPort);
        WaitFor(VC_MSG_WELCOME);
        u8 user[16], token[16];
        Mint(kEmail, user, token);
        // The login library keeps the e-mail the player signed in with.
        StrCopy(VcAuthAccount()->email, TestU16(kEmail).c_str(), 64);
        VcAuthSignIn(user, token, u"");
        VcFlushMessages(0);
        EXPECT_EQ(At(WaitFor(VC_MSG_SIGN_IN), 0), 0u);
        WaitFor(VC_MSG_LOGIN_STATE);
        return password;
    }
    // Sends what the request queued and waits for its result.
    Posted Result(u32 msgId) {
        VcFlushMessages(0);
        return WaitFor(msgId);
    }
    // The trace once it holds prefix.
    std::string TraceWith(const char *prefix) {
        EXPECT_TRUE(TraceHas(prefix)) << prefix;
        return Trace();
    }
    static constexpr const char *kEmail = "Hero@Example.invalid";
};

TEST_F(VcRequestPeer, ThePeerChecksPasswordProofsAndTakesTheNewDigest) {
    std::u16string password = TestU16(SignIn());
    VcChangePassword(password.c_str(), u"second password");
    Posted r = Result(VC_MSG_CHANGE_PASSWORD);
    EXPECT_EQ(At(r, 0), 0u);
    EXPECT_EQ(TextAt(r, 4), u"Hero@Example.invalid");
    // The old password no longer proves anything; the new one does.
    VcChangePassword(password.c_str(), u"third password");
    EXPECT_EQ(At(Result(VC_MSG_CHANGE_PASSWORD), 0), 4u);
    VcChangePassword(u"second password", u"third password");
    EXPECT_EQ(At(Result(VC_MSG_CHANGE_PASSWORD), 0), 0u);

    // E-mail status 1: the server takes the new e-mail, the account keeps the one it had.
    VcChangeEmail(u"New@Example.invalid", u"third password");
    r = Result(VC_MSG_CHANGE_EMAIL);
    EXPECT_EQ(At(r, 0), 0u);
    EXPECT_EQ(TextAt(r, 4), u"hero@example.invalid");
    EXPECT_EQ(TextAt(r, 132), u"new@example.invalid");
    char16_t email[64];
    VcGetAccountEmail(email, 64);
    EXPECT_EQ(std::u16string(email), u"Hero@Example.invalid");
}

TEST_F(VcRequestPeer, AChangedEmailBecomesTheAccountsWhenItsStatusWasReturned) {
    std::u16string password = TestU16(SignIn("--email-status 2"));
    VcChangeEmail(u"New@Example.invalid", password.c_str());
    EXPECT_EQ(At(Result(VC_MSG_CHANGE_EMAIL), 0), 0u);
    char16_t email[64];
    VcGetAccountEmail(email, 64);
    EXPECT_EQ(std::u16string(email), u"new@example.invalid");
    // Later proofs are made under the new e-mail, as the server now keeps them.
    VcChangePassword(password.c_str(), u"another");
    EXPECT_EQ(At(Result(VC_MSG_CHANGE_PASSWORD), 0), 0u);
}

TEST_F(VcRequestPeer, CharactersAreCreatedRenamedPlayedAndDeleted) {
    SignIn();
    const u8 key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    VcCreateCharacter(u"New Hero", key, 4, "abcd");
    Posted r = Result(VC_MSG_CREATE_CHARACTER);
    EXPECT_EQ(At(r, 0), 0u);
    EXPECT_EQ(At(r, 4), 4u);
    EXPECT_EQ(TextAt(r, 8), u"New Hero");
    CharSummary c;
    ASSERT_TRUE(VcFindCharacter(u"New Hero", &c));
    EXPECT_EQ(memcmp(c.id, key, 16), 0);

    VcRenameCharacter(u"New Hero", u"Renamed Hero");
    r = Result(VC_MSG_RENAME_CHARACTER);
    EXPECT_EQ(At(r, 0), 0u);
    EXPECT_EQ(TextAt(r, 4), u"Renamed Hero");
    EXPECT_EQ(TextAt(r, 44), u"New Hero");
    EXPECT_FALSE(VcFindCharacter(u"New Hero", &c));

    VcPlayCharacter(u"Renamed Hero");
    r = Result(VC_MSG_PLAY_CHARACTER);
    EXPECT_EQ(At(r, 0), 0u);
    ExeAddr addr;
    memcpy(&addr, r.data.data() + 60, sizeof(addr));  // the game listener's address
    EXPECT_EQ(addr.in.sin_family, AF_INET);
    EXPECT_EQ(ntohs(addr.in.sin_port), m_gamePort);
    ASSERT_TRUE(VcFindCharacter(nullptr, &c));
    EXPECT_EQ(std::u16string(c.name), u"Renamed Hero");

    VcDeleteCharacter(u"Renamed Hero");
    EXPECT_EQ(At(Result(VC_MSG_DELETE_CHARACTER), 0), 0u);
    ASSERT_TRUE(VcFindCharacter(u"Renamed Hero", &c));
    EXPECT_EQ(c.state, VC_CHARACTER_DELETED);
    EXPECT_FALSE(VcFindCharacter(nullptr, &c));  // no current character any more
    VcDeleteCharacter(u"Nobody");
    EXPECT_EQ(At(Result(VC_MSG_DELETE_CHARACTER), 0), 5u);
}

TEST_F(VcRequestPeer, FriendsDistrictsAndMapTransfers) {
    SignIn();
    // A text reply replaces the friend's name; none leaves it.
    VcFriendAdd(u"Test Hero 1", u"test hero 2", 3);
    Posted r = Result(VC_MSG_FRIEND);
    EXPECT_EQ(At(r, 4), 3u);
    EXPECT_EQ(TextAt(r, 24), u"Test Hero 1");
    EXPECT_EQ(TextAt(r, 64), u"Test Hero 2");
    const u8 entry[16] = {9, 9, 9};
    VcFriendRename(entry, u"nobody known");
    r = Result(VC_MSG_FRIEND_RENAME);
    EXPECT_EQ(r.data[4], 9);
    EXPECT_EQ(TextAt(r, 20), u"nobody known");
    // 0x0a tells the list entry at once, then the result follows.
    VcFriendSetCategory(entry, u"someone", 0);
    r = Result(VC_MSG_FRIEND);
    EXPECT_EQ(TextAt(r, 64), u"Listed Friend");
    EXPECT_EQ(TextAt(r, 24), u"");
    r = WaitFor(VC_MSG_FRIEND);
    EXPECT_EQ(TextAt(r, 64), u"someone");

    // Counts at indexes of 11 and more are not districts but count in the total.
    VcRequestDistrictCounts(7, 8, 9);
    r = Result(VC_MSG_DISTRICT_COUNTS);
    EXPECT_EQ(At(r, 0), 0u);
    EXPECT_EQ(At(r, 4), 7u);
    EXPECT_EQ(At(r, 8), 8u);
    EXPECT_EQ(At(r, 12), 9u);
    EXPECT_EQ(At(r, 16), 115u);
    u32 counts[11] = {5, 0, 0, 7, 0, 0, 0, 0, 0, 0, 1};
    for (unsigned i = 0; i < 11; ++i)
        EXPECT_EQ(At(r, 20 + 4 * i), counts[i]) << i;

    // Game type 2 goes as 0x25 with the key and is answered by 0x09; the territory is the
    // current one (1 from the sign-in).
    const u8 id[16] = {7}, mapKey[16] = {0xAA, 0xBB};
    VcRequestMapTransfer(2, 30, 4, VC_TERRITORY_CURRENT, u"Test Hero 1", id, mapKey, 99);
    r = Result(VC_MSG_MAP_TRANSFER);
    EXPECT_EQ(At(r, 0), 0u);
    EXPECT_EQ(At(r, 4), 102u);
    EXPECT_EQ(At(r, 8), 130u);
    EXPECT_EQ(At(r, 12), 4u);
    EXPECT_EQ(At(r, 16), 1u);
    EXPECT_EQ(r.data[40], 0xAA);
    EXPECT_EQ(r.data[56], 24);
    EXPECT_EQ(At(r, 80), 77u);
    WaitFor(VC_MSG_LOGIN_STATE);
    EXPECT_EQ(VcGetCurrentTerritory(), 1);
    // Any other game type goes as 0x29 and the 0x08 reply gives the new territory.
    VcRequestMapTransferDefault();
    r = Result(VC_MSG_MAP_TRANSFER);
    EXPECT_EQ(At(r, 0), 0u);
    EXPECT_EQ(At(r, 4), 11u);
    EXPECT_EQ(At(r, 16), 2u);
    // The peer hands out its game server (an IPv4 address, family 2) for the character the
    // sign-in named current.
    EXPECT_EQ(r.data[56], 2);
    EXPECT_EQ(VcGetCurrentTerritory(), 2);
    EXPECT_EQ(VcGetAccountTerritory(), 1);
    std::string trace = TraceWith("auth 0x29");
    EXPECT_NE(trace.find("auth 0x25 "), std::string::npos);
    ASSERT_EQ(Lines(trace, "auth 0x29").size(), 1u);
    // trans, game type 11, map 0, district 0, territory 1, value 0
    EXPECT_EQ(Lines(trace, "auth 0x29")[0].substr(8), "0b000000" "00000000" "00000000" "01000000" "00000000");
}

TEST_F(VcRequestPeer, DistrictCountsFollowTheControlCommandForTheirKey) {
    SignIn();
    EXPECT_EQ(Command("district-counts 30 2 1 2 3 4 5 6 7 8 9 10 255"), "ok");
    EXPECT_EQ(Command("district-counts 30 2 1 2 3 4 5 6 7 8 9 10 256"), "error counts are 0 to 255");
    // Game type, map, region: the peer keys on the map and the region.
    VcRequestDistrictCounts(4, 30, 2);
    Posted r = Result(VC_MSG_DISTRICT_COUNTS);
    EXPECT_EQ(At(r, 0), 0u);
    EXPECT_EQ(At(r, 8), 30u);
    EXPECT_EQ(At(r, 12), 2u);
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_EQ(At(r, 20 + 4 * i), i + 1) << i;
    EXPECT_EQ(At(r, 60), 255u);
    // Another region: the peer's fixed counts, whose languages 11 and 200 are logged and dropped.
    CTestLog log;
    VcRequestDistrictCounts(4, 30, 3);
    EXPECT_EQ(At(Result(VC_MSG_DISTRICT_COUNTS), 20), 5u);
    std::string logs;
    for (const std::string &line : log.Take())
        logs += line + "\n";
    EXPECT_NE(logs.find("language 11 ignored"), std::string::npos) << logs;
    EXPECT_NE(logs.find("language 200 ignored"), std::string::npos) << logs;
}

TEST_F(VcRequestPeer, AccountCreationNeedsNoSignInAndSendsOnlyTheDigest) {
    CTestLog log;
    Start(m_authPort);
    WaitFor(VC_MSG_WELCOME);
    const char16_t *kPassword = u"Sentinel-Pw-4402";
    VcCreateAccount(u"Fresh@Example.invalid", kPassword);
    EXPECT_EQ(At(Result(VC_MSG_CREATE_ACCOUNT), 0), 0u);
    // The account now exists: a second one with that e-mail is refused.
    VcCreateAccount(u"fresh@example.invalid", u"other");
    EXPECT_EQ(At(Result(VC_MSG_CREATE_ACCOUNT), 0), 8u);
    EXPECT_EQ(Command("auth-knob create-account-result 1"), "ok");
    VcCreateAccount(u"second@example.invalid", kPassword);
    EXPECT_EQ(At(Result(VC_MSG_CREATE_ACCOUNT), 0), 1u);

    std::string trace = TraceWith("auth 0x39");
    EXPECT_EQ(Lines(trace, "auth 0x39"), (std::vector<std::string>{"", "", ""}));
    std::string logs;
    for (const std::string &line : log.Take())
        logs += line + "\n";
    const std::u16string sentinel = kPassword;
    for (const std::string &text : {trace, logs})
        for (const std::string &needle : {std::string("Sentinel-Pw-4402"), Hex(sentinel.data(), 2 * sentinel.size()),
                                          std::string("resh@")})
            EXPECT_EQ(text.find(needle), std::string::npos) << needle;
}

TEST_F(VcRequestPeer, TheBlobGoesInChunksOnlyWhenItChanged) {
    EXPECT_FALSE(VcSetAuthData(3, "abc"));  // the server has not said it yet
    SignIn();
    std::string blob(1100, 'x');
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = (char)(i * 7);
    EXPECT_TRUE(VcSetAuthData((unsigned)blob.size(), blob.data()));
    EXPECT_EQ(At(Result(VC_MSG_AUTH_DATA), 0), 0u);
    EXPECT_TRUE(VcSetAuthData((unsigned)blob.size(), blob.data()));  // the same: no request
    EXPECT_EQ(VcTransGetCount(), 0u);
    EXPECT_TRUE(VcSetAuthData(0, nullptr));
    EXPECT_EQ(At(Result(VC_MSG_AUTH_DATA), 0), 0u);
    TArray<u8> kept;
    VcGetAuthData(&kept);
    EXPECT_EQ(kept.Count(), 0u);

    std::string trace = TraceWith("auth 0x21");
    std::vector<std::string> headers = Lines(trace, "auth 0x21"), chunks = Lines(trace, "auth 0x20");
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].substr(8), "4c040000");
    EXPECT_EQ(headers[1].substr(8), "00000000");
    std::vector<unsigned> sizes;
    for (const std::string &c : chunks)
        sizes.push_back((unsigned)strtoul((c.substr(10, 2) + c.substr(8, 2)).c_str(), nullptr, 16));
    EXPECT_EQ(sizes, (std::vector<unsigned>{512, 512, 76, 0}));
    EXPECT_EQ(chunks[0].substr(12, 8), Hex(blob.data(), 4));
}

TEST_F(VcRequestPeer, MessagesWithoutARequest) {
    SignIn();
    VcSetLanguage(11);  // above 10: ignored
    VcSetLanguage(3);
    VcSetLanguage(3);  // unchanged: not sent again
    VcSetPlayerStatus(2);
    VcResendText(std::u16string(300, u'r').c_str());  // cut to the field
    VcSendAuthByte(0x5a);
    VcRequest24();  // a request after them, to know they all arrived
    EXPECT_EQ(At(Result(VC_MSG_STORE_24), 0), 0u);
    std::string trace = TraceWith("auth 0x2d");
    EXPECT_EQ(Lines(trace, "auth 0x16"), std::vector<std::string>{"03000000"});
    EXPECT_NE(trace.find("auth 0x0e 02000000"), std::string::npos);
    EXPECT_NE(trace.find("auth 0x11 ff00"), std::string::npos);  // 255 units
    EXPECT_NE(trace.find("auth 0x26 5a"), std::string::npos);
}

TEST_F(VcRequestPeer, StoreRepliesFillTheirPayloads) {
    SignIn();
    VcRequest1D();
    Posted r = Result(VC_MSG_STORE_CATALOGUE);
    ASSERT_EQ(r.data.size(), VC_STORE_CATALOGUE_BYTES);
    EXPECT_EQ(At(r, 0), 0u);
    // The loopback shop's catalogue (Tools/TestServer/shop/catalogue.json): 78 codes.
    EXPECT_EQ(At(r, 4), 1u);  // currency
    EXPECT_EQ(At(r, 8), 0u);  // discount
    EXPECT_EQ(At(r, 12), 78u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(At(r, 16 + 4 * i), i + 1);
        EXPECT_EQ(TextAt(r, 6672 + 32 * i), TestU16("Product " + std::to_string(i + 1)));
    }
    // Item 0's list price in currency 1 and its second table's price in currency 0.
    EXPECT_EQ(FloatAt(r, 528 + 512 * 1), 15.0f);
    EXPECT_EQ(FloatAt(r, 528 + 2048 + 0), 6.0f);
    EXPECT_EQ(Command("shop items 129"), "ok");
    VcRequest1DAlt();
    EXPECT_EQ(At(Result(VC_MSG_STORE_CATALOGUE), 0), (u32)VC_ERROR_TOO_MANY_ITEMS);

    const char16_t *strings[16] = {u"a", u"pw"};  // a new store user and its password
    const u32 values[5] = {1, 2, 3, 4, 5};
    VcRequest1E(values, strings);
    r = Result(VC_MSG_STORE_VALUE);
    ASSERT_EQ(r.data.size(), 8u);
    EXPECT_EQ(At(r, 4), 42u);
    VcRequest1C(5);
    EXPECT_EQ(Result(VC_MSG_STORE_VALUE).data.size(), 4u);

    // The phone offer in the shop's currency and country, then its purchase with the shop's code.
    VcRequest22(1, 2);
    r = Result(VC_MSG_STORE_22);
    EXPECT_EQ(At(r, 4), 1u);
    EXPECT_EQ(At(r, 8), 6u);
    EXPECT_EQ(TextAt(r, 12), u"GB");
    EXPECT_EQ(TextAt(r, 20), u"Text BUY to 80888");
    EXPECT_EQ(TextAt(r, 60), u"Call 0900 1234");
    EXPECT_EQ(Command("shop country DE"), "ok");
    VcRequest22(1, 0);
    EXPECT_EQ(TextAt(Result(VC_MSG_STORE_22), 12), u"DE");
    VcRequest21(1, 0, 1, u"12345");
    r = Result(VC_MSG_STORE_21);
    EXPECT_EQ(At(r, 0), 0u);
    EXPECT_EQ(At(r, 8), 3u);
    VcRequest21(1, 0, 1, u"54321");
    EXPECT_EQ(At(Result(VC_MSG_STORE_21), 0), 23u);
    // The codes never reach the trace.
    EXPECT_EQ(Lines(TraceWith("auth 0x33"), "auth 0x33"), (std::vector<std::string>{"", ""}));
    VcRequest25();
    EXPECT_EQ(At(Result(VC_MSG_REQUEST_25), 4), 7u);
    VcRequest26(u"CODE-0123456789");
    EXPECT_EQ(At(Result(VC_MSG_REQUEST_26), 0), 0u);

    const u32 first[2] = {1, 2}, second[2] = {3, 4};
    VcRequest23(2, first, second);
    r = Result(VC_MSG_STORE_OPTIONS);
    EXPECT_EQ(At(r, 0), 0u);
    EXPECT_EQ(At(r, 4), 2u);
    EXPECT_EQ(At(r, 8), 3u);
    EXPECT_EQ(At(r, 12), 0u);
    EXPECT_EQ(FloatAt(r, 24), -3.5f);
    // The shop's three default options: types 1, 2 and 4 (the second array), none the account's.
    EXPECT_EQ(At(r, 36), 3u);
    EXPECT_EQ(At(r, 40), 1u);
    EXPECT_EQ(At(r, 48), 4u);
    EXPECT_EQ(At(r, 104), u32(-1));
    // Option arrays of 3 and 4 elements stop the connection.
    EXPECT_EQ(Command("auth-knob options-mismatch 1"), "ok");
    VcRequest23(2, first, second);
    EXPECT_NE(At(Result(VC_MSG_STORE_OPTIONS), 0), 0u);
}

TEST_F(VcRequestPeer, TheCheckoutSendsTheCardEncryptedAndNeverShowsIt) {
    CTestLog log;
    const char16_t *kPassword = u"Sentinel-Pw-7731";
    std::string password = SignIn();
    std::u16string pw = TestU16(password);
    VcChangePassword(pw.c_str(), kPassword);
    EXPECT_EQ(At(Result(VC_MSG_CHANGE_PASSWORD), 0), 0u);
    VcChangeEmail(u"other@example.invalid", kPassword);
    EXPECT_EQ(At(Result(VC_MSG_CHANGE_EMAIL), 0), 0u);

    VcCheckoutForm form = {};
    form.field[VC_CHECKOUT_CARD] = u"4000123412349872";
    form.field[VC_CHECKOUT_CODE] = u"987";
    form.field[VC_CHECKOUT_EXPIRY] = u"1/45";
    std::u16string longName(100, u'n');  // cut to its field
    form.field[VC_CHECKOUT_FIRST_NAME] = longName.c_str();
    const u32 items[2] = {1, 2}, counts[2] = {1, 2}, values[5] = {1, 2, 3, 4, 5};
    VcStoreCheckout(2, items, counts, values, &form);
    Posted r = Result(VC_MSG_STORE_CHECKOUT);
    // The shop's first order, in its currency 1: 15.00 + 2 x 23.75.
    EXPECT_EQ(At(r, 0), 0u);
    EXPECT_EQ(At(r, 4), 2u);
    EXPECT_EQ(At(r, 8), 1u);
    EXPECT_EQ(At(r, 12), 1001u);  // the order number
    EXPECT_EQ(FloatAt(r, 16), 1.5f);
    EXPECT_EQ(FloatAt(r, 24), 62.5f);

    // A key that is no RSA key refuses the checkout with its own error.
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, OS_REG_PRODUCT_KEY, KEY_WRITE);
    ASSERT_TRUE(OsRegSetString(key, KSM_SETTING_STORE_KEY, u"0123"));
    OsRegCloseKey(key);
    VcStoreCheckout(2, items, counts, values, &form);
    EXPECT_EQ(At(Result(VC_MSG_STORE_CHECKOUT), 0), VC_ERROR_STORE_KEY);
    VcRequest24();
    EXPECT_EQ(At(Result(VC_MSG_STORE_24), 0), 0u);

    std::string trace = TraceWith("auth 0x2d");
    // The checkout's trace line shows its lines, type and tail, never the card; the one refused for
    // its key never left.
    const std::vector<std::string> checkouts = Lines(trace, "auth 0x36");
    ASSERT_EQ(checkouts.size(), 1u);
    EXPECT_NE(checkouts[0].find("\"lines\": [[1, 1], [2, 2]]"), std::string::npos) << checkouts[0];
    EXPECT_NE(checkouts[0].find("\"tail\": \"72\""), std::string::npos) << checkouts[0];
    std::string logs;
    for (const std::string &line : log.Take())
        logs += line + "\n";
    const std::string state = CommandOutput("cat " + m_state + "/accounts/*.json");
    std::u16string card = u"4000123412349872", sentinel = kPassword;
    for (const std::string &text : {trace, logs, state}) {
        for (const std::string &needle :
             {std::string("Sentinel-Pw-7731"), std::string("4000123412349872"), Hex(sentinel.data(), 2 * sentinel.size()),
              Hex(card.data(), 2 * card.size()), Hex("4000123412349872", 16), password})
            EXPECT_EQ(text.find(needle), std::string::npos) << needle;
    }
}

}  // namespace

}  // namespace VcRequestPeerTestNs
